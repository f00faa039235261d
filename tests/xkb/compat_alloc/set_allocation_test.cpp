// SetCompatMap and SetNames while each of their allocations fails in turn: the request either
// changes nothing (BadAlloc) or changes everything it asked for, and the server goes on. This
// executable replaces the server's allocator with a double that can fail the n-th allocation
// from now; it defines every function of os/alloc.h so that the real one is never linked in.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "os/log.h"
#include "tests/os/failing_allocator.h"
#include "tests/xkb/core_maps.h"
#include "tests/xkb/raw_request_fixture.h"
#include "wire/xkb.h"

namespace {

using namespace xkb_test;

constexpr int kMaxAllocations = 64;

class XkbSetAllocationTest : public XkbRawRequestTest {
  protected:
    void TearDown() override {
        FailNthAllocation(0);
        XkbRawRequestTest::TearDown();
    }

    // Runs the request with its n-th allocation failing; whether that allocation happened.
    bool RunFailing(const WireRequest &req, int n, int *status) {
        FailNthAllocation(n);
        *status = Run(req);
        const bool reached = AllocationsBeforeFailure() == 0;
        FailNthAllocation(0);
        return reached;
    }
};

TEST_F(XkbSetAllocationTest, SetCompatMapChangesAllOrNothing) {
    const unsigned old = d->compat->numSi;
    ASSERT_EQ(d->compat->sizeSi, old); // the request must grow the array
    wire::xkb::SetCompatMapRequest fixed{};
    fixed.minor_opcode = wire::xkb::SetCompatMapRequest::kMinor;
    fixed.deviceSpec = 0x100;
    fixed.recomputeActions = 1;
    fixed.groups = 0x02;
    fixed.firstSI = static_cast<std::uint16_t>(old);
    fixed.nSI = 2;
    WireRequest req(false);
    req.Fixed(fixed);
    for (std::uint32_t sym : {std::uint32_t{'a'}, std::uint32_t{'b'}}) {
        req.Card32(sym).Card8(0).Card8(XKB_SI_ANY_OF_OR_NONE).Card8(XKB_NO_VIRTUAL_MOD).Card8(0);
        const XkbAction lock{
            XKB_SA_LOCK_MODS, {0x04, 0x08}
        };
        req.Raw(&lock, sizeof lock);
    }
    req.Card8(0).Card8(0x40).Card16(0);
    int failures = 0;
    for (int n = 1; n <= kMaxAllocations; ++n) {
        SCOPED_TRACE(n);
        d->compat->numSi = static_cast<std::uint16_t>(old);
        d->compat->groups[1] = XkbModifiers{};
        const XkbSymInterpretation *before = d->compat->symInterpret;
        Clear();
        int status = Success;
        const bool reached = RunFailing(req, n, &status);
        if (status == BadAlloc && d->compat->numSi == old) {
            ++failures;
            EXPECT_EQ(d->compat->symInterpret, before);
            EXPECT_EQ(d->compat->groups[1].realMods, 0);
            EXPECT_TRUE(XkbEvents(2, XkbCompatMapNotifyType).empty());
        } else {
            // The map changed whole; a later failure may only cost some keys' new actions,
            // which leave the core maps as they are.
            EXPECT_EQ(status, Success);
            EXPECT_TRUE(CoreFollowsTheDescription(keyboard));
            EXPECT_EQ(d->compat->numSi, old + 2);
            EXPECT_EQ(d->compat->symInterpret[old + 1].sym, std::uint32_t{'b'});
            EXPECT_EQ(d->compat->groups[1].realMods, 0x40);
            EXPECT_EQ(XkbEvents(2, XkbCompatMapNotifyType).size(), 1u);
        }
        if (!reached) {
            EXPECT_EQ(status, Success);
            break;
        }
    }
    EXPECT_GE(failures, 1);
}

TEST_F(XkbSetAllocationTest, SetNamesChangesAllOrNothing) {
    // Make SetNames allocate every kind of array it can need.
    ServerFree(d->names->keys);
    d->names->keys = nullptr;
    ServerFree(d->map->types[1].levelNames);
    d->map->types[1].levelNames = nullptr;
    const Atom lower = MakeAtom("Lower", 5, true);
    const Atom radio = MakeAtom("Radio", 5, true);
    wire::xkb::SetNamesRequest fixed{};
    fixed.minor_opcode = wire::xkb::SetNamesRequest::kMinor;
    fixed.deviceSpec = 0x100;
    fixed.which = 0x0080 | 0x0200 | 0x0400 | 0x2000;
    fixed.firstKTLevelt = 1;
    fixed.nKTLevels = 1;
    fixed.firstKey = LetterA;
    fixed.nKeys = 1;
    fixed.nKeyAliases = 1;
    fixed.nRadioGroups = 1;
    WireRequest req(false);
    req.Fixed(fixed).Card8(2).Pad().Card32(lower).Card32(0);
    req.Raw("AC01", 4).Raw("AC01LTR1", 8).Card32(radio);
    int failures = 0;
    for (int n = 1; n <= kMaxAllocations; ++n) {
        SCOPED_TRACE(n);
        Clear();
        int status = Success;
        const bool reached = RunFailing(req, n, &status);
        if (status == BadAlloc) {
            ++failures;
            EXPECT_EQ(d->names->keys, nullptr);
            EXPECT_EQ(d->map->types[1].levelNames, nullptr);
            EXPECT_EQ(d->names->numKeyAliases, 0);
            EXPECT_EQ(d->names->numRg, 0);
            EXPECT_TRUE(XkbEvents(2, XkbNamesNotifyType).empty());
            continue;
        }
        EXPECT_EQ(status, Success);
        ASSERT_NE(d->names->keys, nullptr);
        EXPECT_EQ(std::memcmp(d->names->keys[LetterA].name, "AC01", 4), 0);
        ASSERT_NE(d->map->types[1].levelNames, nullptr);
        EXPECT_EQ(d->map->types[1].levelNames[0], lower);
        EXPECT_EQ(d->names->numKeyAliases, 1);
        ASSERT_EQ(d->names->numRg, 1);
        EXPECT_EQ(d->names->radioGroups[0], radio);
        if (!reached) {
            EXPECT_EQ(XkbEvents(2, XkbNamesNotifyType).size(), 1u);
            break;
        }
        // Undo, so that the next round allocates again.
        ServerFree(d->names->keys);
        d->names->keys = nullptr;
        ServerFree(d->map->types[1].levelNames);
        d->map->types[1].levelNames = nullptr;
        ServerFree(d->names->keyAliases);
        d->names->keyAliases = nullptr;
        d->names->numKeyAliases = 0;
        ServerFree(d->names->radioGroups);
        d->names->radioGroups = nullptr;
        d->names->numRg = 0;
    }
    EXPECT_GE(failures, 4);
}

} // namespace
