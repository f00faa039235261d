// Pixmaps as GDI bitmaps: the least-recently-used list swaps pixels out and back intact, the
// spare is reused, and the pattern copies repeat their pixmap.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/testing/display.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/pixmap.h"

namespace {

class PixmapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::testing::SetDisplayMode({640, 480, 24});
        InitDCCaches();
        SetPixmapLruLimit(3);
    }
    void TearDown() override {
        for (PixmapRecord *pixmap : pixmaps) {
            if (pixmap != nullptr) {
                WDestroyPixmap(pixmap);
            }
        }
        SetPixmapLruLimit(0);
        CloseDCCaches();
        platform::testing::ResetDisplayMode();
    }

    // Calls visit(dc, x, y, depth) for every pixel of the pixmap, on a DC of its bitmap.
    template <typename Visit>
    static void EachPixel(PixmapRecord *pixmap, Visit visit) {
        int depth = pixmap->drawable.depth;
        HDC dc = GetPixmapDC(depth, GetPixmapBitmap(pixmap), 2);
        ASSERT_NE(dc, nullptr);
        for (int y = 0; y < pixmap->drawable.height && !HasFatalFailure(); ++y) {
            for (int x = 0; x < pixmap->drawable.width && !HasFatalFailure(); ++x) {
                visit(dc, x, y, depth);
            }
        }
        ReleasePixmapDC(dc, depth);
    }
    // Draws a pattern that depends on the seed into every pixel.
    static void Paint(PixmapRecord *pixmap, int seed) {
        EachPixel(pixmap, [seed](HDC dc, int x, int y, int depth) {
            SetPixel(dc, x, y, Colour(depth, x, y, seed));
        });
    }
    static COLORREF Colour(int depth, int x, int y, int seed) {
        if (depth == 1) {
            return ((x * 7 + y * 3 + seed) % 5) < 2 ? RGB(255, 255, 255) : 0;
        }
        return static_cast<COLORREF>((x * 131 + y * 977 + seed * 7919) & 0xFFFFFF);
    }
    static void ExpectPainted(PixmapRecord *pixmap, int seed) {
        EachPixel(pixmap, [seed](HDC dc, int x, int y, int depth) {
            ASSERT_EQ(GetPixel(dc, x, y), Colour(depth, x, y, seed)) << x << "," << y;
        });
    }

    std::vector<PixmapRecord *> pixmaps;
};

TEST_F(PixmapTest, SwappedOutPixmapsKeepEveryPixel) {
    for (int depth : {24, 1}) {
        SCOPED_TRACE(depth);
        std::vector<PixmapRecord *> made;
        // Limit 3: the fifth creation finds four in the list and swaps the oldest out.
        for (int i = 0; i < 5; ++i) {
            PixmapRecord *pixmap = WCreatePixmap(nullptr, 13 + i, 9, depth);
            ASSERT_NE(pixmap, nullptr);
            Paint(pixmap, i);
            made.push_back(pixmap);
            pixmaps.push_back(pixmap);
        }
        EXPECT_EQ(made[0]->bitmap, nullptr);
        EXPECT_NE(made[0]->devPrivate, nullptr);
        EXPECT_NE(made[4]->bitmap, nullptr);
        // Using it brings it back whole and swaps the next oldest out.
        ExpectPainted(made[0], 0);
        EXPECT_NE(made[0]->bitmap, nullptr);
        EXPECT_EQ(made[0]->devPrivate, nullptr);
        for (int i = 0; i < 5; ++i) {
            ExpectPainted(made[i], i);
        }
        EXPECT_LE(PixmapLruCount(), 4);
    }
}

TEST_F(PixmapTest, TheSpareIsReusedForTheSameSize) {
    PixmapRecord *a = WCreatePixmap(nullptr, 16, 16, 24);
    ASSERT_NE(a, nullptr);
    std::uint32_t serial = a->drawable.serialNumber;
    HBITMAP bitmap = a->bitmap;
    EXPECT_TRUE(WDestroyPixmap(a));
    PixmapRecord *b = WCreatePixmap(nullptr, 16, 16, 24);
    EXPECT_EQ(b, a);
    EXPECT_EQ(b->bitmap, bitmap);
    EXPECT_NE(b->drawable.serialNumber, serial);
    EXPECT_EQ(b->refcnt, 1);
    EXPECT_TRUE(WDestroyPixmap(b));
    PixmapRecord *c = WCreatePixmap(nullptr, 17, 16, 24);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->bitmap, bitmap);
    pixmaps.push_back(c);
}

TEST_F(PixmapTest, PatternCopiesRepeatTheirPixmap) {
    SetPixmapLruLimit(0);
    PixmapRecord *tile = WCreatePixmap(nullptr, 2, 4, 24);
    pixmaps.push_back(tile);
    Paint(tile, 3);
    PixmapRecord *expanded = ExpandTileTo8x8(tile);
    ASSERT_NE(expanded, nullptr);
    pixmaps.push_back(expanded);
    EXPECT_EQ(expanded->drawable.width, 8);
    HDC dc = GetPixmapDC(24, GetPixmapBitmap(expanded), 2);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(GetPixel(dc, x, y), Colour(24, x % 2, y % 4, 3)) << x << "," << y;
        }
    }
    ReleasePixmapDC(dc, 24);

    // A 16 x 16 tile with equal halves becomes its corner; one odd pixel gives no copy.
    PixmapRecord *big = WCreatePixmap(nullptr, 16, 16, 24);
    pixmaps.push_back(big);
    dc = GetPixmapDC(24, GetPixmapBitmap(big), 2);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            SetPixel(dc, x, y, Colour(24, x % 8, y % 8, 1));
        }
    }
    ReleasePixmapDC(dc, 24);
    EXPECT_TRUE(IsPatternRepeating8x8(big));
    PixmapRecord *corner = ExpandTileTo8x8(big);
    ASSERT_NE(corner, nullptr);
    pixmaps.push_back(corner);
    dc = GetPixmapDC(24, GetPixmapBitmap(big), 2);
    SetPixel(dc, 13, 11, RGB(1, 2, 3));
    ReleasePixmapDC(dc, 24);
    EXPECT_FALSE(IsPatternRepeating8x8(big));
    EXPECT_EQ(ExpandTileTo8x8(big), nullptr);

    PixmapRecord *narrow = WCreatePixmap(nullptr, 10, 3, 24);
    pixmaps.push_back(narrow);
    Paint(narrow, 5);
    PixmapRecord *wide = WidenPatternPixmap(narrow, 125);
    ASSERT_NE(wide, nullptr);
    pixmaps.push_back(wide);
    EXPECT_EQ(wide->drawable.width, 130);
    dc = GetPixmapDC(24, GetPixmapBitmap(wide), 2);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 130; ++x) {
            ASSERT_EQ(GetPixel(dc, x, y), Colour(24, x % 10, y, 5)) << x << "," << y;
        }
    }
    ReleasePixmapDC(dc, 24);
}

} // namespace
