// The mouse on a window's frame: the move and size loops with their messages, the caption
// buttons, double clicks, input routed when it is taken from the queue, and the arrangement
// of minimised windows.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/testing/desktop_driver.h"
#include "platform/testing/kernel.h"
#include "platform/testing/screen_picture.h"
#include "platform/user/cursor.h"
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

// A click at p, then what it queued dispatched.
void Click(POINT p) {
    Left(p, true);
    Left(p, false);
    Pump();
}

// Two clicks at p, then what they queued dispatched.
void DoubleClick(POINT p) {
    for (int i = 0; i < 2; ++i) {
        Left(p, true);
        Left(p, false);
    }
    Pump();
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
        // The window allows at most 260 x 200, whichever edge is dragged.
        {"limited", {298, 248}, {600, 600}, WMSZ_BOTTOMRIGHT, {100, 100, 360, 300}},
        {"left edge limited", {101, 180}, {-200, 180}, WMSZ_LEFT, {40, 100, 300, 250}},
        {"top edge limited", {200, 101}, {200, -200}, WMSZ_TOP, {100, 50, 300, 250}},
        {"top-left corner limited", {101, 101}, {-200, -200}, WMSZ_TOPLEFT, {40, 50, 300, 250}},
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
    // A window without one of the boxes still shows both, the missing one greyed: a press
    // there is not followed (the window does not take the mouse) and does nothing. A box held
    // shows pushed in while the mouse is over it (its outer ring's top-left corner dark), raised
    // while the mouse is off it, and raised once it is let go, whatever it did (the maximise
    // box is the restore box then, at the maximised window's corner).
    constexpr DWORD kAll = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    struct Case {
        const char *name;
        POINT press;
        POINT release;
        WPARAM command; // 0: none
        DWORD style;
        bool followed = true;      // the window holds the mouse until the button is let go
        UINT greyed = 0;           // a command the program greys in the system menu first
        std::vector<POINT> moves;  // where the held mouse goes before it is let go
        std::vector<bool> looks{}; // pushed in or not as each move and the let-go (which
                                   // moves first) came, repeats left out; none given: pushed
                                   // while followed
    } cases[] = {
        {"close", {285, 110}, {285, 110}, SC_CLOSE, kAll},
        {"close let go elsewhere", {285, 110}, {200, 200}, 0, kAll, true, 0, {}, {true, false}},
        {"pressed on minimise, let go on close", {250, 110}, {285, 110}, 0, kAll, true, 0, {},
         {true, false}},
        {"maximise", {267, 110}, {267, 110}, SC_MAXIMIZE, kAll},
        {"minimise", {250, 110}, {250, 110}, SC_MINIMIZE, kAll},
        {"minimise without WS_MINIMIZEBOX", {250, 110}, {250, 110}, 0, kAll & ~WS_MINIMIZEBOX,
         false},
        {"maximise without WS_MAXIMIZEBOX", {267, 110}, {267, 110}, 0, kAll & ~WS_MAXIMIZEBOX,
         false},
        {"close greyed in the menu", {285, 110}, {285, 110}, 0, kAll, true, SC_CLOSE},
        {"held off the box, back on it and off again", {285, 110}, {200, 200}, 0, kAll, true, 0,
         {{200, 200}, {285, 112}, {150, 110}}, {true, false, true, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HWND hwnd = Make(c.style, 100, 100, 200, 150);
        if (c.greyed != 0) {
            EnableMenuItem(GetSystemMenu(hwnd, FALSE), c.greyed, MF_BYCOMMAND | MF_GRAYED);
        }
        Pump();
        received.clear();
        // While the button is held the window has the mouse and no command came yet.
        bool heldWithoutCommand = false;
        const POINT corner{c.press.x >= 278 ? 278 : c.press.x >= 260 ? 260 : 244, 106};
        const COLORREF raised = platform::testing::ScreenPixel(corner.x, corner.y);
        std::vector<bool> looks;
        messageHook = [&](HWND to, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (to == hwnd && message == WM_NCHITTEST && GetCapture() == hwnd) {
                heldWithoutCommand = ReceivedOf(WM_SYSCOMMAND).empty();
                const bool pushed = platform::testing::ScreenPixel(corner.x, corner.y) ==
                                    GetSysColor(COLOR_BTNSHADOW);
                if (looks.empty() || looks.back() != pushed) {
                    looks.push_back(pushed);
                }
            }
            return std::nullopt;
        };
        Left(c.press, true);
        for (POINT p : c.moves) {
            MoveTo(p);
        }
        Left(c.release, false);
        Pump();
        messageHook = nullptr;
        EXPECT_EQ(heldWithoutCommand, c.followed);
        const std::vector<bool> expected = !c.looks.empty() ? c.looks
                                           : c.followed     ? std::vector<bool>{true}
                                                            : std::vector<bool>{};
        EXPECT_EQ(looks, expected);
        EXPECT_EQ(raised, GetSysColor(COLOR_3DLIGHT));
        if (IsWindow(hwnd) && !IsIconic(hwnd)) {
            // The same box, where the window is now.
            const RECT now = RectOf(hwnd);
            EXPECT_EQ(platform::testing::ScreenPixel(now.right - (300 - corner.x), now.top + 6),
                      raised);
        }
        EXPECT_EQ(GetCapture(), nullptr);
        std::vector<ReceivedMessage> commands = ReceivedOf(WM_SYSCOMMAND);
        if (c.command == 0) {
            EXPECT_TRUE(commands.empty());
            EXPECT_TRUE(IsWindow(hwnd));
            EXPECT_FALSE(IsIconic(hwnd));
            EXPECT_FALSE(IsZoomed(hwnd));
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
    DoubleClick(POINT{150, 105});
    EXPECT_TRUE(IsZoomed(hwnd));
    EXPECT_EQ(ReceivedOf(WM_NCLBUTTONDBLCLK).size(), 1u);
    RECT max = RectOf(hwnd);
    DoubleClick(POINT{(max.left + max.right) / 2, max.top + 12});
    EXPECT_FALSE(IsZoomed(hwnd));
    EXPECT_EQ(RectOf(hwnd).left, 100);
    EXPECT_EQ(RectOf(hwnd).top, 96);
    // In the client area of a class without CS_DBLCLKS both presses are plain presses.
    received.clear();
    DoubleClick(POINT{200, 200});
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
    // A single click on a minimised window opens its system menu above it, Restore enabled.
    Pump();
    HMENU menu = GetSystemMenu(made[0], FALSE);
    HWND openFor = nullptr;
    RECT menuRect{};
    UINT restoreState = 0;
    UINT minimiseState = 0;
    messageHook = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message == WM_ENTERIDLE) {
            openFor = platform::OpenSystemMenuWindow();
            GetWindowRect(reinterpret_cast<HWND>(lParam), &menuRect);
            restoreState = GetMenuState(menu, SC_RESTORE, MF_BYCOMMAND);
            minimiseState = GetMenuState(menu, SC_MINIMIZE, MF_BYCOMMAND);
            platform::CloseSystemMenu();
        }
        return std::nullopt;
    };
    Left(POINT{20, height - 12}, true);
    Left(POINT{20, height - 12}, false);
    Pump();
    messageHook = nullptr;
    EXPECT_EQ(openFor, made[0]);
    EXPECT_EQ(menuRect.left, 0);
    EXPECT_EQ(menuRect.bottom, height - 24);
    EXPECT_EQ(restoreState & MF_GRAYED, 0u);
    EXPECT_NE(minimiseState & MF_GRAYED, 0u);
    EXPECT_TRUE(IsIconic(made[0]));
    EXPECT_EQ(platform::OpenSystemMenuWindow(), nullptr);
    // With Restore disabled in its system menu a double click leaves it minimised: its first
    // click (well after the last) opens the menu, and the second is taken as the double click.
    EnableMenuItem(menu, SC_RESTORE, MF_BYCOMMAND | MF_DISABLED);
    platform::testing::FreezeTickCount(GetTickCount());
    platform::testing::AdvanceTickCount(GetDoubleClickTime() + 1);
    messageHook = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_ENTERIDLE) {
            ADD_FAILURE() << "the second click did not close the menu";
            platform::CloseSystemMenu();
        }
        return std::nullopt;
    };
    for (int i = 0; i < 2; ++i) {
        Left(POINT{20, height - 12}, true);
        Left(POINT{20, height - 12}, false);
    }
    Pump();
    messageHook = nullptr;
    platform::testing::ThawTickCount();
    EXPECT_TRUE(IsIconic(made[0]));
    EnableMenuItem(menu, SC_RESTORE, MF_BYCOMMAND | MF_ENABLED);
    // ArrangeIconicWindows packs them from the corner again.
    ShowWindow(made[0], SW_RESTORE);
    EXPECT_EQ(ArrangeIconicWindows(GetDesktopWindow()), 24u);
    EXPECT_EQ(RectOf(made[2]).left + RectOf(fourth).left, 160);
}

