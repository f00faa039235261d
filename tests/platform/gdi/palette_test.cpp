// Logical palettes and the system palette: the static colours, foreground and background
// realization, animation of realized entries, explicit entries, the palette use, and
// WM_PALETTECHANGED.
#include <cstdint>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "platform/gdi/display.h"
#include "platform/gdi/palette.h"
#include "platform/testing/display.h"
#include "platform/testing/screen_picture.h"
#include "tests/platform/recording_window.h"

namespace {

class Palette : public tx_test::UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        platform::testing::SetDisplayMode({640, 480, 8});
        platform::testing::ResetPalettes();
    }
    void TearDown() override {
        platform::testing::ResetPalettes();
        platform::testing::ResetDisplayMode();
        UserTest::TearDown();
    }

    static HPALETTE Make(const std::vector<PALETTEENTRY> &entries) {
        std::vector<std::uint8_t> storage(sizeof(LOGPALETTE) +
                                          sizeof(PALETTEENTRY) * entries.size());
        auto *palette = reinterpret_cast<LOGPALETTE *>(storage.data());
        palette->palVersion = 0x300;
        palette->palNumEntries = static_cast<WORD>(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            palette->palPalEntry[i] = entries[i];
        }
        return CreatePalette(palette);
    }
};

TEST_F(Palette, StaticColoursAndThePaletteUse) {
    HDC dc = GetDC(nullptr);
    std::vector<PALETTEENTRY> system(256);
    ASSERT_EQ(GetSystemPaletteEntries(dc, 0, 300, system.data()), 256u);
    EXPECT_EQ(GetSystemPaletteEntries(dc, 0, 0, nullptr), 256u);
    EXPECT_EQ(RGB(system[0].peRed, system[0].peGreen, system[0].peBlue), RGB(0, 0, 0));
    EXPECT_EQ(RGB(system[1].peRed, system[1].peGreen, system[1].peBlue), RGB(128, 0, 0));
    EXPECT_EQ(RGB(system[249].peRed, system[249].peGreen, system[249].peBlue), RGB(255, 0, 0));
    EXPECT_EQ(RGB(system[255].peRed, system[255].peGreen, system[255].peBlue),
              RGB(255, 255, 255));
    EXPECT_EQ(GetSystemPaletteUse(dc), SYSPAL_STATIC);
    EXPECT_EQ(SetSystemPaletteUse(dc, SYSPAL_NOSTATIC), SYSPAL_STATIC);
    EXPECT_EQ(SetSystemPaletteUse(dc, 7), SYSPAL_ERROR);
    EXPECT_EQ(GetSystemPaletteUse(dc), SYSPAL_NOSTATIC);
    // Nearest colours come from what the hardware shows.
    EXPECT_EQ(GetNearestColor(dc, RGB(250, 5, 5)), RGB(255, 0, 0));
    ReleaseDC(nullptr, dc);
}

