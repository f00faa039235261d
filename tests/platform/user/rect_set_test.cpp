// USER's pixel sets: merging the pieces that cuts leave keeps the pixels and gives few
// rectangles; taking an area out in one pass cuts as subtracting it does.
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

// Between `fewest` and `most` random rectangles within (0, 0)-(90, 90), each added or (one
// time in three) subtracted, in turn.
RectSet RandomRectSet(std::mt19937 &random, int fewest, int most) {
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    RectSet set;
    for (int i = pick(fewest, most); i > 0; --i) {
        RECT r{pick(0, 60), pick(0, 60), 0, 0};
        r.right = r.left + pick(0, 30);
        r.bottom = r.top + pick(0, 30);
        if (pick(0, 2) == 0) {
            set.Subtract(r);
        } else {
            set.Add(r);
        }
    }
    return set;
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
        RectSet set = RandomRectSet(random, 1, 25);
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

// Taking an area out in one pass gives the very rectangles, in the same order, that cutting
// by each of its rectangles in turn gives (what windows show is compared rectangle by
// rectangle), and what it takes is exactly the pixels of the set within the area.
TEST(RectSetTest, TakingAnAreaOutCutsAsSubtractingItAndTakesWhatLayInIt) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        RectSet set = RandomRectSet(random, 0, 25);
        RectSet area = RandomRectSet(random, 0, 4); // empty, one rectangle, or a few pieces
        RectSet cut = set;
        cut.Subtract(area);
        RectSet taken(RECT{200, 200, 201, 201}); // what was there before is kept
        RectSet onePass = set;
        onePass.Subtract(area, &taken);
        ASSERT_EQ(onePass.Rects().size(), cut.Rects().size());
        for (std::size_t i = 0; i < cut.Rects().size(); ++i) {
            const RECT &a = onePass.Rects()[i];
            const RECT &b = cut.Rects()[i];
            ASSERT_TRUE(a.left == b.left && a.top == b.top && a.right == b.right &&
                        a.bottom == b.bottom)
                << "rectangle " << i;
        }
        RectSet within = set;
        within.Intersect(area);
        within.AddDisjoint(RECT{200, 200, 201, 201});
        ASSERT_TRUE(taken.Equals(within));
        ASSERT_EQ(PixelsByPoint(taken, RECT{0, 0, 202, 202}), taken.Area()) << "overlapping";
        RectSet withoutTaking = set;
        withoutTaking.Subtract(area, nullptr);
        ASSERT_TRUE(withoutTaking.Equals(cut));
    }
}

} // namespace
} // namespace tx_test
