// GetKbdByName with load when memory runs out: each allocation of the request (the loaded
// description's conversion, the install's controls and core maps) fails in turn, and the
// keyboard is then either untouched (no XkbNewKeyboardNotify, the same core map) or wholly the
// new one, and the server goes on. This executable replaces the server's allocator with a
// double that fails the n-th allocation from now; it defines every function of os/alloc.h so
// that the real one is never linked in.
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "os/log.h"
#include "tests/os/failing_allocator.h"
#include "tests/xkb/core_maps.h"
#include "tests/xkb/request_fixture.h"
#include "wire/xkb.h"

namespace {

using namespace xkb_test;

std::vector<std::uint8_t> LoadGerman() {
    Bytes b(false);
    b.Header(wire::xkb::GetKbdByNameRequest::kMinor).U16(0x100).U16(0).U16(0).U8(1).Pad(1);
    for (const char *name :
         {"", "evdev+aliases(qwertz)", "complete", "complete", "pc+de", "pc(pc105)"}) {
        b.U8(static_cast<unsigned>(std::strlen(name))).Text(name);
    }
    return b.data;
}

std::vector<std::uint32_t> CoreMap(const InputDevice *keyboard) {
    const KeySymsRec &k = keyboard->key->curKeySyms;
    return {k.map, k.map + (k.maxKeyCode - k.minKeyCode + 1) * k.mapWidth};
}

using XkbKbdByNameAllocationTest = XkbRequestFixture;

TEST_F(XkbKbdByNameAllocationTest, EachFailedAllocationLeavesTheKeyboardWholeOrUnchanged) {
    const auto request = LoadGerman();
    ResetAllocationsTried();
    ASSERT_EQ(Send(request, false), Success);
    const long total = AllocationsTried();
    ASSERT_GT(total, 10);
    ASSERT_EQ(XkbEvents(2, 0).size(), 1u);
    // Every allocation of the install (the last ones) and a spread of the load's.
    std::vector<long> nths;
    for (long nth = 1; nth < total - 80; nth += std::max(1L, total / 40)) {
        nths.push_back(nth);
    }
    for (long nth = std::max(1L, total - 80); nth <= total; ++nth) {
        nths.push_back(nth);
    }
    int unchanged = 0;
    int changed = 0;
    for (long nth : nths) {
        SCOPED_TRACE(testing::Message() << "allocation " << nth << " of " << total << " fails");
        Clear();
        const XkbKeyboard *before = XkbInfoOf(keyboard)->desc;
        const auto coreBefore = CoreMap(keyboard);
        FailNthAllocation(nth);
        const int status = Send(request, false);
        FailNthAllocation(0);
        const bool notified = !XkbEvents(2, 0).empty();
        EXPECT_TRUE(CoreFollowsTheDescription(keyboard));
        if (XkbInfoOf(keyboard)->desc == before) {
            EXPECT_FALSE(notified);
            EXPECT_EQ(CoreMap(keyboard), coreBefore);
            EXPECT_TRUE(status == Success || status == BadAlloc) << status;
            ++unchanged;
        } else {
            EXPECT_EQ(status, Success);
            EXPECT_TRUE(notified);
            const KeySymsRec &k = keyboard->key->curKeySyms;
            EXPECT_EQ(k.map[(29 - k.minKeyCode) * k.mapWidth], static_cast<std::uint32_t>('z'));
            ++changed;
        }
    }
    EXPECT_GT(unchanged, 0);
    EXPECT_GT(changed, 0);
    d = XkbInfoOf(keyboard)->desc;
}

} // namespace
