// Bitmaps as regions and pushed pixels: the set bits of a depth-1 pixmap, read back as boxes
// and drawn through the GC's fill.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/regions/region.h"
#include "tests/windows/gdi/gdi_gc_fixture.h"
#include "windows/gdi/bitmap_region.h"
#include "windows/gdi/drawing_ops.h"

namespace {

using tx_test::GdiGCTest;

std::vector<Box> BoxesOf(const Region *region) {
    std::vector<Box> boxes;
    for (const Box &box : RegionBoxes(region)) {
        boxes.push_back(box);
    }
    return boxes;
}

TEST_F(GdiGCTest, BitmapRegionsKeepTheSetBitsAsBands) {
    struct Case {
        const char *name;
        int width;
        int height;
        std::uint32_t (*bit)(int, int);
        std::vector<Box> boxes;
    };
    const Case cases[] = {
        {"square", 8, 8,
         [](int x, int y) { return x >= 2 && x < 6 && y >= 2 && y < 6 ? 1u : 0u; },
         {{2, 2, 6, 6}}},
        {"empty", 8, 8, [](int, int) { return 0u; }, {}},
        {"17 wide run", 40, 1, [](int x, int) { return x < 17 ? 1u : 0u; }, {{0, 0, 17, 1}}},
        {"full words", 70, 2, [](int x, int y) { return y == 1 || x >= 3 ? 1u : 0u; },
         {{3, 0, 70, 1}, {0, 1, 70, 2}}},
        {"two runs", 12, 3, [](int x, int) { return x == 1 || (x >= 4 && x < 11) ? 1u : 0u; },
         {{1, 0, 2, 3}, {4, 0, 11, 3}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PixmapRecord *bitmap = Pattern(c.width, c.height, 1, c.bit);
        Region *region = WBitmapToRegion(bitmap);
        ASSERT_NE(region, nullptr);
        std::vector<Box> boxes = BoxesOf(region);
        ASSERT_EQ(boxes.size(), c.boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].x1, c.boxes[i].x1);
            EXPECT_EQ(boxes[i].y1, c.boxes[i].y1);
            EXPECT_EQ(boxes[i].x2, c.boxes[i].x2);
            EXPECT_EQ(boxes[i].y2, c.boxes[i].y2);
        }
        EXPECT_EQ(RegionNotEmpty(region), !c.boxes.empty());
        RegionFree(region);
    }
}

TEST_F(GdiGCTest, PushedGlyphsXorUnderThePlaneMask) {
    auto glyph = [](int x, int y) { return (x + y) % 3 == 0 && x < 7 ? 1u : 0u; };
    PixmapRecord *bitmap = Pattern(9, 5, 1, glyph);
    auto background = [](int x, int y) { return static_cast<std::uint32_t>(0x102030 * (x + 1) + y) & 0xFFFFFF; };
    struct Case {
        std::uint32_t foreground;
        std::uint32_t planeMask;
    };
    for (const Case c : {Case{0, 0xFFFFFF}, Case{0xFFFFFF, 0xFFFFFF}, Case{0xFFFFFF, 0x00F0F0}}) {
        SCOPED_TRACE(c.foreground);
        PixmapRecord *target = Pattern(16, 10, 24, background);
        GCRecord *gc = MakeGC(24, [&](GCRecord *g) {
            g->alu = GXxor;
            g->fgPixel = c.foreground;
            g->planemask = c.planeMask;
        });
        Validate(gc, target);
        // Only 8 columns of the bitmap are pushed.
        gc->ops->PushPixels(gc, bitmap, &target->drawable, 8, 5, 3, 2);
        ExpectPixels(target, [&](int x, int y) {
            std::uint32_t d = background(x, y);
            int bx = x - 3;
            int by = y - 2;
            bool set = bx >= 0 && bx < 8 && by >= 0 && by < 5 && glyph(bx, by) != 0;
            return set ? d ^ (c.foreground & c.planeMask) : d;
        });
    }
}

} // namespace
