// The row-by-row outline of a whole wide ellipse (an ellipse stroked with a line width), the
// cache of the most recently used outlines, and the fill of complete solid wide ellipses.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/geometry.h"
#include "core/resources/resource.h"

struct DrawableHeader;
struct GCRecord;

// The roots of a row's quartic, as the parallel-curve solvers of the outline, the inner tail and
// the arc segments use them.
struct RowQuartic {
    double Z;
    double A;
    double T;
    int flip;
};
[[nodiscard]] RowQuartic SolveRow(double K, double Vr, double Nk, double Fk);

// The ceiling of v as an int. The wide-arc solvers can produce NaN or huge values for
// degenerate sizes; those come out as 0 or a bound far outside any drawable.
[[nodiscard]] inline int ArcCeil(double v) {
    if (!(v == v)) {
        return 0;
    }
    v = std::ceil(v);
    if (v > 1e9) {
        return 1000000000;
    }
    if (v < -1e9) {
        return -1000000000;
    }
    return static_cast<int>(v);
}

// One row, relative to the ellipse's centre column. A one-span row is lx .. lx + lw - 1 and its
// rx, rw tell where the inner edge lies; a two-span row has a right span rx .. rx + rw - 1.
struct ArcSpan {
    std::int16_t lx;
    std::int16_t lw;
    std::int16_t rx;
    std::int16_t rw;
};

// Rows top first: the optional top pixel row, count1 one-span rows, count2 two-span rows and
// the optional centre row. The rows follow the header in the same block (k + 2 of them).
struct ArcSpanData {
    ArcSpan *spans;
    int count1;
    int count2;
    int k; // rows above the centre that the stroke reaches
    std::uint8_t top;
    std::uint8_t bot;
    std::uint8_t hole;
};

constexpr int ArcSpanCacheSize = 25;
// Taller outlines are not kept in the cache's table.
constexpr int ArcSpanCacheMaxHeight = 1500;

// The outline of an ellipse of the given size stroked with the line width (0 counts as 1),
// owned by the cache and valid until the next call; null when memory ran out. Outlines taller
// than the cache's limit are kept one at a time outside it.
[[nodiscard]] ArcSpanData *WideEllipseSpans(int lineWidth, int width, int height);
// The rows of a non-circular ellipse.
void ComputeEllipseRowSpans(int lineWidth, int width, int height, ArcSpanData *data);
// The delete function of the cache's resource type: empties the cache. Returns 0.
int FreeArcSpanCache(void *value, XID id);
// Fills the arc's whole ellipse stroked with the GC's line width.
void FillWideEllipse(DrawableHeader *drawable, GCRecord *gc, const xArc *arc);
