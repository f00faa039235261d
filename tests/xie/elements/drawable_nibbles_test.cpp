// The nibble order of 4-bit drawable pixels: export's packing and import's widening follow the
// one image byte order of the server, so a drawable exported and imported again keeps every
// pixel in its place.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/screen.h"
#include "xie/elements/drawable_nibbles.h"

namespace {

class NibbleOrder : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        saved_ = ScreenInfo.imageByteOrder;
        ScreenInfo.imageByteOrder = GetParam();
    }
    void TearDown() override { ScreenInfo.imageByteOrder = saved_; }

  private:
    int saved_ = 0;
};

TEST_P(NibbleOrder, PackingPutsTheFirstPixelWhereTheImageByteOrderSays) {
    const std::uint8_t pixels[5] = {0x1, 0x2, 0x3, 0x4, 0x5};
    std::uint8_t packed[3] = {0xEE, 0xEE, 0xEE};
    PackBytesToNibbles(packed, pixels, 5);
    // X's ZPixmap rule: with MSBFirst image byte order the first pixel is the high nibble.
    const bool high = GetParam() == 1;
    EXPECT_EQ(NibbleHighFirst(), high);
    EXPECT_EQ(packed[0], high ? 0x12 : 0x21);
    EXPECT_EQ(packed[1], high ? 0x34 : 0x43);
    EXPECT_EQ(packed[2], high ? 0x50 : 0x05); // the odd last pixel's partner nibble is 0
}

TEST_P(NibbleOrder, ExportThenImportKeepsEveryPixel) {
    for (std::uint32_t width : {1U, 2U, 7U, 64U, 1001U}) {
        SCOPED_TRACE(width);
        std::vector<std::uint8_t> pixels(width);
        for (std::uint32_t x = 0; x < width; ++x) {
            pixels[x] = static_cast<std::uint8_t>((x * 7 + 3) & 0x0F);
        }
        std::vector<std::uint8_t> line(width, 0xEE);
        PackBytesToNibbles(line.data(), pixels.data(), width);
        ExpandNibblesToBytes(line.data(), width);
        EXPECT_EQ(line, pixels);
    }
}

INSTANTIATE_TEST_SUITE_P(ImageByteOrders, NibbleOrder, ::testing::Values(0, 1),
                         [](const auto &info) {
                             return info.param == 1 ? "MSBFirst" : "LSBFirst";
                         });

} // namespace
