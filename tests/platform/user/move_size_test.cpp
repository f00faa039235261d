// The mouse on a window's frame: the move and size loops with their messages, the caption
// buttons, double clicks, input routed when it is taken from the queue, and the arrangement
// of minimised windows.
#include <algorithm>

#include "platform/testing/desktop_driver.h"
#include "platform/testing/kernel.h"
#include "platform/user/move_size.h"
#include "platform/user/non_client.h"
#include "tests/platform/recording_window.h"

namespace tx_test {
namespace {

using MoveSizeTest = UserTest;

HWND Make(DWORD style, int x, int y, int w, int h) {
    return CreateWindowExA(0, kRecordingClass, "w", style, x, y, w, h, nullptr, nullptr, nullptr,
                           nullptr);
}

// The left button at p: pressed (true) or let go; moves to p first.
void Left(POINT p, bool down) {
    platform::testing::InjectMouse(p, 1, down);
}

void MoveTo(POINT p) {
    platform::testing::InjectMouse(p, 0, false);
}

// Dispatches whatever is queued, as a program's message loop does.
void Pump() {
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

RECT RectOf(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

bool IsMouse(UINT message) {
    return (message >= WM_MOUSEFIRST && message <= WM_MBUTTONDBLCLK) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK);
}

// The messages of the frame's own loops, in the order hwnd received them.
std::vector<UINT> LoopMessages(HWND hwnd) {
    std::vector<UINT> kept;
    for (const ReceivedMessage &m : received) {
        switch (m.message) {
        case WM_SYSCOMMAND:
        case WM_ENTERSIZEMOVE:
        case WM_EXITSIZEMOVE:
        case WM_GETMINMAXINFO:
        case WM_MOVING:
        case WM_SIZING:
        case WM_WINDOWPOSCHANGING:
        case WM_WINDOWPOSCHANGED:
        case WM_MOVE:
        case WM_SIZE:
            if (m.hwnd == hwnd) {
                kept.push_back(m.message);
            }
            break;
        default:
            break;
        }
    }
    return kept;
}

TEST_F(MoveSizeTest, CaptionDragMovesTheWindowAndNoWindowGetsTheMouseMeanwhile) {
    // A window whose caption is at y 100..119, and a window under the path of the drag.
    HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 96, 200, 150);
    HWND under = Make(WS_POPUP | WS_VISIBLE, 400, 200, 100, 100);
    SetForegroundWindow(hwnd);
    Pump();
    received.clear();
    Left(POINT{150, 105}, true);
    for (int step = 1; step <= 6; ++step) {
        MoveTo(POINT{150 + 50 * step, 105 + 30 * step});
    }
    Left(POINT{450, 285}, false);
    Pump();
    EXPECT_EQ(RectOf(hwnd).left, 400);
    EXPECT_EQ(RectOf(hwnd).top, 276);
    EXPECT_EQ(GetCapture(), nullptr);
    std::vector<UINT> loop = LoopMessages(hwnd);
    ASSERT_GE(loop.size(), 9u);
    EXPECT_EQ(loop[0], WM_SYSCOMMAND);
    EXPECT_EQ(loop[1], WM_GETMINMAXINFO);
    EXPECT_EQ(loop[2], WM_ENTERSIZEMOVE);
    EXPECT_EQ(loop.back(), WM_EXITSIZEMOVE);
    // Each step: WM_MOVING, then SetWindowPos's WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED and
    // WM_MOVE; nothing sized.
    std::vector<UINT> step{WM_MOVING, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE};
    EXPECT_TRUE(std::equal(step.begin(), step.end(), loop.begin() + 3));
    EXPECT_EQ(std::count(loop.begin(), loop.end(), WM_MOVING), 6);
    EXPECT_EQ(std::count(loop.begin(), loop.end(), WM_SIZE), 0);
    for (const ReceivedMessage &m : received) {
        if (m.message == WM_SYSCOMMAND) {
            EXPECT_EQ(m.wParam, SC_MOVE + HTCAPTION);
        }
    }
    // From the press to the end of the loop no window got a mouse message.
    auto enter = std::find_if(received.begin(), received.end(), [](const ReceivedMessage &m) {
        return m.message == WM_ENTERSIZEMOVE;
    });
    auto exit = std::find_if(received.begin(), received.end(), [](const ReceivedMessage &m) {
        return m.message == WM_EXITSIZEMOVE;
    });
    ASSERT_LT(enter, exit);
    EXPECT_TRUE(std::none_of(enter, exit, [](const ReceivedMessage &m) {
        return IsMouse(m.message);
    }));
    EXPECT_TRUE(std::none_of(received.begin(), received.end(), [&](const ReceivedMessage &m) {
        return m.hwnd == under && IsMouse(m.message);
    }));
    // After the loop the window under the cursor hears of it.
    EXPECT_TRUE(std::any_of(exit, received.end(), [&](const ReceivedMessage &m) {
        return m.hwnd == hwnd && m.message == WM_NCMOUSEMOVE;
    }));
}

TEST_F(MoveSizeTest, EdgeDragSizesWithinTheTrackingLimitsAndEscapePutsBack) {
    struct Case {
        const char *name;
        POINT press; // on the frame of a window at (100, 100, 300, 250)
        POINT to;
        WPARAM edge;
        RECT expected;
    } cases[] = {
        {"bottom-right corner", {298, 248}, {338, 288}, WMSZ_BOTTOMRIGHT, {100, 100, 340, 290}},
        {"left edge", {101, 180}, {61, 200}, WMSZ_LEFT, {60, 100, 300, 250}},
        {"top edge", {200, 101}, {210, 81}, WMSZ_TOP, {100, 80, 300, 250}},
        // The window allows at most 260 x 200.
        {"limited", {298, 248}, {600, 600}, WMSZ_BOTTOMRIGHT, {100, 100, 360, 300}},
    };
    messageHook = [](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message == WM_GETMINMAXINFO) {
            auto *info = reinterpret_cast<MINMAXINFO *>(lParam);
            info->ptMaxTrackSize = POINT{260, 200};
        }
        return std::nullopt;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 150);
        Pump();
        received.clear();
        Left(c.press, true);
        MoveTo(c.to);
        Left(c.to, false);
        Pump();
        RECT r = RectOf(hwnd);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
        std::vector<ReceivedMessage> sizing = ReceivedOf(WM_SIZING);
        ASSERT_FALSE(sizing.empty());
        EXPECT_EQ(sizing.front().wParam, c.edge);
        EXPECT_EQ(ReceivedOf(WM_SYSCOMMAND).front().wParam, SC_SIZE + c.edge);
        EXPECT_TRUE(ReceivedOf(WM_MOVING).empty());
        // Escape in the middle of a drag puts the window back where it was.
        Left(POINT{c.expected.right - 2, c.expected.bottom - 2}, true);
        MoveTo(POINT{c.expected.right + 20, c.expected.bottom + 20});
        platform::testing::InjectKey(VK_ESCAPE, 1, true, false);
        Pump();
        RECT back = RectOf(hwnd);
        EXPECT_EQ(back.right, c.expected.right);
        EXPECT_EQ(back.bottom, c.expected.bottom);
        EXPECT_EQ(GetCapture(), nullptr);
        Left(POINT{c.expected.right + 20, c.expected.bottom + 20}, false);
        Pump();
        DestroyWindow(hwnd);
    }
}

