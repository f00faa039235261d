// The codec's memory methods: objects and arrays kept per pool, freed one by one or all at
// once (ASan reports any block used after being freed or never given back).
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "xie/codecs/jpeg/jpeg.h"

namespace {

struct Pool {
    JpegMemoryMethods methods{};
    JpegMemoryPool pool{};
    Pool() { JpegSelectMemoryMethods(&methods, true); }
    ~Pool() { methods.freeAll(&pool); }
};

TEST(JpegMemoryMethods, FreeOneFindsOnlyItsOwnObjects) {
    Pool a;
    Pool b;
    void *object = a.methods.allocSmall(&a.pool, 100);
    ASSERT_NE(object, nullptr);
    std::memset(object, 0xAB, 100);
    int local = 0;
    EXPECT_EQ(b.methods.freeSmall(&b.pool, object), kJpegFailure);
    EXPECT_EQ(a.methods.freeSmall(&a.pool, &local), kJpegFailure);
    EXPECT_EQ(a.methods.freeSmall(&a.pool, object), 0);
    EXPECT_EQ(a.methods.freeSmall(&a.pool, object), kJpegFailure); // already gone

    JpegSampleArray samples = a.methods.allocSampleArray(&a.pool, 33, 7);
    JpegBlockArray blocks = a.methods.allocBlockArray(&a.pool, 5, 3);
    ASSERT_NE(samples, nullptr);
    ASSERT_NE(blocks, nullptr);
    for (int row = 0; row < 7; ++row) {
        std::memset(samples[row], row, 33);
    }
    for (int row = 0; row < 3; ++row) {
        std::memset(blocks[row], 0, 5 * sizeof(JpegBlock));
    }
    EXPECT_EQ(a.methods.freeBlockArray(&a.pool, reinterpret_cast<JpegBlockArray>(samples)),
              kJpegFailure);
    EXPECT_EQ(a.methods.freeSampleArray(&a.pool, samples), 0);
    EXPECT_EQ(a.methods.freeBlockArray(&a.pool, blocks), 0);
    EXPECT_EQ(a.pool.smallObjects, nullptr);
}

TEST(JpegMemoryMethods, FreeAllEmptiesThePoolForReuse) {
    Pool p;
    for (int round = 0; round < 2; ++round) {
        ASSERT_NE(p.methods.allocSmall(&p.pool, 10), nullptr);
        ASSERT_NE(p.methods.allocSampleArray(&p.pool, 4096, 40), nullptr);
        ASSERT_NE(p.methods.allocBlockArray(&p.pool, 100, 4), nullptr);
        p.methods.freeAll(&p.pool);
        EXPECT_EQ(p.pool.smallObjects, nullptr);
        EXPECT_EQ(p.pool.sampleArrays, nullptr);
        EXPECT_EQ(p.pool.blockArrays, nullptr);
    }
}

TEST(JpegMemoryMethods, ImpossibleSizesFail) {
    Pool p;
    EXPECT_EQ(p.methods.allocSampleArray(&p.pool, 0, 10), nullptr);
    EXPECT_EQ(p.methods.allocSampleArray(&p.pool, 10, 0), nullptr);
    EXPECT_EQ(p.methods.allocSampleArray(&p.pool, std::uint64_t{1} << 40, 2), nullptr);
    EXPECT_EQ(p.methods.allocBlockArray(&p.pool, std::uint64_t{1} << 40, 2), nullptr);
    EXPECT_EQ(p.methods.allocSmall(&p.pool, SIZE_MAX), nullptr);
    EXPECT_EQ(p.pool.smallObjects, nullptr); // nothing half-made is left behind
}

} // namespace
