// The ROI band builder: banded unions checked against a pixel grid, the invariants of the
// banded form, the overlap flag, growth, the 64-bit rectangle conversion, and the run list
// written for process domains.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "xie/elements/roi_bands.h"

namespace {

struct ListHolder {
    RoiBoxList *list;
    explicit ListHolder(std::uint32_t expected) : list(NewRoiBoxList(expected)) {}
    ~ListHolder() { FreeRoiBoxList(list); }
};

RoiBoxList *Banded(ListHolder &holder, const std::vector<RoiBox> &boxes, bool *overlap) {
    for (const RoiBox &box : boxes) {
        EXPECT_TRUE(AppendRoiBox(holder.list, box));
    }
    EXPECT_TRUE(BuildRoiBands(holder.list, overlap));
    return holder.list;
}

std::vector<RoiBox> Boxes(const RoiBoxList *list) {
    return {list->boxes, list->boxes + list->count};
}

TEST(RoiBands, EdgeCases) {
    struct Case {
        const char *name;
        std::vector<RoiBox> in;
        std::vector<RoiBox> out;
        bool overlap;
    };
    const Case cases[] = {
        {"bottom-up",          {{0, 10, 4, 12}, {0, 0, 4, 2}},    {{0, 0, 4, 2}, {0, 10, 4, 12}},    false},
        {"touching in x",      {{0, 0, 4, 4}, {4, 0, 8, 4}},      {{0, 0, 8, 4}},                    false},
        {"overlapping in x",   {{0, 0, 10, 10}, {5, 0, 15, 10}},  {{0, 0, 15, 10}},                  true },
        {"touching in y",      {{0, 0, 10, 5}, {0, 5, 10, 10}},   {{0, 0, 10, 10}},                  false},
        {"a row apart",        {{0, 0, 10, 5}, {0, 6, 10, 11}},   {{0, 0, 10, 5}, {0, 6, 10, 11}},   false},
        {"l-shape",            {{0, 0, 10, 10}, {0, 10, 20, 20}}, {{0, 0, 10, 10}, {0, 10, 20, 20}}, false},
        {"empty ones dropped", {{3, 3, 3, 9}, {1, 1, 2, 2}},      {{1, 1, 2, 2}},                    false},
        {"negative",
         {{-5, -5, 0, 0}, {-10, -2, -4, 3}},
         {{-5, -5, 0, -2}, {-10, -2, 0, 0}, {-10, 0, -4, 3}},
         true                                                                                             },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ListHolder holder(static_cast<std::uint32_t>(c.in.size()));
        bool overlap = !c.overlap;
        const RoiBoxList *list = Banded(holder, c.in, &overlap);
        EXPECT_EQ(Boxes(list), c.out);
        EXPECT_EQ(overlap, c.overlap);
    }
}

// Random rectangles on a small grid: the bands cover exactly the union, boxes of a band are
// sorted and apart, bands increase in y, and no two touching bands hold the same intervals.
TEST(RoiBands, RandomUnionsMatchTheGrid) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    constexpr int Size = 40;
    for (int round = 0; round < 200; ++round) {
        std::vector<RoiBox> in(rng() % 60);
        bool grid[Size][Size] = {};
        for (RoiBox &box : in) {
            const int x = static_cast<int>(rng() % 35);
            const int y = static_cast<int>(rng() % 35);
            box = RoiBox{x, y, x + static_cast<int>(rng() % 6), y + static_cast<int>(rng() % 6)};
            for (int yy = box.y1; yy < box.y2; ++yy) {
                for (int xx = box.x1; xx < box.x2; ++xx) {
                    grid[yy][xx] = true;
                }
            }
        }
        ListHolder holder(static_cast<std::uint32_t>(in.size()));
        const RoiBoxList *list = Banded(holder, in, nullptr);
        bool seen[Size][Size] = {};
        std::vector<std::uint32_t> bands;
        for (std::uint32_t i = 0; i < list->count; ++i) {
            const RoiBox &b = list->boxes[i];
            ASSERT_LT(b.x1, b.x2);
            ASSERT_LT(b.y1, b.y2);
            if (i > 0) {
                const RoiBox &p = list->boxes[i - 1];
                ASSERT_TRUE(p.y1 < b.y1 ? p.y2 <= b.y1
                                        : p.y1 == b.y1 && p.y2 == b.y2 && p.x2 < b.x1);
            }
            if (i == 0 || list->boxes[i - 1].y1 != b.y1) {
                bands.push_back(i);
            }
            for (int yy = b.y1; yy < b.y2; ++yy) {
                for (int xx = b.x1; xx < b.x2; ++xx) {
                    ASSERT_FALSE(seen[yy][xx]);
                    seen[yy][xx] = true;
                }
            }
        }
        ASSERT_EQ(std::memcmp(seen, grid, sizeof grid), 0);
        bands.push_back(list->count);
        for (std::size_t k = 2; k < bands.size(); ++k) {
            const RoiBox *upper = list->boxes + bands[k - 2];
            const RoiBox *lower = list->boxes + bands[k - 1];
            const std::uint32_t n = bands[k - 1] - bands[k - 2];
            bool same = n == bands[k] - bands[k - 1] && upper->y2 == lower->y1;
            for (std::uint32_t m = 0; m < n && same; ++m) {
                same = upper[m].x1 == lower[m].x1 && upper[m].x2 == lower[m].x2;
            }
            ASSERT_FALSE(same) << "touching bands with the same intervals at " << lower->y1;
        }
    }
}

