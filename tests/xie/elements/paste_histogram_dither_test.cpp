// The rounding of the Dither kernels and the histogram match's search over shapes with unusable
// weights (a hyperbolic constant that meets a level).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "xie/elements/dither_kernels.h"
#include "xie/elements/histogram_match.h"
#include "xie/numeric.h"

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

// Error diffusion of a height x width image of samples (stored at the input class's width)
// through the band's kernel; the output lines and the last error line, bytes as written.
// A row of the dither case tables: input and output class and levels.
struct ClassCase {
    std::uint8_t inClass;
    std::uint32_t inLevels;
    std::uint8_t outClass;
    std::uint32_t outLevels;
};

struct Diffused {
    std::vector<std::uint8_t> out;
    std::vector<float> errors;
    std::vector<bool> exactLines; // lines the kernel left marked as in the exact range
};

// The ways through the kernels: extended precision only, the double path a line at a time,
// and two lines at a time where the band has a two-line kernel.
enum class DiffusionPath { Extended, Double, Pairs };

Diffused DiffuseImage(DitherBand band, const std::vector<std::uint32_t> &image, std::uint32_t width,
                      std::uint32_t height, std::uint8_t inClass, DiffusionPath path,
                      const std::vector<float> &firstAbove = {}) {
    band.doublePath = band.doublePath && path != DiffusionPath::Extended;
    std::vector<float> previous(width + 2, 0.0F);
    std::vector<float> current(width + 2, 0.0F);
    std::vector<float> spare(width + 2, 0.0F);
    if (!firstAbove.empty()) {
        previous = firstAbove; // a line above inside the exact range
    }
    band.previous = previous.data();
    band.current = current.data();
    band.spare = path == DiffusionPath::Pairs ? spare.data() : nullptr;
    band.exactLine = band.previous;
    const std::uint32_t bytes = inClass == BYTE_PIXEL ? 1 : 2;
    const std::size_t pitch = (std::size_t{width} * 4 + 31) / 32 * 32;
    Diffused result;
    result.out.assign(pitch * height, 0xAA);
    std::vector<std::uint8_t> lines(std::size_t{width} * bytes * height);
    for (std::size_t i = 0; i < image.size(); ++i) {
        std::memcpy(lines.data() + i * bytes, &image[i], bytes);
    }
    for (std::uint32_t y = 0; y < height;) {
        const std::uint8_t *line = lines.data() + std::size_t{y} * width * bytes;
        std::uint8_t *out = result.out.data() + pitch * y;
        if (path == DiffusionPath::Pairs && y + 1 < height) {
            DiffuseLinePair(band, line, line + std::size_t{width} * bytes, out, out + pitch);
            result.exactLines.push_back(band.exactLine == band.previous);
            result.exactLines.push_back(band.exactLine == band.previous);
            y += 2;
            continue;
        }
        band.diffusion(line, out, band);
        result.exactLines.push_back(band.exactLine == band.current);
        std::swap(band.previous, band.current);
        ++y;
    }
    result.errors.assign(band.previous, band.previous + width + 2);
    return result;
}

