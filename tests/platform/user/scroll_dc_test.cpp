// ScrollDC: the pixels a window shows move inside its DC; what was covered or scrolled in is
// reported for repainting instead of being copied.
#include <windows.h>

#include "tests/platform/recording_window.h"

namespace tx_test {
namespace {

using ScrollDCTest = UserTest;

constexpr int kWidth = 120;
constexpr int kHeight = 80;

HWND Make(int x, int y, int w, int h) {
    return CreateWindowExA(0, kRecordingClass, "w", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr,
                           nullptr, nullptr, nullptr);
}

// Every pixel names its own place, so a moved pixel tells where it came from.
COLORREF Mark(int x, int y) {
    return RGB(x, y, 7);
}

void PaintMarks(HDC dc) {
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            SetPixel(dc, x, y, Mark(x, y));
        }
    }
}

bool Inside(const RECT &r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

TEST_F(ScrollDCTest, PixelsMoveInEveryDirectionAndTheRestIsReported) {
    struct Case {
        int dx;
        int dy;
    };
    const Case cases[] = {
        {30,  20 },
        {-25, -10},
        {17,  -33},
        {-40, 0  },
        {0,   15 },
    };
    HWND hwnd = Make(0, 0, kWidth, kHeight);
    ASSERT_NE(hwnd, nullptr);
    HDC dc = GetDC(hwnd);
    ASSERT_NE(dc, nullptr);
    const RECT client = {0, 0, kWidth, kHeight};
    HRGN update = CreateRectRgn(0, 0, 0, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "dx " << c.dx << " dy " << c.dy);
        PaintMarks(dc);
        RECT updateBox{};
        ASSERT_TRUE(ScrollDC(dc, c.dx, c.dy, &client, &client, update, &updateBox));
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                bool fromInside = Inside(client, x - c.dx, y - c.dy);
                COLORREF want = fromInside ? Mark(x - c.dx, y - c.dy) : Mark(x, y);
                ASSERT_EQ(GetPixel(dc, x, y), want) << "at " << x << "," << y;
                ASSERT_EQ(PtInRegion(update, x, y) != FALSE, !fromInside)
                    << "update at " << x << "," << y;
            }
        }
    }
    DeleteObject(update);
    ReleaseDC(hwnd, dc);
}

TEST_F(ScrollDCTest, CoveredSourceAndTheClipRectangleLimitTheCopy) {
    HWND hwnd = Make(0, 0, kWidth, kHeight);
    HDC dc = GetDC(hwnd);
    ASSERT_NE(dc, nullptr);
    PaintMarks(dc);
    // Another window covers the client area's columns 0 to 19.
    HWND cover = Make(0, 0, 20, kHeight);
    ASSERT_NE(cover, nullptr);
    const RECT scroll = {0, 0, 60, 40};
    const RECT clip = {0, 0, 100, 30};
    HRGN update = CreateRectRgn(0, 0, 0, 0);
    ASSERT_TRUE(ScrollDC(dc, 30, 5, &scroll, &clip, update, nullptr));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 20; x < kWidth; ++x) {
            bool destination = x >= 30 && x < 90 && y >= 5 && y < 30;
            bool readable = destination && x - 30 >= 20;
            COLORREF want = readable ? Mark(x - 30, y - 5) : Mark(x, y);
            ASSERT_EQ(GetPixel(dc, x, y), want) << "at " << x << "," << y;
            bool touched = (x < 60 && y < 30) || destination;
            ASSERT_EQ(PtInRegion(update, x, y) != FALSE, touched && !readable)
                << "update at " << x << "," << y;
        }
    }
    EXPECT_FALSE(PtInRegion(update, 5, 5)) << "a covered pixel is not the DC's to repaint";
    DeleteObject(update);
    ReleaseDC(hwnd, dc);
    SetLastError(0);
    EXPECT_FALSE(ScrollDC(dc, 1, 1, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

} // namespace
} // namespace tx_test
