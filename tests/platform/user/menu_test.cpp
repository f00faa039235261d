// Menus as a person works them: which item a key reaches, which items a window's state greys,
// where the mouse falls in the popup, and the menu loop itself (drawn on the screen, fed by
// the keyboard and the mouse, telling the program and leaving no input to other windows).
#include <algorithm>
#include <functional>
#include <optional>

#include "platform/testing/desktop_driver.h"
#include "platform/testing/screen_picture.h"
#include "platform/user/menu.h"
#include "platform/user/menu_track.h"
#include "platform/user/move_size.h"
#include "tests/platform/recording_window.h"

namespace tx_test {
namespace {

using MenuTest = UserTest;
using Action = platform::MenuKeyAction;

HWND Make(DWORD style, int x, int y, int w, int h) {
    return CreateWindowExA(0, kRecordingClass, "w", style, x, y, w, h, nullptr, nullptr, nullptr,
                           nullptr);
}

void Pump() {
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void PostKey(HWND hwnd, UINT vk) {
    PostMessageA(hwnd, WM_KEYDOWN, vk, 1);
    PostMessageA(hwnd, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
}

void Left(POINT p, bool down) {
    platform::testing::InjectMouse(p, 1, down);
}

// Steps run one by one each time the open menu's loop finds the queue empty (WM_ENTERIDLE);
// when they have run out the menu is closed, so that a test that goes wrong cannot hang.
struct IdleScript {
    std::vector<std::function<void(HWND menuWindow)>> steps;
    std::size_t next = 0;

    void Install() {
        messageHook = [this](HWND, UINT message, WPARAM wParam,
                             LPARAM lParam) -> std::optional<LRESULT> {
            if (message == WM_ENTERIDLE && wParam == MSGF_MENU) {
                HWND menuWindow = reinterpret_cast<HWND>(lParam);
                if (next < steps.size()) {
                    steps[next++](menuWindow);
                } else {
                    ADD_FAILURE() << "the menu is still open after the last step";
                    platform::CloseOpenMenu();
                }
            }
            return std::nullopt;
        };
    }
};

RECT RectOf(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

// The standard system menu of a normal overlapped window: Restore is greyed.
struct Standard {
    HWND hwnd;
    platform::MenuRecord *menu;
};

Standard StandardMenu(DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE) {
    HWND hwnd = Make(style, 100, 100, 300, 200);
    return {hwnd, platform::LookupMenu(GetSystemMenu(hwnd, FALSE))};
}

// A key pressed with an item highlighted (-1: none), and what the menu does with it.
struct KeyCase {
    const char *name;
    int highlighted;
    UINT key;
    Action::Kind kind;
    int item;
};

TEST_F(MenuTest, KeysMoveTheHighlightChooseAndClose) {
    // Items: 0 Restore (greyed), 1 Move, 2 Size, 3 Minimize, 4 Maximize, 5 separator, 6 Close.
    Standard standard = StandardMenu();
    ASSERT_NE(standard.menu, nullptr);
    const KeyCase cases[] = {
        {"down from none: the first",                          -1, VK_DOWN,   Action::Highlight, 0 },
        {"up from none: the last",                             -1, VK_UP,     Action::Highlight, 6 },
        {"down over the separator",                            4,  VK_DOWN,   Action::Highlight, 6 },
        {"up over the separator",                              6,  VK_UP,     Action::Highlight, 4 },
        {"down wraps",                                         6,  VK_DOWN,   Action::Highlight, 0 },
        {"up wraps",                                           0,  VK_UP,     Action::Highlight, 6 },
        {"home",                                               4,  VK_HOME,   Action::Highlight, 0 },
        {"end",                                                1,  VK_END,    Action::Highlight, 6 },
        {"enter chooses",                                      3,  VK_RETURN, Action::Choose,    3 },
        {"enter on a greyed item does nothing",                0,  VK_RETURN, Action::None,      0 },
        {"enter without a highlight",                          -1, VK_RETURN, Action::None,      -1},
        {"underlined letter chooses",                          -1, 'N',       Action::Choose,    3 },
        {"underlined letter of a greyed item only highlights", 2,  'R',       Action::Highlight, 0 },
        {"underlined letter, first letter not underlined",     -1, 'X',       Action::Choose,    4 },
        {"no item underlines it",                              -1, 'Q',       Action::None,      -1},
        {"escape",                                             2,  VK_ESCAPE, Action::Back,      -1},
        {"left",                                               2,  VK_LEFT,   Action::Left,      -1},
        {"right on a plain item",                              2,  VK_RIGHT,  Action::None,      -1},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        Action action = platform::MenuKey(*standard.menu, c.highlighted, c.key);
        EXPECT_EQ(action.kind, c.kind);
        if (c.kind != Action::None && c.kind != Action::Back && c.kind != Action::Left) {
            EXPECT_EQ(action.item, c.item);
        }
    }
}

TEST_F(MenuTest, LettersSharedByItemsAndSubmenus) {
    HMENU sub = CreatePopupMenu();
    AppendMenuA(sub, MF_STRING, 11, "&One");
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, 1, "&Copy");
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, 2, "&Close");
    AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "&More");
    AppendMenuA(menu, MF_STRING, 3, "Fish && &Chips");
    AppendMenuA(menu, MF_STRING | MF_GRAYED, 4, "&Greyed");
    const platform::MenuRecord *record = platform::LookupMenu(menu);
    ASSERT_NE(record, nullptr);
    const KeyCase cases[] = {
        {"shared letter: the first",                       -1, 'C',       Action::Highlight, 0},
        {"shared letter: the next",                        0,  'C',       Action::Highlight, 2},
        {"shared letter: the one after ('&&' is no mark)", 2,  'C',       Action::Highlight, 4},
        {"shared letter: wraps",                           4,  'C',       Action::Highlight, 0},
        {"a submenu's letter opens it",                    -1, 'M',       Action::Open,      3},
        {"enter on a submenu opens it",                    3,  VK_RETURN, Action::Open,      3},
        {"right on a submenu opens it",                    3,  VK_RIGHT,  Action::Open,      3},
        {"a greyed item's letter",                         -1, 'G',       Action::Highlight, 5},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        Action action = platform::MenuKey(*record, c.highlighted, c.key);
        EXPECT_EQ(action.kind, c.kind);
        EXPECT_EQ(action.item, c.item);
    }
    EXPECT_EQ(platform::MnemonicOf("Fish && &Chips"), 'C');
    EXPECT_EQ(platform::MnemonicOf("A && B"), 0);
    EXPECT_EQ(platform::MnemonicOf("Mi&nimize"), 'N');
    DestroyMenu(menu);
}

TEST_F(MenuTest, WindowStateGreysTheStandardItemsAtEveryLook) {
    constexpr DWORD kNormal = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    const UINT ids[] = {static_cast<UINT>(SC_RESTORE),  static_cast<UINT>(SC_MOVE),
                        static_cast<UINT>(SC_SIZE),     static_cast<UINT>(SC_MINIMIZE),
                        static_cast<UINT>(SC_MAXIMIZE), static_cast<UINT>(SC_CLOSE)};
    struct Case {
        const char *name;
        DWORD style;
        int show; // 0: as made
        // Greyed: Restore, Move, Size, Minimize, Maximize, Close.
        bool greyed[6];
    } cases[] = {
        {"normal",          kNormal,                   0,           {true, false, false, false, false, false}},
        {"maximised",       kNormal,                   SW_MAXIMIZE, {false, true, true, false, true, false}  },
        {"minimised",       kNormal,                   SW_MINIMIZE, {false, false, true, true, false, false} },
        // Minimised from maximised, it is restored maximised; the next restore makes it normal.
        {"restored maximised", kNormal,                SW_RESTORE,  {false, true, true, false, true, false}  },
        {"restored again",  kNormal,                   SW_RESTORE,  {true, false, false, false, false, false}},
        {"no minimise box", kNormal & ~WS_MINIMIZEBOX, 0,           {true, false, false, true, false, false} },
        {"no maximise box", kNormal & ~WS_MAXIMIZEBOX, 0,           {true, false, false, false, true, false} },
        {"no sizing frame",
         (kNormal & ~WS_THICKFRAME) | WS_BORDER,
         0,                                                         {true, false, true, false, false, false} },
    };
    HWND shared = Make(kNormal, 100, 100, 300, 200);
    HMENU sharedMenu = GetSystemMenu(shared, FALSE);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HWND hwnd = shared;
        if (c.style != kNormal) {
            hwnd = Make(c.style, 100, 100, 300, 200);
        }
        HMENU menu = hwnd == shared ? sharedMenu : GetSystemMenu(hwnd, FALSE);
        if (c.show != 0) {
            ShowWindow(hwnd, c.show);
        }
        // The state follows the window without the menu being opened.
        for (std::size_t i = 0; i < std::size(ids); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ((GetMenuState(menu, ids[i], MF_BYCOMMAND) & MF_GRAYED) != 0, c.greyed[i]);
            // What the window's state greys is not the program's doing.
            EXPECT_FALSE(platform::ProgramDisabled(menu, ids[i]));
        }
        if (hwnd != shared) {
            DestroyWindow(hwnd);
        }
    }
    // What the program greys stays greyed in every state, and only that is the program's.
    EnableMenuItem(sharedMenu, SC_MINIMIZE, MF_BYCOMMAND | MF_GRAYED);
    ShowWindow(shared, SW_MAXIMIZE);
    EXPECT_NE(GetMenuState(sharedMenu, SC_MINIMIZE, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_TRUE(platform::ProgramDisabled(sharedMenu, SC_MINIMIZE));
    EXPECT_FALSE(platform::ProgramDisabled(sharedMenu, SC_MAXIMIZE));
    // Enabling an item the state greys leaves it greyed while the state lasts.
    EnableMenuItem(sharedMenu, SC_MAXIMIZE, MF_BYCOMMAND | MF_ENABLED);
    EXPECT_NE(GetMenuState(sharedMenu, SC_MAXIMIZE, MF_BYCOMMAND) & MF_GRAYED, 0u);
}

TEST_F(MenuTest, PointsFallOnItemsNotOnTheBorderOrPastTheEnd) {
    Standard standard = StandardMenu();
    platform::MenuLayout layout = platform::LayOutMenu(
        *standard.menu, [](const std::string &text) { return static_cast<int>(text.size()) * 7; });
    ASSERT_EQ(layout.items.size(), 7u);
    // Seven items: six lines of 18 and a separator of 9, inside a border of 3.
    EXPECT_EQ(layout.size.cy, 3 + 6 * 18 + 9 + 3);
    // The widest text is "Maximize" (8 letters of 7): room for a check mark and an arrow.
    EXPECT_EQ(layout.size.cx, 3 + 17 + 8 * 7 + 17 + 3);
    struct Case {
        POINT point;
        int item;
    } cases[] = {
        {{1, 10},                  -1}, // the border
        {{10, 1},                  -1},
        {{10, 3},                  0 }, // the first line's first row
        {{10, 20},                 0 },
        {{10, 21},                 1 },
        {{10, 3 + 5 * 18},         5 }, // the separator
        {{10, 3 + 5 * 18 + 9},     6 }, // Close
        {{10, layout.size.cy - 3}, -1}, // the bottom border
        {{layout.size.cx - 3, 30}, -1}, // the right border
        {{layout.size.cx - 4, 30}, 1 },
        {{-5, 30},                 -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        EXPECT_EQ(platform::MenuItemAt(layout, c.point), c.item);
    }
}

// The messages that tell the owner of the menu, in order.
std::vector<UINT> MenuMessages(HWND hwnd) {
    std::vector<UINT> kept;
    for (const ReceivedMessage &m : received) {
        if (m.hwnd == hwnd && (m.message == WM_ENTERMENULOOP || m.message == WM_INITMENU ||
                               m.message == WM_INITMENUPOPUP || m.message == WM_EXITMENULOOP ||
                               m.message == WM_SYSCOMMAND)) {
            kept.push_back(m.message);
        }
    }
    return kept;
}

TEST_F(MenuTest, AltSpaceOpensTheMenuDrawnOnTopAndArrowsAndEnterChoose) {
    HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200);
    HWND other = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 120, 150, 300, 200);
    SetForegroundWindow(hwnd);
    Pump();
    received.clear();
    HWND shown = nullptr;
    RECT menuRect{};
    COLORREF greyedInk = 0;
    COLORREF plainInk = 0;
    IdleScript script;
    script.steps = {
        [&](HWND menuWindow) {
            shown = menuWindow;
            menuRect = RectOf(menuWindow);
            // Keys meant for the windows while the menu is open.
            PostKey(hwnd, VK_DOWN);
            PostKey(other, VK_DOWN);
        },
        [&](HWND menuWindow) {
            // Restore (greyed) was highlighted first, then Move, then Size: the texts of
            // Restore and Close lines are grey and black.
            auto inkIn = [&](int line, COLORREF wanted) {
                RECT r = RectOf(menuWindow);
                const int top = r.top + 3 + line * 18;
                for (int y = top; y < top + 18; ++y) {
                    for (int x = r.left + 20; x < r.left + 60; ++x) {
                        if (platform::testing::ScreenPixel(x, y) == wanted) {
                            return wanted;
                        }
                    }
                }
                return static_cast<COLORREF>(0xFFFFFFFF);
            };
            greyedInk = inkIn(0, RGB(128, 128, 128));
            plainInk = inkIn(6, 0);
            PostKey(hwnd, VK_DOWN);
            PostKey(hwnd, VK_RETURN);
        },
    };
    script.Install();
    // Alt+Space as the keyboard gives it.
    PostMessageA(hwnd, WM_SYSKEYDOWN, VK_SPACE, 1 | (1 << 29));
    Pump();
    messageHook = nullptr;
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(IsWindow(shown)); // gone once closed
    // Under the caption's icon, inside the frame.
    EXPECT_EQ(menuRect.left, 104);
    EXPECT_EQ(menuRect.top, 123);
    EXPECT_EQ(greyedInk, RGB(128, 128, 128));
    EXPECT_EQ(plainInk, RGB(0, 0, 0));
    EXPECT_TRUE(IsIconic(hwnd));
    std::vector<UINT> order = MenuMessages(hwnd);
    // WM_SYSCOMMAND SC_KEYMENU opens it, the chosen command comes after the loop.
    std::vector<UINT> expected{WM_SYSCOMMAND,    WM_ENTERMENULOOP, WM_INITMENU,
                               WM_INITMENUPOPUP, WM_EXITMENULOOP,  WM_SYSCOMMAND};
    EXPECT_EQ(order, expected);
    std::vector<ReceivedMessage> commands = ReceivedOf(WM_SYSCOMMAND);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].wParam & 0xFFF0, SC_KEYMENU);
    EXPECT_EQ(commands[1].wParam, SC_MINIMIZE);
    // The highlight told each move: Restore, Move, Size, Minimize, then the close.
    std::vector<UINT> selected;
    for (const ReceivedMessage &m : ReceivedOf(WM_MENUSELECT)) {
        selected.push_back(LOWORD(m.wParam));
        if (HIWORD(m.wParam) != 0xFFFF) {
            EXPECT_NE(HIWORD(m.wParam) & MF_SYSMENU, 0u);
            EXPECT_EQ(m.lParam, reinterpret_cast<LPARAM>(GetSystemMenu(hwnd, FALSE)));
        }
    }
    std::vector<UINT> path{static_cast<UINT>(SC_RESTORE), static_cast<UINT>(SC_MOVE),
                           static_cast<UINT>(SC_SIZE), static_cast<UINT>(SC_MINIMIZE), 0};
    EXPECT_EQ(selected, path);
    // No key reached either window while the menu was open (Enter's release comes after it).
    for (const ReceivedMessage &m : received) {
        if (m.message == WM_KEYDOWN || m.message == WM_CHAR) {
            ADD_FAILURE() << "key message 0x" << std::hex << m.message << " reached a window";
        }
    }
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(platform::OpenSystemMenuWindow(), nullptr);
}

