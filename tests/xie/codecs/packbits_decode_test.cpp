// The PackBits decoder through its strip and line handshake, whole and split at every byte.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tests/xie/codecs/fax_test_support.h"
#include "tests/xie/codecs/tiff_support.h"
#include "xie/codecs/fax/fax.h"
#include "xie/codecs/fax/fax_decode_state.h"

namespace {

using Outcome = faxtest::DecodeOutcome;
using faxtest::Split;

// Decodes the strips with the PackBits decoder, which needs no preparing beyond the size.
Outcome Decode(const std::vector<std::vector<std::uint8_t>> &strips, int width, int height,
               int linesPerCall) {
    FaxDecodeState s{};
    s.width = width;
    s.height = height;
    s.a0 = -1;
    s.decoder = DecodePackBits;
    return faxtest::RunDecoder(s, strips, width, height, linesPerCall);
}

// Two lines of 20 pixels (3 bytes): a literal of 2 then a replicate of 1; a no-op header,
// then a replicate of 3. Data bytes hold the first pixel in the most significant bit, lines
// in the least significant: 0x80 (pixel 0 set) becomes 0x01.
const std::vector<std::uint8_t> kTwoLines = {0x01, 0x80, 0xC0, 0x00, 0x0F,
                                             0x80, 0xFE, 0x03};
const std::vector<std::vector<std::uint8_t>> kTwoLinesDecoded = {{0x01, 0x03, 0xF0},
                                                                 {0xC0, 0xC0, 0xC0}};

TEST(PackBitsDecodeTest, DecodesWholeOrSplitAtEveryByteAndLine) {
    for (std::size_t piece : {std::size_t{100}, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        for (int linesPerCall : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "piece " << piece << " lines " << linesPerCall);
            Outcome out = Decode(Split(kTwoLines, piece), 20, 2, linesPerCall);
            EXPECT_EQ(out.failure, 0);
            EXPECT_EQ(out.stopCode, 0u);
            EXPECT_EQ(out.lines, kTwoLinesDecoded);
        }
    }
}

TEST(PackBitsDecodeTest, BadOrShortDataStopsWithACode) {
    struct Case {
        const char *what;
        std::vector<std::uint8_t> data;
        std::uint32_t stopCode;
        std::size_t lines;
    };
    const Case cases[] = {
        {"literal past the line end", {0x00, 0xAA, 0x03, 1, 2, 3, 4}, kFaxStopBeyondWidth, 0},
        {"replicate past the line end", {0x02, 1, 2, 3, 0xFD, 0x55}, kFaxStopBeyondWidth, 1},
        {"input ends inside a line", {0x02, 1, 2, 3, 0x00}, kFaxStopInputEnded, 1},
        {"input ends inside a literal", {0x02, 1}, kFaxStopInputEnded, 0},
        {"only no-op headers", {0x80, 0x80}, kFaxStopInputEnded, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t piece : {std::size_t{100}, std::size_t{1}}) {
            Outcome out = Decode(Split(c.data, piece), 20, 3, 3);
            EXPECT_EQ(out.failure, 0);
            EXPECT_EQ(out.stopCode, c.stopCode);
            EXPECT_EQ(out.lines.size(), c.lines);
        }
    }
}

// libtiff's PackBits strips (widths 1, 7, 8, 1728, 2600) decode to the lines it was given,
// whole and in 1-byte strips.
TEST(PackBitsDecodeTest, DecodesLibtiffStrips) {
    std::mt19937 random(3);
    for (int width : {1, 7, 8, 1728, 2600}) {
        SCOPED_TRACE(width);
        std::vector<std::vector<std::uint8_t>> lines;
        for (int y = 0; y < 5; ++y) {
            std::vector<std::uint8_t> line(static_cast<std::size_t>(width + 7) / 8);
            std::uint8_t value = 0;
            for (auto &b : line) {
                if (random() % 4 == 0) {
                    value = static_cast<std::uint8_t>(random());
                }
                b = value;
            }
            // libtiff keeps the pad bits of the last byte as given; keep them zero.
            line.back() &= static_cast<std::uint8_t>(0xFF >> ((8 - width % 8) % 8));
            lines.push_back(line);
        }
        std::vector<std::uint8_t> raw = tifftest::Encode(lines, width, COMPRESSION_PACKBITS);
        for (std::size_t piece : {raw.size(), std::size_t{1}}) {
            Outcome out = Decode(Split(raw, piece), width, 5, 2);
            EXPECT_EQ(out.stopCode, 0u);
            EXPECT_EQ(out.lines, lines);
        }
    }
}

TEST(PackBitsDecodeTest, FirstCallWithoutAStripFails) {
    FaxDecodeState s{};
    s.width = 8;
    EXPECT_EQ(DecodePackBits(s), -1);
    EXPECT_EQ(s.stopCode, static_cast<std::uint32_t>(kFaxStopFirstCallNoStrip));
}

} // namespace
