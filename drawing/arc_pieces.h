// A wide or dashed PolyArc request cut into pieces: dashes along each arc's path length, the
// joins where one arc ends on the next one's start, the caps of free ends, filed per dash
// phase; and the caps and joins filled as sub-pixel polygons fitted to the pieces' faces.
#pragma once

#include "core/geometry.h"
#include "drawing/arc_segment.h"

struct DrawableHeader;
struct GCRecord;

constexpr int RIGHT_END = 0; // the start angle's end
constexpr int LEFT_END = 1;  // the end angle's end

struct ArcRecord {
    xArc arc;
    bool render;   // flush the store after this piece
    int join;      // joins of the phase to draw once this piece is drawn
    int cap;       // caps likewise
    bool selfJoin; // the piece closes a full ellipse onto itself
    ArcFace bounds[2];
};

struct ArcCapRecord {
    int arcIndex;
    int end;
};

// The left end of piece arcIndex0 of phase0 meets the right end of piece arcIndex1 of phase1.
struct ArcJoinRecord {
    int arcIndex0;
    int arcIndex1;
    int phase0;
    int phase1;
    int end0;
    int end1;
};

struct ArcPhaseList {
    int arcCount;
    int arcSize;
    ArcRecord *arcs;
    int capCount;
    int capSize;
    ArcCapRecord *caps;
    int joinCount;
    int joinSize;
    ArcJoinRecord *joins;
};

// The phase lists (two for double dashes), or null when memory ran out.
[[nodiscard]] ArcPhaseList *ComputePolyArcs(const xArc *arcs, int count, GCRecord *gc);
void FreePolyArcs(ArcPhaseList *lists, GCRecord *gc);
void ArcCap(DrawableHeader *drawable, GCRecord *gc, const ArcFace *face, int end, int x, int y,
            double halfWidth, double halfHeight);
void ArcJoin(DrawableHeader *drawable, GCRecord *gc, const ArcFace *left, const ArcFace *right,
             int x0, int y0, double halfWidth0, double halfHeight0, int x1, int y1,
             double halfWidth1, double halfHeight1);

// The path length along the ellipse of the map from angle 0 to the angle (64ths of a degree).
[[nodiscard]] double PathLengthOfAngle(int angle, const double *map);
// The angle reached from a0 toward a1 after the length; the length is replaced by what is
// left over when a1 comes first, else 0.
[[nodiscard]] int AngleFromPathLength(int a0, int a1, const double *map, int *length,
                                      bool backwards);
