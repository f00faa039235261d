// The rounding and index rules of the Point and Constrain kernels that a whole flo cannot
// isolate: fractional and non-finite floats, saturating fixed-point set-up, inverted ranges,
// and lookups of samples beyond a table's length.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "tests/xie/elements/band_format.h"
#include "tests/xie/elements/byte_paths.h"
#include "xie/elements/pixel_elements.h"
#include "xie/elements/technique_params.h"
#include "xie/numeric.h"

namespace {

constexpr std::uint16_t CLIP_SCALE = 2;
constexpr std::uint16_t HARD_CLIP = 4;

ClipScaleBlock ClipScale(double iL, double iH, std::uint32_t oL, std::uint32_t oH) {
    ClipScaleBlock block{};
    block.inputLow[0] = iL;
    block.inputHigh[0] = iH;
    block.outputLow[0] = oL;
    block.outputHigh[0] = oH;
    return block;
}

template <typename Out, typename In>
std::vector<Out> Constrain(std::uint16_t technique, const ClipScaleBlock *params,
                           std::uint8_t inClass, std::uint8_t outClass, std::uint32_t outLevels,
                           const std::vector<In> &in) {
    const auto width = static_cast<std::uint32_t>(in.size());
    std::vector<Out> out(width + 4, 0xAB);
    EXPECT_TRUE(ConstrainLines(technique, Format(inClass, 0, width),
                               Format(outClass, outLevels, width), params, 0, in.data(),
                               out.data()));
    out.resize(width);
    return out;
}

TEST(ConstrainKernel, HardClipTruncatesFloatsAndSaturates) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> in = {-0.5F, 3.7F, 300.2F, nan, -0.0F, 255.0F, 1e30F, -inf, 254.99F};
    EXPECT_EQ((Constrain<std::uint8_t>(HARD_CLIP, nullptr, UNCONSTRAINED, BYTE_PIXEL, 256, in)),
              (std::vector<std::uint8_t>{0, 3, 255, 0, 0, 255, 255, 0, 254}));
    EXPECT_EQ((Constrain<std::uint16_t>(HARD_CLIP, nullptr, UNCONSTRAINED, PAIR_PIXEL, 1000, in)),
              (std::vector<std::uint16_t>{0, 3, 300, 0, 0, 255, 999, 0, 254}));
}

TEST(ConstrainKernel, HardClipFloatToBits) {
    const std::vector<float> in = {0.99F, 1.0F, -2.0F, 7.5F};
    EXPECT_EQ((Constrain<std::uint32_t>(HARD_CLIP, nullptr, UNCONSTRAINED, BIT_PIXEL, 2, in))[0],
              0b1010U);
}

TEST(ConstrainKernel, ClipScaleFloatTruncates) {
    const ClipScaleBlock p = ClipScale(0, 1, 0, 255);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> in = {0.99F, 1.5F, -3.0F, 0.5F, nan, 0.0F, 1.0F};
    EXPECT_EQ((Constrain<std::uint8_t>(CLIP_SCALE, &p, UNCONSTRAINED, BYTE_PIXEL, 256, in)),
              (std::vector<std::uint8_t>{252, 255, 0, 127, 0, 0, 255}));
}

TEST(ConstrainKernel, ClipScaleDescendingOutputInverts) {
    const std::vector<std::uint8_t> in = {0, 1, 100, 254, 255};
    const ClipScaleBlock fixed = ClipScale(0, 255, 255, 0);
    EXPECT_EQ((Constrain<std::uint8_t>(CLIP_SCALE, &fixed, BYTE_PIXEL, BYTE_PIXEL, 256, in)),
              (std::vector<std::uint8_t>{255, 254, 155, 1, 0}));
    const std::vector<float> floats = {0, 1, 100, 254, 255};
    EXPECT_EQ((Constrain<std::uint8_t>(CLIP_SCALE, &fixed, UNCONSTRAINED, BYTE_PIXEL, 256, floats)),
              (std::vector<std::uint8_t>{255, 254, 155, 1, 0}));
    // Both orders reversed is ascending again.
    const ClipScaleBlock both = ClipScale(255, 0, 255, 0);
    EXPECT_EQ((Constrain<std::uint8_t>(CLIP_SCALE, &both, BYTE_PIXEL, BYTE_PIXEL, 256, in)), in);
}

