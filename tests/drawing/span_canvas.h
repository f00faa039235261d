// A drawable and GC for testing the generic rasterisers: the GC's FillSpans, PolyPoint and
// PolyFillRectangle paint into a pixel map with the GC's foreground and raster operation (copy
// or xor), and every call is recorded. The drawable sits at a screen position; with the
// translate bit set, FillSpans receives screen coordinates, the other operations drawable ones.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/geometry.h"

namespace span_canvas {

using Pixel = std::pair<int, int>; // (x, y), drawable coordinates
using PixelSet = std::set<Pixel>;

struct SpanCall {
    int count;
    bool sorted;
};

struct Canvas {
    DrawableHeader drawable{};
    GCRecord gc{};
    GCFuncs funcs{};
    GCOps ops{};
    std::uint8_t dashes[256]{};
    std::map<Pixel, std::uint32_t> pixels; // drawable coordinates; absent = 0
    std::map<Pixel, int> writes;           // how often each pixel was painted
    std::vector<SpanCall> spanCalls;
    int pointCalls = 0;
    int rectangleCalls = 0;
    bool clipToDrawable = true; // the device clips to the drawable like a real one

    Canvas(int x, int y, int width, int height) {
        drawable.type = DRAWABLE_PIXMAP;
        drawable.depth = 24;
        drawable.bitsPerPixel = 32;
        drawable.x = static_cast<std::int16_t>(x);
        drawable.y = static_cast<std::int16_t>(y);
        drawable.width = static_cast<std::uint16_t>(width);
        drawable.height = static_cast<std::uint16_t>(height);
        drawable.serialNumber = 1;
        funcs.Validate = [](GCRecord *, std::uint32_t, DrawableHeader *) {};
        funcs.Change = [](GCRecord *, std::uint32_t) {};
        ops.FillSpans = &FillSpans;
        ops.PolyPoint = &PolyPoint;
        ops.PolyFillRectangle = &PolyFillRectangle;
        ops.devPrivate = this;
        gc.funcs = &funcs;
        gc.ops = &ops;
        gc.depth = 24;
        gc.alu = GXcopy;
        gc.planemask = ~0u;
        gc.fgPixel = 1;
        gc.bgPixel = 2;
        gc.lineWidth = 0;
        gc.lineStyle = LineSolid;
        gc.capStyle = CapButt;
        gc.joinStyle = JoinMiter;
        gc.fillStyle = FillSolid;
        gc.arcMode = ArcPieSlice;
        gc.translate = 1;
        dashes[0] = 4;
        dashes[1] = 4;
        gc.dash = dashes;
        gc.numInDashList = 2;
    }
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    void SetDashes(std::vector<int> list, int offset = 0) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            dashes[i] = static_cast<std::uint8_t>(list[i]);
        }
        gc.numInDashList = static_cast<std::uint16_t>(list.size());
        gc.dashOffset = static_cast<std::uint16_t>(offset);
    }

    // Paints one pixel given in drawable coordinates.
    void Paint(int x, int y) {
        if (clipToDrawable && (x < 0 || y < 0 || x >= drawable.width || y >= drawable.height)) {
            return;
        }
        std::uint32_t &p = pixels[{x, y}];
        p = gc.alu == GXxor ? p ^ gc.fgPixel : gc.fgPixel;
        ++writes[{x, y}];
    }

    static Canvas *Of(GCRecord *gc) { return static_cast<Canvas *>(gc->ops->devPrivate); }

    static void FillSpans(DrawableHeader *drawable, GCRecord *gc, int count, xPoint *points,
                          int *widths, bool sorted) {
        Canvas *c = Of(gc);
        EXPECT_EQ(drawable, &c->drawable);
        c->spanCalls.push_back({count, sorted});
        const int dx = gc->translate != 0 ? drawable->x : 0;
        const int dy = gc->translate != 0 ? drawable->y : 0;
        for (int i = 0; i < count; ++i) {
            if (sorted && i > 0) {
                EXPECT_LE(points[i - 1].y, points[i].y) << "spans marked sorted are not";
            }
            EXPECT_GE(widths[i], 0);
            int from = points[i].x - dx;
            int to = from + widths[i];
            if (c->clipToDrawable) { // only the part on the drawable costs time
                from = std::max(from, 0);
                to = std::min(to, static_cast<int>(drawable->width));
            }
            for (int x = from; x < to; ++x) {
                c->Paint(x, points[i].y - dy);
            }
        }
    }

    static void PolyPoint(DrawableHeader *, GCRecord *gc, int mode, int count, xPoint *points) {
        Canvas *c = Of(gc);
        ++c->pointCalls;
        ForEachAbsolutePoint(mode == CoordModePrevious, count, points,
                             [c](int x, int y) { c->Paint(x, y); });
    }

    static void PolyFillRectangle(DrawableHeader *, GCRecord *gc, int count,
                                  xRectangle *rectangles) {
        Canvas *c = Of(gc);
        ++c->rectangleCalls;
        for (int i = 0; i < count; ++i) {
            const xRectangle &r = rectangles[i];
            for (int y = r.y; y < r.y + r.height; ++y) {
                for (int x = r.x; x < r.x + r.width; ++x) {
                    c->Paint(x, y);
                }
            }
        }
    }

    // The pixels holding the value (default: any non-zero value).
    PixelSet Set(std::uint32_t value = 0) const {
        PixelSet out;
        for (const auto &[p, v] : pixels) {
            if (value == 0 ? v != 0 : v == value) {
                out.insert(p);
            }
        }
        return out;
    }

    int MaxWrites() const {
        int most = 0;
        for (const auto &[p, n] : writes) {
            most = std::max(most, n);
        }
        return most;
    }

    void Clear() {
        pixels.clear();
        writes.clear();
        spanCalls.clear();
        pointCalls = 0;
        rectangleCalls = 0;
    }
};

// The pixels of the rectangle x .. x + width - 1, y .. y + height - 1.
inline PixelSet Rect(int x, int y, int width, int height) {
    PixelSet out;
    for (int j = y; j < y + height; ++j) {
        for (int i = x; i < x + width; ++i) {
            out.insert({i, j});
        }
    }
    return out;
}

inline std::string Describe(const PixelSet &pixels) {
    std::string s;
    int n = 0;
    for (const auto &[x, y] : pixels) {
        if (n++ == 40) {
            s += " ...";
            break;
        }
        s += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
    }
    return s;
}

inline PixelSet operator+(PixelSet a, const PixelSet &b) {
    a.insert(b.begin(), b.end());
    return a;
}

// Compares two pixel sets and names the first differences.
inline ::testing::AssertionResult SamePixels(const PixelSet &got, const PixelSet &want) {
    PixelSet extra;
    PixelSet missing;
    for (const Pixel &p : got) {
        if (want.count(p) == 0) {
            extra.insert(p);
        }
    }
    for (const Pixel &p : want) {
        if (got.count(p) == 0) {
            missing.insert(p);
        }
    }
    if (extra.empty() && missing.empty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "extra:" << Describe(extra) << " missing:" << Describe(missing);
}

// An arc of the protocol's form; by default the whole ellipse.
inline xArc Arc(int x, int y, int w, int h, int a1 = 0, int a2 = 23040) {
    return {static_cast<std::int16_t>(x),  static_cast<std::int16_t>(y),
            static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h),
            static_cast<std::int16_t>(a1), static_cast<std::int16_t>(a2)};
}

} // namespace span_canvas
