#include <sys/time.h>

#include "core/protocol/x_errors.h"
#include "tests/extensions/sync/sync_fixture.h"

namespace sync_test {
namespace {

TEST_F(SyncTest, TriggerTests) {
    ASSERT_EQ(MakeCounter(1, Id(1, 1), 0, 10), Success);
    SyncCounter *counter = Counter(Id(1, 1));
    struct Case {
        const char *what;
        std::uint32_t testType;
        bool hasCounter;
        std::uint32_t test;
        std::uint32_t old;
        bool satisfied;
    } cases[] = {
        {"positive comparison at the value",  XSyncPositiveComparison, true,  10, 0,  true },
        {"positive comparison above",         XSyncPositiveComparison, true,  11, 0,  false},
        {"negative comparison at the value",  XSyncNegativeComparison, true,  10, 99, true },
        {"negative comparison below",         XSyncNegativeComparison, true,  9,  99, false},
        {"positive transition from below",    XSyncPositiveTransition, true,  10, 9,  true },
        {"positive transition already there", XSyncPositiveTransition, true,  10, 10, false},
        {"negative transition from above",    XSyncNegativeTransition, true,  10, 11, true },
        {"negative transition already there", XSyncNegativeTransition, true,  10, 10, false},
        {"no counter",                        XSyncPositiveTransition, false, 10, 10, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SyncTrigger trigger{};
        trigger.valueType = XSyncAbsolute;
        trigger.waitValue = {0, c.test};
        trigger.testType = c.testType;
        ASSERT_EQ(SyncSetUpTrigger(clients[1], &trigger, c.hasCounter ? counter->id : 0,
                                   XSyncCAAllTrigger),
                  Success);
        EXPECT_EQ(trigger.TriggerTest(&trigger, SyncValue{0, c.old}), c.satisfied);
        SyncDeleteTriggerFromCounter(&trigger);
    }
    EXPECT_EQ(counter->triggers, nullptr);
}

TEST_F(SyncTest, FailedSetUpLeavesTheTrigger) {
    ASSERT_EQ(MakeCounter(1, Id(1, 1), 0x7FFFFFFF, 0xFFFFFFFF), Success);
    ASSERT_EQ(MakeCounter(1, Id(1, 2), 0, 5), Success);
    SyncTrigger trigger{};
    trigger.testType = XSyncPositiveComparison;
    ASSERT_EQ(SyncSetUpTrigger(clients[1], &trigger, Id(1, 2), XSyncCAAllTrigger), Success);
    const SyncTriggerTestProc test = trigger.TriggerTest;

    struct Case {
        const char *what;
        std::uint32_t valueType;
        SyncValue wait;
        std::uint32_t testType;
        XID counter;
        int error;
        XID errorValue;
    } cases[] = {
        {"relative past the largest value",
         XSyncRelative,       {0, 1},
         XSyncPositiveComparison,   Id(1,                           1),
         BadValue,                                                                                                               0},
        {"unknown counter",
         XSyncAbsolute, {0, 1},
         XSyncPositiveComparison,     Id(1,                                   9),
         SyncErrorBase + XSyncBadCounter,
         Id(1, 9)},
        {"value type 2",                              2,            {0, 1},                  XSyncPositiveComparison, Id(1, 1),          BadValue, 2},
        {"test type 4",                               XSyncAbsolute,       {0, 1},            4,        Id(1,                          1),BadValue,                   4},
        {"relative without a counter",
         XSyncRelative,           {0, 1},
         XSyncPositiveComparison,0,
         BadMatch,  0                                                                                                         },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        trigger.valueType = c.valueType;
        trigger.waitValue = c.wait;
        trigger.testType = c.testType;
        clients[1]->errorValue = 0;
        EXPECT_EQ(SyncSetUpTrigger(clients[1], &trigger, c.counter, XSyncCAAllTrigger), c.error);
        EXPECT_EQ(clients[1]->errorValue, c.errorValue);
        EXPECT_EQ(trigger.counter, Counter(Id(1, 2)));
        EXPECT_EQ(trigger.TriggerTest, test);
        EXPECT_EQ(trigger.testValue.lo, 0u);
        EXPECT_EQ(Counter(Id(1, 2))->triggers->trigger, &trigger);
        EXPECT_EQ(Counter(Id(1, 1))->triggers, nullptr);
    }
    SyncDeleteTriggerFromCounter(&trigger);
}

TEST_F(SyncTest, ServertimeFollowsTheTickAcrossItsWrap) {
    platform::testing::FreezeTickCount(0xFFFFFFF0);
    // A new generation starts the count at the tick of its start.
    CloseDownExtensions();
    FreeAllResources();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(InitClientResources(clients[i]));
    }
    SyncExtensionInit();
    servertime = SysCounterList[0];
    SyncValue now = ServertimeNow();
    EXPECT_EQ(now.hi, 0);
    EXPECT_EQ(now.lo, 0xFFFFFFF0u);
    platform::testing::AdvanceTickCount(0x20);
    now = ServertimeNow();
    EXPECT_EQ(now.hi, 1);
    EXPECT_EQ(now.lo, 0x10u);
    // Queries read the same time; a second reading in the same month does not count a wrap.
    platform::testing::AdvanceTickCount(5);
    SyncValue read{};
    servertime->system->ReadValue(servertime, &read);
    EXPECT_EQ(read.hi, 1);
    EXPECT_EQ(read.lo, 0x15u);
}

TEST_F(SyncTest, ServertimeWatchesOnlyWhileSomethingWaitsAbove) {
    EXPECT_FALSE(ServertimeWatching());
    // An alarm 1000 ms ahead that stops after firing (comparison with delta 0).
    const XID alarm = Id(1, 5);
    ASSERT_EQ(Run(1, CreateAlarm,
                  {alarm, XSyncCACounter | XSyncCAValueType | XSyncCAValue | XSyncCADelta,
                   servertime->id, XSyncRelative, 0, 1000, 0, 0}),
              Success);
    EXPECT_TRUE(ServertimeWatching());
    EXPECT_EQ(servertime->system->greaterBracket.lo, 2000u);

    timeval *timeout = nullptr;
    BlockHandler(&timeout, nullptr);
    ASSERT_NE(timeout, nullptr);
    EXPECT_LE(timeout->tv_sec * 1000 + timeout->tv_usec / 1000, 1000);
    EXPECT_GE(timeout->tv_sec * 1000 + timeout->tv_usec / 1000, 999);

    platform::testing::AdvanceTickCount(999);
    WakeupHandler(0, nullptr);
    EXPECT_TRUE(events.empty());
    platform::testing::AdvanceTickCount(1);
    WakeupHandler(0, nullptr);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].bytes[0], SyncEventBase + XSyncAlarmNotify);
    EXPECT_EQ(events[0].Word(20), 2000u);               // the alarm value
    EXPECT_EQ(events[0].bytes[28], XSyncAlarmInactive); // delta 0 stops a comparison
    // Nothing waits above the new value: no more time-outs, and no busy wait.
    EXPECT_FALSE(ServertimeWatching());
    EXPECT_TRUE(SyncValueEqual(servertime->system->greaterBracket, SyncMaxValue));
    timeout = nullptr;
    BlockHandler(&timeout, nullptr);
    EXPECT_EQ(timeout, nullptr);
}

