// The colour-space conversions' fitting and rounding that a whole flo cannot isolate: the
// fixed-point YCbCr results, clamping of results below 0 and above the top, the 16-bit path with
// bit staging, the cube root, and coefficients large enough to overflow 32 bits.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/xie/elements/band_format.h"
#include "xie/elements/pixel_elements.h"
#include "xie/elements/technique_params.h"

namespace {

constexpr std::uint16_t CIELAB = 2;
constexpr std::uint16_t YCBCR = 6;

YccBlock YCbCr(double lR, double lG, double lB, double b0, double b1, double b2) {
    YccBlock block{};
    block.levels[0] = block.levels[1] = block.levels[2] = 256;
    block.luma[0] = static_cast<double>(static_cast<float>(lR));
    block.luma[1] = static_cast<double>(static_cast<float>(lG));
    block.luma[2] = static_cast<double>(static_cast<float>(lB));
    block.bias[0] = b0;
    block.bias[1] = b1;
    block.bias[2] = b2;
    return block;
}

// Three byte bands through the conversion; the three output bands.
template <typename Out>
std::vector<std::vector<Out>> RunBytes(bool toRgb, std::uint16_t technique, const void *params,
                                       const std::vector<std::vector<std::uint8_t>> &bands,
                                       const BandFormat out[3]) {
    const auto width = static_cast<std::uint32_t>(bands[0].size());
    const BandFormat in[3] = {Format(BYTE_PIXEL, 256, width), Format(BYTE_PIXEL, 256, width),
                              Format(BYTE_PIXEL, 256, width)};
    std::vector<std::vector<Out>> result(3, std::vector<Out>(width + 32));
    const void *src[3] = {bands[0].data(), bands[1].data(), bands[2].data()};
    void *dst[3] = {result[0].data(), result[1].data(), result[2].data()};
    EXPECT_TRUE(ConvertRGBLines(toRgb, technique, params, in, out, src, dst));
    return result;
}

TEST(ConvertRGB, YCbCrToRGBFixedPoints) {
    const YccBlock block = YCbCr(0.299, 0.587, 0.114, 0, 128, 128);
    const BandFormat out[3] = {Format(BYTE_PIXEL, 256, 3), Format(BYTE_PIXEL, 256, 3),
                               Format(BYTE_PIXEL, 256, 3)};
    const auto rgb = RunBytes<std::uint8_t>(true, YCBCR, &block,
                                            {
                                                {128, 255, 0  },
                                                {128, 128, 128},
                                                {128, 128, 128}
    },
                                            out);
    for (int band = 0; band < 3; ++band) {
        EXPECT_EQ(rgb[band][0], 128);
        EXPECT_EQ(rgb[band][1], 255);
        EXPECT_EQ(rgb[band][2], 0);
    }
}

TEST(ConvertRGB, IntegerResultsClampToZeroAndTop) {
    // Y 0 with Cr 255 gives a negative green and a red above the top.
    const YccBlock block = YCbCr(0.299, 0.587, 0.114, 0, 128, 128);
    const BandFormat out[3] = {Format(BYTE_PIXEL, 200, 2), Format(BYTE_PIXEL, 256, 2),
                               Format(BYTE_PIXEL, 256, 2)};
    const auto rgb = RunBytes<std::uint8_t>(true, YCBCR, &block,
                                            {
                                                {0,   255},
                                                {128, 128},
                                                {255, 255}
    },
                                            out);
    EXPECT_EQ(rgb[1][0], 0);   // 0 - 0.714 * 127: below 0
    EXPECT_EQ(rgb[0][1], 199); // above the top of 200 levels
}

TEST(ConvertRGB, SixteenBitPathPacksBits) {
    const YccBlock block = YCbCr(0.299, 0.587, 0.114, 0, 0, 0);
    const BandFormat out[3] = {Format(PAIR_PIXEL, 65536, 4), Format(BIT_PIXEL, 2, 4),
                               Format(BYTE_PIXEL, 256, 4)};
    std::vector<std::vector<std::uint16_t>> pairs(3, std::vector<std::uint16_t>(40));
    const BandFormat in[3] = {Format(BYTE_PIXEL, 256, 4), Format(BYTE_PIXEL, 256, 4),
                              Format(BYTE_PIXEL, 256, 4)};
    const std::vector<std::uint8_t> gray = {0, 255, 128, 10};
    // Red only: Cb < 0 clamps to 0 (bit clear), Cr > 0 sets the bit where red is set.
    const std::vector<std::uint8_t> zero(4, 0);
    const void *src[3] = {gray.data(), zero.data(), zero.data()};
    void *dst[3] = {pairs[0].data(), pairs[1].data(), pairs[2].data()};
    ASSERT_TRUE(ConvertRGBLines(false, YCBCR, &block, in, out, src, dst));
    EXPECT_NEAR(pairs[0][1], 0.299 * 65535, 2.0);
    EXPECT_EQ(pairs[1][0] & 0xF, 0); // Cb negative everywhere: clamped to 0
    const auto *cr = reinterpret_cast<const std::uint8_t *>(pairs[2].data());
    EXPECT_EQ(cr[0], 0);
    EXPECT_NEAR(cr[1], 127.5, 1.0);
}

TEST(ConvertRGB, HugeCoefficientsDoNotWrap) {
    // A bias of 1e6 levels: the fixed-point sum passes 2^31; the result stays clamped at the top
    // rather than wrapping negative.
    const YccBlock block = YCbCr(0.299, 0.587, 0.114, 1e6, 1e6, 1e6);
    const BandFormat out[3] = {Format(BYTE_PIXEL, 256, 1), Format(BYTE_PIXEL, 256, 1),
                               Format(BYTE_PIXEL, 256, 1)};
    const auto ycc = RunBytes<std::uint8_t>(false, YCBCR, &block, {{255}, {255}, {255}}, out);
    EXPECT_EQ(ycc[0][0], 255);
    EXPECT_EQ(ycc[1][0], 255);
    EXPECT_EQ(ycc[2][0], 255);
}

TEST(ConvertRGB, CubeRootKeepsSign) {
    EXPECT_EQ(XieCubeRoot(0.0), 0.0);
    EXPECT_NEAR(XieCubeRoot(-8.0), -2.0, 1e-6);
    EXPECT_NEAR(XieCubeRoot(1.0), 1.0, 1e-6);
    EXPECT_NEAR(XieCubeRoot(1e-9), 1e-3, 1e-8);
    EXPECT_NEAR(XieCubeRoot(1e12), 1e4, 1e-2);
    EXPECT_TRUE(std::isinf(XieCubeRoot(INFINITY)));
}

TEST(ConvertRGB, CieLabOfWhiteAndBlack) {
    CieBlock block{};
    block.matrix[0] = block.matrix[4] = block.matrix[8] = 1.0;
    const BandFormat in[3] = {Format(UNCONSTRAINED, 0, 2), Format(UNCONSTRAINED, 0, 2),
                              Format(UNCONSTRAINED, 0, 2)};
    const float x[2] = {1.0F, 0.0F};
    float out[3][2] = {};
    const void *src[3] = {x, x, x};
    void *dst[3] = {out[0], out[1], out[2]};
    ASSERT_TRUE(ConvertRGBLines(false, CIELAB, &block, in, in, src, dst));
    EXPECT_NEAR(out[0][0], 100.0F, 1e-4);
    EXPECT_NEAR(out[1][0], 0.0F, 1e-4);
    EXPECT_NEAR(out[0][1], -16.0F, 1e-4);
    // And back: L* 100 is the white point (1, 1, 1) through the identity.
    float back[3][2] = {};
    const void *lab[3] = {out[0], out[1], out[2]};
    void *rgb[3] = {back[0], back[1], back[2]};
    ASSERT_TRUE(ConvertRGBLines(true, CIELAB, &block, in, in, lab, rgb));
    EXPECT_NEAR(back[0][0], 1.0F, 1e-4);
    EXPECT_NEAR(back[2][0], 1.0F, 1e-4);
}

} // namespace
