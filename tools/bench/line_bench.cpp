// The generic rasterisers (zero-width segments, wide lines, filled circles) painting into a
// 32-bit memory surface, against the physical limit: writing the same spans' pixels with
// std::fill_n and nothing else. The "ratio" counter is rasteriser time over limit time.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "drawing/fill_arc.h"
#include "drawing/wide_line.h"
#include "drawing/zero_line.h"

namespace {

constexpr int Size = 1024;

struct Surface {
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(Size * Size);
    std::vector<xPoint> recordedPoints;
    std::vector<int> recordedWidths;
    bool record = false;
    DrawableHeader drawable{};
    GCRecord gc{};
    GCFuncs funcs{};
    GCOps ops{};

    Surface() {
        drawable.width = Size;
        drawable.height = Size;
        funcs.Validate = [](GCRecord *, std::uint32_t, DrawableHeader *) {};
        ops.FillSpans = &FillSpans;
        ops.PolyFillRectangle = &FillRectangles;
        ops.devPrivate = this;
        gc.funcs = &funcs;
        gc.ops = &ops;
        gc.fgPixel = 0x00FF8040;
        gc.alu = GXcopy;
        gc.capStyle = CapButt;
        gc.translate = 1;
    }

    void Paint(int x, int y, int w) {
        if (y < 0 || y >= Size) {
            return;
        }
        const int left = std::max(x, 0);
        const int right = std::min(x + w, Size);
        if (right > left) {
            std::fill_n(&pixels[static_cast<std::size_t>(y) * Size + left], right - left,
                        gc.fgPixel);
        }
    }

    static void FillSpans(DrawableHeader *, GCRecord *gc, int count, xPoint *points, int *widths,
                          bool) {
        auto *s = static_cast<Surface *>(gc->ops->devPrivate);
        for (int i = 0; i < count; ++i) {
            if (s->record) {
                s->recordedPoints.push_back(points[i]);
                s->recordedWidths.push_back(widths[i]);
            }
            s->Paint(points[i].x, points[i].y, widths[i]);
        }
    }

    static void FillRectangles(DrawableHeader *, GCRecord *gc, int count, xRectangle *rects) {
        auto *s = static_cast<Surface *>(gc->ops->devPrivate);
        for (int i = 0; i < count; ++i) {
            for (int y = rects[i].y; y < rects[i].y + rects[i].height; ++y) {
                if (s->record) {
                    s->recordedPoints.push_back({rects[i].x, static_cast<std::int16_t>(y)});
                    s->recordedWidths.push_back(rects[i].width);
                }
                s->Paint(rects[i].x, y, rects[i].width);
            }
        }
    }
};

// Times painting the recorded spans alone, in nanoseconds per round.
double LimitNanoseconds(Surface &s) {
    const int rounds = 2000;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t i = 0; i < s.recordedPoints.size(); ++i) {
            s.Paint(s.recordedPoints[i].x, s.recordedPoints[i].y, s.recordedWidths[i]);
        }
        benchmark::ClobberMemory();
    }
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / rounds;
}

template <typename Draw> void Measure(benchmark::State &state, Surface &s, Draw draw) {
    s.record = true;
    draw();
    s.record = false;
    std::size_t pixels = 0;
    for (int w : s.recordedWidths) {
        pixels += static_cast<std::size_t>(w);
    }
    const double limit = LimitNanoseconds(s);
    const auto start = std::chrono::steady_clock::now();
    std::int64_t rounds = 0;
    for (auto _ : state) {
        draw();
        benchmark::ClobberMemory();
        ++rounds;
    }
    const auto end = std::chrono::steady_clock::now();
    const double each = std::chrono::duration<double, std::nano>(end - start).count() / rounds;
    state.counters["pixels"] = static_cast<double>(pixels);
    state.counters["limit_ns"] = limit;
    state.counters["ratio"] = each / limit;
}

// 100 segments as pairs of ends, from starts scattered over a square of spread pixels at
// (origin, origin); end(i) gives the i-th segment's (dx, dy).
template <typename End> std::vector<xPoint> ScatteredSegments(int origin, int spread, End end) {
    std::vector<xPoint> ends;
    for (int i = 0; i < 100; ++i) {
        const int x = origin + (i * 37) % spread;
        const int y = origin + (i * 53) % spread;
        const auto [dx, dy] = end(i);
        ends.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
        ends.push_back({static_cast<std::int16_t>(x + dx), static_cast<std::int16_t>(y + dy)});
    }
    return ends;
}

// Measures drawing the segments one request each, as x11perf's segments arrive.
void MeasureSegments(benchmark::State &state, Surface &s, std::vector<xPoint> &ends,
                     void (*lines)(DrawableHeader *, GCRecord *, int, int, xPoint *)) {
    Measure(state, s, [&] {
        for (std::size_t i = 0; i < ends.size(); i += 2) {
            lines(&s.drawable, &s.gc, CoordModeOrigin, 2, &ends[i]);
        }
    });
}

// 100 segments of 100 pixels in all directions (x11perf -seg100).
void BM_Segments100(benchmark::State &state) {
    Surface s;
    std::vector<xPoint> ends = ScatteredSegments(200, 500, [](int i) {
        const int dx = (i % 4 == 0) ? 99 : (i % 4 == 1 ? -70 : (i % 4 == 2 ? 30 : -99));
        const int dy = (i % 4 == 0) ? 7 : (i % 4 == 1 ? 70 : (i % 4 == 2 ? -94 : -20));
        return std::pair{dx, dy};
    });
    MeasureSegments(state, s, ends, miZeroWidthLines);
}
BENCHMARK(BM_Segments100);

// 100 filled circles of diameter 10 (x11perf -fcircle10).
void BM_FilledCircles10(benchmark::State &state) {
    Surface s;
    std::vector<xArc> arcs;
    for (int i = 0; i < 100; ++i) {
        arcs.push_back({static_cast<std::int16_t>(10 + (i % 10) * 90),
                        static_cast<std::int16_t>(10 + (i / 10) * 90), 10, 10, 0, 23040});
    }
    Measure(state, s,
            [&] { miPolyFillArc(&s.drawable, &s.gc, static_cast<int>(arcs.size()), arcs.data()); });
}
BENCHMARK(BM_FilledCircles10);

// 100 diagonal lines of 100 pixels, width 10 (x11perf -wline10 draws 100-pixel lines).
void BM_WideLines10(benchmark::State &state) {
    Surface s;
    s.gc.lineWidth = 10;
    std::vector<xPoint> ends = ScatteredSegments(100, 700, [](int) { return std::pair{70, 71}; });
    MeasureSegments(state, s, ends, miWideLines);
}
BENCHMARK(BM_WideLines10);

// 100 dashed segments of 100 pixels, width 0 (x11perf -dseg100).
void BM_DashedSegments100(benchmark::State &state) {
    Surface s;
    std::uint8_t dashes[] = {3, 1};
    s.gc.dash = dashes;
    s.gc.numInDashList = 2;
    s.gc.lineStyle = LineOnOffDash;
    std::vector<xPoint> ends = ScatteredSegments(200, 500, [](int) { return std::pair{99, 7}; });
    MeasureSegments(state, s, ends, ZeroWidthDashedLines);
}
BENCHMARK(BM_DashedSegments100);

} // namespace
