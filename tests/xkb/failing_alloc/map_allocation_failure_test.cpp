// SetMap when memory runs out: each allocation the request makes fails in turn, and the
// keyboard map is then either untouched (BadAlloc, no XkbMapNotify) or wholly changed, and the
// server goes on. This executable replaces the server's allocator with a double that fails the
// n-th allocation from now; it defines every function of os/alloc.h so that the real one is
// never linked in.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "os/log.h"
#include "tests/os/failing_allocator.h"
#include "tests/xkb/xkb_map_fixture.h"

namespace {

using namespace xkb_map_test;

using XkbMapAllocationTest = XkbMapTest;

TEST_F(XkbMapAllocationTest, EachFailedAllocationOfSetMapLeavesTheMapWholeOrUnchanged) {
    const MapData original = WholeMapNow();
    const auto before = WholeMapBytes();
    // A request that touches every component: type 3 gets a preserve list, key 38 two groups
    // and actions, F1 a radio-group behaviour that grows the table, and the per-key lists. (The
    // virtual modifiers' bindings stay: without recomputing, a type keeps the mask it got.)
    SetMapParts change = WholeMap(original);
    change.present = 0xff;
    change.types[XKB_KEYPAD_INDEX].preserve = true;
    change.types[XKB_KEYPAD_INDEX].kept.resize(change.types[XKB_KEYPAD_INDEX].map.size());
    MapData::Key &a = change.keys[LetterA - change.firstKeySym];
    a = MapData::Key{
        {1,   1,   0,   0  },
        2, 2, {'x', 'X', 'y', 'Y'}
    };
    change.actionCounts[LetterA - change.firstKeyAction] = 4;
    change.actions.clear();
    for (unsigned c : change.actionCounts) {
        change.actions.resize(change.actions.size() + c * 8, 0);
    }
    change.firstKeyBehavior = F1;
    change.nKeyBehaviors = 1;
    change.behaviors = {
        {F1, 2, 5}
    };
    change.firstKeyExplicit = LetterA;
    change.nKeyExplicit = 1;
    change.explicits = {
        {LetterA, XKB_EXPLICIT_INTERPRET, 0}
    };
    change.firstVModMapKey = NumLockKey;
    change.nVModMapKeys = 1;
    change.vmodmap = {
        {NumLockKey, 0x0004, 0}
    };
    const auto request = BuildSetMap(change, false);
    const auto revert = BuildSetMap(WholeMap(original), false);

    // The change as it is without failures, then back.
    info->nRadioGroups = 0;
    ASSERT_EQ(Send(request, false), Success);
    const auto changed = WholeMapBytes();
    ASSERT_NE(changed, before);
    ASSERT_EQ(Send(revert, false), Success);
    ASSERT_EQ(WholeMapBytes(), before);

    bool reachedTheEnd = false;
    int refused = 0;
    for (int nth = 1; nth < 200 && !reachedTheEnd; ++nth) {
        SCOPED_TRACE(testing::Message() << "allocation " << nth << " fails");
        info->nRadioGroups = 0;
        ServerFree(info->radioGroups);
        info->radioGroups = nullptr;
        Clear();
        FailNthAllocation(nth);
        const int status = Send(request, false);
        reachedTheEnd = AllocationsBeforeFailure() > 0;
        FailNthAllocation(0);
        const bool mapNotified = !XkbEvents(2, 1).empty();
        const auto after = WholeMapBytes();
        if (after == before) {
            EXPECT_EQ(status, BadAlloc);
            EXPECT_FALSE(mapNotified);
            ++refused;
            continue;
        }
        EXPECT_EQ(after, changed);
        EXPECT_TRUE(status == Success || status == BadAlloc) << status;
        EXPECT_TRUE(mapNotified);
        ASSERT_EQ(Send(revert, false), Success);
        ASSERT_EQ(WholeMapBytes(), before);
    }
    EXPECT_TRUE(reachedTheEnd);
    // Types, their arrays, both pools and key tables, behaviours and the radio-group table.
    EXPECT_GE(refused, 8);
}

} // namespace
