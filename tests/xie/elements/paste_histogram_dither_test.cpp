// The rounding of the Dither kernels and the histogram match's search over shapes with unusable
// weights (a hyperbolic constant that meets a level).
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "xie/elements/dither_kernels.h"
#include "xie/elements/histogram_match.h"

namespace {

BandFormat Format(std::uint8_t pixelClass, std::uint32_t levels, std::uint32_t width) {
    BandFormat f{};
    f.pixelClass = pixelClass;
    f.width = width;
    f.height = 1;
    f.levels = levels;
    const std::uint32_t bits = pixelClass == BIT_PIXEL    ? 1
                               : pixelClass == BYTE_PIXEL ? 8
                               : pixelClass == PAIR_PIXEL ? 16
                                                          : 32;
    f.stride = bits;
    f.pitch = (width * bits + 31) / 32 * 32;
    return f;
}

std::vector<std::uint8_t> Diffuse(std::uint8_t value, std::uint32_t outLevels, int lines) {
    const std::uint32_t width = 16;
    DitherBand band;
    const BandFormat out = Format(outLevels <= 2 ? BIT_PIXEL : BYTE_PIXEL, outLevels, width);
    EXPECT_TRUE(SetUpDiffusionBand(band, Format(BYTE_PIXEL, 256, width), out));
    std::vector<float> previous(width + 2, 0.0F);
    std::vector<float> current(width + 2, 0.0F);
    band.previous = previous.data();
    band.current = current.data();
    std::vector<std::uint8_t> in(width, value);
    std::vector<std::uint8_t> result(width * 4, 0xAA);
    for (int y = 0; y < lines; ++y) {
        band.diffusion(in.data(), result.data(), band);
        std::swap(band.previous, band.current);
    }
    band.previous = band.current = nullptr;
    return result;
}

TEST(DitherRounding, ErrorDiffusionKeepsLevelsInRange) {
    // 255 to six levels: the step is 51, and the top level is 5, never 6.
    const std::vector<std::uint8_t> top = Diffuse(255, 6, 3);
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(top[x], 5);
    }
    const std::vector<std::uint8_t> ones = Diffuse(255, 2, 2);
    EXPECT_EQ(ones[0], 0xFF);
    EXPECT_EQ(ones[1], 0xFF);
    const std::vector<std::uint8_t> zeros = Diffuse(0, 2, 2);
    EXPECT_EQ(zeros[0], 0);
    // One output level has no step to divide by: every pixel is level 0.
    const std::vector<std::uint8_t> single = Diffuse(200, 1, 1);
    EXPECT_EQ(single[0], 0);
    EXPECT_EQ(single[1], 0);
}

TEST(DitherRounding, OrderedFixedPointAndPassThrough) {
    DitherBand band;
    ASSERT_EQ(SetUpOrderedBand(band, Format(BYTE_PIXEL, 256, 8), Format(BIT_PIXEL, 2, 8), 1), 1);
    EXPECT_EQ(band.shift, 22U);
    EXPECT_EQ(band.scale, (1U << 22) / 255U);
    // Order 1: indices 0 and 1 give thresholds 2^22 / 4 and 3 * 2^22 / 4.
    EXPECT_EQ(band.matrix[1], 1U << 20);
    EXPECT_EQ(band.matrix[0], 3U << 20);
    FreeDitherBand(band);
    ASSERT_EQ(SetUpOrderedBand(band, Format(BYTE_PIXEL, 16, 8), Format(BYTE_PIXEL, 16, 8), 4), 1);
    EXPECT_TRUE(band.passThrough);
    EXPECT_EQ(SetUpOrderedBand(band, Format(BIT_PIXEL, 2, 8), Format(BIT_PIXEL, 2, 8), 4), -1);
}

TEST(HistogramMatch, WeightsThatAreNotFiniteCountAsZero) {
    // Constant -2 meets level 2: that weight would divide by zero.
    std::vector<float> p(8);
    HistogramShape(6, -2.0, 0, 0, p.data(), 8);
    EXPECT_EQ(p[2], 0.0F);
    for (float w : p) {
        EXPECT_TRUE(std::isfinite(w));
    }
}

TEST(HistogramMatch, UnorderedDistancesEndTheSearch) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> p = {1, nan, 1, 1};
    std::vector<std::uint32_t> table = {4, 3, 2, 1};
    MatchHistogramMatch(table.data(), p.data(), 4);
    for (std::uint32_t level : table) {
        EXPECT_LT(level, 4U);
    }
}

TEST(HistogramMatch, FlatShapeOnOneLevel) {
    std::vector<float> p(4);
    HistogramShape(2, 0, 0, 0, p.data(), 4);
    std::vector<std::uint32_t> table = {0, 0, 10, 0};
    MatchHistogramMatch(table.data(), p.data(), 4);
    EXPECT_EQ(table[0], 0U);
    EXPECT_EQ(table[2], 3U);
    EXPECT_EQ(table[3], 3U);
}

} // namespace
