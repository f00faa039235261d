// The network start: configuration items 104 (idle polls) and 106 (transports).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <qlmcfg.h>
#include <windows.h>
#include <winsock.h>

#include "os/connection.h"
#include "platform/testing/config.h"
#include "tests/platform/temporary_folder.h"
#include "windows/host/log_file.h"
#include "windows/host/message_loop.h"
#include "windows/host/network.h"

namespace {

class NetworkTest : public UserFolderTest {
  protected:
    NetworkTest() : UserFolderTest("tessellan-network-") {}
    void TearDown() override {
        UserFolderTest::TearDown();
        PartialNetwork = false;
        IdlePollCount = 1000;
    }
    // value 0 leaves the item unset.
    static void SetItem(int item, int value) {
        if (value == 0) {
            platform::testing::ClearConfigItem(item);
        } else {
            platform::testing::SetConfigItem(item, value);
        }
    }
};

TEST_F(NetworkTest, IdlePollsComeFromItem104AndUnsetMeansTheDefault) {
    struct Case {
        int item;
        int idlePolls;
    };
    const Case cases[] = {
        {0,  1000},
        {25, 25  },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        SetItem(CFG_IDLE_POLLS, c.item);
        IdlePollCount = -1;
        PartialNetwork = false;
        EXPECT_EQ(StartNetwork(), 0);
        EXPECT_EQ(IdlePollCount, c.idlePolls);
        // Going on with the listeners that open is the Windows start's choice.
        EXPECT_TRUE(PartialNetwork);
        EXPECT_EQ(ZeroPollTimeout.tv_sec, 0);
        EXPECT_EQ(ZeroPollTimeout.tv_usec, 0);
        StopNetwork();
    }
}

TEST_F(NetworkTest, WinsockStartsUnlessTheNetworkItemLeavesTcpOut) {
    struct Case {
        int item;
        bool started;
    };
    const Case cases[] = {
        {0, true }, // unset: TCP/IP, or the server could never listen
        {1, true },
        {2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        SetItem(CFG_NETWORK, c.item);
        ASSERT_EQ(StartNetwork(), 0);
        // Exactly one start to undo when Winsock was started.
        EXPECT_EQ(WSACleanup() == 0, c.started);
        EXPECT_NE(WSACleanup(), 0);
    }
}

} // namespace

namespace {

std::string ReadLog(const std::string &path) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    std::string text;
    if (file == nullptr) {
        return text;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, n);
    }
    std::fclose(file);
    return text;
}

std::vector<std::string> LogLines(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t found; (found = text.find("\r\n", start)) != std::string::npos;
         start = found + 2) {
        lines.push_back(text.substr(start, found - start));
    }
    return lines;
}

bool StartsWith(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

TEST_F(NetworkTest, WinsockStartAndStopAreLogged) {
    std::string path = folder_ + "/server.log";
    platform::testing::SetConfigItem(CFG_LOG_FILE, path);
    ASSERT_TRUE(OpenLogFile());
    StartWinsock();
    StopWinsock();
    StopWinsock(); // nothing left to clean up
    CloseLogFile();
    std::vector<std::string> lines = LogLines(ReadLog(path));
    std::remove(path.c_str());

    ASSERT_GE(lines.size(), 15u);
    EXPECT_EQ(lines[0], "WinSock Started:");
    EXPECT_EQ(lines[1], "   Highest version available: 1.1");
    EXPECT_EQ(lines[2], "   Using version            : 1.1");
    EXPECT_TRUE(StartsWith(lines[3], "   Maximum number of sockets: ")) << lines[3];
    EXPECT_TRUE(StartsWith(lines[4], "   Maximum datagram size    : ")) << lines[4];
    EXPECT_EQ(lines[5], "   Description: Tessellan Winsock 1.1 over BSD sockets");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "TCP/IP Information:");
    char hostName[64] = {};
    ASSERT_EQ(gethostname(hostName, sizeof hostName - 1), 0);
    EXPECT_EQ(lines[8], std::string("   Hostname     : ") + hostName);
    std::size_t next = 9;
    if (StartsWith(lines[next], "   Host/Domain  : ")) {
        ++next;
        EXPECT_TRUE(StartsWith(lines[next], "   IP Address   : ")) << lines[next];
    } else {
        EXPECT_EQ(lines[next], "   IP Address   : Unable to determine -- check tcp/ip "
                               "configuration.");
    }
    ++next;
    ASSERT_EQ(lines.size(), next + 5);
    EXPECT_EQ(lines[next], "");
    EXPECT_EQ(lines[next + 1], "Closing WinSock:");
    EXPECT_EQ(lines[next + 2], "   Winsock has been shutdown.");
    EXPECT_EQ(lines[next + 3], "Closing WinSock:");
    EXPECT_EQ(lines[next + 4], "   WinSock not initialized, no cleanup necessary.");
}

} // namespace
