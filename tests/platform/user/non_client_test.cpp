// What USER paints itself: the paint messages of an uncovered window in Windows' order, frames
// in the caption colours of their activation, the desktop where nothing covers it, and the hit
// test and client calculation that match the frame.
#include <algorithm>
#include <optional>

#include "platform/testing/desktop_driver.h"
#include "platform/testing/screen_picture.h"
#include "tests/platform/recording_window.h"

namespace tx_test {
namespace {

using NonClientTest = UserTest;

HWND Make(DWORD style, int x, int y, int w, int h, const char *title = "w",
          const char *windowClass = kRecordingClass) {
    return CreateWindowExA(0, windowClass, title, style, x, y, w, h, nullptr, nullptr, nullptr,
                           nullptr);
}

// A recording class whose background the default procedure erases with a system colour.
constexpr const char *kBrushedClass = "TxBrushedWindow";

void RegisterBrushedClass() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingWindowProc;
    wc.lpszClassName = kBrushedClass;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
    ASSERT_NE(RegisterClassA(&wc), 0);
}

// The paint messages a window received, in order.
std::vector<UINT> PaintMessagesOf(HWND hwnd) {
    std::vector<UINT> messages;
    for (const ReceivedMessage &m : received) {
        if (m.hwnd == hwnd &&
            (m.message == WM_NCPAINT || m.message == WM_ERASEBKGND || m.message == WM_PAINT)) {
            messages.push_back(m.message);
        }
    }
    return messages;
}

void DispatchAll() {
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&msg);
    }
}

COLORREF Pixel(int x, int y) {
    return platform::testing::ScreenPixel(x, y);
}

TEST_F(NonClientTest, UncoveredWindowGetsFramePaintThenEraseThenPaint) {
    // The window above covers part of the lower one's caption and client area, then leaves.
    struct Case {
        const char *how;
        std::function<void(HWND)> leave;
    } cases[] = {
        {"moved",     [](HWND above) { MoveWindow(above, 600, 500, 100, 100, TRUE); }},
        {"resized",   [](HWND above) { MoveWindow(above, 50, 10, 10, 10, TRUE); }    },
        {"hidden",    [](HWND above) { ShowWindow(above, SW_HIDE); }                 },
        {"minimised", [](HWND above) { ShowWindow(above, SW_MINIMIZE); }             },
        {"destroyed", [](HWND above) { DestroyWindow(above); }                       },
        {"lowered",
         [](HWND above) {
             SetWindowPos(above, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
         }                                                                           },
    };
    RegisterBrushedClass();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        HWND below = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200, "w", kBrushedClass);
        HWND above = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 0, 100, 100);
        DispatchAll();
        received.clear();
        c.leave(above);
        DispatchAll();
        EXPECT_EQ(PaintMessagesOf(below), (std::vector<UINT>{WM_NCPAINT, WM_ERASEBKGND, WM_PAINT}));
        // Erased with the class's colour where the window above was.
        EXPECT_EQ(Pixel(60, 80), GetSysColor(COLOR_WINDOW));
        RECT update{};
        EXPECT_FALSE(GetUpdateRect(below, &update, FALSE));
        DestroyWindow(below);
        if (IsWindow(above)) {
            DestroyWindow(above);
        }
        DispatchAll();
    }
}

TEST_F(NonClientTest, CaptionColoursFollowActivation) {
    HWND first = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100);
    // A caption pixel left of the system-menu icon: frame 4, then one pixel of caption.
    POINT caption{10 + 4 + 1, 10 + 4 + 8};
    EXPECT_EQ(Pixel(caption.x, caption.y), GetSysColor(COLOR_ACTIVECAPTION));
    HWND second = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 10, 200, 100);
    ASSERT_EQ(GetActiveWindow(), second);
    EXPECT_EQ(Pixel(caption.x, caption.y), GetSysColor(COLOR_INACTIVECAPTION));
    EXPECT_EQ(Pixel(300 + 5, 10 + 12), GetSysColor(COLOR_ACTIVECAPTION));
    SetActiveWindow(first);
    EXPECT_EQ(Pixel(caption.x, caption.y), GetSysColor(COLOR_ACTIVECAPTION));
    EXPECT_EQ(Pixel(300 + 5, 10 + 12), GetSysColor(COLOR_INACTIVECAPTION));
}

