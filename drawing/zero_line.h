// Zero-width solid lines as one-pixel Bresenham lines clipped in closed form to the drawable,
// zero-width dashed lines (drawn by the wide dashed-line code at width 1), and the stepping of
// a position through a dash list.
#pragma once

#include <cstdint>

#include "core/geometry.h"

struct DrawableHeader;
struct GCRecord;

// Octant bits of a segment.
constexpr unsigned XDECREASING = 4;
constexpr unsigned YDECREASING = 2;
constexpr unsigned YMAJOR = 1;

// Outcode bits of a point against a clip box.
constexpr int OUT_LEFT = 8;
constexpr int OUT_RIGHT = 4;
constexpr int OUT_ABOVE = 2;
constexpr int OUT_BELOW = 1;

// The GCOps PolyLine slot for line width 0, solid style.
void miZeroWidthLines(DrawableHeader *drawable, GCRecord *gc, int mode, int count, xPoint *points);
// The GCOps PolyLine slot for line width 0, dashed styles.
void ZeroWidthDashedLines(DrawableHeader *drawable, GCRecord *gc, int mode, int count,
                          xPoint *points);
// Moves the end points of the segment onto the box so that each moved point lies on the
// unclipped segment's Bresenham line. 1 when something is left (the new points stored), -1 when
// nothing is. The clip flags are the outcodes that moved each point (0: not moved).
[[nodiscard]] int ClipZeroWidthLine(int xleft, int ytop, int xright, int ybottom, int *x1, int *y1,
                                    int *x2, int *y2, unsigned adx, unsigned ady, int *clip1,
                                    int *clip2, unsigned octant, unsigned bias, int outcode1,
                                    int outcode2);
// Advances (index, offset) through the dash list by distance.
void StepDash(int distance, int *index, const std::uint8_t *dash, int count, int *offset);
// The outcode of (x, y) against [xleft, xright] x [ytop, ybottom].
[[nodiscard]] int ZeroLineOutcode(int x, int y, int xleft, int ytop, int xright, int ybottom);
