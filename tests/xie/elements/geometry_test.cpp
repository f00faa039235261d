// The sampling, rounding and overflow rules of the Geometry and Convolve kernels that a whole flo
// cannot isolate: positions far outside any 32-bit index, extrapolated bilinear results,
// reductions whose sums pass 32 bits, and the truncation and clamping of convolution sums.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/xie/elements/band_format.h"
#include "xie/elements/geometry.h"

namespace {

GeometrySetup Mapping(std::initializer_list<double> coefficients, double constant,
                      std::uint16_t technique = 12) {
    GeometrySetup setup{};
    std::copy(coefficients.begin(), coefficients.end(), setup.coefficients);
    setup.constant = constant;
    setup.technique = technique;
    return setup;
}

TEST(GeometryKernels, PositionsBeyondAnyIndexAreOutside) {
    const BandFormat source = Format(BYTE_PIXEL, 256, 4, 4);
    const BandFormat output = Format(BYTE_PIXEL, 256, 4, 1);
    const std::vector<std::uint8_t> in(16, 7);
    for (const double tx : {5e9, -5e9, 3e38, -3e38}) {
        for (const std::uint16_t technique : {12, 8, 2, 10}) {
            for (const double b : {0.0, 0.5}) { // scale-only tables and the general kernels
                GeometrySetup setup = Mapping({1, b, 0, 1, tx, 0}, 33, technique);
                setup.radius = 2;
                setup.sigma = 1;
                setup.normalize = 1;
                std::vector<std::uint8_t> out(4, 0);
                ASSERT_TRUE(GeometryLines(setup, source, output, in.data(), out.data()));
                EXPECT_EQ(out, std::vector<std::uint8_t>(4, 33))
                    << "tx " << tx << " technique " << technique << " b " << b;
            }
        }
    }
}

TEST(GeometryKernels, ConstantIsLimitedToTheLevels) {
    const BandFormat source = Format(BYTE_PIXEL, 256, 2, 2);
    const BandFormat output = Format(BYTE_PIXEL, 256, 3, 1);
    const std::vector<std::uint8_t> in(8, 0);
    const struct {
        double constant;
        std::uint8_t want;
    } cases[] = {
        {300,   255},
        {-4,    0  },
        {254.4, 254},
        {254.5, 255},
        {0.49,  0  }
    };
    for (const auto &c : cases) {
        std::vector<std::uint8_t> out(4, 1);
        ASSERT_TRUE(GeometryLines(Mapping({1, 0, 0, 1, 10, 10}, c.constant), source, output,
                                  in.data(), out.data()));
        EXPECT_EQ(out[0], c.want) << c.constant;
    }
}

// Columns between -1 and 0 truncate to 0: nearest neighbour takes column 0, bilinear extrapolates
// with fx = -0.5, and the negative result keeps its low bits through a defined conversion.
TEST(GeometryKernels, HalfPixelShiftTruncatesTowardZero) {
    const BandFormat source = Format(BYTE_PIXEL, 256, 4, 1);
    const BandFormat output = Format(BYTE_PIXEL, 256, 4, 1);
    const std::vector<std::uint8_t> in{0, 200, 100, 50};
    std::vector<std::uint8_t> out(4, 0);
    ASSERT_TRUE(
        GeometryLines(Mapping({1, 0, 0, 1, -0.5, 0}, 9), source, output, in.data(), out.data()));
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 0, 200, 100}));
    ASSERT_TRUE(
        GeometryLines(Mapping({1, 0, 0, 1, -0.5, 0}, 9, 8), source, output, in.data(), out.data()));
    // 1.5 * 0 - 0.5 * 200 = -100, + 0.5 truncates to -99, stored as its low byte.
    EXPECT_EQ(out[0], static_cast<std::uint8_t>(-99));
    EXPECT_EQ(out[1], 100); // (0 + 200) / 2 + 0.5
    EXPECT_EQ(out[3], 75);  // the last source column pairs with itself only inside the image
}

