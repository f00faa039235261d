// The analyse routines of PasteUp, MatchHistogram and Dither (AnalyzeTable).
#pragma once

#include "xie/protocol/xie_flo.h"

int AnalyzeDither(PhotofloPtr flo, ElementPtr element);
int AnalyzeMatchHistogram(PhotofloPtr flo, ElementPtr element);
int AnalyzePasteUp(PhotofloPtr flo, ElementPtr element);
