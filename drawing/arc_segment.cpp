// Wide arc segments: bands and sweeps over the quadrants, the rows of each quadrant clipped
// to the end faces, the inner edge's hook and tail below the outline's rows, zero-size arcs
// as rectangles, and the merging span store.
#include "drawing/arc_segment.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <utility>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "drawing/arc_spans.h"
#include "os/alloc.h"

namespace {

constexpr int FullCircle = 23040;
constexpr int Quadrant = 5760;

struct ArcBox {
    int x;
    int y;
    int width;
    int height;
};

struct ArcGeometry {
    double w;
    double h;
    double l;
};

struct FaceLine {
    double m;
    double b;
    bool valid;
};

struct Range {
    double min;
    double max;
    [[nodiscard]] bool Holds(double v) const { return min <= v && v <= max; }
};

struct RowRange {
    int min;
    int max;
    [[nodiscard]] bool Holds(int v) const { return min <= v && v <= max; }
};

struct ArcAccelerators {
    double tailY;
    double hSq;
    double wSq;
    double hQuad;
    double wQuad;
    double hSqMinusWSq;
    double hSqL;
    double wSqL;
    double offsetX;
    double offsetY;
    FaceLine leftLine;
    FaceLine rightLine;
    int upperOriginY;
    int lowerOriginY;
    int originX;
    bool circle;
};

struct QuadrantBounds {
    Range ellipse;
    Range inner;
    Range outer;
    Range right;
    Range left;
    RowRange innerRows;
    RowRange outerRows;
};

// The state every row routine of one quadrant sweep shares.
struct Quad {
    const ArcGeometry &def;
    const QuadrantBounds &bounds;
    const ArcAccelerators &acc;
};

int ArcFloor(double v) {
    return -ArcCeil(-v);
}

double LineX(const FaceLine &line, double y) {
    return line.m * y + line.b;
}

// ---- the span store ----

// Row y -> the row's spans, min -> max (the span covers min .. max - 1). Spans of one row never
// touch: every addition is merged with all it touches, so the rows stay sorted by x and a
// merge is a logarithmic search even when thousands of dashes share a row.
// Only what lies in the clip box is kept: a huge arc on a small drawable costs what it shows.
// Clipping each span before merging gives the same pixels as clipping the merged spans.
struct SpanStore {
    std::map<int, std::map<int, int>> rows;
    long count = 0;
    SpanClipBox clip{-32768, -32768, 32768, 32768};
};

SpanStore store;

// ---- rows of one quadrant ----

double HookEdgeX(double scanY, const Quad &q, bool left) {
    const ArcGeometry &def = q.def;
    const ArcAccelerators &acc = q.acc;
    if (!acc.circle) {
        const double v0 = acc.hQuad * scanY / acc.hSqMinusWSq;
        const double ey = v0 < 0 ? -CubeRoot(-v0) : CubeRoot(v0);
        if (q.bounds.ellipse.Holds(ey)) {
            const double v =
                ey * acc.hSqMinusWSq * ey * ey - scanY * (acc.hSq * (acc.hSq * -2 + ey * ey * 3));
            if ((left && v > 0) || (!left && v < 0)) {
                return std::sqrt(acc.hSq - ey * ey) * (scanY * acc.hSq - ey * acc.hSqMinusWSq) /
                       (ey * (def.w * def.h));
            }
        }
    }
    if (left) {
        if (acc.leftLine.valid && q.bounds.left.Holds(scanY)) {
            return LineX(acc.leftLine, scanY);
        }
        if (acc.rightLine.valid) {
            return LineX(acc.rightLine, scanY);
        }
        return def.w - def.l;
    }
    if (acc.rightLine.valid && q.bounds.right.Holds(scanY)) {
        return LineX(acc.rightLine, scanY);
    }
    if (acc.leftLine.valid) {
        return LineX(acc.leftLine, scanY);
    }
    return def.w - def.l;
}

double TailEdgeX(double K, const Quad &q) {
    const ArcGeometry &def = q.def;
    const ArcAccelerators &acc = q.acc;
    const QuadrantBounds &bounds = q.bounds;
    const double w = def.w;
    const double h = def.h;
    const double rs = def.l * def.l;
    const double Hs = acc.hSq;
    const double WH = -acc.hSqMinusWSq;
    const double Nk0 = w * def.l;
    const double Vk = (Nk0 * Hs) / (WH * 2);
    const double Nk = (acc.hQuad - Nk0 * Nk0) / WH;
    auto chooseSecond = [&](double x0, double x1) {
        return (acc.leftLine.valid && bounds.left.Holds(K) && !bounds.outer.Holds(K) && x0 >= 0 &&
                x1 >= 0) ||
               (acc.rightLine.valid && bounds.right.Holds(K) && !bounds.inner.Holds(K) && x0 <= 0 &&
                x1 <= 0);
    };
    if (K == 0) {
        if (Nk < 0 && -Nk < Hs) {
            const double x0 = w * std::sqrt(Nk / Hs + 1) - std::sqrt(Nk + rs);
            const double x1 = w - def.l;
            return chooseSecond(x0, x1) ? x1 : x0;
        }
        return w - def.l;
    }
    const double Fk = acc.hQuad / WH;
    const double hepp = h + 0.000001;
    const double hepm = h - 0.000001;
    // The roots of the row's quartic, as for the outline.
    const RowQuartic roots = SolveRow(K, K * Vk, Nk, Fk);
    const double Z = roots.Z;
    const double A = roots.A;
    const double T = roots.T;
    const int flip = roots.flip;
    double xs[2] = {0, 0};
    int n = 0;
    auto edge = [&](double y) {
        return w * std::sqrt(1 - (y / h) * (y / h)) - std::sqrt(rs - (K - y) * (K - y));
    };
    bool found = false;
    double b = K - A;
    double d = (Z + T) * -4 + b * b;
    if (d >= 0) {
        double y = (std::sqrt(d) + b) * 0.5;
        if (y >= 0 && y < hepp) {
            found = true;
            if (flip == 2) {
                if (y > hepm) {
                    y = h;
                }
                xs[n++] = edge(y);
            }
        }
    }
    b = K + A;
    d = (Z - T) * -4 + b * b;
    if (d < 0 && !found) {
        d = 0;
    }
    if (d >= 0) {
        double y = (std::sqrt(d) + b) * 0.5;
        if (y < hepp && n < 2) {
            if (y > hepm) {
                y = h;
            }
            xs[n++] = edge(y);
        }
        y = (b - std::sqrt(d)) * 0.5;
        if (flip == 1 && y >= 0 && n < 2) {
            if (y > hepm) {
                y = h;
            }
            xs[n++] = edge(y);
        }
    }
    if (n == 2 && chooseSecond(xs[0], xs[1])) {
        return xs[1];
    }
    return xs[0];
}

void AddQuadrantSpans(const ArcAccelerators &acc, int y, int x0, int x1, unsigned bitsUpper,
                      unsigned bitsLower, unsigned mask) {
    if ((mask & bitsUpper) != 0) {
        AddArcSpan(acc.upperOriginY - y, x0, x1);
    }
    if ((mask & bitsLower) != 0) {
        AddArcSpan(acc.lowerOriginY + y, x0, x1);
    }
}

void ArcRowSpan(int y, int lx, int lw, int rx, int rw, const Quad &q, unsigned mask) {
    const ArcAccelerators &acc = q.acc;
    const QuadrantBounds &bounds = q.bounds;
    const double yy = y + acc.offsetY;
    int li;
    int ri;
    if (bounds.innerRows.Holds(y)) {
        li = -(lx + lw);
        ri = rx;
    } else {
        double x = HookEdgeX(yy, q, true);
        if (acc.rightLine.valid && bounds.right.Holds(yy)) {
            x = std::min(x, LineX(acc.rightLine, yy));
        }
        li = -ArcCeil(acc.offsetX - x);
        ri = ArcCeil(acc.offsetX + x);
    }
    int lo;
    int ro;
    if (bounds.outerRows.Holds(y)) {
        lo = -lx;
        ro = rx + rw;
    } else {
        double x = HookEdgeX(yy, q, false);
        if (acc.leftLine.valid && bounds.left.Holds(yy)) {
            x = std::max(x, LineX(acc.leftLine, yy));
        }
        lo = -ArcCeil(acc.offsetX - x);
        ro = ArcCeil(acc.offsetX + x);
    }
    if (ro > ri) {
        AddQuadrantSpans(acc, y, acc.originX + ri, acc.originX + ro, 1, 8, mask);
    }
    if (lo > li) {
        AddQuadrantSpans(acc, y, acc.originX - lo, acc.originX - li, 2, 4, mask);
    }
}

void ArcCentreRowSpan(int lx, int lw, int rx, int rw, const Quad &q, unsigned mask) {
    const ArcAccelerators &acc = q.acc;
    if (q.bounds.innerRows.Holds(0) && acc.leftLine.valid && q.bounds.left.Holds(0) &&
        acc.leftLine.b > 0) {
        const double x = std::min(q.def.w - q.def.l, acc.leftLine.b);
        lw = ArcCeil(acc.offsetX - x) - lx;
        rw = rx + rw - ArcCeil(acc.offsetX + x);
        rx = ArcCeil(acc.offsetX + x);
    }
    ArcRowSpan(0, lx, lw, rx, rw, q, mask);
}

void TailRowSpan(int y, int lw, int rw, const Quad &q, unsigned mask) {
    const ArcAccelerators &acc = q.acc;
    if (q.bounds.outerRows.Holds(y)) {
        ArcRowSpan(y, 0, lw, -rw, rw, q, mask);
        return;
    }
    if (acc.circle) {
        return;
    }
    const double yy = y + acc.offsetY;
    const double x = TailEdgeX(yy, q);
    if (yy == 0 && x == -rw - acc.offsetX) {
        return;
    }
    if (acc.rightLine.valid && q.bounds.right.Holds(yy)) {
        double xr = LineX(acc.rightLine, yy);
        const double lo = std::min(-rw - acc.offsetX, x);
        const double hi = std::max(-rw - acc.offsetX, x);
        if (!(lo <= xr && xr <= hi)) {
            xr = x;
        }
        int n = ArcCeil(acc.offsetX - x);
        if (lw > n) {
            AddQuadrantSpans(acc, y, acc.originX + n, acc.originX + lw, 2, 4, mask);
        }
        n = ArcCeil(acc.offsetX + xr);
        if (n > -rw) {
            AddQuadrantSpans(acc, y, acc.originX - rw, acc.originX + n, 1, 8, mask);
        }
    }
    ArcRowSpan(y, ArcCeil(acc.offsetX - x), 0, ArcCeil(acc.offsetX + x), 0, q, mask);
}

double Dsin(double d) {
    if (d == 0) {
        return 0;
    }
    if (d == 90) {
        return 1;
    }
    return std::sin(d * 0.017453292519943295);
}

double Dcos(double d) {
    if (d == 0) {
        return 1;
    }
    if (d == 90) {
        return 0;
    }
    return std::cos(d * 0.017453292519943295);
}

FaceLine LineThrough(double x1, double y1, double x2, double y2) {
    FaceLine line{};
    if (y1 == y2) {
        return line;
    }
    line.m = (x1 - x2) / (y1 - y2);
    line.b = x1 - line.m * y1;
    line.valid = true;
    return line;
}

// The quadrant rows y (upward from the centre rows) whose spans can land in the store's clip
// box: the upper half's rows go to upperOriginY - y, the lower half's to lowerOriginY + y.
RowRange VisibleQuadrantRows(const ArcAccelerators &acc, unsigned mask) {
    const SpanClipBox &clip = store.clip;
    std::int64_t lo = INT32_MAX;
    std::int64_t hi = INT32_MIN;
    if ((mask & 3) != 0) {
        lo = std::min<std::int64_t>(lo, std::int64_t{acc.upperOriginY} - clip.y2 + 1);
        hi = std::max<std::int64_t>(hi, std::int64_t{acc.upperOriginY} - clip.y1);
    }
    if ((mask & 12) != 0) {
        lo = std::min<std::int64_t>(lo, std::int64_t{clip.y1} - acc.lowerOriginY);
        hi = std::max<std::int64_t>(hi, std::int64_t{clip.y2} - 1 - acc.lowerOriginY);
    }
    return {static_cast<int>(std::clamp<std::int64_t>(lo, INT32_MIN, INT32_MAX)),
            static_cast<int>(std::clamp<std::int64_t>(hi, INT32_MIN, INT32_MAX))};
}

void DrawArcQuadrant(const ArcGeometry &def, ArcAccelerators &acc, int a0, int a1, unsigned mask,
                     ArcFace *right, ArcFace *left, const ArcSpanData *data) {
    const double a0d = a0 * 0.015625;
    const double a1d = a1 * 0.015625;
    QuadrantBounds bounds{};
    bounds.ellipse = {Dsin(a0d) * def.h, Dsin(a1d) * def.h};
    double ex0 = Dcos(a0d) * def.w;
    if (a0d == 45 && acc.circle) {
        ex0 = bounds.ellipse.min;
    }
    double ex1 = Dcos(a1d) * def.w;
    if (a1d == 45 && acc.circle) {
        ex1 = bounds.ellipse.max;
    }
    auto R = [&](double x, double y) { return std::sqrt(x * x * acc.hQuad + y * y * acc.wQuad); };
    const double r0 = R(ex0, bounds.ellipse.min);
    const double r1 = R(ex1, bounds.ellipse.max);
    const double ymin = bounds.ellipse.min;
    const double ymax = bounds.ellipse.max;
    bounds.outer = {ymin + ymin * acc.wSqL / r0, ymax + ymax * acc.wSqL / r1};
    bounds.inner = {ymin - ymin * acc.wSqL / r0, ymax - ymax * acc.wSqL / r1};
    const double outerXMin = ex0 + ex0 * acc.hSqL / r0;
    const double innerXMin = ex0 - ex0 * acc.hSqL / r0;
    const double outerXMax = ex1 + ex1 * acc.hSqL / r1;
    const double innerXMax = ex1 - ex1 * acc.hSqL / r1;
    if (right != nullptr) {
        right->counterClock = {outerXMin, bounds.outer.min};
        right->center = {ex0, ymin};
        right->clock = {innerXMin, bounds.inner.min};
    }
    if (left != nullptr) {
        left->clock = {outerXMax, bounds.outer.max};
        left->center = {ex1, ymax};
        left->counterClock = {innerXMax, bounds.inner.max};
    }
    bounds.left = {bounds.inner.max, bounds.outer.max};
    bounds.right = {bounds.inner.min, bounds.outer.min};
    acc.rightLine = LineThrough(innerXMin, bounds.inner.min, outerXMin, bounds.outer.min);
    acc.leftLine = LineThrough(innerXMax, bounds.inner.max, outerXMax, bounds.outer.max);
    if (bounds.inner.min > bounds.inner.max) {
        std::swap(bounds.inner.min, bounds.inner.max);
    }
    {
        const double ty = std::clamp(acc.tailY, std::min(ymin, ymax), std::max(ymin, ymax));
        const double ix = std::sqrt(acc.hSq - ty * ty) * (def.w / def.h);
        const double iy = ty - ty * acc.wSqL / std::sqrt(ty * ty * acc.wQuad + ix * ix * acc.hQuad);
        bounds.inner.min = std::min(bounds.inner.min, iy);
        bounds.inner.max = std::max(bounds.inner.max, iy);
    }
    bounds.innerRows = {ArcCeil(bounds.inner.min - acc.offsetY),
                        ArcFloor(bounds.inner.max - acc.offsetY)};
    bounds.outerRows = {ArcCeil(bounds.outer.min - acc.offsetY),
                        ArcFloor(bounds.outer.max - acc.offsetY)};
    const int sweepMinRow = ArcCeil(std::min(bounds.inner.min, bounds.outer.min) - acc.offsetY);
    // Rows outside the clip box are passed over: each row depends on its own y only, so the
    // rows drawn are the same as without the box.
    const RowRange visible = VisibleQuadrantRows(acc, mask);
    const int minRow = std::max(sweepMinRow, visible.min);
    const int maxRow =
        std::min(ArcFloor(std::max(bounds.inner.max, bounds.outer.max) - acc.offsetY), visible.max);

    const Quad q{def, bounds, acc};
    int y = data->k;
    const ArcSpan *span = data->spans;
    if (data->top != 0) {
        if (a1 == Quadrant && (mask & 1) != 0) {
            AddArcSpan(acc.upperOriginY - y - 1, acc.originX, acc.originX + 1);
        }
        ++span;
    }
    // Rows above the sweep draw nothing: pass over them at once.
    int i = y > maxRow ? std::min(data->count1, y - maxRow) : 0;
    y -= i;
    span += i;
    for (; i < data->count1; ++i, ++span) {
        if (y < minRow) {
            return;
        }
        if (y <= maxRow) {
            ArcRowSpan(y, span->lx, -span->lx, 0, span->lx + span->lw, q, mask);
            if (span->rx + span->rw != 0) {
                TailRowSpan(y, -span->rw, -span->rx, q, mask);
            }
        }
        --y;
    }
    if (y < minRow) {
        return;
    }
    if (data->hole != 0 && y <= maxRow) {
        ArcRowSpan(y, 0, 0, 0, 1, q, mask & 12);
    }
    i = y > maxRow ? std::min(data->count2, y - maxRow) : 0;
    y -= i;
    span += i;
    for (; i < data->count2; ++i, ++span) {
        if (y < minRow) {
            return;
        }
        if (y <= maxRow) {
            ArcRowSpan(y, span->lx, span->lw, span->rx, span->rw, q, mask);
        }
        --y;
    }
    if (data->bot != 0 && minRow <= y && y <= maxRow) {
        unsigned n = mask;
        if (y == sweepMinRow) {
            n &= 12;
        }
        if (span->rw <= 0) {
            ArcCentreRowSpan(span->lx, -span->lx, 0, span->lx + span->lw, q, n);
            if (span->rx + span->rw != 0) {
                TailRowSpan(y, -span->rw, -span->rx, q, n);
            }
        } else {
            ArcCentreRowSpan(span->lx, span->lw, span->rx, span->rw, q, n);
        }
        --y;
    }
    y = std::min(y, maxRow);
    while (y >= minRow) {
        const double yy = y + acc.offsetY;
        double x;
        if (acc.circle) {
            x = -std::sqrt((def.w - def.l) * (def.w - def.l) - yy * yy);
        } else {
            x = TailEdgeX(yy, q);
            if (acc.leftLine.valid && bounds.left.Holds(yy)) {
                x = std::min(x, LineX(acc.leftLine, yy));
            }
            if (acc.rightLine.valid && bounds.right.Holds(yy)) {
                x = std::min(x, LineX(acc.rightLine, yy));
            }
        }
        ArcRowSpan(y, ArcCeil(acc.offsetX - x), 0, ArcCeil(acc.offsetX + x), 0, q, mask);
        --y;
    }
}

struct Band {
    int b0;
    int b1;
    unsigned mask;
};

struct Sweep {
    int a0;
    int a1;
    unsigned mask;
};

void MirrorFace(ArcFace *face, int quadrant, bool flipped) {
    for (SubpixelPoint *p : {&face->clock, &face->center, &face->counterClock}) {
        if (quadrant == 1 || quadrant == 2) {
            p->x = -p->x;
        }
        if (quadrant == 2 || quadrant == 3) {
            p->y = -p->y;
        }
        p->y = -p->y;
    }
    if (flipped) {
        std::swap(face->clock, face->counterClock);
    }
}

void DrawWideArc(const ArcBox &arc, int lineWidth, int a0, int a1, ArcFace *rightOut,
                 ArcFace *leftOut) {
    const ArcSpanData *data = WideEllipseSpans(lineWidth, arc.width, arc.height);
    if (data == nullptr) {
        return;
    }
    if (a1 < a0) {
        a1 += FullCircle;
    }
    const int startQ = a0 / Quadrant;
    int endQ = a0 == a1 ? startQ : (a1 - 1) / Quadrant;
    Band bands[5];
    int bandCount = 0;
    int rightQ = -1;
    int rightA = 0;
    int leftQ = -1;
    int leftA = 0;
    for (int q = startQ;;) {
        if (q == 4) {
            q = 0;
            a0 = 0;
            a1 -= FullCircle;
            endQ -= 4;
        }
        int b0 = 0;
        int b1 = 0;
        switch (q) {
        case 0:
            b0 = a0 > Quadrant ? 0 : a0;
            b1 = a1 < FullCircle ? std::min(a1, Quadrant) : Quadrant;
            if (q == startQ && a0 == b0 && rightQ < 0) {
                rightQ = q;
                rightA = b0;
            }
            if (q == endQ && a1 == b1) {
                leftQ = q;
                leftA = b1;
            }
            break;
        case 1:
            b0 = a1 < Quadrant ? 0 : 11520 - std::min(a1, 11520);
            b1 = a0 > 11520 ? Quadrant : 11520 - std::max(a0, Quadrant);
            if (q == startQ && 11520 - a0 == b1 && rightQ < 0) {
                rightQ = q;
                rightA = b1;
            }
            if (q == endQ && 11520 - a1 == b0) {
                leftQ = q;
                leftA = b0;
            }
            break;
        case 2:
            b0 = a0 > 17280 ? 0 : std::max(a0, 11520) - 11520;
            b1 = a1 < 11520 ? Quadrant : std::min(a1, 17280) - 11520;
            if (q == startQ && a0 - 11520 == b0 && rightQ < 0) {
                rightQ = q;
                rightA = b0;
            }
            if (q == endQ && a1 - 11520 == b1) {
                leftQ = q;
                leftA = b1;
            }
            break;
        default:
            b0 = a1 < 17280 ? 0 : FullCircle - std::min(a1, FullCircle);
            b1 = FullCircle - std::max(a0, 17280);
            if (q == startQ && FullCircle - a0 == b1 && rightQ < 0) {
                rightQ = q;
                rightA = b1;
            }
            if (q == endQ && FullCircle - a1 == b0) {
                leftQ = q;
                leftA = b0;
            }
            break;
        }
        if (bandCount < 5) {
            bands[bandCount++] = {b0, b1, 1u << q};
        }
        if (q == endQ || q > 3 || bandCount == 5) {
            break;
        }
        ++q;
    }
    Sweep sweeps[20];
    int sweepCount = 0;
    while (sweepCount < 20) {
        int found = -1;
        for (int i = 0; i < bandCount; ++i) {
            if (bands[i].b0 <= Quadrant && (found < 0 || bands[i].b0 <= bands[found].b0)) {
                found = i;
            }
        }
        if (found < 0) {
            break;
        }
        Sweep s{bands[found].b0, bands[found].b1, bands[found].mask};
        for (int i = 0; i < bandCount; ++i) {
            if ((bands[i].mask & s.mask) != 0) {
                continue;
            }
            if (bands[i].b0 == s.a0) {
                s.a1 = std::min(s.a1, bands[i].b1);
                s.mask |= bands[i].mask;
            } else if (bands[i].b0 < s.a1) {
                s.a1 = bands[i].b0;
            }
        }
        sweeps[sweepCount++] = s;
        for (int i = 0; i < bandCount; ++i) {
            if (bands[i].b0 == s.a0) {
                bands[i].b0 = s.a1;
                if (bands[i].b0 >= bands[i].b1) {
                    bands[i].b0 = bands[i].b1 = 5761;
                }
            }
        }
    }

    ArcGeometry def{arc.width / 2.0, arc.height / 2.0, lineWidth / 2.0};
    ArcAccelerators acc{};
    acc.circle = arc.width == arc.height;
    acc.hSq = def.h * def.h;
    acc.wSq = def.w * def.w;
    acc.hQuad = acc.hSq * acc.hSq;
    acc.wQuad = acc.wSq * acc.wSq;
    acc.hSqMinusWSq = acc.hSq - acc.wSq;
    acc.hSqL = acc.hSq * def.l;
    acc.wSqL = acc.wSq * def.l;
    acc.offsetX = (arc.width & 1) != 0 ? 0.5 : 0;
    acc.offsetY = (arc.height & 1) != 0 ? 0.5 : 0;
    acc.upperOriginY = arc.y + (arc.height >> 1);
    acc.lowerOriginY = acc.upperOriginY + (arc.height & 1);
    acc.originX = arc.x + (arc.width >> 1);
    acc.tailY = 0;
    if (!acc.circle) {
        double t = def.l * def.w;
        if ((def.w > def.h && t >= acc.hSq) || (def.w < def.h && t <= acc.hSq)) {
            t = 2 * def.h * t;
            t = (acc.hSq * 1.5874010519681994 - CubeRoot(t * t)) / acc.hSqMinusWSq;
            if (t > 0) {
                acc.tailY = std::sqrt(t) * def.h * 0.7937005259840997;
            }
        }
    }

    ArcFace rightFace{};
    ArcFace leftFace{};
    bool rightFlip = false;
    bool leftFlip = false;
    bool copyEnd = false;
    for (int i = 0; i < sweepCount; ++i) {
        const Sweep &s = sweeps[i];
        ArcFace *rightEnd = nullptr;
        ArcFace *leftEnd = nullptr;
        const bool hasRight = rightQ >= 0 && (s.mask & (1u << rightQ)) != 0;
        const bool hasLeft = leftQ >= 0 && (s.mask & (1u << leftQ)) != 0;
        if (hasRight && s.a0 == rightA) {
            rightEnd = &rightFace;
        } else if (hasRight && s.a1 == rightA) {
            leftEnd = &rightFace;
            rightFlip = true;
        }
        if (hasLeft && s.a1 == leftA) {
            if (leftEnd != nullptr) {
                copyEnd = true;
            }
            leftEnd = &leftFace;
        } else if (hasLeft && s.a0 == leftA) {
            if (rightEnd != nullptr) {
                copyEnd = true;
            }
            rightEnd = &leftFace;
            leftFlip = true;
        }
        DrawArcQuadrant(def, acc, s.a0, s.a1, s.mask, rightEnd, leftEnd, data);
    }
    if (copyEnd) {
        rightFace = leftFace;
    }
    MirrorFace(&rightFace, rightQ < 0 ? 0 : rightQ, rightFlip);
    MirrorFace(&leftFace, leftQ < 0 ? 0 : leftQ, leftFlip);
    if (rightOut != nullptr) {
        *rightOut = rightFace;
    }
    if (leftOut != nullptr) {
        *leftOut = leftFace;
    }
}

// The next stop of the walk from a toward end over the quadrant boundaries (degrees).
double NextQuadrantStop(double a, double end, bool upward) {
    constexpr double PerQuadrant = 0.011111111111111112;
    if (upward) {
        if (std::floor(a * PerQuadrant) == std::floor(end * PerQuadrant)) {
            return end;
        }
        return 90 * (std::floor(a * PerQuadrant) + 1);
    }
    if (std::ceil(a * PerQuadrant) == std::ceil(end * PerQuadrant)) {
        return end;
    }
    return 90 * (std::ceil(a * PerQuadrant) - 1);
}

void DrawZeroSizeArc(DrawableHeader *drawable, GCRecord *gc, const xArc *arc, int lineWidth,
                     ArcFace *left, ArcFace *right) {
    const double l = lineWidth / 2.0;
    const int angle2 = std::clamp<int>(arc->angle2, -FullCircle, FullCircle);
    const double w = arc->width / 2.0;
    const double h = arc->height / 2.0;
    const double start = -(arc->angle1 / 64.0);
    const double end = -((arc->angle1 + angle2) / 64.0);
    const bool upward = angle2 < 0;
    double xmin = w;
    double xmax = -w;
    double ymin = h;
    double ymax = -h;
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    double a = start;
    // At most five quadrant boundaries lie between the ends; rounding cannot make it loop.
    for (int stop = 0; stop < 8; ++stop) {
        const double x = w * DegreeCos(a);
        const double y = h * DegreeSin(a);
        if (stop == 0) {
            x0 = x;
            y0 = y;
        }
        x1 = x;
        y1 = y;
        xmin = std::min(xmin, x);
        xmax = std::max(xmax, x);
        ymin = std::min(ymin, y);
        ymax = std::max(ymax, y);
        if (a == end) {
            break;
        }
        const double next = NextQuadrantStop(a, end, upward);
        a = (next == a || stop == 6) ? end : next;
    }
    double dx = l;
    double dy = l;
    if ((x1 - x0) + (y1 - y0) < 0) {
        dx = dy = -l;
    }
    if (h != 0) {
        dy = 0;
        dx = -dx;
    } else {
        dx = 0;
    }
    if (right != nullptr) {
        right->center = {x0, y0};
        right->clock = {x0 - dx, y0 - dy};
        right->counterClock = {x0 + dx, y0 + dy};
    }
    if (left != nullptr) {
        left->center = {x1, y1};
        left->clock = {x1 + dx, y1 + dy};
        left->counterClock = {x1 - dx, y1 - dy};
    }
    if (ymin != ymax) {
        xmin = -l;
        xmax = l;
    } else {
        ymin = -l;
        ymax = l;
    }
    if (xmax != xmin && ymax != ymin) {
        const long x = static_cast<long>(ArcCeil(xmin + w)) + arc->x;
        const long y = static_cast<long>(ArcCeil(ymin + h)) + arc->y;
        const long width = static_cast<long>(ArcCeil(xmax + w)) + arc->x - x;
        const long height = static_cast<long>(ArcCeil(ymax + h)) + arc->y - y;
        if (width <= 0 || height <= 0 || x > 32767 || y > 32767 || x + width <= -32768 ||
            y + height <= -32768) {
            return;
        }
        const long cx = std::max(x, -32768L);
        const long cy = std::max(y, -32768L);
        xRectangle rectangle{static_cast<std::int16_t>(cx), static_cast<std::int16_t>(cy),
                             static_cast<std::uint16_t>(std::min(x + width - cx, 65535L)),
                             static_cast<std::uint16_t>(std::min(y + height - cy, 65535L))};
        gc->ops->PolyFillRectangle(drawable, gc, 1, &rectangle);
    }
}

} // namespace

