#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "lbx/delta.h"

namespace {

std::vector<std::uint8_t> Message(int length, std::uint8_t fill) {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(length), fill);
}

class DeltaCache : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(LbxDeltaCacheInit(&cache, 16, 64), 0); }
    void TearDown() override { LbxDeltaCacheFree(&cache); }
    LbxDeltaCache cache{};
};

TEST_F(DeltaCache, SeventeenthStoreOverwritesSlotZero) {
    for (int i = 0; i < 17; ++i) {
        auto message = Message(32, static_cast<std::uint8_t>(i));
        LbxDeltaAddOut(&cache, message.data(), 32);
    }
    EXPECT_EQ(cache.entries[0].buffer[0], 16);
    EXPECT_EQ(cache.entries[1].buffer[0], 1);
    EXPECT_EQ(cache.nextIndex, 1);
    EXPECT_EQ(cache.entriesInUse, 16);
}

TEST_F(DeltaCache, IdenticalMessageHasNoDifferences) {
    auto message = Message(32, 7);
    LbxDeltaAddOut(&cache, message.data(), 32);
    int index = -1;
    EXPECT_EQ(LbxDeltaFindBest(&cache, message.data(), 32, 8, &index), 0);
    EXPECT_EQ(index, 0);
}

TEST_F(DeltaCache, TiesGoToTheNewestEntry) {
    auto a = Message(32, 1);
    auto b = Message(32, 1);
    a[3] = 9;
    b[5] = 9;
    LbxDeltaAddOut(&cache, a.data(), 32);
    LbxDeltaAddOut(&cache, b.data(), 32);
    auto probe = Message(32, 1);
    int index = -1;
    EXPECT_EQ(LbxDeltaFindBest(&cache, probe.data(), 32, 8, &index), 1);
    EXPECT_EQ(index, 1);
}

TEST_F(DeltaCache, OnlyEntriesOfTheSameLengthWithinTheLimitMatch) {
    auto stored = Message(32, 0);
    LbxDeltaAddOut(&cache, stored.data(), 32);
    auto longer = Message(36, 0);
    auto distant = Message(32, 0);
    for (int i = 0; i < 9; ++i) {
        distant[i] = 1;
    }
    int index = -1;
    EXPECT_EQ(LbxDeltaFindBest(&cache, longer.data(), 36, 8, &index), -1);
    EXPECT_EQ(LbxDeltaFindBest(&cache, distant.data(), 32, 8, &index), -1);
}

TEST_F(DeltaCache, EncodeThenDecodeRebuildsTheMessage) {
    auto base = Message(40, 3);
    LbxDeltaAddOut(&cache, base.data(), 40);
    auto changed = base;
    changed[0] = 2;    // difference 255 (wraps)
    changed[39] = 200; // the last byte
    int index = -1;
    const int count = LbxDeltaFindBest(&cache, changed.data(), 40, 8, &index);
    ASSERT_EQ(count, 2);
    LbxDeltaPair pairs[2];
    LbxDeltaEncode(&cache, changed.data(), count, index, pairs);
    EXPECT_EQ(pairs[0].offset, 0);
    EXPECT_EQ(pairs[0].diff, 255);
    EXPECT_EQ(pairs[1].offset, 39);
    std::uint8_t *rebuilt = nullptr;
    ASSERT_EQ(LbxDeltaDecode(&cache, pairs, count, index, &rebuilt), 40);
    EXPECT_EQ(std::vector<std::uint8_t>(rebuilt, rebuilt + 40), changed);
    EXPECT_EQ(rebuilt, cache.entries[1].buffer); // the newest entry
    EXPECT_EQ(cache.nextIndex, 2);
}

TEST_F(DeltaCache, DecodingAgainstTheSlotAboutToBeOverwrittenChangesItInPlace) {
    for (int i = 0; i < 16; ++i) {
        auto message = Message(32, static_cast<std::uint8_t>(i));
        LbxDeltaAddIn(&cache, message.data(), 32);
    }
    ASSERT_EQ(cache.nextIndex, 0);
    const LbxDeltaPair pair{4, 1};
    std::uint8_t *rebuilt = nullptr;
    ASSERT_EQ(LbxDeltaDecode(&cache, &pair, 1, 0, &rebuilt), 32);
    EXPECT_EQ(rebuilt, cache.entries[0].buffer);
    EXPECT_EQ(rebuilt[4], 1);
    EXPECT_EQ(rebuilt[5], 0);
    EXPECT_EQ(cache.nextIndex, 1);
}

TEST(DeltaCacheOff, ZeroEntriesAllocateNothing) {
    LbxDeltaCache cache{};
    ASSERT_EQ(LbxDeltaCacheInit(&cache, 0, 64), 0);
    EXPECT_EQ(cache.entryCount, 0);
    EXPECT_EQ(cache.maximumLength, 0);
    EXPECT_EQ(cache.entries, nullptr);
    LbxDeltaCacheFree(&cache);
}

} // namespace
