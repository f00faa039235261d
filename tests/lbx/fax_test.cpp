// The "XC-FaxG42D" codec: the T.6 vectors, the decoder's refusals of bad data, and both
// directions against libtiff's Group 4 codec (whose pixel sense is the inverse: 0 is white).
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "core/codecs/fax_code_list.h"
#include "lbx/fax.h"
#include "tests/xie/codecs/tiff_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Bit strings written out from the code lists, packed most significant bit first. A run of one
// colour: the extended make-up codes while it is long, its colour's or the extended make-up
// code, then its colour's terminating code.
template <typename Codes> std::string RunBits(const Codes &codes, int run) {
    auto find = [](const auto &list, int value) -> std::string {
        for (const auto &entry : list) {
            if (entry.run == value) {
                return entry.bits;
            }
        }
        return "?";
    };
    std::string bits;
    while (run > 2623) {
        bits += find(fax::kExtendedMakeUpCodes, 2560);
        run -= 2560;
    }
    if (run > 63) {
        const int makeUp = run / 64 * 64;
        bits += makeUp >= 1792 ? find(fax::kExtendedMakeUpCodes, makeUp) : find(codes, makeUp);
        run %= 64;
    }
    return bits + find(codes, run);
}

std::string White(int run) {
    return RunBits(fax::kWhiteCodes, run);
}

std::string Black(int run) {
    return RunBits(fax::kBlackCodes, run);
}

const std::string kEol = fax::kEolCode;
const std::string kPass = "0001";
const std::string kHorizontal = "001";
const std::string kV0 = "1";
const std::string kVR1 = "011";
const std::string kVL3 = "0000010";
const std::string kUncompressed = "0000001111";

Bytes Pack(const std::string &bits) {
    Bytes out((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] == '1') {
            out[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
        }
    }
    return out;
}

long Encode(Bytes image, int width, int stride, Bytes &coded, std::size_t capacity,
            bool reverse = false) {
    coded.assign(capacity, 0);
    long length = -1;
    const int result = LbxFaxG42DEncode(image, coded, width, stride, reverse, &length);
    if (result != LbxFaxEncodeDone) {
        return -result;
    }
    coded.resize(static_cast<std::size_t>(length));
    return length;
}

long Decode(const Bytes &coded, Bytes &image, int width, int stride, int rows,
            bool reverse = false) {
    image.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(rows), 0xAA);
    return LbxFaxG42DDecode(coded, image, width, stride, reverse);
}

