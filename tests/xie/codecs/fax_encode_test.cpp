// The CCITT encoders: decoded by libtiff, payloads against libtiff's own coding, hand-coded
// framing, and output buffers of every small size.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/xie/codecs/fax_codings.h"
#include "tests/xie/codecs/fax_test_support.h"
#include "tests/xie/codecs/tiff_support.h"
#include "xie/codecs/fax/fax.h"
#include "xie/codecs/fax/fax_encode_state.h"

namespace {

using faxtest::Bytes;
using faxtest::Coding;
using faxtest::kCodings;
using faxtest::Lines;

bool IsPrefix(const Bytes &prefix, const Bytes &whole) {
    return prefix.size() <= whole.size() &&
           std::equal(prefix.begin(), prefix.end(), whole.begin());
}

TEST(FaxEncodeTest, LibtiffDecodesOurStreamsAndCodesTheSame) {
    faxtest::ForEachCodingWidthAndPage([](const Coding &coding, int width, int page) {
        int height = 40;
        Lines lines = page == 0 ? faxtest::TextPage(width, height, 11)
                                : faxtest::DitheredPage(width, height, 13);
        Bytes ours = faxtest::EncodeLines(coding.technique, coding.params, lines, width,
                                          8192, 3);
        ASSERT_FALSE(ours.empty());
        EXPECT_EQ(tifftest::Decode(ours, width, height, coding.compression,
                                   coding.g3Options),
                  lines);
        Bytes theirs =
            tifftest::Encode(lines, width, coding.compression, coding.g3Options);
        if (coding.technique == kTechniqueTIFF2) {
            EXPECT_EQ(ours, theirs);
        } else if (coding.technique == kTechniqueG42D) {
            // libtiff ends with EOFB, whose first 11 bits are zeros.
            EXPECT_TRUE(IsPrefix(ours, theirs));
            EXPECT_LE(theirs.size(), ours.size() + 3);
        } else {
            // We end with one more EOL (and tag bit), which begins with zeros.
            EXPECT_TRUE(IsPrefix(theirs, ours));
            EXPECT_LE(ours.size(), theirs.size() + 3);
        }
    });
}

TEST(FaxEncodeTest, EveryBufferSizeGivesTheOneBufferStream) {
    const int width = 45;
    Lines lines = faxtest::DitheredPage(width, 9, 21);
    for (const Coding &coding : kCodings) {
        SCOPED_TRACE(coding.name);
        Bytes whole = faxtest::EncodeLines(coding.technique, coding.params, lines, width, 4096, 9);
        for (std::size_t size = 1; size <= 16; ++size) {
            EXPECT_EQ(faxtest::EncodeLines(coding.technique, coding.params, lines, width, size, 2),
                      whole)
                << "buffer " << size;
        }
    }
}

// Framing written out by hand from the T.4 codes, for 3 lines of 8 white pixels (white 8 is
// 10011).
TEST(FaxEncodeTest, HandCodedFraming) {
    const Lines white(3, Bytes{0x00});
    struct Case {
        const char *what;
        std::uint16_t technique;
        FaxEncodeParams params;
        Bytes expected;
    };
    const std::string eol = "000000000001 ";
    const Case cases[] = {
        // An EOL before each line and one after the last.
        {"g3 1-d", kTechniqueG31D, {2, 0, 0, 0, 0},
         faxtest::Bits(eol + "10011" + eol + "10011" + eol + "10011" + eol)},
        // Each EOL ends on a byte boundary.
        {"g3 1-d aligned", kTechniqueG31D, {2, 1, 0, 0, 0},
         faxtest::Bits("0000" + eol + "10011 0000000" + eol + "10011 0000000" + eol +
                       "10011 0000000" + eol)},
        // K 2: tag 1 and runs, tag 0 and V0 against the white line above, and so on.
        {"g3 2-d k 2", kTechniqueG32D, {2, 0, 0, 0, 2},
         faxtest::Bits(eol + "1 10011" + eol + "0 1" + eol + "1 10011" + eol + "0")},
        // kFactor 0: every line one-dimensional.
        {"g3 2-d k 0", kTechniqueG32D, {2, 0, 0, 0, 0},
         faxtest::Bits(eol + "1 10011" + eol + "1 10011" + eol + "1 10011" + eol + "1")},
        // G4: V0 for each white line against a white reference, no EOL and no EOFB.
        {"g4", kTechniqueG42D, {2, 0, 0, 0, 0}, faxtest::Bits("1 1 1")},
        // TIFF-2: each line on its own byte.
        {"tiff-2", kTechniqueTIFF2, {2, 0, 0, 0, 0}, faxtest::Bits("10011000 10011000 10011")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(faxtest::EncodeLines(c.technique, c.params, white, 8, 64, 1), c.expected);
    }
}

// 2600 white pixels: make-up 2560 (000000011111) then white 40 (00101001); a 1-pixel white
// image of 3 lines in TIFF-2 is 3 bytes; radiometric 1 takes one bits as white.
TEST(FaxEncodeTest, LongRunsAndRadiometric) {
    Bytes twoRuns = faxtest::EncodeLines(kTechniqueTIFF2, {2, 0, 0, 0, 0},
                                         Lines{Bytes(325, 0)}, 2600, 64, 1);
    EXPECT_EQ(twoRuns, (Bytes{0x01, 0xF2, 0x90}));
    EXPECT_EQ(faxtest::EncodeLines(kTechniqueTIFF2, {2, 0, 0, 0, 0}, Lines(3, Bytes{0}), 1, 64,
                                   1)
                  .size(),
              3u);
    EXPECT_EQ(faxtest::EncodeLines(kTechniqueTIFF2, {2, 0, 1, 0, 0}, Lines{Bytes(325, 0xFF)},
                                   2600, 64, 1),
              twoRuns);
}

TEST(FaxEncodeTest, SetUpRefusals) {
    FaxEncodeState s{};
    EXPECT_FALSE(PrepareFaxEncoder(s, 5, 8, 1, {2, 0, 0, 0, 0}));
    EXPECT_FALSE(PrepareFaxEncoder(s, kTechniqueG42D, 0, 1, {2, 0, 0, 0, 0}));
    ASSERT_TRUE(PrepareFaxEncoder(s, kTechniqueG42D, 8, 1, {2, 0, 0, 0, 0}));
    EXPECT_EQ(s.encoder(s), -1); // no output buffer
    EXPECT_EQ(s.stopCode, static_cast<std::uint32_t>(kFaxEncodeStopNoOutput));
    ReleaseFaxEncoder(s);
}

} // namespace