TEST_F(NonClientTest, CaptionShowsItsTextAndANewTextAtOnce) {
    HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 100, "");
    // The text starts after the frame (4), the icon (2 + 16) and a gap of 2.
    RECT text{10 + 4 + 20, 10 + 4, 10 + 4 + 120, 10 + 4 + 18};
    auto inked = [&] {
        int count = 0;
        for (int y = text.top; y < text.bottom; ++y) {
            for (int x = text.left; x < text.right; ++x) {
                count += Pixel(x, y) == GetSysColor(COLOR_CAPTIONTEXT) ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_EQ(inked(), 0);
    ASSERT_TRUE(SetWindowTextA(hwnd, "Tessellan/X"));
    EXPECT_GT(inked(), 30);
}

TEST_F(NonClientTest, DesktopShowsWhereNoWindowCovers) {
    HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 100);
    EXPECT_EQ(Pixel(50, 50), GetSysColor(COLOR_DESKTOP));
    EXPECT_NE(Pixel(100, 100), GetSysColor(COLOR_DESKTOP));
    // The client area is the program's: what it shows is not the desktop's business, but once
    // the window goes its whole rectangle shows the desktop again.
    DestroyWindow(hwnd);
    for (POINT p : {
             POINT{100, 100},
             POINT{150, 150},
             POINT{299, 199}
    }) {
        EXPECT_EQ(Pixel(p.x, p.y), GetSysColor(COLOR_DESKTOP)) << p.x << "," << p.y;
    }
}

TEST_F(NonClientTest, MovedWindowCarriesItsPixels) {
    HWND hwnd = Make(WS_POPUP | WS_VISIBLE, 100, 100, 50, 50);
    HDC dc = GetDC(hwnd);
    SetBkColor(dc, RGB(1, 2, 3));
    RECT box{10, 10, 20, 20};
    ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
    ReleaseDC(hwnd, dc);
    MoveWindow(hwnd, 130, 140, 50, 50, TRUE);
    EXPECT_EQ(Pixel(140, 150), RGB(1, 2, 3));
    EXPECT_EQ(Pixel(110, 110), GetSysColor(COLOR_DESKTOP));
}

TEST_F(NonClientTest, WindowDrawingStopsAtWindowsAbove) {
    // Both kinds of window DC draw only where the window shows; another program's window above
    // keeps its pixels.
    struct Case {
        const char *name;
        HDC (*get)(HWND);
        bool foreign;
    };
    const Case cases[] = {
        {"client DC",                GetDC,       false},
        {"window DC",                GetWindowDC, false},
        {"client DC, foreign cover", GetDC,       true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HWND below = Make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
        HWND cover = c.foreign ? platform::testing::CreateForeignWindow(50, 0, 100, 100, "other")
                               : Make(WS_POPUP | WS_VISIBLE, 50, 0, 100, 100);
        COLORREF above = Pixel(60, 10);
        HDC dc = c.get(below);
        SetBkColor(dc, RGB(9, 9, 9));
        RECT box{0, 0, 100, 100};
        ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
        ReleaseDC(below, dc);
        EXPECT_EQ(Pixel(10, 10), RGB(9, 9, 9));
        EXPECT_EQ(Pixel(60, 10), above);
        DestroyWindow(cover);
        DestroyWindow(below);
    }
}

TEST_F(NonClientTest, CaptionAboveTheScreenStaysWhereItWasPut) {
    HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, -30, 200, 100);
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    EXPECT_EQ(rect.top, -30);
    // What reaches the screen is the frame's lower part: its edges at the sides of row 0.
    EXPECT_EQ(Pixel(50, 0), GetSysColor(COLOR_3DLIGHT));
    EXPECT_EQ(Pixel(51, 0), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(Pixel(249, 0), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(Pixel(248, 0), GetSysColor(COLOR_BTNSHADOW));
}

TEST_F(NonClientTest, FramesArePaintedWholeUpToTheClientArea) {
    // Each frame paints every pixel between its outer edge and its client area: its innermost
    // ring in the frame's fill, the caption down to one line of button face above the client.
    struct Case {
        const char *name;
        DWORD style;
        int border;
        int fill; // the colour of the rings inside the two edge rings
    } cases[] = {
        {"sizing frame", WS_OVERLAPPEDWINDOW,                4, COLOR_ACTIVEBORDER},
        {"dialog frame", WS_POPUP | WS_CAPTION | WS_SYSMENU, 3, COLOR_BTNFACE     },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int kLeft = 100, kTop = 100, kWidth = 206, kHeight = 125;
        HWND hwnd = Make(c.style | WS_VISIBLE, kLeft, kTop, kWidth, kHeight, "");
        DispatchAll();
        ASSERT_EQ(GetActiveWindow(), hwnd);
        POINT client{0, 0};
        ClientToScreen(hwnd, &client);
        ASSERT_EQ(client.x, kLeft + c.border);
        const int b = c.border;
        auto expectRun = [&](int x0, int y0, int x1, int y1, int colourIndex, const char *part) {
            int wrong = 0;
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    wrong += Pixel(kLeft + x, kTop + y) == GetSysColor(colourIndex) ? 0 : 1;
                }
            }
            EXPECT_EQ(wrong, 0) << part;
        };
        const int r = b - 1; // the innermost ring
        expectRun(r, r, kWidth - r, r + 1, c.fill, "ring top");
        expectRun(r, r, r + 1, kHeight - r, c.fill, "ring left");
        expectRun(kWidth - r - 1, r, kWidth - r, kHeight - r, c.fill, "ring right");
        expectRun(r, kHeight - r - 1, kWidth - r, kHeight - r, c.fill, "ring bottom");
        const int clientTop = client.y - kTop;
        expectRun(b, clientTop - 3, kWidth - b, clientTop - 1, COLOR_ACTIVECAPTION, "caption");
        expectRun(b, clientTop - 1, kWidth - b, clientTop, COLOR_BTNFACE, "under the caption");
        DestroyWindow(hwnd);
        DispatchAll();
    }
}

TEST_F(NonClientTest, HitTestAndClientCalculationMatchTheFrame) {
    HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 208, 177);
    struct Case {
        POINT at;
        LRESULT expected;
    } cases[] = {
        {{150, 110}, HTCAPTION    },
        {{150, 150}, HTCLIENT     },
        {{300, 108}, HTCLOSE      },
        {{280, 108}, HTMAXBUTTON  },
        {{264, 108}, HTMINBUTTON  },
        {{110, 110}, HTSYSMENU    },
        {{101, 200}, HTLEFT       },
        {{306, 275}, HTBOTTOMRIGHT},
        {{100, 100}, HTTOPLEFT    },
        {{150, 101}, HTTOP        },
        {{400, 400}, HTNOWHERE    },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
        EXPECT_EQ(SendMessageA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(c.at.x, c.at.y)), c.expected);
    }
    RECT rect{100, 100, 308, 277};
    SendMessageA(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&rect));
    RECT client{};
    GetClientRect(hwnd, &client);
    EXPECT_EQ(rect.left, 100 + GetSystemMetrics(SM_CXFRAME));
    EXPECT_EQ(rect.top, 100 + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION));
    EXPECT_EQ(rect.right - rect.left, client.right);
    EXPECT_EQ(rect.bottom - rect.top, client.bottom);
}

