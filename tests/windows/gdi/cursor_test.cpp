// X cursors as Windows cursors: the planes of the system cursor size made from the X bitmaps,
// showing, recolouring and unrealizing; read back through the control socket's cursor verb.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cursors/cursor.h"
#include "core/screen.h"
#include "platform/testing/control_socket.h"
#include "platform/testing/display.h"
#include "platform/user/cursor.h"
#include "tests/platform/recording_window.h"
#include "windows/gdi/cursor.h"
#include "windows/host/startup.h"
#include "windows/host/winmain.h"

namespace tx_test {
namespace {

// A 4 x 3 image: rows of '1' and '0', padded to 32 bits.
std::vector<std::uint8_t> Bitmap(const std::vector<std::string> &rows) {
    std::vector<std::uint8_t> bits(rows.size() * 4, 0);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            if (rows[y][x] == '1') {
                bits[y * 4 + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    return bits;
}

std::vector<std::string> ShownCursor() {
    std::istringstream reply(platform::testing::RunControlCommand("cursor"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(reply, line);) {
        if (line != "ok") {
            lines.push_back(line);
        }
    }
    return lines;
}

class WindowsCursorTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        platform::testing::RegisterDesktopVerbs();
        screen.index = 0;
        screen.rootDepth = 24;
    }

    void TearDown() override {
        hostConfiguration.cursorOutline = 0;
        Win32sPlatform = false;
        platform::testing::ResetDisplayMode();
        UserTest::TearDown();
    }

    // A cursor record with its own image (the core's AllocCursor is not needed here).
    CursorRecord *Make(unsigned foreRed, std::uint16_t hotX = 1, std::uint16_t hotY = 2) {
        records.emplace_back(new Made{});
        Made &made = *records.back();
        made.source = Bitmap({"1100", "0110", "0001"});
        made.mask = Bitmap({"1110", "0111", "1000"});
        made.bits = CursorBits{made.source.data(), made.mask.data(), 4, 3, hotX, hotY, -1, {}};
        made.cursor = CursorRecord{&made.bits, static_cast<std::uint16_t>(foreRed), 0, 0,
                                   0xFFFF, 0xFFFF, 0xFFFF, 1, {}};
        return &made.cursor;
    }

    struct Made {
        std::vector<std::uint8_t> source;
        std::vector<std::uint8_t> mask;
        CursorBits bits;
        CursorRecord cursor;
    };
    std::vector<std::unique_ptr<Made>> records;
    ScreenRec screen{};
};

std::vector<std::string> Expected(const std::vector<std::string> &top, const char *hot) {
    std::vector<std::string> lines{std::string(hot) + " size=32,32"};
    for (int y = 0; y < 32; ++y) {
        std::string row(32, '.');
        if (y < static_cast<int>(top.size())) {
            row.replace(0, top[y].size(), top[y]);
        }
        lines.push_back(row);
    }
    return lines;
}

TEST_F(WindowsCursorTest, PlanesFollowTheForegroundAndLeaveSourceOutsideTheMaskTransparent) {
    struct Case {
        unsigned foreRed;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        // A dark foreground: the source black, the rest of the mask white.
        {0x0000, {"BBW.", ".BBW", "W..."}},
        {0x00FF, {"BBW.", ".BBW", "W..."}},
        // A light one swaps them.
        {0xFFFF, {"WWB.", ".WWB", "B..."}},
    };
    for (const Case &c : cases) {
        CursorRecord *cursor = Make(c.foreRed);
        ASSERT_TRUE(WRealizeCursor(&screen, cursor));
        EXPECT_TRUE(WDisplayCursor(&screen, cursor));
        EXPECT_EQ(ShownCursor(), Expected(c.rows, "hot=1,2")) << c.foreRed;
        EXPECT_TRUE(WUnrealizeCursor(&screen, cursor));
        EXPECT_EQ(cursor->devPriv[0], nullptr);
    }
    EXPECT_EQ(platform::LiveCursorShapes(), 0u);
}

TEST_F(WindowsCursorTest, UnrealizingTheShownCursorShowsNoneAndAnotherKeepsIt) {
    CursorRecord *shown = Make(0);
    CursorRecord *other = Make(0xFFFF);
    ASSERT_TRUE(WRealizeCursor(&screen, shown));
    ASSERT_TRUE(WRealizeCursor(&screen, other));
    WDisplayCursor(&screen, shown);
    EXPECT_TRUE(WUnrealizeCursor(&screen, other));
    EXPECT_EQ(ShownCursor(), Expected({"BBW.", ".BBW", "W..."}, "hot=1,2"));
    // Windows resets the shape as the mouse moves; the current cursor is applied again.
    SetCursor(nullptr);
    ApplyCurrentCursor();
    EXPECT_EQ(ShownCursor().size(), 33u);
    EXPECT_TRUE(WUnrealizeCursor(&screen, shown));
    EXPECT_EQ(ShownCursor(), std::vector<std::string>{"none"});
    ApplyCurrentCursor();
    EXPECT_EQ(ShownCursor(), std::vector<std::string>{"none"}) << "no current cursor is left";
    EXPECT_EQ(platform::LiveCursorShapes(), 0u);
}

TEST_F(WindowsCursorTest, RecolouringTheDisplayedCursorShowsTheNewColours) {
    CursorRecord *cursor = Make(0);
    ASSERT_TRUE(WRealizeCursor(&screen, cursor));
    WDisplayCursor(&screen, cursor);
    cursor->foreRed = 0xFFFF;
    WRecolorCursor(&screen, cursor, true);
    EXPECT_EQ(ShownCursor(), Expected({"WWB.", ".WWB", "B..."}, "hot=1,2"));
    cursor->foreRed = 0;
    WRecolorCursor(&screen, cursor, false);
    EXPECT_EQ(ShownCursor(), std::vector<std::string>{"none"})
        << "the old shape went and the new one is not shown";
    EXPECT_TRUE(WUnrealizeCursor(&screen, cursor));
    EXPECT_EQ(platform::LiveCursorShapes(), 0u);
}

TEST_F(WindowsCursorTest, AnImageLargerThanTheSystemSizeIsCut) {
    records.emplace_back(new Made{});
    Made &made = *records.back();
    made.source.assign(static_cast<std::size_t>(CursorBitmapBytes(40, 40)), 0xFF);
    made.mask.assign(made.source.size(), 0xFF);
    made.bits = CursorBits{made.source.data(), made.mask.data(), 40, 40, 39, 39, -1, {}};
    made.cursor = CursorRecord{&made.bits, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 1, {}};
    ASSERT_TRUE(WRealizeCursor(&screen, &made.cursor));
    WDisplayCursor(&screen, &made.cursor);
    std::vector<std::string> lines = ShownCursor();
    ASSERT_EQ(lines.size(), 33u);
    EXPECT_EQ(lines[0], "hot=31,31 size=32,32");
    EXPECT_EQ(lines[32], std::string(32, 'B'));
    EXPECT_TRUE(WUnrealizeCursor(&screen, &made.cursor));
}

TEST_F(WindowsCursorTest, TheOutlineOptionShowsTheSourceWhiteInABlackOutline) {
    // The option is read only under Win32s; these colours would show the source black.
    Win32sPlatform = true;
    hostConfiguration.cursorOutline = 1;
    CursorRecord *cursor = Make(0);
    ASSERT_TRUE(WRealizeCursor(&screen, cursor));
    WDisplayCursor(&screen, cursor);
    // The mask {1110, 0111, 1000} grown by one pixel in the four directions is black, the
    // source {1100, 0110, 0001} (inside the mask) white.
    EXPECT_EQ(ShownCursor(), Expected({"WWBB.", "BWWBB", "BBBB.", "B...."}, "hot=1,2"));
    EXPECT_TRUE(WUnrealizeCursor(&screen, cursor));
}

TEST_F(WindowsCursorTest, AnEightBitScreenShowsTheCursorInItsOwnColours) {
    platform::testing::SetDisplayMode({640, 480, 8});
    screen.rootDepth = 8;
    CursorRecord *cursor = Make(0);
    // Red on blue.
    cursor->foreRed = 0xFFFF;
    cursor->foreGreen = cursor->foreBlue = 0;
    cursor->backRed = cursor->backGreen = 0;
    cursor->backBlue = 0xFFFF;
    ASSERT_TRUE(WRealizeCursor(&screen, cursor));
    WDisplayCursor(&screen, cursor);
    std::vector<std::string> lines = ShownCursor();
    ASSERT_EQ(lines.size(), 33u);
    EXPECT_EQ(lines[0], "hot=1,2 size=32,32 colour");
    const std::string red = "ff0000";
    const std::string blue = "0000ff";
    const std::string clear = "......";
    const std::string rest = [&] {
        std::string r;
        for (int i = 0; i < 28; ++i) {
            r += clear;
        }
        return r;
    }();
    EXPECT_EQ(lines[1], red + red + blue + clear + rest);
    EXPECT_EQ(lines[2], clear + red + red + blue + rest);
    // A source pixel outside the mask is not part of the cursor.
    EXPECT_EQ(lines[3], blue + clear + clear + clear + rest);
    EXPECT_EQ(lines[4], clear + clear + clear + clear + rest);
    EXPECT_TRUE(WUnrealizeCursor(&screen, cursor));
    EXPECT_EQ(platform::LiveCursorShapes(), 0u);

    // Under Win32s the same display makes the monochrome cursor.
    Win32sPlatform = true;
    ASSERT_TRUE(WRealizeCursor(&screen, cursor));
    WDisplayCursor(&screen, cursor);
    EXPECT_EQ(ShownCursor()[0], "hot=1,2 size=32,32");
    EXPECT_TRUE(WUnrealizeCursor(&screen, cursor));
}

} // namespace
} // namespace tx_test