// A strong reduction of pair data: 300 x 300 samples of 65535 sum past 2^32.
TEST(GeometryKernels, AntialiasSumsDoNotOverflow) {
    const BandFormat source = Format(PAIR_PIXEL, 65536, 301, 301);
    const BandFormat output = Format(PAIR_PIXEL, 65536, 1, 1);
    std::vector<std::uint16_t> in(std::size_t{source.pitch / 16} * 301, 65535);
    for (const double b : {0.0, 1e-9}) {
        std::vector<std::uint16_t> out(2, 0);
        ASSERT_TRUE(GeometryLines(Mapping({300, b, 0, 300, 0, 0}, 0, 2), source, output, in.data(),
                                  out.data()));
        EXPECT_EQ(out[0], 65535) << "b " << b;
    }
}

TEST(GeometryKernels, AntialiasBitsUseTheSevenEighthsRule) {
    const BandFormat source = Format(BIT_PIXEL, 2, 4, 2);
    const BandFormat output = Format(BIT_PIXEL, 2, 2, 1);
    // Line 0: 1 1 1 1, line 1: 1 1 0 1; the last column uses only the block's first column.
    const std::vector<std::uint32_t> in{0xF, 0xB};
    std::vector<std::uint32_t> out(1, 0);
    const BandFormat tall = Format(BIT_PIXEL, 2, 4, 3);
    const std::vector<std::uint32_t> three{0xF, 0xB, 0};
    ASSERT_TRUE(
        GeometryLines(Mapping({2, 0, 0, 2, 0, 0}, 0, 2), tall, output, three.data(), out.data()));
    EXPECT_EQ(out[0], 1U); // the first block: 4 of 4; the second: column 2, rows 0-1, 1 of 2
    const std::vector<std::uint32_t> most{0xF, 0xE, 0};
    ASSERT_TRUE(
        GeometryLines(Mapping({2, 0, 0, 2, 0, 0}, 0, 2), tall, output, most.data(), out.data()));
    EXPECT_EQ(out[0] & 1U, 0U); // 3 of 4 set: 24 / 7 = 3 < 4
    (void)source;
    (void)in;
}

TEST(ConvolveKernels, SumsAreTruncatedAndClamped) {
    const BandFormat format = Format(BYTE_PIXEL, 256, 3, 1);
    const struct {
        float centre;
        std::uint8_t sample;
        std::uint8_t want;
    } cases[] = {
        {0.125F, 103, 12 }, // 12.875 truncates
        {-1.0F,  5,   0  }, // below 0
        {3.0F,   100, 255}, // above the levels
        {0.5F,   255, 127}, // 127.5
    };
    for (const auto &c : cases) {
        const float kernel[9] = {0, 0, 0, 0, c.centre, 0, 0, 0, 0};
        const std::vector<std::uint8_t> in(4, c.sample);
        std::vector<std::uint8_t> out(4, 0);
        ASSERT_TRUE(ConvolveLines(format, kernel, 3, 0.0F, in.data(), out.data()));
        EXPECT_EQ(out[1], c.want) << c.centre << " x " << int{c.sample};
    }
}

TEST(ConvolveKernels, FlatImageWithNinths) {
    const BandFormat format = Format(BYTE_PIXEL, 256, 5, 4);
    float kernel[9];
    std::fill(std::begin(kernel), std::end(kernel), 1.0F / 9.0F);
    const std::vector<std::uint8_t> in(std::size_t{format.pitch / 8} * 4, 90);
    std::vector<std::uint8_t> out(in.size(), 0);
    const std::size_t pitch = format.pitch / 8;
    ASSERT_TRUE(ConvolveLines(format, kernel, 3, 90.0F, in.data(), out.data()));
    for (std::size_t y = 0; y < 4; ++y) {
        for (std::size_t x = 0; x < 5; ++x) {
            EXPECT_EQ(out[y * pitch + x], 90);
        }
    }
    ASSERT_TRUE(ConvolveLines(format, kernel, 3, 0.0F, in.data(), out.data()));
    EXPECT_EQ(out[0], 40);
    EXPECT_EQ(out[2], 60);
    EXPECT_EQ(out[pitch + 2], 90);
    EXPECT_FALSE(ConvolveLines(format, kernel, 2, 0.0F, in.data(), out.data()));
}