TEST_F(MoveSizeTest, CaptionButtonsActOnTheStateTheWindowIsInNow) {
    // A window at (100, 96, 300, 246): maximise box at x 260..275, minimise 244..259, y 102..115.
    const int height = GetSystemMetrics(SM_CYSCREEN);
    struct Case {
        const char *name;
        std::function<void(HWND)> steps;
    } cases[] = {
        {"restored by a double click on its small caption, then the minimise box",
         [&](HWND hwnd) {
             Click(POINT{250, 106});
             ASSERT_TRUE(IsIconic(hwnd));
             // The first click opens the system menu (Minimize greyed while minimised), the
             // second press restores.
             DoubleClick(POINT{80, height - 12});
             ASSERT_FALSE(IsIconic(hwnd));
             Click(POINT{250, 106});
             EXPECT_TRUE(IsIconic(hwnd));
         }},
        {"menu opened while normal, maximised by its box, restored by the box and a double click",
         [&](HWND hwnd) {
             messageHook = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
                 if (message == WM_ENTERIDLE) {
                     platform::CloseSystemMenu();
                 }
                 return std::nullopt;
             };
             Click(POINT{110, 106}); // the icon: the menu opens, Restore greyed
             messageHook = nullptr;
             Click(POINT{267, 106});
             ASSERT_TRUE(IsZoomed(hwnd));
             RECT big = RectOf(hwnd);
             // The same box, at the maximised window's corner, now restores.
             Click(POINT{big.right - 4 - 2 - 16 - 2 - 8, big.top + 4 + 2 + 7});
             EXPECT_FALSE(IsZoomed(hwnd));
             EXPECT_EQ(RectOf(hwnd).left, 100);
             Click(POINT{267, 106});
             ASSERT_TRUE(IsZoomed(hwnd));
             big = RectOf(hwnd);
             DoubleClick(POINT{(big.left + big.right) / 2, big.top + 12});
             EXPECT_FALSE(IsZoomed(hwnd));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 96, 200, 150);
        SetForegroundWindow(hwnd);
        Pump();
        c.steps(hwnd);
        EXPECT_EQ(GetCapture(), nullptr);
        DestroyWindow(hwnd);
        Pump();
    }
}

