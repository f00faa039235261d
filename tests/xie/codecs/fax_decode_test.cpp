// The CCITT decoders against streams libtiff wrote, whole, split at every byte and in 1-byte
// strips, and on malformed data.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/xie/codecs/fax_codings.h"
#include "tests/xie/codecs/fax_test_support.h"
#include "tests/xie/codecs/tiff_support.h"
#include "xie/codecs/fax/fax.h"
#include "xie/codecs/fax/fax_decode_state.h"

namespace {

using faxtest::Bytes;
using faxtest::Coding;
using faxtest::kCodings;
using faxtest::Lines;

TEST(FaxDecodeTest, DecodesLibtiffStripsWholeAndInOneByteStrips) {
    faxtest::ForEachCodingWidthAndPage([](const Coding &coding, int width, int page) {
        int height = width < 100 ? 40 : 48;
        Lines lines = page == 0 ? faxtest::TextPage(width, height, 7)
                                : faxtest::DitheredPage(width, height, 9);
        Bytes raw = tifftest::Encode(lines, width, coding.compression, coding.g3Options);
        ASSERT_FALSE(raw.empty());
        // libtiff's own reading agrees with the page (the reference is independent).
        ASSERT_EQ(tifftest::Decode(raw, width, height, coding.compression,
                                   coding.g3Options),
                  lines);
        for (std::size_t piece : {raw.size(), std::size_t{1}, std::size_t{5}}) {
            faxtest::DecodeOutcome out = faxtest::DecodeStrips(
                coding.technique, faxtest::Split(raw, piece), width, height, 3);
            EXPECT_EQ(out.failure, 0);
            EXPECT_LE(out.stopCode, 2u);
            EXPECT_EQ(out.lines, lines) << "piece " << piece;
        }
    });
}

TEST(FaxDecodeTest, SplitAtEveryByteDecodesTheSame) {
    for (const Coding &coding : kCodings) {
        SCOPED_TRACE(coding.name);
        const int width = 37;
        const int height = 12;
        Lines lines = faxtest::DitheredPage(width, height, 5);
        Bytes raw = tifftest::Encode(lines, width, coding.compression, coding.g3Options);
        for (std::size_t cut = 0; cut <= raw.size(); ++cut) {
            std::vector<Bytes> strips = {Bytes(raw.begin(), raw.begin() + static_cast<long>(cut)),
                                         Bytes(raw.begin() + static_cast<long>(cut), raw.end())};
            faxtest::DecodeOutcome out =
                faxtest::DecodeStrips(coding.technique, strips, width, height, 1);
            EXPECT_EQ(out.lines, lines) << "cut " << cut;
        }
    }
}

// Bits written out by hand from the T.4 code tables, for a 16-pixel line: white 3 (1000),
// black 2 (11), white 11 (01000). Radiometric 1 paints white as one bits.
TEST(FaxDecodeTest, HandCodedLinesAndRadiometric) {
    // G3 1-D: EOL, line, EOL, line. 000000000001 1000 11 01000 000000000001 1000 11 01000
    const Bytes g31d = {0x00, 0x18, 0xD0, 0x00, 0x18, 0xD0, 0x00};
    const Bytes expectBlack = {0x18, 0x00}; // pixels 3 and 4 set
    faxtest::DecodeOutcome out =
        faxtest::DecodeStrips(kTechniqueG31D, {g31d}, 16, 2, 2, 0);
    EXPECT_EQ(out.lines, (Lines{expectBlack, expectBlack}));
    out = faxtest::DecodeStrips(kTechniqueG31D, {g31d}, 16, 2, 2, 1);
    EXPECT_EQ(out.lines, (Lines{{0xE7, 0xFF}, {0xE7, 0xFF}}));
    // G4: horizontal, white 3, black 2, then V0 to the end against the white reference; the
    // second line is V0 three times (at 3, 5 and the end).
    const Bytes g4 = faxtest::PaddedBits("001 1000 11 1  1 1 1");
    out = faxtest::DecodeStrips(kTechniqueG42D, {g4}, 16, 2, 1, 0);
    EXPECT_EQ(out.lines, (Lines{expectBlack, expectBlack}));
}

// A white line of 2600 pixels: make-up 2560 (000000011111) then white 40 (00101001).
TEST(FaxDecodeTest, ExtendedMakeUpCodes) {
    faxtest::DecodeOutcome out = faxtest::DecodeStrips(
        kTechniqueTIFF2, {faxtest::PaddedBits("000000011111 00101001")}, 2600, 1, 1, 0);
    EXPECT_EQ(out.stopCode, 0u);
    EXPECT_EQ(out.lines, (Lines{Bytes(325, 0)}));
}

// Malformed data ends in a stop code (checked under the sanitizers) and never writes outside
// a line.
TEST(FaxDecodeTest, MalformedDataStopsWithACode) {
    struct Case {
        const char *what;
        std::uint16_t technique;
        Bytes data;
        std::uint32_t stopCode;
    };
    // Alternating zero runs: white 0 (00110101), black 0 (0000110111) repeated.
    std::string zeroRuns;
    for (int i = 0; i < 40; ++i) {
        zeroRuns += "00110101 0000110111 ";
    }
    std::string horizontalZeroRuns;
    for (int i = 0; i < 40; ++i) {
        horizontalZeroRuns += "001 00110101 0000110111 ";
    }
    const Case cases[] = {
        {"tiff-2 zeros", kTechniqueTIFF2, Bytes(8, 0), kFaxStopZeroCode},
        {"tiff-2 run past the width", kTechniqueTIFF2, faxtest::PaddedBits("11011 00110101"),
         kFaxStopBeyondWidth},
        {"tiff-2 EOL in data", kTechniqueTIFF2, faxtest::PaddedBits("000000000001"), kFaxStopEolInData},
        // A white line, then VL3 and VR3 with no change of the reference right of a0.
        {"g4 vertical right past the reference", kTechniqueG42D, faxtest::PaddedBits("1 0000010 0000011"),
         kFaxStopBadState},
        {"g4 vertical left before a0", kTechniqueG42D, faxtest::PaddedBits("001 1000 11 1  1 0000010"),
         kFaxStopBadPosition},
        {"g4 zeros", kTechniqueG42D, Bytes(6, 0), kFaxStopBadMode},
        {"g4 pass with an empty reference", kTechniqueG42D, {0x10, 0, 0, 0}, kFaxStopEmptyReference},
        {"g4 truncated", kTechniqueG42D, {0x31}, kFaxStopInputEnded},
        {"g3 1-d truncated", kTechniqueG31D, {0x00, 0x18}, kFaxStopInputEnded},
        {"g3 1-d no EOL at all", kTechniqueG31D, Bytes(8, 0), kFaxStopEolSearchEnded},
        {"tiff-2 alternating zero runs", kTechniqueTIFF2, faxtest::PaddedBits(zeroRuns), kFaxStopTransitionsFull},
        {"g4 horizontal zero runs", kTechniqueG42D, faxtest::PaddedBits(horizontalZeroRuns),
         kFaxStopTransitionsFull},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t piece : {c.data.size(), std::size_t{1}}) {
            faxtest::DecodeOutcome out =
                faxtest::DecodeStrips(c.technique, faxtest::Split(c.data, piece), 16, 4, 2);
            if (c.stopCode != 0) {
                EXPECT_EQ(out.stopCode, c.stopCode);
            } else {
                EXPECT_TRUE(out.stopCode != 0 || out.failure != 0);
            }
            EXPECT_LT(out.lines.size(), 4u);
        }
    }
}

TEST(FaxDecodeTest, FirstCallWithoutAStripFails) {
    FaxDecodeState s{};
    ASSERT_TRUE(PrepareFaxDecoder(s, kTechniqueG42D, 8, 1, 2, 1, 0));
    EXPECT_EQ(s.decoder(s), -1);
    EXPECT_EQ(s.stopCode, static_cast<std::uint32_t>(kFaxStopFirstCallNoStrip));
    ReleaseFaxDecoder(s);
    EXPECT_FALSE(PrepareFaxDecoder(s, 3, 8, 1, 2, 1, 0));
    EXPECT_FALSE(PrepareFaxDecoder(s, kTechniqueG42D, 0, 1, 2, 1, 0));
}

} // namespace
