#include <gtest/gtest.h>

#include "core/screen.h"
#include "tests/core/screen_fixture.h"

namespace {

bool FailingInit(int, ScreenRec *, int, char **) {
    return false;
}

using ScreenRegistryTest = OneScreenTest;

TEST_F(ScreenRegistryTest, AddScreenStopsAtThreeScreens) {
    EXPECT_EQ(AddScreen(InitTestScreen, 0, nullptr), 1);
    EXPECT_EQ(AddScreen(InitTestScreen, 0, nullptr), 2);
    EXPECT_EQ(AddScreen(InitTestScreen, 0, nullptr), -1);
    EXPECT_EQ(ScreenInfo.numScreens, 3);
    EXPECT_EQ(ScreenInfo.screens[2]->index, 2);
    EXPECT_EQ(ScreenInfo.screens[2]->scratchGCFlags, ~std::uint32_t{0});
}

TEST_F(ScreenRegistryTest, FailedInitLeavesNoScreen) {
    EXPECT_EQ(AddScreen(FailingInit, 0, nullptr), -1);
    EXPECT_EQ(ScreenInfo.numScreens, 1);
    EXPECT_EQ(ScreenInfo.screens[1], nullptr);
}

TEST_F(ScreenRegistryTest, RowSizesOfThePixmapFormats) {
    ScreenInfo.numPixmapFormats = 1;
    ScreenInfo.formats[0] = {24, 24, 32};
    ASSERT_EQ(AddScreen(InitTestScreen, 0, nullptr), 1);
    struct Case {
        std::uint64_t width;
        int depth;
        std::uint64_t bytes;
    };
    const Case cases[] = {
        {1,   1,  4  }, // one bit padded to 32
        {33,  1,  8  },
        {1,   24, 4  }, // 24 bits padded to 32
        {2,   24, 8  }, // 48 bits padded to 64
        {4,   24, 12 }, // exactly 96 bits
        {100, 24, 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        SCOPED_TRACE(c.depth);
        EXPECT_EQ(PixmapBytePad(c.width, c.depth), c.bytes);
    }
}

TEST_F(ScreenRegistryTest, RowSizesAt32BitsPerPixel) {
    // The fixture's depth-24 format keeps 32 bits per pixel.
    EXPECT_EQ(PixmapBytePad(3, 24), 12u);
    EXPECT_EQ(PixmapPadTable[24].padRoundUp, 0);
    EXPECT_EQ(PixmapPadTable[24].padPixelsLog2, 0);
    EXPECT_EQ(PixmapPadTable[24].padBytesLog2, 2);
    EXPECT_EQ(PixmapPadTable[1].padRoundUp, 31);
    EXPECT_EQ(PixmapPadTable[1].padPixelsLog2, 5);
}

} // namespace
