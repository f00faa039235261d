// Filled arcs: each arc of a PolyFillArc becomes horizontal spans handed to the GC's
// FillSpans. Circles and ellipses up to 800 by 800 pixels are stepped with exact integer
// arithmetic, larger ellipses with the same scheme in doubles. Partial arcs are cut by two
// straight edges: the radii of a pie slice or the chord.
#pragma once

#include <cstdint>

#include "core/geometry.h"

struct DrawableHeader;
struct GCRecord;

// The stepping state of one ellipse; T is int for the exact path, double otherwise.
template <typename T> struct FillArcStateOf {
    int originX; // the column and row the spans are mirrored about
    int originY;
    int row; // half-height counter: rows are produced while it is above 0
    int widthEven;
    int heightOdd;
    T error;
    T yTerm;
    T yTermStep;
    T xTerm;
    T xTermStep;
};
using FillArcState = FillArcStateOf<std::int32_t>;
using FillArcStateDouble = FillArcStateOf<double>;

// One straight edge of a slice, stepped one row at a time.
struct SliceEdge {
    std::int64_t x; // column on the current row; +-65536 park the edge beyond every span
    int stepX;      // whole columns per row
    int deltaX;     // +1 or -1, the extra column when the error runs out
    int error;
    int dy;
    int dx; // after set-up, |dx| mod dy; -1 for an edge that never moves
};

struct ArcSlice {
    SliceEdge edge1;
    SliceEdge edge2;
    int minTopRow; // the row-counter values for which the upper half is drawn
    int maxTopRow;
    int minBottomRow; // and the lower half
    int maxBottomRow;
    bool edge1Top; // the edge clips the upper half (else the lower)
    bool edge2Top;
    bool flipTop; // that half is drawn outside the two edges, as two spans a row
    bool flipBottom;
};

// The GCOps PolyFillArc slot.
void miPolyFillArc(DrawableHeader *drawable, GCRecord *gc, int count, xArc *arcs);

void SetupFillArc(const xArc *arc, FillArcState *state);
void SetupFillArcDouble(const xArc *arc, FillArcStateDouble *state);
void SetupArcSlice(const xArc *arc, ArcSlice *slice, const GCRecord *gc);
void ComputePieEdge(const xArc *arc, int angle, SliceEdge *edge, bool top, bool left);
void ComputeSliceEdge(const xArc *arc, SliceEdge *edge, std::int64_t k, bool top, bool left);
void EllipseAngleToSlope(int angle, int width, int height, int *dx, int *dy);
void FillArcSlice(DrawableHeader *drawable, GCRecord *gc, const xArc *arc);
void FillArcSliceDouble(DrawableHeader *drawable, GCRecord *gc, const xArc *arc);