void ArcSegment(DrawableHeader *drawable, GCRecord *gc, const xArc *arc, ArcFace *right,
                ArcFace *left) {
    const int lineWidth = gc->lineWidth == 0 ? 1 : gc->lineWidth;
    if (arc->width == 0 || arc->height == 0) {
        DrawZeroSizeArc(drawable, gc, arc, lineWidth, left, right);
        return;
    }
    ArcBox box{arc->x, arc->y, arc->width, arc->height};
    if (gc->translate != 0) {
        box.x += drawable->x;
        box.y += drawable->y;
    }
    SetArcSpanClip(DrawableClipBox(drawable, gc));
    const int angle2 = std::clamp<int>(arc->angle2, -FullCircle, FullCircle);
    int start;
    int end;
    if (angle2 < 0) {
        start = arc->angle1 + angle2;
        end = arc->angle1;
        std::swap(right, left);
    } else {
        start = arc->angle1;
        end = arc->angle1 + angle2;
    }
    if (start < 0) {
        start = FullCircle - ((-start) % FullCircle);
    }
    if (start >= FullCircle) {
        start %= FullCircle;
    }
    if (end < 0) {
        end = FullCircle - ((-end) % FullCircle);
    }
    if (end > FullCircle) {
        end = ((end - 1) % FullCircle) + 1;
    }
    if (start == end && angle2 != 0) {
        start = 0;
        end = FullCircle;
    }
    DrawWideArc(box, lineWidth, start, end, right, left);
}