TEST_F(MoveSizeTest, CaptionButtonsActOnlyWhenLetGoOnThem) {
    // A window at (100, 100, 300, 250): close box at x 278..293, maximise 260..275, minimise
    // 244..259, all at y 106..119.
    struct Case {
        const char *name;
        POINT press;
        POINT release;
        WPARAM command; // 0: none
    } cases[] = {
        {"close", {285, 110}, {285, 110}, SC_CLOSE},
        {"close let go elsewhere", {285, 110}, {200, 200}, 0},
        {"pressed on minimise, let go on close", {250, 110}, {285, 110}, 0},
        {"maximise", {267, 110}, {267, 110}, SC_MAXIMIZE},
        {"minimise", {250, 110}, {250, 110}, SC_MINIMIZE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 150);
        Pump();
        received.clear();
        // While the button is held the window has the mouse and no command came yet.
        bool heldWithoutCommand = false;
        messageHook = [&](HWND to, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (to == hwnd && message == WM_NCHITTEST && GetCapture() == hwnd) {
                heldWithoutCommand = ReceivedOf(WM_SYSCOMMAND).empty();
            }
            return std::nullopt;
        };
        Left(c.press, true);
        Left(c.release, false);
        Pump();
        messageHook = nullptr;
        EXPECT_TRUE(heldWithoutCommand);
        EXPECT_EQ(GetCapture(), nullptr);
        std::vector<ReceivedMessage> commands = ReceivedOf(WM_SYSCOMMAND);
        if (c.command == 0) {
            EXPECT_TRUE(commands.empty());
            EXPECT_TRUE(IsWindow(hwnd));
        } else {
            ASSERT_EQ(commands.size(), 1u);
            EXPECT_EQ(commands[0].wParam & 0xFFF0, c.command);
        }
        if (c.command == SC_CLOSE) {
            EXPECT_FALSE(IsWindow(hwnd));
        } else if (c.command == SC_MAXIMIZE) {
            EXPECT_TRUE(IsZoomed(hwnd));
        } else if (c.command == SC_MINIMIZE) {
            EXPECT_TRUE(IsIconic(hwnd));
        }
        if (IsWindow(hwnd)) {
            DestroyWindow(hwnd);
        }
    }
}

TEST_F(MoveSizeTest, PressWaitingInTheQueueIsRoutedWhenTaken) {
    // The press on the caption and the move over another window are queued together; the move
    // still goes to the window that took the mouse while the press was handled.
    HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 96, 200, 150);
    HWND other = Make(WS_POPUP | WS_VISIBLE, 400, 100, 100, 100);
    Pump();
    Left(POINT{150, 105}, true);
    MoveTo(POINT{450, 150});
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, hwnd);
    SetCapture(hwnd);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_EQ(msg.message, WM_MOUSEMOVE);
    ReleaseCapture();
    Left(POINT{450, 150}, false);
    Pump();
    (void)other;
}

