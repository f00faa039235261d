// The network start: configuration items 104 (idle polls) and 106 (transports).
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <qlmcfg.h>
#include <windows.h>
#include <winsock.h>

#include "os/connection.h"
#include "platform/testing/config.h"
#include "windows/host/message_loop.h"
#include "windows/host/network.h"

namespace {

class NetworkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tessellan-network-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        platform::testing::SetUserFolder(folder_ + "/");
    }
    void TearDown() override {
        platform::testing::ResetConfigStore();
        rmdir(folder_.c_str());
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
    std::string folder_;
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