// Byte kernels take integer sums when every weight is a small integer times one scale, and
// double sums otherwise; both must store what the double sums, rounded to single precision,
// truncated and clamped, give. Sums that land just beside an integer show any difference.
TEST(ConvolveKernels, IntegerAndDoubleSumsAgreeWithTheDefinition) {
    constexpr std::uint32_t Width = 37; // blocks of eight and a remainder
    constexpr std::uint32_t Height = 6;
    std::uint32_t seed = 3;
    auto next = [&seed] {
        seed = seed * 1664525U + 1013904223U;
        return seed >> 8;
    };
    const auto kernels = [&](std::uint32_t size) {
        const std::uint32_t count = size * size;
        std::vector<std::vector<float>> all(6, std::vector<float>(count));
        for (std::uint32_t i = 0; i < count; ++i) {
            all[0][i] = 1.0F / static_cast<float>(count); // one mantissa
            all[1][i] = static_cast<float>(static_cast<int>(next() % 13) - 4) / 16.0F; // eighths
            all[2][i] = static_cast<float>(next() % 1000) / 997.0F - 0.3F;             // any floats
            all[3][i] = i == count / 2 ? 1.0F : 1e-9F;                                 // too wide
            all[4][i] = (i % 2 == 0 ? 1.0F : -1.0F) / 3.0F;                            // thirds
            all[5][i] = static_cast<float>(static_cast<int>(next() % 60001) - 30000) / 1024.0F;
        }
        return all;
    };
    for (const std::uint32_t levels : {256U, 200U}) {
        const BandFormat format = Format(BYTE_PIXEL, levels, Width, Height);
        const std::size_t pitch = format.pitch / 8;
        std::vector<std::uint8_t> in(pitch * Height);
        for (auto &b : in) {
            b = static_cast<std::uint8_t>(next() % levels);
        }
        for (const std::uint32_t size : {3U, 5U}) {
            for (const auto &kernel : kernels(size)) {
                std::vector<std::uint8_t> out(in.size(), 0);
                ASSERT_TRUE(
                    ConvolveLines(format, kernel.data(), size, 0.0F, in.data(), out.data()));
                const std::int64_t n = size / 2;
                for (std::int64_t y = 0; y < Height; ++y) {
                    for (std::int64_t x = 0; x < Width; ++x) {
                        double sum = 0;
                        for (std::int64_t r = 0; r < size; ++r) {
                            for (std::int64_t c = 0; c < size; ++c) {
                                const std::int64_t sy = y + r - n;
                                const std::int64_t sx = x + c - n;
                                if (sy >= 0 && sy < Height && sx >= 0 && sx < Width) {
                                    sum += double{kernel[r * size + c]} * in[sy * pitch + sx];
                                }
                            }
                        }
                        const auto value = static_cast<float>(sum);
                        const float upper = static_cast<float>(levels - 1);
                        const std::uint8_t want =
                            value <= 0 ? 0
                                       : static_cast<std::uint8_t>(value >= upper ? upper : value);
                        ASSERT_EQ(out[y * pitch + x], want)
                            << "size " << size << " levels " << levels << " at " << x << ", " << y
                            << " kernel[0] " << kernel[0];
                    }
                }
            }
        }
    }
}

