// ConvertToIndex driven line by line with an allocation routine of the test's own: the colour
// cache's probe wraps round the cache and a full cache gives the fill pixel; the decomposed
// allocation (DirectColor, which the display does not offer) stops at the cell table's end; and
// reduced levels become the 16-bit colours asked of the colormap. A DirectColor colormap of the
// core then takes the decomposed allocation for real, with and without nearest-colour matching.
#include <cstdint>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "core/colormaps/color_alloc.h"
#include "core/colormaps/colormap_ops.h"
#include "core/protocol/x_errors.h"
#include "tests/core/window_fixture.h"
#include "tests/xie/elements/band_format.h"
#include "tests/xie/elements/colormap_screen.h"
#include "xie/elements/convert_to_index.h"
#include "xie/elements/element_define.h"
#include "xie/protocol/xie_protocol.h"

namespace {

// What the fake colormap was asked for, and the pixels it hands out.
struct FakeMap {
    std::vector<std::uint16_t> red, green, blue;
    Pixel next = 0;
    bool decomposed = false; // DirectColor 3-3-2: the pixel is made of the components
};
FakeMap fake;

Pixel DirectPixel(std::uint16_t red, std::uint16_t green, std::uint16_t blue) {
    return Pixel{red} >> 13 << 5 | Pixel{green} >> 13 << 2 | Pixel{blue} >> 14;
}

int FakeAlloc(ColormapRecord *, std::uint16_t *red, std::uint16_t *green, std::uint16_t *blue,
              Pixel *pixel, int, ConvertToIndexRun *) {
    fake.red.push_back(*red);
    fake.green.push_back(*green);
    fake.blue.push_back(*blue);
    *pixel = fake.decomposed
                 ? DirectPixel(*red, *green, *blue)
                 : fake.next++;
    return Success;
}

BandFormat Band(std::uint8_t pixelClass, std::uint32_t levels, std::uint8_t depth,
                std::uint32_t width) {
    BandFormat format = Format(pixelClass, levels, width);
    format.depth = depth;
    return format;
}

ConvertToIndexPrivate Map(std::uint8_t mapClass, std::uint16_t entries, std::uint8_t bitsPerRGB) {
    ConvertToIndexPrivate def{};
    def.mapClass = mapClass;
    def.entries = entries;
    def.bitsPerRGB = bitsPerRGB;
    if (mapClass == 5) {
        def.redMask = 0xE0;
        def.greenMask = 0x1C;
        def.blueMask = 0x03;
    }
    return def;
}

class ConvertToIndex : public ::testing::Test {
  protected:
    void SetUp() override { fake = FakeMap{}; }
    void TearDown() override { ConvertToIndexFreeTables(&run_); }
    void Start(const ConvertToIndexPrivate &def, const std::vector<BandFormat> &in,
               std::uint8_t outputClass, Pixel fill = 0xEE) {
        int failure = -1;
        ASSERT_TRUE(ConvertToIndexSetup(&run_, def, in.data(),
                                        static_cast<std::uint8_t>(in.size()), outputClass, false,
                                        fill, 0, &failure));
        EXPECT_EQ(failure, 0);
        run_.alloc = FakeAlloc;
    }
    ConvertToIndexRun run_{};
};

// Three byte bands of 256 levels (24 index bits) take the cache; one colormap entry gives a
// cache of 2 x 118 words, 118 entries.
TEST_F(ConvertToIndex, CacheProbeWrapsAndAFullCacheGivesTheFillPixel) {
    const std::uint32_t width = 200;
    Start(Map(3, 1, 8), std::vector<BandFormat>(3, Band(BYTE_PIXEL, 256, 8, width)), BYTE_PIXEL);
    ASSERT_EQ(run_.path, ToIndexPath::ColorCache);
    ASSERT_EQ(run_.cacheWords, 236U);
    // Colours whose probe starts at the cache's last entry: the second one wraps to word 0.
    std::vector<std::uint8_t> r, g, b;
    for (std::uint32_t c0 = 0; c0 < 256 && r.size() < 2; ++c0) {
        if ((38 * c0 + 46 * 1 + 34 * 2) % 236 == 234) {
            r.push_back(static_cast<std::uint8_t>(c0));
            g.push_back(1);
            b.push_back(2);
        }
    }
    ASSERT_EQ(r.size(), 2U);
    // Then more distinct colours than the cache holds.
    for (std::uint32_t k = 0; r.size() < width; ++k) {
        r.push_back(static_cast<std::uint8_t>(k));
        g.push_back(static_cast<std::uint8_t>(k >> 8));
        b.push_back(200);
    }
    std::vector<std::uint8_t> out(width);
    const void *lines[3] = {r.data(), g.data(), b.data()};
    ConvertToIndexLine(&run_, out.data(), lines);
    EXPECT_EQ(run_.cache[234], (r[0] | 1U << 8 | 2U << 16 | 1U << 24));
    EXPECT_EQ(run_.cache[0], (r[1] | 1U << 8 | 2U << 16 | 1U << 24));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 1);
    // 118 colours were kept; the 119th found no empty entry and failed, as do the rest.
    EXPECT_EQ(run_.cellCount, 118U);
    EXPECT_EQ(fake.red.size(), 118U);
    EXPECT_EQ(run_.failed, BadAlloc);
    for (std::uint32_t x = 0; x < width; ++x) {
        EXPECT_EQ(out[x], x < 118 ? x : 0xEE) << x;
    }
    // Colours already cached keep their pixels after the failure.
    ConvertToIndexLine(&run_, out.data(), lines);
    EXPECT_EQ(out[117], 117);
    EXPECT_EQ(out[118], 0xEE);
    EXPECT_EQ(fake.red.size(), 118U);
}

