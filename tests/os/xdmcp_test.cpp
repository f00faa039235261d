#include <deque>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "os/access.h"
#include "os/xdmcp.h"

namespace {

class XdmcpOptionsTest : public ::testing::Test {
  protected:
    // Runs the parser over the words as the command-line parser would; returns the index
    // after the last word taken. The words live as long as the test (options keep them).
    int Parse(std::vector<std::string> words) {
        words.insert(words.begin(), "X");
        std::vector<std::string> &kept = kept_.emplace_back(std::move(words));
        std::vector<char *> argv;
        for (std::string &word : kept) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        int argc = static_cast<int>(kept.size());
        int i = 1;
        while (i < argc) {
            int next = ParseXdmcpArgument(argc, argv.data(), i);
            if (next == i) {
                break;
            }
            i = next;
        }
        return i;
    }
    void TearDown() override {
        XdmcpInitialState = XDM_OFF;
        XdmcpPort = 177;
        XdmcpOneSession = false;
        XdmcpManagerAddress = {};
        DefaultDisplayClass = nullptr;
        XdmcpManufacturerDisplayId = nullptr;
        XdmcpManagesAccess = false;
    }
    std::deque<std::vector<std::string>> kept_;
};

TEST_F(XdmcpOptionsTest, QueryTakesThePortInForceThen) {
    EXPECT_EQ(Parse({"-port", "9000", "-query", "127.0.0.1"}), 5);
    EXPECT_EQ(XdmcpInitialState, XDM_QUERY);
    EXPECT_EQ(ntohs(XdmcpManagerAddress.sin_port), 9000);
    EXPECT_EQ(XdmcpManagerAddress.sin_family, AF_INET);
    EXPECT_EQ(ntohl(XdmcpManagerAddress.sin_addr.s_addr), 0x7f000001u);
    EXPECT_TRUE(XdmcpManagesAccess);

    EXPECT_EQ(Parse({"-indirect", "127.0.0.1", "-port", "9001"}), 5);
    EXPECT_EQ(XdmcpInitialState, XDM_INDIRECT);
    EXPECT_EQ(ntohs(XdmcpManagerAddress.sin_port), 9000); // the port before the option
    EXPECT_EQ(XdmcpPort, 9001);
}

TEST_F(XdmcpOptionsTest, OtherOptionsAndWordsItDoesNotTake) {
    EXPECT_EQ(Parse({"-broadcast", "-once", "-class", "MyClass", "-displayID", "ID7", "-bs"}), 7);
    EXPECT_EQ(XdmcpInitialState, XDM_BROADCAST);
    EXPECT_TRUE(XdmcpOneSession);
    EXPECT_STREQ(DefaultDisplayClass, "MyClass");
    EXPECT_STREQ(XdmcpManufacturerDisplayId, "ID7");
    EXPECT_EQ(Parse({"-Query"}), 1);
}

TEST_F(XdmcpOptionsTest, MissingValueIsSkippedAfterTheUsageText) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Parse({"-port"}), 2);
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("-port port-num         UDP port number to send messages to\n"),
              std::string::npos);
    EXPECT_EQ(XdmcpPort, 177);
}

TEST_F(XdmcpOptionsTest, MissingHostIsFatal) {
    EXPECT_EXIT(Parse({"-query"}), testing::ExitedWithCode(1),
                "XServer: missing host name in command line");
}

} // namespace
