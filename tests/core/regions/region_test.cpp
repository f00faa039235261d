#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/regions/region.h"
#include "core/regions/region_private.h"

// Box comparison for the expectations (found by argument lookup, so beside Box).
bool operator==(const Box &a, const Box &b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}
void PrintTo(const Box &b, std::ostream *out) {
    *out << "(" << b.x1 << "," << b.y1 << ")-(" << b.x2 << "," << b.y2 << ")";
}

namespace {

// ---------------------------------------------------------------------------------------------
// The oracle: a plain set of pixels on a small grid, combined pixel by pixel.

constexpr int kGridMin = -16;
constexpr int kGridMax = 48;
constexpr int kGridSize = kGridMax - kGridMin;

class PixelSet {
  public:
    PixelSet() : bits_(kGridSize * kGridSize, false) {}

    static PixelSet OfBoxes(const std::vector<Box> &boxes) {
        PixelSet set;
        for (const Box &box : boxes) {
            set.AddBox(box);
        }
        return set;
    }
    static PixelSet OfBox(const Box &box) {
        PixelSet set;
        set.AddBox(box);
        return set;
    }
    static PixelSet OfRegion(const Region *region) {
        PixelSet set;
        for (const Box &box : RegionBoxes(region)) {
            set.AddBox(box);
        }
        return set;
    }

    bool Has(int x, int y) const {
        if (x < kGridMin || x >= kGridMax || y < kGridMin || y >= kGridMax) {
            return false;
        }
        return bits_[Index(x, y)];
    }
    void AddBox(const Box &box) {
        for (int y = box.y1; y < box.y2; ++y) {
            for (int x = box.x1; x < box.x2; ++x) {
                EXPECT_TRUE(x >= kGridMin && x < kGridMax && y >= kGridMin && y < kGridMax)
                    << "pixel outside the oracle's grid: " << x << "," << y;
                if (x >= kGridMin && x < kGridMax && y >= kGridMin && y < kGridMax) {
                    bits_[Index(x, y)] = true;
                }
            }
        }
    }

    template <typename Op> static PixelSet Combine(const PixelSet &a, const PixelSet &b, Op op) {
        PixelSet result;
        for (std::size_t i = 0; i < result.bits_.size(); ++i) {
            result.bits_[i] = op(a.bits_[i], b.bits_[i]);
        }
        return result;
    }
    PixelSet Translated(int dx, int dy) const {
        PixelSet result;
        ForEach([&](int x, int y) {
            result.AddBox(Box{S(x + dx), S(y + dy), S(x + dx + 1), S(y + dy + 1)});
        });
        return result;
    }
    template <typename F> void ForEach(F f) const {
        for (int y = kGridMin; y < kGridMax; ++y) {
            for (int x = kGridMin; x < kGridMax; ++x) {
                if (Has(x, y)) {
                    f(x, y);
                }
            }
        }
    }
    bool Empty() const {
        return std::none_of(bits_.begin(), bits_.end(), [](bool b) { return b; });
    }
    // Pixels of box inside the set and the box's pixel count.
    std::pair<int, int> CountIn(const Box &box) const {
        int in = 0;
        int total = 0;
        for (int y = box.y1; y < box.y2; ++y) {
            for (int x = box.x1; x < box.x2; ++x) {
                ++total;
                in += Has(x, y) ? 1 : 0;
            }
        }
        return {in, total};
    }
    bool operator==(const PixelSet &other) const { return bits_ == other.bits_; }

    static std::int16_t S(int v) { return static_cast<std::int16_t>(v); }

