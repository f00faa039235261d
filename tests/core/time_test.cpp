#include <cstdint>

#include <gtest/gtest.h>

#include <windows.h>

#include "core/input/input_check.h"
#include "core/time.h"
#include "platform/testing/kernel.h"

namespace {

class ServerTimeTest : public testing::Test {
  protected:
    void TearDown() override {
        platform::testing::ThawTickCount();
        SetInputCheck(nullptr, nullptr);
        ServerCurrentTime = {0, 0};
    }
};

TEST(CompareTimeStamps, MonthsFirstThenMilliseconds) {
    struct Case {
        TimeStamp a;
        TimeStamp b;
        int expected;
    };
    const Case cases[] = {
        {{0, 5},          {0, 5},          SAMETIME},
        {{0, 4},          {0, 5},          EARLIER },
        {{0, 6},          {0, 5},          LATER   },
        {{1, 0},          {0, 0xFFFFFFFF}, LATER   },
        {{0, 0xFFFFFFFF}, {1, 0},          EARLIER },
        {{2, 0},          {3, 0},          EARLIER },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.months << ":" << c.a.milliseconds << " vs "
                                        << c.b.months << ":" << c.b.milliseconds);
        EXPECT_EQ(CompareTimeStamps(c.a, c.b), c.expected);
    }
}

TEST_F(ServerTimeTest, ClientTimesLandInTheNearestMonth) {
    struct Case {
        TimeStamp server;
        std::uint32_t clientTime;
        TimeStamp expected;
    };
    // CurrentTime (0) is the server's time; a client value far above the current milliseconds
    // is from before the last wrap, one far below from after the next; exactly half the range
    // apart is still the same month.
    const Case cases[] = {
        {{5, 1000},       0,          {5, 1000}      },
        {{5, 1000},       2000,       {5, 2000}      },
        {{5, 2000},       1000,       {5, 1000}      },
        {{5, 1000},       3000000000, {4, 3000000000}},
        {{5, 3000000000}, 1000,       {6, 1000}      },
        {{5, 0},          0x80000000, {5, 0x80000000}},
        {{5, 0x80000001}, 1,          {5, 1}         },
        {{5, 0},          0x80000001, {4, 0x80000001}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "server " << c.server.months << ":"
                                        << c.server.milliseconds << " client " << c.clientTime);
        ServerCurrentTime = c.server;
        TimeStamp got = ClientTimeToServerTime(c.clientTime);
        EXPECT_EQ(got.months, c.expected.months);
        EXPECT_EQ(got.milliseconds, c.expected.milliseconds);
    }
}

TEST_F(ServerTimeTest, UpdateFollowsTheTickCounterAcrossItsWrap) {
    struct Case {
        const char *what;
        TimeStamp before;
        DWORD tick;
        TimeStamp expected;
    };
    const Case cases[] = {
        {"later tick",   {3, 1000},       2500, {3, 2500}},
        {"same tick",    {3, 1000},       1000, {3, 1000}},
        {"wrapped to 5", {0, 0xFFFFFFFF}, 5,    {1, 5}   },
        {"wrapped to 0", {7, 0xFFFFFFF0}, 0,    {8, 0}   },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ServerCurrentTime = c.before;
        platform::testing::FreezeTickCount(c.tick);
        UpdateCurrentTime();
        EXPECT_EQ(ServerCurrentTime.months, c.expected.months);
        EXPECT_EQ(ServerCurrentTime.milliseconds, c.expected.milliseconds);
        EXPECT_NE(CompareTimeStamps(ServerCurrentTime, c.before), EARLIER);
    }
}

TEST_F(ServerTimeTest, NoInputVariantWaitsWhileInputIsPending) {
    std::uint32_t head = 0;
    std::uint32_t tail = 1;
    SetInputCheck(&head, &tail);
    ServerCurrentTime = {3, 0};
    platform::testing::FreezeTickCount(700);
    UpdateCurrentTimeIfNoInput();
    EXPECT_EQ(ServerCurrentTime.months, 3u);
    EXPECT_EQ(ServerCurrentTime.milliseconds, 0u);

    tail = head; // the queue drained
    UpdateCurrentTimeIfNoInput();
    EXPECT_EQ(ServerCurrentTime.milliseconds, 700u);
}

TEST(InputCheck, PendingWhenTheWordsDiffer) {
    EXPECT_FALSE(DeviceInputPending()); // no pair installed
    std::uint32_t words[2] = {4, 4};
    SetInputCheck(&words[0], &words[1]);
    EXPECT_FALSE(DeviceInputPending());
    words[1] = 5;
    EXPECT_TRUE(DeviceInputPending());
    SetInputCheck(nullptr, nullptr);
}

} // namespace
