// The GDI fast routes against the generic ones and the memory limit, in the same run: a
// 500 x 500 polygon and a 100 x 100 filled circle through GDI (settings 100 and 96 = 2) and
// through the generic scan conversion, and pushed pixels (a 500 x 100 bitmap) through the
// three GDI routes and through spans. Each reports its rate and the ratio to a memset of the
// pixels it covers (memset time / route time; 1 is as fast as the plain memory operation).
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include <windows.h>

#include "core/gc/gc.h"
#include "platform/testing/display.h"
#include "windows/gdi/colormap.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/drawing_ops.h"
#include "windows/gdi/drawing_settings.h"
#include "windows/gdi/gc.h"
#include "windows/gdi/gc_private.h"
#include "windows/gdi/pixmap.h"
#include "windows/gdi/push_pixels.h"
#include "windows/gdi/screen.h"

namespace {

using Clock = std::chrono::steady_clock;

// A GDI GC on a pixmap, without a screen.
struct Bench {
    GCRecord gc{};
    GdiGCPrivate priv{};
    void *privates[1]{};
    PixmapRecord *target = nullptr;
    std::vector<PixmapRecord *> patterns;

    Bench(int width, int height) {
        platform::testing::SetDisplayMode({1280, 1024, 24});
        DisplayColorCount = 1 << 24;
        gdiScreen.gcPrivateIndex = 0;
        InitDCCaches();
        target = WCreatePixmap(nullptr, width, height, 24);
        privates[0] = &priv;
        gc.devPrivates = privates;
        gc.depth = 24;
        gc.alu = GXcopy;
        gc.planemask = 0xFFFFFFFF;
        gc.fgPixel = 0x3366CC;
        gc.bgPixel = 0x102030;
        gc.fillStyle = FillSolid;
        gc.tileIsPixel = 1;
        gc.numInDashList = 2;
        gc.dash = DefaultDash;
        (void)WCreateGC(&gc);
    }
    ~Bench() {
        gc.funcs->DestroyClip(&gc);
        gc.funcs->Destroy(&gc);
        WDestroyPixmap(target);
        for (PixmapRecord *pattern : patterns) {
            WDestroyPixmap(pattern);
        }
        CloseDCCaches();
        platform::testing::ResetDisplayMode();
    }
    // An 8 x 8 pattern of the depth (1: a stipple) with bits from the function.
    PixmapRecord *Pattern(int depth, std::uint32_t (*pixel)(int, int)) {
        PixmapRecord *pattern = WCreatePixmap(nullptr, 8, 8, depth);
        HDC dc = GetPixmapDC(depth, GetPixmapBitmap(pattern), 2);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                std::uint32_t v = pixel(x, y);
                SetPixel(dc, x, y, depth == 1 ? (v != 0 ? 0xFFFFFF : 0) : v);
            }
        }
        ReleasePixmapDC(dc, depth);
        patterns.push_back(pattern);
        return pattern;
    }
    void Validate() {
        gc.funcs->Validate(&gc, GCAllBits, &target->drawable);
        gc.serialNumber = target->drawable.serialNumber;
    }
};

// Times draw() and a memset of `pixels` 32-bit pixels alternately; reports both.
template <typename Draw> void Measure(benchmark::State &state, std::size_t pixels, Draw &&draw) {
    std::vector<std::uint32_t> memory(pixels);
    Clock::duration route{};
    Clock::duration plain{};
    int value = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        draw();
        auto t1 = Clock::now();
        std::memset(memory.data(), ++value, memory.size() * sizeof(std::uint32_t));
        benchmark::DoNotOptimize(memory.data());
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        route += t1 - t0;
        plain += t2 - t1;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["ratio_vs_memset"] =
        static_cast<double>(plain.count()) / static_cast<double>(route.count());
    state.counters["route_us"] =
        std::chrono::duration<double, std::micro>(route).count() / iterations;
    state.counters["memset_us"] =
        std::chrono::duration<double, std::micro>(plain).count() / iterations;
    state.counters["Mpixels_per_s"] = static_cast<double>(pixels) * iterations /
                                      std::chrono::duration<double, std::micro>(route).count();
}

std::uint32_t Checker(int x, int y) {
    return ((x / 2 + y / 2) % 2) != 0 ? 1u : 0u;
}

