// Filled arcs: integer and double ellipse stepping, pie and chord slices.
#include "drawing/fill_arc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "os/alloc.h"

namespace {

constexpr int FullCircle = 23040;
constexpr double RadiansPerUnit = 0.000272707695624114; // pi / 11520

// The spans of one arc; positions outside the 16-bit coordinate space are cut off.
struct ArcSpans {
    xPoint *points = nullptr;
    int *widths = nullptr;
    int capacity = 0;
    int count = 0;

    bool Allocate(long n) {
        if (n <= 0) {
            return false;
        }
        points = static_cast<xPoint *>(ServerAlloc(n * static_cast<long>(sizeof(xPoint))));
        if (points == nullptr) {
            return false;
        }
        widths = static_cast<int *>(ServerAlloc(n * static_cast<long>(sizeof(int))));
        if (widths == nullptr) {
            ServerFree(points);
            points = nullptr;
            return false;
        }
        capacity = static_cast<int>(n);
        return true;
    }
    // The span left .. right of row y.
    void Add(std::int64_t left, std::int64_t right, std::int64_t y) {
        if (count >= capacity || right < left || y < -32768 || y > 32767 || right < -32768 ||
            left > 32767) {
            return;
        }
        left = std::max<std::int64_t>(left, -32768);
        right = std::min<std::int64_t>(right, 32767);
        points[count] = {static_cast<std::int16_t>(left), static_cast<std::int16_t>(y)};
        widths[count] = static_cast<int>(right - left + 1);
        ++count;
    }
    void Fill(DrawableHeader *drawable, GCRecord *gc) {
        if (count > 0) {
            gc->ops->FillSpans(drawable, gc, count, points, widths, false);
        }
        ServerFree(widths);
        ServerFree(points);
    }
};

// One row step: x and w of the next row pair.
template <typename T> void RowStep(FillArcStateOf<T> *s, int *x, int *w) {
    s->error += s->yTerm;
    while (s->error >= 0) {
        ++*x;
        s->xTerm -= s->xTermStep;
        s->error += s->xTerm;
    }
    --s->row;
    s->yTerm -= s->yTermStep;
    *w = 2 * *x + s->widthEven;
    if (s->error == s->xTerm && *w > 1) {
        --*w;
    }
}

void SetupCommon(const xArc *arc, int *originX, int *originY, int *row, int *widthEven,
                 int *heightOdd) {
    *row = arc->height >> 1;
    *heightOdd = arc->height & 1;
    *originY = arc->y + *row;
    *originX = arc->x + (arc->width >> 1) + (arc->width & 1);
    *widthEven = 1 - (arc->width & 1);
}

template <typename T> void Setup(const xArc *arc, FillArcStateOf<T> *state);
template <> void Setup(const xArc *arc, FillArcState *state) {
    SetupFillArc(arc, state);
}
template <> void Setup(const xArc *arc, FillArcStateDouble *state) {
    SetupFillArcDouble(arc, state);
}

template <typename T> void FillEllipse(DrawableHeader *drawable, GCRecord *gc, const xArc *arc) {
    ArcSpans spans;
    if (!spans.Allocate(arc->height)) {
        return;
    }
    FillArcStateOf<T> s{};
    Setup(arc, &s);
    if (gc->translate != 0) {
        s.originX += drawable->x;
        s.originY += drawable->y;
    }
    int x = 0;
    int w = 0;
    while (s.row > 0) {
        RowStep(&s, &x, &w);
        const std::int64_t left = static_cast<std::int64_t>(s.originX) - x;
        spans.Add(left, left + w - 1, static_cast<std::int64_t>(s.originY) - s.row);
        if (s.row + s.heightOdd != 0 && (w > 1 || s.error != s.xTerm)) {
            spans.Add(left, left + w - 1,
                      static_cast<std::int64_t>(s.originY) + s.row + s.heightOdd);
        }
    }
    spans.Fill(drawable, gc);
}

void StepEdge(SliceEdge *edge) {
    edge->x -= edge->stepX;
    edge->error -= edge->dx;
    if (edge->error <= 0) {
        edge->x -= edge->deltaX;
        edge->error += edge->dy;
    }
}

// Emits the row's part left .. right, or with flip the parts outside the two edges.
void EmitSliceRow(ArcSpans *spans, bool flip, std::int64_t rowLeft, int w, std::int64_t left,
                  std::int64_t right, std::int64_t y) {
    if (!flip) {
        spans->Add(left, right, y);
        return;
    }
    std::int64_t c = rowLeft;
    spans->Add(c, right, y);
    c += w - 1;
    spans->Add(left, c, y);
}

void ParkEdge(SliceEdge *edge, std::int64_t x) {
    edge->x = x;
    edge->stepX = 0;
    edge->deltaX = 0;
    edge->error = 0;
    edge->dx = -1;
    edge->dy = 1;
}

template <typename T> void FillSlice(DrawableHeader *drawable, GCRecord *gc, const xArc *arc) {
    FillArcStateOf<T> s{};
    Setup(arc, &s);
    ArcSlice slice{};
    SetupArcSlice(arc, &slice, gc);
    long n = arc->height;
    if (slice.flipTop || slice.flipBottom) {
        n += (arc->height >> 1) + 1;
    }
    ArcSpans spans;
    if (!spans.Allocate(n)) {
        return;
    }
    if (gc->translate != 0) {
        s.originX += drawable->x;
        slice.edge1.x += drawable->x;
        slice.edge2.x += drawable->x;
        s.originY += drawable->y;
    }
    int x = 0;
    int w = 0;
    while (s.row > 0) {
        RowStep(&s, &x, &w);
        StepEdge(&slice.edge1);
        StepEdge(&slice.edge2);
        const std::int64_t rowLeft = static_cast<std::int64_t>(s.originX) - x;
        if (slice.minTopRow <= s.row && s.row <= slice.maxTopRow) {
            std::int64_t left = rowLeft;
            std::int64_t right = left + w - 1;
            if (slice.edge1Top && slice.edge1.x < right) {
                right = slice.edge1.x;
            }
            if (slice.edge2Top && slice.edge2.x > left) {
                left = slice.edge2.x;
            }
            EmitSliceRow(&spans, slice.flipTop, rowLeft, w, left, right,
                         static_cast<std::int64_t>(s.originY) - s.row);
        }
        if (slice.minBottomRow <= s.row && s.row <= slice.maxBottomRow) {
            std::int64_t left = rowLeft;
            std::int64_t right = left + w - 1;
            if (!slice.edge1Top && slice.edge1.x > left) {
                left = slice.edge1.x;
            }
            if (!slice.edge2Top && slice.edge2.x < right) {
                right = slice.edge2.x;
            }
            EmitSliceRow(&spans, slice.flipBottom, rowLeft, w, left, right,
                         static_cast<std::int64_t>(s.originY) + s.row + s.heightOdd);
        }
    }
    spans.Fill(drawable, gc);
}

int Normalise(int angle) {
    angle %= FullCircle;
    return angle < 0 ? angle + FullCircle : angle;
}

// The point of the chord's end at the angle, exact on the axes.
bool ChordEnd(int angle, double w2, double h2, double *x, double *y) {
    switch (angle) {
    case 0:
        *x = w2;
        *y = 0;
        return true;
    case 5760:
        *x = 0;
        *y = h2;
        return true;
    case 11520:
        *x = -w2;
        *y = 0;
        return true;
    case 17280:
        *x = 0;
        *y = -h2;
        return true;
    default:
        *x = std::cos(angle * RadiansPerUnit) * w2;
        *y = std::sin(angle * RadiansPerUnit) * h2;
        return false;
    }
}

void SetupChord(const xArc *arc, ArcSlice *slice, int a1, int a2) {
    const double w2 = arc->width / 2.0;
    const double h2 = arc->height / 2.0;
    double x1;
    double y1;
    double x2;
    double y2;
    const bool exact1 = ChordEnd(a1, w2, h2, &x1, &y1);
    const bool exact2 = ChordEnd(a2, w2, h2, &x2, &y2);
    double dx = x2 - x1;
    double dy = y2 - y1;
    if ((arc->height & 1) != 0) {
        y1 -= 0.5;
        y2 -= 0.5;
    }
    if ((arc->width & 1) != 0) {
        x1 += 0.5;
        x2 += 0.5;
    }
    int signdy = 1;
    if (dy < 0) {
        dy = -dy;
        signdy = -1;
    }
    int signdx = 1;
    if (dx < 0) {
        dx = -dx;
        signdx = -1;
    }
    SliceEdge &edge1 = slice->edge1;
    SliceEdge &edge2 = slice->edge2;
    if (exact1 && exact2) {
        edge1.dx = static_cast<int>(dx * 2);
        edge1.dy = static_cast<int>(dy * 2);
    } else {
        const double s = dx > dy ? dx : dy;
        if (s > 0) {
            edge1.dx = static_cast<int>(std::floor(dx * 32768 / s + 0.5));
            edge1.dy = static_cast<int>(std::floor(dy * 32768 / s + 0.5));
        } else {
            edge1.dx = 0; // coincident ends: no edge, the row limits alone
            edge1.dy = 0;
        }
    }
    const int height = arc->height;
    if (edge1.dy == 0) {
        if (signdx < 0) {
            const int r = static_cast<int>(std::floor(y1 + 1.0));
            if (r >= 0) {
                slice->minTopRow = r;
                slice->minBottomRow = height;
            } else {
                slice->maxBottomRow = -r - (height & 1);
            }
        } else {
            const int r = static_cast<int>(std::floor(y1));
            if (r >= 0) {
                slice->maxTopRow = r;
            } else {
                slice->minTopRow = height;
                slice->minBottomRow = -r - (height & 1);
            }
        }
        ParkEdge(&edge1, 65536);
        slice->edge1Top = true;
        edge2 = edge1;
        slice->edge2Top = false;
    } else if (edge1.dx == 0) {
        if (signdy < 0) {
            x1 -= 1.0;
        }
        ParkEdge(&edge1, static_cast<std::int64_t>(std::ceil(x1)) + arc->x + (arc->width >> 1));
        slice->edge1Top = signdy < 0;
        edge2 = edge1;
        slice->edge2Top = !slice->edge1Top;
    } else {
        if (signdx < 0) {
            edge1.dx = -edge1.dx;
        }
        if (signdy < 0) {
            edge1.dx = -edge1.dx;
        }
        const auto k = static_cast<std::int64_t>(
            std::ceil(((x1 + x2) * edge1.dy - (y1 + y2) * edge1.dx) * 0.5));
        edge2.dx = edge1.dx;
        edge2.dy = edge1.dy;
        slice->edge1Top = signdy < 0;
        slice->edge2Top = !slice->edge1Top;
        ComputeSliceEdge(arc, &edge1, k, slice->edge1Top, !slice->edge1Top);
        ComputeSliceEdge(arc, &edge2, k, slice->edge2Top, slice->edge2Top);
    }
}

} // namespace

