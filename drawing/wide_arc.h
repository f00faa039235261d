// Wide and dashed PolyArc: the GCOps PolyArc slot for wide arcs, dashed arcs, and zero-width
// arcs too large for the point code.
#pragma once

#include "core/geometry.h"

struct DrawableHeader;
struct GCRecord;

// When the GC's raster operation needs a scratch pixmap the arcs' positions are shifted in
// place into the pixmap's coordinates.
void miWideArcs(DrawableHeader *drawable, GCRecord *gc, int count, xArc *arcs);
