#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <qlmcfg.h>
#include <windows.h>

#include "core/input/input_device.h"
#include "os/auth.h"
#include "os/connection.h"
#include "os/log.h"
#include "os/options.h"
#include "os/xdmcp.h"
#include "platform/testing/config.h"
#include "tests/platform/temporary_folder.h"
#include "windows/gdi/screen.h"
#include "windows/host/log_file.h"
#include "xkb/init.h"

namespace {

// The expanded vector (and the words it points into) belongs to the process for its life, as
// the server keeps it in ServerArgv: the tests keep theirs reachable the same way.
void KeepExpanded(char **argv) {
    // Never freed, like the server's: reachable from here until the process ends.
    static auto *kept = new std::vector<char **>;
    kept->push_back(argv);
}

// Every value the options set, so that each test starts from the process defaults.
struct OptionValues {
    const char *display = ::display;
    int numerator = defaultPointerControl.num;
    int denominator = defaultPointerControl.den;
    int threshold = defaultPointerControl.threshold;
    int click = defaultKeyboardControl.click;
    int bell = defaultKeyboardControl.bell;
    bool autoRepeat = defaultKeyboardControl.autoRepeat;
    bool accessControl = defeatAccessControl;
    bool bugs = bugCompatibility;
    bool noBackingStore = disableBackingStore;
    bool noSaveUnders = disableSaveUnders;
    int backingStore = DefaultBackingStore;
    int visualClass = defaultColorVisualClass;
    const char *rgb = rgbPath;
    int dpi = monitorResolution;
    const char *cursorFont = defaultCursorFont;
    const char *textFont = defaultTextFont;
    const char *fontPath = defaultFontPath;
    bool logo = logoScreenSaver;
    int blanking = defaultScreenSaverBlanking;
    std::int32_t saverTime = defaultScreenSaverTime;
    std::int32_t saverInterval = defaultScreenSaverInterval;
    bool partial = PartialNetwork;
    bool terminate = TerminateAtReset;
    std::uint32_t timeout = ConnectionTimeOut;
    bool noTests = noTestExtensions;
    const char *tty = serverTerminalName;
    bool core = CoreDump;
    int audit = AuditTrailLevel;
    const char *auth = authorizationFile;
    bool singleWindow = SingleWindowOption;
    bool xkb = XkbEnabled;
    bool once = XdmcpOneSession;
    XdmcpState xdmcpState = XdmcpInitialState;
    int serverArgc = ServerArgc;
    char **serverArgv = ServerArgv;

    void Restore() const {
        ::display = display;
        defaultPointerControl.num = numerator;
        defaultPointerControl.den = denominator;
        defaultPointerControl.threshold = threshold;
        defaultKeyboardControl.click = click;
        defaultKeyboardControl.bell = bell;
        defaultKeyboardControl.autoRepeat = autoRepeat;
        defeatAccessControl = accessControl;
        bugCompatibility = bugs;
        disableBackingStore = noBackingStore;
        disableSaveUnders = noSaveUnders;
        DefaultBackingStore = backingStore;
        defaultColorVisualClass = visualClass;
        rgbPath = rgb;
        monitorResolution = dpi;
        defaultCursorFont = cursorFont;
        defaultTextFont = textFont;
        defaultFontPath = fontPath;
        logoScreenSaver = logo;
        defaultScreenSaverBlanking = blanking;
        defaultScreenSaverTime = saverTime;
        defaultScreenSaverInterval = saverInterval;
        PartialNetwork = partial;
        TerminateAtReset = terminate;
        ConnectionTimeOut = timeout;
        noTestExtensions = noTests;
        serverTerminalName = tty;
        CoreDump = core;
        AuditTrailLevel = audit;
        authorizationFile = auth;
        SingleWindowOption = singleWindow;
        XkbEnabled = xkb;
        XdmcpOneSession = once;
        XdmcpInitialState = xdmcpState;
        ServerArgc = serverArgc;
        ServerArgv = serverArgv;
    }
};

// A vector of words as the server main hands it over: "X" first, null after the last.
class Words {
  public:
    explicit Words(std::vector<std::string> words) : storage_(std::move(words)) {
        storage_.insert(storage_.begin(), "X");
        for (std::string &word : storage_) {
            pointers_.push_back(word.data());
        }
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(storage_.size()); }
    char **argv() { return pointers_.data(); }