TEST(ConstrainKernel, ClipScaleFixedPointRoundsToNearest) {
    // 10 .. 20 onto 0 .. 100: 15 gives 50, and 13 gives 30 (exact); 0 .. 3 onto 0 .. 100: 1
    // gives 33.33 + 0.5, truncated to 33, and 2 gives 67.
    const ClipScaleBlock a = ClipScale(10, 20, 0, 100);
    EXPECT_EQ((Constrain<std::uint8_t>(CLIP_SCALE, &a, BYTE_PIXEL, BYTE_PIXEL, 256,
                                       std::vector<std::uint8_t>{9, 10, 13, 15, 20, 21})),
              (std::vector<std::uint8_t>{0, 0, 30, 50, 100, 100}));
    const ClipScaleBlock b = ClipScale(0, 3, 0, 100);
    EXPECT_EQ((Constrain<std::uint16_t>(CLIP_SCALE, &b, BYTE_PIXEL, PAIR_PIXEL, 1000,
                                        std::vector<std::uint8_t>{0, 1, 2, 3})),
              (std::vector<std::uint16_t>{0, 33, 67, 100}));
}

TEST(ConstrainKernel, ClipScaleNarrowIntervalSaturatesTheSlope) {
    // The slope (255 x 2^22 / 1e-6) does not fit 32 bits: it saturates instead of being an
    // undefined conversion, and every sample lies at or above the high threshold.
    const ClipScaleBlock p = ClipScale(0, 1e-6, 0, 255);
    EXPECT_EQ((Constrain<std::uint8_t>(CLIP_SCALE, &p, BYTE_PIXEL, BYTE_PIXEL, 256,
                                       std::vector<std::uint8_t>{0, 1, 255})),
              (std::vector<std::uint8_t>{255, 255, 255}));
}

TEST(ConstrainKernel, ClipScaleFromBitsComputesBothOutputsOnce) {
    const ClipScaleBlock p = ClipScale(0, 3, 0, 100);
    const std::vector<std::uint32_t> bits = {0b0110};
    std::vector<std::uint8_t> out(8);
    ASSERT_TRUE(ConstrainLines(CLIP_SCALE, Format(BIT_PIXEL, 2, 4), Format(BYTE_PIXEL, 256, 4), &p,
                               0, bits.data(), out.data()));
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 4),
              (std::vector<std::uint8_t>{0, 33, 33, 0}));
}

template <typename Out, typename In>
std::vector<Out> Lookup(std::uint8_t inClass, std::uint8_t outClass, std::uint32_t outLevels,
                        const std::vector<std::uint8_t> &table, const std::vector<In> &in) {
    const auto width = static_cast<std::uint32_t>(in.size());
    std::vector<Out> out(width + 4, 0);
    PointLookupLines(Format(inClass, 0, width), Format(outClass, outLevels, width), table.data(),
                     table.size(), in.data(), out.data());
    out.resize(width);
    return out;
}

std::vector<std::uint8_t> Ramp(std::size_t size) {
    std::vector<std::uint8_t> table(size);
    for (std::size_t i = 0; i < size; ++i) {
        table[i] = static_cast<std::uint8_t>(i + 1);
    }
    return table;
}

TEST(PointKernel, IndexesBeyondAPowerOfTwoTableAreMasked) {
    // A byte band of 100 levels holds a 128-entry table; 255 (left by an earlier element)
    // reads entry 127, not past the table.
    EXPECT_EQ((Lookup<std::uint8_t>(BYTE_PIXEL, BYTE_PIXEL, 256, Ramp(128),
                                    std::vector<std::uint8_t>{0, 99, 127, 128, 255})),
              (std::vector<std::uint8_t>{1, 100, 128, 1, 128}));
    EXPECT_EQ((Lookup<std::uint8_t>(PAIR_PIXEL, BYTE_PIXEL, 256, Ramp(4),
                                    std::vector<std::uint16_t>{0, 3, 4, 65535})),
              (std::vector<std::uint8_t>{1, 4, 1, 4}));
    EXPECT_EQ((Lookup<std::uint8_t>(QUAD_PIXEL, BYTE_PIXEL, 256, Ramp(16),
                                    std::vector<std::uint32_t>{5, 0xFFFFFFFFU, 16})),
              (std::vector<std::uint8_t>{6, 16, 1}));
}

