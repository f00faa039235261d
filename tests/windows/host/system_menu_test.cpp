#include "windows/host/system_menu.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <qlmcfg.h>
#include <windows.h>

#include "platform/testing/config.h"
#include "platform/testing/kernel.h"
#include "platform/testing/message_boxes.h"
#include "platform/testing/user_driver.h"
#include "platform/user/menu.h"
#include "tests/platform/config_fixture.h"
#include "windows/host/log_file.h"
#include "windows/host/main_window.h"
#include "windows/host/resources.h"
#include "windows/host/winmain.h"

namespace {

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The support library's command entry as a test double: it remembers what it got.
struct SupportCall {
    HANDLE support;
    UINT command;
    std::string text;
};
std::vector<SupportCall> supportCalls;

LRESULT WINAPI RecordSupportCommand(HANDLE support, UINT command, LPCSTR text) {
    supportCalls.push_back({support, command, text != nullptr ? text : "(null)"});
    return 70 + static_cast<LRESULT>(command - 2000);
}

class SystemMenuTest : public ConfigFixture {
  protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        platform::testing::ResetUser();
        platform::testing::ClearMessageBoxes();
        platform::testing::ForgetStartedPrograms();
        RegisterProgramStrings();
        std::snprintf(ProductCaption, sizeof ProductCaption, "%s", "Tessellan/X");
        WNDCLASSA wc{};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = "SystemMenuTestWindow";
        ASSERT_NE(RegisterClassA(&wc), 0);
        main = CreateWindowExA(0, "SystemMenuTestWindow", "main", WS_CAPTION | WS_SYSMENU, 0, 0,
                               100, 100, nullptr, nullptr, nullptr, nullptr);
        saved = mainWindowState;
        mainWindowState.mainWindow = main;
        mainWindowState.frameWindow = nullptr;
        mainWindowState.windowManagerClient = nullptr;
        supportCalls.clear();
    }
    void TearDown() override {
        mainWindowState = saved;
        Win32sPlatform = false;
        supportLibrary = {};
        mouseHook = nullptr;
        ProductCaption[0] = '\0';
        platform::testing::ClearMessageBoxes();
        platform::testing::ForgetStartedPrograms();
        platform::testing::ResetUser();
        ConfigFixture::TearDown();
    }

    // The menu as lines: "-" for a separator, "text" for an item ("text*" when greyed), a
    // popup's items after "text>" indented by two blanks.
    static void Render(HMENU menu, const std::string &indent, std::vector<std::string> &lines) {
        const platform::MenuRecord *record = platform::LookupMenu(menu);
        ASSERT_NE(record, nullptr);
        for (const platform::MenuItem &item : record->items) {
            const std::string greyed = (item.flags & MF_GRAYED) != 0 ? "*" : "";
            if ((item.flags & MF_SEPARATOR) != 0) {
                lines.push_back(indent + "-");
            } else if ((item.flags & MF_POPUP) != 0) {
                lines.push_back(indent + item.text + ">");
                Render(item.popup, indent + "  ", lines);
            } else {
                lines.push_back(indent + std::to_string(item.id) + " " + item.text + greyed);
            }
        }
    }

    std::vector<std::string> BuiltMenu() {
        HMENU menu = GetSystemMenu(main, FALSE);
        BuildSystemMenu(menu);
        std::vector<std::string> lines;
        Render(menu, "", lines);
        // The window's own items come first.
        lines.erase(lines.begin(), lines.begin() + 7);
        return lines;
    }

    HWND main = nullptr;
    MainWindowState saved{};
};

