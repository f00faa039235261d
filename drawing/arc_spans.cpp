// Wide ellipse outlines: integer stepping for circles, a per-row quartic for other ellipses,
// and a small least-recently-used cache tied to the server's own client so that a reset
// empties it.
#include "drawing/arc_spans.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/client.h"
#include "core/drawable.h"
#include "core/gc/gc.h"
#include "drawing/subpixel_polygon.h"
#include "os/alloc.h"

namespace {

struct ArcSpanCacheEntry {
    std::uint32_t stamp;
    std::uint16_t lineWidth;
    std::uint16_t width;
    std::uint16_t height;
    ArcSpanData *spanData;
};

ArcSpanCacheEntry arcCache[ArcSpanCacheSize];
// The last outline too tall for the cache. The pieces of one dashed arc all need the same
// outline; computing it afresh for each would cost a quartic per row per dash.
ArcSpanCacheEntry largeEntry;
ArcSpanCacheEntry *lastCacheHit = &arcCache[0];
std::uint32_t cacheCounter = 0;
ResourceType cacheType = 0;

std::int16_t Short(long v) {
    return static_cast<std::int16_t>(std::clamp<long>(v, -32768, 32767));
}

// The midpoint stepper of one circle of diameter s (the outer or the inner edge).
struct CircleStepper {
    int x = 0;
    int y = 0;
    int e = 0;
    int xk = 0;
    int yk = 0;

    void Setup(int s, int dy) {
        x = 0;
        y = s >> 1;
        yk = y << 3;
        if (dy != 0) {
            xk = 0;
            e = (s & 1) != 0 ? -1 : -(y << 2) - 2;
        } else {
            y += 1;
            yk += 4;
            xk = -4;
            e = (s & 1) != 0 ? -(y << 2) - 3 : -(y << 3);
        }
    }
    // One row; the row's full width.
    int Step(int dx) {
        e += yk;
        while (e >= 0) {
            x += 1;
            xk -= 8;
            e += xk;
        }
        yk -= 8;
        int w = 2 * x + dx;
        if (e == xk && w > 1) {
            w -= 1;
        }
        return w;
    }
};

void CircleRows(int L, int size, ArcSpanData *data) {
    const int dx = 1 - (size & 1);
    const int dy = size & 1;
    CircleStepper outer;
    outer.Setup(size + L, dy);
    CircleStepper inner;
    int innerCount = -L;
    const int t = size - L;
    if (t > 0) {
        data->hole = data->top;
        inner.Setup(t, dy);
    } else {
        data->hole = 0;
        innerCount = -outer.y;
    }
    data->count1 = -innerCount - data->top;
    data->count2 = outer.y + innerCount;
    ArcSpan *span = data->spans;
    while (outer.y > 0) {
        const int ow = outer.Step(dx);
        outer.y -= 1;
        const int lx = dy - outer.x;
        innerCount += 1;
        if (innerCount <= 0) {
            *span = {Short(lx), Short(ow), 0, Short(lx + ow)};
        } else {
            const int iw = inner.Step(dx);
            *span = {Short(lx), Short(outer.x - inner.x), Short(dy - inner.x + iw),
                     Short(inner.x - outer.x + ow - iw)};
        }
        ++span;
    }
    if (data->bot != 0) {
        if (data->count2 != 0) {
            data->count2 -= 1;
        } else {
            ArcSpan &last = span[-1];
            if (L > size) {
                last.rx = last.rw = Short(-((L - size) >> 1));
            } else {
                last.rw = 0;
            }
            data->count1 -= 1;
        }
    }
}

void FormRow(ArcSpan *span, double xorg, double outer, double inner, ArcSpanData *data,
             bool counted) {
    const int lx = ArcCeil(xorg - outer);
    span->lx = Short(lx);
    if (inner <= 0) {
        if (counted) {
            data->count1 += 1;
        }
        span->lw = Short(static_cast<long>(ArcCeil(xorg + outer)) - lx);
        span->rx = Short(ArcCeil(xorg + inner));
        span->rw = Short(-static_cast<long>(ArcCeil(xorg - inner)));
    } else {
        if (counted) {
            data->count2 += 1;
        }
        span->lw = Short(static_cast<long>(ArcCeil(xorg - inner)) - lx);
        const int rx = ArcCeil(xorg + inner);
        span->rx = Short(rx);
        span->rw = Short(static_cast<long>(ArcCeil(xorg + outer)) - rx);
    }
}

} // namespace