TEST_F(MenuTest, MouseHighlightsChoosesAndAClickOutsideClosesAndGoesOn) {
    struct Case {
        const char *name;
        bool chooseByMouse; // else a click outside, on the other window
    } cases[] = {
        {"click on Maximize", true },
        {"click outside",     false}
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200);
        HWND other = Make(WS_POPUP | WS_VISIBLE, 600, 500, 100, 100);
        SetForegroundWindow(hwnd);
        Pump();
        received.clear();
        IdleScript script;
        script.steps = {[&](HWND menuWindow) {
            RECT r = RectOf(menuWindow);
            // Maximize is the fifth line.
            POINT maximize{r.left + 30, r.top + 3 + 4 * 18 + 9};
            platform::testing::InjectMouse(maximize, 0, false);
            if (c.chooseByMouse) {
                Left(maximize, true);
                Left(maximize, false);
            } else {
                Left(POINT{650, 550}, true);
                Left(POINT{650, 550}, false);
            }
        }};
        script.Install();
        // A press on the caption's icon opens the menu; let go there, it stays open.
        Left(POINT{110, 112}, true);
        Left(POINT{110, 112}, false);
        Pump();
        messageHook = nullptr;
        EXPECT_EQ(script.next, 1u);
        bool maximiseHighlighted = false;
        for (const ReceivedMessage &m : ReceivedOf(WM_MENUSELECT)) {
            if (LOWORD(m.wParam) == SC_MAXIMIZE && (HIWORD(m.wParam) & MF_MOUSESELECT) != 0) {
                maximiseHighlighted = true;
            }
        }
        EXPECT_TRUE(maximiseHighlighted);
        EXPECT_EQ(IsZoomed(hwnd) != FALSE, c.chooseByMouse);
        // The click outside went on to the window it fell on, the press before its release.
        std::vector<UINT> otherButtons;
        for (const ReceivedMessage &m : received) {
            if (m.hwnd == other && (m.message == WM_LBUTTONDOWN || m.message == WM_LBUTTONUP)) {
                otherButtons.push_back(m.message);
            }
        }
        const std::vector<UINT> pressThenRelease{WM_LBUTTONDOWN, WM_LBUTTONUP};
        EXPECT_EQ(otherButtons, c.chooseByMouse ? std::vector<UINT>() : pressThenRelease);
        EXPECT_EQ(GetForegroundWindow() == other, !c.chooseByMouse);
        EXPECT_EQ(GetCapture(), nullptr);
        DestroyWindow(other);
        DestroyWindow(hwnd);
    }
}

