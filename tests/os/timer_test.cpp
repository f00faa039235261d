// The server timers: order, re-arming, immediate runs and the wrap of the tick counter.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "os/wait.h"
#include "platform/testing/kernel.h"

namespace {

std::vector<int> ran;

std::uint32_t Record(Timer *timer, std::uint32_t now, void *argument) {
    ran.push_back(static_cast<int>(reinterpret_cast<std::intptr_t>(argument)));
    return 0;
}

void *Arg(int n) {
    return reinterpret_cast<void *>(static_cast<std::intptr_t>(n));
}

class TimerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ran.clear();
        platform::testing::SetTickOffset(0);
    }
    void TearDown() override {
        FreeAllTimers();
        platform::testing::SetTickOffset(0);
    }
};

TEST(TickOrder, ComparisonSurvivesTheWrap) {
    struct Case {
        std::uint32_t a, b;
        bool atOrBefore;
    };
    const Case cases[] = {
        {100,         200,         true },
        {200,         100,         false},
        {5,           5,           true },
        {0xFFFFFFF0u, 0x10u,       true }, // just before the wrap is before just after it
        {0x10u,       0xFFFFFFF0u, false},
        {0x7FFFFFFFu, 0u,          false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(TickIsAtOrBefore(c.a, c.b), c.atOrBefore);
    }
}

TEST_F(TimerTest, ZeroDelayIsReturnedUnqueuedWithoutRunning) {
    Timer *timer = ScheduleTimer(nullptr, 0, 0, Record, Arg(1));
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(TimerIsPending(timer));
    EXPECT_TRUE(ran.empty());
    FreeTimer(timer);
}

TEST_F(TimerTest, AbsoluteTimeAlreadyPastRunsAtOnce) {
    std::uint32_t now = GetTickCount();
    Timer *timer = ScheduleTimer(nullptr, TimerAbsolute, now - 10, Record, Arg(7));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(ran, std::vector<int>{7});
    EXPECT_FALSE(TimerIsPending(timer));
    FreeTimer(timer);
}

TEST_F(TimerTest, ForceOldRunsThePendingCallbackOnceBeforeReArming) {
    Timer *timer = ScheduleTimer(nullptr, 0, 100000, Record, Arg(1));
    ASSERT_TRUE(TimerIsPending(timer));
    EXPECT_EQ(ScheduleTimer(timer, TimerForceOld, 200000, Record, Arg(2)), timer);
    EXPECT_EQ(ran, std::vector<int>{1});
    EXPECT_TRUE(TimerIsPending(timer));
    // Without the flag the old callback is not run.
    EXPECT_EQ(ScheduleTimer(timer, 0, 300000, Record, Arg(3)), timer);
    EXPECT_EQ(ran, std::vector<int>{1});
    // No callback disarms.
    EXPECT_EQ(ScheduleTimer(timer, 0, 300000, nullptr, nullptr), timer);
    EXPECT_FALSE(TimerIsPending(timer));
    FreeTimer(timer);
}

TEST_F(TimerTest, ListOrderFollowsExpiryAcrossTheWrapAndEqualExpiriesRunNewestFirst) {
    // Put the clock 1 s before the counter wraps.
    std::uint32_t real = GetTickCount();
    platform::testing::SetTickOffset(0xFFFFFC18u - real);
    std::uint32_t now = GetTickCount();
    Timer *late = ScheduleTimer(nullptr, TimerAbsolute, now + 3000, Record, Arg(3)); // wrapped
    Timer *early = ScheduleTimer(nullptr, TimerAbsolute, now + 500, Record, Arg(1));
    Timer *sameA = ScheduleTimer(nullptr, TimerAbsolute, now + 2000, Record, Arg(20));
    Timer *sameB = ScheduleTimer(nullptr, TimerAbsolute, now + 2000, Record, Arg(21));
    ASSERT_TRUE(ran.empty()) << "a timer after the wrap was taken as due";
    for (Timer *t : {late, early, sameA, sameB}) {
        ASSERT_TRUE(TimerIsPending(t));
    }
    EXPECT_EQ(early->next, sameB);
    EXPECT_EQ(sameB->next, sameA);
    EXPECT_EQ(sameA->next, late);
    EXPECT_EQ(late->next, nullptr);
}

TEST(ShortenWaitTime, LowersOrCreatesTheTimeOut) {
    timeval *none = nullptr;
    ShortenWaitTime(&none, 1500);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->tv_sec, 1);
    EXPECT_EQ(none->tv_usec, 500000);

    timeval longer{5, 0};
    timeval *timeout = &longer;
    ShortenWaitTime(&timeout, 250);
    EXPECT_EQ(timeout, &longer);
    EXPECT_EQ(longer.tv_sec, 0);
    EXPECT_EQ(longer.tv_usec, 250000);
    ShortenWaitTime(&timeout, 900);
    EXPECT_EQ(longer.tv_usec, 250000);
}

} // namespace
