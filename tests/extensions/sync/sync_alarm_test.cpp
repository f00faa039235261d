#include "core/protocol/dispatch.h"
#include "core/protocol/x_errors.h"
#include "extensions/sync/sync_alarm.h"
#include "tests/extensions/sync/sync_fixture.h"

namespace sync_test {
namespace {

constexpr std::uint32_t AllButEvents =
    XSyncCACounter | XSyncCAValueType | XSyncCAValue | XSyncCATestType | XSyncCADelta;

class SyncAlarmTest : public SyncTest {
  protected:
    void SetUp() override {
        SyncTest::SetUp();
        ASSERT_EQ(MakeCounter(1, counterId, 0, 0), Success);
    }
    // An absolute alarm of client 1 on its counter.
    int MakeAlarm(XID id, std::int32_t valueHi, std::uint32_t value, std::uint32_t test,
                  std::int32_t deltaHi, std::uint32_t delta) {
        return Run(1, CreateAlarm,
                   {id, AllButEvents, counterId, XSyncAbsolute,
                    static_cast<std::uint32_t>(valueHi), value, test,
                    static_cast<std::uint32_t>(deltaHi), delta});
    }
    SyncAlarm *Alarm(XID id) { return static_cast<SyncAlarm *>(LookupIDByType(id, RTAlarm)); }
    int Set(std::int32_t hi, std::uint32_t lo) {
        return Run(1, SetCounter, {counterId, static_cast<std::uint32_t>(hi), lo});
    }

    const XID counterId = Id(1, 1);
};

TEST_F(SyncAlarmTest, StepsByItsDeltaUntilTheTestFails) {
    ASSERT_EQ(MakeAlarm(Id(1, 2), 0, 10, XSyncPositiveComparison, 0, 5), Success);
    EXPECT_TRUE(events.empty());
    ASSERT_EQ(Set(0, 22), Success);
    ASSERT_EQ(events.size(), 1u);
    const Recorded &e = events[0];
    EXPECT_EQ(e.client, 1);
    EXPECT_EQ(e.bytes[0], SyncEventBase + XSyncAlarmNotify);
    EXPECT_EQ(e.bytes[1], 1);
    EXPECT_EQ(e.Word(4), Id(1, 2));
    EXPECT_EQ(e.Word(12), 22u); // counter value
    EXPECT_EQ(e.Word(20), 10u); // the alarm value that fired
    EXPECT_EQ(e.bytes[28], XSyncAlarmActive);
    EXPECT_EQ(Alarm(Id(1, 2))->trigger.testValue.lo, 25u);
}

TEST_F(SyncAlarmTest, FarBehindTheCounterStepsAtOnce) {
    // 10 by 1000 against a counter near the largest value: the first value above the counter,
    // reached without stepping through every delta.
    ASSERT_EQ(MakeAlarm(Id(1, 2), 0, 10, XSyncPositiveComparison, 0, 1000), Success);
    ASSERT_EQ(Set(0x7FFFFFFF, 0), Success);
    ASSERT_EQ(events.size(), 1u);
    const SyncAlarm *alarm = Alarm(Id(1, 2));
    EXPECT_EQ(alarm->state, XSyncAlarmActive);
    EXPECT_EQ(alarm->trigger.testValue.hi, 0x7FFFFFFF);
    EXPECT_EQ(alarm->trigger.testValue.lo, 0x1F2u);
    // Delta 1 from far below the largest value: past it, so inactive with the value kept.
    events.clear();
    ASSERT_EQ(Set(0x7FFFFFFF, 0xFFFFFFFF), Success);
    ASSERT_EQ(MakeAlarm(Id(1, 3), 0, 100, XSyncPositiveComparison, 0, 1), Success);
    ASSERT_EQ(events.size(), 2u); // the first alarm again, then the new one at once
    EXPECT_EQ(Alarm(Id(1, 3))->state, XSyncAlarmInactive);
    EXPECT_EQ(Alarm(Id(1, 3))->trigger.testValue.lo, 100u);
}

TEST_F(SyncAlarmTest, StopsOnDeltaZeroOverflowAndLostCounter) {
    struct Case {
        const char *what;
        std::int32_t valueHi;
        std::uint32_t value;
        std::int32_t deltaHi;
        std::uint32_t delta;
        std::int32_t setHi;
        std::uint32_t set;
        std::uint32_t reportedLo; // the alarm value in the event
        std::uint32_t keptLo;     // the test value afterwards
    } cases[] = {
        {"delta 0", 0, 10, 0, 0, 0, 22, 10, 10},
        {"past the largest value", 0x7FFFFFFF, 0xFFFFFFF0, 0, 0x20, 0x7FFFFFFF, 0xFFFFFFFF,
         0xFFFFFFF0, 0xFFFFFFF0},
    };
    XID id = Id(1, 10);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Set(0, 0), Success);
        events.clear();
        ASSERT_EQ(MakeAlarm(++id, c.valueHi, c.value, XSyncPositiveComparison, c.deltaHi,
                            c.delta),
                  Success);
        ASSERT_EQ(Set(c.setHi, c.set), Success);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].bytes[28], XSyncAlarmInactive);
        EXPECT_EQ(events[0].Word(20), c.reportedLo);
        EXPECT_EQ(Alarm(id)->trigger.testValue.lo, c.keptLo);
        EXPECT_EQ(Alarm(id)->state, XSyncAlarmInactive);
        ASSERT_EQ(Run(1, DestroyAlarm, {id}), Success);
    }
    // Destroying the counter: an inactive event, and the alarm keeps no counter.
    ASSERT_EQ(MakeAlarm(++id, 0, 100, XSyncPositiveComparison, 0, 1), Success);
    events.clear();
    ASSERT_EQ(Run(1, DestroyCounter, {counterId}), Success);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].bytes[28], XSyncAlarmInactive);
    EXPECT_EQ(Alarm(id)->trigger.counter, nullptr);
}

