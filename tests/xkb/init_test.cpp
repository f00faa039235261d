#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xkb/init.h"

namespace {

int Parse(std::vector<std::string> words, int index = 1) {
    words.insert(words.begin(), "X");
    std::vector<char *> argv;
    for (std::string &word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    return ParseXkbArgument(static_cast<int>(words.size()), argv.data(), index);
}

TEST(ParseXkbArgument, AccessXDefaults) {
    EXPECT_EQ(XkbAccessXTimeout, 120);
    EXPECT_EQ(XkbAccessXTimeoutMask, 0x1eu);
    EXPECT_TRUE(XkbAccessXFeedback);
    EXPECT_EQ(XkbAccessXOptions, 0x0cef);
}

TEST(ParseXkbArgument, WordsUsedPerOption) {
    struct Case {
        std::vector<std::string> words;
        int used;
    };
    const Case cases[] = {
        {{"-kb"},                              1 },
        {{"+kb"},                              1 },
        {{"-xkbdir", "/usr/share/X11/xkb"},    2 },
        {{"-xkbdirectory", "/d"},              2 }, // first 7 characters
        {{"-xkbdir"},                          -1},
        {{"-xkbmap"},                          -1},
        {{"-xkbdb", "db"},                     2 },
        {{"-xkbdbx", "db"},                    0 },
        {{"-xkbdb"},                           -1},
        {{"-noloadxkb"},                       1 },
        {{"-noloadanything"},                  1 },
        {{"+accessx", "30", "1f", "1", "0ff"}, 5 },
        {{"+accessx", "30", "1f", "1", "ff"},  4 },
        {{"+accessx", "fast"},                 1 },
        {{"-accessx", "30"},                   1 },
        {{"-ar1", "500"},                      2 },
        {{"-ar2"},                             -1},
        {{"-xkbcomp"},                         0 },
        {{"kb"},                               0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        EXPECT_EQ(Parse(c.words), c.used);
    }
    // The settings point into the words, which are gone now.
    XkbBaseDirectoryOption = nullptr;
    XkbInitialMapName = nullptr;
    XkbDatabaseName = nullptr;
}

TEST(ParseXkbArgument, SettingsTakeTheValues) {
    EXPECT_EQ(Parse({"+accessx", "30", "1f", "1", "0ff"}), 5);
    EXPECT_TRUE(XkbWantAccessXKeys);
    EXPECT_EQ(XkbAccessXTimeout, 30);
    EXPECT_EQ(XkbAccessXTimeoutMask, 0x1fu);
    EXPECT_TRUE(XkbAccessXFeedback);
    EXPECT_EQ(XkbAccessXOptions, 0x0cff);
    EXPECT_EQ(Parse({"-accessx"}), 1);
    EXPECT_FALSE(XkbWantAccessXKeys);

    EXPECT_EQ(Parse({"-ar1", "500"}), 2);
    EXPECT_EQ(XkbDefaultRepeatDelay, 500);
    XkbDefaultRepeatDelay = 660;

    Parse({"+kb"});
    Parse({"-kb"});
    EXPECT_FALSE(XkbEnabled); // the last of the two wins
    XkbAccessXTimeout = 120;
    XkbAccessXTimeoutMask = 0x1e;
    XkbAccessXOptions = 0x0cef;
}

} // namespace