RowQuartic SolveRow(double K, double Vr, double Nk, double Fk) {
    RowQuartic q{};
    const double N = (K * K + Nk) * 0.16666666666666666;
    const double Nc = (N * N) * N;
    const double t = Vr * Vr + Nc;
    double d = t + Nc;
    if (d < 0) {
        double b = N;
        double dd = Nc;
        if ((t < 0) == (N < 0)) {
            b = -b;
            dd = -dd;
        }
        q.Z = std::cos(std::acos(-(t / dd)) * 0.3333333333333333) * b * -2.0 + N;
        q.flip = ((q.Z < 0) == (Vr < 0)) ? 2 : 1;
    } else {
        d = std::sqrt(d) * Vr;
        q.Z = (CubeRoot(t - d) + CubeRoot(t + d)) + N;
        q.flip = 0;
    }
    q.A = std::sqrt(q.Z * 2 - Nk);
    q.T = (Fk - q.Z) / q.A * K;
    return q;
}

void ComputeEllipseRowSpans(int L, int width, int height, ArcSpanData *data) {
    const double w = width / 2.0;
    const double h = height / 2.0;
    const double r = L / 2.0;
    const double rs = r * r;
    const double Hs = h * h;
    const double WH = w * w - Hs;
    const double Nk0 = w * r;
    const double Vk = (Nk0 * Hs) / (WH + WH);
    const double Nk = (Hs * Hs - Nk0 * Nk0) / WH;
    const double Fk = Hs * Hs / WH;
    const double hepp = h + 0.000001;
    const double hepm = h - 0.000001;
    double K = h + ((L - 1) >> 1);
    const double xorg = (width & 1) != 0 ? 0.5 : 0;
    ArcSpan *span = data->spans;
    if (data->top != 0) {
        *span++ = {0, 1, 0, 0};
    }
    data->count1 = 0;
    data->count2 = 0;
    data->hole = (data->top != 0 &&
                  static_cast<long>(width) * width >= static_cast<long>(L) * height && L < height)
                     ? 1
                     : 0;
    double outer = 0;
    for (double Vr = Vk * K; K > 0; K -= 1.0, Vr -= Vk) {
        const RowQuartic q = SolveRow(K, Vr, Nk, Fk);
        double inner = 0;
        bool found = false;
        double b = K - q.A;
        double d = (q.Z + q.T) * -4 + b * b;
        if (d >= 0) {
            double y = (std::sqrt(d) + b) * 0.5;
            if (y >= 0 && y < hepp) {
                found = true;
                if (y > hepm) {
                    y = h;
                }
                const double x = w * std::sqrt(1 - (y / h) * (y / h));
                const double u = std::sqrt(rs - (K - y) * (K - y));
                if (q.flip == 2) {
                    inner = x - u;
                } else {
                    outer = x + u;
                }
            }
        }
        b = K + q.A;
        d = (q.Z - q.T) * -4 + b * b;
        if (d < 0 && !found) {
            d = 0;
        }
        if (d >= 0) {
            double y = (std::sqrt(d) + b) * 0.5;
            if (y < hepp) {
                if (y > hepm) {
                    y = h;
                }
                inner = w * std::sqrt(1 - (y / h) * (y / h)) - std::sqrt(rs - (K - y) * (K - y));
            }
            y = (b - std::sqrt(d)) * 0.5;
            if (y >= 0) {
                if (y > hepm) {
                    y = h;
                }
                const double x = w * std::sqrt(1 - (y / h) * (y / h));
                const double u = std::sqrt(rs - (K - y) * (K - y));
                if (q.flip == 1) {
                    inner = x - u;
                } else {
                    outer = x + u;
                }
            }
        }
        FormRow(span++, xorg, outer, inner, data, true);
    }
    if (data->bot != 0) {
        outer = w + r;
        double inner;
        if (r >= h && r <= w) {
            inner = 0;
        } else if (Nk < 0 && -Nk < Hs) {
            inner = std::min(w * std::sqrt(1 + Nk / Hs) - std::sqrt(rs + Nk), w - r);
        } else {
            inner = w - r;
        }
        FormRow(span, xorg, outer, inner, data, false);
    }
    if (data->hole != 0) {
        ArcSpan &row = data->spans[data->count1];
        row.lw = Short(-static_cast<long>(row.lx));
        row.rx = 1;
        row.rw = row.lw;
        data->count1 -= 1;
        data->count2 += 1;
    }
}