// Clears the bits of each row past width (they carry no pixels).
// Random bytes (the same for the same seed).
Bytes RandomBytes(unsigned seed, std::size_t count) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (auto &byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

void MaskRows(Bytes &image, int width, int stride) {
    const int rowBytes = (width + 7) / 8;
    for (std::size_t y = 0; y * static_cast<std::size_t>(stride) < image.size(); ++y) {
        std::uint8_t *row = image.data() + y * static_cast<std::size_t>(stride);
        if (width % 8 != 0) {
            row[rowBytes - 1] &= static_cast<std::uint8_t>(0xFF << (8 - width % 8));
        }
        for (int i = rowBytes; i < stride; ++i) {
            row[i] = 0;
        }
    }
}

TEST(LbxFaxVectors, AllWhiteRowsAreOneV0EachAndTwoEols) {
    const Bytes image(3, 0xFF);
    Bytes coded;
    ASSERT_GT(Encode(image, 8, 1, coded, 16), 0);
    EXPECT_EQ(coded, Pack(kV0 + kV0 + kV0 + kEol + kEol));
}

TEST(LbxFaxVectors, RowBeginningBlackStartsWithAnEmptyWhiteRun) {
    // Black 20, white 12: b1 is the row's end, so horizontal mode.
    Bytes image{0x00, 0x00, 0x0F, 0xFF};
    Bytes coded;
    ASSERT_GT(Encode(image, 32, 4, coded, 16), 0);
    EXPECT_EQ(coded, Pack(kHorizontal + White(0) + Black(20) + kV0 + kEol + kEol));
}

TEST(LbxFaxVectors, LongRunsUseTheMakeUpCodes) {
    // 3000 white then 3000 black: make-up 2560, make-up 384, terminating 56 for each.
    const int width = 6000;
    Bytes image(width / 8, 0x00);
    for (int x = 0; x < 3000; ++x) {
        image[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    Bytes coded;
    ASSERT_GT(Encode(image, width, width / 8, coded, 64), 0);
    ASSERT_EQ(White(3000), std::string("000000011111") + "00110111" + "01011001");
    EXPECT_EQ(coded, Pack(kHorizontal + White(3000) + Black(3000) + kEol + kEol));
    Bytes decoded;
    ASSERT_EQ(Decode(coded, decoded, width, width / 8, 1), width / 8);
    EXPECT_EQ(decoded, image);
}

TEST(LbxFaxVectors, CapacityEqualToTheCodeFails) {
    const Bytes image(4, 0xFF);
    Bytes coded;
    const long size = Encode(image, 8, 1, coded, 64);
    ASSERT_GT(size, 0);
    EXPECT_EQ(Encode(image, 8, 1, coded, static_cast<std::size_t>(size)), -LbxFaxEncodeNoRoom);
    EXPECT_EQ(Encode(image, 8, 1, coded, static_cast<std::size_t>(size) - 1), -LbxFaxEncodeNoRoom);
    EXPECT_EQ(Encode(image, 8, 1, coded, static_cast<std::size_t>(size) + 1), size);
}

TEST(LbxFaxVectors, ReverseLeavesTheImageAsItWas) {
    const Bytes image{0x01, 0x80, 0x0F, 0xF0};
    Bytes reversedCoded;
    Bytes plainCoded;
    Bytes flipped{0x80, 0x01, 0xF0, 0x0F};
    ASSERT_GT(Encode(image, 16, 2, reversedCoded, 64, true), 0);
    ASSERT_GT(Encode(flipped, 16, 2, plainCoded, 64), 0);
    EXPECT_EQ(reversedCoded, plainCoded);
    Bytes decoded;
    ASSERT_EQ(Decode(reversedCoded, decoded, 16, 2, 2, true), 4);
    EXPECT_EQ(decoded, image);
}

// Decoding: what is refused, and what is clipped.
TEST(LbxFaxDecode, BadDataTable) {
    struct Case {
        const char *name;
        std::string bits;
        int width;
        int rows;
    };
    // First rows of two-row images: white 6 then black (the second row's b1 right of a0 = 5
    // lies at 6), and white 1 then black (its first b1 lies at 1).
    const std::string white6 = kHorizontal + White(6) + Black(10);
    const std::string white1 = kHorizontal + White(1) + Black(15);
    const Case cases[] = {
        {"vertical left of a0",              white6 + kHorizontal + White(5) + Black(0) + kVL3, 16, 2},
        {"vertical left of the row start",   white1 + kVL3,                                     16, 2},
        {"vertical past the width",          kVR1,                                              16, 1},
        {"EOL inside a row",                 kHorizontal + White(4) + Black(2) + kEol,          16, 1},
        {"no code",
         "00000000"
         "00000000"
         "0000",                                                                                16, 1},
        {"bad run code",                     kHorizontal + "00000000000000",                    16, 1},
        {"data ends before the last row",    kV0,                                               16, 2},
        {"empty data",                       "",                                                16, 1},
        {"uncompressed pixels past the row", kUncompressed + "000001" + "000001",               8,  1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes decoded;
        EXPECT_EQ(Decode(Pack(c.bits), decoded, c.width, (c.width + 7) / 8, c.rows), 0);
    }
}

TEST(LbxFaxDecode, TruncatedEncodingsFail) {
    const int width = 33;
    const int stride = 8;
    Bytes image = RandomBytes(45, stride * 6);
    MaskRows(image, width, stride);
    Bytes coded;
    const long size = Encode(image, width, stride, coded, 1024);
    ASSERT_GT(size, 3);
    Bytes decoded;
    ASSERT_EQ(Decode(coded, decoded, width, stride, 6), static_cast<long>(image.size()));
    EXPECT_EQ(decoded, image);
    // The two EOLs take the last 3 bytes; cutting into the rows' codes fails.
    for (long cut = 0; cut < size - 3; ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(Decode(Bytes(coded.begin(), coded.begin() + cut), decoded, width, stride, 6), 0);
    }
}

TEST(LbxFaxDecode, RunsPastTheRowAreClippedToIt) {
    // Width 8 in a stride of 2: a white run of 20 paints the row and nothing of the pad byte.
    Bytes decoded;
    ASSERT_EQ(Decode(Pack(kHorizontal + White(20) + Black(5)), decoded, 8, 2, 1), 2);
    EXPECT_EQ(decoded, (Bytes{0xFF, 0x00}));
    // Width 5: the pass to the row's end (b2 = 5) paints no bit past it.
    ASSERT_EQ(Decode(Pack(kPass), decoded, 5, 1, 1), 1);
    EXPECT_EQ(decoded, (Bytes{0xF8}));
}

TEST(LbxFaxDecode, UncompressedMode) {
    // Five white, one black, then exit after one white with the next colour white; V0 ends
    // the row at b1 = 8.
    const std::string bits = kUncompressed + "000001" + "1" + "00000001" + "0" + kV0;
    Bytes decoded;
    ASSERT_EQ(Decode(Pack(bits), decoded, 8, 1, 1), 1);
    EXPECT_EQ(decoded, (Bytes{0xFB}));
}

// libtiff's Group 4 codec, MSB-first, MinIsWhite (its 0 is white: our bytes inverted).
Bytes Inverted(const Bytes &bytes) {
    Bytes out(bytes);
    for (auto &byte : out) {
        byte = static_cast<std::uint8_t>(~byte);
    }
    return out;
}

Bytes TiffEncode(const Bytes &rows, int width, int count) {
    return tifftest::EncodeStrip(Inverted(rows), width, count, COMPRESSION_CCITTFAX4);
}

Bytes TiffDecode(const Bytes &raw, int width, int count) {
    Bytes rows = Inverted(tifftest::DecodeStrip(raw, width, count, COMPRESSION_CCITTFAX4));
    if (rows.empty()) {
        return {};
    }
    MaskRows(rows, width, (width + 7) / 8);
    return rows;
}

TEST(LbxFaxLibtiff, BothWaysOnPatternsAndWidths) {
    enum class Pattern { White, Black, Checkered, Random };
    const Pattern patterns[] = {Pattern::White, Pattern::Black, Pattern::Checkered,
                                Pattern::Random};
    const int widths[] = {1, 7, 8, 33, 1728, 3000};
    const unsigned seed = 4512;
    std::mt19937 random(seed);
    for (const int width : widths) {
        for (const Pattern pattern : patterns) {
            SCOPED_TRACE("width " + std::to_string(width) + " pattern " +
                         std::to_string(static_cast<int>(pattern)) + " seed " +
                         std::to_string(seed));
            const int rows = 9;
            const int stride = (width + 7) / 8;
            Bytes image(static_cast<std::size_t>(stride) * rows);
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < width; ++x) {
                    bool white = pattern == Pattern::White ||
                                 (pattern == Pattern::Checkered && ((x / 3 + y / 2) % 2 == 0)) ||
                                 (pattern == Pattern::Random && (random() % 5 != 0));
                    if (white) {
                        image[static_cast<std::size_t>(y * stride + x / 8)] |=
                            static_cast<std::uint8_t>(0x80 >> (x % 8));
                    }
                }
            }
            Bytes ours;
            ASSERT_GT(Encode(image, width, stride, ours, image.size() * 4 + 64), 0);
            EXPECT_EQ(TiffDecode(ours, width, rows), image);
            const Bytes theirs = TiffEncode(image, width, rows);
            Bytes decoded;
            ASSERT_EQ(Decode(theirs, decoded, width, stride, rows),
                      static_cast<long>(image.size()));
            EXPECT_EQ(decoded, image);
        }
    }
}

TEST(LbxFaxLibtiff, PaddedStrideRoundTrips) {
    // Rows of 33 pixels 8 bytes apart, as LbxGetImage pads them.
    const int width = 33;
    const int stride = 8;
    Bytes image = RandomBytes(7, stride * 5);
    Bytes coded;
    ASSERT_GT(Encode(image, width, stride, coded, 512), 0);
    Bytes decoded;
    ASSERT_EQ(Decode(coded, decoded, width, stride, 5), static_cast<long>(image.size()));
    MaskRows(image, width, stride);
    EXPECT_EQ(decoded, image);
}

} // namespace