TEST(DitherRounding, DoubleDiffusionMatchesExtendedPrecision) {
    // The double path must give the extended-precision levels and error lines bit for bit.
    const ClassCase cases[] = {
        {BYTE_PIXEL, 256,   BIT_PIXEL,  2    },
        {BYTE_PIXEL, 256,   BYTE_PIXEL, 6    },
        {BYTE_PIXEL, 256,   BYTE_PIXEL, 8    }, // a step of 255/7, not a whole number
        {BYTE_PIXEL, 256,   BYTE_PIXEL, 255  }, // near-equal levels: tiny errors are common
        {BYTE_PIXEL, 100,   BIT_PIXEL,  2    },
        {PAIR_PIXEL, 1000,  BYTE_PIXEL, 7    },
        {PAIR_PIXEL, 65536, BIT_PIXEL,  2    },
        {PAIR_PIXEL, 65536, PAIR_PIXEL, 1000 },
        {PAIR_PIXEL, 65536, PAIR_PIXEL, 32768},
    };
    const std::uint32_t height = 61;
    std::uint32_t seed = 12345;
    // Widths with a part word of bit levels at the end and without.
    for (const std::uint32_t width : {83U, 64U}) {
        for (const ClassCase &c : cases) {
            DitherBand band;
            ASSERT_TRUE(SetUpDiffusionBand(band, Format(c.inClass, c.inLevels, width),
                                           Format(c.outClass, c.outLevels, width)));
            EXPECT_TRUE(band.doublePath) << c.inLevels << " to " << c.outLevels;
            if (c.outLevels == 2) {
                // The boundary is the least double the extended-precision level takes to 1 (for
                // 255 levels a hair below 127.5, from the float 1/255).
                const auto level = [&](double f) {
                    return ClampedTruncate<std::uint32_t>(
                        (static_cast<XieExtended>(f) + XieExtended{band.half}) *
                            XieExtended{band.inverse},
                        0U, 1U);
                };
                EXPECT_EQ(level(band.lowest), 1U);
                EXPECT_EQ(level(std::nextafter(band.lowest, -1e9)), 0U);
            }
            for (int kind = 0; kind < 4; ++kind) {
                std::vector<std::uint32_t> image(std::size_t{width} * height);
                for (std::uint32_t y = 0; y < height; ++y) {
                    for (std::uint32_t x = 0; x < width; ++x) {
                        seed = seed * 1103515245U + 12345U;
                        const std::uint32_t random = (seed >> 8) % c.inLevels;
                        const std::uint32_t ramp = x * (c.inLevels - 1) / (width - 1);
                        const std::uint32_t pattern = (x * 7 + y * 13 + (x * y) % 31) % c.inLevels;
                        image[std::size_t{y} * width + x] = kind == 0   ? random
                                                            : kind == 1 ? ramp
                                                            : kind == 2 ? pattern
                                                                        : c.inLevels / 2;
                    }
                }
                const Diffused extended =
                    DiffuseImage(band, image, width, height, c.inClass, DiffusionPath::Extended);
                const Diffused pairs =
                    DiffuseImage(band, image, width, height, c.inClass, DiffusionPath::Pairs);
                if (c.outLevels == 2) {
                    // Two-level outputs have the two-line kernel, and it ran.
                    EXPECT_NE(band.diffusionPair, nullptr);
                    EXPECT_GT(std::count(pairs.exactLines.begin(), pairs.exactLines.end(), true),
                              height / 2);
                }
                EXPECT_EQ(pairs.out, extended.out)
                    << c.inLevels << " to " << c.outLevels << ", kind " << kind;
                EXPECT_EQ(0, std::memcmp(pairs.errors.data(), extended.errors.data(),
                                         pairs.errors.size() * sizeof(float)));
                const Diffused fast =
                    DiffuseImage(band, image, width, height, c.inClass, DiffusionPath::Double);
                // The double path did run: most lines end in the exact range, except where
                // pair errors below 2^-7 are common (a step near 2).
                if (c.outLevels != 32768) {
                    EXPECT_GT(std::count(fast.exactLines.begin(), fast.exactLines.end(), true),
                              height / 2)
                        << c.inLevels << " to " << c.outLevels << ", kind " << kind;
                }
                EXPECT_EQ(fast.out, extended.out)
                    << c.inLevels << " to " << c.outLevels << ", kind " << kind;
                EXPECT_EQ(0, std::memcmp(fast.errors.data(), extended.errors.data(),
                                         fast.errors.size() * sizeof(float)));
            }
        }
    }
}

TEST(DitherRounding, TinyErrorLeavesTheDoublePath) {
    // An error line above with 2^-15 (the least in range) at column 0 gives column 0 (a sample
    // of 0) the error 5 * 2^-19, below the range where double sums stay exact: the rest of that
    // line and the next run in extended precision, and every level and error agrees with the
    // extended path.
    const std::uint32_t width = 40;
    DitherBand band;
    ASSERT_TRUE(
        SetUpDiffusionBand(band, Format(BYTE_PIXEL, 256, width), Format(BIT_PIXEL, 2, width)));
    std::vector<float> above(width + 2, 0.0F);
    above[1] = std::ldexp(1.0F, -15);
    above[6] = 3.0F;
    std::vector<std::uint32_t> image(std::size_t{width} * 4, 0);
    for (std::uint32_t i = 0; i < image.size(); ++i) {
        image[i] = i % width == 0 ? 0 : (i * 37) % 256;
    }
    const Diffused fast =
        DiffuseImage(band, image, width, 4, BYTE_PIXEL, DiffusionPath::Double, above);
    const Diffused pairs =
        DiffuseImage(band, image, width, 4, BYTE_PIXEL, DiffusionPath::Pairs, above);
    const Diffused extended =
        DiffuseImage(band, image, width, 4, BYTE_PIXEL, DiffusionPath::Extended, above);
    EXPECT_EQ(pairs.out, extended.out);
    EXPECT_EQ(0, std::memcmp(pairs.errors.data(), extended.errors.data(), pairs.errors.size() * 4));
    EXPECT_EQ(fast.out, extended.out);
    EXPECT_EQ(0, std::memcmp(fast.errors.data(), extended.errors.data(), fast.errors.size() * 4));
    // The tiny error stays in line 0's error line, so it is not marked exact; the lines after
    // it are (the double path takes over again from line 2).
    EXPECT_EQ(fast.exactLines, (std::vector<bool>{false, true, true, true}));
}

