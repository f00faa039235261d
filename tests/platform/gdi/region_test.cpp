// Regions: the set operations against a pixel grid, the region calls, and clipping of drawing
// by clip regions and windows.
#include <cstdint>
#include <random>

#include "platform/gdi/region.h"
#include "platform/testing/screen_picture.h"
#include "tests/platform/gdi/gdi_fixture.h"
#include "tests/platform/recording_window.h"

namespace tx_test {
namespace {

constexpr int kGrid = 24;

// Bands sorted, rectangles inside a band sorted, disjoint and not touching, no empty ones.
void ExpectBanded(const platform::RegionData &region) {
    for (std::size_t i = 0; i < region.rects.size(); ++i) {
        const RECT &r = region.rects[i];
        ASSERT_LT(r.left, r.right);
        ASSERT_LT(r.top, r.bottom);
        if (i > 0) {
            const RECT &p = region.rects[i - 1];
            if (p.top == r.top) {
                ASSERT_EQ(p.bottom, r.bottom);
                ASSERT_LT(p.right, r.left);
            } else {
                ASSERT_LE(p.bottom, r.top);
            }
        }
    }
}

TEST(Region, CombinationsMatchTheirPixels) {
    std::uint32_t seed = 20261214;
    std::mt19937 random(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    auto randomRegion = [&]() {
        platform::RegionData region;
        int n = 1 + static_cast<int>(random() % 5);
        for (int i = 0; i < n; ++i) {
            int x0 = static_cast<int>(random() % kGrid);
            int y0 = static_cast<int>(random() % kGrid);
            int x1 = static_cast<int>(random() % kGrid);
            int y1 = static_cast<int>(random() % kGrid);
            region = platform::CombineRegions(region, platform::RectRegion(x0, y0, x1, y1), RGN_OR);
        }
        return region;
    };
    for (int round = 0; round < 200; ++round) {
        platform::RegionData a = randomRegion();
        platform::RegionData b = randomRegion();
        for (int op : {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF}) {
            SCOPED_TRACE(testing::Message() << "round " << round << " op " << op);
            platform::RegionData result = platform::CombineRegions(a, b, op);
            ExpectBanded(result);
            for (int y = 0; y < kGrid; ++y) {
                for (int x = 0; x < kGrid; ++x) {
                    bool inA = platform::RegionContains(a, x, y);
                    bool inB = platform::RegionContains(b, x, y);
                    bool expected = op == RGN_AND   ? inA && inB
                                    : op == RGN_OR  ? inA || inB
                                    : op == RGN_XOR ? inA != inB
                                                    : inA && !inB;
                    ASSERT_EQ(platform::RegionContains(result, x, y), expected) << x << "," << y;
                }
            }
        }
    }
}

TEST(Region, CallsAnswerTheirTypesAndBoxes) {
    HRGN a = CreateRectRgn(10, 10, 2, 4); // corners in any order
    HRGN b = CreateRectRgn(6, 0, 20, 6);
    HRGN c = CreateRectRgn(0, 0, 0, 0);
    RECT box;
    EXPECT_EQ(GetRgnBox(a, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.top, 4);
    EXPECT_EQ(CombineRgn(c, a, b, RGN_OR), COMPLEXREGION);
    EXPECT_EQ(GetRgnBox(c, &box), COMPLEXREGION);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 20);
    EXPECT_EQ(box.bottom, 10);
    EXPECT_EQ(CombineRgn(c, a, b, RGN_AND), SIMPLEREGION);
    EXPECT_TRUE(PtInRegion(c, 6, 4));
    EXPECT_FALSE(PtInRegion(c, 10, 4)) << "the right edge is outside";
    EXPECT_EQ(OffsetRgn(c, 100, 100), SIMPLEREGION);
    EXPECT_TRUE(PtInRegion(c, 106, 104));
    EXPECT_EQ(CombineRgn(c, a, a, RGN_DIFF), NULLREGION);
    RECT r = {0, 0, 3, 5};
    EXPECT_TRUE(RectInRegion(a, &r));
    EXPECT_EQ(CombineRgn(c, a, nullptr, RGN_COPY), SIMPLEREGION);
    EXPECT_TRUE(EqualRgn(a, c));
    EXPECT_EQ(CombineRgn(c, a, reinterpret_cast<HRGN>(0x12345), RGN_OR), ERROR);
    for (HRGN h : {a, b, c}) {
        EXPECT_TRUE(DeleteObject(h));
    }
    EXPECT_EQ(GetRgnBox(a, &box), ERROR) << "a deleted region's handle names nothing";
}

using ClipTest = GdiTest;

TEST_F(ClipTest, DrawingStaysInsideTheClipRegion) {
    platform::testing::SetDisplayMode({640, 480, 24});
    HDC dc = MemoryDC(kGrid, kGrid);
    HRGN l = static_cast<HRGN>(Keep(CreateRectRgn(2, 2, 20, 8)));
    HRGN stem = static_cast<HRGN>(Keep(CreateRectRgn(2, 8, 8, 20)));
    CombineRgn(l, l, stem, RGN_OR);
    ASSERT_EQ(SelectClipRgn(dc, l), COMPLEXREGION);
    // The DC keeps a copy: changing the region afterwards does not move the clip.
    SetRectRgn(l, 0, 0, 1, 1);
    // Cut a hole with ExtSelectClipRgn.
    HRGN hole = static_cast<HRGN>(Keep(CreateRectRgn(4, 4, 6, 6)));
    ASSERT_EQ(ExtSelectClipRgn(dc, hole, RGN_DIFF), COMPLEXREGION);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    ASSERT_TRUE(PatBlt(dc, 0, 0, kGrid, kGrid, PATCOPY));
    SelectClipRgn(dc, nullptr);
    for (int y = 0; y < kGrid; ++y) {
        for (int x = 0; x < kGrid; ++x) {
            bool inside =
                ((x >= 2 && x < 20 && y >= 2 && y < 8) || (x >= 2 && x < 8 && y >= 8 && y < 20)) &&
                !(x >= 4 && x < 6 && y >= 4 && y < 6);
            ASSERT_EQ(GetPixel(dc, x, y), inside ? RGB(255, 255, 255) : 0u) << x << "," << y;
        }
    }
}

class WindowClipTest : public UserTest {
  protected:
    void TearDown() override {
        platform::testing::ResetDisplayMode();
        UserTest::TearDown();
    }
};

TEST_F(WindowClipTest, AWindowDCDrawsInsideItsWindowFromItsOrigin) {
    platform::testing::SetDisplayMode({320, 240, 24});
    HWND window = CreateWindowExA(0, kRecordingClass, "w", WS_POPUP | WS_VISIBLE, 100, 50, 40, 30,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    HDC screen = GetDC(nullptr);
    SelectObject(screen, GetStockObject(BLACK_BRUSH));
    PatBlt(screen, 0, 0, 320, 240, PATCOPY);
    ReleaseDC(nullptr, screen);

    HDC dc = GetDC(window);
    POINT origin;
    ASSERT_TRUE(GetDCOrgEx(dc, &origin));
    EXPECT_EQ(origin.x, 100);
    EXPECT_EQ(origin.y, 50);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(dc, red);
    ASSERT_TRUE(PatBlt(dc, -10, -10, 100, 100, PATCOPY));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    ReleaseDC(window, dc);
    DeleteObject(red);
    EXPECT_EQ(platform::testing::ScreenPixel(100, 50), RGB(255, 0, 0));
    EXPECT_EQ(platform::testing::ScreenPixel(139, 79), RGB(255, 0, 0));
    EXPECT_EQ(platform::testing::ScreenPixel(140, 79), 0u);
    EXPECT_EQ(platform::testing::ScreenPixel(99, 50), 0u);
    EXPECT_EQ(platform::testing::ScreenPixel(100, 80), 0u);
    std::vector<std::uint8_t> png = platform::testing::ScreenPicturePng(window);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');
    // Width and height of the picture: the window's.
    EXPECT_EQ(png[16 + 3], 40);
    EXPECT_EQ(png[20 + 3], 30);
}

} // namespace
} // namespace tx_test
