// ConvertFromIndex's table lookups: indexes beyond the colormap's index space are masked into
// the table, decomposed maps take each channel's field, and a visual class the table cannot
// describe is refused rather than leaving the output unwritten.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/colormaps/color_alloc.h"
#include "tests/xie/elements/band_format.h"
#include "xie/elements/element_define.h"
#include "xie/elements/pixel_elements.h"

namespace {

std::vector<ColorRGB> Ramp(std::uint32_t n) {
    std::vector<ColorRGB> colours(n);
    for (std::uint32_t j = 0; j < n; ++j) {
        colours[j] = {static_cast<std::uint16_t>(j << 8), static_cast<std::uint16_t>(j << 9),
                      static_cast<std::uint16_t>(0xFFFF - (j << 8)), 0};
    }
    return colours;
}

TEST(ConvertFromIndex, IndexesBeyondTheTableAreMasked) {
    ConvertFromIndexPrivate def{};
    def.mapClass = 3; // PseudoColor of 16 cells
    def.entries = 16;
    def.shift = 8;
    const auto colours = Ramp(16);
    // Pair indexes far beyond 16 cells, as Blend or Geometry can leave them.
    const std::vector<std::uint16_t> index = {0, 15, 16, 0xFFFF, 33};
    std::vector<std::uint8_t> out[3] = {std::vector<std::uint8_t>(8), std::vector<std::uint8_t>(8),
                                        std::vector<std::uint8_t>(8)};
    void *dst[3] = {out[0].data(), out[1].data(), out[2].data()};
    ASSERT_TRUE(ConvertFromIndexLines(def, colours.data(), 16, Format(PAIR_PIXEL, 16, 5),
                                      Format(BYTE_PIXEL, 256, 5), 3, index.data(), dst));
    const std::uint8_t red[] = {0, 15, 0, 15, 1};
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(out[0][x], red[x]) << x;
        EXPECT_EQ(out[2][x], static_cast<std::uint8_t>(0xFF - red[x])) << x;
    }
}

TEST(ConvertFromIndex, DecomposedMapsTakeEachChannelsField) {
    ConvertFromIndexPrivate def{};
    def.mapClass = 4; // TrueColor 8:8:8
    def.entries = 256;
    def.redMask = 0xFF0000;
    def.greenMask = 0xFF00;
    def.blueMask = 0xFF;
    def.redOffset = 16;
    def.greenOffset = 8;
    def.blueOffset = 0;
    def.shift = 0;
    std::vector<ColorRGB> colours(256);
    for (std::uint32_t j = 0; j < 256; ++j) {
        colours[j] = {static_cast<std::uint16_t>(j * 257), static_cast<std::uint16_t>(j * 3),
                      static_cast<std::uint16_t>(j * 5), 0};
    }
    const std::vector<std::uint32_t> index = {18u * 65536 + 52 * 256 + 86};
    std::vector<std::uint16_t> out[3] = {std::vector<std::uint16_t>(2),
                                         std::vector<std::uint16_t>(2),
                                         std::vector<std::uint16_t>(2)};
    void *dst[3] = {out[0].data(), out[1].data(), out[2].data()};
    ASSERT_TRUE(ConvertFromIndexLines(def, colours.data(), 256, Format(QUAD_PIXEL, 0, 1),
                                      Format(PAIR_PIXEL, 65536, 1), 3, index.data(), dst));
    EXPECT_EQ(out[0][0], 18 * 257);
    EXPECT_EQ(out[1][0], 52 * 3);
    EXPECT_EQ(out[2][0], 86 * 5);
}

TEST(ConvertFromIndex, BitIndexesAndBitOutput) {
    ConvertFromIndexPrivate def{};
    def.mapClass = 1; // GrayScale of two cells
    def.entries = 2;
    def.shift = 15; // precision 1: the top bit of red
    const std::vector<ColorRGB> colours = {
        {0x1000, 0, 0, 0},
        {0x9000, 0, 0, 0}
    };
    const std::uint32_t index = 0b1010;
    std::uint32_t out[3] = {0xFFFFFFFF, 0, 0};
    void *dst[3] = {&out[0], &out[1], &out[2]};
    ASSERT_TRUE(ConvertFromIndexLines(def, colours.data(), 2, Format(BIT_PIXEL, 2, 4),
                                      Format(BIT_PIXEL, 2, 4), 1, &index, dst));
    EXPECT_EQ(out[0] & 0xF, 0b1010U);
}

TEST(ConvertFromIndex, VisualClassBeyondDirectColorIsRefused) {
    ConvertFromIndexPrivate def{};
    def.mapClass = 6;
    def.entries = 16;
    const auto colours = Ramp(16);
    const std::uint8_t index[4] = {};
    std::uint8_t out[8] = {};
    void *dst[3] = {out, nullptr, nullptr};
    EXPECT_FALSE(ConvertFromIndexLines(def, colours.data(), 16, Format(BYTE_PIXEL, 16, 4),
                                       Format(BYTE_PIXEL, 256, 4), 1, index, dst));
}

} // namespace