// Many nested rectangles unite into one box without a pass over every rectangle per band.
TEST(RoiBands, NestedRectanglesStayCheap) {
    constexpr int Count = 20000;
    ListHolder holder(Count);
    for (int i = 0; i < Count; ++i) {
        ASSERT_TRUE(AppendRoiBox(holder.list, RoiBox{i, i, 2 * Count - i, 2 * Count - i}));
    }
    ASSERT_TRUE(BuildRoiBands(holder.list, nullptr));
    EXPECT_EQ(Boxes(holder.list), (std::vector<RoiBox>{
                                      {0, 0, 2 * Count, 2 * Count}
    }));
}

TEST(RoiBands, GrowsByTheCountThenBy250) {
    ListHolder holder(0);
    RoiBoxList *list = holder.list;
    ASSERT_EQ(list->capacity, 0U);
    ASSERT_TRUE(GrowRoiBoxList(list, 300));
    list->count = 300;
    ASSERT_TRUE(GrowRoiBoxList(list, 1));
    EXPECT_EQ(list->capacity, 600U);
    list->count = 600;
    ASSERT_TRUE(GrowRoiBoxList(list, 1));
    EXPECT_EQ(list->capacity, 850U);
    list->count = 0;
    // A huge expected count reserves only a first block.
    ListHolder huge(0xFFFFFFFFU);
    EXPECT_LE(huge.list->capacity, 256U);
}

TEST(RoiBands, RectangleToBoxClampsInsteadOfWrapping) {
    EXPECT_EQ(RectangleToBox({10, 20, 30, 40}), (RoiBox{10, 20, 40, 60}));
    EXPECT_EQ(RectangleToBox({0x7FFFFFF0, -5, 0xFFFFFFFF, 10}),
              (RoiBox{0x7FFFFFF0, -5, INT32_MAX, 5}));
    EXPECT_EQ(RectangleToBox({-0x7FFFFFFF - 1, 0, 0xFFFFFFFF, 0xFFFFFFFF}),
              (RoiBox{-0x7FFFFFFF - 1, 0, INT32_MAX, INT32_MAX}));
}

TEST(RoiBands, RunListOfBands) {
    ListHolder holder(3);
    const RoiBoxList *list = Banded(holder,
                                    {
                                        {12, 0, 15, 2},
                                        {10, 2, 11, 5},
                                        {15, 2, 17, 5}
    },
                                    nullptr);
    std::vector<std::uint8_t> bytes(RoiRunListSize(list));
    ASSERT_EQ(bytes.size(), 24U + 2 * 12 + 3 * 8);
    WriteRoiRunList(list, bytes.data());
    const std::uint32_t expected[] = {10, 0, 7, 5, 3, 72, // header: extents, boxes, size
                                      0,  2, 1, 2, 3,     // band y 0: gap 2, length 3
                                      2,  3, 2, 0, 1, 4,  2};
    ASSERT_EQ(bytes.size(), sizeof expected);
    std::vector<std::uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    EXPECT_EQ(words, std::vector<std::uint32_t>(std::begin(expected), std::end(expected)));

    ListHolder empty(0);
    ASSERT_TRUE(BuildRoiBands(empty.list, nullptr));
    std::vector<std::uint8_t> none(RoiRunListSize(empty.list));
    WriteRoiRunList(empty.list, none.data());
    const std::uint32_t origin[] = {0, 0, 0, 0, 1, 44, 0, 0, 1, 0, 0};
    ASSERT_EQ(none.size(), sizeof origin);
    EXPECT_EQ(std::memcmp(none.data(), origin, sizeof origin), 0);
}

} // namespace
