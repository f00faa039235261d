// Polygon fill: a FillPoly request's points become horizontal spans for the GC's FillSpans.
// Convex polygons are walked as a left and a right chain; other shapes go through an edge
// table and an active edge list under the GC's fill rule (even-odd or winding).
#pragma once

#include <cstdint>

#include "core/geometry.h"

struct DrawableHeader;
struct GCRecord;

// Walks one edge from its upper to its lower vertex, one scan line per step.
struct EdgeStepper {
    std::int32_t x;
    std::int32_t decision;
    std::int32_t step;
    std::int32_t step1;
    std::int32_t increment1;
    std::int32_t increment2;
};

struct PolygonEdge {
    std::int32_t ymax; // the last scan line the edge is active on
    EdgeStepper stepper;
    PolygonEdge *next;
    PolygonEdge *back;
    PolygonEdge *nextWinding;
    std::int32_t clockwise; // 1: runs from the previous point down to the current one
};

struct ScanLineBucket {
    std::int32_t scanline;
    PolygonEdge *edges; // sorted by x
    ScanLineBucket *next;
};

constexpr int kBucketsPerBlock = 25;

struct ScanLineBucketBlock {
    ScanLineBucket buckets[kBucketsPerBlock];
    ScanLineBucketBlock *next;
};

struct EdgeTable {
    std::int32_t ymax;
    std::int32_t ymin;
    ScanLineBucket scanlines; // dummy head of the bucket list
};

// The GCOps FillPoly slot. shape 2 (Convex) takes the convex route. The points are rewritten in
// place (absolute, and moved to the screen for a translating GC on a window).
void miFillPoly(DrawableHeader *drawable, GCRecord *gc, int shape, int mode, int count,
                xPoint *points);
// 1 on success (also when nothing is drawn), 0 when memory ran out (nothing drawn).
int FillConvexPolygon(DrawableHeader *drawable, GCRecord *gc, int count, const xPoint *points);
int FillGeneralPolygon(DrawableHeader *drawable, GCRecord *gc, int count, const xPoint *points);
// The index of the first point with the smallest y; the smallest and largest y.
int GetPolygonYBounds(const xPoint *points, int count, int *ymin, int *ymax);
void SetupEdgeStepper(EdgeStepper *stepper, int x1, int y1, int x2, int y2);
void AdvanceEdgeStepper(EdgeStepper *stepper);
// The same as n calls of AdvanceEdgeStepper (n >= 0).
void AdvanceEdgeStepperBy(EdgeStepper *stepper, int n);
