#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <qlmcfg.h>
#include <windows.h>

#include "core/protocol/dispatch.h"
#include "os/color_db.h"
#include "os/options.h"
#include "platform/testing/config.h"
#include "platform/testing/display.h"
#include "platform/testing/kernel.h"
#include "platform/testing/message_boxes.h"
#include "tests/platform/config_fixture.h"
#include "tests/platform/temporary_folder.h"
#include "windows/gdi/screen.h"
#include "windows/host/color_table.h"
#include "windows/host/log_file.h"
#include "windows/host/startup.h"

namespace {

std::vector<std::string> Lines(const std::string &text, const char *end) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t length = std::strlen(end);
    for (std::size_t found; (found = text.find(end, start)) != std::string::npos;
         start = found + length) {
        lines.push_back(text.substr(start, found - start));
    }
    return lines;
}

// A log file of the test's own in a fresh store.
class StartUpTest : public ConfigFixture {
  protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        logPath = folder + "server.log";
        platform::testing::SetConfigItem(CFG_LOG_FILE, logPath);
        platform::testing::ClearMessageBoxes();
        hostConfiguration = {};
        savedRgbPath = rgbPath;
        savedTextFont = defaultTextFont;
    }

    void TearDown() override {
        CloseLogFile();
        rgbPath = savedRgbPath;
        defaultTextFont = savedTextFont;
        TerminateAtReset = false;
        bugCompatibility = false;
        platform::testing::ResetDisplayMode();
        platform::testing::ResetWindowsVersion();
        platform::testing::ClearMessageBoxes();
        hostConfiguration = {};
        ConfigFixture::TearDown();
    }

    // The log's lines, after closing it.
    std::vector<std::string> LogLines() {
        CloseLogFile();
        return Lines(FileContents(logPath), "\r\n");
    }

    std::string logPath;
    const char *savedRgbPath = nullptr;
    const char *savedTextFont = nullptr;
};

TEST_F(StartUpTest, BannerDescribesTheSystem) {
    platform::testing::SetDisplayMode({1280, 1024, 24});
    ASSERT_TRUE(OpenLogFile());
    LogBanner(":1 -query host");
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 9u);
    // "Wed Jun 30 21:49:08 1993": the 24-character date without a line end.
    EXPECT_EQ(lines[0].rfind("X Server Started on ", 0), 0u);
    EXPECT_EQ(lines[0].size(), std::strlen("X Server Started on ") + 24);
    EXPECT_EQ(lines[1], "Command Line: \":1 -query host\"");
    EXPECT_EQ(lines[2], "System Information:");
    EXPECT_EQ(lines[3], "   Operating System: Windows NT 5.0 (build 2195)");
    EXPECT_EQ(lines[4], "   CPU Type        : Unknown Intel");
    EXPECT_EQ(lines[5], "   Configuration   : Using .CFG file");
    EXPECT_EQ(lines[6], "   Video Resolution: 1280x1024");
    EXPECT_EQ(lines[7], "   Color Resolution: 16777216 colors");
    EXPECT_EQ(lines[8], "");
}

