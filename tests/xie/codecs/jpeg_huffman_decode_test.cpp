// The Huffman decoder on hand-made streams (runs past the block, codes longer than 16 bits,
// saturating values) and on restart intervals with missing or wrong markers.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/xie/codecs/jpeg_stream_test_support.h"
#include "tests/xie/codecs/jpeg_tool_support.h"
#include "xie/codecs/jpeg/jpeg.h"

namespace {

using jpegtest::Bytes;
using jpegtest::DecodeOptions;

bool AllSamplesEqual(const jpegtest::Image &image, int value) {
    for (std::uint8_t sample : image.planes[0]) {
        if (sample != value) {
            return false;
        }
    }
    return true;
}

TEST(HuffmanDecodeMcu, HandMadeBlocks) {
    struct Case {
        const char *name;
        Bytes dcCounts, dcSymbols, acCounts, acSymbols, entropy;
        int expected; // every sample of the 8 x 8 image, or -1 for "any"
    };
    // clang-format off
    const Case cases[] = {
        // DC code "0" (category 5), bits 11111 = 31, times quantiser 100: far above white.
        {"dc_saturates_white", {1}, {5}, {1}, {0x00}, {0x7D}, 255},
        // Bits 00000 = -31: far below black.
        {"dc_saturates_black", {1}, {5}, {1}, {0x00}, {0x01}, 0},
        // Only 1 bits: no code of any length up to 16 matches, so each symbol is 0 (DC
        // difference 0, then end of block): a flat mid-grey block.
        {"codes_longer_than_16_bits", {1}, {0}, {1}, {0x00},
         {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}, 128},
        // AC symbol 0xF1 (run 15, size 1) four times: positions 16, 32 and 48, then a run
        // that ends past position 63 (its value is read and dropped).
        {"run_past_the_last_coefficient", {1}, {0}, {2}, {0xF1, 0x00}, {0x2A, 0xFF, 0x00}, -1},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = jpegtest::GreyStream(8, 8, 100, c.dcCounts, c.dcSymbols, c.acCounts,
                                            c.acSymbols, c.entropy);
        for (std::size_t chunk : {std::size_t(kJpegBufferSize), std::size_t(1)}) {
            jpegtest::DecodeResult result = jpegtest::Decode(stream, DecodeOptions{true, chunk});
            ASSERT_EQ(result.status, 0);
            if (c.expected >= 0) {
                EXPECT_TRUE(AllSamplesEqual(result.image, c.expected));
            }
        }
    }
}

// A grey 80 x 8 stream of 10 MCUs with a restart marker after each one.
Bytes RestartStream() {
    jpegtest::EncodeOptions options;
    options.restartInterval = 1;
    return jpegtest::Encode(jpegtest::MakeScene(80, 8, 1), options).stream;
}

// Offset of the nth restart marker.
long RestartMarker(const Bytes &stream, int nth) {
    for (std::size_t i = std::size_t(jpegtest::EntropyStart(stream)); i + 1 < stream.size(); ++i) {
        if (stream[i] == 0xFF && stream[i + 1] >= 0xD0 && stream[i + 1] <= 0xD7 && nth-- == 0) {
            return long(i);
        }
    }
    return -1;
}

// The 8 x 8 block of MCU `mcu` of a grey image.
std::vector<std::uint8_t> Block(const jpegtest::Image &image, std::uint32_t mcu) {
    std::vector<std::uint8_t> samples;
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            samples.push_back(image.At(0, mcu * 8 + x, y));
        }
    }
    return samples;
}

TEST(HuffmanDecodeMcu, RestartMarkersResynchronise) {
    Bytes intact = RestartStream();
    jpegtest::DecodeResult reference = jpegtest::Decode(intact);
    ASSERT_EQ(reference.status, 0);

    struct Case {
        const char *name;
        int marker;  // which restart marker (0 = the one before MCU 1)
        int newCode; // its replacement, or 0 to remove it
        int lostMcu; // the MCU decoded from the zero bits that stand in at a marker, or -1
    };
    const Case cases[] = {
  // RST1 is missing: RST2 turns up where RST1 was due; it is left for later, and the
  // data up to it (MCU 2's) is skipped while looking for it: MCU 2 decodes from zero
  // bits, MCU 3 goes on after the RST2 it was due after. Every other MCU is intact.
        {"missing_marker",   1, 0,    2 },
 // RST5 where RST2 was due: too far ahead to be one of the next two, so it is taken
  // for the expected one and nothing is lost.
        {"far_wrong_number", 2, 0xD5, -1},
 // RST1 where RST2 was due (a prior one): the decoder scans on to the next marker,
  // RST3, which is one ahead and is left for later: MCU 3 is lost.
        {"prior_number",     2, 0xD1, 3 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = intact;
        long at = RestartMarker(stream, c.marker);
        ASSERT_GT(at, 0);
        if (c.newCode == 0) {
            stream.erase(stream.begin() + at, stream.begin() + at + 2);
        } else {
            stream[std::size_t(at) + 1] = static_cast<std::uint8_t>(c.newCode);
        }
        for (std::size_t chunk : {std::size_t(kJpegBufferSize), std::size_t(1)}) {
            jpegtest::DecodeResult result = jpegtest::Decode(stream, DecodeOptions{true, chunk});
            ASSERT_EQ(result.status, 0);
            for (std::uint32_t mcu = 0; mcu < 10; ++mcu) {
                if (int(mcu) == c.lostMcu) {
                    EXPECT_NE(Block(result.image, mcu), Block(reference.image, mcu));
                } else {
                    EXPECT_EQ(Block(result.image, mcu), Block(reference.image, mcu))
                        << "MCU " << mcu;
                }
            }
        }
    }
}

} // namespace
