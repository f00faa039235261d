// Sub-pixel convex polygon fill, cube root and degree functions.
#include "drawing/subpixel_polygon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "os/alloc.h"

namespace {

constexpr double Epsilon = 0.000001;
constexpr double DegreesToRadians = 0.017453292519943295;
constexpr double RadiansToDegrees = 57.29577951308232;
constexpr double NinetiethPart = 0.011111111111111112;

bool Equal(double a, double b) {
    return std::fabs(a - b) < Epsilon;
}

// The smallest integer not below v, kept within the int range.
int Ceil(double v) {
    const double c = std::ceil(v);
    if (!(c > -2147483648.0)) {
        return -2147483647 - 1;
    }
    if (c > 2147483647.0) {
        return 2147483647;
    }
    return static_cast<int>(c);
}

// The residue of a / 90 by 4 when a is a whole multiple of 90 (0 .. 4), else -1.
int RightAngleResidue(double a) {
    const double q = a * NinetiethPart;
    const double whole = std::floor(q);
    if (q != whole || std::fabs(whole) > 1e15) {
        return -1;
    }
    const auto i = static_cast<long long>(whole);
    if (i >= 0) {
        return static_cast<int>(i % 4);
    }
    return static_cast<int>(4 - ((-i) % 4));
}

} // namespace

int SubpixelPolygonYBounds(const SubpixelPoint *points, int count, double fy, int *top,
                           int *bottom) {
    int index = 0;
    double ymin = points[0].y;
    double ymax = points[0].y;
    for (int i = 1; i < count; ++i) {
        if (points[i].y < ymin) {
            ymin = points[i].y;
            index = i;
        }
        ymax = std::max(ymax, points[i].y);
    }
    *top = Ceil(ymin + fy);
    *bottom = Ceil(ymax + fy - 1);
    return index;
}

void FillPolygonSubpixel(DrawableHeader *drawable, GCRecord *gc, int count,
                         const SubpixelPoint *points, int xOffset, int yOffset, double fx,
                         double fy) {
    if (gc->translate != 0) {
        xOffset = static_cast<std::int16_t>(xOffset + drawable->x);
        yOffset = static_cast<std::int16_t>(yOffset + drawable->y);
    }
    if (count < 3) {
        return;
    }
    int top;
    int bottom;
    const int topIndex = SubpixelPolygonYBounds(points, count, fy, &top, &bottom);
    const long rows = static_cast<long>(bottom) - top + 1;
    if (rows <= 0 || rows > 65536) {
        return;
    }
    auto *spanPoints = static_cast<xPoint *>(ServerAlloc(rows * static_cast<long>(sizeof(xPoint))));
    auto *widths = static_cast<int *>(ServerAlloc(rows * static_cast<long>(sizeof(int))));
    auto *marks = static_cast<int *>(ServerAllocZeroed(count * static_cast<long>(sizeof(int))));
    if (spanPoints == nullptr || widths == nullptr || marks == nullptr) {
        ServerFree(spanPoints);
        ServerFree(widths);
        ServerFree(marks);
        return;
    }
    int left = topIndex;
    int right = topIndex;
    int nextLeft = topIndex;
    int nextRight = topIndex;
    marks[topIndex] = -1;
    int y = Ceil(points[topIndex].y + fy);
    double xl = 0;
    double xr = 0;
    double ml = 0;
    double mr = 0;
    int n = 0;
    // Each pass either takes a vertex or fills at least one row: the walk ends.
    int guard = 4 * count + static_cast<int>(rows) + 8;
    while (y <= bottom && --guard > 0) {
        const double yl = points[nextLeft].y + fy;
        if ((y > yl || Equal(y, yl)) && marks[nextLeft] != 1) {
            ++marks[nextLeft];
            left = nextLeft;
            nextLeft = left + 1 == count ? 0 : left + 1;
            const double dy = points[nextLeft].y - points[left].y;
            if (dy != 0) {
                ml = (points[nextLeft].x - points[left].x) / dy;
                xl = (points[left].x + fx) + ml * std::max(y - (points[left].y + fy), 0.0);
            }
        }
        const double yr = points[nextRight].y + fy;
        if (y > yr || (Equal(y, yr) && marks[nextRight] != 1)) {
            ++marks[nextRight];
            right = nextRight;
            nextRight = right == 0 ? count - 1 : right - 1;
            const double dy = points[nextRight].y - points[right].y;
            if (dy != 0) {
                mr = (points[nextRight].x - points[right].x) / dy;
                xr = (points[right].x + fx) + mr * std::max(y - (points[right].y + fy), 0.0);
            }
        }
        const double i = (std::min(points[nextLeft].y, points[nextRight].y) + fy) - y;
        if (i < Epsilon) {
            if (marks[nextLeft] != 0 && marks[nextRight] != 0) {
                break;
            }
            continue;
        }
        int j = static_cast<int>(i);
        if (j < 1) {
            j = 1;
        }
        while (j-- > 0 && y <= bottom && n < rows) {
            const int cl = Ceil(xl);
            const int cr = Ceil(xr);
            const int start = std::min(cl, cr);
            spanPoints[n] = {static_cast<std::int16_t>(start + xOffset),
                             static_cast<std::int16_t>(y + yOffset)};
            widths[n] = std::max(cl, cr) - start;
            ++n;
            ++y;
            xl += ml;
            xr += mr;
        }
    }
    gc->ops->FillSpans(drawable, gc, n, spanPoints, widths, true);
    ServerFree(marks);
    ServerFree(widths);
    ServerFree(spanPoints);
}

double CubeRoot(double x) {
    // Rounding can make a value that is zero in exact arithmetic slightly negative: the signed
    // root keeps it near zero.
    if (x < 0) {
        return -std::pow(-x, 0.3333333333333333);
    }
    return std::pow(x, 0.3333333333333333);
}

double DegreeCos(double a) {
    switch (RightAngleResidue(a)) {
    case 0:
        return 1;
    case 1:
    case 3:
        return 0;
    case 2:
        return -1;
    default:
        return std::cos(a * DegreesToRadians);
    }
}

double DegreeSin(double a) {
    switch (RightAngleResidue(a)) {
    case 0:
    case 2:
        return 0;
    case 1:
        return 1;
    case 3:
        return -1;
    default:
        return std::sin(a * DegreesToRadians);
    }
}

double DegreeAsin(double v) {
    if (v == 0) {
        return 0;
    }
    if (v == 1) {
        return 90;
    }
    if (v == -1) {
        return -90;
    }
    return std::asin(v) * RadiansToDegrees;
}

double DegreeAtan2(double dy, double dx) {
    if (dy == 0) {
        return dx >= 0 ? 0 : 180;
    }
    if (dx == 0) {
        return dy > 0 ? 90 : -90;
    }
    if (std::fabs(dy) == std::fabs(dx)) {
        if (dy > 0) {
            return dx > 0 ? 45 : 135;
        }
        return dx > 0 ? 315 : 225;
    }
    return std::atan2(dy, dx) * RadiansToDegrees;
}
