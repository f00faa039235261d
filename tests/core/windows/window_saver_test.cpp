#include <gtest/gtest.h>

#include "core/windows/screen_saver.h"
#include "core/windows/window_ops.h"
#include "tests/core/window_fixture.h"

namespace window_test {
namespace {

class ScreenSaverTest : public WindowTest {
  protected:
    void TearDown() override {
        ScreenSaverBlanking = 1;
        ScreenSaverAllowExposures = 1;
        savedScreenInfo[0].blanked = SCREEN_ISNT_SAVED;
        WindowTest::TearDown();
    }
};

TEST_F(ScreenSaverTest, PreferredBlankingLeavesTheScreenToTheDevice) {
    SetScreenSaverState(ScreenSaverForcer, ScreenSaverActive);
    EXPECT_EQ(screenIsSaved, ScreenSaverOn);
    EXPECT_EQ(savedScreenInfo[0].blanked, SCREEN_IS_BLANKED);
    EXPECT_EQ(savedScreenInfo[0].window, nullptr);
    EXPECT_EQ(root->firstChild, nullptr);
    SetScreenSaverState(ScreenSaverForcer, ScreenSaverReset);
    EXPECT_EQ(screenIsSaved, ScreenSaverOff);
}

TEST_F(ScreenSaverTest, SaverWindowCoversTheScreenAndMovesAbout) {
    ScreenSaverBlanking = 0; // DontPreferBlanking
    WindowRecord *window = Create(1, 1, root, 5, 5, 20, 20);
    Map(window);
    SetScreenSaverState(ScreenSaverForcer, ScreenSaverActive);
    WindowRecord *saver = savedScreenInfo[0].window;
    ASSERT_NE(saver, nullptr);
    EXPECT_EQ(savedScreenInfo[0].blanked, SCREEN_IS_TILED);
    EXPECT_EQ(root->firstChild, saver);
    EXPECT_TRUE(saver->overrideRedirect);
    EXPECT_TRUE(saver->realized);
    EXPECT_EQ(saver->drawable.x, -32);
    EXPECT_EQ(saver->drawable.y, -32);
    EXPECT_EQ(saver->drawable.width, ScreenWidth + 32);
    EXPECT_EQ(saver->backgroundState, BackgroundPixel);
    EXPECT_EQ(saver->background.pixel, root->background.pixel);
    EXPECT_FALSE(RegionNotEmpty(&window->clipList)); // all covered
    CheckClips();

    // New top-level windows go below the saver while it is on.
    WindowRecord *late = Create(1, 2, root, 0, 0, 5, 5);
    EXPECT_EQ(saver->nextSib, late);

    for (int cycle = 0; cycle < 8; ++cycle) {
        SetScreenSaverState(ScreenSaverOn, ScreenSaverActive);
        EXPECT_EQ(savedScreenInfo[0].window, saver);
        EXPECT_GE(saver->drawable.x, -31);
        EXPECT_LE(saver->drawable.x, 0);
        EXPECT_GE(saver->drawable.y, -31);
        EXPECT_LE(saver->drawable.y, 0);
        EXPECT_EQ(root->firstChild, saver);
        EXPECT_PIXELS(Pixels(&saver->clipList), Rect(0, 0, ScreenWidth, ScreenHeight));
    }

    Clear();
    SetScreenSaverState(ScreenSaverForcer, ScreenSaverReset);
    EXPECT_EQ(screenIsSaved, ScreenSaverOff);
    EXPECT_EQ(savedScreenInfo[0].window, nullptr);
    EXPECT_EQ(root->firstChild, late);
    EXPECT_PIXELS(Painted(window), Rect(5, 5, 25, 25));
    CheckClips();
}

TEST_F(ScreenSaverTest, WithoutExposuresNothingIsSaved) {
    ScreenSaverBlanking = 0;
    ScreenSaverAllowExposures = 0;
    SetScreenSaverState(ScreenSaverForcer, ScreenSaverActive);
    EXPECT_EQ(savedScreenInfo[0].blanked, SCREEN_ISNT_SAVED);
    EXPECT_EQ(savedScreenInfo[0].window, nullptr);
    EXPECT_EQ(screenIsSaved, ScreenSaverOn);
}

} // namespace
} // namespace window_test