TEST_F(MoveSizeTest, AMaximisedWindowsRestoreBoxWorksWheneverItsMenusRestoreDoes) {
    // A window without WS_MAXIMIZEBOX (capped in size, say) maximised by the program: its
    // greyed maximise box becomes a live restore box, also after a minimise and a restore, and
    // is greyed only while the program greys Restore in the system menu.
    // The restore box's left and top, and the first pixel of its glyph's upper window.
    auto box = [](HWND hwnd) {
        const RECT big = RectOf(hwnd);
        return POINT{big.right - 4 - 2 - 16 - 2 - 16, big.top + 4 + 2};
    };
    auto glyph = [&](HWND hwnd) {
        const POINT at = box(hwnd);
        return platform::testing::ScreenPixel(at.x + 5, at.y + 2);
    };
    struct Case {
        const char *name;
        std::function<void(HWND)> before; // after the maximise
        std::function<void(POINT)> act;   // given the restore box's middle
        bool live;
    } cases[] = {
        {"its box clicked", [](HWND) {}, [](POINT p) { Click(p); }, true},
        {"its caption double-clicked", [](HWND) {},
         [](POINT p) { DoubleClick(POINT{p.x - 100, p.y}); }, true},
        {"minimised and restored first, then its box clicked",
         [](HWND hwnd) {
             ShowWindow(hwnd, SW_MINIMIZE);
             ShowWindow(hwnd, SW_RESTORE);
             Pump();
         },
         [](POINT p) { Click(p); }, true},
        {"Restore greyed in its menu, its box clicked",
         [](HWND hwnd) {
             EnableMenuItem(GetSystemMenu(hwnd, FALSE), SC_RESTORE, MF_BYCOMMAND | MF_GRAYED);
             // The frame is drawn again, as a program that changed it would ask.
             SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                          SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
             Pump();
         },
         [](POINT p) { Click(p); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HWND hwnd = Make((WS_OVERLAPPEDWINDOW | WS_VISIBLE) & ~WS_MAXIMIZEBOX, 100, 96, 200, 150);
        SetForegroundWindow(hwnd);
        ShowWindow(hwnd, SW_MAXIMIZE);
        Pump();
        c.before(hwnd);
        ASSERT_TRUE(IsZoomed(hwnd));
        EXPECT_EQ(glyph(hwnd), GetSysColor(c.live ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        const POINT at = box(hwnd);
        c.act(POINT{at.x + 8, at.y + 7});
        EXPECT_EQ(IsZoomed(hwnd), !c.live);
        if (c.live) {
            EXPECT_EQ(RectOf(hwnd).left, 100);
        }
        EXPECT_EQ(GetCapture(), nullptr);
        DestroyWindow(hwnd);
        Pump();
    }
}

// A key pressed and let go, as typed.
void Type(WPARAM key) {
    platform::testing::InjectKey(static_cast<UINT>(key), 0, true, false);
    platform::testing::InjectKey(static_cast<UINT>(key), 0, false, false);
}

TEST_F(MoveSizeTest, MenuMoveFollowsTheArrowKeysAndTheMouseFromTheCaption) {
    // A window at (100, 100, 300, 250): its caption's middle is (200, 111).
    struct Case {
        const char *name;
        std::function<void()> input; // queued before the command
        RECT expected;
        POINT cursor; // where the loop left the cursor; x -1: not looked at
    } cases[] = {
        {"Enter alone",                  [] { Type(VK_RETURN); }, {100, 100, 300, 250}, {200, 111}},
        {"arrows, Enter",
         [] {
             for (WPARAM key : {VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_DOWN, VK_LEFT, VK_UP, VK_UP}) {
                 Type(key);
             }
             Type(VK_RETURN);
         },                                                       {116, 92, 316, 242},
         {216, 103}                                                                               },
        {"arrows, Escape",
         [] {
             Type(VK_RIGHT);
             Type(VK_DOWN);
             Type(VK_ESCAPE);
         },                                                       {100, 100, 300, 250},
         {208, 119}                                                                               },
        {"an arrow, the mouse, a click",
         [] {
             Type(VK_LEFT);
             MoveTo(POINT{232, 131});
             Left(POINT{232, 131}, true);
             Left(POINT{232, 131}, false);
         },                                                       {132, 120, 332, 270},
         {-1, 0}                                                                                  },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 150);
        SetForegroundWindow(hwnd);
        Pump();
        received.clear();
        c.input();
        // As the system menu gives it: no hit-test code.
        SendMessageA(hwnd, WM_SYSCOMMAND, SC_MOVE, 0);
        RECT r = RectOf(hwnd);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
        if (c.cursor.x >= 0) {
            POINT cursor{};
            GetCursorPos(&cursor);
            EXPECT_EQ(cursor.x, c.cursor.x);
            EXPECT_EQ(cursor.y, c.cursor.y);
        }
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_FALSE(ReceivedOf(WM_EXITSIZEMOVE).empty());
        EXPECT_TRUE(ReceivedOf(WM_SIZING).empty());
        Pump();
        DestroyWindow(hwnd);
    }
    // Where a keyboard move starts, the pointer is on the caption.
    HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 150);
    EXPECT_EQ(SendMessageA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(200, 111)), HTCAPTION);
}

TEST_F(MoveSizeTest, MenuSizeTakesAnEdgeOrCornerByTheFirstArrowsThenSizesByTheNext) {
    // A window at (100, 100, 300, 250) that may not be smaller than 120 x 80.
    struct Case {
        const char *name;
        std::vector<WPARAM> keys; // then Enter
        RECT expected;
        WPARAM edge; // of WM_SIZING; 0: none came
    } cases[] = {
        {"an edge alone sizes nothing", {VK_RIGHT},                              {100, 100, 300, 250}, 0              },
        {"right edge out",              {VK_RIGHT, VK_RIGHT, VK_RIGHT},          {100, 100, 316, 250}, WMSZ_RIGHT     },
        {"right edge back in",          {VK_RIGHT, VK_LEFT},                     {100, 100, 292, 250}, WMSZ_RIGHT     },
        {"left edge out",               {VK_LEFT, VK_LEFT},                      {92, 100, 300, 250},  WMSZ_LEFT      },
        {"bottom edge in",              {VK_DOWN, VK_UP, VK_UP},                 {100, 100, 300, 234}, WMSZ_BOTTOM    },
        {"top edge out",                {VK_UP, VK_UP},                          {100, 92, 300, 250},  WMSZ_TOP       },
        {"top-left corner",             {VK_UP, VK_LEFT, VK_LEFT, VK_UP},        {92, 92, 300, 250},   WMSZ_TOPLEFT   },
        {"top-right corner",
         {VK_RIGHT, VK_UP, VK_RIGHT, VK_DOWN},
         {100, 108, 308, 250},
         WMSZ_TOPRIGHT                                                                                                },
        {"bottom-left corner",          {VK_LEFT, VK_DOWN, VK_DOWN},             {100, 100, 300, 258}, WMSZ_BOTTOMLEFT},
        {"bottom-right corner",
         {VK_DOWN, VK_RIGHT, VK_RIGHT, VK_DOWN},
         {100, 100, 308, 258},
         WMSZ_BOTTOMRIGHT                                                                                             },
 // Twenty steps of 8 would leave 40 pixels: the left edge stops at the minimum width.
        {"within the tracking limits",
         {VK_LEFT,  VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT,
          VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT,
          VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT},
         {180, 100, 300, 250},
         WMSZ_LEFT                                                                                                    },
    };
    messageHook = [](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message == WM_GETMINMAXINFO) {
            reinterpret_cast<MINMAXINFO *>(lParam)->ptMinTrackSize = POINT{120, 80};
        }
        return std::nullopt;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool escape : {false, true}) {
            SCOPED_TRACE(escape ? "Escape" : "Enter");
            HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 150);
            SetForegroundWindow(hwnd);
            Pump();
            received.clear();
            for (WPARAM key : c.keys) {
                Type(key);
            }
            Type(escape ? VK_ESCAPE : VK_RETURN);
            SendMessageA(hwnd, WM_SYSCOMMAND, SC_SIZE, 0);
            const RECT expected = escape ? RECT{100, 100, 300, 250} : c.expected;
            RECT r = RectOf(hwnd);
            EXPECT_EQ(r.left, expected.left);
            EXPECT_EQ(r.top, expected.top);
            EXPECT_EQ(r.right, expected.right);
            EXPECT_EQ(r.bottom, expected.bottom);
            std::vector<ReceivedMessage> sizing = ReceivedOf(WM_SIZING);
            if (c.edge == 0) {
                EXPECT_TRUE(sizing.empty());
            } else {
                ASSERT_FALSE(sizing.empty());
                EXPECT_EQ(sizing.front().wParam, c.edge);
            }
            EXPECT_EQ(GetCapture(), nullptr);
            Pump();
            DestroyWindow(hwnd);
        }
    }
}