// DirectColor 3-3-2 of 8 entries: 20 used values a channel need 20 steps, but the cell table
// holds entries + 1 pixels; the rest take the fill pixel and nothing is written past it.
TEST_F(ConvertToIndex, DecomposedAllocationStopsAtTheCellTable) {
    fake.decomposed = true;
    const std::uint32_t width = 20;
    Start(Map(5, 8, 8), std::vector<BandFormat>(3, Band(BYTE_PIXEL, 256, 8, width)), BYTE_PIXEL,
          0xFF);
    ASSERT_EQ(run_.path, ToIndexPath::Decomposed);
    std::vector<std::uint8_t> r(width), g(width), b(width);
    for (std::uint32_t x = 0; x < width; ++x) {
        r[x] = static_cast<std::uint8_t>(12 * x);
        g[x] = static_cast<std::uint8_t>(255 - 12 * x);
        b[x] = static_cast<std::uint8_t>(x < 10 ? 3 : 250); // two used values
    }
    ConvertToIndexMarkLine(&run_, r.data(), 0);
    ConvertToIndexMarkLine(&run_, g.data(), 1);
    ConvertToIndexMarkLine(&run_, b.data(), 2);
    ConvertToIndexAllocateTables(&run_);
    EXPECT_EQ(run_.cellCount, 9U);
    EXPECT_EQ(run_.failed, BadAlloc);
    ASSERT_EQ(fake.red.size(), 9U);
    // Step k takes red's k-th used value (12k), green's k-th (from the low end) and blue's
    // k-th while it has one (the last is kept after).
    for (std::uint32_t k = 0; k < 9; ++k) {
        EXPECT_EQ(fake.red[k], 257 * 12 * k) << k;
        EXPECT_EQ(fake.green[k], 257 * (255 - 12 * (19 - k))) << k;
        EXPECT_EQ(fake.blue[k], 257 * (k == 0 ? 3 : 250)) << k;
    }
    std::vector<std::uint8_t> out(width);
    const void *lines[3] = {r.data(), g.data(), b.data()};
    ConvertToIndexCombineLine(&run_, out.data(), lines);
    for (std::uint32_t x = 0; x < width; ++x) {
        const Pixel red = x < 9 ? (257U * 12 * x >> 13) << 5 : 0xE0;
        const Pixel green = 19 - x < 9 ? (257U * (255 - 12 * x) >> 13) << 2 : 0x1C;
        const Pixel blue = (257U * b[x]) >> 14;
        EXPECT_EQ(out[x], red | green | blue) << x;
    }
    std::uint32_t *cells = nullptr;
    std::uint32_t count = 0;
    ConvertToIndexTakeCells(&run_, &cells, &count);
    ASSERT_EQ(count, 9U);
    for (std::uint32_t k = 0; k < count; ++k) {
        EXPECT_EQ(cells[k], DirectPixel(fake.red[k], fake.green[k], fake.blue[k])) << k;
    }
    XieFree(cells);
}

