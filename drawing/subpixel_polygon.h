// The sub-pixel polygon fill of the wide-arc caps and joins (corners in doubles, shifted by a
// sub-pixel offset and rounded up, walked as a left and a right chain from the top vertex),
// the cube root of the wide-ellipse solver, and the degree trigonometry of the wide-arc code,
// exact at multiples of 90 degrees.
#pragma once

#include <cstdint>

struct DrawableHeader;
struct GCRecord;

struct SubpixelPoint {
    double x;
    double y;
};

void FillPolygonSubpixel(DrawableHeader *drawable, GCRecord *gc, int count,
                         const SubpixelPoint *points, int xOffset, int yOffset, double fx,
                         double fy);
// The index of the first point with the smallest y; the rows the polygon covers.
int SubpixelPolygonYBounds(const SubpixelPoint *points, int count, double fy, int *top,
                           int *bottom);

[[nodiscard]] double CubeRoot(double x);
[[nodiscard]] double DegreeCos(double a);
[[nodiscard]] double DegreeSin(double a);
[[nodiscard]] double DegreeAsin(double v);
[[nodiscard]] double DegreeAtan2(double dy, double dx);