TEST(ConvolveKernels, FloatDataIsNotClamped) {
    const BandFormat format = Format(UNCONSTRAINED, 0, 3, 1);
    const float kernel[9] = {0, 0, 0, 0, -2.0F, 0, 0, 0, 0};
    const std::vector<float> in{1.5F, 2.5F, 3.5F, 0};
    std::vector<float> out(4, 0);
    ASSERT_TRUE(ConvolveLines(format, kernel, 3, 0.0F, in.data(), out.data()));
    EXPECT_FLOAT_EQ(out[1], -5.0F);
}

} // namespace

namespace {

// Nearest neighbour: the positions of a line are the sums u += a, v += c taken pixel by pixel;
// the general kernel walks runs of them in whole spacings, which must give the same
// truncations, across binades, zero, ties and huge values; scalings read column tables.
TEST(GeometryKernels, NearestRunsEqualTheSteppedSums) {
    constexpr std::int32_t Side = 61;
    const BandFormat source = Format(BYTE_PIXEL, 256, Side, Side);
    const std::size_t pitch = source.pitch / 8;
    std::vector<std::uint8_t> in(pitch * Side);
    for (std::size_t i = 0; i < in.size(); ++i) {
        in[i] = static_cast<std::uint8_t>(i * 7 + i / pitch);
    }
    const double angle = 0.5235987755982988;
    const double cases[][6] = {
        {std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), -20.3,     31.7  },
        {0.999999999,     0.001,           -0.001,           1.000000001,     -0.5,      -0.25 },
        {0.1,             0.3,             0.7,              -0.2,            0.0,       60.999},
        {1.0,             1e-300,          0x1p-60,          1.0,             -1e-300,   0.0   },
        {0x1.8p-53 * 64,  0.5,             0x1p-52 * 32,     0.5,             31.0,      31.0  }, // steps of one and a half spacings
        {-0.7,            0.2,             0.3,              0.9,             60.5,      -3.0  },
        {3.0,             -0.4,            -2.5,             1.1,             1e9,       30.0  },
        {1e-17,           0.25,            -1e-17,           0.25,            0x1p-1000, 7.0   },
        {0.0,             1.0,             0.0,              1.0,             -0.0,      -0.0  },
 // Scalings: column tables, shuffled eight at a time where eight lie within 16 bytes.
        {0.75,            0.0,             0.0,              1.0,             0.25,      0.0   },
        {4.0 / 3.0,       0.0,             0.0,              0.75,            0.0,       0.5   },
        {-0.6,            0.0,             0.0,              1.0,             60.9,      0.0   },
        {2.5,             0.0,             0.0,              1.0,             -3.0,      0.0   },
        {0.3,             0.0,             0.0,              0.5,             40.5,      1.0   },
        {0.1,             0.0,             0.0,              1.0,             -2.0,      0.0   },
    };
    for (const auto &m : cases) {
        GeometrySetup setup{};
        std::copy(std::begin(m), std::end(m), setup.coefficients);
        setup.constant = 9;
        setup.technique = 12;
        const BandFormat output = Format(BYTE_PIXEL, 256, 150, 40);
        const std::size_t outPitch = output.pitch / 8;
        std::vector<std::uint8_t> out(outPitch * 40, 0);
        ASSERT_TRUE(GeometryLines(setup, source, output, in.data(), out.data()));
        for (std::uint32_t y = 0; y < 40; ++y) {
            double u = m[1] * y + m[4];
            double v = m[3] * y + m[5];
            for (std::uint32_t x = 0; x < 150; ++x, u += m[0], v += m[2]) {
                std::uint8_t want = 9;
                if (u > -1.0 && u < Side && v > -1.0 && v < Side) {
                    want = in[static_cast<std::size_t>(static_cast<std::int32_t>(v)) * pitch +
                              static_cast<std::size_t>(static_cast<std::int32_t>(u))];
                }
                ASSERT_EQ(out[y * outPitch + x], want)
                    << "x " << x << " y " << y << " u " << u << " v " << v << " a " << m[0];
            }
        }
    }
}

} // namespace