  private:
    static std::size_t Index(int x, int y) {
        return static_cast<std::size_t>((y - kGridMin) * kGridSize + (x - kGridMin));
    }
    std::vector<bool> bits_;
};

PixelSet Union(const PixelSet &a, const PixelSet &b) {
    return PixelSet::Combine(a, b, [](bool p, bool q) { return p || q; });
}
PixelSet Intersect(const PixelSet &a, const PixelSet &b) {
    return PixelSet::Combine(a, b, [](bool p, bool q) { return p && q; });
}
PixelSet Minus(const PixelSet &a, const PixelSet &b) {
    return PixelSet::Combine(a, b, [](bool p, bool q) { return p && !q; });
}

// ---------------------------------------------------------------------------------------------
// Helpers.

using RegionOwner = std::unique_ptr<Region, decltype(&RegionFree)>;

RegionOwner Own(Region *region) {
    return RegionOwner(region, &RegionFree);
}

std::string Describe(const Region *region) {
    std::ostringstream out;
    out << "extents (" << region->extents.x1 << "," << region->extents.y1 << ")-("
        << region->extents.x2 << "," << region->extents.y2 << ") data "
        << (region->data == nullptr            ? "none"
            : region->data == &RegionEmptyData ? "shared-empty"
                                               : "own")
        << " boxes:";
    for (const Box &b : RegionBoxes(region)) {
        out << " (" << b.x1 << "," << b.y1 << ")-(" << b.x2 << "," << b.y2 << ")";
    }
    return out.str();
}

// Every representation invariant of a valid region.
testing::AssertionResult IsValidRegion(const Region *region, bool allowOwnEmptyBlock = false) {
    const Box &e = region->extents;
    if (region->data == nullptr) {
        if (e.x1 < e.x2 && e.y1 < e.y2) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure()
               << "one-box region with an empty box: " << Describe(region);
    }
    if (region->data->numRects == 0) {
        if (region->data != &RegionEmptyData && !allowOwnEmptyBlock) {
            return testing::AssertionFailure() << "empty region without the shared block";
        }
        if (e.x2 != e.x1 || e.y2 != e.y1) {
            return testing::AssertionFailure()
                   << "empty region with non-empty extents: " << Describe(region);
        }
        return testing::AssertionSuccess();
    }
    if (region->data == &RegionEmptyData || region->data->size == 0) {
        return testing::AssertionFailure() << "the shared block holds boxes";
    }
    const int n = region->data->numRects;
    if (n < 2) {
        return testing::AssertionFailure() << "one box kept in a block: " << Describe(region);
    }
    if (n > region->data->size) {
        return testing::AssertionFailure() << "more boxes than room";
    }
    const Box *boxes = RegionBoxPtr(region->data);
    Box bounds = boxes[0];
    int prevBandStart = -1;
    int bandStart = 0;
    for (int i = 0; i < n; ++i) {
        const Box &b = boxes[i];
        if (b.x1 >= b.x2 || b.y1 >= b.y2) {
            return testing::AssertionFailure() << "empty box " << i << ": " << Describe(region);
        }
        bounds = {std::min(bounds.x1, b.x1), std::min(bounds.y1, b.y1), std::max(bounds.x2, b.x2),
                  std::max(bounds.y2, b.y2)};
        if (i == 0) {
            continue;
        }
        const Box &p = boxes[i - 1];
        if (b.y1 == p.y1) {
            if (b.y2 != p.y2) {
                return testing::AssertionFailure()
                       << "band with two heights at " << i << ": " << Describe(region);
            }
            if (b.x1 <= p.x2) {
                return testing::AssertionFailure()
                       << "boxes overlap or touch at " << i << ": " << Describe(region);
            }
            continue;
        }
        if (b.y1 < p.y2) {
            return testing::AssertionFailure()
                   << "bands out of order or overlapping at " << i << ": " << Describe(region);
        }
        // A band ended at i - 1: compare it with the band before it.
        if (prevBandStart >= 0 && boxes[prevBandStart].y2 == boxes[bandStart].y1 &&
            i - bandStart == bandStart - prevBandStart) {
            bool same = true;
            for (int k = 0; k < i - bandStart; ++k) {
                same = same && boxes[prevBandStart + k].x1 == boxes[bandStart + k].x1 &&
                       boxes[prevBandStart + k].x2 == boxes[bandStart + k].x2;
            }
            if (same) {
                return testing::AssertionFailure() << "uncoalesced bands: " << Describe(region);
            }
        }
        prevBandStart = bandStart;
        bandStart = i;
    }
    if (prevBandStart >= 0 && boxes[prevBandStart].y2 == boxes[bandStart].y1 &&
        n - bandStart == bandStart - prevBandStart) {
        bool same = true;
        for (int k = 0; k < n - bandStart; ++k) {
            same = same && boxes[prevBandStart + k].x1 == boxes[bandStart + k].x1 &&
                   boxes[prevBandStart + k].x2 == boxes[bandStart + k].x2;
        }
        if (same) {
            return testing::AssertionFailure() << "uncoalesced last bands: " << Describe(region);
        }
    }
    if (bounds.x1 != e.x1 || bounds.y1 != e.y1 || bounds.x2 != e.x2 || bounds.y2 != e.y2) {
        return testing::AssertionFailure()
               << "extents are not the bounding box: " << Describe(region);
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult HasPixels(const Region *region, const PixelSet &expected) {
    PixelSet actual = PixelSet::OfRegion(region);
    if (actual == expected) {
        return testing::AssertionSuccess();
    }
    auto failure = testing::AssertionFailure();
    int shown = 0;
    for (int y = kGridMin; y < kGridMax && shown < 5; ++y) {
        for (int x = kGridMin; x < kGridMax && shown < 5; ++x) {
            if (actual.Has(x, y) != expected.Has(x, y)) {
                failure << "pixel (" << x << "," << y << ") "
                        << (actual.Has(x, y) ? "present" : "missing") << "; ";
                ++shown;
            }
        }
    }
    return failure << Describe(region);
}

std::vector<xRectangle> ToRectangles(const std::vector<Box> &boxes) {
    std::vector<xRectangle> rects;
    for (const Box &b : boxes) {
        rects.push_back({b.x1, b.y1, static_cast<std::uint16_t>(b.x2 - b.x1),
                         static_cast<std::uint16_t>(b.y2 - b.y1)});
    }
    return rects;
}

constexpr int kUnsorted = 6;

// A region of the boxes (in any order, overlapping or not), itself checked against the oracle.
RegionOwner FromBoxes(const std::vector<Box> &boxes) {
    std::vector<xRectangle> rects = ToRectangles(boxes);
    RegionOwner region = Own(RegionFromRectangles(rects, kUnsorted));
    EXPECT_TRUE(IsValidRegion(region.get()));
    EXPECT_TRUE(HasPixels(region.get(), PixelSet::OfBoxes(boxes)));
    return region;
}

std::vector<Box> BoxesOf(const Region *region) {
    std::span<const Box> boxes = RegionBoxes(region);
    return {boxes.begin(), boxes.end()};
}

// ---------------------------------------------------------------------------------------------
// The binary operations on a table of shapes, against the oracle, in every aliasing form.

struct PairCase {
    const char *name;
    std::vector<Box> a;
    std::vector<Box> b;
};

const PairCase kPairCases[] = {
    {"both empty",                    {},                              {}                },
    {"empty and box",                 {},                              {{0, 0, 10, 10}}  },
    {"box and empty",                 {{0, 0, 10, 10}},                {}                },
    {"same box",                      {{0, 0, 10, 10}},                {{0, 0, 10, 10}}  },
    {"disjoint boxes",                {{0, 0, 5, 5}},                  {{10, 10, 20, 20}}},
    {"side by side, coincident edge", {{0, 0, 10, 10}},                {{10, 0, 20, 10}} },
    {"stacked, coincident edge",      {{0, 0, 10, 10}},                {{0, 10, 10, 20}} },
    {"corner touch",                  {{0, 0, 10, 10}},                {{10, 10, 20, 20}}},
    {"overlapping corner",            {{0, 0, 10, 10}},                {{5, 5, 15, 15}}  },
    {"box inside box",                {{0, 0, 20, 20}},                {{5, 5, 10, 10}}  },
    {"cross",                         {{0, 5, 20, 10}},                {{8, -5, 12, 25}} },
    {"negative coordinates",          {{-16, -16, -4, -2}},            {{-10, -8, 3, 4}} },
    {"frame and hole filler",
     {{0, 0, 20, 4}, {0, 4, 4, 16}, {16, 4, 20, 16}, {0, 16, 20, 20}},
     {{4, 4, 16, 16}}                                                                    },
    {"comb and bar",
     {{0, 0, 2, 20}, {4, 0, 6, 20}, {8, 0, 10, 20}, {12, 0, 14, 20}},
     {{-2, 8, 16, 12}}                                                                   },
    {"staircases",
     {{0, 0, 4, 4}, {4, 4, 8, 8}, {8, 8, 12, 12}, {12, 12, 16, 16}},
     {{2, 2, 6, 6}, {6, 6, 10, 10}, {10, 10, 14, 14}}                                    },
    {"interleaved bands",
     {{0, 0, 30, 3}, {0, 6, 30, 9}, {0, 12, 30, 15}},
     {{5, 2, 8, 13}, {20, -3, 25, 20}}                                                   },
    {"checkerboards",
     {{0, 0, 4, 4}, {8, 0, 12, 4}, {4, 4, 8, 8}, {12, 4, 16, 8}},
     {{4, 0, 8, 4}, {12, 0, 16, 4}, {0, 4, 4, 8}, {8, 4, 12, 8}}                         },
    {"grid edge to edge",
     {{-16, -16, 48, 48}},
     {{0, 0, 1, 1}, {46, 46, 48, 48}, {-16, 47, -15, 48}}                                },
};

void PrintTo(const PairCase &c, std::ostream *out) {
    *out << c.name;
}

class RegionPairTest : public testing::TestWithParam<PairCase> {};

TEST_P(RegionPairTest, OperationsMatchThePixelOracle) {
    const PairCase &c = GetParam();
    const PixelSet pa = PixelSet::OfBoxes(c.a);
    const PixelSet pb = PixelSet::OfBoxes(c.b);
    struct Op {
        const char *name;
        bool (*run)(Region *, const Region *, const Region *);
        PixelSet expected;
    };
    const Op ops[] = {
        {"union",        RegionUnion,        Union(pa,     pb)},
        {"intersection", RegionIntersection, Intersect(pa, pb)},
        {"subtraction",  RegionSubtraction,  Minus(pa,     pb)},
    };
    for (const Op &op : ops) {
        SCOPED_TRACE(op.name);
        {
            SCOPED_TRACE("separate destination");
            RegionOwner a = FromBoxes(c.a);
            RegionOwner b = FromBoxes(c.b);
            RegionOwner d = FromBoxes({
                {1, 1, 3, 3},
                {5, 5, 7, 7}
            }); // holds a block to reuse
            ASSERT_TRUE(op.run(d.get(), a.get(), b.get()));
            EXPECT_TRUE(IsValidRegion(d.get()));
            EXPECT_TRUE(HasPixels(d.get(), op.expected));
            EXPECT_TRUE(HasPixels(a.get(), pa)); // sources untouched
            EXPECT_TRUE(HasPixels(b.get(), pb));
        }
        for (bool intoFirst : {true, false}) {
            SCOPED_TRACE(intoFirst ? "destination is the first source"
                                   : "destination is the second source");
            RegionOwner a = FromBoxes(c.a);
            RegionOwner b = FromBoxes(c.b);
            auto *into = intoFirst ? a.get() : b.get();
            ASSERT_TRUE(op.run(into, a.get(), b.get()));
            EXPECT_TRUE(IsValidRegion(into));
            EXPECT_TRUE(HasPixels(into, op.expected));
        }
        {
            SCOPED_TRACE("both sources the same record");
            RegionOwner a = FromBoxes(c.a);
            RegionOwner d = Own(RegionNew(nullptr, 0));
            ASSERT_TRUE(op.run(d.get(), a.get(), a.get()));
            EXPECT_TRUE(IsValidRegion(d.get()));
            PixelSet self = std::string(op.name) == "subtraction" ? PixelSet() : pa;
            EXPECT_TRUE(HasPixels(d.get(), self));
        }
    }
    {
        SCOPED_TRACE("inverse of b within each box of a");
        for (const Box &box : c.a) {
            RegionOwner b = FromBoxes(c.b);
            RegionOwner d = Own(RegionNew(nullptr, 0));
            ASSERT_TRUE(RegionInverse(d.get(), b.get(), &box));
            EXPECT_TRUE(IsValidRegion(d.get()));
            EXPECT_TRUE(HasPixels(d.get(), Minus(PixelSet::OfBox(box), pb)));
            ASSERT_TRUE(RegionInverse(b.get(), b.get(), &box));
            EXPECT_TRUE(IsValidRegion(b.get()));
            EXPECT_TRUE(HasPixels(b.get(), Minus(PixelSet::OfBox(box), pb)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, RegionPairTest, testing::ValuesIn(kPairCases),
                         [](const testing::TestParamInfo<PairCase> &info) {
                             std::string name = info.param.name;
                             for (char &ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

// ---------------------------------------------------------------------------------------------
// Exact results the representation must take.

TEST(Region, SideBySideBoxesUniteIntoOneBoxWithoutOverlap) {
    Box left = {0, 0, 10, 10};
    Box right = {10, 0, 20, 10};
    RegionOwner a = Own(RegionNew(&left, 1));
    RegionOwner b = Own(RegionNew(&right, 1));
    ASSERT_TRUE(RegionUnion(a.get(), a.get(), b.get()));
    EXPECT_EQ(a->data, nullptr);
    EXPECT_TRUE(a->extents == (Box{0, 0, 20, 10}));

    // The same through append and validate, which reports overlap.
    RegionOwner collected = Own(RegionNew(nullptr, 0));
    RegionOwner first = Own(RegionNew(&right, 1));
    RegionOwner second = Own(RegionNew(&left, 1));
    ASSERT_TRUE(RegionAppendBoxes(collected.get(), first.get()));
    ASSERT_TRUE(RegionAppendBoxes(collected.get(), second.get()));
    bool overlap = true;
    ASSERT_TRUE(RegionValidateBoxes(collected.get(), &overlap));
    EXPECT_FALSE(overlap);
    EXPECT_EQ(collected->data, nullptr);
    EXPECT_TRUE(collected->extents == (Box{0, 0, 20, 10}));
}

TEST(Region, StackedBoxesCoalesceIntoOneBox) {
    Box top = {0, 0, 10, 10};
    Box bottom = {0, 10, 10, 20};
    RegionOwner a = Own(RegionNew(&top, 1));
    RegionOwner b = Own(RegionNew(&bottom, 1));
    RegionOwner d = Own(RegionNew(nullptr, 0));
    ASSERT_TRUE(RegionUnion(d.get(), a.get(), b.get()));
    EXPECT_EQ(d->data, nullptr);
    EXPECT_TRUE(d->extents == (Box{0, 0, 10, 20}));
}

TEST(Region, SubtractionLeavesTwoBands) {
    Box minuend = {0, 0, 10, 10};
    Box subtrahend = {5, 5, 15, 15};
    RegionOwner m = Own(RegionNew(&minuend, 1));
    RegionOwner s = Own(RegionNew(&subtrahend, 1));
    ASSERT_TRUE(RegionSubtraction(m.get(), m.get(), s.get()));
    EXPECT_EQ(BoxesOf(m.get()), (std::vector<Box>{
                                    {0, 0, 10, 5 },
                                    {0, 5, 5,  10}
    }));
    EXPECT_TRUE(m->extents == (Box{0, 0, 10, 10}));
}

TEST(Region, EmptyResultsUseTheSharedBlock) {
    Box a = {0, 0, 10, 10};
    Box b = {20, 20, 30, 30};
    RegionOwner ra = Own(RegionNew(&a, 1));
    RegionOwner rb = Own(RegionNew(&b, 1));
    RegionOwner d = FromBoxes({
        {0, 0, 2, 2},
        {4, 4, 6, 6}
    });
    ASSERT_TRUE(RegionIntersection(d.get(), ra.get(), rb.get()));
    EXPECT_EQ(d->data, &RegionEmptyData);
    EXPECT_FALSE(RegionNotEmpty(d.get()));
    ASSERT_TRUE(RegionSubtraction(ra.get(), ra.get(), ra.get()));
    EXPECT_EQ(ra->data, &RegionEmptyData);
    EXPECT_TRUE(IsValidRegion(ra.get()));
    // An empty box never makes a one-box region.
    Box flat = {3, 3, 3, 9};
    RegionOwner r = Own(RegionNew(&flat, 1));
    EXPECT_FALSE(RegionNotEmpty(r.get()));
    EXPECT_TRUE(IsValidRegion(r.get()));
    RegionResetToBox(rb.get(), &flat);
    EXPECT_FALSE(RegionNotEmpty(rb.get()));
    ASSERT_TRUE(RegionInverse(rb.get(), ra.get(), &flat));
    EXPECT_FALSE(RegionNotEmpty(rb.get()));
}

TEST(Region, NewWithSizeHintReservesOrFallsBackToEmpty) {
    RegionOwner hinted = Own(RegionNew(nullptr, 10));
    ASSERT_NE(hinted->data, nullptr);
    EXPECT_EQ(hinted->data->size, 10);
    EXPECT_EQ(hinted->data->numRects, 0);
    EXPECT_FALSE(RegionNotEmpty(hinted.get()));
    EXPECT_TRUE(IsValidRegion(hinted.get(), true));
    RegionOwner huge = Own(RegionNew(nullptr, INT32_MAX)); // too big for a block: just empty
    EXPECT_EQ(huge->data, &RegionEmptyData);
    Region inPlace;
    RegionInitInPlace(&inPlace, nullptr, 1);
    EXPECT_EQ(inPlace.data, &RegionEmptyData);
    RegionUninit(&inPlace);
}

TEST(Region, CopyReusesABigEnoughBlockAndSharesTheEmptyOne) {
    RegionOwner big = FromBoxes({
        {0, 0, 2,  2},
        {4, 0, 6,  2},
        {8, 0, 10, 2},
        {0, 4, 2,  6}
    });
    RegionOwner small = FromBoxes({
        {0, 0, 2, 2},
        {4, 4, 6, 6}
    });
    RegionData *block = big->data;
    ASSERT_TRUE(RegionCopyFrom(big.get(), small.get()));
    EXPECT_EQ(big->data, block);
    EXPECT_EQ(BoxesOf(big.get()), BoxesOf(small.get()));
    EXPECT_TRUE(IsValidRegion(big.get()));
    RegionOwner empty = Own(RegionNew(nullptr, 0));
    ASSERT_TRUE(RegionCopyFrom(big.get(), empty.get()));
    EXPECT_EQ(big->data, &RegionEmptyData);
    ASSERT_TRUE(RegionCopyFrom(small.get(), small.get()));
    EXPECT_TRUE(IsValidRegion(small.get()));
}

// A one-band region of `count` separate one-pixel boxes, in a block of exactly that size.
RegionOwner OneBandOf(int count) {
    std::vector<xRectangle> rects;
    for (int i = 0; i < count; ++i) {
        rects.push_back({static_cast<std::int16_t>(2 * i), 0, 1, 1});
    }
    RegionOwner region = Own(RegionFromRectangles(rects, RegionOrderYXBanded));
    EXPECT_EQ(region->data->numRects, count);
    EXPECT_EQ(region->data->size, count);
    return region;
}

TEST(Region, GrowBoxesDoublesThenStepsBy250) {
    Box box = {0, 0, 1, 1};
    RegionOwner single = Own(RegionNew(&box, 1));
    ASSERT_TRUE(RegionGrowBoxes(single.get(), 4));
    EXPECT_EQ(single->data->size, 5); // the extents became the first box
    EXPECT_EQ(single->data->numRects, 1);
    EXPECT_TRUE(RegionBoxPtr(single->data)[0] == box);

    RegionOwner large = OneBandOf(600);
    ASSERT_TRUE(RegionGrowBoxes(large.get(), 1));
    EXPECT_EQ(large->data->size, 850);
    RegionOwner small = OneBandOf(20);
    ASSERT_TRUE(RegionGrowBoxes(small.get(), 1));
    EXPECT_EQ(small->data->size, 40);
    EXPECT_EQ(small->data->numRects, 20);
    EXPECT_TRUE(IsValidRegion(small.get()));
}

TEST(RegionDeathTest, GrowthPastAnyBlockIsOutOfMemory) {
    EXPECT_EXIT(
        {
            Region *region = RegionFromRectangles(ToRectangles({
                                                      {0, 0, 1, 1},
                                                      {2, 0, 3, 1}
            }),
                                                  kUnsorted);
            (void)RegionGrowBoxes(region, INT32_MAX);
        },
        testing::ExitedWithCode(1), "Out of memory");
}

// ---------------------------------------------------------------------------------------------
// Containment, point tests and extents.

struct ContainsCase {
    const char *name;
    std::vector<Box> region;
    Box box;
    int expected;
};

const ContainsCase kContainsCases[] = {
    {"box against itself",             {{0, 0, 10, 10}},                   {0, 0, 10, 10},   RectangleIn  },
    {"box partly out",                 {{0, 0, 10, 10}},                   {5, 5, 20, 20},   RectanglePart},
    {"box beside, coincident edge",    {{0, 0, 10, 10}},                   {10, 0, 20, 10},  RectangleOut },
    {"empty region",                   {},                                 {0, 0, 10, 10},   RectangleOut },
    {"inside one box of many",
     {{0, 0, 4, 4}, {10, 0, 14, 4}, {0, 10, 4, 14}},
     {1, 1, 3, 3},
     RectangleIn                                                                                          },
    {"in the hole of a frame",
     {{0, 0, 20, 4}, {0, 4, 4, 16}, {16, 4, 20, 16}, {0, 16, 20, 20}},
     {6, 6, 14, 14},
     RectangleOut                                                                                         },
    {"across the hole of a frame",
     {{0, 0, 20, 4}, {0, 4, 4, 16}, {16, 4, 20, 16}, {0, 16, 20, 20}},
     {2, 2, 18, 18},
     RectanglePart                                                                                        },
    {"spanning several bands exactly",
     {{0, 0, 10, 4}, {0, 4, 12, 8}, {-2, 8, 10, 12}},
     {0, 0, 10, 12},
     RectangleIn                                                                                          },
    {"a gap between bands",            {{0, 0, 10, 4}, {0, 6, 10, 10}},    {2, 2, 8, 8},     RectanglePart},
    {"between two boxes of a band",    {{0, 0, 4, 10}, {8, 0, 12, 10}},    {5, 2, 7, 8},     RectangleOut },
    {"negative coordinates",           {{-10, -10, -2, -2}, {0, 0, 4, 4}}, {-8, -8, -4, -4}, RectangleIn  },
};

void PrintTo(const ContainsCase &c, std::ostream *out) {
    *out << c.name;
}

class RegionContainsTest : public testing::TestWithParam<ContainsCase> {};

TEST_P(RegionContainsTest, AgreesWithThePixels) {
    const ContainsCase &c = GetParam();
    RegionOwner region = FromBoxes(c.region);
    EXPECT_EQ(RegionContainsRect(region.get(), &c.box), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RegionContainsTest, testing::ValuesIn(kContainsCases));

TEST(Region, PointInFindsTheBoxHoldingThePixel) {
    const std::vector<Box> shape = {
        {0,  0,  20, 4 },
        {0,  4,  4,  16},
        {16, 4,  20, 16},
        {-8, 16, 20, 20}
    };
    RegionOwner region = FromBoxes(shape);
    PixelSet pixels = PixelSet::OfBoxes(shape);
    for (int y = kGridMin; y < kGridMax; ++y) {
        for (int x = kGridMin; x < kGridMax; ++x) {
            Box box = {0, 0, 0, 0};
            bool in = RegionPointIn(region.get(), x, y, &box);
            ASSERT_EQ(in, pixels.Has(x, y)) << x << "," << y;
            if (in) {
                EXPECT_TRUE(box.x1 <= x && x < box.x2 && box.y1 <= y && y < box.y2);
            }
        }
    }
    RegionOwner empty = Own(RegionNew(nullptr, 0));
    EXPECT_FALSE(RegionPointIn(empty.get(), 0, 0, nullptr));
    Box one = {-3, -3, 3, 3};
    RegionOwner single = Own(RegionNew(&one, 1));
    Box found = {};
    EXPECT_TRUE(RegionPointIn(single.get(), -3, 2, &found));
    EXPECT_TRUE(found == one);
    EXPECT_FALSE(RegionPointIn(single.get(), 3, 0, &found));
    EXPECT_TRUE(RegionExtents(region.get()) == (Box{-8, 0, 20, 20}));
}

// ---------------------------------------------------------------------------------------------
// Translation.

TEST(Region, TranslateMovesEveryBox) {
    const std::vector<Box> shape = {
        {0,  0, 20, 4 },
        {0,  4, 4,  16},
        {16, 4, 20, 16}
    };
    for (auto [dx, dy] : {
             std::pair{0,   0 },
             {-16, -4},
             {7,   28},
             {-3,  11}
    }) {
        SCOPED_TRACE(std::to_string(dx) + "," + std::to_string(dy));
        RegionOwner region = FromBoxes(shape);
        RegionTranslateClamped(region.get(), dx, dy);
        EXPECT_TRUE(IsValidRegion(region.get()));
        EXPECT_TRUE(HasPixels(region.get(), PixelSet::OfBoxes(shape).Translated(dx, dy)));
    }
}

struct ClampCase {
    const char *name;
    std::vector<Box> region;
    int dx;
    int dy;
    std::vector<Box> expected;
};

const ClampCase kClampCases[] = {
    {"box clamped at the far corner",
     {{0, 0, 100, 100}},
     32700,                                                                             32700,
     {{32700, 32700, 32767, 32767}}                                                                                                                  },
    {"box pushed out entirely",            {{0, 0, 100, 100}},               40000,     40000,     {}                                                },
    {"box clamped at the near corner",
     {{0, 0, 100, 100}},
     -32800,
     -32800,
     {{-32767, -32767, -32700, -32700}}                                                                                                              },
    {"huge offsets",                       {{0, 0, 100, 100}},               INT32_MIN, INT32_MAX, {}                                                },
    {"boxes dropped, one left",
     {{0, 0, 10, 10}, {100, 100, 110, 110}},
     32700,                                                                             32700,
     {{32700, 32700, 32710, 32710}}                                                                                                                  },
    {"bands alike once boxes are dropped",
     {{0, 0, 1, 5}, {10, 0, 20, 5}, {-5, 5, 1, 10}, {10, 5, 20, 10}},
     -32768,
     0,                                                                                            {{-32758, 0, -32748, 10}}                         },
    {"bands alike once clamped",
     {{-3, 0, 1, 5}, {10, 0, 20, 5}, {-5, 5, 1, 10}, {10, 5, 20, 10}},
     -32766,
     0,                                                                                            {{-32767, 0, -32765, 10}, {-32756, 0, -32746, 10}}},
    {"corner notch left empty",
     {{0, 0, 10, 10}, {20, 20, 30, 30}},
     32750,                                                                             32750,
     {{32750, 32750, 32760, 32760}}                                                                                                                  },
    {"nothing left in the notch",          {{10, 0, 20, 5}, {0, 10, 5, 20}}, -32772,    -32772,    {}                                                },
};

void PrintTo(const ClampCase &c, std::ostream *out) {
    *out << c.name;
}

class RegionClampTest : public testing::TestWithParam<ClampCase> {};

TEST_P(RegionClampTest, CutsAtTheCoordinateLimits) {
    const ClampCase &c = GetParam();
    RegionOwner region = Own(RegionFromRectangles(ToRectangles(c.region), kUnsorted));
    RegionTranslateClamped(region.get(), c.dx, c.dy);
    EXPECT_TRUE(IsValidRegion(region.get()));
    EXPECT_EQ(BoxesOf(region.get()), c.expected) << Describe(region.get());
}

INSTANTIATE_TEST_SUITE_P(Cases, RegionClampTest, testing::ValuesIn(kClampCases));

// ---------------------------------------------------------------------------------------------
// Rectangle lists and append-and-validate.

struct ListCase {
    const char *name;
    std::vector<Box> boxes;
    bool overlap; // whether any two boxes share a pixel
};

const ListCase kListCases[] = {
    {"single",                      {{0, 0, 4, 4}},                                     false},
    {"sorted disjoint",             {{0, 0, 4, 4}, {8, 0, 12, 4}, {0, 8, 4, 12}},       false},
    {"reversed",                    {{0, 8, 4, 12}, {8, 0, 12, 4}, {0, 0, 4, 4}},       false},
    {"overlapping pair",            {{0, 0, 10, 10}, {5, 5, 15, 15}},                   true },
    {"duplicates",                  {{2, 2, 6, 6}, {2, 2, 6, 6}, {2, 2, 6, 6}},         true },
    {"touching in a row",           {{10, 0, 20, 5}, {0, 0, 10, 5}, {20, 0, 30, 5}},    false},
    {"same row, different heights", {{0, 0, 4, 10}, {6, 0, 10, 4}, {12, 2, 16, 6}},     false},
    {"nested",                      {{0, 0, 30, 30}, {5, 5, 25, 25}, {10, 10, 20, 20}}, true },
    {"many overlapping columns",
     {{0, 0, 3, 30},
      {2, 5, 5, 25},
      {4, 10, 7, 20},
      {6, 0, 9, 30},
      {8, 12, 11, 18},
      {-4, 14, 40, 16}},
     true                                                                                    },
    {"negative and unsorted",
     {{-16, 0, -8, 8}, {-12, -16, -4, 2}, {-8, 4, 0, 12}, {-16, -16, -15, -15}},
     true                                                                                    },
};

void PrintTo(const ListCase &c, std::ostream *out) {
    *out << c.name;
}

bool AnyOverlap(const std::vector<Box> &boxes) {
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            const Box &a = boxes[i];
            const Box &b = boxes[j];
            if (a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2) {
                return true;
            }
        }
    }
    return false;
}

class RegionListTest : public testing::TestWithParam<ListCase> {};

TEST_P(RegionListTest, AppendThenValidateMatchesThePixels) {
    const ListCase &c = GetParam();
    ASSERT_EQ(AnyOverlap(c.boxes), c.overlap); // the table agrees with the oracle
    RegionOwner collected = Own(RegionNew(nullptr, 0));
    for (const Box &box : c.boxes) {
        RegionOwner one = Own(RegionNew(&box, 1));
        ASSERT_TRUE(RegionAppendBoxes(collected.get(), one.get()));
    }
    bool overlap = !c.overlap;
    ASSERT_TRUE(RegionValidateBoxes(collected.get(), &overlap));
    EXPECT_EQ(overlap, c.overlap);
    EXPECT_TRUE(IsValidRegion(collected.get()));
    EXPECT_TRUE(HasPixels(collected.get(), PixelSet::OfBoxes(c.boxes)));
}

TEST_P(RegionListTest, FromRectanglesMatchesThePixelsWhateverTheClaimedOrder) {
    const ListCase &c = GetParam();
    for (int ordering : {kUnsorted, 10, 14, RegionOrderYXBanded}) {
        SCOPED_TRACE(ordering);
        RegionOwner region = Own(RegionFromRectangles(ToRectangles(c.boxes), ordering));
        EXPECT_TRUE(IsValidRegion(region.get()));
        EXPECT_TRUE(HasPixels(region.get(), PixelSet::OfBoxes(c.boxes)));
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, RegionListTest, testing::ValuesIn(kListCases));

TEST(Region, BandedListsAreCoalescedAndTouchingBoxesMerged) {
    // Truly banded, with two alike bands in a row: taken as they are, then coalesced.
    const std::vector<Box> banded = {
        {0, 0, 4, 2},
        {6, 0, 8, 2},
        {0, 2, 4, 5},
        {6, 2, 8, 5},
        {0, 7, 3, 9}
    };
    RegionOwner region = Own(RegionFromRectangles(ToRectangles(banded), RegionOrderYXBanded));
    EXPECT_TRUE(IsValidRegion(region.get()));
    EXPECT_EQ(BoxesOf(region.get()), (std::vector<Box>{
                                         {0, 0, 4, 5},
                                         {6, 0, 8, 5},
                                         {0, 7, 3, 9}
    }));
    // Banded as the protocol allows, but touching: sorted out the long way.
    const std::vector<Box> touching = {
        {0, 0, 4, 2},
        {4, 0, 8, 2},
        {0, 2, 8, 5}
    };
    RegionOwner merged = Own(RegionFromRectangles(ToRectangles(touching), RegionOrderYXBanded));
    EXPECT_EQ(BoxesOf(merged.get()), (std::vector<Box>{
                                         {0, 0, 8, 5}
    }));
    EXPECT_EQ(merged->data, nullptr);
}

TEST(Region, FromRectanglesCutsAtTheLimitAndDropsEmptyRectangles) {
    const std::vector<xRectangle> rects = {
        {32000, 5, 2000, 10},
        {0,     0, 0,    10},
        {3,     3, 7,    0 },
        {32767, 0, 5,    5 }
    };
    RegionOwner region = Own(RegionFromRectangles(rects, kUnsorted));
    EXPECT_EQ(BoxesOf(region.get()), (std::vector<Box>{
                                         {32000, 5, 32767, 15}
    }));
    EXPECT_EQ(region->data, nullptr);
    const std::vector<xRectangle> none = {
        {0, 0, 0, 0},
        {5, 5, 0, 3}
    };
    RegionOwner empty = Own(RegionFromRectangles(none, RegionOrderYXBanded));
    EXPECT_EQ(empty->data, &RegionEmptyData);
    RegionOwner zero = Own(RegionFromRectangles({}, kUnsorted));
    EXPECT_FALSE(RegionNotEmpty(zero.get()));
    const std::vector<xRectangle> extreme = {
        {-32768, -32768, 65535, 65535},
        {0,      0,      1,     1    }
    };
    RegionOwner whole = Own(RegionFromRectangles(extreme, kUnsorted));
    EXPECT_EQ(BoxesOf(whole.get()), (std::vector<Box>{
                                        {-32768, -32768, 32767, 32767}
    }));
}

TEST(Region, ValidateTakesBoxesWrittenStraightIntoTheBlock) {
    // As a caller filling a reserved block itself would: any order, overlaps, an empty box.
    const std::vector<Box> written = {
        {5,  5, 9, 9 },
        {0,  0, 4, 4 },
        {7,  7, 7, 12},
        {2,  2, 6, 6 },
        {-4, 8, 1, 9 }
    };
    RegionOwner region = Own(RegionNew(nullptr, 8));
    ASSERT_NE(region->data, &RegionEmptyData);
    std::copy(written.begin(), written.end(), RegionBoxPtr(region->data));
    region->data->numRects = static_cast<std::int32_t>(written.size());
    region->extents = {0, 0, 0, 0}; // not known to be banded
    bool overlap = false;
    ASSERT_TRUE(RegionValidateBoxes(region.get(), &overlap));
    EXPECT_TRUE(overlap);
    EXPECT_TRUE(IsValidRegion(region.get()));
    EXPECT_TRUE(
        HasPixels(region.get(), PixelSet::OfBoxes({
                                    {5,  5, 9, 9},
                                    {0,  0, 4, 4},
                                    {2,  2, 6, 6},
                                    {-4, 8, 1, 9}
    })));

    RegionOwner flat = Own(RegionNew(nullptr, 4));
    RegionBoxPtr(flat->data)[0] = {3, 3, 3, 8};
    RegionBoxPtr(flat->data)[1] = {1, 1, 6, 1};
    flat->data->numRects = 2;
    ASSERT_TRUE(RegionValidateBoxes(flat.get(), &overlap));
    EXPECT_FALSE(RegionNotEmpty(flat.get()));
    EXPECT_TRUE(IsValidRegion(flat.get()));
}

TEST(Region, AppendingInBandedOrderKeepsTheRegionValid) {
    RegionOwner top = FromBoxes({
        {0, 0, 4,  4},
        {8, 0, 12, 4}
    });
    RegionOwner bottom = FromBoxes({
        {0, 10, 4,  14},
        {8, 10, 12, 14}
    });
    RegionOwner collected = Own(RegionNew(nullptr, 0));
    ASSERT_TRUE(RegionAppendBoxes(collected.get(), bottom.get()));
    ASSERT_TRUE(RegionAppendBoxes(collected.get(), top.get())); // before: prepended
    EXPECT_LT(collected->extents.x1, collected->extents.x2);
    RegionOwner right = FromBoxes({
        {20, 10, 24, 14}
    });
    ASSERT_TRUE(RegionAppendBoxes(collected.get(), right.get())); // same band, to the right
    EXPECT_LT(collected->extents.x1, collected->extents.x2);
    bool overlap = true;
    ASSERT_TRUE(RegionValidateBoxes(collected.get(), &overlap));
    EXPECT_FALSE(overlap);
    EXPECT_TRUE(IsValidRegion(collected.get()));
    EXPECT_TRUE(HasPixels(
        collected.get(),
        PixelSet::OfBoxes({
            {0,  0,  4,  4 },
            {8,  0,  12, 4 },
            {0,  10, 4,  14},
            {8,  10, 12, 14},
            {20, 10, 24, 14}
    })));
}

// ---------------------------------------------------------------------------------------------
// The band engine and span sorting.

// Band routine that keeps the first band's boxes on the shared rows.
bool KeepFirstBand(Region *dst, const Box *band1, const Box *band1End, const Box *, const Box *,
                   int y1, int y2, bool *) {
    for (; band1 != band1End; ++band1) {
        if (dst->data->numRects == dst->data->size) {
            RegionGrowBoxes(dst, 1);
        }
        RegionBoxPtr(dst->data)[dst->data->numRects++] = {band1->x1, PixelSet::S(y1), band1->x2,
                                                          PixelSet::S(y2)};
    }
    return true;
}

TEST(Region, BandOperatorSplitsAndCoalescesBandsBackTogether) {
    // Cutting a into the bands of b and keeping a everywhere must give a back exactly.
    const std::vector<Box> boxesA = {
        {0, 0,  4,  20},
        {8, 0,  12, 20},
        {0, 20, 12, 24}
    };
    RegionOwner a = FromBoxes(boxesA);
    RegionOwner b = FromBoxes({
        {-4, 2,  2,  5 },
        {3,  9,  30, 11},
        {1,  15, 2,  22}
    });
    RegionOwner d = Own(RegionNew(nullptr, 0));
    bool overlap = false;
    ASSERT_TRUE(
        RegionBandOperator(d.get(), a.get(), b.get(), KeepFirstBand, true, false, &overlap));
    RegionRecomputeExtents(d.get());
    EXPECT_TRUE(IsValidRegion(d.get()));
    EXPECT_EQ(BoxesOf(d.get()), BoxesOf(a.get()));
    EXPECT_FALSE(overlap);
    ASSERT_TRUE(
        RegionBandOperator(a.get(), a.get(), b.get(), KeepFirstBand, false, false, &overlap));
    RegionRecomputeExtents(a.get());
    EXPECT_TRUE(IsValidRegion(a.get()));
    // Keeping neither remainder leaves a on the rows b occupies.
    const PixelSet rowsOfB = PixelSet::OfBoxes({
        {kGridMin, 2,  kGridMax, 5 },
        {kGridMin, 9,  kGridMax, 11},
        {kGridMin, 15, kGridMax, 22}
    });
    EXPECT_TRUE(HasPixels(a.get(), Intersect(PixelSet::OfBoxes(boxesA), rowsOfB)));
}

struct SpanCase {
    const char *name;
    int count;
    int (*y)(int i, int count);
};

const SpanCase kSpanCases[] = {
    {"two",            2,    [](int i, int) { return 1 - i; }                  },
    {"short reversed", 8,    [](int i, int n) { return n - i; }                },
    {"sorted",         5000, [](int i, int) { return i; }                      },
    {"reversed",       5000, [](int i, int n) { return n - i; }                },
    {"all on one row", 5000, [](int,   int) { return 7; }                      },
    {"organ pipe",     5000, [](int i, int n) { return i < n / 2 ? i : n - i; }},
    {"sawtooth",       5000, [](int i, int) { return i % 17; }                 },
};

void PrintTo(const SpanCase &c, std::ostream *out) {
    *out << c.name;
}

class SpanSortTest : public testing::TestWithParam<SpanCase> {};

TEST_P(SpanSortTest, SortsByRowThenColumnKeepingEachWidth) {
    const SpanCase &c = GetParam();
    std::vector<xPoint> points;
    std::vector<std::int32_t> widths;
    for (int i = 0; i < c.count; ++i) {
        points.push_back({static_cast<std::int16_t>((i * 7919) % 101 - 50),
                          static_cast<std::int16_t>(c.y(i, c.count))});
        widths.push_back(i); // the width names the span it belongs to
    }
    const std::vector<xPoint> original = points;
    SortSpanList(points, widths);
    std::vector<bool> seen(c.count, false);
    for (int i = 0; i < c.count; ++i) {
        const int from = widths[i];
        ASSERT_TRUE(from >= 0 && from < c.count && !seen[from]);
        seen[from] = true;
        EXPECT_EQ(points[i].x, original[from].x);
        EXPECT_EQ(points[i].y, original[from].y);
        if (i > 0) {
            const xPoint &p = points[i - 1];
            ASSERT_TRUE(p.y < points[i].y || (p.y == points[i].y && p.x <= points[i].x))
                << "at " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, SpanSortTest, testing::ValuesIn(kSpanCases));

// ---------------------------------------------------------------------------------------------
// Seeded random shapes against the oracle. TX_REGION_SEED repeats a run.

unsigned TestSeed() {
    if (const char *text = std::getenv("TX_REGION_SEED")) {
        return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
    }
    return static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
}

std::vector<Box> RandomBoxes(std::mt19937 &rng, int maxCount) {
    std::uniform_int_distribution<int> count(0, maxCount);
    std::uniform_int_distribution<int> coordinate(kGridMin, kGridMax - 1);
    std::uniform_int_distribution<int> size(1, 12);
    std::vector<Box> boxes(count(rng));
    for (Box &b : boxes) {
        int x = coordinate(rng);
        int y = coordinate(rng);
        b = {PixelSet::S(x), PixelSet::S(y), PixelSet::S(std::min(x + size(rng), kGridMax)),
             PixelSet::S(std::min(y + size(rng), kGridMax))};
    }
    return boxes;
}

TEST(RegionRandom, OperationsMatchThePixelOracle) {
    const unsigned seed = TestSeed();
    std::printf("region random test seed: %u (TX_REGION_SEED=%u repeats it)\n", seed, seed);
    RecordProperty("seed", std::to_string(seed));
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> small(-6, 6);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Mostly small shapes, now and then many boxes and bands.
        const int most = round % 10 == 0 ? 60 : 12;
        const std::vector<Box> boxesA = RandomBoxes(rng, most);
        const std::vector<Box> boxesB = RandomBoxes(rng, most);
        const PixelSet pa = PixelSet::OfBoxes(boxesA);
        const PixelSet pb = PixelSet::OfBoxes(boxesB);
        RegionOwner a = FromBoxes(boxesA);
        RegionOwner b = FromBoxes(boxesB);
        RegionOwner d = Own(RegionNew(nullptr, 0));

        ASSERT_TRUE(RegionUnion(d.get(), a.get(), b.get()));
        ASSERT_TRUE(IsValidRegion(d.get()));
        ASSERT_TRUE(HasPixels(d.get(), Union(pa, pb)));
        ASSERT_TRUE(RegionIntersection(d.get(), a.get(), b.get()));
        ASSERT_TRUE(IsValidRegion(d.get()));
        ASSERT_TRUE(HasPixels(d.get(), Intersect(pa, pb)));
        ASSERT_TRUE(RegionSubtraction(d.get(), a.get(), b.get()));
        ASSERT_TRUE(IsValidRegion(d.get()));
        ASSERT_TRUE(HasPixels(d.get(), Minus(pa, pb)));

        // Chained, in place: ((a ∪ b) − a) ∩ b = b − a.
        RegionOwner chain = FromBoxes(boxesA);
        ASSERT_TRUE(RegionUnion(chain.get(), chain.get(), b.get()));
        ASSERT_TRUE(RegionSubtraction(chain.get(), chain.get(), a.get()));
        ASSERT_TRUE(RegionIntersection(chain.get(), b.get(), chain.get()));
        ASSERT_TRUE(IsValidRegion(chain.get()));
        ASSERT_TRUE(HasPixels(chain.get(), Minus(pb, pa)));

        Box frame = {PixelSet::S(kGridMin + 2), PixelSet::S(kGridMin + 1),
                     PixelSet::S(kGridMax - 3), PixelSet::S(kGridMax - 5)};
        ASSERT_TRUE(RegionInverse(d.get(), a.get(), &frame));
        ASSERT_TRUE(IsValidRegion(d.get()));
        ASSERT_TRUE(HasPixels(d.get(), Minus(PixelSet::OfBox(frame), pa)));

        std::vector<Box> probes = RandomBoxes(rng, 8);
        for (const Box &probe : probes) {
            auto [in, total] = pa.CountIn(probe);
            int expected = in == 0 ? RectangleOut : in == total ? RectangleIn : RectanglePart;
            ASSERT_EQ(RegionContainsRect(a.get(), &probe), expected)
                << "probe (" << probe.x1 << "," << probe.y1 << ")-(" << probe.x2 << "," << probe.y2
                << ") " << Describe(a.get());
        }
        for (int k = 0; k < 20; ++k) {
            std::uniform_int_distribution<int> coordinate(kGridMin, kGridMax - 1);
            int x = coordinate(rng);
            int y = coordinate(rng);
            ASSERT_EQ(RegionPointIn(a.get(), x, y, nullptr), pa.Has(x, y)) << x << "," << y;
        }

        // Shift inside the grid only, so the oracle can follow.
        PixelSet shifted;
        int dx = small(rng);
        int dy = small(rng);
        bool fits = true;
        pa.ForEach([&](int x, int y) {
            fits = fits && x + dx >= kGridMin && x + dx < kGridMax && y + dy >= kGridMin &&
                   y + dy < kGridMax;
        });
        if (fits) {
            RegionTranslateClamped(a.get(), dx, dy);
            ASSERT_TRUE(IsValidRegion(a.get()));
            ASSERT_TRUE(HasPixels(a.get(), pa.Translated(dx, dy)));
        }

        // The same boxes collected one by one, then validated.
        RegionOwner collected = Own(RegionNew(nullptr, 0));
        for (const Box &box : boxesB) {
            Region one;
            RegionInitInPlace(&one, &box, 0);
            ASSERT_TRUE(RegionAppendBoxes(collected.get(), &one));
            RegionUninit(&one);
        }
        bool overlap = false;
        ASSERT_TRUE(RegionValidateBoxes(collected.get(), &overlap));
        ASSERT_TRUE(IsValidRegion(collected.get(), true));
        ASSERT_TRUE(HasPixels(collected.get(), pb));
        ASSERT_EQ(overlap, AnyOverlap(boxesB));
    }
}

// ---------------------------------------------------------------------------------------------
// The local band walk (only the bands beside the other operand's rows) against the full walk:
// the same boxes in the same bands with the same extents, for every operation and aliasing.

// A region of many thin bands, so most of them lie above or below a probe box.
RegionOwner RandomBandedRegion(std::mt19937 &rng) {
    std::uniform_int_distribution<int> kind(0, 9);
    const int k = kind(rng);
    if (k == 0) {
        return Own(RegionNew(nullptr, 0)); // empty
    }
    std::uniform_int_distribution<int> coordinate(kGridMin, kGridMax - 1);
    std::uniform_int_distribution<int> width(1, 20);
    std::uniform_int_distribution<int> height(1, k < 5 ? 2 : 6);
    std::uniform_int_distribution<int> count(1, 40);
    std::vector<Box> boxes(count(rng));
    for (Box &b : boxes) {
        const int x = coordinate(rng);
        const int y = coordinate(rng);
        b = {PixelSet::S(x), PixelSet::S(y), PixelSet::S(std::min(x + width(rng), kGridMax)),
             PixelSet::S(std::min(y + height(rng), kGridMax))};
    }
    if (k == 1) {
        // Stacked equal boxes: one box, or bands that coalesce again when a cut is undone.
        for (Box &b : boxes) {
            b.x1 = 3;
            b.x2 = 17;
        }
    }
    return FromBoxes(boxes);
}

// The region's band edges, for probes that start or end exactly on one.
std::vector<int> BandEdges(const Region *region) {
    std::vector<int> edges;
    for (const Box &b : RegionBoxes(region)) {
        edges.push_back(b.y1);
        edges.push_back(b.y2);
    }
    return edges;
}

Box RandomProbe(std::mt19937 &rng, const Region *region) {
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_int_distribution<int> coordinate(kGridMin, kGridMax - 1);
    std::uniform_int_distribution<int> size(1, 16);
    const int x = coordinate(rng);
    int y = coordinate(rng);
    int h = size(rng);
    const std::vector<int> edges = BandEdges(region);
    const int k = kind(rng);
    if (!edges.empty() && k <= 2) {
        std::uniform_int_distribution<std::size_t> pick(0, edges.size() - 1);
        y = edges[pick(rng)];
        if (k == 1) {
            h = std::max(1, edges[pick(rng)] - y); // both edges on band edges when it can
        } else if (k == 2 && y > kGridMin) {
            y -= h; // ending on a band edge
            y = std::max(y, kGridMin);
        }
    } else if (k == 3) {
        // Wholly outside the extents, above or below.
        Box e = RegionExtents(region);
        y = (rng() & 1) != 0 ? e.y2 + (rng() % 3) : e.y1 - h - static_cast<int>(rng() % 3);
    } else if (k == 4) {
        // Across everything.
        return {PixelSet::S(kGridMin), PixelSet::S(kGridMin), PixelSet::S(kGridMax),
                PixelSet::S(kGridMax)};
    }
    y = std::clamp(y, kGridMin, kGridMax - 1);
    return {PixelSet::S(x), PixelSet::S(y), PixelSet::S(std::min(x + size(rng), kGridMax)),
            PixelSet::S(std::min(y + h, kGridMax))};
}

struct WalkKind {
    const char *name;
    RegionBandRoutine routine;
    bool keep1;
    bool keep2;
};
const WalkKind kWalks[] = {
    {"union", RegionUnionBand, true, true},
    {"intersection", RegionIntersectBand, false, false},
    {"subtraction", RegionSubtractBand, true, false},
};

testing::AssertionResult SameRegion(const Region *got, const Region *want) {
    // An empty region's extents are any empty box (where its record last was).
    if (!RegionNotEmpty(got) && !RegionNotEmpty(want) && got->data == want->data) {
        return testing::AssertionSuccess();
    }
    const bool sameForm = (got->data == nullptr) == (want->data == nullptr) &&
                          RegionNotEmpty(got) == RegionNotEmpty(want);
    if (sameForm && BoxesOf(got) == BoxesOf(want) && got->extents == want->extents) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "got " << Describe(got) << "\nwant " << Describe(want);
}

// The full walk's result as the public operations finish it.
RegionOwner FullWalk(const Region *reg1, const Region *reg2, const WalkKind &walk) {
    RegionOwner full = Own(RegionNew(nullptr, 0));
    bool overlap = false;
    RegionBandOperator(full.get(), reg1, reg2, walk.routine, walk.keep1, walk.keep2, &overlap);
    RegionRecomputeExtents(full.get());
    return full;
}

TEST(RegionRandom, LocalBandWalkGivesTheFullWalksRegion) {
    const unsigned seed = TestSeed();
    std::printf("region local walk seed: %u (TX_REGION_SEED=%u repeats it)\n", seed, seed);
    RecordProperty("seed", std::to_string(seed));
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RegionOwner many = RandomBandedRegion(rng);
        // Mostly one box (a window's), now and then a small region of a few boxes.
        const Box probe = RandomProbe(rng, many.get());
        RegionOwner other = round % 4 == 3 ? FromBoxes(RandomBoxes(rng, 4))
                                           : Own(RegionNew(&probe, 0));
        SCOPED_TRACE("many " + Describe(many.get()) + "\nother " + Describe(other.get()));
        for (const WalkKind &walk : kWalks) {
            SCOPED_TRACE(walk.name);
            for (bool manyFirst : {true, false}) {
                const Region *reg1 = manyFirst ? many.get() : other.get();
                const Region *reg2 = manyFirst ? other.get() : many.get();
                RegionOwner want = FullWalk(reg1, reg2, walk);
                ASSERT_TRUE(IsValidRegion(want.get()));
                bool overlap = false;
                // Into a separate region holding boxes of its own.
                RegionOwner got = FromBoxes({{0, 0, 5, 5}, {7, 9, 9, 11}});
                RegionBandOperatorLocal(got.get(), reg1, reg2, walk.routine, walk.keep1,
                                        walk.keep2, &overlap);
                RegionRecomputeExtents(got.get());
                ASSERT_TRUE(SameRegion(got.get(), want.get())) << "separate, many first "
                                                               << manyFirst;
                // In place, over either operand.
                for (bool intoMany : {true, false}) {
                    RegionOwner copy1 = Own(RegionNew(nullptr, 0));
                    RegionOwner copy2 = Own(RegionNew(nullptr, 0));
                    RegionCopyFrom(copy1.get(), reg1);
                    RegionCopyFrom(copy2.get(), reg2);
                    Region *into = (intoMany == manyFirst) ? copy1.get() : copy2.get();
                    RegionBandOperatorLocal(into, copy1.get(), copy2.get(), walk.routine,
                                            walk.keep1, walk.keep2, &overlap);
                    RegionRecomputeExtents(into);
                    ASSERT_TRUE(IsValidRegion(into));
                    ASSERT_TRUE(SameRegion(into, want.get()))
                        << "in place into many " << intoMany << ", many first " << manyFirst;
                }
            }
        }
        // The public operations, which take the local walk, in place over the big region as
        // the clip code calls them.
        RegionOwner d = Own(RegionNew(nullptr, 0));
        RegionCopyFrom(d.get(), many.get());
        ASSERT_TRUE(RegionSubtraction(d.get(), d.get(), other.get()));
        ASSERT_TRUE(SameRegion(d.get(), FullWalk(many.get(), other.get(), kWalks[2]).get()));
        RegionCopyFrom(d.get(), many.get());
        ASSERT_TRUE(RegionUnion(d.get(), d.get(), other.get()));
        ASSERT_TRUE(SameRegion(d.get(), FullWalk(many.get(), other.get(), kWalks[0]).get()));
        RegionCopyFrom(d.get(), many.get());
        ASSERT_TRUE(RegionIntersection(d.get(), d.get(), other.get()));
        ASSERT_TRUE(SameRegion(d.get(), FullWalk(many.get(), other.get(), kWalks[1]).get()));
        ASSERT_TRUE(RegionInverse(d.get(), many.get(), &probe));
        RegionOwner box = Own(RegionNew(&probe, 0));
        ASSERT_TRUE(SameRegion(d.get(), FullWalk(box.get(), many.get(), kWalks[2]).get()));
    }
}

// ---------------------------------------------------------------------------------------------
// Bands of many boxes (a screen's clip among many small windows) met by bands of a few: the band
// routines skip and copy whole runs of the long band, which the shapes above rarely make.

// The grid, or a random frame in it, with many narrow holes: bands of a dozen boxes and more.
RegionOwner PerforatedRegion(std::mt19937 &rng, std::vector<Box> *holesOut, Box *frameOut) {
    std::uniform_int_distribution<int> column(kGridMin, kGridMax - 2);
    std::uniform_int_distribution<int> narrow(1, 3);
    std::uniform_int_distribution<int> tall(1, 24);
    std::uniform_int_distribution<int> holes(10, 90);
    std::uniform_int_distribution<int> inset(0, 6);
    const Box frame = {PixelSet::S(kGridMin + inset(rng)), PixelSet::S(kGridMin + inset(rng)),
                       PixelSet::S(kGridMax - inset(rng)), PixelSet::S(kGridMax - inset(rng))};
    std::vector<Box> list(holes(rng));
    for (Box &b : list) {
        const int x = column(rng);
        const int y = column(rng);
        b = {PixelSet::S(x), PixelSet::S(y), PixelSet::S(std::min(x + narrow(rng), kGridMax)),
             PixelSet::S(std::min(y + tall(rng), kGridMax))};
    }
    RegionOwner holeRegion = FromBoxes(list);
    RegionOwner region = Own(RegionNew(nullptr, 0));
    RegionInverse(region.get(), holeRegion.get(), &frame);
    *holesOut = list;
    *frameOut = frame;
    return region;
}

TEST(RegionRandom, WideBandsMatchThePixelOracle) {
    const unsigned seed = TestSeed();
    std::printf("region wide band seed: %u (TX_REGION_SEED=%u repeats it)\n", seed, seed);
    RecordProperty("seed", std::to_string(seed));
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (int round = 0; round < 600; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<Box> holes;
        Box frame{};
        RegionOwner wide = PerforatedRegion(rng, &holes, &frame);
        const PixelSet pw = Minus(PixelSet::OfBox(frame), PixelSet::OfBoxes(holes));
        ASSERT_TRUE(IsValidRegion(wide.get()));
        ASSERT_TRUE(HasPixels(wide.get(), pw));
        // The other operand: a window's box, a few boxes, a few wide boxes touching the holes'
        // edges, or another perforated region.
        std::vector<Box> otherBoxes;
        PixelSet po;
        RegionOwner other = Own(RegionNew(nullptr, 0));
        switch (round % 4) {
        case 0:
        case 1:
            otherBoxes = RandomBoxes(rng, round % 4 == 0 ? 1 : 5);
            other = FromBoxes(otherBoxes);
            po = PixelSet::OfBoxes(otherBoxes);
            break;
        case 2: {
            // Boxes whose sides lie on the holes' sides, so runs end exactly where they touch.
            std::uniform_int_distribution<std::size_t> pick(0, holes.size() - 1);
            for (int k = 0; k < 3; ++k) {
                const Box &a = holes[pick(rng)];
                const Box &b = holes[pick(rng)];
                const int x1 = std::min(a.x1, b.x2);
                const int x2 = std::max(a.x1, b.x2);
                if (x1 < x2) {
                    otherBoxes.push_back({PixelSet::S(x1), a.y1, PixelSet::S(x2), a.y2});
                }
            }
            other = FromBoxes(otherBoxes);
            po = PixelSet::OfBoxes(otherBoxes);
            break;
        }
        default: {
            std::vector<Box> otherHoles;
            Box otherFrame{};
            other = PerforatedRegion(rng, &otherHoles, &otherFrame);
            po = Minus(PixelSet::OfBox(otherFrame), PixelSet::OfBoxes(otherHoles));
            break;
        }
        }
        struct Op {
            const char *name;
            bool (*run)(Region *, const Region *, const Region *);
            PixelSet (*expect)(const PixelSet &, const PixelSet &);
        };
        const Op ops[] = {
            {"union", RegionUnion, [](const PixelSet &a, const PixelSet &b) { return Union(a, b); }},
            {"intersection", RegionIntersection,
             [](const PixelSet &a, const PixelSet &b) { return Intersect(a, b); }},
            {"subtraction", RegionSubtraction,
             [](const PixelSet &a, const PixelSet &b) { return Minus(a, b); }},
        };
        for (const Op &op : ops) {
            SCOPED_TRACE(op.name);
            for (bool wideFirst : {true, false}) {
                SCOPED_TRACE(wideFirst ? "wide first" : "wide second");
                const Region *reg1 = wideFirst ? wide.get() : other.get();
                const Region *reg2 = wideFirst ? other.get() : wide.get();
                const PixelSet want = wideFirst ? op.expect(pw, po) : op.expect(po, pw);
                RegionOwner separate = FromBoxes({{0, 0, 5, 5}, {7, 9, 9, 11}});
                ASSERT_TRUE(op.run(separate.get(), reg1, reg2));
                ASSERT_TRUE(IsValidRegion(separate.get()));
                ASSERT_TRUE(HasPixels(separate.get(), want));
                for (bool intoFirst : {true, false}) {
                    RegionOwner copy1 = Own(RegionNew(nullptr, 0));
                    RegionOwner copy2 = Own(RegionNew(nullptr, 0));
                    RegionCopyFrom(copy1.get(), reg1);
                    RegionCopyFrom(copy2.get(), reg2);
                    Region *into = intoFirst ? copy1.get() : copy2.get();
                    ASSERT_TRUE(op.run(into, copy1.get(), copy2.get()));
                    ASSERT_TRUE(IsValidRegion(into)) << "in place, into first " << intoFirst;
                    ASSERT_TRUE(HasPixels(into, want)) << "in place, into first " << intoFirst;
                }
            }
        }
    }
}

} // namespace