TEST_F(StartUpTest, BannerVariants) {
    struct Case {
        const char *name;
        DWORD platformId, major, minor, build;
        platform::DisplayMode mode;
        bool registry;
        const char *system;
        const char *video;
        const char *colours;
        const char *configuration;
    };
    const Case cases[] = {
        {"Windows 95 on a palette display",
         1, 4,
         0,  950,
         {1024, 768, 8},
         false, "   Operating System: Windows 95 4.0 (build 950)",
         "   Video Resolution: 1024x768", "   Color Resolution: 256 colors",
         "   Configuration   : Using .CFG file"                             },
 // Win32s reports its minor version first.
        {"Win32s",
         0, 3,
         11, 0,
         {640, 480, 8},
         false, "   Operating System: Windows 11.3 (build 0)",
         "   Video Resolution: 640x480",  "   Color Resolution: 256 colors",
         "   Configuration   : Using .CFG file"                             },
 // Two to the power 32 does not fit 32 bits.
        {"32 bits per pixel",
         2, 4,
         0,  1381,
         {800, 600, 32},
         true,  "   Operating System: Windows NT 4.0 (build 1381)",
         "   Video Resolution: 800x600",  "   Color Resolution: 4294967296 colors",
         "   Configuration   : Using registry, base key = \"Software\\KVT\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::testing::SetWindowsVersion(c.platformId, c.major, c.minor, c.build);
        platform::testing::SetDisplayMode(c.mode);
        CfgStatus status{};
        status.usingRegistry = c.registry ? 1 : 0;
        std::snprintf(status.registryKey, sizeof status.registryKey, "%s", "Software\\KVT");
        platform::testing::SetCfgStatus(status);
        ASSERT_TRUE(OpenLogFile());
        LogBanner("");
        std::vector<std::string> lines = LogLines();
        ASSERT_EQ(lines.size(), 9u);
        EXPECT_EQ(lines[1], "Command Line: \"\"");
        EXPECT_EQ(lines[3], c.system);
        EXPECT_EQ(lines[5], c.configuration);
        EXPECT_EQ(lines[6], c.video);
        EXPECT_EQ(lines[7], c.colours);
    }
}

TEST_F(StartUpTest, InvalidGroupsOnlyLog) {
    for (int item :
         {CFG_EMULATE_3_BUTTONS, CFG_ALT_KEYS, CFG_SINGLE_WINDOW, CFG_GDI_RESOURCE_LEVEL}) {
        platform::testing::SetConfigItem(item, 1);
    }
    ASSERT_TRUE(OpenLogFile());
    UpdateConfiguration(6);
    UpdateConfiguration(9);
    UpdateConfiguration(0x1234);
    EXPECT_EQ(DispatchException, 0);
    std::vector<std::string> lines = LogLines();
    EXPECT_EQ(lines, (std::vector<std::string>{"UpdateConfiguration: invalid parameter 6",
                                               "UpdateConfiguration: invalid parameter 9",
                                               "UpdateConfiguration: invalid parameter 1234"}));
    EXPECT_EQ(hostConfiguration.emulate3Buttons, 0);
    EXPECT_EQ(hostConfiguration.altKeys, 0);
    EXPECT_EQ(hostConfiguration.singleWindow, 0);
    EXPECT_EQ(hostConfiguration.gdiResourceLevel, 0);
}

TEST_F(StartUpTest, GroupsReadTheirItems) {
    platform::testing::SetConfigItem(CFG_EMULATE_3_BUTTONS, 0x10001); // 16-bit: 1
    platform::testing::SetConfigItem(CFG_EMULATE_3_TIMEOUT, 150);
    platform::testing::SetConfigItem(CFG_ALT_KEYS, 3);
    platform::testing::SetConfigItem(CFG_NUMLOCK, 2);
    platform::testing::SetConfigItem(CFG_F10_TO_X, 1);
    platform::testing::SetConfigItem(CFG_EDGE_SCROLL, 2);
    platform::testing::SetConfigItem(CFG_SCROLL_BARS, 1);
    platform::testing::SetConfigItem(CFG_NO_TITLE, 1);
    platform::testing::SetConfigItem(CFG_SINGLE_WINDOW, 1);
    platform::testing::SetConfigItem(CFG_WINDOWS_PLACEMENT, 1);
    platform::testing::SetConfigItem(CFG_HONOUR_PLANE_MASK, 0x101); // 8-bit: 1
    platform::testing::SetConfigItem(CFG_GDI_RESOURCE_LEVEL, 3);
    platform::testing::SetConfigItem(CFG_NO_LOOKAHEAD, 1);

    UpdateConfiguration(ConfigMouseGroup);
    EXPECT_EQ(hostConfiguration.emulate3Buttons, 1);
    EXPECT_EQ(hostConfiguration.emulate3Timeout, 150);
    EXPECT_EQ(hostConfiguration.altKeys, 0); // not the mouse group's

    UpdateConfiguration(ConfigKeyboardGroup);
    EXPECT_EQ(hostConfiguration.altKeys, 3);
    EXPECT_EQ(hostConfiguration.numLock, 2);
    EXPECT_EQ(hostConfiguration.f10ToX, 1);
    EXPECT_EQ(hostConfiguration.singleWindow, 0);

    UpdateConfiguration(ConfigWindowGroup);
    EXPECT_EQ(hostConfiguration.edgeScroll, 2);
    EXPECT_EQ(hostConfiguration.scrollBars, 1);
    EXPECT_EQ(hostConfiguration.noTitle, 1);
    EXPECT_EQ(hostConfiguration.singleWindow, 1);
    EXPECT_EQ(hostConfiguration.gdiResourceLevel, 0);
    EXPECT_EQ(hostConfiguration.clipboardSelection, 0);

    UpdateConfiguration(ConfigOtherGroup);
    EXPECT_EQ(hostConfiguration.windowsPlacement, 1);
    EXPECT_EQ(hostConfiguration.honourPlaneMask, 1);
    EXPECT_EQ(hostConfiguration.gdiResourceLevel, 3);
    EXPECT_EQ(hostConfiguration.noLookahead, 1);
    EXPECT_EQ(hostConfiguration.clipboardSelection, 1); // unset: PRIMARY

    // Group 0 re-reads all four: a changed mouse item shows.
    platform::testing::SetConfigItem(CFG_EMULATE_3_TIMEOUT, 90);
    UpdateConfiguration(ConfigAllGroups);
    EXPECT_EQ(hostConfiguration.emulate3Timeout, 90);
}

TEST_F(StartUpTest, OtherGroupSetsTheCoreSwitchesBothWays) {
    platform::testing::SetConfigItem(CFG_TERMINATE_AT_RESET, 1);
    platform::testing::SetConfigItem(CFG_BUG_COMPAT, 1);
    UpdateConfiguration(ConfigOtherGroup);
    EXPECT_TRUE(TerminateAtReset);
    EXPECT_TRUE(bugCompatibility);
    platform::testing::ClearConfigItem(CFG_TERMINATE_AT_RESET);
    platform::testing::ClearConfigItem(CFG_BUG_COMPAT);
    UpdateConfiguration(ConfigOtherGroup);
    EXPECT_FALSE(TerminateAtReset);
    EXPECT_FALSE(bugCompatibility);
}

TEST_F(StartUpTest, ShutdownGroupTerminatesAndClosesTheLog) {
    ASSERT_TRUE(OpenLogFile());
    UpdateConfiguration(ConfigShutdown);
    EXPECT_NE(DispatchException & DispatchTerminate, 0);
    EXPECT_EQ(LogFileHandle, HFILE_ERROR);
    DispatchException = 0;
}

TEST_F(StartUpTest, ExistingColourDatabaseIsLeftAlone) {
    std::string path = folder + "rgb.txt";
    std::ofstream(path) << "1 2 3\t\tmine\n";
    platform::testing::SetConfigItem(CFG_RGB_DATABASE, path);
    ASSERT_TRUE(StartUpServer(GetModuleHandleA(nullptr), ""));
    CloseLogFile();
    EXPECT_EQ(FileContents(path), "1 2 3\t\tmine\n");
    EXPECT_STREQ(rgbPath, path.c_str());
    EXPECT_EQ(FileContents(logPath).find("New RGB_DB"), std::string::npos);
}

TEST_F(StartUpTest, MissingColourDatabaseIsCreatedOnce) {
    std::string path = folder + "rgb.txt";
    platform::testing::SetConfigItem(CFG_RGB_DATABASE, path);
    ASSERT_TRUE(StartUpServer(GetModuleHandleA(nullptr), ""));
    CloseLogFile();
    std::string database = FileContents(path);
    std::vector<std::string> lines = Lines(database, "\n");
    EXPECT_EQ(database.find('\r'), std::string::npos);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(COLOUR_DATABASE_STRING_COUNT));
    EXPECT_EQ(lines.front(), "255 250 250\t\tsnow");
    EXPECT_EQ(lines.back(), "  0   0 255\t\tscoHighlight");
    std::string log = FileContents(logPath);
    EXPECT_NE(log.find("\r\nNew RGB_DB '" + path + "' file created\r\n"), std::string::npos);

    // A second start finds the file and writes nothing.
    std::ofstream(path, std::ios::app) << "0 0 0\t\textra\n";
    ASSERT_TRUE(StartUpServer(GetModuleHandleA(nullptr), ""));
    CloseLogFile();
    EXPECT_EQ(FileContents(path), database + "0 0 0\t\textra\n");
    EXPECT_EQ(FileContents(logPath).find("New RGB_DB"), std::string::npos);
}

