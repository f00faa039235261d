// The Arithmetic, Math and Logical kernels on plain lines: the rounding into a band's levels at
// the edges the wire cannot isolate (single-precision limits, NaN, constants just below the
// levels), table reads of samples above the levels, sums that must not wrap, and the bit-range
// kernels that must leave every bit outside their run alone.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/raster_function.h"
#include "tests/xie/elements/byte_paths.h"
#include "xie/elements/arithmetic_logical.h"
#include "xie/protocol/xie_flo.h"
#include "xie/protocol/xie_protocol.h"

namespace {

struct BandGuard {
    ArithmeticBandPrivate band{};
    ~BandGuard() { FreeArithmeticBand(&band); }
};

TEST(ArithmeticRounding, RoundsHalfUpAndClampsIntoTheLevels) {
    struct Case {
        double t;
        std::uint32_t levels;
        std::uint32_t entry;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // clang-format off
    const Case cases[] = {
        {127.5, 256, 128},
        {127.49, 256, 127},
        {-0.4, 256, 0},
        {-1e30, 256, 0},
        {254.6, 256, 255},
        {1e300, 256, 255},
        {inf, 256, 255},
        {nan, 256, 0},          // Gamma on one level: 0/0
        {-nan, 256, 0},
        {3.0, 1, 0},
        // levels - 0.5 rounds up to the levels as a single: still levels - 1.
        {16777216.0, 16777216, 16777215},
        {16777215.0, 16777216, 16777215},
        {8388607.4, 16777216, 8388608}, // t + 0.5 is rounded to a single first
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << " into " << c.levels);
        EXPECT_EQ(RoundIntoLevels(c.t, c.levels), c.entry);
    }
}

TEST(ArithmeticRounding, IntegerConstants) {
    EXPECT_EQ(ArithmeticIntegerConstant(2.5, 256), 3U);
    EXPECT_EQ(ArithmeticIntegerConstant(-1.0, 256), 0U);
    EXPECT_EQ(ArithmeticIntegerConstant(300.0, 256), 255U);
    // Below the levels but rounding to them: the largest level, not one past it.
    EXPECT_EQ(ArithmeticIntegerConstant(255.7, 256), 255U);
    EXPECT_EQ(ArithmeticIntegerConstant(1.6, 2), 1U);
    EXPECT_EQ(ArithmeticIntegerConstant(std::nan(""), 256), 0U);
    EXPECT_EQ(ArithmeticIntegerConstant(std::ldexp(1.0, 128), 0), 0xFFFFFFFFU);
}

TEST(ArithmeticTables, SamplesAboveTheLevelsReadInsideTheTable) {
    BandGuard guard;
    ArithmeticBandPrivate &band = guard.band;
    ASSERT_EQ(SetupArithmeticBand(&band, BYTE_PIXEL, 100, ARITH_ADD, false, 5.0),
              KernelSetup::Ready);
    EXPECT_EQ(band.tableSize, 128U);
    std::vector<std::uint8_t> in(256);
    for (int v = 0; v < 256; ++v) {
        in[v] = static_cast<std::uint8_t>(v);
    }
    std::vector<std::uint8_t> out(256, 0xEE);
    band.kernel(out.data(), in.data(), 256, 0, &band);
    for (int v = 0; v < 256; ++v) {
        SCOPED_TRACE(v);
        const int index = v & 127;
        const int entry = index < 100 ? std::min(index + 5, 99) : 0;
        EXPECT_EQ(out[v], entry);
    }
    // The same through a table: Mul by 1 keeps the levels and reads 0 past them, on every
    // byte lookup path.
    BandGuard mul;
    ASSERT_EQ(SetupArithmeticBand(&mul.band, BYTE_PIXEL, 100, ARITH_MUL, false, 1.0),
              KernelSetup::Ready);
    ASSERT_NE(mul.band.table, nullptr);
    for (const ByteLookupPath path : ByteLookupPaths()) {
        const ByteLookupLimit limit(path);
        std::fill(out.begin(), out.end(), 0xEE);
        mul.band.kernel(out.data(), in.data(), 256, 0, &mul.band);
        for (int v = 0; v < 256; ++v) {
            SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path) << ", " << v);
            EXPECT_EQ(out[v], (v & 127) < 100 ? v & 127 : 0);
        }
    }
    // Pair samples against a table of 1024 entries, quad samples of any value.
    BandGuard pair;
    ASSERT_EQ(SetupMathBand(&pair.band, PAIR_PIXEL, 1000, MATH_SQRT), KernelSetup::Ready);
    const std::uint16_t pairs[3] = {0xFFFF, 1024 + 4, 4};
    std::uint16_t pairOut[3];
    pair.band.kernel(pairOut, pairs, 3, 0, &pair.band);
    EXPECT_EQ(pairOut[0], 0U); // entry 1023 lies past the levels
    EXPECT_EQ(pairOut[1], 2U);
    EXPECT_EQ(pairOut[2], 2U);
    BandGuard quad;
    ASSERT_EQ(SetupArithmeticBand(&quad.band, QUAD_PIXEL, 1 << 20, ARITH_MAX, false, 7.0),
              KernelSetup::Ready);
    const std::uint32_t quads[2] = {0xFFFFFFFFU, 3};
    std::uint32_t quadOut[2];
    quad.band.kernel(quadOut, quads, 2, 0, &quad.band);
    EXPECT_EQ(quadOut[0], 0xFFFFFU);
    EXPECT_EQ(quadOut[1], 7U);
}