TEST_F(NonClientTest, CaptionBoxesFollowTheStyle) {
    // A window at (100, 100, 300, 250): close box at x 278..293, maximise 260..275, minimise
    // 244..259, all at y 106..119. The box whose style bit is missing beside a present one is
    // greyed; with neither bit there is neither box, the close box stays.
    constexpr DWORD kAll = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    constexpr RECT kClose{278, 106, 294, 120};
    constexpr RECT kMaximise{260, 106, 276, 120};
    constexpr RECT kMinimise{244, 106, 260, 120};
    enum Look { Live, Greyed, Absent };
    struct Case {
        const char *name;
        DWORD style;
        Look minimise, maximise;
    } cases[] = {
        {"both", kAll, Live, Live},
        {"without WS_MAXIMIZEBOX", kAll & ~WS_MAXIMIZEBOX, Live, Greyed},
        {"without WS_MINIMIZEBOX", kAll & ~WS_MINIMIZEBOX, Greyed, Live},
        {"without either", kAll & ~(WS_MINIMIZEBOX | WS_MAXIMIZEBOX), Absent, Absent},
    };
    // The colours inside a box's face (within its two rings).
    auto count = [](const RECT &box, int colourIndex) {
        int n = 0;
        for (int y = box.top + 2; y < box.bottom - 2; ++y) {
            for (int x = box.left + 2; x < box.right - 2; ++x) {
                n += Pixel(x, y) == GetSysColor(colourIndex) ? 1 : 0;
            }
        }
        return n;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HWND hwnd = Make(c.style, 100, 100, 200, 150);
        DispatchAll();
        EXPECT_GT(count(kClose, COLOR_BTNTEXT), 10);
        const std::pair<RECT, Look> boxes[] = {{kMinimise, c.minimise}, {kMaximise, c.maximise}};
        const LRESULT hits[] = {HTMINBUTTON, HTMAXBUTTON};
        for (std::size_t i = 0; i < 2; ++i) {
            const auto &[box, look] = boxes[i];
            SCOPED_TRACE(i == 0 ? "minimise" : "maximise");
            const int ink = count(box, COLOR_BTNTEXT);
            const int grey = count(box, COLOR_GRAYTEXT);
            const int caption = count(box, COLOR_ACTIVECAPTION);
            switch (look) {
            case Live:
                EXPECT_GT(ink, 10);
                EXPECT_EQ(grey, 0);
                break;
            case Greyed:
                EXPECT_EQ(ink, 0);
                EXPECT_GT(grey, 10);
                break;
            case Absent:
                EXPECT_EQ(ink + grey, 0);
                EXPECT_EQ(caption, (box.right - box.left - 4) * (box.bottom - box.top - 4));
                break;
            }
            const POINT middle{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
            EXPECT_EQ(SendMessageA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(middle.x, middle.y)),
                      look == Absent ? HTCAPTION : hits[i]);
        }
        DestroyWindow(hwnd);
        DispatchAll();
    }
}