TEST_F(MoveSizeTest, DoubleClicksOnTheCaptionMaximiseAndRestore) {
    HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 96, 200, 150);
    Pump();
    auto doubleClick = [](POINT p) {
        Left(p, true);
        Left(p, false);
        Left(p, true);
        Left(p, false);
        Pump();
    };
    doubleClick(POINT{150, 105});
    EXPECT_TRUE(IsZoomed(hwnd));
    EXPECT_EQ(ReceivedOf(WM_NCLBUTTONDBLCLK).size(), 1u);
    RECT max = RectOf(hwnd);
    doubleClick(POINT{(max.left + max.right) / 2, max.top + 12});
    EXPECT_FALSE(IsZoomed(hwnd));
    EXPECT_EQ(RectOf(hwnd).left, 100);
    EXPECT_EQ(RectOf(hwnd).top, 96);
    // In the client area of a class without CS_DBLCLKS both presses are plain presses.
    received.clear();
    doubleClick(POINT{200, 200});
    EXPECT_EQ(ReceivedOf(WM_LBUTTONDOWN).size(), 2u);
    EXPECT_TRUE(ReceivedOf(WM_LBUTTONDBLCLK).empty());
    // Presses far apart in time are two clicks.
    received.clear();
    platform::testing::FreezeTickCount(GetTickCount());
    Left(POINT{150, 105}, true);
    Left(POINT{150, 105}, false);
    Pump();
    platform::testing::AdvanceTickCount(GetDoubleClickTime() + 1);
    Left(POINT{150, 105}, true);
    Left(POINT{150, 105}, false);
    Pump();
    platform::testing::ThawTickCount();
    EXPECT_TRUE(ReceivedOf(WM_NCLBUTTONDBLCLK).empty());
    EXPECT_FALSE(IsZoomed(hwnd));
}

TEST_F(MoveSizeTest, MinimisedWindowsLineUpAtTheBottomAndReturnByDoubleClick) {
    const int height = GetSystemMetrics(SM_CYSCREEN);
    std::vector<HWND> made;
    for (int i = 0; i < 3; ++i) {
        made.push_back(Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100 + 30 * i, 100, 200, 150));
    }
    for (HWND hwnd : made) {
        ShowWindow(hwnd, SW_MINIMIZE);
    }
    for (int i = 0; i < 3; ++i) {
        RECT r = RectOf(made[static_cast<std::size_t>(i)]);
        EXPECT_EQ(r.left, 160 * i);
        EXPECT_EQ(r.top, height - 24);
        EXPECT_EQ(r.right - r.left, 160);
        EXPECT_EQ(r.bottom - r.top, 24);
        EXPECT_EQ(SendMessageA(made[static_cast<std::size_t>(i)], WM_NCHITTEST, 0,
                               MAKELPARAM(r.left + 80, r.top + 12)),
                  HTCAPTION);
    }
    // The middle one comes back by a double click; the next one minimised takes its place.
    Pump();
    for (int i = 0; i < 2; ++i) {
        Left(POINT{240, height - 12}, true);
        Left(POINT{240, height - 12}, false);
    }
    Pump();
    EXPECT_FALSE(IsIconic(made[1]));
    EXPECT_EQ(RectOf(made[1]).left, 130);
    HWND fourth = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 100, 100);
    ShowWindow(fourth, SW_MINIMIZE);
    EXPECT_EQ(RectOf(fourth).left, 160);
    // A single click on a minimised window opens its system menu, Restore enabled.
    Pump();
    Left(POINT{20, height - 12}, true);
    Left(POINT{20, height - 12}, false);
    Pump();
    EXPECT_EQ(platform::OpenSystemMenuWindow(), made[0]);
    HMENU menu = GetSystemMenu(made[0], FALSE);
    EXPECT_EQ(GetMenuState(menu, SC_RESTORE, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_NE(GetMenuState(menu, SC_MINIMIZE, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_TRUE(IsIconic(made[0]));
    // With Restore disabled in its system menu a double click leaves it minimised.
    EnableMenuItem(menu, SC_RESTORE, MF_BYCOMMAND | MF_DISABLED);
    platform::CloseSystemMenu();
    for (int i = 0; i < 2; ++i) {
        Left(POINT{20, height - 12}, true);
        Left(POINT{20, height - 12}, false);
    }
    Pump();
    EXPECT_TRUE(IsIconic(made[0]));
    EnableMenuItem(menu, SC_RESTORE, MF_BYCOMMAND | MF_ENABLED);
    // ArrangeIconicWindows packs them from the corner again.
    ShowWindow(made[0], SW_RESTORE);
    EXPECT_EQ(ArrangeIconicWindows(GetDesktopWindow()), 24u);
    EXPECT_EQ(RectOf(made[2]).left + RectOf(fourth).left, 160);
}

} // namespace
} // namespace tx_test
