// Windows of a CS_SAVEBITS class (menus) keep the screen's pixels under them while they show
// and put them back when they hide; what was drawn, invalidated or changed under them
// meanwhile is not put back but painted as usual.
#include <functional>
#include <vector>

#include <windows.h>

#include "platform/user/window.h"
#include "tests/platform/recording_window.h"

namespace tx_test {
namespace {

using SaveBitsTest = UserTest;

constexpr const char *kSavingClass = "TxSavingWindow";
constexpr COLORREF kInk = RGB(0, 0, 0);
constexpr COLORREF kPaper = RGB(255, 255, 255);
constexpr COLORREF kMenu = RGB(200, 0, 0);
constexpr COLORREF kOther = RGB(0, 0, 200);
// The window under: 200 x 200 at the screen's corner, ink on its left half. The saving window
// lies over both halves and over the desktop beyond the window's right edge.
constexpr RECT kUnder = {0, 0, 200, 200};
constexpr RECT kSaving = {150, 50, 250, 150};

// A fill through a DC of the window; with clipped, the DC's clip region is the rectangle, as
// the X server's drawing always has one.
void Fill(HWND hwnd, const RECT &rect, COLORREF colour, bool clipped = false) {
    HDC dc = GetDC(hwnd);
    if (clipped) {
        HRGN clip = CreateRectRgn(rect.left, rect.top, rect.right, rect.bottom);
        SelectClipRgn(dc, clip);
        DeleteObject(clip);
    }
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
    ReleaseDC(hwnd, dc);
}

COLORREF Drawn(int x, int y) {
    HDC dc = GetDC(nullptr);
    COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(nullptr, dc);
    return colour;
}

TEST_F(SaveBitsTest, PixelsComeBackWhereNothingChangedUnderTheWindow) {
    WNDCLASSA saving{};
    saving.style = CS_SAVEBITS;
    saving.lpfnWndProc = RecordingWindowProc;
    saving.lpszClassName = kSavingClass;
    ASSERT_NE(RegisterClassA(&saving), 0);
    using Others = std::vector<HWND>;
    struct Case {
        const char *name;
        // Windows shown over the window under before the saving window shows, each over the
        // ones before it (screen coordinates); they stay until the saving window hides.
        std::vector<RECT> others;
        std::function<void(HWND under, HWND saver, const Others &others)> meanwhile;
        RECT repainted; // in the window under (screen coordinates too)
        // What each of the others paints when the saving window hides (screen coordinates).
        std::vector<RECT> othersRepainted;
    } cases[] = {
        {"nothing", {}, [](HWND, HWND, const Others &) {}, {}, {}},
        {"its own painting", {},
         [](HWND, HWND saver, const Others &) {
             InvalidateRect(saver, nullptr, TRUE);
             Fill(saver, RECT{0, 0, 100, 100}, kOther);
         },
         {}, {}},
        {"drawn under it", {},
         [](HWND under, HWND, const Others &) {
             Fill(under, RECT{160, 60, 180, 80}, kOther, true);
         },
         {160, 60, 180, 80}, {}},
        // What a drawing without a clip region reaches is not known: all of the window it
        // could reach under the saving window is painted again.
        {"drawn under it without a clip region", {},
         [](HWND under, HWND, const Others &) { Fill(under, RECT{160, 60, 180, 80}, kOther); },
         {150, 50, 200, 150}, {}},
        {"invalidated under it", {},
         [](HWND under, HWND, const Others &) {
             RECT part{170, 100, 190, 120};
             InvalidateRect(under, &part, TRUE);
         },
         {170, 100, 190, 120}, {}},
        {"another window shown and hidden under it", {},
         [](HWND, HWND, const Others &) {
             HWND other = CreateWindowExA(0, kRecordingClass, "other", WS_POPUP | WS_VISIBLE, 140,
                                          130, 30, 40, nullptr, nullptr, nullptr, nullptr);
             DestroyWindow(other);
         },
         {150, 130, 170, 150}, {}},
        // Windows that show before and after: what the saving window hides of them once they
        // changed is theirs, not what was kept.
        {"another window moved under it and left there", {{100, 160, 140, 200}},
         [](HWND, HWND, const Others &others) {
             SetWindowPos(others[0], nullptr, 160, 60, 0, 0,
                          SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
         },
         {}, {{160, 60, 200, 100}}},
        {"another window resized under it", {{230, 60, 270, 100}},
         [](HWND, HWND, const Others &others) {
             SetWindowPos(others[0], nullptr, 0, 0, 40, 80,
                          SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
         },
         {}, {{230, 60, 250, 140}}},
        {"another window raised under it", {{220, 80, 240, 100}, {210, 60, 250, 120}},
         [](HWND, HWND, const Others &others) {
             SetWindowPos(others[0], HWND_TOP, 0, 0, 0, 0,
                          SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
         },
         {}, {{220, 80, 240, 100}, {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HWND under = CreateWindowExA(0, kRecordingClass, "under", WS_POPUP | WS_VISIBLE,
                                     kUnder.left, kUnder.top, kUnder.right, kUnder.bottom,
                                     nullptr, nullptr, nullptr, nullptr);
        Fill(under, kUnder, kPaper);
        Fill(under, RECT{0, 0, 175, 200}, kInk);
        ValidateRect(under, nullptr);
        Others others;
        for (const RECT &r : c.others) {
            HWND other = CreateWindowExA(0, kRecordingClass, "other", WS_POPUP | WS_VISIBLE,
                                         r.left, r.top, r.right - r.left, r.bottom - r.top,
                                         nullptr, nullptr, nullptr, nullptr);
            Fill(other, RECT{0, 0, r.right - r.left, r.bottom - r.top}, kOther);
            ValidateRect(other, nullptr);
            others.push_back(other);
        }
        std::vector<COLORREF> before;
        for (int y = kSaving.top; y < kSaving.bottom; ++y) {
            for (int x = kSaving.left; x < kSaving.right; ++x) {
                before.push_back(Drawn(x, y));
            }
        }
        HWND saver = CreateWindowExA(WS_EX_TOPMOST, kSavingClass, "", WS_POPUP, kSaving.left,
                                     kSaving.top, kSaving.right - kSaving.left,
                                     kSaving.bottom - kSaving.top, nullptr, nullptr, nullptr,
                                     nullptr);
        SetWindowPos(saver, HWND_TOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        Fill(saver, RECT{0, 0, 100, 100}, kMenu);
        ValidateRect(saver, nullptr);
        c.meanwhile(under, saver, others);
        ValidateRect(under, nullptr);
        for (HWND other : others) {
            ValidateRect(other, nullptr);
        }
        DestroyWindow(saver);

        const platform::WindowRecord *record = platform::LookupWindow(under);
        ASSERT_NE(record, nullptr);
        platform::RectSet expected;
        if (!platform::RectEmpty(c.repainted)) {
            expected.Add(c.repainted);
        }
        EXPECT_TRUE(record->update.Equals(expected))
            << "update " << record->update.Area() << " pixels, expected " << expected.Area();
        platform::RectSet repainted = expected;
        for (std::size_t i = 0; i < others.size(); ++i) {
            const platform::WindowRecord *other = platform::LookupWindow(others[i]);
            ASSERT_NE(other, nullptr);
            const RECT want = i < c.othersRepainted.size() ? c.othersRepainted[i] : RECT{};
            platform::RectSet wanted;
            if (!platform::RectEmpty(want)) {
                wanted.Add(want);
                repainted.Add(want);
            }
            RECT place{};
            GetWindowRect(others[i], &place);
            wanted.Offset(-place.left, -place.top);
            EXPECT_TRUE(other->update.Equals(wanted))
                << "other window " << i << ": update " << other->update.Area()
                << " pixels, expected " << wanted.Area();
        }
        int wrong = 0;
        int kept = 0;
        for (int y = kSaving.top; y < kSaving.bottom; ++y) {
            for (int x = kSaving.left; x < kSaving.right; ++x) {
                COLORREF was = before[static_cast<std::size_t>((y - kSaving.top) *
                                                                (kSaving.right - kSaving.left) +
                                                            x - kSaving.left)];
                if (repainted.Contains(POINT{x, y})) {
                    // Not the kept pixels: left as they are until the window paints them.
                    kept += Drawn(x, y) == was ? 1 : 0;
                } else {
                    wrong += Drawn(x, y) != was ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "pixels not put back";
        EXPECT_EQ(kept, 0) << "kept pixels put back over a change";
        for (HWND other : others) {
            DestroyWindow(other);
        }
        DestroyWindow(under);
    }
}

} // namespace
} // namespace tx_test