TEST_F(StartUpTest, ColourDatabaseInAFolderThatDoesNotExistIsNotWritten) {
    std::string path = folder + "missing/rgb.txt";
    platform::testing::SetConfigItem(CFG_RGB_DATABASE, path);
    ASSERT_TRUE(StartUpServer(GetModuleHandleA(nullptr), ""));
    CloseLogFile();
    EXPECT_FALSE(std::ifstream(path).good());
    EXPECT_EQ(FileContents(logPath).find("New RGB_DB"), std::string::npos);
}

TEST_F(StartUpTest, StartUpReadsTheGdiAndHostItems) {
    platform::testing::SetConfigItem(CFG_DEFAULT_VISUAL, 3);
    platform::testing::SetConfigItem(CFG_WHITE_PIXEL_ONE, 1);
    platform::testing::SetConfigItem(CFG_BACKING_STORE, 0x10001); // 16-bit: 1
    platform::testing::SetConfigItem(CFG_SAVE_UNDERS, 1);
    platform::testing::SetConfigItem(CFG_X_WINDOW_MANAGER, 1);
    platform::testing::SetConfigItem(CFG_PAINT_DESKTOP_ROOT, 1);
    platform::testing::SetConfigItem(CFG_DEFAULT_FONT, "9x15");
    ASSERT_TRUE(StartUpServer(GetModuleHandleA(nullptr), ""));
    CloseLogFile();
    EXPECT_EQ(gdiScreen.defaultVisualClass, 3);
    EXPECT_EQ(gdiScreen.whitePixelAtOne, 1);
    EXPECT_EQ(gdiScreen.backingStoreConfigured, 1);
    EXPECT_EQ(gdiScreen.saveUndersConfigured, 1);
    EXPECT_EQ(hostConfiguration.xWindowManager, 1);
    EXPECT_EQ(hostConfiguration.paintDesktopRoot, 1);
    EXPECT_STREQ(defaultTextFont, "9x15");
    EXPECT_NE(ConfigurationMessage, 0u);
    EXPECT_EQ(ConfigurationMessage, RegisterWindowMessageA("ORBWorksUpdateConfiguration"));
    gdiScreen = {};
}

} // namespace
