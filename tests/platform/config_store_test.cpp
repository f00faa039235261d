#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <qlmcfg.h>
#include <windows.h>

#include "platform/config/store.h"
#include "tests/platform/config_fixture.h"

namespace {

using ConfigStoreTest = ConfigFixture;

std::string FileText(const std::string &path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST_F(ConfigStoreTest, StoredValuesComeBackAndReachTheFile) {
    EXPECT_TRUE(SetPondInt(CFG_PERF_THIN_LINES, 2));
    EXPECT_TRUE(SetPondString(CFG_FRAME_PLACEMENT, "10 20 640 480 1"));
    EXPECT_TRUE(SetPondInt(CFG_PERF_THIN_LINES, 1)); // replaces, does not add a line

    EXPECT_EQ(GetPondInt(CFG_PERF_THIN_LINES), 1);
    char text[256];
    EXPECT_EQ(GetPondString(CFG_FRAME_PLACEMENT, text, sizeof text), 15);
    EXPECT_STREQ(text, "10 20 640 480 1");
    EXPECT_EQ(platform::testing::ConfigItem(CFG_PERF_THIN_LINES), "1");
    EXPECT_EQ(FileText(folder + "qlmcfg.ini"), "93=1\n51=10 20 640 480 1\n");

    struct stat info {};
    ASSERT_EQ(stat((folder + "qlmcfg.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ConfigStoreTest, UnsetItemsReadAsZeroAndEmpty) {
    platform::testing::SetConfigItem(CFG_DEFAULT_FONT, "");
    char text[32];
    std::strcpy(text, "fixed");
    EXPECT_EQ(GetPondInt(CFG_IDLE_POLLS), 0);
    EXPECT_EQ(GetPondString(CFG_FONT_PATH, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    std::strcpy(text, "fixed");
    EXPECT_EQ(GetPondString(CFG_DEFAULT_FONT, text, sizeof text), 0); // empty counts as unset
    EXPECT_STREQ(text, "");
}

TEST_F(ConfigStoreTest, StringMustFitWithItsTerminator) {
    platform::testing::SetConfigItem(CFG_WINDOW_TITLE, "abcdef");
    char text[8] = "xxxxxxx";
    EXPECT_EQ(GetPondString(CFG_WINDOW_TITLE, text, 6), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(GetPondString(CFG_WINDOW_TITLE, text, 7), 6);
    EXPECT_STREQ(text, "abcdef");
    EXPECT_EQ(GetPondString(CFG_WINDOW_TITLE, text, 0), 0);
    EXPECT_EQ(GetPondString(CFG_WINDOW_TITLE, nullptr, 7), 0);
}

TEST_F(ConfigStoreTest, IntegerTexts) {
    struct Case {
        const char *text;
        int value;
    };
    const Case cases[] = {
        {"12",         12        },
        {" 0x10 ",     16        },
        {"-3",         -3        },
        {"0xFFFFFFFF", -1        },
        {"4294967295", -1        },
        {"4294967296", 0         },
        {"abc",        0         },
        {"12abc",      0         },
        {"0x",         0         },
        {"+7",         7         },
        {"2147483647", 2147483647},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        platform::testing::SetConfigItem(CFG_NETWORK, c.text);
        EXPECT_EQ(GetPondInt(CFG_NETWORK), c.value);
    }
}

// The notes taken so far for the log, in order.
std::vector<std::string> TakeNotes() {
    std::vector<std::string> notes;
    char note[512];
    while (TakeCfgNote(note, sizeof note) > 0) {
        notes.emplace_back(note);
    }
    return notes;
}

// What a value that cannot be used says: a number beyond 32 bits is out of range, not "not a
// number".
TEST_F(ConfigStoreTest, UnusableValuesSayWhy) {
    struct Case {
        int item;
        const char *text;
        const char *note;
    };
    const Case cases[] = {
        {CFG_NETWORK,        "99999999999",
         "configuration item 106 = 99999999999 is outside -4294967295 to 4294967295: its "
         "default is used"                                                           },
        {CFG_NETWORK,        "-0x100000000",
         "configuration item 106 = -0x100000000 is outside -4294967295 to 4294967295: its "
         "default is used"                                                           },
        {CFG_DEFAULT_VISUAL, "99999999999",
         "configuration item 4 = 99999999999 is outside 0 to 5: its default is used" },
        {CFG_DEFAULT_VISUAL, "6",
         "configuration item 4 = 6 is outside 0 to 5: its default is used"           },
        {CFG_NETWORK,        "99999999999x",
         "configuration item 106 = 99999999999x is not a number: its default is used"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        static_cast<void>(TakeNotes());
        platform::testing::SetConfigItem(c.item, c.text);
        EXPECT_EQ(GetPondInt(c.item), 0);
        EXPECT_EQ(TakeNotes(), std::vector<std::string>{std::string("platform: ") + c.note});
    }
}

// The store is read again after each write; what it says about lines that stayed is said once.
TEST_F(ConfigStoreTest, NotesAreSaidOnceWhenTheStoreIsReadAgain) {
    {
        std::ofstream file(folder + "qlmcfg.ini");
        file << "not a setting\n121=yes\n";
    }
    EXPECT_EQ(GetPondInt(121), 0);
    EXPECT_EQ(TakeNotes().size(), 2u);
    ASSERT_TRUE(SetPondInt(CFG_PERF_POINTS, 2));
    EXPECT_EQ(GetPondInt(121), 0);
    EXPECT_EQ(GetPondInt(CFG_PERF_POINTS), 2);
    EXPECT_EQ(TakeNotes(), std::vector<std::string>{});
}

// A value outside the item's documented range reads as not set, so the reader applies its
// default; items without a range (bits, flags) keep every value.
TEST_F(ConfigStoreTest, ValuesOutsideTheirRangeReadAsNotSet) {
    struct Case {
        int item;
        const char *text;
        int value;
    };
    const Case cases[] = {
        {CFG_MAX_CLIENTS,        "-5",      0    },
        {CFG_MAX_CLIENTS,        "3",       3    },
        {CFG_MAX_CLIENTS,        "0x10000", 0    },
        {CFG_DEFAULT_VISUAL,     "5",       5    },
        {CFG_DEFAULT_VISUAL,     "6",       0    },
        {CFG_GDI_RESOURCE_LEVEL, "-1",      0    },
        {CFG_NUMLOCK,            "3",       0    },
        {CFG_VIRTUAL_WIDTH,      "40000",   40000},
        {CFG_DISPLAY_NUMBER,     "70000",   0    },
        {CFG_IDLE_POLLS,         "-1",      0    },
        {CFG_PERF_POINTS,        "256",     0    },
        {CFG_NETWORK,            "0xFF",    255  },
        {CFG_SINGLE_WINDOW,      "-5",      -5   },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.item) + "=" + c.text);
        platform::testing::SetConfigItem(c.item, c.text);
        EXPECT_EQ(GetPondInt(c.item), c.value);
    }
}

// Over-long lines and everything past 1 MB are left out (and logged); the lines around them
// still count, and a file read only in part is not rewritten, which would lose the rest.
TEST_F(ConfigStoreTest, OverLongLinesAndOversizedFilesAreReadOnlyUpToTheirBounds) {
    struct Case {
        const char *what;
        std::string text;
        int display; // item 41 as read
        int visual;  // item 4 as read
        bool writable;
    };
    const std::string longValue(5000, '7');
    const Case cases[] = {
        {"plain",                        "41=3\n4=2\n",     3,    2,     true               },
        {                                                           "line of 4 kB kept",      "41=" + std::string(4092, '0') + "3\n4=2\n",    3,     2,                true},
        {                                                           "line over 4 kB left out", "41=" + longValue + "\n4=2\n",                 0,    2, false                   },
        {                                   "without a last line end",                             "4=2\n41=3",                                             3, 2,      true},
        { "past 1 MB left out",                             "41=3\n" + std::string(1 << 20,                                             '\n') + "4=2\n",                                            3,      0,                false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::ofstream file(folder + "qlmcfg.ini", std::ios::binary | std::ios::trunc);
            file << c.text;
        }
        platform::config::ForgetCachedItems();
        EXPECT_EQ(GetPondInt(CFG_DISPLAY_NUMBER), c.display);
        EXPECT_EQ(GetPondInt(CFG_DEFAULT_VISUAL), c.visual);
        EXPECT_EQ(SetPondInt(CFG_NUMLOCK, 1) != FALSE, c.writable);
    }
}

TEST_F(ConfigStoreTest, FileWrittenByAnotherProgramIsReadAgainAndItsLinesKept) {
    {
        std::ofstream file(folder + "qlmcfg.ini");
        file << "# written by the panel\r\n8=/tmp/log.txt\r\n41=3\r\nnot a setting\n";
    }
    EXPECT_EQ(GetPondInt(CFG_DISPLAY_NUMBER), 3);
    char text[128];
    EXPECT_GT(GetPondString(CFG_LOG_FILE, text, sizeof text), 0);
    EXPECT_STREQ(text, "/tmp/log.txt");
    {
        std::ofstream file(folder + "qlmcfg.ini");
        file << "41=12\n";
    }
    EXPECT_EQ(GetPondInt(CFG_DISPLAY_NUMBER), 12);

    {
        std::ofstream file(folder + "qlmcfg.ini");
        file << "# kept\n41=4\n";
    }
    EXPECT_TRUE(SetPondInt(CFG_PERF_POINTS, 2));
    EXPECT_EQ(FileText(folder + "qlmcfg.ini"), "# kept\n41=4\n98=2\n");
}

TEST_F(ConfigStoreTest, LineEndsCannotBeStored) {
    EXPECT_TRUE(SetPondString(CFG_FRAME_PLACEMENT, "1 2 3 4 5"));
    EXPECT_FALSE(SetPondString(CFG_FRAME_PLACEMENT, "1 2\n41=9"));
    EXPECT_FALSE(SetPondString(CFG_FRAME_PLACEMENT, nullptr));
    EXPECT_EQ(FileText(folder + "qlmcfg.ini"), "51=1 2 3 4 5\n");
}

TEST_F(ConfigStoreTest, Folders) {
    char path[256];
    int length = GetUserPath(path, sizeof path);
    EXPECT_EQ(length, static_cast<int>(folder.size()));
    EXPECT_EQ(std::string(path), folder);
    EXPECT_EQ(GetUserPath(path, static_cast<int>(folder.size())), 0); // no room for the NUL
    EXPECT_STREQ(path, "");

    EXPECT_EQ(GetInstalledPath(path, sizeof path), static_cast<int>(folder.size()));
    EXPECT_EQ(std::string(path), folder);

    // A missing user folder is made, private to the user.
    platform::testing::SetUserFolder(folder + "user");
    ASSERT_GT(GetUserPath(path, sizeof path), 0);
    EXPECT_EQ(std::string(path), folder + "user/");
    struct stat info {};
    ASSERT_EQ(stat((folder + "user").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    platform::testing::ResetConfigStore();
    platform::testing::SetUserFolder(folder);
}

TEST_F(ConfigStoreTest, StatusRecord) {
    // No store file yet: the key (the file) does not exist.
    CfgStatus *status = GetCfgStatus();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->usingRegistry, 0u);
    EXPECT_EQ(status->reason, 4u);
    EXPECT_EQ(std::string(status->registryKey), folder + "qlmcfg.ini");

    ASSERT_TRUE(SetPondInt(CFG_PERF_THIN_LINES, 1));
    status = GetCfgStatus();
    EXPECT_EQ(status->reason, 0u);
    EXPECT_EQ(std::string(status->registryKey), folder + "qlmcfg.ini");

    CfgStatus given{};
    given.usingRegistry = 1;
    given.reason = 4;
    std::strcpy(given.userName, "someone");
    std::strcpy(given.registryKey, "Software\\Tessellan");
    platform::testing::SetCfgStatus(given);
    status = GetCfgStatus();
    EXPECT_EQ(status->usingRegistry, 1u);
    EXPECT_EQ(status->reason, 4u);
    EXPECT_STREQ(status->userName, "someone");
    EXPECT_STREQ(status->registryKey, "Software\\Tessellan");
}

} // namespace
