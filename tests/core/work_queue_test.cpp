#include <string>

#include <gtest/gtest.h>

#include "core/work_queue.h"

namespace {

std::string trace;

// A piece of work: its name goes into the trace at each call; it is done after `rounds` calls.
struct Work {
    char name;
    int rounds = 1;
    Work *queueOnFirstCall = nullptr; // work to queue from inside the first call
    ClientPtr closeOnCall = nullptr;  // a client that goes away from inside the call
    int calls = 0;
};

bool DoWork(ClientPtr client, void *closure) {
    auto *work = static_cast<Work *>(closure);
    trace += work->name;
    ++work->calls;
    if (work->queueOnFirstCall != nullptr && work->calls == 1) {
        EXPECT_TRUE(QueueWorkProc(DoWork, nullptr, work->queueOnFirstCall));
    }
    if (work->closeOnCall != nullptr) {
        work->closeOnCall->clientGone = true;
        ProcessWorkQueueZombies();
    }
    return work->calls >= work->rounds;
}

class WorkQueueTest : public testing::Test {
  protected:
    void TearDown() override {
        // Drop whatever is left: every entry's client goes away.
        live.clientGone = true;
        gone.clientGone = true;
        ProcessWorkQueueZombies();
        for (int i = 0; i < 10 && WorkQueuePending(); ++i) {
            ProcessWorkQueue();
        }
    }

    std::string Process() {
        trace.clear();
        ProcessWorkQueue();
        return trace;
    }

    ClientRec live{};
    ClientRec gone{};
    // Queued work must outlive the test body: TearDown drains what is left.
    Work a{'A'};
    Work b{'B'};
    Work c{'C'};
    Work d{'D'};
};

TEST_F(WorkQueueTest, EntriesRunInOrderUntilDone) {
    b.rounds = 3;
    c.rounds = 2;
    ASSERT_TRUE(QueueWorkProc(DoWork, nullptr, &a));
    ASSERT_TRUE(QueueWorkProc(DoWork, nullptr, &b));
    ASSERT_TRUE(QueueWorkProc(DoWork, nullptr, &c));
    EXPECT_EQ(Process(), "ABC");
    EXPECT_EQ(Process(), "BC");
    EXPECT_EQ(Process(), "B");
    EXPECT_FALSE(WorkQueuePending());
    // The tail was kept right: new work still lands in the queue.
    ASSERT_TRUE(QueueWorkProc(DoWork, nullptr, &d));
    EXPECT_EQ(Process(), "D");
}

TEST_F(WorkQueueTest, WorkQueuedDuringAPassRunsInThatPass) {
    a.queueOnFirstCall = &b;
    ASSERT_TRUE(QueueWorkProc(DoWork, nullptr, &a));
    EXPECT_EQ(Process(), "AB");
    EXPECT_FALSE(WorkQueuePending());
}

TEST_F(WorkQueueTest, ZombiesRunOnceAndGo) {
    gone.clientGone = true;
    a.rounds = 5;
    b.rounds = 5; // never done by itself
    c.rounds = 5;
    ASSERT_TRUE(QueueWorkProc(DoWork, &live, &a));
    ASSERT_TRUE(QueueWorkProc(DoWork, &gone, &b));
    ASSERT_TRUE(QueueWorkProc(DoWork, nullptr, &c));
    trace.clear();
    ProcessWorkQueueZombies();
    EXPECT_EQ(trace, "B");
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(Process(), "AC");
}

TEST_F(WorkQueueTest, ClientClosedFromItsOwnWorkIsNotCalledAgain) {
    a.rounds = 5;
    a.closeOnCall = &live;
    b.rounds = 5;
    ASSERT_TRUE(QueueWorkProc(DoWork, &live, &a));
    ASSERT_TRUE(QueueWorkProc(DoWork, &live, &b));
    // The close-down runs the client's other entry as a zombie; the running one is dropped
    // when it returns.
    EXPECT_EQ(Process(), "AB");
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
    EXPECT_FALSE(WorkQueuePending());
}

} // namespace