// Reduced levels become colours as trunc(65535 / (levels' - 1) x value), the brightest for a
// sample beyond the levels; bits per RGB value below the depth drop the low bits first.
TEST_F(ConvertToIndex, LevelsRoundToColourValues) {
    struct Case {
        std::uint8_t pixelClass;
        std::uint32_t levels;
        std::uint8_t depth;
        std::uint8_t bitsPerRGB;
        std::uint32_t sample;
        std::uint16_t colour;
    };
    const Case cases[] = {
        {BYTE_PIXEL, 256, 8, 8, 200, 257 * 200},
        {BYTE_PIXEL, 256, 8, 8, 255, 65535},
        {PAIR_PIXEL, 65536, 16, 8, 0xABCD, 257 * 0xAB}, // 8 low bits dropped
        {BYTE_PIXEL, 256, 8, 6, 4, 1040},               // 65535 / 63, once
        {BYTE_PIXEL, 16, 4, 8, 15, 65535},
        {BYTE_PIXEL, 16, 4, 8, 7, 4369 * 7},
        {BYTE_PIXEL, 100, 7, 8, 0, 0},
        {BYTE_PIXEL, 100, 7, 8, 127, 65535}, // beyond 100 levels: no wrap
        {BIT_PIXEL, 2, 1, 8, 1, 65535},
        {PAIR_PIXEL, 1024, 10, 8, 1023, 65535},
        {PAIR_PIXEL, 1024, 10, 8, 4, 257}, // 4 >> 2 = 1 of 256
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "levels " << c.levels << " sample " << c.sample);
        fake = FakeMap{};
        ConvertToIndexFreeTables(&run_);
        Start(Map(3, 256, c.bitsPerRGB), {Band(c.pixelClass, c.levels, c.depth, 1)}, PAIR_PIXEL);
        std::uint32_t line = c.sample;
        if (c.pixelClass == BYTE_PIXEL) {
            line = c.sample & 0xFF;
        }
        std::uint16_t pair = static_cast<std::uint16_t>(c.sample);
        const void *lines[3] = {c.pixelClass == PAIR_PIXEL ? static_cast<const void *>(&pair)
                                                           : static_cast<const void *>(&line),
                                nullptr, nullptr};
        std::uint16_t out = 0;
        ConvertToIndexLine(&run_, &out, lines);
        ASSERT_EQ(fake.red.size(), 1U);
        EXPECT_EQ(fake.red[0], c.colour);
        EXPECT_EQ(fake.green[0], c.colour);
        EXPECT_EQ(fake.blue[0], c.colour);
    }
}

// Bands of three classes under a pair common class: the bit and byte bands are widened, and
// the 12 index bits use the direct colour table.
TEST_F(ConvertToIndex, MixedBandsWidenIntoTheColourTable) {
    Start(Map(3, 256, 8),
          {Band(BIT_PIXEL, 2, 1, 3), Band(BYTE_PIXEL, 256, 8, 3), Band(PAIR_PIXEL, 8, 3, 3)},
          BYTE_PIXEL);
    ASSERT_EQ(run_.path, ToIndexPath::ColorTable);
    ASSERT_EQ(run_.directSize, 1U << 12);
    const std::uint32_t bits = 0b101;
    const std::uint8_t bytes[3] = {0, 128, 255};
    const std::uint16_t pairs[3] = {7, 7, 1};
    const void *lines[3] = {&bits, bytes, pairs};
    std::uint8_t out[3] = {};
    ConvertToIndexLine(&run_, out, lines);
    ASSERT_EQ(fake.red.size(), 3U);
    const std::uint16_t red[] = {65535, 0, 65535};
    const std::uint16_t green[] = {0, 257 * 128, 65535};
    const std::uint16_t blue[] = {65535, 65535, 9362};
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(out[x], x);
        EXPECT_EQ(fake.red[x], red[x]) << x;
        EXPECT_EQ(fake.green[x], green[x]) << x;
        EXPECT_EQ(fake.blue[x], blue[x]) << x;
    }
}

} // namespace

