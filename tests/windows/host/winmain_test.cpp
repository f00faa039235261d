#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <qlmcfg.h>
#include <windows.h>

#include "platform/testing/kernel.h"
#include "tests/platform/config_fixture.h"
#include "windows/host/winmain.h"

namespace {

std::vector<std::string> Vector(const std::string &commandLine, bool disableAccessControl) {
    std::string text = commandLine;
    char *argv[kArgumentVectorSize + 1];
    int argc = BuildArgumentVector(text.data(), disableAccessControl, argv);
    EXPECT_LE(argc, kArgumentVectorSize);
    EXPECT_EQ(argv[argc], nullptr);
    return std::vector<std::string>(argv, argv + argc);
}

using Words = std::vector<std::string>;

TEST(ArgumentVectorTest, WordsAtWhiteSpace) {
    struct Case {
        const char *commandLine;
        bool disableAccessControl;
        Words expected;
    };
    const Case cases[] = {
        {"",                       false, {"X"}                            },
        {"",                       true,  {"X", "-ac"}                     },
        {"  :3\t-query  host\r\n", false, {"X", ":3", "-query", "host"}    },
        {"-fp \"a b\"",            true,  {"X", "-ac", "-fp", "\"a", "b\""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.commandLine);
        EXPECT_EQ(Vector(c.commandLine, c.disableAccessControl), c.expected);
    }
}

TEST(ArgumentVectorTest, WordsBeyondTheVectorAreLeftOut) {
    std::string commandLine;
    for (int i = 1; i <= 40; ++i) {
        commandLine += "w" + std::to_string(i) + " ";
    }
    Words plain = Vector(commandLine, false);
    ASSERT_EQ(plain.size(), 32u);
    EXPECT_EQ(plain[1], "w1");
    EXPECT_EQ(plain.back(), "w31");
    Words withAc = Vector(commandLine, true);
    ASSERT_EQ(withAc.size(), 32u);
    EXPECT_EQ(withAc[1], "-ac");
    EXPECT_EQ(withAc.back(), "w30");
}

using AccessControlTest = ConfigFixture;

TEST_F(AccessControlTest, KeptUnlessConfiguredZero) {
    EXPECT_TRUE(AccessControlKept()); // unset
    struct Case {
        const char *text;
        bool kept;
    };
    const Case cases[] = {
        {"0",   false},
        {" 0 ", false},
        {"0x0", false},
        {"1",   true },
        {"abc", true },
        {"",    true }
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        platform::testing::SetConfigItem(CFG_KEEP_ACCESS_CONTROL, c.text);
        EXPECT_EQ(AccessControlKept(), c.kept);
    }
}

// Win32s: the queue asked for shrinks by 8 from 64 until a size can be had; none ends the start.
TEST(MessageQueueTest, Win32sAsksForSmallerQueuesUntilOneSucceeds) {
    struct Case {
        int largest;
        bool result;
        std::vector<int> requests;
        int size;
    };
    const Case cases[] = {
        {-1, true,  {64},                               64},
        {50, true,  {64, 56, 48},                       48},
        {8,  true,  {64, 56, 48, 40, 32, 24, 16, 8},    8 },
        {0,  false, {64, 56, 48, 40, 32, 24, 16, 8, 0}, 8 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.largest);
        platform::testing::LimitMessageQueueSize(c.largest);
        EXPECT_EQ(EnlargeMessageQueue(), c.result);
        EXPECT_EQ(platform::testing::MessageQueueRequests(), c.requests);
        EXPECT_EQ(platform::testing::MessageQueueSize(), c.size);
    }
    platform::testing::LimitMessageQueueSize(-1);
}

} // namespace
