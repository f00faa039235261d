#include "windows/host/log_file.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include <qlmcfg.h>
#include <windows.h>

#include "os/log.h"
#include "platform/testing/config.h"
#include "platform/testing/libraries.h"
#include "platform/testing/message_boxes.h"
#include "tests/platform/temporary_folder.h"
#include "windows/host/resources.h"

namespace {

class LogFileTest : public UserFolderTest {
  protected:
    LogFileTest() : UserFolderTest("tx_logfile_") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(UserFolderTest::SetUp());
        platform::testing::ClearMessageBoxes();
        std::snprintf(ProductCaption, sizeof ProductCaption, "%s", "Tessellan/X");
    }
    void TearDown() override {
        CloseLogFile();
        LanguageLibraryName[0] = '\0';
        ProductCaption[0] = '\0';
        platform::testing::ResetLibraryDoubles();
        platform::testing::ClearMessageBoxes();
        UserFolderTest::TearDown();
    }
};

TEST_F(LogFileTest, ConfiguredFileIsEmptiedAndWritten) {
    std::string path = folder_ + "/server.log";
    std::ofstream(path) << "previous run\n";
    platform::testing::SetConfigItem(CFG_LOG_FILE, path);
    ASSERT_TRUE(OpenLogFile());
    EXPECT_TRUE(LogLine(1, "started %d", 5));
    LogPrintf("from the OS layer\n");
    CloseLogFile();
    EXPECT_EQ(FileContents(path), "started 5\r\nfrom the OS layer\r\n");
    EXPECT_TRUE(platform::testing::MessageBoxesShown().empty());
}

TEST_F(LogFileTest, UnsetItemWarnsOnceAndUsesLogfileTxtHere) {
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder_.c_str()), 0);
    CfgStatus status{};
    status.usingRegistry = 0;
    status.reason = 4;
    std::snprintf(status.userName, sizeof status.userName, "%s", "alice");
    std::snprintf(status.registryKey, sizeof status.registryKey, "%s", "/home/alice/qlmcfg.ini");
    platform::testing::SetCfgStatus(status);

    bool opened = OpenLogFile();
    LogLine(1, "hello");
    CloseLogFile();
    ASSERT_EQ(chdir(previous), 0);

    EXPECT_TRUE(opened);
    EXPECT_EQ(FileContents(folder_ + "/logfile.txt"), "hello\r\n");
    const auto &boxes = platform::testing::MessageBoxesShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Tessellan/X");
    EXPECT_EQ(boxes[0].type, MB_SYSTEMMODAL | MB_ICONEXCLAMATION);
    EXPECT_EQ(boxes[0].text, "Configuration Access Error -- QLMCFG Status:\n"
                             "   Using Registry: FALSE\n"
                             "   Reason        : Registry key does not exist.\n"
                             "   User Name     : alice\n"
                             "   Registry Key  :/home/alice/qlmcfg.ini\n\n"
                             "Cannot use configured logfile.  Using \".\\logfile.txt\" instead.");
}

TEST_F(LogFileTest, UnopenableFileFailsWithWarning) {
    std::string path = folder_ + "/no/such/folder/log.txt";
    platform::testing::SetConfigItem(CFG_LOG_FILE, path);
    EXPECT_FALSE(OpenLogFile());
    EXPECT_EQ(LogFileHandle, HFILE_ERROR);
    const auto &boxes = platform::testing::MessageBoxesShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Failed to open logfile: " + path + "\n");
}