TEST_F(SyncTest, NeverDecreasingCounterIgnoresNegativeTests) {
    const XID alarm = Id(1, 6);
    ASSERT_EQ(
        Run(1, CreateAlarm,
            {alarm,
             XSyncCACounter | XSyncCAValueType | XSyncCAValue | XSyncCATestType | XSyncCADelta,
             servertime->id, XSyncRelative, static_cast<std::uint32_t>(-1),
             static_cast<std::uint32_t>(-500), XSyncNegativeTransition,
             static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1)}),
        Success);
    EXPECT_FALSE(ServertimeWatching());
    EXPECT_TRUE(SyncValueEqual(servertime->system->lessBracket, SyncMinValue));
    EXPECT_TRUE(SyncValueEqual(servertime->system->greaterBracket, SyncMaxValue));
}

TEST_F(SyncTest, ServertimeCannotBeChanged) {
    for (std::uint8_t minor : {SetCounter, ChangeCounter}) {
        clients[1]->errorValue = 0;
        EXPECT_EQ(Run(1, minor, {servertime->id, 0, 1}), BadAccess);
        EXPECT_EQ(clients[1]->errorValue, servertime->id);
    }
    clients[1]->errorValue = 0;
    EXPECT_EQ(Run(1, DestroyCounter, {servertime->id}), BadAccess);
    EXPECT_EQ(clients[1]->errorValue, servertime->id);
}

} // namespace
} // namespace sync_test