TEST(ArithmeticTables, GammaOfOneLevelIsZeroNotAnUndefinedConversion) {
    BandGuard guard;
    ASSERT_EQ(SetupArithmeticBand(&guard.band, BYTE_PIXEL, 1, ARITH_GAMMA, false, 2.0),
              KernelSetup::Ready);
    EXPECT_EQ(guard.band.table[0], 0U);
}

TEST(ArithmeticTables, TooManyLevelsForATableAreRefused) {
    BandGuard guard;
    EXPECT_EQ(SetupArithmeticBand(&guard.band, QUAD_PIXEL, 0, ARITH_ADD, false, 1.0),
              KernelSetup::NoMemory);
    EXPECT_EQ(guard.band.table, nullptr);
    EXPECT_EQ(SetupArithmeticBand(&guard.band, BIT_PIXEL, 2, ARITH_ADD, false, 1.0),
              KernelSetup::NoKernel);
    EXPECT_EQ(SetupArithmeticBand(&guard.band, BYTE_PIXEL, 256, ARITH_MUL, true, 0.0),
              KernelSetup::NoKernel);
}

TEST(ArithmeticSources, QuadSumsSaturateWithoutWrapping) {
    BandGuard guard;
    ASSERT_EQ(SetupArithmeticBand(&guard.band, QUAD_PIXEL, 1 << 24, ARITH_ADD, true, 0.0),
              KernelSetup::Ready);
    const std::uint32_t a[3] = {0x80000000U, 5, 0xFFFFFFFFU};
    const std::uint32_t b[3] = {0x80000000U, 6, 1};
    std::uint32_t out[3];
    guard.band.sourcesKernel(out, a, b, 3, 0, &guard.band);
    EXPECT_EQ(out[0], 0xFFFFFFU);
    EXPECT_EQ(out[1], 11U);
    EXPECT_EQ(out[2], 0xFFFFFFU);
}

float FloatResult(std::uint8_t op, float s, double constant) {
    BandGuard guard;
    EXPECT_EQ(SetupArithmeticBand(&guard.band, UNCONSTRAINED, 0, op, false, constant),
              KernelSetup::Ready);
    float out = -12345.0F;
    guard.band.kernel(&out, &s, 1, 0, &guard.band);
    return out;
}

float MathResult(std::uint8_t op, float s) {
    BandGuard guard;
    EXPECT_EQ(SetupMathBand(&guard.band, UNCONSTRAINED, 0, op), KernelSetup::Ready);
    float out = -12345.0F;
    guard.band.kernel(&out, &s, 1, 0, &guard.band);
    return out;
}

TEST(ArithmeticFloats, DirectKernelsAtTheirEdges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(FloatResult(ARITH_DIV, 3.0F, 0.0), 3.0F); // divides by 1.0
    EXPECT_EQ(FloatResult(ARITH_DIV_REV, 0.0F, 2.0), 2.0F);
    EXPECT_EQ(FloatResult(ARITH_DIV_REV, nan, 2.0), 2.0F);
    EXPECT_EQ(FloatResult(ARITH_DIV_REV, 4.0F, 2.0), 0.5F);
    EXPECT_EQ(FloatResult(ARITH_MIN, 4.0F, 2.0), 2.0F);
    EXPECT_EQ(FloatResult(ARITH_MAX, 4.0F, 2.0), 4.0F);
    EXPECT_EQ(FloatResult(ARITH_GAMMA, 9.0F, 0.5), 3.0F);
    // A constant of 2^128 (the all-ones exponent) is the largest single, not an infinity.
    EXPECT_EQ(FloatResult(ARITH_ADD, 0.0F, std::ldexp(1.0, 128)),
              std::numeric_limits<float>::max());
    EXPECT_EQ(MathResult(MATH_LN, 0.0F), 0.0F);
    EXPECT_EQ(MathResult(MATH_LN, -0.0F), 0.0F);
    EXPECT_EQ(MathResult(MATH_LOG2, 8.0F), 3.0F);
    EXPECT_EQ(MathResult(MATH_SQRT, -1.0F), 0.0F);
    EXPECT_EQ(MathResult(MATH_SQRT, nan), 0.0F);
    EXPECT_EQ(MathResult(MATH_EXP, 100.0F), std::numeric_limits<float>::max());
    EXPECT_EQ(MathResult(MATH_SQUARE, -3.0F), 9.0F);
}