void SetArcSpanClip(const SpanClipBox &box) {
    store.clip = box;
}

void AddArcSpan(int y, int xmin, int xmax) {
    const SpanClipBox &clip = store.clip;
    if (y < clip.y1 || y >= clip.y2) {
        return;
    }
    xmin = std::max(xmin, clip.x1);
    xmax = std::min(xmax, clip.x2);
    if (xmin >= xmax) {
        return;
    }
    std::map<int, int> &row = store.rows[y];
    // Walk back from the last span starting at or before xmax over every span it touches.
    auto it = row.upper_bound(xmax);
    while (it != row.begin()) {
        auto previous = std::prev(it);
        if (previous->second < xmin) {
            break;
        }
        xmin = std::min(xmin, previous->first);
        xmax = std::max(xmax, previous->second);
        it = row.erase(previous);
        --store.count;
    }
    row.emplace(xmin, xmax);
    ++store.count;
}

void FlushArcSpans(DrawableHeader *drawable, GCRecord *gc) {
    if (store.count > 0 && store.count <= 0x7fffffffL / static_cast<long>(sizeof(xPoint))) {
        auto *points =
            static_cast<xPoint *>(ServerAlloc(store.count * static_cast<long>(sizeof(xPoint))));
        auto *widths =
            static_cast<int *>(ServerAlloc(store.count * static_cast<long>(sizeof(int))));
        if (points != nullptr && widths != nullptr) {
            int n = 0;
            for (const auto &[y, row] : store.rows) {
                if (y < -32768 || y > 32767) {
                    continue;
                }
                for (const auto &[min, max] : row) {
                    if (max <= min || min > 32767 || max <= -32768) {
                        continue;
                    }
                    const int from = std::max(min, -32768);
                    points[n] = {static_cast<std::int16_t>(from), static_cast<std::int16_t>(y)};
                    widths[n] = max - from;
                    ++n;
                }
            }
            if (n > 0) {
                gc->ops->FillSpans(drawable, gc, n, points, widths, true);
            }
        }
        ServerFree(points);
        ServerFree(widths);
    }
    store.rows.clear();
    store.count = 0;
}