TEST_F(SyncAlarmTest, RequestChecks) {
    struct Case {
        const char *what;
        std::uint8_t minor;
        std::vector<std::uint32_t> words;
        int error;
        XID errorValue;
    } cases[] = {
        {"mask 0x14 needs 7 words", CreateAlarm,
         {Id(1, 3), XSyncCAValue | XSyncCADelta, 0, 1, 0}, BadLength, 0},
        {"delta against a positive test", CreateAlarm,
         {Id(1, 3), XSyncCATestType | XSyncCADelta, XSyncPositiveComparison,
          0xFFFFFFFF, 0xFFFFFFFF},
         BadMatch, 0},
        {"delta against a negative test", CreateAlarm,
         {Id(1, 3), XSyncCATestType | XSyncCADelta, XSyncNegativeTransition, 0, 1}, BadMatch, 0},
        {"unknown attribute", CreateAlarm, {Id(1, 3), 0xC0, 0, 0}, BadValue, 0x80},
        {"events not 0 or 1", CreateAlarm, {Id(1, 3), XSyncCAEvents, 2}, BadValue, 2},
        {"id of another client", CreateAlarm, {Id(2, 3), 0}, BadIDChoice, Id(2, 3)},
        {"unknown alarm", ChangeAlarm, {Id(1, 3), 0}, SyncErrorBase + XSyncBadAlarm, Id(1, 3)},
        {"await without conditions", Await, {}, BadValue, 0},
        {"await with a partial condition", Await, {counterId, 0, 0, 1}, BadLength, 0},
        {"await on None", Await, {0, 0, 0, 1, 0, 0, 0}, SyncErrorBase + XSyncBadCounter, 0},
        {"change to the largest value", ChangeCounter, {counterId, 0x7FFFFFFF, 0xFFFFFFFF},
         Success, 0},
        {"set with length 3", SetCounter, {counterId, 0}, BadLength, 0},
        {"priority of nobody's id", GetPriority, {Id(2, 77)}, BadMatch, Id(2, 77)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clients[1]->errorValue = 0;
        EXPECT_EQ(Run(1, c.minor, c.words), c.error);
        EXPECT_EQ(clients[1]->errorValue, c.errorValue);
        EXPECT_EQ(Alarm(Id(1, 3)), nullptr);
    }
    // The counter now holds the largest value: one more overflows, reported with the
    // amount's hi, and the counter keeps its value.
    clients[1]->errorValue = 0;
    EXPECT_EQ(Run(1, ChangeCounter, {counterId, 7, 0}), BadValue);
    EXPECT_EQ(clients[1]->errorValue, 7u);
    EXPECT_TRUE(SyncValueEqual(Counter(counterId)->value, SyncMaxValue));
}

TEST_F(SyncAlarmTest, SelectingClientsGetEventsUntilTheyLeave) {
    const XID alarm = Id(1, 4);
    ASSERT_EQ(MakeAlarm(alarm, 0, 5, XSyncPositiveComparison, 0, 100), Success);
    ASSERT_EQ(Run(2, ChangeAlarm, {alarm, XSyncCAEvents, 1}), Success);
    ASSERT_EQ(Set(0, 5), Success);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].client, 1);
    EXPECT_EQ(events[1].client, 2);
    // Client 2 goes away: its selection goes with it.
    FreeClientResources(clients[2]);
    EXPECT_EQ(Alarm(alarm)->eventClients, nullptr);
    events.clear();
    ASSERT_EQ(Set(0, 105), Success);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].client, 1);
    ASSERT_TRUE(InitClientResources(clients[2]));
    // A node that is not on the list is reported, not fatal.
    EXPECT_EQ(FreeAlarmClient(Alarm(alarm), Id(2, 999)), Success);
}