TEST_F(Palette, ForegroundRealizationTakesFreeEntriesAndAnimates) {
    HWND window = MakeWindow();
    HWND bystander = MakeWindow();
    SetActiveWindow(window);
    HDC dc = GetDC(window);
    std::vector<PALETTEENTRY> entries = {
        {1, 2, 3, PC_RESERVED},
        {4, 5, 6, PC_RESERVED},
    };
    HPALETTE animated = Make(entries);
    ASSERT_NE(animated, nullptr);
    // Forced to the background nothing changes.
    ASSERT_NE(SelectPalette(dc, animated, TRUE), nullptr);
    EXPECT_EQ(RealizePalette(dc), 0u);
    EXPECT_EQ(platform::SystemPaletteColour(10), RGB(0, 0, 0));
    tx_test::received.clear();
    EXPECT_EQ(SelectPalette(dc, animated, FALSE), animated);
    EXPECT_EQ(RealizePalette(dc), 2u);
    EXPECT_EQ(platform::SystemPaletteColour(10), RGB(1, 2, 3));
    EXPECT_EQ(platform::SystemPaletteColour(11), RGB(4, 5, 6));
    auto changed = ReceivedOf(WM_PALETTECHANGED);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].wParam, reinterpret_cast<WPARAM>(window));
    EXPECT_EQ(changed[1].hwnd, bystander);
    // Realizing again changes nothing; animation changes the hardware entry at once.
    EXPECT_EQ(RealizePalette(dc), 0u);
    PALETTEENTRY next = {200, 100, 50, PC_RESERVED};
    ASSERT_TRUE(AnimatePalette(animated, 1, 1, &next));
    EXPECT_EQ(platform::SystemPaletteColour(11), RGB(200, 100, 50));
    EXPECT_FALSE(AnimatePalette(animated, 1, 2, &next));
    // Explicit entries name hardware indexes and take none.
    std::vector<PALETTEENTRY> identity(256);
    for (int i = 0; i < 256; ++i) {
        identity[i] = {static_cast<BYTE>(i), 0, 0, PC_EXPLICIT};
    }
    HPALETTE server = Make(identity);
    ASSERT_EQ(SelectPalette(dc, server, FALSE), animated);
    EXPECT_EQ(RealizePalette(dc), 0u);
    EXPECT_EQ(GetNearestColor(dc, PALETTEINDEX(11)), RGB(200, 100, 50));
    EXPECT_EQ(GetNearestColor(dc, PALETTEINDEX(255)), RGB(255, 255, 255));
    // A selected palette cannot be deleted; an unrealized one no longer animates the hardware.
    EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(server)));
    ASSERT_TRUE(UnrealizeObject(reinterpret_cast<HGDIOBJ>(animated)));
    next = {9, 9, 9, PC_RESERVED};
    ASSERT_TRUE(AnimatePalette(animated, 1, 1, &next));
    EXPECT_EQ(platform::SystemPaletteColour(11), RGB(200, 100, 50));
    ReleaseDC(window, dc);
    EXPECT_TRUE(DeleteObject(reinterpret_cast<HGDIOBJ>(server)));
    EXPECT_TRUE(DeleteObject(reinterpret_cast<HGDIOBJ>(animated)));
    EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(animated)));
}

// The screen shows each pixel in the colour its hardware entry holds now: realizing and
// animating a palette recolour what was drawn before. A window DC draws in the client area.
TEST_F(Palette, TheScreenShowsTheHardwareEntries) {
    // Shown: a hidden window's DC draws nowhere.
    HWND window = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    SetActiveWindow(window);
    HDC dc = GetDC(window);
    HPALETTE animated = Make({{10, 20, 30, PC_RESERVED}});
    std::vector<PALETTEENTRY> identity(256);
    for (int i = 0; i < 256; ++i) {
        identity[i] = {static_cast<BYTE>(i), 0, 0, PC_EXPLICIT};
    }
    HPALETTE server = Make(identity);
    SelectPalette(dc, server, FALSE);
    HBRUSH brush = CreateSolidBrush(PALETTEINDEX(10));
    RECT corner = {0, 0, 4, 4};
    FillRect(dc, &corner, brush);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    ASSERT_GT(origin.y, 0);
    EXPECT_EQ(platform::testing::ScreenPixel(origin.x, origin.y), RGB(0, 0, 0));
    SelectPalette(dc, animated, FALSE);
    RealizePalette(dc);
    EXPECT_EQ(platform::testing::ScreenPixel(origin.x + 3, origin.y + 3), RGB(10, 20, 30));
    PALETTEENTRY next = {40, 50, 60, PC_RESERVED};
    ASSERT_TRUE(AnimatePalette(animated, 0, 1, &next));
    EXPECT_EQ(platform::testing::ScreenPixel(origin.x, origin.y), RGB(40, 50, 60));
    // Outside the client area nothing was drawn.
    EXPECT_NE(platform::testing::ScreenPixel(origin.x, origin.y - 1), RGB(40, 50, 60));
    EXPECT_NE(platform::testing::ScreenPixel(origin.x + 4, origin.y), RGB(40, 50, 60));
    ReleaseDC(window, dc);
    DeleteObject(brush);
    DeleteObject(reinterpret_cast<HGDIOBJ>(server));
    DeleteObject(reinterpret_cast<HGDIOBJ>(animated));
}

