// The GDI layer's drawing operations of the GC operation table: fills, spans, pixel pushing
// and the line, point and arc operations. All take a validated GC.
#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "windows/gdi/drawable_dc.h"

struct DrawableHeader;
struct GCRecord;
struct PixmapRecord;
struct xSegment;
struct xArc;

void WPolyFillRectangle(DrawableHeader *drawable, GCRecord *gc, int count, xRectangle *rectangles);
// Points in screen coordinates for windows (the GC's translate flag), drawable ones for pixmaps.
void WFillSpans(DrawableHeader *drawable, GCRecord *gc, int count, xPoint *points, int *widths,
                bool sorted);
void WFillPoly(DrawableHeader *drawable, GCRecord *gc, int shape, int mode, int count,
               xPoint *points);
void WPolyFillArc(DrawableHeader *drawable, GCRecord *gc, int count, xArc *arcs);
// The polygon through GDI when the GC allows an exact result: 1 when handled (or nothing could
// be drawn on), 0 when the generic code must draw it.
[[nodiscard]] int GdiFillPolygon(DrawableHeader *drawable, GCRecord *gc, int mode, int count,
                                 xPoint *points);
// Filled arcs through GDI (one-pixel arcs by PatBlt, full ones by Ellipse, the rest by Pie or
// Chord); the arcs left for the generic code, moved to the front. All of them when the GC
// does not allow GDI.
[[nodiscard]] int GdiPolyFillArcs(DrawableHeader *drawable, GCRecord *gc, int count, xArc *arcs);
// Removes duplicate rectangles (pairs cancel: two equal rectangles both go); the new count.
[[nodiscard]] int DropDuplicateRectangles(int count, xRectangle *rectangles, bool pairsCancel);

void WSetSpans(DrawableHeader *drawable, GCRecord *gc, std::uint8_t *source, xPoint *points,
               int *widths, int count, bool sorted);
void WPushPixels(GCRecord *gc, PixmapRecord *bitmap, DrawableHeader *drawable, int width,
                 int height, int x, int y);

// The DC for drawing a list of points, CoordModePrevious points made absolute in place first,
// each from the one before it; the dc is null when the list is empty or there is nothing to draw
// into.
[[nodiscard]] DrawableDC PointListDC(DrawableHeader *drawable, GCRecord *gc, int mode, int count,
                                     xPoint *points);
void WPolyPoint(DrawableHeader *drawable, GCRecord *gc, int mode, int count, xPoint *points);
void WPolyLine(DrawableHeader *drawable, GCRecord *gc, int mode, int count, xPoint *points);
void WPolySegment(DrawableHeader *drawable, GCRecord *gc, int count, xSegment *segments);
void WPolyRectangle(DrawableHeader *drawable, GCRecord *gc, int count, xRectangle *rectangles);
void WPolyArc(DrawableHeader *drawable, GCRecord *gc, int count, xArc *arcs);
// Thin lines through GDI's pens: a polyline, or (segments) pairs of points. CoordModePrevious
// points are made absolute in place.
void DrawThinLines(DrawableHeader *drawable, GCRecord *gc, int mode, int count, xPoint *points,
                   bool segments);
// The full-circle arcs drawn with GDI's Ellipse (or a two-point line), from the first arc while
// they last; the arcs left, compacted at the front of the array.
[[nodiscard]] int DrawFullEllipses(DrawableHeader *drawable, GCRecord *gc, int count, xArc *arcs);
// The partial arcs GDI's Arc can draw; the arcs left, compacted at the front.
[[nodiscard]] int DrawPartialArcs(DrawableHeader *drawable, GCRecord *gc, int count, xArc *arcs);
struct ArcEndPointsResult {
    int startX;
    int endX;
    int startY;
    int endY;
};
// The points relative to the arc's box that GDI's Arc needs for the arc's angles.
[[nodiscard]] ArcEndPointsResult ArcEndPoints(int angle1, int angle2, int width, int height);
