#include <gtest/gtest.h>

#include "core/sleep.h"
#include "core/work_queue.h"

namespace {

struct Wake {
    int calls = 0;
    bool sawGone = false;
};

// The usual wake-up procedure: finish the waiting request, then wake the client.
bool WakeUp(ClientPtr client, void *closure) {
    auto *wake = static_cast<Wake *>(closure);
    ++wake->calls;
    wake->sawGone = client->clientGone;
    ClientWakeup(client);
    return true;
}

class SleepTest : public testing::Test {
  protected:
    void TearDown() override {
        ClientWakeup(&first);
        ClientWakeup(&second);
        while (WorkQueuePending()) {
            ProcessWorkQueue();
        }
    }

    ClientRec first{};
    ClientRec second{};
    Wake wake;
};

TEST_F(SleepTest, SignalQueuesTheWakeUpProcedure) {
    ASSERT_TRUE(ClientSleep(&first, WakeUp, &wake));
    ASSERT_TRUE(ClientSleep(&second, WakeUp, &wake));
    EXPECT_TRUE(ClientIsAsleep(&first));
    EXPECT_FALSE(WorkQueuePending());

    EXPECT_TRUE(ClientSignal(&first));
    EXPECT_TRUE(WorkQueuePending());
    ProcessWorkQueue();
    EXPECT_EQ(wake.calls, 1);
    EXPECT_FALSE(ClientIsAsleep(&first));
    EXPECT_TRUE(ClientIsAsleep(&second));
}

TEST_F(SleepTest, SignalOrWakeOfAnAwakeClientDoesNothing) {
    EXPECT_FALSE(ClientSignal(&first));
    EXPECT_FALSE(WorkQueuePending());
    ClientWakeup(&first);
    EXPECT_FALSE(ClientIsAsleep(&first));
}

TEST_F(SleepTest, ClientClosedWhileAsleep) {
    ASSERT_TRUE(ClientSleep(&first, WakeUp, &wake));
    // What a close-down does: mark the client gone, signal it, run the gone clients' work.
    first.clientGone = true;
    EXPECT_TRUE(ClientSignal(&first));
    ProcessWorkQueueZombies();
    EXPECT_EQ(wake.calls, 1);
    EXPECT_TRUE(wake.sawGone);
    EXPECT_FALSE(ClientIsAsleep(&first));
    EXPECT_FALSE(WorkQueuePending());
}

// The request's closure is freed by the call that finishes it, as the font opening does.
bool FinishAndFree(ClientPtr client, void *closure) {
    auto *wake = static_cast<Wake *>(closure);
    ++wake->calls;
    ClientWakeup(client);
    delete wake;
    return true;
}

TEST_F(SleepTest, ClientClosedAfterASignalRunsItsWakeUpOnce) {
    auto *pending = new Wake;
    ASSERT_TRUE(ClientSleep(&first, FinishAndFree, pending));
    // The awaited answer arrives, then the client closes before the work runs: the close-down
    // signals again, and the one queued call must be the only one.
    EXPECT_TRUE(ClientSignal(&first));
    first.clientGone = true;
    EXPECT_TRUE(ClientSignal(&first));
    ProcessWorkQueueZombies();
    EXPECT_FALSE(ClientIsAsleep(&first));
    EXPECT_FALSE(WorkQueuePending());
}

} // namespace