ArcSpanData *WideEllipseSpans(int lineWidth, int width, int height) {
    const int L = lineWidth == 0 ? 1 : lineWidth;
    ArcSpanCacheEntry *entry = nullptr;
    if (height > ArcSpanCacheMaxHeight) {
        entry = &largeEntry;
        if (entry->lineWidth == L && entry->width == width && entry->height == height) {
            return entry->spanData;
        }
    } else {
        if (lastCacheHit->lineWidth == L && lastCacheHit->width == width &&
            lastCacheHit->height == height) {
            lastCacheHit->stamp = ++cacheCounter;
            return lastCacheHit->spanData;
        }
        ArcSpanCacheEntry *victim = &arcCache[0];
        for (ArcSpanCacheEntry &candidate : arcCache) {
            if (candidate.lineWidth == L && candidate.width == width &&
                candidate.height == height) {
                candidate.stamp = ++cacheCounter;
                lastCacheHit = &candidate;
                return candidate.spanData;
            }
            if (candidate.stamp < victim->stamp) {
                victim = &candidate;
            }
        }
        if (cacheType == 0) {
            cacheType = CreateNewResourceType(FreeArcSpanCache);
            if (cacheType != 0 && serverClient != nullptr) {
                // A failed add runs FreeArcSpanCache, which forgets the type again.
                (void)AddResource(FakeClientID(0), cacheType, nullptr);
            }
        }
        entry = victim;
    }
    const int k = (height >> 1) + ((L - 1) >> 1);
    if (entry->spanData == nullptr || entry->spanData->k != k) {
        ServerFree(entry->spanData);
        const long rows = static_cast<long>(k) + 2;
        entry->spanData = static_cast<ArcSpanData *>(ServerAlloc(
            static_cast<long>(sizeof(ArcSpanData)) + rows * static_cast<long>(sizeof(ArcSpan))));
        if (entry->spanData == nullptr) {
            entry->stamp = 0;
            entry->lineWidth = 0;
            return nullptr;
        }
        entry->spanData->spans = reinterpret_cast<ArcSpan *>(entry->spanData + 1);
    }
    ArcSpanData *data = entry->spanData;
    data->k = k;
    data->top = ((L & 1) == 0 && (width & 1) == 0) ? 1 : 0;
    data->bot = (height & 1) == 0 ? 1 : 0;
    entry->stamp = ++cacheCounter;
    entry->lineWidth = static_cast<std::uint16_t>(L);
    entry->width = static_cast<std::uint16_t>(width);
    entry->height = static_cast<std::uint16_t>(height);
    if (entry != &largeEntry) {
        lastCacheHit = entry;
    }
    if (width == height) {
        CircleRows(L, width, data);
    } else {
        ComputeEllipseRowSpans(L, width, height, data);
    }
    return data;
}

int FreeArcSpanCache(void *, XID id) {
    if (id != 0) {
        cacheType = 0;
    }
    largeEntry.lineWidth = 0;
    ServerFree(largeEntry.spanData);
    largeEntry.spanData = nullptr;
    for (ArcSpanCacheEntry &entry : arcCache) {
        if (entry.spanData != nullptr) {
            entry.stamp = 0;
            entry.lineWidth = 0;
            ServerFree(entry.spanData);
            entry.spanData = nullptr;
        }
    }
    cacheCounter = 0;
    return 0;
}

void FillWideEllipse(DrawableHeader *drawable, GCRecord *gc, const xArc *arc) {
    const long n = static_cast<long>(arc->height) + gc->lineWidth;
    auto *block = static_cast<std::uint8_t *>(ServerAlloc(16 * n));
    if (block == nullptr) {
        return;
    }
    auto *widths = reinterpret_cast<int *>(block);
    auto *points = reinterpret_cast<xPoint *>(block + 8 * n);
    const ArcSpanData *data = WideEllipseSpans(gc->lineWidth, arc->width, arc->height);
    if (data == nullptr) {
        ServerFree(block);
        return;
    }
    long xc = arc->x + (arc->width >> 1);
    long yu = arc->y + (arc->height >> 1);
    long yl = yu + (arc->height & 1);
    if (gc->translate != 0) {
        xc += drawable->x;
        yu += drawable->y;
        yl += drawable->y;
    }
    yu -= data->k;
    yl += data->k;
    long count = 0;
    const long capacity = 2 * n;
    auto add = [&](long x, long y, long width) {
        // Rows outside the 16-bit coordinate space cannot be drawn; x is cut to it.
        if (count >= capacity || width <= 0 || y < -32768 || y > 32767 || x > 32767 ||
            x + width <= -32768) {
            return;
        }
        if (x < -32768) {
            width -= -32768 - x;
            x = -32768;
        }
        points[count] = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
        widths[count] = static_cast<int>(std::min(width, 65536L));
        ++count;
    };
    const ArcSpan *span = data->spans;
    if (data->top != 0) {
        add(xc, yu - 1, 1);
        ++span;
    }
    for (int i = 0; i < data->count1; ++i, ++span) {
        add(xc + span->lx, yu, span->lw);
        add(xc + span->lx, yl, span->lw);
        ++yu;
        --yl;
    }
    if (data->hole != 0) {
        add(xc, yl, 1);
    }
    for (int i = 0; i < data->count2; ++i, ++span) {
        add(xc + span->lx, yu, span->lw);
        add(xc + span->rx, yu, span->rw);
        add(xc + span->lx, yl, span->lw);
        add(xc + span->rx, yl, span->rw);
        ++yu;
        --yl;
    }
    if (data->bot != 0) {
        add(xc + span->lx, yu, span->lw);
        if (span->rw > 0) {
            add(xc + span->rx, yu, span->rw);
        }
    }
    if (count > 0) {
        gc->ops->FillSpans(drawable, gc, static_cast<int>(count), points, widths, false);
    }
    ServerFree(block);
}