// --- Against a DirectColor colormap of the core -------------------------------------------------

namespace {

// A 3-3-2 DirectColor colormap of client 1 on the test screen: 8 red, 8 green and 4 blue cells.
class ToIndexDirectColor : public window_test::WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        AcceptColormapHooks(screen);
        ASSERT_EQ(CreateColormap((1u << CLIENTOFFSET) | 0x1000, &screen, &direct, &colormap_,
                                 AllocNone, 1),
                  Success);
    }
    void TearDown() override {
        ConvertToIndexFreeTables(&run_);
        WindowTest::TearDown();
    }

    // Marks and allocates 20 used red and green values and 2 blue ones.
    void Run(bool defaulted) {
        ConvertToIndexPrivate def = ::Map(5, 8, 8);
        def.colormap = colormap_;
        int failure = -1;
        const std::vector<BandFormat> in(3, ::Band(BYTE_PIXEL, 256, 8, 20));
        ASSERT_TRUE(ConvertToIndexSetup(&run_, def, in.data(), 3, BYTE_PIXEL, defaulted, 0xFF,
                                        1, &failure));
        std::vector<std::uint8_t> r(20), g(20), b(20);
        for (std::uint32_t x = 0; x < 20; ++x) {
            r[x] = static_cast<std::uint8_t>(12 * x);
            g[x] = static_cast<std::uint8_t>(255 - 12 * x);
            b[x] = static_cast<std::uint8_t>(x < 10 ? 3 : 250);
        }
        ConvertToIndexMarkLine(&run_, r.data(), 0);
        ConvertToIndexMarkLine(&run_, g.data(), 1);
        ConvertToIndexMarkLine(&run_, b.data(), 2);
        ConvertToIndexAllocateTables(&run_);
    }
    // The handed-over cells go back to the colormap: every cell is free again.
    void GiveBack() {
        std::uint32_t *cells = nullptr;
        std::uint32_t count = 0;
        ConvertToIndexTakeCells(&run_, &cells, &count);
        EXPECT_EQ(count, run_.cellCount);
        EXPECT_EQ(FreeColors(colormap_, 1, static_cast<int>(count), cells, 0), Success);
        XieFree(cells);
        EXPECT_EQ(colormap_->freeRed, 8U);
        EXPECT_EQ(colormap_->freeGreen, 8U);
        EXPECT_EQ(colormap_->freeBlue, 4U);
    }

    Visual direct{0x32, DirectColor, 8, 8, 8, 0xE0, 0x1C, 0x03, 5, 2, 0};
    ColormapRecord *colormap_ = nullptr;
    ConvertToIndexRun run_{};
};

TEST_F(ToIndexDirectColor, ExplicitAllocationStopsWhenAChannelIsFull) {
    Run(false);
    // Eight steps fill the red and green channels; the ninth finds no red cell.
    EXPECT_EQ(run_.cellCount, 8U);
    EXPECT_EQ(run_.failed, BadAlloc);
    EXPECT_EQ(run_.substitutions, 0U);
    EXPECT_EQ(colormap_->freeRed, 0U);
    EXPECT_EQ(colormap_->freeBlue, 2U); // blue used two values
    EXPECT_EQ(run_.band[0].table[12 * 8], 0xE0U); // the fill pixel's red part
    GiveBack();
}

TEST_F(ToIndexDirectColor, DefaultedTechniqueSharesNearestCellsUpToTheCellTable) {
    Run(true);
    // The ninth step takes the nearest cells' colour; it is the last the cell table holds.
    EXPECT_EQ(run_.cellCount, 9U);
    EXPECT_EQ(run_.substitutions, 1U);
    EXPECT_EQ(run_.failed, BadAlloc);
    // Red 96 took the red cell of 84, the nearest one.
    EXPECT_EQ(run_.band[0].table[96], run_.band[0].table[84]);
    EXPECT_EQ(run_.band[0].table[108], 0xE0U);
    GiveBack();
}

} // namespace
