#include <gtest/gtest.h>

#include <qlmcfg.h>

#include "core/client.h"
#include "core/protocol/dispatch.h"
#include "core/resources/resource.h"
#include "os/alloc.h"
#include "os/options.h"
#include "tests/platform/config_fixture.h"

namespace {

// Clients without connections in slots 1 and up, as the dispatch loop leaves them.
class CloseDownTest : public ConfigFixture {
  protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        server = ClientRec{};
        InitClient(&server, 0, nullptr);
        clients[0] = serverClient = &server;
        ASSERT_TRUE(InitClientResources(serverClient));
        ClientHighWater = 1;
        NextFreeClientIndex = 1;
        RunningClientCount = 0;
        DispatchException = 0;
        TerminateAtReset = false;
    }

    void TearDown() override {
        for (int i = ClientHighWater - 1; i >= 1; --i) {
            while (clients[i] != nullptr) {
                CloseDownClient(clients[i]);
            }
        }
        FreeAllResources();
        clients[0] = serverClient = nullptr;
        DispatchException = 0;
        TerminateAtReset = false;
        ConfigFixture::TearDown();
    }

    // A running client in the next free slot.
    ClientPtr AddRunningClient(int closeDownMode = DestroyAll) {
        int index = NextFreeClientIndex;
        auto *client = static_cast<ClientPtr>(ServerAllocZeroed(sizeof(ClientRec)));
        InitClient(client, index, nullptr);
        EXPECT_TRUE(InitClientResources(client));
        client->closeDownMode = closeDownMode;
        client->clientState = ClientStateRunning;
        clients[index] = client;
        ClientHighWater = std::max(ClientHighWater, index + 1);
        ++NextFreeClientIndex;
        ++RunningClientCount;
        return client;
    }

    ClientRec server{};
};

TEST_F(CloseDownTest, LastClientResetsOrTerminates) {
    struct Case {
        const char *name;
        bool terminateAtReset;
        int noReset; // configuration item 33
        int exception;
    };
    const Case cases[] = {
        {"reset",                    false, 0, DispatchReset    },
        {"terminate",                true,  0, DispatchTerminate},
        {"no reset",                 false, 1, 0                },
        {"terminate beats no reset", true,  1, DispatchTerminate},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TerminateAtReset = c.terminateAtReset;
        ASSERT_TRUE(SetPondInt(CFG_NO_RESET, c.noReset));
        DispatchException = 0;
        ClientPtr first = AddRunningClient();
        ClientPtr second = AddRunningClient();
        CloseDownClient(first);
        EXPECT_EQ(DispatchException, 0);
        EXPECT_EQ(GetClientCount(), 1);
        CloseDownClient(second);
        EXPECT_EQ(DispatchException, c.exception);
        // The count always follows the running clients, "no reset" or not.
        EXPECT_EQ(GetClientCount(), 0);
        EXPECT_EQ(clients[1], nullptr);
        EXPECT_EQ(clients[2], nullptr);
        EXPECT_EQ(ClientHighWater, 1);
        EXPECT_EQ(NextFreeClientIndex, 1);
    }
}

TEST_F(CloseDownTest, RetainedClientStaysUntilClosedAgain) {
    ClientPtr kept = AddRunningClient(RetainTemporary);
    CloseDownClient(kept);
    EXPECT_EQ(clients[1], kept);
    EXPECT_TRUE(kept->clientGone);
    EXPECT_EQ(kept->clientState, ClientStateRetained);
    EXPECT_EQ(GetClientCount(), 0);
    EXPECT_EQ(DispatchException, 0);
    // Freed for good (KillClient, or the end of the generation): no reset decision, as the
    // client no longer ran.
    CloseDownClient(kept);
    EXPECT_EQ(clients[1], nullptr);
    EXPECT_EQ(DispatchException, 0);
}

TEST_F(CloseDownTest, ClientNeverSetUpLeavesTheCountAlone) {
    ClientPtr running = AddRunningClient();
    ClientPtr refused = AddRunningClient();
    refused->clientState = ClientStateInitial;
    --RunningClientCount;
    CloseDownClient(refused);
    EXPECT_EQ(GetClientCount(), 1);
    EXPECT_EQ(DispatchException, 0);
    // The freed slot is the next one used.
    EXPECT_EQ(NextFreeClientIndex, 2);
    CloseDownClient(running);
    EXPECT_EQ(DispatchException, DispatchReset);
}

} // namespace