TEST_F(MoveSizeTest, MenuSizeTakesTheEdgeTheMouseCrossesAndAClickKeepsIt) {
    // The loop starts with the cursor in the middle (200, 175); the mouse leaves the window to
    // the right, which takes the right edge to the cursor, then goes down below it, which
    // makes that the bottom-right corner.
    HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 150);
    SetForegroundWindow(hwnd);
    Pump();
    MoveTo(POINT{230, 170});
    MoveTo(POINT{320, 175});
    MoveTo(POINT{330, 270});
    Left(POINT{330, 270}, true);
    Left(POINT{330, 270}, false);
    SendMessageA(hwnd, WM_SYSCOMMAND, SC_SIZE, 0);
    RECT r = RectOf(hwnd);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(r.right, 331);
    EXPECT_EQ(r.bottom, 271);
    EXPECT_EQ(GetCapture(), nullptr);
}

// Messages a test posts to a window of its own: a marker, and one that takes the capture.
constexpr UINT kMarker = WM_USER + 1;
constexpr UINT kTakeCapture = WM_USER + 2;

TEST_F(MoveSizeTest, AKeyboardLoopEndsWhenItsWindowGoesOrLosesTheMouseAndWMQuitCancelsIt) {
    // Each case queues an arrow (the window moves 8 pixels), then what ends the loop, then a
    // marker for another window. The loop over, the marker reaches that window from the
    // program's own loop; a loop still open would dispatch it itself (and is then ended by
    // Escape, so that the test goes on).
    struct Case {
        const char *name;
        std::function<void(HWND window, HWND other)> end;
        bool gone;      // the window is destroyed
        bool putBack;   // the arrow's step is undone
        bool quitAfter; // WM_QUIT waits for the loop outside
    } cases[] = {
        {"the window destroyed", [](HWND hwnd, HWND) { PostMessageA(hwnd, WM_CLOSE, 0, 0); },
         true, false, false},
        {"the mouse taken by another window",
         [](HWND, HWND other) { PostMessageA(other, kTakeCapture, 0, 0); }, false, false, false},
        {"WM_QUIT posted", [](HWND, HWND) { PostMessageA(nullptr, WM_QUIT, 0, 0); }, false, true,
         true},
    };
    for (const Case &c : cases) {
        for (WPARAM command : {SC_MOVE, SC_SIZE}) {
            SCOPED_TRACE(std::string(c.name) + (command == SC_MOVE ? ", move" : ", size"));
            HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 150);
            HWND other = Make(WS_POPUP | WS_VISIBLE, 400, 300, 50, 50);
            SetForegroundWindow(hwnd);
            Pump();
            bool looping = false;
            bool markerInLoop = false;
            bool markerSeen = false;
            messageHook = [&](HWND to, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
                if (to == other && message == kTakeCapture) {
                    SetCapture(other);
                    return 0;
                }
                if (to == other && message == kMarker) {
                    markerSeen = true;
                    markerInLoop = looping;
                    if (looping) {
                        Type(VK_ESCAPE);
                    }
                    return 0;
                }
                return std::nullopt;
            };
            // A size takes the right edge by its first arrow and moves it by the second.
            Type(VK_RIGHT);
            if (command == SC_SIZE) {
                Type(VK_RIGHT);
            }
            c.end(hwnd, other);
            PostMessageA(other, kMarker, 0, 0);
            looping = true;
            SendMessageA(hwnd, WM_SYSCOMMAND, command, 0);
            looping = false;
            MSG quit{};
            EXPECT_EQ(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE,
                      c.quitAfter);
            Pump();
            messageHook = nullptr;
            EXPECT_TRUE(markerSeen);
            EXPECT_FALSE(markerInLoop) << "the loop went on";
            EXPECT_EQ(IsWindow(hwnd) == FALSE, c.gone);
            if (!c.gone) {
                RECT r = RectOf(hwnd);
                EXPECT_EQ(r.left, c.putBack || command == SC_SIZE ? 100 : 108);
                EXPECT_EQ(r.right, c.putBack ? 300 : 308);
                EXPECT_FALSE(ReceivedOf(WM_EXITSIZEMOVE).empty());
            }
            EXPECT_NE(GetCapture(), hwnd);
            ReleaseCapture();
            DestroyWindow(hwnd);
            DestroyWindow(other);
            received.clear();
        }
    }
}