void SetupFillArc(const xArc *arc, FillArcState *s) {
    SetupCommon(arc, &s->originX, &s->originY, &s->row, &s->widthEven, &s->heightOdd);
    const int width = arc->width;
    const int height = arc->height;
    if (width == height) {
        s->yTermStep = 8;
        s->xTermStep = 8;
        s->yTerm = s->row << 3;
        if ((width & 1) != 0) {
            s->xTerm = 0;
            s->error = -1;
        } else {
            ++s->row;
            s->yTerm += 4;
            s->xTerm = -4;
            s->error = -(s->row << 3);
        }
        return;
    }
    s->yTermStep = (width * width) << 3;
    s->xTermStep = (height * height) << 3;
    s->yTerm = s->row * s->yTermStep;
    if ((height & 1) == 0) {
        s->yTerm -= s->yTermStep >> 1;
    }
    if ((width & 1) != 0) {
        s->xTerm = 0;
        s->error = -(s->xTermStep >> 3);
    } else {
        ++s->row;
        s->yTerm += s->yTermStep;
        s->xTerm = -(s->xTermStep >> 1);
        s->error = s->xTerm - s->yTerm;
    }
}

void SetupFillArcDouble(const xArc *arc, FillArcStateDouble *s) {
    SetupCommon(arc, &s->originX, &s->originY, &s->row, &s->widthEven, &s->heightOdd);
    const double width = arc->width;
    const double height = arc->height;
    s->yTermStep = (width * 8) * width;
    s->xTermStep = (height * 8) * height;
    s->yTerm = s->yTermStep * s->row;
    if ((arc->height & 1) == 0) {
        s->yTerm += s->yTermStep * -0.5;
    }
    if ((arc->width & 1) != 0) {
        s->xTerm = 0;
        s->error = -(s->xTermStep * 0.125);
    } else {
        ++s->row;
        s->yTerm += s->yTermStep;
        s->xTerm = s->xTermStep * -0.5;
        s->error = s->xTerm - s->yTerm;
    }
}