TEST(PointKernel, IndexesBeyondOtherTablesAreClamped) {
    EXPECT_EQ((Lookup<std::uint8_t>(BYTE_PIXEL, BYTE_PIXEL, 256, Ramp(100),
                                    std::vector<std::uint8_t>{0, 99, 100, 255})),
              (std::vector<std::uint8_t>{1, 100, 100, 100}));
    EXPECT_EQ((Lookup<std::uint8_t>(PAIR_PIXEL, BYTE_PIXEL, 256, Ramp(6),
                                    std::vector<std::uint16_t>{2, 6, 60000})),
              (std::vector<std::uint8_t>{3, 6, 6}));
    // Pair entries: a table of 3 bytes holds one whole entry.
    EXPECT_EQ((Lookup<std::uint16_t>(BYTE_PIXEL, PAIR_PIXEL, 1000, {7, 1, 9},
                                     std::vector<std::uint8_t>{0, 1, 200})),
              (std::vector<std::uint16_t>{263, 263, 263}));
    // No table at all reads zeros.
    EXPECT_EQ(
        (Lookup<std::uint8_t>(BYTE_PIXEL, BYTE_PIXEL, 256, {}, std::vector<std::uint8_t>{0, 9})),
        (std::vector<std::uint8_t>{0, 0}));
}

