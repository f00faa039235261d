// Image lines and canonical lines: each bits-per-pixel layout in both byte orders, against the
// protocol's image format, and one nibble order for import and export.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "xie/elements/drawable_pixels.h"

namespace {

struct Case {
    const char *name;
    int bitsPerPixel;
    int stride;
    ImageOrder order;
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint8_t> image; // the protocol's bytes of the pixels
};

std::vector<std::uint8_t> Canonical(const std::vector<std::uint32_t> &pixels, int stride) {
    std::vector<std::uint8_t> line((pixels.size() * static_cast<std::size_t>(stride) + 7) / 8);
    for (std::size_t x = 0; x < pixels.size(); ++x) {
        switch (stride) {
        case 1:
            line[x / 8] = static_cast<std::uint8_t>(line[x / 8] | (pixels[x] & 1U) << (x % 8));
            break;
        case 8:
            line[x] = static_cast<std::uint8_t>(pixels[x]);
            break;
        case 16: {
            const auto pair = static_cast<std::uint16_t>(pixels[x]);
            std::memcpy(&line[2 * x], &pair, 2);
            break;
        }
        default:
            std::memcpy(&line[4 * x], &pixels[x], 4);
            break;
        }
    }
    return line;
}

TEST(DrawablePixels, ImageLayoutsBothWays) {
    const ImageOrder msb{1, 1};
    const ImageOrder lsb{0, 0};
    // clang-format off
    const Case cases[] = {
        {"bits msb",   1,  1, msb, {1, 0, 1, 1, 0, 0, 0, 1, 1}, {0xB1, 0x80}},
        {"bits lsb",   1,  1, lsb, {1, 0, 1, 1, 0, 0, 0, 1, 1}, {0x8D, 0x01}},
        // The first pixel of a byte is its high nibble in MSBFirst, the low one in LSBFirst;
        // an odd last pixel leaves the other nibble 0.
        {"nibbles msb", 4, 8, msb, {1, 2, 3},                   {0x12, 0x30}},
        {"nibbles lsb", 4, 8, lsb, {1, 2, 3},                   {0x21, 0x03}},
        {"bytes",      8,  8, msb, {7, 200},                    {7, 200}},
        {"pairs msb",  16, 16, msb, {0x1234, 0xABCD},           {0x12, 0x34, 0xAB, 0xCD}},
        {"pairs lsb",  16, 16, lsb, {0x1234},                   {0x34, 0x12}},
        {"24 msb",     24, 32, msb, {0x123456, 0xABCDEF},       {0x12, 0x34, 0x56, 0xAB, 0xCD, 0xEF}},
        {"24 lsb",     24, 32, lsb, {0x123456},                 {0x56, 0x34, 0x12}},
        {"32 msb",     32, 32, msb, {0x00123456},               {0x00, 0x12, 0x34, 0x56}},
        {"32 lsb",     32, 32, lsb, {0x00123456},               {0x56, 0x34, 0x12, 0x00}},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto width = static_cast<std::uint32_t>(c.pixels.size());
        const std::vector<std::uint8_t> canonical = Canonical(c.pixels, c.stride);
        std::vector<std::uint8_t> image(c.image.size(), 0xEE);
        CanonicalLineToImage(canonical.data(), image.data(), width, c.stride, c.bitsPerPixel,
                             c.order);
        EXPECT_EQ(image, c.image);
        std::vector<std::uint8_t> back(canonical.size(), 0xEE);
        ImageLineToCanonical(c.image.data(), back.data(), width, c.bitsPerPixel, c.stride, c.order);
        EXPECT_EQ(back, canonical);
    }
}

TEST(DrawablePixels, ExportCutsValuesToThePixelSize) {
    const std::vector<std::uint8_t> canonical = {0x1F, 0x2E};
    std::vector<std::uint8_t> image(1);
    CanonicalLineToImage(canonical.data(), image.data(), 2, 8, 4, ImageOrder{1, 1});
    EXPECT_EQ(image[0], 0xFE);
}

TEST(DrawablePixels, CanonicalOnlyWhenNothingChanges) {
    EXPECT_TRUE(ImageLineIsCanonical(8, 8, ImageOrder{1, 1}));
    EXPECT_FALSE(ImageLineIsCanonical(24, 32, ImageOrder{1, 1}));
    EXPECT_FALSE(ImageLineIsCanonical(1, 1, ImageOrder{1, 1}));
    EXPECT_TRUE(ImageLineIsCanonical(1, 1, ImageOrder{0, 0}));
    EXPECT_FALSE(ImageLineIsCanonical(32, 32, ImageOrder{1, 1}));
    EXPECT_TRUE(ImageLineIsCanonical(32, 32, ImageOrder{0, 0}));
}

} // namespace
