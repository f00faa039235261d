// The network start: configuration items 104 (idle polls) and 106 (transports).
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <windows.h>
#include <winsock.h>

#include "os/connection.h"
#include "windows/host/message_loop.h"
#include "windows/host/network.h"

namespace {

class NetworkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tessellan-network-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        setenv("TESSELLAN_USER_DIR", folder_.c_str(), 1);
    }
    void TearDown() override {
        std::remove((folder_ + "/qlmcfg.ini").c_str());
        std::remove(folder_.c_str());
        unsetenv("TESSELLAN_USER_DIR");
        PartialNetwork = false;
        IdlePollCount = 1000;
    }
    void WriteItems(const char *text) {
        std::FILE *file = std::fopen((folder_ + "/qlmcfg.ini").c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(text, file);
        std::fclose(file);
    }
    std::string folder_;
};

TEST_F(NetworkTest, IdlePollsComeFromItem104AndZeroMeansTheDefault) {
    struct Case {
        const char *items;
        int idlePolls;
    };
    const Case cases[] = {
        {"",                1000},
        {"104=0\n",         1000},
        {"104=25\n106=1\n", 25  },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.items);
        WriteItems(c.items);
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
        const char *items;
        bool started;
    };
    const Case cases[] = {
        {"",        true }, // unset: TCP/IP, or the server could never listen
        {"106=1\n", true },
        {"106=2\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.items);
        WriteItems(c.items);
        ASSERT_EQ(StartNetwork(), 0);
        // Exactly one start to undo when Winsock was started.
        EXPECT_EQ(WSACleanup() == 0, c.started);
        EXPECT_NE(WSACleanup(), 0);
    }
}

} // namespace
