// What AnalyzeTable gives PasteUp, MatchHistogram and Dither: their operation vectors, or
// Dither's analyse routine that chooses one.
#pragma once

#include "xie/protocol/xie_flo.h"

int AnalyzeDither(PhotofloPtr flo, ElementPtr element);
extern const ElementOps MatchHistogramVector;
extern const ElementOps PasteUpVector;
