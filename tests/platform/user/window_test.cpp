#include <cstdint>
#include <cstring>
#include <string>

#include "platform/user/menu.h"
#include "tests/platform/recording_window.h"

namespace tx_test {
namespace {

using WindowTest = UserTest;

struct Step {
    HWND hwnd;
    UINT message;
    bool operator==(const Step &) const = default;
};

std::vector<Step> Steps() {
    std::vector<Step> steps;
    for (const ReceivedMessage &m : received) {
        steps.push_back(Step{m.hwnd, m.message});
    }
    return steps;
}

TEST_F(WindowTest, CreationAndDestructionSendTheirMessagesInOrder) {
    HWND parent = MakeWindow();
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, parent);
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(child, nullptr);
    // A top-level window is asked for its size limits first; creation ends with the size and
    // place of the client area, and a visible window is shown.
    EXPECT_EQ(Steps(), (std::vector<Step>{
                           {parent, WM_GETMINMAXINFO},
                           {parent, WM_NCCREATE     },
                           {parent, WM_CREATE       },
                           {parent, WM_SIZE         },
                           {parent, WM_MOVE         },
                           {child,  WM_NCCREATE     },
                           {child,  WM_CREATE       },
                           {child,  WM_SIZE         },
                           {child,  WM_MOVE         },
                           {child,  WM_SHOWWINDOW   },
                           {child,  WM_WINDOWPOSCHANGING},
                           {child,  WM_WINDOWPOSCHANGED }
    }));
    received.clear();
    ASSERT_TRUE(DestroyWindow(parent));
    EXPECT_EQ(Steps(), (std::vector<Step>{
                           {parent, WM_DESTROY  },
                           {child,  WM_DESTROY  },
                           {child,  WM_NCDESTROY},
                           {parent, WM_NCDESTROY}
    }));
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    SetLastError(0);
    EXPECT_FALSE(DestroyWindow(parent));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowTest, OwnedWindowsGoBeforeTheirOwner) {
    HWND owner = MakeWindow();
    HWND owned = MakeWindow(WS_POPUP, owner);
    EXPECT_EQ(GetWindowLongPtrA(owned, GWLP_HWNDPARENT), reinterpret_cast<LONG_PTR>(owner));
    received.clear();
    ASSERT_TRUE(DestroyWindow(owner));
    EXPECT_EQ(Steps(), (std::vector<Step>{
                           {owned, WM_DESTROY  },
                           {owned, WM_NCDESTROY},
                           {owner, WM_DESTROY  },
                           {owner, WM_NCDESTROY}
    }));
}

TEST_F(WindowTest, HandlesAreSmallAndNeverNameANewerWindow) {
    HWND first = MakeWindow();
    auto value = reinterpret_cast<std::uintptr_t>(first);
    EXPECT_LE(value, 0x7FFFFFFFu);
    EXPECT_NE(value & 0xFFFF, 0xFFFFu);
    ASSERT_TRUE(DestroyWindow(first));
    for (int i = 0; i < 100; ++i) {
        HWND next = MakeWindow();
        ASSERT_NE(next, first);
        ASSERT_TRUE(DestroyWindow(next));
    }
    EXPECT_FALSE(IsWindow(first));
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(0x12345678)));
    EXPECT_FALSE(IsWindow(nullptr));
}

TEST_F(WindowTest, CreationCanBeRefused) {
    struct Case {
        const char *name;
        UINT refusing;
        LRESULT answer;
        std::vector<UINT> expected;
    };
    const Case cases[] = {
        {"WM_NCCREATE FALSE", WM_NCCREATE, FALSE, {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCDESTROY}},
        {"WM_CREATE -1",
         WM_CREATE,                        -1,
         {WM_GETMINMAXINFO, WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}                  },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        messageHook = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == c.refusing) {
                return c.answer;
            }
            return std::nullopt;
        };
        EXPECT_EQ(MakeWindow(), nullptr);
        std::vector<UINT> messages;
        for (const ReceivedMessage &m : received) {
            messages.push_back(m.message);
        }
        EXPECT_EQ(messages, c.expected);
    }
    messageHook = nullptr;
    EXPECT_TRUE(UnregisterClassA(kRecordingClass, nullptr)); // no window was left behind
}

