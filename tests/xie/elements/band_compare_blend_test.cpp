// The numeric edges of the band, Compare and Blend elements that the wire cannot isolate: a
// Blend result's way to its sample (NaN, infinities, negative and over-range values), the
// integer form of a Compare constant, and BandExtract's table entries.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "xie/elements/band_compare_blend.h"

namespace {

TEST(BlendStore, TruncatesThroughSixtyFourBitsAndKeepsTheLowBits) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        std::uint8_t byte;
        std::uint16_t pair;
        std::uint32_t quad;
    };
    // clang-format off
    const Case cases[] = {
        {254.99999,   254,  254,    254},           // truncation, never rounding
        {300.7,       44,   300,    300},           // past the levels: the low bits
        {-1.5,        255,  65535,  0xFFFFFFFFU},   // toward zero, then two's complement
        {-0.75,       0,    0,      0},
        {65536.0 * 65536.0 + 3.9, 3, 3, 3},         // beyond 32 bits: still the low bits
        {std::nan(""), 0,   0,      0},             // NaN gives 0
        {inf,         255,  65535,  0xFFFFFFFFU},   // saturates at the 64-bit limit
        {-inf,        0,    0,      0},
        {1e300,       255,  65535,  0xFFFFFFFFU},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(BlendStore<std::uint8_t>(c.value), c.byte);
        EXPECT_EQ(BlendStore<std::uint16_t>(c.value), c.pair);
        EXPECT_EQ(BlendStore<std::uint32_t>(c.value), c.quad);
    }
}

TEST(BlendStore, TheAlphaPlaneCaseGives254) {
    // d and k are singles, d x 255 slightly above 1: a source of 17 under alpha 255 and
    // constant 255 comes out just below 255.
    const double d = static_cast<float>(1.0 / 255.0);
    const double k = static_cast<float>(d * 255.0);
    EXPECT_EQ(BlendStore<std::uint8_t>((1.0 - 255.0 * d) * 17.0 + 255.0 * k), 254);
    EXPECT_EQ(BlendStore<std::uint8_t>((1.0 - 0.0 * d) * 17.0 + 0.0 * k), 17);
}

TEST(CompareIntegerConstant, FollowsTheBandsLevels) {
    struct Case {
        double constant;
        std::uint32_t levels;
        std::uint32_t expected;
    };
    // clang-format off
    const Case cases[] = {
        {-3.0,    256,   0},
        {0.0,     256,   0},
        {255.4,   256,   255},
        {255.5,   256,   255},
        {1000.0,  256,   255},
        {0.5,     2,     1},
        {0.49,    2,     0},
        {7.5,     256,   8},
        {std::ldexp(1.0, 128), 0, 0xFFFFFFFFU},  // 2^32 levels
        {4294967294.6, 0, 0xFFFFFFFFU},
        {65534.5, 65536, 65535},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.constant);
        EXPECT_EQ(CompareIntegerConstant(c.constant, c.levels), c.expected);
    }
}

TEST(BandExtractTableEntry, IsTruncSixtyFourKc) {
    EXPECT_EQ(BandExtractTableEntry(1, 0.299), 19);
    EXPECT_EQ(BandExtractTableEntry(255, 0.299), 4879);
    EXPECT_EQ(BandExtractTableEntry(3, -0.5), -96);
    EXPECT_EQ(BandExtractTableEntry(7, -0.013), -5); // toward zero, not down
    EXPECT_EQ(BandExtractTableEntry(65535, std::ldexp(1.0, 100)),
              std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(BandExtractTableEntry(65535, -std::ldexp(1.0, 100)),
              std::numeric_limits<std::int32_t>::min());
}

} // namespace

namespace {

TEST(CompareBytes, EveryOperatorOnWholeAndPartialWords) {
    // 70 pixels: two whole words and a partial one, samples around the constants.
    std::vector<std::uint8_t> line(70);
    for (std::size_t i = 0; i < line.size(); ++i) {
        line[i] = static_cast<std::uint8_t>(i * 37 % 256);
    }
    line[3] = 0;
    line[40] = 255;
    for (const double constant : {0.0, 100.0, 255.0}) {
        line[5] = static_cast<std::uint8_t>(constant);
        for (std::uint8_t op = 1; op <= 6; ++op) {
            SCOPED_TRACE(testing::Message() << "op " << int{op} << ", constant " << constant);
            std::vector<std::uint32_t> out(3, 0xDEADBEEF);
            CompareConstantLine(BYTE_PIXEL, op, 256, constant, line.data(), out.data(), 70);
            const auto c = static_cast<int>(constant);
            for (std::size_t x = 0; x < line.size(); ++x) {
                const int v = line[x];
                const bool want = op == 1   ? v < c
                                  : op == 2 ? v <= c
                                  : op == 3 ? v == c
                                  : op == 4 ? v != c
                                  : op == 5 ? v > c
                                            : v >= c;
                ASSERT_EQ((out[x / 32] >> (x % 32)) & 1U, want ? 1U : 0U) << x;
            }
        }
    }
}

} // namespace

namespace {

// value rounded to single precision through memory, which no optimiser leaves out: the
// reference keeps the roundings in every build.
double Single(double value) {
    volatile float single = static_cast<float>(value);
    return single;
}

TEST(BlendBytes, LongLinesMatchTheDoubleArithmetic) {
    // Long enough for the wide paths, with a tail: a constant through its table, a second
    // source through vectors, each pixel as the double arithmetic gives it.
    std::vector<std::uint8_t> first(1001);
    std::vector<std::uint8_t> second(first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        first[i] = static_cast<std::uint8_t>(i * 37 + 5);
        second[i] = static_cast<std::uint8_t>(i * 91 + 200);
    }
    for (const double alpha : {0.3, 0.5, 1.0 / 3.0}) {
        SCOPED_TRACE(alpha);
        const double w = Single(1.0 - alpha);
        const double k = Single(Single(alpha) * 77.0);
        std::vector<std::uint8_t> out(first.size());
        BlendConstantLine(BYTE_PIXEL, alpha, 77.0, first.data(), out.data(),
                          static_cast<std::uint32_t>(first.size()));
        for (std::size_t i = 0; i < first.size(); ++i) {
            ASSERT_EQ(out[i], static_cast<std::uint8_t>(static_cast<int>(first[i] * w + k))) << i;
        }
        BlendSourcesLine(BYTE_PIXEL, alpha, first.data(), second.data(), out.data(),
                         static_cast<std::uint32_t>(first.size()));
        for (std::size_t i = 0; i < first.size(); ++i) {
            const double value = w * first[i] + alpha * second[i];
            ASSERT_EQ(out[i], static_cast<std::uint8_t>(static_cast<int>(value))) << i;
        }
    }
}

} // namespace