TEST(PointKernel, LongByteLinesMatchTheTable) {
    // Lines long enough for the wide paths, with a tail; tables of 256, 128 and 100 entries;
    // every path the processor has.
    std::vector<std::uint8_t> in(333);
    for (std::size_t i = 0; i < in.size(); ++i) {
        in[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    for (const ByteLookupPath path : ByteLookupPaths()) {
        const ByteLookupLimit limit(path);
        for (const std::size_t size : {256U, 128U, 100U}) {
            SCOPED_TRACE(testing::Message() << "path " << static_cast<int>(path) << ", " << size);
            std::vector<std::uint8_t> table(size);
            for (std::size_t i = 0; i < size; ++i) {
                table[i] = static_cast<std::uint8_t>(255 - i * 3);
            }
            const auto out = Lookup<std::uint8_t>(BYTE_PIXEL, BYTE_PIXEL, 256, table, in);
            for (std::size_t i = 0; i < in.size(); ++i) {
                std::size_t index = size == 100 ? std::min<std::size_t>(in[i], 99) : in[i] % size;
                ASSERT_EQ(out[i], table[index]) << i;
            }
        }
    }
}

TEST(ConstrainKernel, ClipScaleTablesMatchTheFixedPointRule) {
    // Byte and pair input go through a table of the fixed-point outputs: every value checked
    // against the rule computed here in 64 bits.
    const ClipScaleBlock p = ClipScale(2.6, 200.3, 7, 250);
    std::vector<std::uint16_t> in(65536);
    for (std::size_t i = 0; i < in.size(); ++i) {
        in[i] = static_cast<std::uint16_t>(i);
    }
    const auto out = Constrain<std::uint8_t>(CLIP_SCALE, &p, PAIR_PIXEL, BYTE_PIXEL, 256, in);
    const std::int64_t slope = static_cast<std::int64_t>((250.0 - 7) * (1 << 22) / (200.3 - 2.6));
    const std::uint32_t offset = static_cast<std::uint32_t>(7 * (1 << 22) - slope * 2 + (1 << 21));
    for (std::uint32_t x = 0; x < 65536; ++x) {
        const std::uint32_t linear = (offset + static_cast<std::uint32_t>(slope) * x) >> 22;
        const std::uint32_t expected = x >= 200 ? 250 : x <= 3 ? 7 : linear;
        ASSERT_EQ(out[x], expected) << x;
    }
    // Byte to byte, a line long enough for the wide paths.
    std::vector<std::uint8_t> bytes(333);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    const auto mapped = Constrain<std::uint8_t>(CLIP_SCALE, &p, BYTE_PIXEL, BYTE_PIXEL, 256, bytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        ASSERT_EQ(mapped[i], out[bytes[i]]) << i;
    }
}

TEST(PointKernel, BitOutputsAndBitSources) {
    // Byte source to bits: entry != 0, the bits past the width clear.
    const std::vector<std::uint8_t> table = {0, 5, 0, 1};
    auto bits = Lookup<std::uint32_t>(BYTE_PIXEL, BIT_PIXEL, 2, table,
                                      std::vector<std::uint8_t>{1, 0, 3, 2, 7});
    EXPECT_EQ(bits[0], 0b10101U);
    // Bit source to bit output by the two entries.
    struct Case {
        std::uint8_t e0, e1;
        std::uint32_t expected;
    };
    for (const Case &c : {
             Case{1, 0, 0x5A5U},
             Case{0, 1, 0xA5AU},
             Case{1, 1, 0xFFFU},
             Case{0, 0, 0     }
    }) {
        SCOPED_TRACE(int(c.e0) * 2 + c.e1);
        std::vector<std::uint32_t> in = {0xFFFFFA5AU};
        std::vector<std::uint32_t> out(1);
        const std::vector<std::uint8_t> lut = {c.e0, c.e1};
        PointLookupLines(Format(BIT_PIXEL, 2, 12), Format(BIT_PIXEL, 2, 12), lut.data(), 2,
                         in.data(), out.data());
        EXPECT_EQ(out[0], c.expected);
    }
}

TEST(UnconstrainKernel, SamplesBecomeFloatsOfTheirValue) {
    // A quad is unsigned: 2^32 - 1 rounds to the nearest float, 2^32.
    const std::vector<std::uint32_t> quads = {0, 7, 0xFFFFFFFFU, 0x80000000U};
    std::vector<float> out(4);
    ASSERT_TRUE(UnconstrainLines(Format(QUAD_PIXEL, 0, 4), quads.data(), out.data()));
    EXPECT_EQ(out, (std::vector<float>{0.0F, 7.0F, 4294967296.0F, 2147483648.0F}));
    // A bit line of width 33: 32 bits of the first word and the lowest of the second.
    const std::vector<std::uint32_t> bits = {0x80000001U, 0xFFFFFFFFU};
    std::vector<float> line(33);
    ASSERT_TRUE(UnconstrainLines(Format(BIT_PIXEL, 2, 33), bits.data(), line.data()));
    EXPECT_EQ(line[0], 1.0F);
    EXPECT_EQ(line[1], 0.0F);
    EXPECT_EQ(line[31], 1.0F);
    EXPECT_EQ(line[32], 1.0F);
    // One level: every pixel 0.0 whatever the bits hold.
    ASSERT_TRUE(UnconstrainLines(Format(BIT_PIXEL, 1, 33), bits.data(), line.data()));
    EXPECT_EQ(line, std::vector<float>(33, 0.0F));
    EXPECT_FALSE(UnconstrainLines(Format(UNCONSTRAINED, 0, 4), out.data(), line.data()));
}

TEST(Numeric, ClampedTruncate) {
    EXPECT_EQ((ClampedTruncate<std::uint8_t>(3.7, std::uint8_t{0}, std::uint8_t{255})), 3);
    EXPECT_EQ((ClampedTruncate<std::uint8_t>(-0.5, std::uint8_t{0}, std::uint8_t{255})), 0);
    EXPECT_EQ((ClampedTruncate<std::uint8_t>(300.2, std::uint8_t{0}, std::uint8_t{255})), 255);
    EXPECT_EQ((ClampedTruncate<std::uint16_t>(std::nan(""), std::uint16_t{4}, std::uint16_t{9})),
              4);
    EXPECT_EQ((ClampedTruncate<std::uint32_t>(1e300, std::uint32_t{0}, std::uint32_t{77})), 77U);
}

} // namespace
