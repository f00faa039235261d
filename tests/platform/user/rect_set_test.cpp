// USER's pixel sets: merging the pieces that cuts leave keeps the pixels and gives few
// rectangles.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/user/rect_set.h"

namespace tx_test {
namespace {

using platform::RectSet;

long long PixelsByPoint(const RectSet &set, const RECT &within) {
    long long count = 0;
    for (LONG y = within.top; y < within.bottom; ++y) {
        for (LONG x = within.left; x < within.right; ++x) {
            count += set.Contains(POINT{x, y}) ? 1 : 0;
        }
    }
    return count;
}

TEST(RectSetTest, CoalesceMergesWhatCutsLeftIntoBands) {
    struct Case {
        const char *name;
        std::vector<RECT> cuts; // cut from (0, 0)-(100, 100), then added back
        std::size_t expected;   // rectangles after merging
    } cases[] = {
        {"a hole filled again", {{40, 40, 60, 60}}, 1},
        {"many holes filled again", {{10, 10, 20, 20}, {50, 0, 60, 100}, {0, 90, 100, 95}}, 1},
        {"touching holes", {{10, 10, 30, 30}, {30, 10, 50, 30}, {10, 30, 50, 50}}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RectSet set(RECT{0, 0, 100, 100});
        for (const RECT &cut : c.cuts) {
            set.Subtract(cut);
        }
        for (const RECT &cut : c.cuts) {
            set.Add(cut);
        }
        ASSERT_GT(set.Rects().size(), c.expected);
        set.Coalesce();
        EXPECT_EQ(set.Rects().size(), c.expected);
        EXPECT_EQ(set.Area(), 100 * 100);
    }
    // A hole that stays: the bands above, beside and below it.
    RectSet ring(RECT{0, 0, 100, 100});
    ring.Subtract(RECT{40, 40, 60, 60});
    ring.Subtract(RECT{0, 0, 10, 10});
    ring.Add(RECT{0, 0, 10, 10});
    ring.Coalesce();
    EXPECT_EQ(ring.Rects().size(), 4u);
    EXPECT_EQ(ring.Area(), 100 * 100 - 20 * 20);
    EXPECT_FALSE(ring.Contains(POINT{50, 50}));
}

TEST(RectSetTest, CoalesceKeepsThePixelsOfRandomSets) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto pick = [&](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        RectSet set;
        for (int i = pick(1, 25); i > 0; --i) {
            RECT r{pick(0, 60), pick(0, 60), 0, 0};
            r.right = r.left + pick(0, 30);
            r.bottom = r.top + pick(0, 30);
            if (pick(0, 2) == 0) {
                set.Subtract(r);
            } else {
                set.Add(r);
            }
        }
        RectSet merged = set;
        merged.Coalesce();
        ASSERT_TRUE(merged.Equals(set));
        ASSERT_EQ(PixelsByPoint(merged, RECT{0, 0, 95, 95}), set.Area());
        // Disjoint: no pixel counted twice.
        long long area = 0;
        for (const RECT &r : merged.Rects()) {
            area += static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
        }
        ASSERT_EQ(area, set.Area());
    }
}

} // namespace
} // namespace tx_test
