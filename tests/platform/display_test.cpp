#include <cstdint>

#include <gtest/gtest.h>

#include <windows.h>

#include "platform/gdi/display.h"
#include "platform/testing/display.h"

namespace {

class Display : public ::testing::Test {
  protected:
    void TearDown() override { platform::testing::ResetDisplayMode(); }
};

TEST_F(Display, ParsesTheScreenSetting) {
    struct Case {
        const char *text;
        bool valid;
        platform::DisplayMode mode;
    };
    const Case cases[] = {
        {"1280x1024x24",  true,  {1280, 1024, 24}},
        {"1024x768x8",    true,  {1024, 768, 8}  },
        {"640x480x4",     true,  {640, 480, 4}   },
        {"64x8192x24",    true,  {64, 8192, 24}  },
        {"1024x768x16",   false, {}              },
        {"1024x768",      false, {}              },
        {"1024x768x24x1", false, {}              },
        {"63x768x24",     false, {}              },
        {"1024x8193x8",   false, {}              },
        {"-1024x768x8",   false, {}              },
        {"1024X768X8",    false, {}              },
        {"",              false, {}              },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<platform::DisplayMode> mode = platform::ParseDisplayMode(c.text);
        ASSERT_EQ(mode.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(mode->width, c.mode.width);
            EXPECT_EQ(mode->height, c.mode.height);
            EXPECT_EQ(mode->bitsPerPixel, c.mode.bitsPerPixel);
        }
    }
}

TEST_F(Display, TrueColourCapabilities) {
    platform::testing::SetDisplayMode({1280, 1024, 24});
    HDC dc = GetDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1280);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 1024);
    EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), 339); // 1280 pixels at 96 per inch
    EXPECT_EQ(GetDeviceCaps(dc, VERTSIZE), 271);
    EXPECT_EQ(GetDeviceCaps(dc, PLANES), 1);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 24);
    EXPECT_EQ(GetDeviceCaps(dc, NUMCOLORS), -1);
    EXPECT_EQ(GetDeviceCaps(dc, SIZEPALETTE), 0);
    EXPECT_EQ(GetDeviceCaps(dc, NUMRESERVED), 0);
    EXPECT_EQ(GetDeviceCaps(dc, COLORRES), 24);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASDISPLAY);
    int caps = GetDeviceCaps(dc, RASTERCAPS);
    int needed = RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT;
    EXPECT_EQ(caps & needed, needed);
    EXPECT_EQ(caps & RC_PALETTE, 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CXCURSOR), 32);
    EXPECT_EQ(GetSystemMetrics(SM_CYCURSOR), 32);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
}

TEST_F(Display, PaletteCapabilities) {
    platform::testing::SetDisplayMode({1024, 768, 8});
    HDC dc = GetDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 8);
    EXPECT_EQ(GetDeviceCaps(dc, PLANES), 1);
    EXPECT_NE(GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE, 0);
    EXPECT_EQ(GetDeviceCaps(dc, SIZEPALETTE), 256);
    EXPECT_EQ(GetDeviceCaps(dc, NUMRESERVED), 20);
    EXPECT_EQ(GetDeviceCaps(dc, NUMCOLORS), 20);
    EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), 271);
    EXPECT_EQ(GetDeviceCaps(dc, VERTSIZE), 203);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
}

TEST_F(Display, ReleasedAndForeignDCsAreRefused) {
    int open = platform::testing::OpenDisplayDCCount();
    HDC first = GetDC(nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(platform::testing::OpenDisplayDCCount(), open + 1);
    EXPECT_EQ(ReleaseDC(nullptr, first), 1);
    EXPECT_EQ(platform::testing::OpenDisplayDCCount(), open);
    // The slot is reused with a new generation: the old handle stays invalid.
    HDC second = GetDC(nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(GetDeviceCaps(first, BITSPIXEL), 0);
    EXPECT_EQ(ReleaseDC(nullptr, first), 0);
    EXPECT_EQ(GetDeviceCaps(nullptr, BITSPIXEL), 0);
    EXPECT_EQ(GetSystemMetrics(9999), 0);
    EXPECT_EQ(ReleaseDC(nullptr, second), 1);
}

TEST_F(Display, WindowDCs) {
    HWND desktop = GetDesktopWindow();
    HDC dc = GetDC(desktop);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(ReleaseDC(nullptr, dc), 0); // not the window it was given for
    EXPECT_EQ(ReleaseDC(desktop, dc), 1);
    // A handle that names no window gets no DC.
    HWND stale = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7FFF0FFF));
    SetLastError(0);
    EXPECT_EQ(GetDC(stale), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(GetWindowDC(stale), nullptr);
}

} // namespace
