#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/connection.h"
#include "xkb/init.h"
#include "xkb/keymap/load.h"

namespace {

bool Contains(const std::vector<std::string> &words, const std::vector<std::string> &run) {
    for (std::size_t i = 0; i + run.size() <= words.size(); ++i) {
        if (std::equal(run.begin(), run.end(), words.begin() + static_cast<long>(i))) {
            return true;
        }
    }
    return false;
}

TEST(XkbCompilerArguments, NamedKeymap) {
    std::string output;
    const auto words = XkbNamedKeymapArguments("pc(pc101)", "/private/pc.xkm", &output);
    EXPECT_TRUE(Contains(words, {"-m", "pc101"}));
    EXPECT_TRUE(Contains(words, {"keymap/pc", "/private/pc.xkm"}));
    EXPECT_EQ(words.back(), "/private/pc.xkm");
    EXPECT_EQ(output, "pc");
    EXPECT_FALSE(Contains(words, {"-m", ""}));
    // The output name is the part after the last "/".
    EXPECT_FALSE(XkbNamedKeymapArguments("sub/dir/name", "/x.xkm", &output).empty());
    EXPECT_EQ(output, "name");

    for (const char *bad :
         {"pc;rm", "pc&", "pc|x", "pc<x", "pc>x", "pc\"x", "pc(a b)", "/abs", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(XkbNamedKeymapArguments(bad, "/x.xkm", nullptr).empty());
    }
}

TEST(XkbCompilerArguments, WarningLevelFollowsTheDebugFlags) {
    struct Case {
        unsigned flags;
        const char *level;
    };
    const Case cases[] = {
        {0,  "1" },
        {1,  "1" },
        {5,  "5" },
        {9,  "9" },
        {10, "10"},
        {57, "10"}
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        XkbDebugFlags = c.flags;
        EXPECT_TRUE(Contains(XkbComponentKeymapArguments("/o.xkm"), {"-w", c.level}));
    }
    XkbDebugFlags = 0;
    const auto words = XkbComponentKeymapArguments("/dir with space;/o.xkm");
    EXPECT_TRUE(Contains(words, {"-xkm", "-"}));
    EXPECT_EQ(words.back(), "/dir with space;/o.xkm"); // one word, as given
}

TEST(XkbCompilerArguments, OutputNames) {
    std::snprintf(DisplayNumberText, sizeof DisplayNumberText, "%s", "0");
    EXPECT_EQ(XkbKeymapOutputName("keymap/qlm"), "qlm");
    EXPECT_EQ(XkbKeymapOutputName(nullptr), "server-0");
    EXPECT_EQ(XkbKeymapOutputName(""), "server-0");
    EXPECT_EQ(XkbKeymapOutputName("we ird;name"), "we_ird_name");
}

TEST(XkbCompilerRun, AFailingOrMissingCompilerIsReported) {
    // "false" ends with status 1 at once; a missing program cannot start.
    setenv("TESSELLAN_XKBCOMP", "/bin/false", 1);
    EXPECT_FALSE(XkbRunCompiler({"-w", "1"}, nullptr));
    setenv("TESSELLAN_XKBCOMP", "/nonexistent/xkbcomp", 1);
    EXPECT_FALSE(XkbRunCompiler({"-w", "1"}, nullptr));
    unsetenv("TESSELLAN_XKBCOMP");
    XkbRemovePrivateDirectory();
}

} // namespace