// Item 8 naming a symbolic link: followed inside the user folder (the user's own), refused
// elsewhere, where another user may have planted it; the link's target is never touched then,
// neither by the start's emptying open nor by an appending one.
TEST_F(LogFileTest, LinkOutsideTheUserFolderIsNotFollowed) {
    char pattern[] = "/tmp/tx_logshared_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string shared = pattern;
    struct Case {
        const char *what;
        std::string link;   // item 8
        std::string target; // where the link points
        bool followed;
    };
    const Case cases[] = {
        {"inside the user folder", folder_ + "/log-link.txt", folder_ + "/kept.txt", true},
        {"in a shared folder", shared + "/log-link.txt", shared + "/victim.txt", false},
        {"in a shared folder, dotted into the user folder's parent",
         folder_ + "/../" + shared.substr(5) + "/dotted-link.txt", shared + "/victim2.txt", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(c.target) << "precious\n";
        ASSERT_EQ(symlink(c.target.c_str(), c.link.c_str()), 0);
        platform::testing::SetConfigItem(CFG_LOG_FILE, c.link);
        platform::testing::ClearMessageBoxes();
        EXPECT_EQ(OpenLogFile(), c.followed);
        LogLine(1, "written");
        CloseLogFile();
        AppendToLogFile("appended\n");
        if (c.followed) {
            EXPECT_EQ(FileContents(c.target), "written\r\nappended\r\n");
            EXPECT_TRUE(platform::testing::MessageBoxesShown().empty());
        } else {
            EXPECT_EQ(FileContents(c.target), "precious\n");
            ASSERT_EQ(platform::testing::MessageBoxesShown().size(), 1u);
            EXPECT_EQ(platform::testing::MessageBoxesShown()[0].text,
                      "Failed to open logfile: " + c.link + "\n");
        }
    }
    // A plain file in the shared folder is still a log: emptied, written, appended to.
    const std::string plain = shared + "/plain.txt";
    std::ofstream(plain) << "previous run\n";
    platform::testing::SetConfigItem(CFG_LOG_FILE, plain);
    ASSERT_TRUE(OpenLogFile());
    LogLine(1, "written");
    CloseLogFile();
    AppendToLogFile("appended\n");
    EXPECT_EQ(FileContents(plain), "written\r\nappended\r\n");
    std::system(("rm -rf '" + shared + "'").c_str());
}

TEST_F(LogFileTest, LogLineCutsLevelsAndClosedFile) {
    EXPECT_TRUE(LogLine(1, "nothing open"));
    std::string path = folder_ + "/log.txt";
    platform::testing::SetConfigItem(CFG_LOG_FILE, path);
    ASSERT_TRUE(OpenLogFile());
    std::string longLine(600, 'z');
    EXPECT_TRUE(LogLine(1, "%s", longLine.c_str()));
    EXPECT_TRUE(LogLine(6, "above the log level"));
    EXPECT_TRUE(LogLine(5, "at the level"));
    CloseLogFile();
    EXPECT_EQ(FileContents(path), std::string(509, 'z') + "\r\nat the level\r\n");
}

TEST_F(LogFileTest, ShowWarningLogsAndShowsABox) {
    std::string path = folder_ + "/log.txt";
    platform::testing::SetConfigItem(CFG_LOG_FILE, path);
    ASSERT_TRUE(OpenLogFile());
    platform::testing::QueueMessageBoxAnswer(IDOK);
    ShowWarning("Failed to start control panel\n");
    CloseLogFile();
    EXPECT_EQ(FileContents(path), "Failed to start control panel\n\r\n");
    const auto &boxes = platform::testing::MessageBoxesShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Tessellan/X");
    EXPECT_EQ(boxes[0].type, MB_SYSTEMMODAL | MB_ICONEXCLAMATION);
}

// A language library with translations, good and bad, of a few fixed texts.
class LocalizationTest : public LogFileTest {
  protected:
    void SetUp() override {
        LogFileTest::SetUp();
        platform::testing::RegisterLibraryDouble(
            "xlang.dll",
            {.strings = {
                 {20034, "Schrift '%s' fehlt"},                  // could not open default font
                 {20005, "AddExtensions gescheitert\n"},         // XTestExtension1Init: ...
                 {20110, "RGB-Datei '%s' fehlt\n"},              // Couldn't open RGB_DB
                 {20105, "select: Fehler %s\n"},                 // errno=%d: wrong type
                 {20161, "Logdatei %s%n\n"},                     // %n is never accepted
                 {20116, "XDMCP-Fehler: %s %*.*s\n"},            // same conversions
                 {20101, "FPE \"%s\" %d %d\n"},                  // %.*s missing its int
                 {IDS_PRODUCT_NAME, "Tessellan/X (de)"},
                 {IDS_CANNOT_CREATE_MUTEX, "Mutex: %s"},         // %ld expected
             }});
        platform::testing::SetConfigItem(CFG_LANGUAGE_DLL, std::string("xlang.dll"));
        SelectLanguageLibrary();
    }
};

TEST_F(LocalizationTest, TranslationsAreTakenOnlyWhenTheyFit) {
    ASSERT_STREQ(LanguageLibraryName, "xlang.dll");
    struct Case {
        bool fatal;
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        {true, "could not open default font '%s'", "Schrift '%s' fehlt"},
        {true, "could not open default font", "could not open default font"}, // not in table
        // Differs from the table's entry only by its line end: not translated.
        {true, "XTestExtension1Init: AddExtensions failed",
         "XTestExtension1Init: AddExtensions failed"},
        {true, "XTestExtension1Init: AddExtensions failed\n", "AddExtensions gescheitert\n"},
        {false, "Couldn't open RGB_DB '%s'\n", "RGB-Datei '%s' fehlt\n"},
        {false, "XDMCP fatal error: %s %*.*s\n", "XDMCP-Fehler: %s %*.*s\n"},
        {false, "WaitForSomething(): select: errno=%d\n", "WaitForSomething(): select: errno=%d\n"},
        {false, "Failed to open logfile: %s\n", "Failed to open logfile: %s\n"},
        {false, "FreeFontPath: FPE \"%.*s\" refcount is %d, should be %d; fixing.\n",
         "FreeFontPath: FPE \"%.*s\" refcount is %d, should be %d; fixing.\n"},
        {false, "XDM: too many retransmissions\n", "XDM: too many retransmissions\n"}, // none
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        char buffer[256];
        if (c.fatal) {
            LocalizeFatalText(c.text, buffer, sizeof buffer);
        } else {
            LocalizeErrorFormat(c.text, buffer, sizeof buffer);
        }
        EXPECT_STREQ(buffer, c.expected);
    }
    // Loaded for each lookup and freed after it.
    EXPECT_EQ(platform::testing::LibraryLoadCount("xlang.dll"), 9); // 8 table texts + the selection
    EXPECT_FALSE(platform::testing::LibraryIsLoaded("xlang.dll"));
}

TEST_F(LocalizationTest, LogPrintfUsesTheTranslatedFormat) {
    std::string path = folder_ + "/log.txt";
    platform::testing::SetConfigItem(CFG_LOG_FILE, path);
    ASSERT_TRUE(OpenLogFile());
    LogPrintf("Couldn't open RGB_DB '%s'\n", "/x/rgb");
    LogPrintf("WaitForSomething(): select: errno=%d\n", 9);
    CloseLogFile();
    EXPECT_EQ(FileContents(path),
              "RGB-Datei '/x/rgb' fehlt\r\nWaitForSomething(): select: errno=9\r\n");
}

TEST_F(LocalizationTest, LocalizedStringsFallBackToTheProgramsOwn) {
    char buffer[128];
    EXPECT_EQ(LoadLocalizedString(IDS_PRODUCT_NAME, buffer, sizeof buffer), 16);
    EXPECT_STREQ(buffer, "Tessellan/X (de)");
    // The translation of 1606 takes a string where the program passes a number.
    int length = LoadLocalizedString(IDS_CANNOT_CREATE_MUTEX, buffer, sizeof buffer, 5L);
    EXPECT_STREQ(buffer,
                 "Unable to create server mutex object for CheckInstance     (errno = 5).");
    EXPECT_EQ(length, static_cast<int>(std::strlen(buffer)));
    EXPECT_EQ(LoadLocalizedString(IDS_VENDOR, buffer, sizeof buffer), 15);
    EXPECT_STREQ(buffer, "KVT Tessellan/X");
    // Cut to the buffer.
    char small[8];
    EXPECT_EQ(LoadLocalizedString(IDS_XDMCP_CLASS, small, sizeof small), 7);
    EXPECT_STREQ(small, "KVT-Tes");
    // A string nobody has leaves the buffer alone.
    std::snprintf(buffer, sizeof buffer, "%s", "untouched");
    EXPECT_EQ(LoadLocalizedString(9999, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "untouched");
}

TEST_F(LogFileTest, LibraryThatCannotBeLoadedIsNeverUsed) {
    platform::testing::SetConfigItem(CFG_LANGUAGE_DLL, std::string("later.dll"));
    SelectLanguageLibrary();
    EXPECT_STREQ(LanguageLibraryName, "");
    platform::testing::RegisterLibraryDouble("later.dll",
                                             {.strings = {{20034, "Schrift '%s' fehlt"}}});
    char buffer[256];
    LocalizeFatalText("could not open default font '%s'", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "could not open default font '%s'");
    EXPECT_EQ(platform::testing::LibraryLoadCount("later.dll"), 0);
}

TEST(ProgramStrings, TableHoldsTheProductTexts) {
    RegisterProgramStrings();
    HINSTANCE program = GetModuleHandleA(nullptr);
    struct Case {
        UINT id;
        const char *text;
    };
    const Case cases[] = {
        {IDS_PRODUCT_NAME,   "Tessellan/X"                                          },
        {IDS_VENDOR,         "KVT Tessellan/X"                                      },
        {IDS_XDMCP_CLASS,    "KVT-Tessellan/X"                                      },
        {IDS_CLOSING_SERVER, "Closing Server"                                       },
        {IDS_CANNOT_CREATE_SHARED_MEMORY,
         "Unable to create shared memory object for CheckInstance (errno = %ld)."   },
        {IDS_MUTEX_WAIT_FAILED, "Wait on server mutex failed for CheckInstance (errorno = %ld)."},
        {20000,              "Cannot alloc black & white pixels in ScreenInit"      },
        {20067,              "Warning: '-notitle' and '-title' ignored in MultiWindow mode.\n"},
        {20137,              "Select warning: previous inputs\n"                    },
        {20171,              "Using ZUZEVU32 for local socket connections\n"        },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        char buffer[256];
        EXPECT_GT(LoadStringA(program, c.id, buffer, sizeof buffer), 0);
        EXPECT_STREQ(buffer, c.text);
    }
    char buffer[8] = "x";
    EXPECT_EQ(LoadStringA(program, IDS_EMPTY_CAPTION, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(FatalTextTable().size(), 68u);
    EXPECT_EQ(ErrorFormatTable().size(), 72u);
}

} // namespace