TEST_F(SystemMenuTest, EntriesFollowTheModeThePlatformAndTheItems) {
    const std::vector<std::string> common = {
        "-",
        "306 Control &Panel",
        "C&opy X Area>",
        "  1325 To MS Windows printer",
        "  1326 To MS Windows clipboard",
        "Local Re&sources>",
        "  103 &Load",
        "  104 &Remove*",
        "  105 &Edit",
        "-",
        "Edit>",
        "  1320 Copy to MS Windows Clipboard",
        "  1321 Paste from MS Windows Clipboard",
        "  1323 Copy to MS Windows Printer",
        "-",
    };
    auto with = [&](std::vector<std::string> tail, auto change) {
        std::vector<std::string> lines = common;
        change(lines);
        lines.insert(lines.end(), tail.begin(), tail.end());
        return lines;
    };
    auto same = [](std::vector<std::string> &) {};
    struct Case {
        const char *name;
        bool singleWindow;
        bool win32s;
        int loadAtStart;
        int hideTutorial;
        int tutorial;
        std::vector<std::string> expected;
    } cases[] = {
        {"multi-window", false, false, 0, 0, 0,
         with({"416 Enable Root Window*", "417 Disable Root Window*", "-", "102 &XServer Info",
               "100 &About"},
              same)},
        {"single-window", true, false, 0, 0, 0, with({"102 &XServer Info", "100 &About"}, same)},
        {"Win32s", false, true, 0, 0, 0,
         with({"102 &XServer Info", "100 &About"},
              [](std::vector<std::string> &lines) { lines[2] = "C&opy Area>"; })},
        {"resources loaded at start", true, false, 1, 0, 0,
         with({"102 &XServer Info", "100 &About"},
              [](std::vector<std::string> &lines) {
                  lines[6] = "  103 &Load*";
                  lines[7] = "  104 &Remove";
              })},
        {"tutorial", true, false, 0, 0, 1,
         with({"305 &Tutorial", "102 &XServer Info", "100 &About"}, same)},
        {"tutorial hidden", true, false, 0, 1, 1, with({"102 &XServer Info", "100 &About"}, same)},
    };
    for (const Case &c : cases) {
        platform::ResetMenusForTest();
        mainWindowState.frameWindow = c.singleWindow ? main : nullptr;
        Win32sPlatform = c.win32s;
        platform::testing::SetConfigItem(CFG_LOAD_LOCAL_RESOURCES, c.loadAtStart);
        platform::testing::SetConfigItem(CFG_HIDE_TUTORIAL, c.hideTutorial);
        platform::testing::SetConfigItem(CFG_TUTORIAL, c.tutorial);
        EXPECT_EQ(BuiltMenu(), c.expected) << c.name;
    }
}

TEST_F(SystemMenuTest, SupportCommandsReachTheSupportLibrary) {
    supportLibrary.onCommandRange = RecordSupportCommand;
    supportLibrary.handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x5150));
    for (UINT command = 1999; command <= 2007; ++command) {
        const LRESULT result = SystemMenuCommand(main, WM_SYSCOMMAND, command, 0);
        if (command >= 2000 && command <= 2006) {
            EXPECT_EQ(result, 70 + static_cast<LRESULT>(command - 2000));
        } else {
            EXPECT_EQ(result, 0) << command; // DefWindowProcA's answer
        }
    }
    ASSERT_EQ(supportCalls.size(), 7u);
    for (std::size_t i = 0; i < supportCalls.size(); ++i) {
        EXPECT_EQ(supportCalls[i].support, supportLibrary.handle);
        EXPECT_EQ(supportCalls[i].command, 2000 + i);
        EXPECT_EQ(supportCalls[i].text, "");
    }
    // Without the entry the range is an ordinary command.
    supportLibrary.onCommandRange = nullptr;
    EXPECT_EQ(SystemMenuCommand(main, WM_SYSCOMMAND, 2003, 0), 0);
    EXPECT_EQ(supportCalls.size(), 7u);
}

