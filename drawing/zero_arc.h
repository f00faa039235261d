// Zero-width arcs: each arc drawn as a one-pixel outline with a midpoint ellipse stepper run
// over one octant pair and mirrored into the four quadrants, keeping the points inside the
// arc's angles. Dashed arcs lay their points out along the outline and split them into the
// on and off dashes; the dash pattern runs on across arcs that meet.
#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "drawing/clip_box.h"

struct DrawableHeader;
struct GCRecord;

// A point at which the quadrant mask changes. x = 65536: known by y alone; y = -1: by x alone.
struct OctantEndPoint {
    int x;
    int y;
    int mask; // the quadrant mask from this point on
};

struct ZeroArcState {
    std::int64_t x; // the current point relative to the ellipse's top centre
    std::int64_t y;
    std::int64_t k1, k3, a, b, d; // decision terms
    std::int64_t dx, dy;          // the step taken when the decision is negative
    std::int64_t alpha, beta;
    int originX, originY, originXOdd, originYBottom;
    int halfWidth, halfHeight; // stepping ends when x and y reach them
    int initialMask;
    OctantEndPoint start, altStart, end, altEnd;
    int firstX, firstY; // the start point
    int startAngle, endAngle;
};

// Carried from arc to arc within one request.
struct ZeroArcDashState {
    bool skipStart;
    bool haveStart;
    xPoint startPoint;
    bool haveLast;
    bool skipLast;
    xPoint lastPoint;
    int dashIndex;
    int dashOffset;
    int dashIndexStart;
    int dashOffsetStart;
};

// The GCOps PolyArc slot for line width 0.
void miZeroWidthArcs(DrawableHeader *drawable, GCRecord *gc, int count, xArc *arcs);
// 1 when the arc is a full ellipse drawn without masks (only when fullAllowed), else 0.
int SetupZeroArc(const xArc *arc, ZeroArcState *info, bool fullAllowed);
// Writes the arc's points (at most `capacity`) and returns how many. With a box (drawable
// coordinates), only the points inside it are written, and the stepping passes over the
// stretches of the outline that cannot show in it.
int GenerateZeroArcPoints(const xArc *arc, xPoint *points, int capacity,
                          const SpanClipBox *box = nullptr);