TEST_F(MenuTest, TrackPopupMenuReturnsOrPostsTheCommandAndOpensSubmenus) {
    HWND hwnd = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200);
    Pump();
    HMENU sub = CreatePopupMenu();
    AppendMenuA(sub, MF_STRING, 21, "&Inner");
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING | MF_GRAYED, 10, "&Greyed");
    AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "&More");
    AppendMenuA(menu, MF_STRING, 11, "&Plain");
    struct Case {
        const char *name;
        UINT flags;
        std::vector<UINT> keys;
        bool clickGreyed;
        BOOL result;
        UINT posted; // WM_COMMAND posted; 0 none
    } cases[] = {
        {"return command by key",               TPM_RETURNCMD, {'P'},                                   false, 11,   0 },
        {"posted command",                      0,             {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN},  false, TRUE, 11},
        {"submenu by right arrow",
         TPM_RETURNCMD,                                        {VK_DOWN, VK_DOWN, VK_RIGHT, VK_RETURN},
         false,                                                                                                21,
         0                                                                                                             },
        {"submenu closed by left, then escape",
         TPM_RETURNCMD,                                        {'M', VK_LEFT, VK_ESCAPE},
         false,                                                                                                0,
         0                                                                                                             },
        {"a greyed item is never chosen",       TPM_RETURNCMD, {},                                      true,  0,    0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        IdleScript script;
        script.steps = {[&](HWND menuWindow) {
            RECT r = RectOf(menuWindow);
            // The right-aligned corner is at the point.
            EXPECT_EQ(r.right, 400);
            EXPECT_EQ(r.top, 300);
            for (UINT key : c.keys) {
                PostKey(hwnd, key);
            }
            if (c.clickGreyed) {
                POINT greyed{r.left + 30, r.top + 10};
                Left(greyed, true);
                Left(greyed, false);
                PostKey(hwnd, VK_RETURN); // greyed and highlighted: still nothing
                PostKey(hwnd, VK_ESCAPE);
            }
        }};
        script.Install();
        BOOL result = TrackPopupMenu(menu, c.flags | TPM_RIGHTALIGN, 400, 300, 0, hwnd, nullptr);
        messageHook = nullptr;
        EXPECT_EQ(result, c.result);
        Pump();
        std::vector<ReceivedMessage> commands = ReceivedOf(WM_COMMAND);
        if (c.posted == 0) {
            EXPECT_TRUE(commands.empty());
        } else {
            ASSERT_EQ(commands.size(), 1u);
            EXPECT_EQ(commands[0].wParam, c.posted);
        }
        // Submenus are told before they open; the first WM_INITMENUPOPUP is the menu's own.
        std::vector<ReceivedMessage> popups = ReceivedOf(WM_INITMENUPOPUP);
        ASSERT_FALSE(popups.empty());
        EXPECT_EQ(popups[0].wParam, reinterpret_cast<WPARAM>(menu));
        if (c.result == 21) {
            ASSERT_EQ(popups.size(), 2u);
            EXPECT_EQ(popups[1].wParam, reinterpret_cast<WPARAM>(sub));
            EXPECT_EQ(LOWORD(popups[1].lParam), 1);
        }
        EXPECT_EQ(GetCapture(), nullptr);
    }
    DestroyMenu(menu);
}

} // namespace
} // namespace tx_test
