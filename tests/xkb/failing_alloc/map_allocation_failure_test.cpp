// SetMap when memory runs out: each allocation the request makes fails in turn, and the
// keyboard map and the core maps are then either untouched (BadAlloc, no XkbMapNotify) or
// wholly changed, and the server goes on. This executable replaces the server's allocator
// with a double that fails the n-th allocation from now; it defines every function of
// os/alloc.h so that the real one is never linked in.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "os/log.h"
#include "tests/os/failing_allocator.h"
#include "tests/xkb/core_maps.h"
#include "tests/xkb/map_fixture.h"

namespace {

using namespace xkb_map_test;

using xkb_test::CoreMaps;

class XkbMapAllocationTest : public XkbMapTest {
  protected:
    CoreMaps Core() const { return xkb_test::CoreMapsOf(keyboard); }
    ::testing::AssertionResult CoreFollowsTheDescription() {
        return xkb_test::CoreFollowsTheDescription(keyboard);
    }
};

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
    ASSERT_TRUE(CoreFollowsTheDescription());
    const CoreMaps coreBefore = Core();
    info->nRadioGroups = 0;
    ASSERT_EQ(Send(request, false), Success);
    const auto changed = WholeMapBytes();
    const CoreMaps coreChanged = Core();
    ASSERT_NE(changed, before);
    ASSERT_NE(coreChanged, coreBefore);
    ASSERT_TRUE(CoreFollowsTheDescription());
    ASSERT_EQ(Send(revert, false), Success);
    ASSERT_EQ(WholeMapBytes(), before);
    ASSERT_EQ(Core(), coreBefore);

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
        const CoreMaps coreAfter = Core();
        if (after == before) {
            EXPECT_EQ(status, BadAlloc);
            EXPECT_FALSE(mapNotified);
            EXPECT_EQ(coreAfter, coreBefore);
            ++refused;
            continue;
        }
        EXPECT_EQ(after, changed);
        EXPECT_EQ(coreAfter, coreChanged);
        EXPECT_EQ(status, Success);
        EXPECT_TRUE(mapNotified);
        ASSERT_EQ(Send(revert, false), Success);
        ASSERT_EQ(WholeMapBytes(), before);
        ASSERT_EQ(Core(), coreBefore);
    }
    EXPECT_TRUE(reachedTheEnd);
    // Types, their arrays, both pools and key tables, behaviours and the radio-group table.
    EXPECT_GE(refused, 8);
}

TEST_F(XkbMapAllocationTest, EachFailedAllocationOfAWideningSetMapKeepsTheOldRangeOrTakesTheNew) {
    // The keyboard ends at key 200 (its core maps too); the request takes it to 255 with
    // symbols for key 250 and a modifier map from key A to key 250.
    auto narrow = [this] {
        d->maxKeyCode = 200;
        ASSERT_EQ(UpdateCore(keyboard, true), Success);
    };
    narrow();
    const MapData original = WholeMapNow();
    const auto before = WholeMapBytes();
    ASSERT_TRUE(CoreFollowsTheDescription());
    const CoreMaps coreBefore = Core();
    SetMapParts change;
    change.present = XKB_KEY_SYMS_MASK | XKB_MODIFIER_MAP_MASK;
    change.maxKey = 255;
    change.firstKeySym = 250;
    change.keys = {
        MapData::Key{{1, 0, 0, 0}, 1, 2, {'q', 'Q'}}
    };
    change.firstModMapKey = LetterA;
    change.nModMapKeys = 250 - LetterA + 1;
    change.modmap = {
        {LetterA, 0x04, 0},
        {250,     0x01, 0}
    };
    // The old modifier map over the same keys, then the old range.
    SetMapParts undo = change;
    undo.present = XKB_MODIFIER_MAP_MASK;
    undo.modmap.clear();
    for (const auto &m : original.modmap) {
        if (m[0] >= LetterA && m[0] <= 250) {
            undo.modmap.push_back(m);
        }
    }
    const auto request = BuildSetMap(change, false);
    const auto revert = BuildSetMap(undo, false);
    auto restore = [&] {
        ASSERT_EQ(Send(revert, false), Success);
        narrow();
        ASSERT_EQ(WholeMapBytes(), before);
        ASSERT_EQ(Core(), coreBefore);
    };

    ASSERT_EQ(Send(request, false), Success);
    ASSERT_EQ(d->maxKeyCode, 255);
    const auto changed = WholeMapBytes();
    const CoreMaps coreChanged = Core();
    ASSERT_NE(coreChanged, coreBefore);
    ASSERT_TRUE(CoreFollowsTheDescription());
    restore();

    bool reachedTheEnd = false;
    int refused = 0;
    for (int nth = 1; nth < 100 && !reachedTheEnd; ++nth) {
        SCOPED_TRACE(testing::Message() << "allocation " << nth << " fails");
        Clear();
        FailNthAllocation(nth);
        const int status = Send(request, false);
        reachedTheEnd = AllocationsBeforeFailure() > 0;
        FailNthAllocation(0);
        const bool notified = !XkbEvents(2, 0).empty() || !XkbEvents(2, 1).empty();
        const auto after = WholeMapBytes();
        if (after == before) {
            EXPECT_EQ(status, BadAlloc);
            EXPECT_FALSE(notified);
            EXPECT_EQ(Core(), coreBefore);
            ++refused;
            continue;
        }
        EXPECT_EQ(status, Success);
        EXPECT_TRUE(notified);
        EXPECT_EQ(after, changed);
        EXPECT_EQ(Core(), coreChanged);
        restore();
    }
    EXPECT_TRUE(reachedTheEnd);
    // The key symbols, the modifier map, the grown arrays and the core maps.
    EXPECT_GE(refused, 4);
}

} // namespace