TEST_F(Palette, NoStaticColoursLeaveOnlyBlackAndWhite) {
    HWND window = MakeWindow();
    SetActiveWindow(window);
    HDC dc = GetDC(window);
    ASSERT_EQ(SetSystemPaletteUse(dc, SYSPAL_NOSTATIC), SYSPAL_STATIC);
    std::vector<PALETTEENTRY> entries(254, PALETTEENTRY{7, 7, 7, PC_RESERVED});
    HPALETTE palette = Make(entries);
    SelectPalette(dc, palette, FALSE);
    EXPECT_EQ(RealizePalette(dc), 254u);
    EXPECT_EQ(platform::SystemPaletteColour(0), RGB(0, 0, 0));
    EXPECT_EQ(platform::SystemPaletteColour(1), RGB(7, 7, 7));
    EXPECT_EQ(platform::SystemPaletteColour(254), RGB(7, 7, 7));
    EXPECT_EQ(platform::SystemPaletteColour(255), RGB(255, 255, 255));
    // Back to the static colours.
    EXPECT_EQ(SetSystemPaletteUse(dc, SYSPAL_STATIC), SYSPAL_NOSTATIC);
    EXPECT_EQ(platform::SystemPaletteColour(1), RGB(128, 0, 0));
    ReleaseDC(window, dc);
}

// Only the active window and the windows inside it realize in the foreground; the others map
// their colours to what the hardware shows and take no entry.
TEST_F(Palette, InactiveWindowsRealizeInTheBackground) {
    HWND active = MakeWindow();
    HWND child = MakeWindow(WS_CHILD, active);
    HWND inactive = MakeWindow();
    SetActiveWindow(active);
    struct Case {
        HWND window;
        bool foreground;
    };
    const Case cases[] = {
        {inactive, false},
        {nullptr,  false},
        {child,    true },
        {active,   true }
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.foreground ? "foreground" : "background");
        platform::testing::ResetPalettes();
        HDC dc = GetDC(c.window);
        HPALETTE palette = Make({
            {1,   2, 3, PC_RESERVED},
            {255, 0, 0, 0          }
        });
        HPALETTE previous = SelectPalette(dc, palette, FALSE);
        ASSERT_NE(previous, nullptr);
        EXPECT_EQ(RealizePalette(dc), c.foreground ? 1u : 0u);
        EXPECT_EQ(platform::SystemPaletteColour(10), c.foreground ? RGB(1, 2, 3) : RGB(0, 0, 0));
        // Either way a colour maps to an entry showing it.
        EXPECT_EQ(GetNearestColor(dc, PALETTEINDEX(1)), RGB(255, 0, 0));
        SelectPalette(dc, previous, FALSE);
        ReleaseDC(c.window, dc);
        EXPECT_TRUE(DeleteObject(reinterpret_cast<HGDIOBJ>(palette)));
    }
}

TEST_F(Palette, TrueColourHasNoSystemPalette) {
    platform::testing::SetDisplayMode({640, 480, 24});
    HDC dc = GetDC(nullptr);
    PALETTEENTRY entry{};
    EXPECT_EQ(GetSystemPaletteEntries(dc, 0, 1, &entry), 0u);
    EXPECT_EQ(SetSystemPaletteUse(dc, SYSPAL_NOSTATIC), SYSPAL_ERROR);
    HPALETTE palette = Make({{10, 20, 30, 0}});
    ASSERT_NE(palette, nullptr);
    ASSERT_NE(SelectPalette(dc, palette, FALSE), nullptr);
    EXPECT_EQ(RealizePalette(dc), 0u);
    EXPECT_EQ(GetNearestColor(dc, RGB(1, 2, 3)), RGB(1, 2, 3));
    EXPECT_EQ(GetNearestColor(dc, PALETTEINDEX(0)), RGB(10, 20, 30));
    ReleaseDC(nullptr, dc);
    EXPECT_TRUE(DeleteObject(reinterpret_cast<HGDIOBJ>(palette)));
    // Bad palettes.
    LOGPALETTE empty{0x300, 0, {}};
    EXPECT_EQ(CreatePalette(&empty), nullptr);
    LOGPALETTE version{0x200, 1, {}};
    EXPECT_EQ(CreatePalette(&version), nullptr);
}

