// Batched solid fills: the rectangles land in order (later ones over earlier ones), inside the
// DC's clip region, in true colour and on the palette display, wide and narrow alike.
#include <vector>

#include "platform/gdi/solid_fill.h"
#include "tests/platform/gdi/gdi_fixture.h"

namespace tx_test {
namespace {

using SolidFillTest = GdiTest;

TEST_F(SolidFillTest, RectanglesLandInOrderInsideTheClip) {
    constexpr int kWidth = 60;
    constexpr int kHeight = 20;
    const COLORREF background = RGB(1, 2, 3);
    const std::vector<platform::SolidRect> parts = {
        {{2, 1, 50, 9},    RGB(200, 10,  10) }, // wide, several rows
        {{20, 0, 21, 18},  RGB(10,  200, 10) }, // one column over it
        {{30, 4, 34, 40},  RGB(10,  10,  200)}, // narrow, past the bottom
        {{40, 5, 40, 15},  RGB(9,   9,   9)  }, // empty
        {{-5, 12, 70, 14}, RGB(50,  60,  70) }, // past both sides
    };
    const RECT clip{0, 0, 45, kHeight};
    struct Mode {
        int bits;
        const char *name;
    } modes[] = {
        {24, "true colour"},
        {8,  "palette"    },
    };
    for (const Mode &mode : modes) {
        SCOPED_TRACE(mode.name);
        platform::testing::SetDisplayMode({640, 480, mode.bits});
        HDC dc = MemoryDC(kWidth, kHeight);
        HBRUSH brush = static_cast<HBRUSH>(Keep(CreateSolidBrush(background)));
        RECT all{0, 0, kWidth, kHeight};
        FillRect(dc, &all, brush);
        COLORREF base = GetPixel(dc, 0, 0);
        // What each pixel should show: the last part covering it inside the clip, as an opaque
        // ExtTextOutA box stores that colour (the background elsewhere).
        std::vector<COLORREF> stored;
        RECT scratch{59, 19, 60, 20};
        for (const platform::SolidRect &part : parts) {
            SetBkColor(dc, part.colour);
            ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &scratch, nullptr, 0, nullptr);
            stored.push_back(GetPixel(dc, 59, 19));
        }
        FillRect(dc, &scratch, brush);
        HRGN region = CreateRectRgn(clip.left, clip.top, clip.right, clip.bottom);
        SelectClipRgn(dc, region);
        DeleteObject(region);
        ASSERT_TRUE(platform::FillSolidRects(dc, parts));
        SelectClipRgn(dc, nullptr);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                COLORREF expected = base;
                bool clipped = x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom;
                for (std::size_t i = 0; i < parts.size() && !clipped; ++i) {
                    const RECT &r = parts[i].rect;
                    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
                        expected = stored[i];
                    }
                }
                ASSERT_EQ(GetPixel(dc, x, y), expected) << x << "," << y;
            }
        }
    }
}

TEST_F(SolidFillTest, RefusesWhatCannotDraw) {
    const platform::SolidRect part{
        {0, 0, 1, 1},
        RGB(1, 1, 1)
    };
    EXPECT_FALSE(platform::FillSolidRects(nullptr, {&part, 1}));
    EXPECT_TRUE(platform::FillSolidRects(MemoryDC(4, 4), {}));
}

} // namespace
} // namespace tx_test