TEST_F(WindowTest, CreateStructReachesTheProcedure) {
    int parameter = 42;
    std::string nameSeen;
    void *parameterSeen = nullptr;
    messageHook = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message == WM_CREATE) {
            const auto *create = reinterpret_cast<const CREATESTRUCTA *>(lParam);
            nameSeen = create->lpszName;
            parameterSeen = create->lpCreateParams;
        }
        return std::nullopt;
    };
    HWND hwnd = CreateWindowA(kRecordingClass, "X", WS_POPUP, 10, 20, 30, 40, nullptr, nullptr,
                              nullptr, &parameter);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(nameSeen, "X");
    EXPECT_EQ(parameterSeen, &parameter);
    char title[8] = {};
    EXPECT_EQ(SendMessageA(hwnd, WM_GETTEXT, sizeof(title), reinterpret_cast<LPARAM>(title)), 1);
    EXPECT_STREQ(title, "X");
}

TEST_F(WindowTest, ClassesAreRegisteredOnceAndKeptWhileUsed) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingWindowProc;
    wc.lpszClassName = "txrecordingwindow"; // names ignore case
    SetLastError(0);
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

    HWND hwnd = MakeWindow();
    EXPECT_FALSE(UnregisterClassA(kRecordingClass, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    DestroyWindow(hwnd);
    EXPECT_TRUE(UnregisterClassA(kRecordingClass, nullptr));
    EXPECT_FALSE(UnregisterClassA(kRecordingClass, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
    EXPECT_EQ(MakeWindow(), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);

    WNDCLASSEXA wcx{};
    wcx.cbSize = sizeof(wcx);
    wcx.lpfnWndProc = RecordingWindowProc;
    wcx.lpszClassName = "TxExClass";
    ATOM atom = RegisterClassExA(&wcx);
    ASSERT_NE(atom, 0);
    EXPECT_NE(CreateWindowExA(0, MAKEINTATOM(atom), "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                              nullptr, nullptr),
              nullptr);
    wcx.cbSize = sizeof(wcx) - 1;
    wcx.lpszClassName = "TxOther";
    EXPECT_EQ(RegisterClassExA(&wcx), 0);
}

TEST_F(WindowTest, WindowValuesAndExtraBytes) {
    HWND hwnd = MakeWindow(WS_POPUP);
    EXPECT_EQ(GetWindowLongA(hwnd, 0), 0);
    EXPECT_EQ(GetWindowLongA(hwnd, 4), 0);
    EXPECT_EQ(SetWindowLongA(hwnd, 0, 0x12345678), 0);
    EXPECT_EQ(SetWindowLongA(hwnd, 4, -5), 0);
    EXPECT_EQ(GetWindowLongA(hwnd, 0), 0x12345678);
    EXPECT_EQ(GetWindowLongA(hwnd, 4), -5);

    const int outside[] = {5, 8, -1, -100};
    for (int index : outside) {
        SCOPED_TRACE(index);
        SetLastError(0);
        EXPECT_EQ(GetWindowLongA(hwnd, index), 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
        SetLastError(0);
        EXPECT_EQ(SetWindowLongA(hwnd, index, 1), 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    }

    EXPECT_EQ(SetWindowLongA(hwnd, GWLP_USERDATA, 99), 0);
    EXPECT_EQ(GetWindowLongA(hwnd, GWLP_USERDATA), 99);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)), WS_POPUP);
    SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_CAPTION));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)), WS_POPUP | WS_CAPTION);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_WNDPROC),
              reinterpret_cast<LONG_PTR>(&RecordingWindowProc));

    SetLastError(0);
    EXPECT_EQ(GetWindowLongA(reinterpret_cast<HWND>(0x7FFF0011), GWL_STYLE), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowTest, DefaultProcedureClosesAndShowWindowIsRecorded) {
    HWND parent = MakeWindow();
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, parent);
    EXPECT_FALSE(IsWindowVisible(parent));
    EXPECT_FALSE(IsWindowVisible(child));
    EXPECT_FALSE(ShowWindow(parent, SW_SHOWMINNOACTIVE));
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_NE(GetWindowLongA(parent, GWL_STYLE) & static_cast<LONG>(WS_MINIMIZE), 0);
    EXPECT_TRUE(ShowWindow(parent, SW_RESTORE));
    EXPECT_EQ(GetWindowLongA(parent, GWL_STYLE) & static_cast<LONG>(WS_MINIMIZE), 0);
    EXPECT_TRUE(ShowWindow(parent, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(child));

    SendMessageA(parent, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
}

TEST_F(WindowTest, AltF4ClosesTheTopLevelWindowOfTheKeysWindow) {
    const LPARAM altDown = 1 | (0x3E << 16) | (static_cast<LPARAM>(KF_ALTDOWN) << 16);
    const LPARAM f4 = 1 | (0x3E << 16);
    constexpr int kMax = SW_SHOWMAXIMIZED;
    constexpr int kMin = SW_SHOWMINIMIZED;
    struct Case {
        const char *name;
        UINT message;
        WPARAM key;
        LPARAM keyData;
        bool closeDisabled; // the program greyed Close in the window's system menu
        int show;           // how the top-level window is shown
        bool closes;
    } cases[] = {
        {"Alt+F4",                              WM_SYSKEYDOWN, VK_F4,  altDown, false, SW_SHOW, true },
        {"Alt+F4 on a maximised window",        WM_SYSKEYDOWN, VK_F4,  altDown, false, kMax,    true },
        {"Alt+F4 on a minimised window",        WM_SYSKEYDOWN, VK_F4,  altDown, false, kMin,    true },
        {"F4 as a system key without Alt",      WM_SYSKEYDOWN, VK_F4,  f4,      false, SW_SHOW, false},
        {"Alt+F4 as a plain key (Alt is X's)",  WM_KEYDOWN,    VK_F4,  altDown, false, SW_SHOW, false},
        {"Alt+F10",                             WM_SYSKEYDOWN, VK_F10, altDown, false, SW_SHOW, false},
        {"Alt+F4 with Close greyed",            WM_SYSKEYDOWN, VK_F4,  altDown, true,  SW_SHOW, false},
        {"Alt+F4 with Close greyed, maximised", WM_SYSKEYDOWN, VK_F4,  altDown, true,  kMax,    false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HWND top = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, top);
        ShowWindow(top, c.show);
        if (c.closeDisabled) {
            EnableMenuItem(GetSystemMenu(top, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
        }
        received.clear();
        SendMessageA(child, c.message, c.key, c.keyData);
        EXPECT_EQ(IsWindow(top) == FALSE, c.closes);
        std::vector<ReceivedMessage> commands = ReceivedOf(WM_SYSCOMMAND);
        if (c.closes) {
            ASSERT_EQ(commands.size(), 1u);
            EXPECT_EQ(commands[0].hwnd, top);
            EXPECT_EQ(commands[0].wParam, SC_CLOSE);
        } else {
            EXPECT_TRUE(commands.empty());
            DestroyWindow(top);
        }
    }
}

TEST_F(WindowTest, TheDesktopIsAWindowThatStays) {
    HWND desktop = GetDesktopWindow();
    EXPECT_TRUE(IsWindow(desktop));
    EXPECT_EQ(GetDesktopWindow(), desktop);
    EXPECT_TRUE(IsWindowVisible(desktop));
    EXPECT_FALSE(DestroyWindow(desktop));
    EXPECT_TRUE(IsWindow(desktop));
    // Naming the desktop as parent makes an unowned top-level window.
    HWND hwnd = MakeWindow(WS_POPUP, desktop);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_HWNDPARENT), 0);
}

// A program that makes a window with a system menu and popups per session, and destroys the
// window at its end, must not fill the menu table: the menus go with the window, the popups
// with their menu, and their handles are used again.
TEST_F(WindowTest, MenusDieWithTheirWindowAndTheirHandlesAreReused) {
    HMENU firstSystemMenu = nullptr;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        HWND hwnd = MakeWindow();
        ASSERT_NE(hwnd, nullptr);
        HMENU system = GetSystemMenu(hwnd, FALSE);
        HMENU popup = CreatePopupMenu();
        ASSERT_NE(system, nullptr);
        ASSERT_TRUE(AppendMenuA(popup, MF_STRING, 7, "item"));
        ASSERT_TRUE(AppendMenuA(system, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), "popup"));
        if (round == 0) {
            firstSystemMenu = system;
        } else {
            EXPECT_EQ(system, firstSystemMenu);
        }
        DestroyWindow(hwnd);
        EXPECT_EQ(platform::LookupMenu(system), nullptr);
        EXPECT_EQ(platform::LookupMenu(popup), nullptr);
        EXPECT_FALSE(DestroyMenu(popup));
        EXPECT_EQ(GetMenuItemCount(system), -1);
    }
}

} // namespace
} // namespace tx_test