// The 16-colour display has 16 colour registers and no palette: colours are matched against
// the registers (never the 256-entry system palette), a pixel shows its register's colour, and
// a register written anew changes both what its pixels show and what colours match.
TEST_F(Palette, SixteenColoursMatchTheColourRegisters) {
    platform::testing::SetDisplayMode({640, 480, 4});
    platform::testing::ResetColourRegisters();
    HWND window = MakeWindow(WS_POPUP | WS_VISIBLE);
    SetActiveWindow(window);
    HDC dc = GetDC(window);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    struct Case {
        COLORREF colour;
        int index;      // the register it matches
        COLORREF shown; // that register's colour
    };
    const Case cases[] = {
        {RGB(255, 255, 255), 15, RGB(255, 255, 255)}, // not system-palette entry 255
        {RGB(0,   0,   160), 1,  RGB(0,   0,   170)},
        {RGB(100, 100, 100), 8,  RGB(85,  85,  85) },
        {RGB(192, 192, 192), 7,  RGB(170, 170, 170)}, // not the static light grey, entry 7
        {RGB(250, 90,  80),  12, RGB(255, 85,  85) },
        {RGB(160, 80,  10),  6,  RGB(170, 85,  0)  },
    };
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 8, 1);
    HGDIOBJ old = SelectObject(memory, bitmap);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case &c = cases[i];
        HBRUSH brush = CreateSolidBrush(c.colour);
        RECT box = {static_cast<LONG>(i), 0, static_cast<LONG>(i + 1), 1};
        FillRect(dc, &box, brush);
        FillRect(memory, &box, brush);
        DeleteObject(brush);
        EXPECT_EQ(platform::testing::ScreenPixel(origin.x + static_cast<int>(i), origin.y),
                  c.shown);
        EXPECT_EQ(GetPixel(memory, static_cast<int>(i), 0), c.shown);
        EXPECT_EQ(GetNearestColor(dc, c.colour), c.shown);
        // A 4-bit DIB of the bitmap holds the register numbers.
        struct {
            BITMAPINFOHEADER header;
            RGBQUAD colours[16];
        } info{};
        info.header = {sizeof(BITMAPINFOHEADER), 8, 1, 1, 4, BI_RGB, 0, 0, 0, 0, 0};
        std::uint8_t row[4] = {};
        ASSERT_EQ(GetDIBits(memory, bitmap, 0, 1, row, reinterpret_cast<BITMAPINFO *>(&info),
                            DIB_RGB_COLORS),
                  1);
        EXPECT_EQ(row[i / 2] >> (i % 2 == 0 ? 4 : 0) & 0xF, c.index);
        const RGBQUAD &entry = info.colours[c.index];
        EXPECT_EQ(RGB(entry.rgbRed, entry.rgbGreen, entry.rgbBlue), c.shown);
    }
    // An explicit palette entry names a register.
    std::vector<PALETTEENTRY> identity(16);
    for (int i = 0; i < 16; ++i) {
        identity[i] = {static_cast<BYTE>(i), 0, 0, PC_EXPLICIT};
    }
    HPALETTE explicitEntries = Make(identity);
    HPALETTE previous = SelectPalette(dc, explicitEntries, FALSE);
    EXPECT_EQ(GetNearestColor(dc, PALETTEINDEX(9)), RGB(85, 85, 255));
    EXPECT_EQ(GetNearestColor(dc, PALETTEINDEX(6)), RGB(170, 85, 0));
    SelectPalette(dc, previous, FALSE);
    DeleteObject(reinterpret_cast<HGDIOBJ>(explicitEntries));
    // Register 12 becomes a dark olive (6-bit 20 widens to 81): its pixel shows it, and the
    // light red matches register 6 (brown) instead.
    const std::uint8_t olive[3] = {20, 20, 0};
    platform::WriteColourRegister(12, olive);
    EXPECT_EQ(platform::testing::ScreenPixel(origin.x + 4, origin.y), RGB(81, 81, 0));
    EXPECT_EQ(GetNearestColor(dc, RGB(250, 90, 80)), RGB(170, 85, 0));
    EXPECT_EQ(GetNearestColor(dc, RGB(70, 75, 5)), RGB(81, 81, 0));
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, dc);
    platform::testing::ResetColourRegisters();
}

TEST(MulDiv, RoundsHalfAwayFromZero) {
    struct Case {
        int number, numerator, denominator, result;
    };
    const Case cases[] = {
        {1,          65535, 7,     9362       },
        {1,          3,     2,     2          },
        {-1,         3,     2,     -2         },
        {5,          1,     0,     -1         },
        {0x7FFFFFFF, 2,     1,     -1         },
        {0x7FFFFFFF, 2,     2,     0x7FFFFFFF },
        {255,        65536, 256,   65280      },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.result)
            << c.number << " " << c.numerator << " " << c.denominator;
    }
}

} // namespace