void EllipseAngleToSlope(int angle, int width, int height, int *dx, int *dy) {
    switch (angle) {
    case 0:
        *dx = -1;
        *dy = 0;
        return;
    case 5760:
        *dx = 0;
        *dy = 1;
        return;
    case 11520:
        *dx = 1;
        *dy = 0;
        return;
    case 17280:
        *dx = 0;
        *dy = -1;
        return;
    default:
        break;
    }
    const double u = std::cos(angle * RadiansPerUnit) * width;
    const double v = std::sin(angle * RadiansPerUnit) * height;
    const double s = std::max(std::fabs(u), std::fabs(v));
    if (s == 0) {
        *dx = 0;
        *dy = 0;
        return;
    }
    *dx = static_cast<int>(std::floor(std::fabs(u) * 32768 / s + 0.5));
    *dy = static_cast<int>(std::floor(std::fabs(v) * 32768 / s + 0.5));
    if (u < 0) {
        *dx = -*dx;
    }
    if (v < 0) {
        *dy = -*dy;
    }
}

void ComputeSliceEdge(const xArc *arc, SliceEdge *edge, std::int64_t k, bool top, bool left) {
    std::int64_t y = arc->height >> 1;
    if ((arc->width & 1) == 0) {
        ++y;
    }
    if (!top) {
        y = -y;
        if ((arc->height & 1) != 0) {
            --y;
        }
    }
    const std::int64_t t = k + y * edge->dx;
    std::int64_t x;
    if (t > 0) {
        x = (t - 1) / edge->dy;
    } else {
        x = t / edge->dy - 1;
    }
    std::int64_t error = t - x * edge->dy;
    if ((top && edge->dx < 0) || (!top && edge->dx > 0)) {
        error = edge->dy - error + 1;
    }
    edge->error = static_cast<int>(error);
    if (left) {
        ++x;
    }
    edge->x = x + arc->x + (arc->width >> 1);
    if (edge->dx > 0) {
        edge->deltaX = 1;
        edge->stepX = edge->dx / edge->dy;
        edge->dx = edge->dx % edge->dy;
    } else {
        edge->deltaX = -1;
        edge->stepX = -((-edge->dx) / edge->dy);
        edge->dx = (-edge->dx) % edge->dy;
    }
    if (!top) {
        edge->deltaX = -edge->deltaX;
        edge->stepX = -edge->stepX;
    }
}