TEST_F(SystemMenuTest, RootWindowEntriesNeedAWindowManager) {
    BuildSystemMenu(GetSystemMenu(main, FALSE));
    auto greyed = [&](UINT id) {
        return (GetMenuState(GetSystemMenu(main, FALSE), id, MF_BYCOMMAND) & MF_GRAYED) != 0;
    };
    // No window manager: the command changes nothing.
    EXPECT_EQ(SystemMenuCommand(main, WM_SYSCOMMAND, 416, 0), 1);
    EXPECT_EQ(mouseHook, nullptr);
    EXPECT_TRUE(greyed(416));

    int client = 0;
    mainWindowState.windowManagerClient = reinterpret_cast<ClientPtr>(&client);
    RootWindowEntriesForWindowManager(true);
    EXPECT_FALSE(greyed(416));
    EXPECT_TRUE(greyed(417));
    SystemMenuCommand(main, WM_SYSCOMMAND, 416, 0);
    ASSERT_NE(mouseHook, nullptr);
    EXPECT_TRUE(greyed(416));
    EXPECT_FALSE(greyed(417));
    SystemMenuCommand(main, WM_SYSCOMMAND, 417, 0);
    EXPECT_EQ(mouseHook, nullptr);
    EXPECT_FALSE(greyed(416));
    EXPECT_TRUE(greyed(417));

    // The window manager goes while the hook is in: both grey, the hook removed.
    SystemMenuCommand(main, WM_SYSCOMMAND, 416, 0);
    HHOOK hook = mouseHook;
    mainWindowState.windowManagerClient = nullptr;
    RootWindowEntriesForWindowManager(false);
    EXPECT_EQ(mouseHook, nullptr);
    EXPECT_FALSE(UnhookWindowsHookEx(hook)); // already removed
    EXPECT_TRUE(greyed(416));
    EXPECT_TRUE(greyed(417));
}

TEST_F(SystemMenuTest, ExitConfirmation) {
    struct Case {
        int item;
        int answer; // 0: no box expected
        bool mayClose;
    } cases[] = {{0, 0, true}, {1, IDNO, false}, {1, IDYES, true}};
    for (const Case &c : cases) {
        platform::testing::ClearMessageBoxes();
        platform::testing::SetConfigItem(CFG_CONFIRM_EXIT, c.item);
        if (c.answer != 0) {
            platform::testing::QueueMessageBoxAnswer(c.answer);
        }
        EXPECT_EQ(ConfirmExit(), c.mayClose) << c.item << " " << c.answer;
        const auto &boxes = platform::testing::MessageBoxesShown();
        ASSERT_EQ(boxes.size(), c.answer != 0 ? 1u : 0u);
        if (c.answer != 0) {
            EXPECT_EQ(boxes[0].text, "End X Windows Session?"); // no client is connected
            EXPECT_EQ(boxes[0].caption, "Tessellan/X");
            EXPECT_EQ(boxes[0].type, MB_ICONQUESTION | MB_YESNO);
        }
    }
}

TEST_F(SystemMenuTest, ClientCloseConfirmation) {
    struct Case {
        int item;
        bool notify;
        int answer;
        const char *text; // null: no box
        bool mayClose;
    } cases[] = {
        {0, true, 0, nullptr, true},
        {1, true, IDNO, "Notify X Client to close?", false},
        {1, false, IDNO, "Close X Client?", false},
        {1, false, IDYES, "Close X Client?", true},
    };
    for (const Case &c : cases) {
        platform::testing::ClearMessageBoxes();
        platform::testing::SetConfigItem(CFG_CONFIRM_CLIENT_CLOSE, c.item);
        if (c.answer != 0) {
            platform::testing::QueueMessageBoxAnswer(c.answer);
        }
        EXPECT_EQ(ConfirmClientClose(c.notify), c.mayClose);
        const auto &boxes = platform::testing::MessageBoxesShown();
        ASSERT_EQ(boxes.size(), c.text != nullptr ? 1u : 0u);
        if (c.text != nullptr) {
            EXPECT_EQ(boxes[0].text, c.text);
        }
    }
}

TEST_F(SystemMenuTest, ControlPanelStartsFromTheInstallationFolderOrWarns) {
    StartControlPanel();
    auto started = platform::testing::StartedPrograms();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].words, (std::vector<std::string>{folder + "cfgdesk.exe"}));
    ASSERT_EQ(platform::testing::MessageBoxesShown().size(), 1u);
    EXPECT_EQ(platform::testing::MessageBoxesShown()[0].text, "Failed to start control panel\n");

    platform::testing::ClearMessageBoxes();
    const std::string stub = folder + "cfgdesk.exe";
    std::ofstream(stub) << "#!/bin/sh\nexit 0\n";
    chmod(stub.c_str(), 0700);
    EXPECT_EQ(SystemMenuCommand(main, WM_SYSCOMMAND, 306, 0), 1);
    EXPECT_EQ(platform::testing::StartedPrograms().size(), 2u);
    EXPECT_TRUE(platform::testing::MessageBoxesShown().empty());
}

} // namespace