  private:
    std::vector<std::string> storage_;
    std::vector<char *> pointers_;
};

std::vector<std::string> ToStrings(int argc, char **argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

class OptionsTest : public UserFolderTest {
  protected:
    OptionsTest() : UserFolderTest("tx_options_") {}
    void TearDown() override {
        saved_.Restore();
        UserFolderTest::TearDown();
    }
    // Writes a file in the test's folder and returns its path.
    std::string WriteFile(const std::string &name, const std::string &contents) {
        std::string path = folder_ + "/" + name;
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    OptionValues saved_;
};

TEST_F(OptionsTest, EachOptionSetsItsValue) {
    struct Case {
        std::vector<std::string> words;
        std::function<bool()> holds;
    };
    // clang-format off
    const Case cases[] = {
        {{"-a", "7"}, [] { return defaultPointerControl.num == 7 &&
                                  defaultPointerControl.den == 1; }},
        {{"-a", "fast"}, [] { return defaultPointerControl.num == 0; }},
        {{"-ac"}, [] { return defeatAccessControl; }},
        {{"-audit", "3"}, [] { return AuditTrailLevel == 3; }},
        {{"-auth", "/tmp/cookies"},
         [] { return std::string(authorizationFile) == "/tmp/cookies"; }},
        {{"bc"}, [] { return bugCompatibility; }},
        {{"-bs"}, [] { return disableBackingStore; }},
        {{"c", "40"}, [] { return defaultKeyboardControl.click == 40; }},
        {{"c", "40", "-c"}, [] { return defaultKeyboardControl.click == 0; }},
        {{"-cc", "4"}, [] { return defaultColorVisualClass == 4; }},
        {{"-co", "/x/rgb"}, [] { return std::string(rgbPath) == "/x/rgb"; }},
        {{"-core"}, [] { return CoreDump; }},
        {{"-dpi", "96"}, [] { return monitorResolution == 96; }},
        // The mode is libXfont's own; its word must be taken, not read as the next option.
        {{"-deferglyphs", "16", "-bs"}, [] { return disableBackingStore; }},
        {{"-f", "70"}, [] { return defaultKeyboardControl.bell == 70; }},
        {{"-fc", "mycursor"}, [] { return std::string(defaultCursorFont) == "mycursor"; }},
        {{"-fn", "9x15"}, [] { return std::string(defaultTextFont) == "9x15"; }},
        {{"-fp", "/a/,/b/"}, [] { return std::string(defaultFontPath) == "/a/,/b/"; }},
        {{"nologo"}, [] { return !logoScreenSaver; }},
        {{"nologo", "-logo"}, [] { return logoScreenSaver; }},
        {{"-p", "2"}, [] { return defaultScreenSaverInterval == 120000; }},
        {{"-pn"}, [] { return PartialNetwork; }},
        {{"-r"}, [] { return !defaultKeyboardControl.autoRepeat; }},
        {{"-r", "r"}, [] { return defaultKeyboardControl.autoRepeat; }},
        {{"-s", "5"}, [] { return defaultScreenSaverTime == 300000; }},
        {{"-su"}, [] { return disableSaveUnders; }},
        {{"-t", "9"}, [] { return defaultPointerControl.threshold == 9; }},
        {{"-terminate"}, [] { return TerminateAtReset; }},
        {{"-to", "30"}, [] { return ConnectionTimeOut == 30000; }},
        {{"-tst"}, [] { return noTestExtensions; }},
        {{"-v"}, [] { return defaultScreenSaverBlanking == 0; }},
        {{"-v", "v"}, [] { return defaultScreenSaverBlanking == 1; }},
        {{"-wm"}, [] { return DefaultBackingStore == 1; }},
        {{"-x", "-bs", "-su"}, [] { return !disableBackingStore && disableSaveUnders; }},
        {{"-I", "-bs", "no-such-option"}, [] { return !disableBackingStore; }},
        {{"ttyS0"}, [] { return std::string(serverTerminalName) == "ttyS0"; }},
        {{":7"}, [] { return std::string(display) == "7"; }},
        // The other parsers' words pass through in their turn.
        {{"-sw"}, [] { return SingleWindowOption; }},
        {{"+kb"}, [] { return XkbEnabled; }},
        {{"-once"}, [] { return XdmcpOneSession; }},
        {{"-broadcast"}, [] { return XdmcpInitialState == XDM_BROADCAST; }},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        saved_.Restore();
        Words words(c.words);
        testing::internal::CaptureStderr();
        ParseServerArguments(words.argc(), words.argv());
        // A value left unconsumed would be read as an unknown option and print the usage.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(c.holds());
    }
}

TEST_F(OptionsTest, DefaultsBeforeAnyOption) {
    Words words({});
    ParseServerArguments(words.argc(), words.argv());
    EXPECT_EQ(defaultPointerControl.num, 2);
    EXPECT_EQ(defaultPointerControl.threshold, 4);
    EXPECT_EQ(defaultKeyboardControl.bell, 50);
    EXPECT_EQ(defaultScreenSaverTime, 600000);
    EXPECT_EQ(defaultScreenSaverInterval, 600000);
    EXPECT_EQ(ConnectionTimeOut, 60000u);
    EXPECT_EQ(defaultColorVisualClass, -1);
    EXPECT_STREQ(rgbPath, "/usr/share/X11/rgb.txt");
    EXPECT_STREQ(defaultTextFont, "fixed");
    EXPECT_STREQ(defaultCursorFont, "cursor");
    EXPECT_TRUE(defaultKeyboardControl.autoRepeat);
    EXPECT_FALSE(defeatAccessControl);
}

TEST_F(OptionsTest, MissingValueKeepsTheDefaultAndPrintsUsage) {
    for (const char *option : {"-s", "-a", "-co", "-deferglyphs", "-x"}) {
        SCOPED_TRACE(option);
        Words words({option});
        testing::internal::CaptureStderr();
        ParseServerArguments(words.argc(), words.argv());
        std::string shown = testing::internal::GetCapturedStderr();
        EXPECT_EQ(shown.rfind("use: X [:<display>] [option]\n", 0), 0u);
    }
    EXPECT_EQ(defaultScreenSaverTime, 600000);
    EXPECT_EQ(defaultPointerControl.num, 2);
    EXPECT_STREQ(rgbPath, "/usr/share/X11/rgb.txt");
}

TEST_F(OptionsTest, RejectedGlyphModePrintsUsageAndGoesOn) {
    Words words({"-deferglyphs", "some", "-bs"});
    testing::internal::CaptureStderr();
    ParseServerArguments(words.argc(), words.argv());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("use: X"), std::string::npos);
    EXPECT_TRUE(disableBackingStore);
}

TEST_F(OptionsTest, DisplayFromConfigurationUnlessGiven) {
    Words none({});
    ParseArgumentsWithConfig(none.argc(), none.argv());
    EXPECT_STREQ(display, "0");

    platform::testing::SetConfigItem(CFG_DISPLAY_NUMBER, 5);
    ParseArgumentsWithConfig(none.argc(), none.argv());
    EXPECT_STREQ(display, "5");
    EXPECT_EQ(ServerArgv, none.argv());

    Words given({":3"});
    ParseArgumentsWithConfig(given.argc(), given.argv());
    EXPECT_STREQ(display, "3");
}

using OptionsDeathTest = OptionsTest;

TEST_F(OptionsDeathTest, UnknownWordPrintsUsageAndExitsOne) {
    for (std::vector<std::string> bad :
         {std::vector<std::string>{"-bogus"}, std::vector<std::string>{":12a"},
          std::vector<std::string>{":"}, std::vector<std::string>{"-config"}}) {
        SCOPED_TRACE(bad[0]);
        Words words(bad);
        EXPECT_EXIT(ParseServerArguments(words.argc(), words.argv()), testing::ExitedWithCode(1),
                    "use: X \\[:<display>\\] \\[option\\]");
    }
    // The word is named before the usage text.
    for (const char *bad : {"-bogus", ":12a"}) {
        SCOPED_TRACE(bad);
        Words words({"-bs", bad});
        EXPECT_EXIT(ParseServerArguments(words.argc(), words.argv()), testing::ExitedWithCode(1),
                    std::string("^unrecognised option: ") + bad + "\nuse: X ");
    }
}

TEST_F(OptionsDeathTest, HelpPrintsUsageAndExitsZero) {
    Words words({"-help", "-bogus"});
    EXPECT_EXIT(ParseServerArguments(words.argc(), words.argv()), testing::ExitedWithCode(0),
                "-help +prints message with these options");
}

TEST_F(OptionsTest, UsageTextGoesToTheLogInOrder) {
    std::string path = folder_ + "/log.txt";
    LogFileHandle = OpenFile(path.c_str(), nullptr, OF_CREATE);
    ASSERT_NE(LogFileHandle, HFILE_ERROR);
    testing::internal::CaptureStderr();
    PrintUsage();
    std::string shown = testing::internal::GetCapturedStderr();
    CloseLogFile();

    std::string log = FileContents(path);
    EXPECT_EQ(log.rfind("use: X [:<display>] [option]\r\n"
                        "-a #                   mouse acceleration (pixels)\r\n"
                        "-ac                    disable access control restrictions\r\n"
                        "-audit int             set audit trail level\r\n",
                        0),
              0u);
    // Core lines, then XDMCP, then the keyboard extension; the device layer adds nothing.
    std::size_t last = log.find("-x string              loads named extension at init time \r\n");
    std::size_t xdmcp = log.find("-query host-name       contact named host for XDMCP\r\n");
    std::size_t xkb = log.find("The X Keyboard Extension adds the following arguments:\r\n");
    ASSERT_NE(last, std::string::npos);
    EXPECT_LT(last, xdmcp);
    EXPECT_LT(xdmcp, xkb);
    EXPECT_TRUE(log.ends_with("-xkbmap                XKB keyboard description to load on "
                              "startup\r\n"));
    int lines = 0;
    for (char ch : log) {
        lines += ch == '\n';
    }
    EXPECT_EQ(lines, 38 + 7 + 12);
    // The terminal gets the same text with plain line ends.
    EXPECT_EQ(shown.rfind("use: X [:<display>] [option]\n-a #", 0), 0u);
}

TEST_F(OptionsTest, OptionFileWordsReplaceTheFilePair) {
    std::string file = WriteFile("opts", "-s 5 # the screen saver\n-to 30\n");
    Words words({"-bs", "-config", file, "-su"});
    int argc = words.argc();
    char **argv = words.argv();
    ExpandConfigArguments(argc, argv);
    KeepExpanded(argv);
    EXPECT_EQ(ToStrings(argc, argv),
              (std::vector<std::string>{"-bs", "-s", "5", "-to", "30", "-su"}));
    EXPECT_EQ(argv[argc], nullptr);
    ParseServerArguments(argc, argv);
    EXPECT_EQ(defaultScreenSaverTime, 300000);
    EXPECT_EQ(ConnectionTimeOut, 30000u);
}

TEST_F(OptionsTest, OptionFileEdgeCases) {
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> files; // first is named
        std::vector<std::string> expected;                      // {} = the pair removed
    };
    // clang-format off
    const Case cases[] = {
        {"only comments", {{"a", "# one\n   # two -s 5\n"}}, {"-r"}},
        {"empty file", {{"a", ""}}, {"-r"}},
        {"hash inside a word", {{"a", "-fn a#b\t-fc\r\nc"}}, {"-fn", "a#b", "-fc", "c", "-r"}},
        {"nested file", {{"a", "-fn x -config @b -fc y"}, {"b", "-fp p"}},
         {"-fn", "x", "-fp", "p", "-fc", "y", "-r"}},
        {"same file twice, not nested", {{"a", "-config @b -config @b"}, {"b", "-v"}},
         {"-v", "-v", "-r"}},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string first;
        for (const auto &[name, contents] : c.files) {
            std::string text = contents;
            for (std::size_t at; (at = text.find('@')) != std::string::npos;) {
                text.replace(at, 1, folder_ + "/");
            }
            std::string path = WriteFile(name, text);
            if (first.empty()) {
                first = path;
            }
        }
        Words words({"-config", first, "-r"});
        int argc = words.argc();
        char **argv = words.argv();
        ExpandConfigArguments(argc, argv);
        KeepExpanded(argv);
        EXPECT_EQ(ToStrings(argc, argv), c.expected);
    }
}

TEST_F(OptionsTest, ConfigAsLastWordIsLeftAlone) {
    Words words({"-bs", "-config"});
    int argc = words.argc();
    char **argv = words.argv();
    ExpandConfigArguments(argc, argv);
    KeepExpanded(argv);
    EXPECT_EQ(argv, words.argv());
    EXPECT_EQ(argc, 3);
}

TEST_F(OptionsDeathTest, FaultyOptionFilesAreFatal) {
    std::string self = folder_ + "/self";
    WriteFile("self", "-bs -config " + self + "\n");
    std::string cycleA = folder_ + "/cycle_a";
    std::string cycleB = folder_ + "/cycle_b";
    WriteFile("cycle_a", "-config " + cycleB);
    WriteFile("cycle_b", "-config " + cycleA);
    struct Case {
        std::string file;
        const char *message;
    };
    const Case cases[] = {
        {self,                 "Option file .*self names itself"   },
        {cycleA,               "Option file .*cycle_a names itself"},
        {folder_ + "/missing", "Can't open option file .*missing"  },
        {folder_,              "Error reading option file"         },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Words words({"-config", c.file});
        int argc = words.argc();
        char **argv = words.argv();
        EXPECT_EXIT(ExpandConfigArguments(argc, argv), testing::ExitedWithCode(1), c.message);
    }
}

TEST_F(OptionsDeathTest, DeepNestingIsFatal) {
    // Twenty distinct files, each naming the next.
    for (int n = 0; n < 20; ++n) {
        WriteFile("deep" + std::to_string(n),
                  "-config " + folder_ + "/deep" + std::to_string(n + 1) + "\n");
    }
    WriteFile("deep20", "-bs\n");
    Words words({"-config", folder_ + "/deep0"});
    int argc = words.argc();
    char **argv = words.argv();
    EXPECT_EXIT(ExpandConfigArguments(argc, argv), testing::ExitedWithCode(1),
                "nested more than 16 deep");
}

TEST(BuildFontServerHostAuth, RecordHoldsTheHostName) {
    char *block = nullptr;
    int size = 0;
    EXPECT_EQ(BuildFontServerHostAuth(&block, &size, nullptr), 1);
    ASSERT_NE(block, nullptr);
    auto bytes = reinterpret_cast<unsigned char *>(block);
    EXPECT_EQ((bytes[0] << 8) | bytes[1], 14);
    int hostSize = (bytes[2] << 8) | bytes[3];
    EXPECT_EQ(std::string(block + 4, 14), std::string("hp-hostname-1\0", 14));
    EXPECT_EQ(size, 18 + hostSize);
    EXPECT_EQ(block[size - 1], '\0');
    EXPECT_EQ(static_cast<int>(std::strlen(block + 18)) + 1, hostSize);

    char *again = nullptr;
    int againSize = 0;
    EXPECT_EQ(BuildFontServerHostAuth(&again, &againSize, nullptr), 1);
    EXPECT_EQ(again, block);
    EXPECT_EQ(againSize, size);
}

} // namespace
