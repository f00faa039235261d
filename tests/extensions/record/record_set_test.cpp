#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extensions/record/record_set.h"

namespace {

using Intervals = std::vector<RecordSetInterval>;

bool IsBitVector(RecordSetPtr set) {
    return set->operations <= 1; // tables 0 and 1
}

Intervals Iterate(RecordSetPtr set) {
    Intervals out;
    RecordSetInterval interval{};
    for (RecordSetIteratePosition p =
             RecordSetOps(set).IterateSet(set, RecordSetNoPosition, &interval);
         p != RecordSetNoPosition; p = RecordSetOps(set).IterateSet(set, p, &interval)) {
        out.push_back(interval);
    }
    return out;
}

// 4-byte aligned room for a set built in place.
struct Room {
    std::vector<std::uint32_t> words;
    explicit Room(std::size_t bytes) : words(bytes / 4 + 2, 0xDEADBEEF) {}
    void *At(std::size_t offset = 0) { return reinterpret_cast<char *>(words.data()) + offset; }
};

TEST(RecordSetTest, KindSizeAndContents) {
    struct Case {
        const char *what;
        Intervals in;
        bool bitVector;
        std::size_t size;
        Intervals iterated;
        std::vector<int> members;
        std::vector<int> nonMembers;
    } cases[] = {
        {"overlapping small",
         {{10, 20}, {15, 30}},
         true,                                            12,
         {{10, 30}},
         {10, 25, 30},
         {9, 31, 65535}                                                                                   },
        {"one long high range",    {{200, 65535}}, false, 12, {{200, 65535}}, {200, 65535},     {0, 199}  },
        {"adjacent above 255",
         {{300, 310}, {311, 320}},
         false,                                           16,
         {{300, 320}},
         {300, 311, 320},
         {299, 321}                                                                                       },
        {"one value: sizes equal", {{5, 5}},       false, 12, {{5, 5}},       {5},              {4, 6}    },
        {"words apart",
         {{1, 3}, {30, 31}},
         true,                                            12,
         {{1, 3}, {30, 31}},
         {1, 3, 31},
         {0, 4, 29, 32}                                                                                   },
        {"unsorted interval list",
         {{1000, 1001}, {3, 4}, {500, 999}},
         false,                                           20,
         {{3, 4}, {500, 1001}},
         {3, 999, 1001},
         {5, 499, 1002}                                                                                   },
        {"one small interval",     {{0, 255}},     false, 12, {{0, 255}},     {0, 31, 32, 255}, {256}     },
        {"two across words",
         {{0, 100}, {102, 255}},
         true,                                            40,
         {{0, 100}, {102, 255}},
         {0, 64, 100, 102, 255},
         {101, 256, -1}                                                                                   },
        {"nothing",                {},             false, 8,  {},             {},               {0, 65535}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int alignment = 0;
        const std::size_t size =
            RecordSetSize(c.in.data(), static_cast<int>(c.in.size()), &alignment);
        EXPECT_EQ(alignment, 4);
        EXPECT_EQ(size, c.size);
        RecordSetPtr own = RecordCreateSet(c.in.data(), static_cast<int>(c.in.size()), nullptr, 0);
        Room room(size);
        RecordSetPtr placed =
            RecordCreateSet(c.in.data(), static_cast<int>(c.in.size()), room.At(), size);
        ASSERT_NE(own, nullptr);
        ASSERT_EQ(placed, room.At());
        for (RecordSetPtr set : {own, placed}) {
            EXPECT_EQ(IsBitVector(set), c.bitVector);
            Intervals got = Iterate(set);
            ASSERT_EQ(got.size(), c.iterated.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].first, c.iterated[i].first);
                EXPECT_EQ(got[i].last, c.iterated[i].last);
            }
            for (int m : c.members) {
                EXPECT_TRUE(RecordSetOps(set).IsMember(set, m)) << m;
            }
            for (int m : c.nonMembers) {
                EXPECT_FALSE(RecordSetOps(set).IsMember(set, m)) << m;
            }
        }
        RecordSetOps(placed).DestroySet(placed); // in place: nothing to free
        RecordSetOps(own).DestroySet(own);
        // Nothing written past the set's size.
        EXPECT_EQ(room.words[size / 4], 0xDEADBEEFu);
    }
}

TEST(RecordSetTest, MemoryMisalignedOrShortGivesNoSet) {
    const Intervals in = {
        {10, 20},
        {15, 30}
    };
    Room room(64);
    EXPECT_EQ(RecordCreateSet(in.data(), 2, room.At(2), 60), nullptr);
    EXPECT_EQ(RecordCreateSet(in.data(), 2, room.At(), 11), nullptr);
    EXPECT_NE(RecordCreateSet(in.data(), 2, room.At(4), 12), nullptr);
}

TEST(RecordSetTest, RandomIntervalsAgainstStdSet) {
    // TX_RECORD_SET_SEED repeats a run; the seed is printed on every run so a failure can be.
    std::uint32_t seed = 0;
    if (const char *text = std::getenv("TX_RECORD_SET_SEED")) {
        seed = static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
    } else {
        seed = std::random_device{}();
    }
    std::printf("RecordSetTest seed: %u (TX_RECORD_SET_SEED=%u repeats it)\n", seed, seed);
    RecordProperty("seed", std::to_string(seed));
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    int kinds[2] = {0, 0};
    for (int round = 0; round < 400; ++round) {
        // Small and large value ranges, so both kinds are built.
        const int limit = round % 2 == 0 ? 300 : 65536;
        const int count = static_cast<int>(random() % 12);
        Intervals in;
        std::set<int> expected;
        for (int i = 0; i < count; ++i) {
            const int first = static_cast<int>(random() % limit);
            const int span = static_cast<int>(random() % (round % 3 == 0 ? 3000 : 40));
            const int last = std::min(first + span, limit - 1);
            in.push_back({static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(last)});
            for (int m = first; m <= last; ++m) {
                expected.insert(m);
            }
        }
        RecordSetPtr set = RecordCreateSet(in.data(), count, nullptr, 0);
        ASSERT_NE(set, nullptr);
        ++kinds[IsBitVector(set) ? 0 : 1];
        // Ascending, disjoint, not adjacent, covering exactly the expected members.
        std::set<int> seen;
        int previousLast = -2;
        for (const RecordSetInterval &interval : Iterate(set)) {
            ASSERT_LE(interval.first, interval.last);
            ASSERT_GT(static_cast<int>(interval.first), previousLast + 1);
            previousLast = interval.last;
            for (int m = interval.first; m <= interval.last; ++m) {
                seen.insert(m);
            }
        }
        ASSERT_EQ(seen, expected) << "round " << round;
        for (int probe = 0; probe < 200; ++probe) {
            const int m = static_cast<int>(random() % 65536);
            ASSERT_EQ(RecordSetOps(set).IsMember(set, m), expected.count(m) == 1) << m;
        }
        for (int m : expected) {
            ASSERT_TRUE(RecordSetOps(set).IsMember(set, m)) << m;
        }
        RecordSetOps(set).DestroySet(set);
    }
    EXPECT_GT(kinds[0], 0);
    EXPECT_GT(kinds[1], 0);
}

} // namespace
