// The PackBits encoder: packet grouping, suspension at any output byte, and round trips
// through the decoder.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tests/xie/codecs/fax_test_support.h"
#include "tests/xie/codecs/tiff_support.h"
#include "xie/codecs/fax/fax.h"
#include "xie/codecs/fax/fax_decode_state.h"
#include "xie/codecs/fax/fax_encode_state.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Encodes the lines (LSB-first bit lines of width pixels) with output buffers of bufferSize
// bytes, handing two lines per call; returns the concatenated stream.
Bytes Encode(const std::vector<Bytes> &lines, int width, std::size_t bufferSize) {
    std::int32_t lineWidth = (width + 7) / 8 * 8;
    Bytes values(static_cast<std::size_t>(lineWidth / 8));
    std::vector<std::int32_t> counts(values.size());
    PackBitsRuns runs{};
    runs.values = values.data();
    runs.counts = counts.data();
    FaxEncodeState s{};
    s.packBits = &runs;
    s.lineWidth = lineWidth;
    s.state = 1;
    s.encoder = EncodePackBits;
    Bytes stream;
    Bytes buffer(bufferSize);
    faxtest::GiveOutput(s, buffer);
    EXPECT_TRUE(faxtest::EncodeAllLines(s, lines, width, buffer, stream, 2));
    stream.insert(stream.end(), buffer.data(), s.output);
    return stream;
}

TEST(PackBitsEncodeTest, GroupsRunsIntoReplicateAndLiteralPackets) {
    // 130 equal bytes: header -127 and the byte, then header -1 and the byte.
    Bytes equal(130, 0x01);
    EXPECT_EQ(Encode({equal}, 130 * 8, 64), (Bytes{0x81, 0x80, 0xFF, 0x80}));

    // 200 bytes without repeats: header 127 with 128 bytes, then header 71 with 72 bytes.
    Bytes distinct(200);
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        distinct[i] = BitReverseTable[i % 2 == 0 ? i / 2 : 255 - i / 2];
    }
    Bytes stream = Encode({distinct}, 200 * 8, 512);
    ASSERT_EQ(stream.size(), 1u + 128 + 1 + 72);
    EXPECT_EQ(stream[0], 127);
    EXPECT_EQ(stream[129], 71);
    for (std::size_t i = 0; i < 200; ++i) {
        std::size_t at = i < 128 ? 1 + i : 2 + i;
        EXPECT_EQ(BitReverseTable[stream[at]], distinct[i]) << i;
    }

    // Runs of 1 and 2 join one literal; a run of 3 is a replicate. Line bytes are reversed.
    Bytes mixed = {0x01, 0x02, 0x02, 0x03, 0x03, 0x03};
    EXPECT_EQ(Encode({mixed}, 48, 64), (Bytes{0x02, 0x80, 0x40, 0x40, 0xFE, 0xC0}));
}

// Encoded with any buffer size, the stream is the same, and the decoder gives the lines back.
TEST(PackBitsEncodeTest, AnyBufferSizeGivesTheSameStreamThatDecodesBack) {
    std::mt19937 random(5);
    for (int round = 0; round < 30; ++round) {
        int width = 1 + static_cast<int>(random() % 300);
        int height = 1 + static_cast<int>(random() % 6);
        std::vector<Bytes> lines;
        for (int y = 0; y < height; ++y) {
            Bytes line(static_cast<std::size_t>(width + 7) / 8);
            std::uint8_t value = 0;
            for (auto &b : line) {
                if (random() % 3 == 0) {
                    value = static_cast<std::uint8_t>(random() % 4);
                }
                b = value;
            }
            lines.push_back(line);
        }
        Bytes whole = Encode(lines, width, 4096);
        EXPECT_EQ(tifftest::Decode(whole, width, height, COMPRESSION_PACKBITS), lines);
        for (std::size_t size = 1; size <= 16; ++size) {
            ASSERT_EQ(Encode(lines, width, size), whole) << "buffer " << size;
        }

        FaxDecodeState d{};
        d.width = width;
        d.height = height;
        d.a0 = -1;
        d.stripData = whole.data();
        d.stripLength = static_cast<std::uint32_t>(whole.size());
        d.final = 1;
        d.stripHandshake = kStripGiven;
        std::vector<Bytes> decoded(lines.size(), Bytes(lines[0].size()));
        std::vector<std::uint8_t *> pointers;
        for (auto &line : decoded) {
            pointers.push_back(line.data());
        }
        d.lines = pointers.data();
        d.mappedLines = static_cast<std::uint32_t>(pointers.size());
        ASSERT_EQ(DecodePackBits(d), height);
        EXPECT_EQ(decoded, lines);
    }
}

TEST(PackBitsEncodeTest, FirstCallWithoutAnOutputBufferStops) {
    FaxEncodeState s{};
    s.state = 1;
    EXPECT_EQ(EncodePackBits(s), -1);
    EXPECT_EQ(s.stopCode, static_cast<std::uint32_t>(kFaxEncodeStopNoOutput));
}

} // namespace