// --- Logical ---------------------------------------------------------------------------------

std::uint32_t Reference(int op, std::uint32_t c, std::uint32_t d) {
    return ApplyFunction(static_cast<unsigned>(op), c, d);
}

TEST(LogicalKernels, LineKernelsComputeEveryWord) {
    const std::uint32_t seed = std::random_device{}();
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    std::vector<std::uint32_t> d(11), c(11);
    for (std::size_t i = 0; i < d.size(); ++i) {
        d[i] = random();
        c[i] = random();
    }
    for (std::uint8_t op = 0; op < LOGICAL_OPERATORS; ++op) {
        SCOPED_TRACE(int{op});
        std::vector<std::uint32_t> out(12, 0xABABABABU);
        LogicalLineKernelFor(op, true)(out.data(), d.data(), c.data(), 330);
        for (std::size_t i = 0; i < 11; ++i) {
            EXPECT_EQ(out[i], Reference(op, c[i], d[i]));
        }
        EXPECT_EQ(out[11], 0xABABABABU);
        LogicalLineKernelFor(op, false)(out.data(), d.data(), &c[0], 32 * 11);
        for (std::size_t i = 0; i < 11; ++i) {
            EXPECT_EQ(out[i], Reference(op, c[0], d[i]));
        }
    }
}

TEST(LogicalKernels, RunKernelsTouchOnlyTheirBits) {
    // A byte run from pixel 3 of length 2 is bits 24 to 39.
    std::uint32_t line[3] = {0, 0, 0};
    const std::uint32_t ones = 0xFFFFFFFFU;
    LogicalRunKernelFor(6, false)(line, &ones, 2 << 3, 3 << 3);
    EXPECT_EQ(line[0], 0xFF000000U);
    EXPECT_EQ(line[1], 0x000000FFU);
    EXPECT_EQ(line[2], 0U);
    const std::uint32_t seed = std::random_device{}();
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    for (int trial = 0; trial < 200; ++trial) {
        const auto op = static_cast<std::uint8_t>(random() % 16);
        const std::uint32_t first = random() % 150;
        const std::uint32_t count = random() % (160 - first);
        const bool sources = (random() & 1U) != 0;
        std::uint32_t data[5], operand[5], out[5];
        for (int i = 0; i < 5; ++i) {
            data[i] = out[i] = random();
            operand[i] = random();
        }
        LogicalRunKernelFor(op, sources)(out, operand, count, first);
        for (std::uint32_t bit = 0; bit < 160; ++bit) {
            const std::uint32_t w = bit / 32;
            const std::uint32_t c = sources ? operand[w] : operand[0];
            const bool in = bit >= first && bit < first + count;
            const std::uint32_t want = in ? Reference(op, c, data[w]) : data[w];
            ASSERT_EQ((out[w] >> (bit % 32)) & 1U, (want >> (bit % 32)) & 1U)
                << "op " << int{op} << " bit " << bit << " run " << first << "+" << count;
        }
    }
}

TEST(LogicalKernels, ConstantWords) {
    struct Case {
        std::uint32_t levels;
        double constant;
        std::uint32_t word;
    };
    // clang-format off
    const Case cases[] = {
        {256, 255.0, 0xFFFFFFFFU},
        {16, 255.0, 0x0F0F0F0FU},
        {65536, 0x1234, 0x12341234U},
        {2, 1.0, 0xFFFFFFFFU},
        {2, 0.4, 0},
        {2, 1.6, 0xFFFFFFFFU},   // rounds to 2, which is no level: the top one, 1
        {256, 255.7, 0xFFFFFFFFU},
        {1, 1.0, 0},
        {1 << 20, 77.0, 77},
        {1 << 24, 1e9, 0xFFFFFF},
        {256, -3.0, 0},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.constant << " on " << c.levels);
        EXPECT_EQ(LogicalConstantWord(c.levels, c.constant), c.word);
    }
}

TEST(LogicalKernels, BitTailCopiesOnlyItsRange) {
    std::uint32_t out[2] = {0, 0};
    const std::uint32_t source[2] = {0xFFFFFFFFU, 0xFFFFFFFFU};
    LogicalCopyBitTail(out, source, 10, 30);
    EXPECT_EQ(out[0], 0xC0000000U);
    EXPECT_EQ(out[1], 0x000000FFU);
}

} // namespace
