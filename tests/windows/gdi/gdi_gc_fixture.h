// A GC of the GDI layer on pixmaps, without a screen: for tests that draw through the GC's
// operations and read the pixels back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "core/gc/gc.h"
#include "platform/testing/display.h"
#include "tests/support/raster_function.h"
#include "windows/gdi/colormap.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/gc.h"
#include "windows/gdi/gc_private.h"
#include "windows/gdi/pixmap.h"
#include "windows/gdi/screen.h"

namespace tx_test {

// What a pixel becomes when source s is drawn on d with the function under the plane mask.
inline std::uint32_t Drawn(unsigned alu, std::uint32_t s, std::uint32_t d, std::uint32_t pm,
                           std::uint32_t mask) {
    return ((ApplyFunction(alu, s, d) & pm) | (d & ~pm)) & mask;
}

class GdiGCTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::testing::SetDisplayMode({640, 480, 24});
        savedColorCount_ = DisplayColorCount;
        DisplayColorCount = 1 << 24;
        gdiScreen.gcPrivateIndex = 0;
        InitDCCaches();
    }
    void TearDown() override {
        for (auto &gc : gcs_) {
            FreeTestGC(&gc->gc);
        }
        gcs_.clear();
        for (PixmapRecord *pixmap : pixmaps_) {
            WDestroyPixmap(pixmap);
        }
        CloseDCCaches();
        DisplayColorCount = savedColorCount_;
        platform::testing::ResetDisplayMode();
    }

    struct TestGC {
        GCRecord gc{};
        GdiGCPrivate priv{};
        void *privates[1]{};
    };

    // A GC of the depth with the protocol's defaults and the given changes applied directly.
    GCRecord *MakeGC(int depth, const std::function<void(GCRecord *)> &set = nullptr) {
        auto test = std::make_unique<TestGC>();
        GCRecord *gc = &test->gc;
        test->privates[0] = &test->priv;
        gc->devPrivates = test->privates;
        gc->depth = static_cast<std::uint8_t>(depth);
        gc->alu = GXcopy;
        gc->planemask = 0xFFFFFFFF;
        gc->fgPixel = 0;
        gc->bgPixel = 1;
        gc->fillStyle = FillSolid;
        gc->tileIsPixel = 1;
        gc->numInDashList = 2;
        gc->dash = DefaultDash;
        EXPECT_TRUE(WCreateGC(gc));
        if (set) {
            set(gc);
        }
        gcs_.push_back(std::move(test));
        return gc;
    }

    // Sets a fill case's style, function, plane mask, pixels and pattern origin into the GC, with
    // pattern as its tile (FillTiled) or stipple (the stippled styles).
    template <class FillCase>
    static void SetFill(GCRecord *g, const FillCase &c, PixmapRecord *pattern) {
        g->fillStyle = c.fillStyle;
        g->alu = static_cast<std::uint8_t>(c.alu);
        g->planemask = c.planeMask;
        g->fgPixel = c.foreground;
        g->bgPixel = c.background;
        g->patOrgX = static_cast<std::int16_t>(c.originX);
        g->patOrgY = static_cast<std::int16_t>(c.originY);
        if (c.fillStyle == FillTiled) {
            g->tileIsPixel = 0;
            g->tile.pixmap = pattern;
        } else if (c.fillStyle != FillSolid) {
            g->stipple = pattern;
        }
    }

    static void Validate(GCRecord *gc, PixmapRecord *pixmap) {
        gc->funcs->Validate(gc, GCAllBits, &pixmap->drawable);
        gc->serialNumber = pixmap->drawable.serialNumber;
    }

    PixmapRecord *Pixmap(int width, int height, int depth) {
        PixmapRecord *pixmap = WCreatePixmap(nullptr, width, height, depth);
        EXPECT_NE(pixmap, nullptr);
        pixmaps_.push_back(pixmap);
        return pixmap;
    }

    // A pixmap the GC does not own (tile, stipple) with the given pixel function.
    PixmapRecord *Pattern(int width, int height, int depth,
                          const std::function<std::uint32_t(int, int)> &pixel) {
        PixmapRecord *pixmap = Pixmap(width, height, depth);
        Paint(pixmap, pixel);
        return pixmap;
    }

    static COLORREF Colour(int depth, std::uint32_t pixel) {
        return depth == 1 ? ((pixel & 1) != 0 ? 0xFFFFFF : 0) : pixel & 0xFFFFFF;
    }

    static void Paint(PixmapRecord *pixmap, const std::function<std::uint32_t(int, int)> &pixel) {
        int depth = pixmap->drawable.depth;
        HDC dc = GetPixmapDC(depth, GetPixmapBitmap(pixmap), 2);
        ASSERT_NE(dc, nullptr);
        for (int y = 0; y < pixmap->drawable.height; ++y) {
            for (int x = 0; x < pixmap->drawable.width; ++x) {
                SetPixel(dc, x, y, Colour(depth, pixel(x, y)));
            }
        }
        ReleasePixmapDC(dc, depth);
    }

    static std::vector<std::uint32_t> Read(PixmapRecord *pixmap) {
        int depth = pixmap->drawable.depth;
        std::vector<std::uint32_t> pixels;
        HDC dc = GetPixmapDC(depth, GetPixmapBitmap(pixmap), 2);
        EXPECT_NE(dc, nullptr);
        for (int y = 0; y < pixmap->drawable.height; ++y) {
            for (int x = 0; x < pixmap->drawable.width; ++x) {
                COLORREF c = GetPixel(dc, x, y);
                pixels.push_back(depth == 1 ? (c != 0 ? 1u : 0u) : c & 0xFFFFFF);
            }
        }
        ReleasePixmapDC(dc, depth);
        return pixels;
    }

    // Every pixel of the pixmap against the expected function; reports the first few misses.
    static void ExpectPixels(PixmapRecord *pixmap,
                             const std::function<std::uint32_t(int, int)> &expected) {
        std::vector<std::uint32_t> pixels = Read(pixmap);
        int width = pixmap->drawable.width;
        int misses = 0;
        for (std::size_t i = 0; i < pixels.size() && misses < 5; ++i) {
            int x = static_cast<int>(i) % width;
            int y = static_cast<int>(i) / width;
            std::uint32_t want = expected(x, y);
            if (pixels[i] != want) {
                ADD_FAILURE() << "pixel (" << x << "," << y << ") is 0x" << std::hex << pixels[i]
                              << ", expected 0x" << want;
                ++misses;
            }
        }
    }

  private:
    static void FreeTestGC(GCRecord *gc) {
        gc->funcs->DestroyClip(gc);
        gc->funcs->Destroy(gc);
        if (!gc->tileIsPixel && gc->tile.pixmap != nullptr) {
            WDestroyPixmap(gc->tile.pixmap);
        }
        if (gc->stipple != nullptr) {
            WDestroyPixmap(gc->stipple);
        }
    }

    std::vector<std::unique_ptr<TestGC>> gcs_;
    std::vector<PixmapRecord *> pixmaps_;
    int savedColorCount_ = 0;
};

} // namespace tx_test