std::uint32_t Stripes(int x, int y) {
    return 0x10101u * static_cast<std::uint32_t>((x + 3 * y) * 29 % 256);
}

void BM_Polygon(benchmark::State &state) {
    Bench bench(520, 520);
    if (state.range(1) != 0) {
        bench.gc.fillStyle = FillTiled;
        bench.gc.tileIsPixel = 0;
        bench.gc.tile.pixmap = bench.Pattern(24, Stripes);
    }
    bench.Validate();
    drawingSettings.polygons = static_cast<std::uint8_t>(state.range(0));
    // A 500 x 500 square drawn as a polygon, a triangle fan of four points.
    xPoint square[] = {
        {10,  10 },
        {510, 10 },
        {510, 510},
        {10,  510}
    };
    Measure(state, 500u * 500u, [&] {
        xPoint points[4];
        std::memcpy(points, square, sizeof points);
        bench.gc.ops->FillPoly(&bench.target->drawable, &bench.gc, /*Convex*/ 2, CoordModeOrigin, 4,
                               points);
    });
    drawingSettings.polygons = 0;
    bench.gc.tile.pixmap = nullptr;
    bench.gc.tileIsPixel = 1;
}

void BM_FilledCircle(benchmark::State &state) {
    Bench bench(120, 120);
    bench.Validate();
    drawingSettings.filledArcs = static_cast<std::uint8_t>(state.range(0));
    // x11perf -fcircle100: the pixels of a circle 100 across, about pi / 4 of its box.
    Measure(state, 7854u, [&] {
        xArc arc = {10, 10, 100, 100, 0, 360 * 64};
        bench.gc.ops->PolyFillArc(&bench.target->drawable, &bench.gc, 1, &arc);
    });
    drawingSettings.filledArcs = 0;
}

// Pushed pixels: a 500 x 100 glyph-like bitmap (runs of 3 set, 2 clear).
void BM_PushPixels(benchmark::State &state) {
    Bench bench(520, 120);
    const int route = static_cast<int>(state.range(0));
    const bool spans = state.range(1) != 0;
    if (route == 1) {
        bench.gc.fillStyle = FillStippled;
        bench.gc.stipple = bench.Pattern(1, Checker);
    } else if (route == 2) {
        bench.gc.fillStyle = FillTiled;
        bench.gc.tileIsPixel = 0;
        bench.gc.tile.pixmap = bench.Pattern(24, Stripes);
    }
    bench.Validate();
    PixmapRecord *bitmap = WCreatePixmap(nullptr, 500, 100, 1);
    auto paint = [&] {
        HDC dc = GetPixmapDC(1, GetPixmapBitmap(bitmap), 2);
        PatBlt(dc, 0, 0, 500, 100, BLACKNESS);
        for (int x = 0; x < 500; x += 5) {
            PatBlt(dc, x, 0, 3, 100, WHITENESS);
        }
        ReleasePixmapDC(dc, 1);
    };
    paint();
    Measure(state, 500u * 100u, [&] {
        if (route == 1) {
            paint(); // the stippled route ANDs the stipple into the bitmap
        }
        if (spans) {
            (void)PushPixelsBySpans(&bench.gc, bitmap, &bench.target->drawable, 500, 100, 10, 10);
        } else {
            WPushPixels(&bench.gc, bitmap, &bench.target->drawable, 500, 100, 10, 10);
        }
    });
    WDestroyPixmap(bitmap);
    bench.gc.stipple = nullptr;
    bench.gc.tile.pixmap = nullptr;
    bench.gc.tileIsPixel = 1;
}

BENCHMARK(BM_Polygon)
    ->ArgNames({"route", "tiled"})
    ->Args({kDrawGeneric, 0})
    ->Args({kDrawGdi, 0})
    ->Args({kDrawGeneric, 1})
    ->Args({kDrawGdi, 1});
BENCHMARK(BM_FilledCircle)->ArgName("route")->Arg(kDrawGeneric)->Arg(kDrawGdi);
// route 0 solid, 1 stippled, 2 tiled; spans 1: the spans route for the same GC.
BENCHMARK(BM_PushPixels)
    ->ArgNames({"route", "spans"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1});

} // namespace