TEST_F(NonClientTest, MinimisedWindowPaintsItsIconOnItsSmallCaption) {
    // One window paints its own icon (WM_PAINTICON) in a colour no frame uses; the other leaves
    // it to the default procedure, which draws the standard small icon.
    const COLORREF own = RGB(200, 0, 200);
    HWND painter = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, "painter");
    HWND plain = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 10, 200, 100, "plain");
    RECT painted{};
    messageHook = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (hwnd != painter || message != WM_PAINTICON) {
            return std::nullopt;
        }
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(hwnd, &paint);
        GetClientRect(hwnd, &painted);
        HBRUSH brush = CreateSolidBrush(own);
        FillRect(dc, &painted, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &paint);
        return 0;
    };
    ShowWindow(painter, SW_MINIMIZE);
    ShowWindow(plain, SW_MINIMIZE);
    DispatchAll();
    RECT a{};
    RECT b{};
    GetWindowRect(painter, &a);
    GetWindowRect(plain, &b);
    // The icon is the minimised window's client area: 16 x 16, at the left of its caption bar
    // (3 pixels inside the plate) and one pixel into it.
    EXPECT_EQ(painted.right, 16);
    EXPECT_EQ(painted.bottom, 16);
    RECT client{};
    GetClientRect(plain, &client);
    EXPECT_EQ(client.right, 16);
    POINT origin{};
    ClientToScreen(plain, &origin);
    EXPECT_EQ(origin.x, b.left + 4);
    EXPECT_EQ(origin.y, b.top + 4);
    auto check = [&](const char *when) {
        const COLORREF caption = Pixel(a.left + 3, a.top + 12);
        EXPECT_TRUE(caption == GetSysColor(COLOR_ACTIVECAPTION) ||
                    caption == GetSysColor(COLOR_INACTIVECAPTION))
            << when;
        for (POINT p : {POINT{4, 4}, POINT{19, 19}, POINT{12, 12}}) {
            EXPECT_EQ(Pixel(a.left + p.x, a.top + p.y), own) << when << " " << p.x << "," << p.y;
        }
        EXPECT_EQ(Pixel(a.left + 20, a.top + 12), caption) << when;
        // The standard icon: a white page with a caption-coloured bar, on the caption.
        const COLORREF plainCaption = Pixel(b.left + 3, b.top + 12);
        EXPECT_EQ(Pixel(b.left + 4 + 8, b.top + 4 + 9), GetSysColor(COLOR_WINDOW)) << when;
        EXPECT_EQ(Pixel(b.left + 4 + 8, b.top + 4 + 4), GetSysColor(COLOR_ACTIVECAPTION)) << when;
        EXPECT_EQ(Pixel(b.left + 4, b.top + 4), plainCaption) << when;
    };
    check("minimised");
    // A caption painted again in the other activation's colours gets its icon again.
    SetActiveWindow(painter);
    DispatchAll();
    check("painter active");
    SetActiveWindow(plain);
    DispatchAll();
    check("plain active");
    // Restored, the client area is the window's own again.
    ShowWindow(painter, SW_RESTORE);
    GetClientRect(painter, &client);
    EXPECT_EQ(client.right, 200 - 8);
}

} // namespace
} // namespace tx_test
