// The integer DCT pair against the T.81 definition computed in double precision.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>

#include <gtest/gtest.h>

#include "tests/xie/codecs/jpeg_tool_support.h"
#include "xie/codecs/jpeg/jpeg.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double C(int u) {
    return u == 0 ? 1.0 / std::sqrt(2.0) : 1.0;
}

// F(u,v) = 1/4 C(u) C(v) sum f(x,y) cos((2x+1)u pi/16) cos((2y+1)v pi/16), with f level-shifted.
void ReferenceForward(const std::uint8_t samples[8][8], double out[64]) {
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            double sum = 0;
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    sum += (samples[y][x] - 128.0) * std::cos((2 * x + 1) * u * kPi / 16) *
                           std::cos((2 * y + 1) * v * kPi / 16);
                }
            }
            out[v * 8 + u] = 0.25 * C(u) * C(v) * sum;
        }
    }
}

double ReferenceInverse(const JpegCoef *coefficients, int x, int y) {
    double sum = 0;
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            sum += C(u) * C(v) * coefficients[v * 8 + u] * std::cos((2 * x + 1) * u * kPi / 16) *
                   std::cos((2 * y + 1) * v * kPi / 16);
        }
    }
    return 0.25 * sum + 128;
}

struct Block {
    std::uint8_t samples[8][8];
    JpegSample *rows[8];
    Block() {
        for (int y = 0; y < 8; ++y) {
            rows[y] = samples[y];
        }
    }
};

// The inverse transform of the coefficients is within one of the definition's value, clamped
// to a sample, at every pixel.
testing::AssertionResult InverseMatchesTheDefinition(const JpegCoef *coefficients) {
    Block block;
    InverseDct8x8(coefficients, block.rows, 0);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            double expected = std::clamp(ReferenceInverse(coefficients, x, y), 0.0, 255.0);
            if (std::abs(block.samples[y][x] - expected) > 1.0) {
                return testing::AssertionFailure()
                       << "at " << x << "," << y << ": " << int(block.samples[y][x])
                       << " against " << expected;
            }
        }
    }
    return testing::AssertionSuccess();
}

TEST(ForwardDct8x8, ConstantBlockHasOnlyItsTrueDcTerm) {
    for (int value : {0, 77, 128, 255}) {
        Block block;
        std::memset(block.samples, value, sizeof(block.samples));
        std::int32_t out[64];
        ForwardDct8x8(block.rows, 0, out);
        EXPECT_EQ(out[0], 8 * (value - 128)) << value;
        for (int k = 1; k < 64; ++k) {
            EXPECT_EQ(out[k], 0) << value << " at " << k;
        }
    }
}

TEST(ForwardDct8x8, GivesTrueCoefficientsWithinOne) {
    SCOPED_TRACE(testing::Message() << "noise seed " << jpegtest::TestSeed());
    std::mt19937 random(jpegtest::TestSeed());
    for (int round = 0; round < 200; ++round) {
        Block block;
        for (auto &row : block.samples) {
            for (std::uint8_t &sample : row) {
                sample = static_cast<std::uint8_t>(random() & 0xFF);
            }
        }
        std::int32_t out[64];
        ForwardDct8x8(block.rows, 0, out);
        double reference[64];
        ReferenceForward(block.samples, reference);
        for (int k = 0; k < 64; ++k) {
            ASSERT_LE(std::abs(out[k] - reference[k]), 1.0) << "round " << round << " k " << k;
        }
    }
}

TEST(InverseDct8x8, MatchesTheDefinitionWithinOneAndClampsToTheSampleRange) {
    SCOPED_TRACE(testing::Message() << "noise seed " << jpegtest::TestSeed());
    std::mt19937 random(jpegtest::TestSeed());
    for (int round = 0; round < 200; ++round) {
        JpegCoef coefficients[64] = {};
        // Mostly small terms as after quantisation, a few large ones that overflow the range.
        coefficients[0] = static_cast<JpegCoef>(int(random() % 2400) - 1200);
        for (int k = 1; k < 64; ++k) {
            if (random() % 3 == 0) {
                coefficients[k] = static_cast<JpegCoef>(int(random() % 200) - 100);
            }
        }
        ASSERT_TRUE(InverseMatchesTheDefinition(coefficients)) << "round " << round;
    }
}

// Blocks of coefficients all at the largest magnitude each narrow path takes, and just past it
// (16-bit lanes up to 1096 where the target has them, then 32 bits up to 1170, then 64 bits),
// with random signs: the worst cases for overflow (the sanitizer build traps it) still match
// the definition.
TEST(InverseDct8x8, LargestCoefficientsOnBothPathsMatchTheDefinition) {
    SCOPED_TRACE(testing::Message() << "noise seed " << jpegtest::TestSeed());
    std::mt19937 random(jpegtest::TestSeed());
    for (int magnitude : {1096, 1097, 1170, 1171}) {
        for (int round = 0; round < 50; ++round) {
            JpegCoef coefficients[64];
            for (JpegCoef &c : coefficients) {
                c = static_cast<JpegCoef>(random() % 2 == 0 ? magnitude : -magnitude);
            }
            ASSERT_TRUE(InverseMatchesTheDefinition(coefficients))
                << "magnitude " << magnitude << " round " << round;
        }
    }
}

TEST(InverseDct8x8, OutOfRangeResultsSaturate) {
    struct Case {
        JpegCoef dc;
        int expected;
    };
    // DC 1032 is 129 above the level shift; the extremes go far past it (a corrupt stream
    // can hold any 16-bit value).
    const Case cases[] = {
        {1032,   255},
        {-1040,  0  },
        {32767,  255},
        {-32768, 0  }
    };
    for (const Case &c : cases) {
        JpegCoef coefficients[64] = {};
        coefficients[0] = c.dc;
        Block block;
        InverseDct8x8(coefficients, block.rows, 0);
        for (auto &row : block.samples) {
            for (std::uint8_t sample : row) {
                ASSERT_EQ(sample, c.expected) << "DC " << c.dc;
            }
        }
    }
    JpegCoef extreme[64];
    std::fill(std::begin(extreme), std::end(extreme), JpegCoef{-32768});
    Block block;
    InverseDct8x8(extreme, block.rows, 0); // the 64-bit path, nothing overflows (UBSan)
}

} // namespace
