// The control socket's command lines: the verb table, quoting and refusals.
#include <string>

#include "platform/testing/control_socket.h"
#include "tests/platform/recording_window.h"

namespace tx_test {
namespace {

using ControlSocketTest = UserTest;

TEST_F(ControlSocketTest, MalformedCommandsGetAnErrorLine) {
    struct Case {
        const char *line;
        const char *answerStart;
    } cases[] = {
        {"",                             "error empty command"       },
        {"launch /bin/sh",               "error unknown verb"        },
        {"move",                         "error wrong number"        },
        {"move 0x1 10 10",               "error bad window"          },
        {"mouse 10",                     "error usage: mouse"        },
        {"key sideways 65",              "error usage: key"          },
        {"box-answer perhaps",           "error answer:"             },
        {"foreign-create 1 2 3",         "error wrong number"        },
        {"foreign-create 1 2 3 99999",   "error bad geometry"        },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        std::string answer = platform::testing::RunControlCommand(c.line);
        EXPECT_EQ(answer.rfind(c.answerStart, 0), 0u) << answer;
        EXPECT_EQ(answer.back(), '\n');
    }
}

TEST_F(ControlSocketTest, PostRefusesMessagesThatCarryAddresses) {
    HWND hwnd = MakeWindow(WS_OVERLAPPEDWINDOW);
    char text[64];
    std::snprintf(text, sizeof text, "post 0x%x %u 0 4096",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(hwnd)), WM_SETTEXT);
    EXPECT_EQ(platform::testing::RunControlCommand(text).rfind("error", 0), 0u);
    std::snprintf(text, sizeof text, "post 0x%x %u %u",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(hwnd)), WM_SYSCOMMAND,
                  static_cast<unsigned>(SC_MINIMIZE));
    EXPECT_EQ(platform::testing::RunControlCommand(text), "ok\n");
}

TEST_F(ControlSocketTest, ListQuotesTitlesAndForeignWindowsComeAndGo) {
    std::string created = platform::testing::RunControlCommand(
        "foreign-create 10 20 30 40 \"a \\\"quoted\\\" title\"");
    ASSERT_EQ(created.size(), std::string("0x00000000\nok\n").size()) << created;
    std::string hwnd = created.substr(0, 10);
    std::string list = platform::testing::RunControlCommand("list");
    EXPECT_NE(list.find(hwnd + " class=\"TessellanForeignWindow\" title=\"a \\\"quoted\\\" "
                               "title\" rect=10,20,30,40"),
              std::string::npos)
        << list;
    EXPECT_EQ(platform::testing::RunControlCommand("foreign-remove " + hwnd), "ok\n");
    EXPECT_EQ(platform::testing::RunControlCommand("list").find(hwnd), std::string::npos);
}

} // namespace
} // namespace tx_test
