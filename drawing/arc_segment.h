// One segment of a wide arc: the stroked ellipse between two angles, cut square to the curve
// at both ends, rasterised quadrant by quadrant into a store that merges overlapping spans
// until it is flushed, so that the arcs of one joined run never paint a pixel twice.
#pragma once

#include "core/geometry.h"
#include "drawing/clip_box.h"
#include "drawing/subpixel_polygon.h"

struct DrawableHeader;
struct GCRecord;

// An end of a segment: the edge points on either side of the ellipse point center, relative
// to the ellipse's centre, y downward.
struct ArcFace {
    SubpixelPoint clock;
    SubpixelPoint center;
    SubpixelPoint counterClock;
};

// Draws the arc (angles as in the request) with the GC's line width into the store and
// records its end faces (right: the start angle, left: the end angle) when asked for.
void ArcSegment(DrawableHeader *drawable, GCRecord *gc, const xArc *arc, ArcFace *right,
                ArcFace *left);
// Sets the box the store keeps spans in; ArcSegment sets it to its drawable's box.
void SetArcSpanClip(const SpanClipBox &box);
// Merges the part of the span xmin .. xmax - 1 of row y inside the clip box into the store.
void AddArcSpan(int y, int xmin, int xmax);
// Hands every stored span to the GC's FillSpans in one sorted call and empties the store.
void FlushArcSpans(DrawableHeader *drawable, GCRecord *gc);