void ComputePieEdge(const xArc *arc, int angle, SliceEdge *edge, bool top, bool left) {
    int dx;
    int dy;
    EllipseAngleToSlope(angle, arc->width, arc->height, &dx, &dy);
    if (dy == 0) {
        ParkEdge(edge, left ? -65536 : 65536);
        return;
    }
    if (dx == 0) {
        std::int64_t x = arc->x + (arc->width >> 1);
        if (left && (arc->width & 1) != 0) {
            ++x;
        } else if (!left && (arc->width & 1) == 0) {
            --x;
        }
        ParkEdge(edge, x);
        return;
    }
    if (dy < 0) {
        dx = -dx;
        dy = -dy;
    }
    std::int64_t k = (arc->height & 1) != 0 ? dx : 0;
    if ((arc->width & 1) != 0) {
        k += dy;
    }
    edge->dx = dx * 2;
    edge->dy = dy * 2;
    ComputeSliceEdge(arc, edge, k, top, left);
}

void SetupArcSlice(const xArc *arc, ArcSlice *slice, const GCRecord *gc) {
    int angle1 = arc->angle1;
    int angle2;
    if (arc->angle2 < 0) {
        angle2 = angle1;
        angle1 += arc->angle2;
    } else {
        angle2 = angle1 + arc->angle2;
    }
    angle1 = Normalise(angle1);
    angle2 = Normalise(angle2);
    const int height = arc->height;
    slice->minTopRow = 0;
    slice->maxTopRow = height >> 1;
    slice->minBottomRow = 1 - (height & 1);
    slice->maxBottomRow = slice->maxTopRow - 1;
    slice->flipTop = false;
    slice->flipBottom = false;
    if (gc->arcMode == ArcPieSlice) {
        slice->edge1Top = angle1 < 11520;
        slice->edge2Top = angle2 <= 11520;
        if (angle2 == 0 || angle1 == 11520) {
            if (angle2 != 0 ? slice->edge2Top : slice->edge1Top) {
                slice->minTopRow = slice->minBottomRow;
            } else {
                slice->minTopRow = height;
            }
            slice->minBottomRow = 0;
        } else if (angle1 == 0 || angle2 == 11520) {
            slice->minTopRow = slice->minBottomRow;
            if (angle1 != 0 ? slice->edge1Top : slice->edge2Top) {
                slice->minBottomRow = height;
            } else {
                slice->minBottomRow = 0;
            }
        } else if (slice->edge1Top == slice->edge2Top) {
            if (angle2 < angle1) {
                slice->flipTop = slice->edge1Top;
                slice->flipBottom = !slice->edge1Top;
            } else if (slice->edge1Top) {
                slice->minTopRow = 1;
                slice->minBottomRow = height;
            } else {
                slice->minBottomRow = 0;
                slice->minTopRow = height;
            }
        }
        ComputePieEdge(arc, angle1, &slice->edge1, slice->edge1Top, !slice->edge1Top);
        ComputePieEdge(arc, angle2, &slice->edge2, slice->edge2Top, slice->edge2Top);
        return;
    }
    SetupChord(arc, slice, angle1, angle2);
}

void FillArcSlice(DrawableHeader *drawable, GCRecord *gc, const xArc *arc) {
    FillSlice<std::int32_t>(drawable, gc, arc);
}

void FillArcSliceDouble(DrawableHeader *drawable, GCRecord *gc, const xArc *arc) {
    FillSlice<double>(drawable, gc, arc);
}

void miPolyFillArc(DrawableHeader *drawable, GCRecord *gc, int count, xArc *arcs) {
    for (int i = 0; i < count; ++i) {
        const xArc *arc = &arcs[i];
        if (arc->angle2 == 0 || arc->width == 0 || arc->height == 0 ||
            (arc->width == 1 && (arc->height & 1) != 0)) {
            continue;
        }
        const bool integerSafe =
            arc->width == arc->height || (arc->width <= 800 && arc->height <= 800);
        if (arc->angle2 >= FullCircle || arc->angle2 <= -FullCircle) {
            if (integerSafe) {
                FillEllipse<std::int32_t>(drawable, gc, arc);
            } else {
                FillEllipse<double>(drawable, gc, arc);
            }
        } else if (integerSafe) {
            FillArcSlice(drawable, gc, arc);
        } else {
            FillArcSliceDouble(drawable, gc, arc);
        }
    }
}