TEST_F(MoveSizeTest, AKeyboardLoopShowsTheFourHeadedArrowThenTheArrowOfTheEdgeItSizes) {
    struct Case {
        const char *name;
        WPARAM command;
        std::vector<WPARAM> keys; // then Enter
        std::vector<std::string> shown;
    } cases[] = {
        {"move",                      SC_MOVE, {VK_RIGHT, VK_DOWN}, {"size-all"}                         },
        {"size, right edge",          SC_SIZE, {VK_RIGHT, VK_RIGHT}, {"size-all", "size-we"}             },
        {"size, bottom edge",         SC_SIZE, {VK_DOWN},            {"size-all", "size-ns"}             },
        {"size, top-right corner",    SC_SIZE, {VK_RIGHT, VK_UP},    {"size-all", "size-we", "size-nesw"}},
        {"size, bottom-right corner", SC_SIZE, {VK_DOWN, VK_RIGHT},  {"size-all", "size-ns", "size-nwse"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 150);
        SetForegroundWindow(hwnd);
        Pump();
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        (void)platform::TakeShownCursors();
        for (WPARAM key : c.keys) {
            Type(key);
        }
        Type(VK_RETURN);
        SendMessageA(hwnd, WM_SYSCOMMAND, c.command, 0);
        std::vector<std::string> shown;
        for (HCURSOR cursor : platform::TakeShownCursors()) {
            const char *name = platform::SystemCursorName(cursor);
            shown.push_back(name != nullptr ? name : "other");
        }
        EXPECT_EQ(shown, c.shown);
        Pump();
        DestroyWindow(hwnd);
    }
}

} // namespace
} // namespace tx_test
