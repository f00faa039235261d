// Cursor records: realization on the screens, reference counts and the release of images.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/cursors/cursor.h"
#include "os/alloc.h"
#include "tests/core/screen_fixture.h"

namespace {

std::vector<const CursorRecord *> realized;
std::vector<const CursorRecord *> unrealized;
bool refuseRealize = false;

class CursorTest : public OneScreenTest {
  protected:
    void SetUp() override {
        OneScreenTest::SetUp();
        realized.clear();
        unrealized.clear();
        refuseRealize = false;
        ScreenRec *screen = ScreenInfo.screens[0];
        screen->RealizeCursor = [](ScreenRec *, CursorRecord *cursor) {
            realized.push_back(cursor);
            return !refuseRealize;
        };
        screen->UnrealizeCursor = [](ScreenRec *, CursorRecord *cursor) {
            unrealized.push_back(cursor);
            return true;
        };
    }

    static std::uint8_t *Bits(std::uint8_t fill) {
        auto *bits = static_cast<std::uint8_t *>(ServerAlloc(CursorBitmapBytes(16, 16)));
        for (long i = 0; i < CursorBitmapBytes(16, 16); ++i) {
            bits[i] = fill;
        }
        return bits;
    }
};

TEST_F(CursorTest, AllocCursorKeepsItsImageAndColoursAndLivesWhileHeld) {
    const CursorMetrics metrics{16, 16, 3, 4};
    CursorRecord *cursor = AllocCursor(Bits(0x0F), Bits(0xFF), &metrics, 1, 2, 3, 4, 5, 6);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(realized, std::vector<const CursorRecord *>{cursor});
    EXPECT_EQ(cursor->refcnt, 1);
    EXPECT_EQ(cursor->bits->refcnt, -1) << "a private image";
    EXPECT_EQ((std::vector<int>{cursor->bits->width, cursor->bits->height, cursor->bits->xhot,
                                cursor->bits->yhot}),
              (std::vector<int>{16, 16, 3, 4}));
    EXPECT_EQ(cursor->bits->source[0], 0x0F);
    EXPECT_EQ((std::vector<int>{cursor->foreRed, cursor->foreGreen, cursor->foreBlue,
                                cursor->backRed, cursor->backGreen, cursor->backBlue}),
              (std::vector<int>{1, 2, 3, 4, 5, 6}));
    HoldCursor(cursor); // a window uses it
    EXPECT_EQ(FreeCursor(cursor, 0), 0);
    EXPECT_TRUE(unrealized.empty()) << "the window still holds it";
    ReleaseCursor(cursor);
    EXPECT_EQ(unrealized, std::vector<const CursorRecord *>{cursor});
    HoldCursor(nullptr);
    ReleaseCursor(nullptr);
}

TEST_F(CursorTest, ARefusedRealizationFreesEverything) {
    refuseRealize = true;
    const CursorMetrics metrics{16, 16, 0, 0};
    EXPECT_EQ(AllocCursor(Bits(0), Bits(0xFF), &metrics, 0, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(realized.size(), 1u);
    EXPECT_TRUE(unrealized.empty()) << "no screen before the refusing one";
    // The leak checker sees the bitmaps and the record freed.
}

} // namespace
