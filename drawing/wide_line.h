// Wide solid lines (joins and caps) and wide dashed lines. Every segment, join, cap and dash is
// a small convex polygon or disc scan-converted into spans; the geometry is worked out in
// doubles relative to an integer end point and turned into integer edges by BuildWideEdge, so
// that neighbouring pieces meet without gaps or overlaps. When the raster operation must not
// touch a pixel twice the spans of the whole request go through span groups.
#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "drawing/span_group.h"

struct DrawableHeader;
struct GCRecord;

// One end of a segment, used to join or cap it. A segment P1-P2 has a left face at P1
// (dx, dy = P2 - P1) and a right face at P2 (dx, dy = P1 - P2).
struct SegmentFace {
    double xa; // from the end point to the corner of the outline on the face's side
    double ya;
    int dx; // the segment's direction seen from this end
    int dy;
    int x; // the end point
    int y;
    double k; // xa*dy - ya*dx: the line constant of the outline side through the corner
};

// One integer edge of a polygon being filled; stepping one scan line:
// x += stepX; error += dx; when error > 0, x += signX and error -= dy.
struct WideEdge {
    int height;     // scan lines covered
    std::int64_t x; // on the first scan line (wide enough for the longest lines' constants)
    int stepX;
    int signX;
    int error;
    int dy; // |dy|
    int dx; // |dx| mod dy
};

struct WideVertex {
    double x;
    double y;
};

// The direction of the polygon side that starts at the vertex of the same index.
struct WideSlope {
    int dx;
    int dy;
    double k;
};

struct LineSpanGroups {
    SpanGroup foreground;
    SpanGroup background; // initialised for double dashes only
};

// The GCOps PolyLine slots.
void miWideLines(DrawableHeader *drawable, GCRecord *gc, int mode, int count, xPoint *points);
void miWideDashedLines(DrawableHeader *drawable, GCRecord *gc, int mode, int count, xPoint *points);

// True for the raster operations for which a pixel drawn twice differs from one drawn once.
[[nodiscard]] bool IsCarefulRasterOp(unsigned alu);
// The ceiling of v.
[[nodiscard]] std::int64_t WideCeil(double v);

// The span groups of one PolyLine request: store, set up, when a pixel must not be drawn
// twice (a careful raster operation and pieces that may overlap), else null.
[[nodiscard]] LineSpanGroups *StartLineSpanGroups(LineSpanGroups *store, const GCRecord *gc,
                                                  int count);
// Draws and frees the groups (null: nothing), the background group first in the background
// pixel when background is set.
void FlushLineSpanGroups(DrawableHeader *drawable, GCRecord *gc, LineSpanGroups *groups,
                         bool background);
// True when a polyline of count >= 1 points ends at its first point.
[[nodiscard]] bool EndsWhereItStarts(int mode, int count, const xPoint *points);

// Pieces, shared by the solid and the dashed lines. groups is null when spans go straight to
// the device.
void DrawWideSegment(DrawableHeader *drawable, GCRecord *gc, std::uint32_t pixel,
                     LineSpanGroups *groups, int x1, int y1, int x2, int y2, bool projectLeft,
                     bool projectRight, SegmentFace *leftFace, SegmentFace *rightFace);
void DrawLineJoin(DrawableHeader *drawable, GCRecord *gc, std::uint32_t pixel,
                  LineSpanGroups *groups, SegmentFace left, SegmentFace right);
void DrawLineArc(DrawableHeader *drawable, GCRecord *gc, std::uint32_t pixel,
                 LineSpanGroups *groups, const SegmentFace *leftFace, const SegmentFace *rightFace,
                 double xorg, double yorg, bool isInt);
void DrawOnePoint(DrawableHeader *drawable, GCRecord *gc, std::uint32_t pixel, int x, int y);
void DrawProjectingCap(DrawableHeader *drawable, GCRecord *gc, std::uint32_t pixel,
                       LineSpanGroups *groups, const SegmentFace *face, bool isLeft, double xorg,
                       double yorg, bool isInt);
void FillWideRectangle(DrawableHeader *drawable, GCRecord *gc, std::uint32_t pixel,
                       LineSpanGroups *groups, std::int64_t x, std::int64_t y, std::int64_t width,
                       std::int64_t height);
void FillWideEdges(DrawableHeader *drawable, GCRecord *gc, std::uint32_t pixel,
                   LineSpanGroups *groups, int y, int overallHeight, WideEdge *left,
                   WideEdge *right, int leftCount, int rightCount);

// Geometry.
int BuildWideEdge(double x0, double y0, double k, int dx, int dy, int xi, int yi, int left,
                  WideEdge *edge);
int BuildWidePolygon(const WideVertex *vertices, const WideSlope *slopes, int count, int xi, int yi,
                     WideEdge *left, WideEdge *right, int *leftCount, int *rightCount, int *height);
int RoundJoinFaceEdge(const SegmentFace *face, WideEdge *edge, bool *leftEdge);
int RoundCapClipEdge(const SegmentFace *face, bool isInt, WideEdge *edge, bool *leftEdge);
