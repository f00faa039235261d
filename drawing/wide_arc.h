// Wide and dashed PolyArc: the GCOps PolyArc slot for wide arcs, dashed arcs, and zero-width
// arcs too large for the point code.
#pragma once

#include "core/geometry.h"

struct DrawableHeader;
struct GCRecord;

void miWideArcs(DrawableHeader *drawable, GCRecord *gc, int count, xArc *arcs);
