// The window model: frames, Z order with owned and foreign windows, what uncovering exposes,
// show states with their messages, activation, capture routing.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/desktop_driver.h"
#include "platform/user/window_dc.h"
#include "platform/user/window_model.h"
#include "tests/platform/recording_window.h"

namespace tx_test {
namespace {

using WindowModelTest = UserTest;

HWND Make(DWORD style, int x, int y, int w, int h, HWND owner = nullptr) {
    return CreateWindowExA(0, kRecordingClass, "w", style, x, y, w, h, owner, nullptr, nullptr,
                           nullptr);
}

std::vector<UINT> MessagesOf(HWND hwnd) {
    std::vector<UINT> messages;
    for (const ReceivedMessage &m : received) {
        if (m.hwnd == hwnd) {
            messages.push_back(m.message);
        }
    }
    return messages;
}

TEST_F(WindowModelTest, FramesHaveFixedMetrics) {
    struct Case {
        DWORD style;
        RECT expected; // AdjustWindowRect of (0, 0, 100, 100)
    } cases[] = {
        {WS_POPUP,              {0, 0, 100, 100}   },
        {WS_POPUP | WS_CAPTION, {-3, -22, 103, 103}},
        {WS_OVERLAPPEDWINDOW,   {-4, -23, 104, 104}},
        {WS_POPUP | WS_BORDER,  {-1, -1, 101, 101} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style);
        RECT rect{0, 0, 100, 100};
        ASSERT_TRUE(AdjustWindowRect(&rect, c.style, FALSE));
        EXPECT_EQ(rect.left, c.expected.left);
        EXPECT_EQ(rect.top, c.expected.top);
        EXPECT_EQ(rect.right, c.expected.right);
        EXPECT_EQ(rect.bottom, c.expected.bottom);
        HWND hwnd = Make(c.style, 10, 20, rect.right - rect.left, rect.bottom - rect.top);
        RECT client{};
        GetClientRect(hwnd, &client);
        EXPECT_EQ(client.right, 100);
        EXPECT_EQ(client.bottom, 100);
    }
}

TEST_F(WindowModelTest, CreationSendsMinMaxSizeAndMove) {
    HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 20, 108, 127);
    std::vector<UINT> messages = MessagesOf(hwnd);
    std::vector<UINT> start(messages.begin(), messages.begin() + 5);
    EXPECT_EQ(start,
              (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
    auto size = std::find_if(received.begin(), received.end(),
                             [](const ReceivedMessage &m) { return m.message == WM_SIZE; });
    EXPECT_EQ(size->lParam, MAKELPARAM(100, 100));
    auto move = std::find_if(received.begin(), received.end(),
                             [](const ReceivedMessage &m) { return m.message == WM_MOVE; });
    EXPECT_EQ(move->lParam, MAKELPARAM(14, 43));
    EXPECT_NE(std::find(messages.begin(), messages.end(), WM_ACTIVATE), messages.end());
    EXPECT_EQ(GetActiveWindow(), hwnd);
}

TEST_F(WindowModelTest, UncoveringAddsExactlyTheUncoveredPartToTheUpdateRegion) {
    HWND below = Make(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    ValidateRect(below, nullptr);
    HWND above = Make(WS_POPUP | WS_VISIBLE, 150, 150, 100, 100);
    RECT update{};
    EXPECT_FALSE(GetUpdateRect(below, &update, FALSE)) << "covering exposes nothing";
    platform::WindowDCGeometry geometry{};
    ASSERT_TRUE(platform::GetWindowDCGeometry(below, false, &geometry));
    EXPECT_EQ(geometry.visible.Area(), 200 * 200 - 50 * 50);

    ASSERT_TRUE(
        SetWindowPos(above, nullptr, 180, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
    ASSERT_TRUE(GetUpdateRect(below, &update, FALSE));
    EXPECT_EQ(update.left, 150);
    EXPECT_EQ(update.top, 150);
    EXPECT_EQ(update.right, 180);
    EXPECT_EQ(update.bottom, 200);

    // WM_PAINT is made up until the window validates.
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);
    EXPECT_EQ(msg.hwnd, below);
    PAINTSTRUCT paint{};
    BeginPaint(below, &paint);
    EndPaint(below, &paint);
    EXPECT_FALSE(PeekMessageA(&msg, below, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

TEST_F(WindowModelTest, OwnedWindowsStayAboveTheirOwnerAndGoWhenItIsMinimised) {
    HWND owner = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100);
    HWND owned = Make(WS_POPUP | WS_VISIBLE, 10, 10, 50, 50, owner);
    HWND other = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100);
    ASSERT_TRUE(BringWindowToTop(owner));
    EXPECT_EQ(GetWindow(owned, GW_HWNDPREV), nullptr);
    EXPECT_EQ(GetWindow(owner, GW_HWNDPREV), owned);
    EXPECT_EQ(GetWindow(owner, GW_HWNDNEXT), other);

    ShowWindow(owner, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(owner));
    EXPECT_FALSE(IsWindowVisible(owned));
    EXPECT_EQ(GetActiveWindow(), other);
    ShowWindow(owner, SW_RESTORE);
    EXPECT_FALSE(IsIconic(owner));
    EXPECT_TRUE(IsWindowVisible(owned));
}

TEST_F(WindowModelTest, WindowsUnderAPointAreFoundAsAWalkOfTheWholeOrderFindsThem) {
    // Edges on, beside and across the lines the screen's index is cut at (every 64 pixels),
    // off the screen, one pixel wide, hidden, minimised, and raised after creation.
    struct Case {
        RECT rect;
        bool visible;
    } cases[] = {
        {{0, 0, 64, 64}, true},       {{63, 63, 65, 65}, true},   {{64, 0, 65, 1}, true},
        {{-10, -10, 1, 1}, true},     {{127, 127, 129, 200}, true}, {{1, 1, 129, 129}, false},
        {{60, 120, 193, 129}, true},  {{-50, 100, 2000, 101}, true}, {{128, 0, 192, 64}, true},
    };
    std::vector<HWND> windows;
    for (const Case &c : cases) {
        windows.push_back(Make(WS_POPUP | (c.visible ? WS_VISIBLE : 0), c.rect.left, c.rect.top,
                               c.rect.right - c.rect.left, c.rect.bottom - c.rect.top));
    }
    ASSERT_TRUE(BringWindowToTop(windows[1]));
    ASSERT_TRUE(SetWindowPos(windows[8], HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    ShowWindow(windows[0], SW_MINIMIZE);
    for (int y = -12; y < 210; ++y) {
        for (int x = -12; x < 210; ++x) {
            std::vector<HWND> walked;
            for (HWND hwnd : platform::ZOrder()) {
                RECT rect{};
                GetWindowRect(hwnd, &rect);
                if (IsWindowVisible(hwnd) && x >= rect.left && x < rect.right && y >= rect.top &&
                    y < rect.bottom) {
                    walked.push_back(hwnd);
                }
            }
            ASSERT_EQ(platform::TopLevelsAt(POINT{x, y}), walked) << "at " << x << "," << y;
            ASSERT_EQ(WindowFromPoint(POINT{x, y}),
                      walked.empty() ? GetDesktopWindow() : walked.front())
                << "at " << x << "," << y;
        }
    }
}

TEST_F(WindowModelTest, RestackingPutsAWindowJustBelowTheOneNamedOrAtEitherEnd) {
    // Five windows, 0 on top. after: another window's number, or one of the special places;
    // each order is read back through GetWindow as well as the model's list.
    constexpr int kTop = -1, kBottom = -2, kItself = -3, kGone = -4;
    struct Case {
        int mover;
        int after;
        std::vector<int> order;
    } cases[] = {
        {3, 0, {0, 3, 1, 2, 4}},      {1, 3, {0, 2, 3, 1, 4}},  {0, 4, {1, 2, 3, 4, 0}},
        {4, 3, {0, 1, 2, 3, 4}},      {2, 1, {0, 1, 2, 3, 4}},  {3, kTop, {3, 0, 1, 2, 4}},
        {0, kTop, {0, 1, 2, 3, 4}},   {1, kBottom, {0, 2, 3, 4, 1}}, {4, kBottom, {0, 1, 2, 3, 4}},
        {2, kItself, {2, 0, 1, 3, 4}}, {3, kGone, {3, 0, 1, 2, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("window " + std::to_string(c.mover) + " after " + std::to_string(c.after));
        std::vector<HWND> windows(5);
        for (int i = 4; i >= 0; --i) {
            windows[i] = Make(WS_POPUP | WS_VISIBLE, 10 * i, 10 * i, 50, 50);
        }
        HWND gone = Make(WS_POPUP, 0, 0, 10, 10);
        ASSERT_TRUE(DestroyWindow(gone));
        HWND after = c.after >= 0        ? windows[c.after]
                     : c.after == kTop    ? HWND_TOP
                     : c.after == kBottom ? HWND_BOTTOM
                     : c.after == kItself ? windows[c.mover]
                                          : gone;
        ASSERT_TRUE(SetWindowPos(windows[c.mover], after, 0, 0, 0, 0,
                                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
        std::vector<HWND> expected;
        for (int i : c.order) {
            expected.push_back(windows[i]);
        }
        EXPECT_EQ(platform::ZOrder(), expected);
        std::vector<HWND> walked;
        for (HWND hwnd = GetWindow(windows[0], GW_HWNDFIRST); hwnd != nullptr;
             hwnd = GetWindow(hwnd, GW_HWNDNEXT)) {
            walked.push_back(hwnd);
        }
        EXPECT_EQ(walked, expected);
        EXPECT_EQ(platform::WindowModelIndexProblemForTest(), "");
        for (HWND hwnd : windows) {
            DestroyWindow(hwnd);
        }
    }
}

TEST_F(WindowModelTest, MinimiseAndRestoreSendSizeTypesAndKeepThePlacement) {
    HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 30, 40, 208, 227);
    received.clear();
    SendMessageA(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    auto sizes = [&] {
        std::vector<WPARAM> types;
        for (const ReceivedMessage &m : received) {
            if (m.message == WM_SIZE) {
                types.push_back(m.wParam);
            }
        }
        received.clear();
        return types;
    };
    EXPECT_EQ(sizes(), (std::vector<WPARAM>{SIZE_MINIMIZED}));
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    ASSERT_TRUE(GetWindowPlacement(hwnd, &placement));
    EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
    EXPECT_EQ(placement.rcNormalPosition.left, 30);

    SendMessageA(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_EQ(sizes(), (std::vector<WPARAM>{SIZE_RESTORED}));
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    EXPECT_EQ(rect.left, 30);
    EXPECT_EQ(rect.bottom, 40 + 227);
}

TEST_F(WindowModelTest, AWindowMinimisedFromMaximisedIsRestoredMaximisedThenNormal) {
    // Every way of restoring brings it back maximised once, and again after each minimise from
    // that; the next restore gives the normal rectangle. Minimised from normal, or maximised
    // while minimised, it restores normal.
    struct Case {
        const char *name;
        std::function<void(HWND)> restore;
        bool maximiseFirst;
        bool restoresMaximised;
    } cases[] = {
        {"SW_RESTORE",        [](HWND h) { ShowWindow(h, SW_RESTORE); },                      true,  true },
        {"SW_SHOWNORMAL",     [](HWND h) { ShowWindow(h, SW_SHOWNORMAL); },                   true,  true },
        {"SW_SHOWNOACTIVATE", [](HWND h) { ShowWindow(h, SW_SHOWNOACTIVATE); },               true,  true },
        {"SC_RESTORE",        [](HWND h) { SendMessageA(h, WM_SYSCOMMAND, SC_RESTORE, 0); },  true,  true },
        {"from normal",       [](HWND h) { ShowWindow(h, SW_RESTORE); },                      false, false},
        {"maximised meanwhile",
         [](HWND h) {
             ShowWindow(h, SW_SHOWMAXIMIZED);
             ShowWindow(h, SW_RESTORE);
             ShowWindow(h, SW_MINIMIZE);
             ShowWindow(h, SW_RESTORE);
         },                                                                                   true,  false},
        // Back maximised, minimised again: the second restore is maximised too.
        {"second round",
         [](HWND h) {
             ShowWindow(h, SW_RESTORE);
             EXPECT_TRUE(IsZoomed(h));
             ShowWindow(h, SW_MINIMIZE);
             ShowWindow(h, SW_RESTORE);
         },                                                                                   true,  true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 30, 40, 208, 227);
        RECT big{};
        if (c.maximiseFirst) {
            SendMessageA(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
            ASSERT_TRUE(IsZoomed(hwnd));
            GetWindowRect(hwnd, &big);
        }
        SendMessageA(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        ASSERT_TRUE(IsIconic(hwnd));
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        ASSERT_TRUE(GetWindowPlacement(hwnd, &placement));
        EXPECT_EQ((placement.flags & WPF_RESTORETOMAXIMIZED) != 0, c.maximiseFirst);
        EXPECT_EQ(placement.rcNormalPosition.left, 30);
        EXPECT_EQ(placement.rcNormalPosition.bottom, 40 + 227);
        received.clear();
        c.restore(hwnd);
        EXPECT_FALSE(IsIconic(hwnd));
        EXPECT_EQ(IsZoomed(hwnd) != FALSE, c.restoresMaximised);
        RECT rect{};
        GetWindowRect(hwnd, &rect);
        if (c.restoresMaximised) {
            EXPECT_EQ(rect.left, big.left);
            EXPECT_EQ(rect.right, big.right);
            EXPECT_EQ(rect.bottom, big.bottom);
            std::vector<ReceivedMessage> sizes = ReceivedOf(WM_SIZE);
            ASSERT_FALSE(sizes.empty());
            EXPECT_EQ(sizes.back().wParam, static_cast<WPARAM>(SIZE_MAXIMIZED));
            EXPECT_FALSE(ReceivedOf(WM_GETMINMAXINFO).empty());
            ShowWindow(hwnd, SW_RESTORE);
            GetWindowRect(hwnd, &rect);
        }
        EXPECT_FALSE(IsZoomed(hwnd));
        EXPECT_EQ(rect.left, 30);
        EXPECT_EQ(rect.top, 40);
        EXPECT_EQ(rect.right, 30 + 208);
        EXPECT_EQ(rect.bottom, 40 + 227);
        // Minimised from normal now, it comes back normal.
        ShowWindow(hwnd, SW_MINIMIZE);
        ShowWindow(hwnd, SW_RESTORE);
        EXPECT_FALSE(IsZoomed(hwnd));
        DestroyWindow(hwnd);
    }
}

TEST_F(WindowModelTest, TheFocusIsTheActiveWindowsOrNobodysAndARestoredWindowTakesIt) {
    // A window with the focus and a minimised one; the minimised one is activated (as by a
    // click on its small caption) and then restored or maximised, each in its own way.
    struct Case {
        const char *name;
        std::function<void(HWND)> bringBack;
        bool maximised;
    } cases[] = {
        {"SW_RESTORE",       [](HWND hwnd) { ShowWindow(hwnd, SW_RESTORE); },                      false},
        {"SC_RESTORE",       [](HWND hwnd) { SendMessageA(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0); },  false},
        {"SW_SHOWMAXIMIZED", [](HWND hwnd) { ShowWindow(hwnd, SW_SHOWMAXIMIZED); },                true },
        {"SC_MAXIMIZE",      [](HWND hwnd) { SendMessageA(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0); }, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HWND other = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 40, 200, 150);
        HWND minimised = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 30, 40, 200, 150);
        HWND child = Make(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, other);
        ShowWindow(minimised, SW_MINIMIZE);
        SetFocus(child);
        ASSERT_EQ(GetActiveWindow(), other);
        received.clear();
        SetActiveWindow(minimised);
        EXPECT_EQ(GetActiveWindow(), minimised);
        EXPECT_EQ(GetFocus(), nullptr) << "the focus stayed in the inactive window";
        EXPECT_EQ(ReceivedOf(WM_KILLFOCUS).size(), 1u);
        received.clear();
        c.bringBack(minimised);
        EXPECT_EQ(IsZoomed(minimised) != FALSE, c.maximised);
        EXPECT_FALSE(IsIconic(minimised));
        EXPECT_EQ(GetActiveWindow(), minimised);
        EXPECT_EQ(GetFocus(), minimised);
        std::vector<ReceivedMessage> setFocus = ReceivedOf(WM_SETFOCUS);
        ASSERT_EQ(setFocus.size(), 1u);
        EXPECT_EQ(setFocus[0].hwnd, minimised);
        // A window that gives the focus to its child when activated (as a dialog does) keeps
        // it there.
        messageHook = [&](HWND to, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
            if (to == other && message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE) {
                SetFocus(child);
                return 0;
            }
            return std::nullopt;
        };
        SetActiveWindow(other);
        messageHook = nullptr;
        EXPECT_EQ(GetActiveWindow(), other);
        EXPECT_EQ(GetFocus(), child);
        DestroyWindow(minimised);
        DestroyWindow(other);
    }
}

TEST_F(WindowModelTest, ActivationMovesBetweenProgramsWithActivateApp) {
    HWND own = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100);
    HWND foreign = platform::testing::CreateForeignWindow(50, 50, 100, 100, "other");
    EXPECT_EQ(GetActiveWindow(), own) << "another program's new window does not activate";
    received.clear();
    ASSERT_TRUE(platform::testing::UserActivate(foreign));
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetForegroundWindow(), foreign);
    bool inactive = false;
    bool appInactive = false;
    for (const ReceivedMessage &m : received) {
        inactive = inactive ||
                   (m.hwnd == own && m.message == WM_ACTIVATE && LOWORD(m.wParam) == WA_INACTIVE);
        appInactive =
            appInactive || (m.hwnd == own && m.message == WM_ACTIVATEAPP && m.wParam == FALSE);
    }
    EXPECT_TRUE(inactive);
    EXPECT_TRUE(appInactive);
    EXPECT_EQ(WindowFromPoint(POINT{60, 60}), foreign);
}

TEST_F(WindowModelTest, CaptureRoutesMouseUnlessNoButtonIsHeldOverAnotherProgram) {
    HWND own = Make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND foreign = platform::testing::CreateForeignWindow(200, 0, 100, 100, "other");
    SetCapture(own);
    auto target = [&](POINT p, bool held) {
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, WM_NCMOUSEMOVE, WM_MBUTTONDBLCLK, PM_REMOVE)) {
        }
        platform::testing::InjectMouse(p, held ? 1 : 0, held);
        HWND hwnd = nullptr;
        while (PeekMessageA(&msg, nullptr, WM_MOUSEFIRST, WM_MBUTTONDBLCLK, PM_REMOVE)) {
            hwnd = msg.hwnd;
        }
        if (held) {
            platform::testing::InjectMouse(p, 1, false);
        }
        return hwnd;
    };
    EXPECT_EQ(target(POINT{250, 50}, false), foreign);
    EXPECT_EQ(target(POINT{250, 50}, true), own);
    EXPECT_EQ(target(POINT{50, 50}, false), own);
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
}

// The button-down message one press at a screen point posts, or none (message 0).
MSG PressAt(POINT p) {
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, WM_NCMOUSEMOVE, WM_MBUTTONDBLCLK, PM_REMOVE)) {
    }
    platform::testing::InjectMouse(p, 1, true);
    MSG down{};
    while (PeekMessageA(&msg, nullptr, WM_NCMOUSEMOVE, WM_MBUTTONDBLCLK, PM_REMOVE)) {
        if (msg.message == WM_LBUTTONDOWN || msg.message == WM_NCLBUTTONDOWN) {
            down = msg;
        }
    }
    platform::testing::InjectMouse(p, 1, false);
    while (PeekMessageA(&msg, nullptr, WM_NCMOUSEMOVE, WM_MBUTTONDBLCLK, PM_REMOVE)) {
    }
    return down;
}

TEST_F(WindowModelTest, MouseGoesWhereTheHitTestSays) {
    // A framed window (client area at (104, 123)) with two children, the second of them
    // transparent to the mouse; a popup under a transparent popup; another program's window
    // under a transparent popup.
    HWND frame = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 150);
    HWND child = CreateWindowExA(0, kRecordingClass, "c", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50,
                                 frame, nullptr, nullptr, nullptr);
    HWND pane = CreateWindowExA(0, kRecordingClass, "p", WS_CHILD | WS_VISIBLE, 100, 10, 50, 50,
                                frame, nullptr, nullptr, nullptr);
    HWND below = Make(WS_POPUP | WS_VISIBLE, 400, 100, 100, 100);
    HWND glass = Make(WS_POPUP | WS_VISIBLE, 400, 100, 100, 100);
    platform::testing::CreateForeignWindow(600, 100, 100, 100, "other");
    HWND foreignGlass = Make(WS_POPUP | WS_VISIBLE, 600, 100, 100, 100);
    messageHook = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_NCHITTEST && (hwnd == pane || hwnd == glass || hwnd == foreignGlass)) {
            return HTTRANSPARENT;
        }
        return std::nullopt;
    };
    struct Case {
        const char *name;
        POINT at;
        HWND *window; // null: no window gets it
        UINT message;
        WPARAM hit;  // for a non-client message
        POINT where; // client coordinates, or screen coordinates for a non-client message
    };
    HWND none = nullptr;
    const Case cases[] = {
        {"client area",          {150, 200}, &frame, WM_LBUTTONDOWN,   0,             {46, 77}  },
        {"child",                {120, 140}, &child, WM_LBUTTONDOWN,   0,             {6, 7}    },
        {"transparent child",    {210, 140}, &frame, WM_LBUTTONDOWN,   0,             {106, 17} },
        {"caption",              {150, 110}, &frame, WM_NCLBUTTONDOWN, HTCAPTION,     {150, 110}},
        {"left border",          {101, 180}, &frame, WM_NCLBUTTONDOWN, HTLEFT,        {101, 180}},
        {"sizing corner",        {299, 249}, &frame, WM_NCLBUTTONDOWN, HTBOTTOMRIGHT, {299, 249}},
        {"over another program", {650, 150}, &none,  0,                0,             {0, 0}    },
        {"transparent popup",    {450, 150}, &below, WM_LBUTTONDOWN,   0,             {50, 50}  },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MSG down = PressAt(c.at);
        EXPECT_EQ(down.hwnd, *c.window);
        EXPECT_EQ(down.message, c.message);
        if (c.message == 0) {
            continue;
        }
        EXPECT_EQ(static_cast<SHORT>(LOWORD(down.lParam)), c.where.x);
        EXPECT_EQ(static_cast<SHORT>(HIWORD(down.lParam)), c.where.y);
        if (c.message == WM_NCLBUTTONDOWN) {
            EXPECT_EQ(down.wParam, c.hit);
        } else {
            EXPECT_EQ(down.wParam, static_cast<WPARAM>(MK_LBUTTON));
        }
    }
}

TEST_F(WindowModelTest, PressElsewhereMovesTheMouseThereFirst) {
    HWND hwnd = Make(WS_POPUP | WS_VISIBLE, 100, 100, 100, 100);
    platform::testing::InjectMouse(POINT{500, 500}, 0, false);
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, WM_NCMOUSEMOVE, WM_MBUTTONDBLCLK, PM_REMOVE)) {
    }
    platform::testing::InjectMouse(POINT{150, 160}, 1, true);
    std::vector<MSG> posted;
    while (PeekMessageA(&msg, nullptr, WM_NCMOUSEMOVE, WM_MBUTTONDBLCLK, PM_REMOVE)) {
        posted.push_back(msg);
    }
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].message, static_cast<UINT>(WM_MOUSEMOVE));
    EXPECT_EQ(posted[0].wParam, 0u);
    EXPECT_EQ(posted[1].message, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(posted[1].wParam, static_cast<WPARAM>(MK_LBUTTON));
    for (const MSG &m : posted) {
        EXPECT_EQ(m.hwnd, hwnd);
        EXPECT_EQ(m.lParam, MAKELPARAM(50, 60));
    }
    platform::testing::InjectMouse(POINT{150, 160}, 1, false);
}

// The top-level windows from the top down (some is any of them).
std::vector<HWND> ZOrder(HWND some) {
    std::vector<HWND> order;
    for (HWND hwnd = GetWindow(some, GW_HWNDFIRST); hwnd != nullptr;
         hwnd = GetWindow(hwnd, GW_HWNDNEXT)) {
        order.push_back(hwnd);
    }
    return order;
}

// A window that is activated is already at the top of the Z order (above the others of its
// kind, below its owned windows and the topmost ones) when it hears of it: a WM_ACTIVATE
// handler that raises a window not on top finds nothing to do.
TEST_F(WindowModelTest, AnActivatedWindowIsOnTopWhenItHearsOfIt) {
    std::vector<HWND> orderAtActivate;
    std::vector<HWND> orderAtFocus;
    HWND watched = nullptr;
    messageHook = [&](HWND hwnd, UINT message, WPARAM wParam,
                      LPARAM) -> std::optional<LRESULT> {
        if (hwnd == watched && message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE) {
            orderAtActivate = ZOrder(hwnd);
        } else if (hwnd == watched && message == WM_SETFOCUS) {
            orderAtFocus = ZOrder(hwnd);
        }
        return std::nullopt;
    };
    HWND topmost = CreateWindowExA(WS_EX_TOPMOST, kRecordingClass, "t", WS_POPUP | WS_VISIBLE,
                                   300, 300, 50, 50, nullptr, nullptr, nullptr, nullptr);
    HWND owner = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100);
    HWND owned = Make(WS_POPUP | WS_VISIBLE, 10, 10, 50, 50, owner);
    HWND lower = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 100, 100);
    HWND child = CreateWindowExA(0, kRecordingClass, "c", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                                 lower, nullptr, nullptr, nullptr);
    HWND fresh = Make(WS_OVERLAPPEDWINDOW, 40, 40, 100, 100);
    HWND normal = Make(WS_OVERLAPPEDWINDOW, 60, 60, 100, 100);
    ASSERT_TRUE(topmost && owner && owned && lower && child && fresh && normal);
    enum How { Show, ShowNormal, Active, Focus, Foreground };
    struct Case {
        const char *what;
        HWND start; // activated first, which puts it (and what it owns) on top
        HWND window;
        How how;
        HWND expected[3]; // the order's head when it hears
    };
    const Case cases[] = {
        {"ShowWindow(SW_SHOW) of a new window", owner, fresh, Show, {topmost, fresh}},
        {"ShowWindow(SW_SHOWNORMAL) of a new window", owner, normal, ShowNormal, {topmost, normal}},
        {"SetActiveWindow of a lower window", owner, lower, Active, {topmost, lower}},
        {"SetActiveWindow of an owner", lower, owner, Active, {topmost, owned, owner}},
        {"SetFocus in a lower window", owner, lower, Focus, {topmost, lower}},
        {"SetForegroundWindow of a lower window", owner, fresh, Foreground, {topmost, fresh}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetActiveWindow(c.start);
        ASSERT_EQ(GetActiveWindow(), c.start);
        std::vector<HWND> expected(c.expected, std::find(c.expected, c.expected + 3, nullptr));
        std::vector<HWND> before = ZOrder(c.window);
        ASSERT_FALSE(std::equal(expected.begin(), expected.end(), before.begin()));
        orderAtActivate.clear();
        orderAtFocus.clear();
        received.clear();
        watched = c.window;
        switch (c.how) {
        case Show:
            ShowWindow(c.window, SW_SHOW);
            break;
        case ShowNormal:
            ShowWindow(c.window, SW_SHOWNORMAL);
            break;
        case Active:
            SetActiveWindow(c.window);
            break;
        case Focus:
            SetFocus(child);
            break;
        case Foreground:
            SetForegroundWindow(c.window);
            break;
        }
        watched = nullptr;
        EXPECT_EQ(GetActiveWindow(), c.window);
        ASSERT_GE(orderAtActivate.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), orderAtActivate.begin()));
        if (c.how != Focus) {
            EXPECT_EQ(orderAtFocus, orderAtActivate);
        }
        EXPECT_EQ(ZOrder(c.window), orderAtActivate) << "the order changes no more after";
        // Its own WM_WINDOWPOSCHANGED for the raise came before WM_NCACTIVATE and WM_ACTIVATE.
        std::vector<UINT> messages = MessagesOf(c.window);
        auto changed = std::find(messages.begin(), messages.end(), WM_WINDOWPOSCHANGED);
        auto ncActivate = std::find(messages.begin(), messages.end(), WM_NCACTIVATE);
        EXPECT_LT(changed, ncActivate);
        EXPECT_LT(ncActivate, std::find(messages.begin(), messages.end(), WM_ACTIVATE));
        // Activating again the window that is active and on top changes nothing.
        received.clear();
        SetActiveWindow(c.window);
        EXPECT_TRUE(ReceivedOf(WM_WINDOWPOSCHANGING).empty());
        EXPECT_TRUE(ReceivedOf(WM_ACTIVATE).empty());
    }
}

} // namespace
} // namespace tx_test