TEST(DitherRounding, OrderedLinesMatchTheFixedPointFormula) {
    // Every order, every line of the cycle, widths with a tail: the per-line threshold rows and
    // the sample bounds of bit outputs give (k v + t) >> s of the stored matrix.
    const ClassCase cases[] = {
        {BYTE_PIXEL, 256,      BIT_PIXEL,  2    },
        {BYTE_PIXEL, 100,      BIT_PIXEL,  2    },
        {BYTE_PIXEL, 256,      BYTE_PIXEL, 5    },
        {PAIR_PIXEL, 1000,     BIT_PIXEL,  2    },
        {PAIR_PIXEL, 65536,    BIT_PIXEL,  2    },
        {PAIR_PIXEL, 1000,     BYTE_PIXEL, 7    },
        {QUAD_PIXEL, 70000,    BIT_PIXEL,  2    },
        {QUAD_PIXEL, 70000,    PAIR_PIXEL, 40000},
        {QUAD_PIXEL, 1U << 20, QUAD_PIXEL, 70000},
    };
    const std::uint32_t width = 77;
    std::uint32_t seed = 99;
    for (const ClassCase &c : cases) {
        for (std::uint8_t order = 1; order <= 9; ++order) {
            DitherBand band;
            ASSERT_EQ(SetUpOrderedBand(band, Format(c.inClass, c.inLevels, width),
                                       Format(c.outClass, c.outLevels, width), order),
                      1);
            const std::uint32_t bytes = c.inClass == BYTE_PIXEL   ? 1
                                        : c.inClass == PAIR_PIXEL ? 2
                                                                  : 4;
            const std::uint32_t outBytes = c.outClass == BYTE_PIXEL   ? 1
                                           : c.outClass == PAIR_PIXEL ? 2
                                                                      : 4;
            for (std::uint32_t y = 0; y < 34; ++y) {
                std::vector<std::uint32_t> samples(width);
                std::vector<std::uint8_t> line(std::size_t{width} * bytes);
                for (std::uint32_t x = 0; x < width; ++x) {
                    seed = seed * 1103515245U + 12345U;
                    // Samples up to the class's largest, levels or not.
                    samples[x] =
                        (seed >> 4) % (x % 5 == 0 ? (1U << (8 * bytes - 1)) * 2 - 1 : c.inLevels);
                    std::memcpy(line.data() + std::size_t{x} * bytes, &samples[x], bytes);
                }
                std::vector<std::uint8_t> out(std::size_t{width} * 4 + 32, 0x55);
                band.ordered(line.data(), out.data(), band, y);
                const std::uint32_t row = y & (band.rows - 1);
                std::uint32_t column =
                    band.rows < band.columns && (y & band.rows) != 0 ? band.rows : 0;
                for (std::uint32_t x = 0; x < width; ++x) {
                    const std::uint64_t product = std::uint64_t{band.scale} * samples[x];
                    const std::uint64_t sum = (bytes == 4 ? product : product & 0xFFFFFFFFU) +
                                              band.matrix[std::size_t{row} * band.columns + column];
                    const std::uint64_t value =
                        (bytes == 4 ? sum : sum & 0xFFFFFFFFU) >> band.shift;
                    std::uint32_t got;
                    if (c.outClass == BIT_PIXEL) {
                        got = (out[x / 8] >> (x % 8)) & 1U;
                        ASSERT_EQ(got, value != 0 ? 1U : 0U)
                            << int{order} << " y " << y << " x " << x;
                    } else {
                        got = 0;
                        std::memcpy(&got, out.data() + std::size_t{x} * outBytes, outBytes);
                        const std::uint32_t mask = outBytes == 1   ? 0xFFU
                                                   : outBytes == 2 ? 0xFFFFU
                                                                   : 0xFFFFFFFFU;
                        ASSERT_EQ(got, static_cast<std::uint32_t>(value) & mask)
                            << int{order} << " y " << y << " x " << x;
                    }
                    column = (column + 1) % band.columns;
                }
            }
            FreeDitherBand(band);
        }
    }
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