TEST_F(SyncAlarmTest, AwaitReportsTheSatisfiedAndTheDestroyed) {
    const XID second = Id(1, 20);
    ASSERT_EQ(MakeCounter(1, second, 0, 1), Success);
    // Client 1 waits for counter ≥ 10 or second ≤ 0 (threshold 0).
    ASSERT_EQ(Run(1, Await,
                  {counterId, XSyncAbsolute, 0, 10, XSyncPositiveComparison, 0, 0,
                   second, XSyncAbsolute, 0, 0, XSyncNegativeComparison, 0, 0}),
              Success);
    EXPECT_TRUE(events.empty());
    ASSERT_EQ(Run(1, DestroyCounter, {second}), Success);
    ASSERT_EQ(events.size(), 1u);
    const Recorded &e = events[0];
    EXPECT_EQ(e.bytes[0], SyncEventBase + XSyncCounterNotify);
    EXPECT_EQ(e.Word(4), second);
    EXPECT_EQ(e.bytes[30], 1); // destroyed
    EXPECT_EQ(e.bytes[28], 0); // none follows
    // The wait is over: the other counter has no trigger left.
    EXPECT_EQ(Counter(counterId)->triggers, nullptr);
}

TEST_F(SyncAlarmTest, AwaitWithTwoConditionsOnOneCounter) {
    // Both conditions are satisfied by one change; the first to fire frees the block while
    // the counter's walk still holds the other.
    ASSERT_EQ(Run(1, Await,
                  {counterId, XSyncAbsolute, 0, 3, XSyncPositiveComparison, 0, 0,
                   counterId, XSyncAbsolute, 0, 4, XSyncPositiveTransition, 0, 0}),
              Success);
    ASSERT_EQ(Set(0, 7), Success);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].bytes[28], 1); // one follows
    EXPECT_EQ(events[1].bytes[28], 0);
    EXPECT_EQ(Counter(counterId)->triggers, nullptr);
    // And the same when the counter is destroyed under two conditions.
    ASSERT_EQ(Run(1, Await,
                  {counterId, XSyncAbsolute, 0, 30, XSyncPositiveComparison, 0, 0,
                   counterId, XSyncAbsolute, 0, 40, XSyncPositiveComparison, 0, 0}),
              Success);
    events.clear();
    ASSERT_EQ(Run(1, DestroyCounter, {counterId}), Success);
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(SyncAlarmTest, AwaitNegativeComparisonBelowThreshold) {
    ASSERT_EQ(Set(0, 1), Success);
    // Counter 1, test 5, threshold 0: diff −4 is at most 0, so the condition reports.
    ASSERT_EQ(Run(1, Await, {counterId, XSyncAbsolute, 0, 5, XSyncNegativeComparison, 0, 0}),
              Success);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Word(12), 5u); // wait value
    EXPECT_EQ(events[0].Word(20), 1u); // counter value
}

TEST_F(SyncAlarmTest, SetPriorityOfSelfAndOthers) {
    DispatchException = 0;
    ASSERT_EQ(Run(1, SetPriority, {0, 5}), Success);
    EXPECT_EQ(clients[1]->priority, 5);
    EXPECT_NE(DispatchException & DispatchPriorityChange, 0);
    DispatchException = 0;
    // Through a resource of client 1 (its counter), from client 2.
    ASSERT_EQ(Run(2, SetPriority, {counterId, 5}), Success);
    EXPECT_EQ(DispatchException, 0); // unchanged: nothing to reorder
    ASSERT_EQ(Run(2, SetPriority, {counterId, static_cast<std::uint32_t>(-3)}), Success);
    EXPECT_EQ(clients[1]->priority, -3);
    DispatchException = 0;
}

} // namespace
} // namespace sync_test
