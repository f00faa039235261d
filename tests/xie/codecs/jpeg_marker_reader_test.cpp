// The marker reader on malformed, truncated and altered streams: each gives -999 or waits for
// more input, never reads or writes outside its buffers (the tests run under ASan and UBSan).
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/xie/codecs/jpeg_stream_test_support.h"
#include "tests/xie/codecs/jpeg_tool_support.h"
#include "xie/codecs/jpeg/jpeg.h"

namespace {

using jpegtest::Bytes;
using jpegtest::DecodeOptions;
using jpegtest::FindSegment;

const Bytes &GreyBase() {
    static const Bytes stream =
        jpegtest::Encode(jpegtest::MakeScene(16, 16, 1), jpegtest::EncodeOptions{}).stream;
    return stream;
}

const Bytes &ColourBase() {
    static const Bytes stream = [] {
        jpegtest::EncodeOptions options;
        options.h[0] = 2;
        options.v[0] = 2;
        return jpegtest::Encode(jpegtest::MakeScene(32, 32, 3), options).stream;
    }();
    return stream;
}

// Sets the byte at offset `at` of the first segment with marker `code` (offset 0 is the
// 0xFF of the marker).
Bytes Patch(const Bytes &base, int code, std::size_t at, std::uint8_t value) {
    Bytes stream = base;
    long segment = FindSegment(stream, code);
    stream.at(std::size_t(segment) + at) = value;
    return stream;
}

Bytes BeforeFirst(const Bytes &base, int code, const Bytes &piece) {
    return jpegtest::Insert(base, FindSegment(base, code), piece);
}

struct MalformedCase {
    const char *name;
    std::function<Bytes()> make;
    int expected; // kJpegFailure, kJpegNeedInput or 0
    bool upsample = true;
};

// clang-format off
// Offsets inside SOF0: 4 precision, 5-6 height, 7-8 width, 9 count, then per component
// (10 + 3c) id, (11 + 3c) sampling, (12 + 3c) quantisation table.
const MalformedCase kMalformed[] = {
    {"not_soi",
     [] {
         Bytes stream = GreyBase();
         stream[1] = 0xD9;
         return stream;
     },
     kJpegFailure},
    {"sof2_progressive", [] { return Patch(GreyBase(), 0xC0, 1, 0xC2); }, kJpegFailure},
    {"sof3_lossless", [] { return Patch(GreyBase(), 0xC0, 1, 0xC3); }, kJpegFailure},
    {"sof1_12_bit",
     [] { return Patch(Patch(GreyBase(), 0xC0, 4, 12), 0xC0, 1, 0xC1); }, kJpegFailure},
    {"sof9_arithmetic", [] { return Patch(GreyBase(), 0xC0, 1, 0xC9); }, kJpegFailure},
    {"jfif_major_version_2", [] { return Patch(GreyBase(), 0xE0, 9, 2); }, kJpegFailure},
    {"sof_5_components", [] { return Patch(GreyBase(), 0xC0, 9, 5); }, kJpegFailure},
    {"sof_0_components", [] { return Patch(GreyBase(), 0xC0, 9, 0); }, kJpegFailure},
    {"sof_width_0", [] { return Patch(Patch(GreyBase(), 0xC0, 7, 0), 0xC0, 8, 0); },
     kJpegFailure},
    {"sof_height_0", [] { return Patch(Patch(GreyBase(), 0xC0, 5, 0), 0xC0, 6, 0); },
     kJpegFailure},
    {"sof_length", [] { return Patch(GreyBase(), 0xC0, 3, 12); }, kJpegFailure},
    {"sof_quant_table_4", [] { return Patch(GreyBase(), 0xC0, 12, 4); }, kJpegFailure},
    {"sof_quant_table_undefined", [] { return Patch(GreyBase(), 0xC0, 12, 2); }, kJpegFailure},
    {"sof_sampling_0", [] { return Patch(GreyBase(), 0xC0, 11, 0x10); }, kJpegFailure},
    {"sof_sampling_5", [] { return Patch(GreyBase(), 0xC0, 11, 0x15); }, kJpegFailure},
    {"sof_eleven_blocks",
     [] { return Patch(Patch(ColourBase(), 0xC0, 11, 0x42), 0xC0, 14, 0x21); }, kJpegFailure},
    {"sof_ratio_3_to_2_upsampled",
     [] { return Patch(Patch(ColourBase(), 0xC0, 11, 0x32), 0xC0, 14, 0x21); }, kJpegFailure},
    {"sos_dc_table_4", [] { return Patch(GreyBase(), 0xDA, 6, 0x40); }, kJpegFailure},
    {"sos_ac_table_4", [] { return Patch(GreyBase(), 0xDA, 6, 0x04); }, kJpegFailure},
    {"sos_unknown_component", [] { return Patch(GreyBase(), 0xDA, 5, 9); }, kJpegFailure},
    {"sos_component_twice", [] { return Patch(ColourBase(), 0xDA, 7, 1); }, kJpegFailure},
    {"sos_5_components", [] { return Patch(GreyBase(), 0xDA, 4, 5); }, kJpegFailure},
    {"sos_length", [] { return Patch(GreyBase(), 0xDA, 3, 9); }, kJpegFailure},
    {"dht_index_4", [] { return Patch(GreyBase(), 0xC4, 4, 0x04); }, kJpegFailure},
    {"dht_ac_index_4", [] { return Patch(GreyBase(), 0xC4, 4, 0x14); }, kJpegFailure},
    {"dht_counts_over_256", [] { return Patch(GreyBase(), 0xC4, 20, 0xFF); }, kJpegFailure},
    {"dht_shorter_than_its_table", [] { return Patch(GreyBase(), 0xC4, 3, 20); }, kJpegFailure},
    {"dqt_index_4", [] { return Patch(GreyBase(), 0xDB, 4, 0x04); }, kJpegFailure},
    {"dqt_shorter_than_its_table", [] { return Patch(GreyBase(), 0xDB, 3, 40); }, kJpegFailure},
    {"dri_length_5",
     [] { return BeforeFirst(GreyBase(), 0xC0, jpegtest::Segment(0xDD, {0, 1, 0})); },
     kJpegFailure},
    {"dac_index_32",
     [] { return BeforeFirst(GreyBase(), 0xC0, jpegtest::Segment(0xCC, {32, 0x10})); },
     kJpegFailure},
    {"dac_upper_below_lower",
     [] { return BeforeFirst(GreyBase(), 0xC0, jpegtest::Segment(0xCC, {0, 0x12})); },
     kJpegFailure},
    {"segment_length_1",
     [] { return BeforeFirst(GreyBase(), 0xC0, Bytes{0xFF, 0xFE, 0x00, 0x01}); }, kJpegFailure},
    {"segment_longer_than_the_window",
     [] { return BeforeFirst(GreyBase(), 0xC0, jpegtest::Segment(0xFE, Bytes(5000, 'x'))); },
     kJpegFailure},
    {"eoi_before_sos",
     [] {
         Bytes stream = GreyBase();
         stream.resize(std::size_t(FindSegment(stream, 0xDA)));
         stream.insert(stream.end(), {0xFF, 0xD9});
         return stream;
     },
     kJpegFailure},
    {"missing_ac_table",
     [] {
         // Our encoder writes DC 0 and AC 0 as two segments: drop the second.
         return jpegtest::RemoveSegment(GreyBase(), FindSegment(GreyBase(), 0xC4, 1));
     },
     kJpegFailure},
    {"dc_category_17",
     [] {
         return jpegtest::GreyStream(8, 8, 1, {1}, {17}, {1}, {0x00}, {0x00, 0x00, 0x3F});
     },
     kJpegFailure},
    {"restart_after_junk_longer_than_the_window",
     [] {
         Bytes stream = GreyBase();
         stream = jpegtest::Insert(stream, FindSegment(stream, 0xC0),
                                   jpegtest::Segment(0xDD, {0, 1}));
         // Junk without any 0xFF in front of the first restart marker.
         long entropy = jpegtest::EntropyStart(stream);
         return jpegtest::Insert(stream, entropy + 8, Bytes(5000, 0x55));
     },
     kJpegFailure},
    {"truncated_in_a_table", [] {
         Bytes stream = GreyBase();
         stream.resize(std::size_t(FindSegment(stream, 0xC4) + 30));
         return stream;
     },
     kJpegNeedInput},
    {"truncated_in_the_scan", [] {
         Bytes stream = GreyBase();
         stream.resize(std::size_t(jpegtest::EntropyStart(stream) + 10));
         return stream;
     },
     kJpegNeedInput},
    {"truncated_scan_ended_by_eoi", [] {
         Bytes stream = GreyBase();
         stream.resize(std::size_t(jpegtest::EntropyStart(stream) + 10));
         stream.insert(stream.end(), {0xFF, 0xD9});
         return stream;
     },
     0},
    {"comment_skipped",
     [] { return BeforeFirst(GreyBase(), 0xC0, jpegtest::Segment(0xFE, Bytes(3000, 'c'))); }, 0},
    {"unknown_app_segment_skipped",
     [] { return BeforeFirst(GreyBase(), 0xDB, jpegtest::Segment(0xE5, Bytes(40, 0xFF))); }, 0},
    {"fill_bytes_and_junk_before_a_marker",
     [] { return BeforeFirst(GreyBase(), 0xDB, Bytes{0x12, 0x34, 0xFF, 0x00, 0xFF, 0xFF}); }, 0},
    {"ratio_3_to_2_not_upsampled",
     [] { return Patch(Patch(ColourBase(), 0xC0, 11, 0x32), 0xC0, 14, 0x21); }, 0, false},
};
// clang-format on

class JpegMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(JpegMalformed, FailsOrWaitsWithoutStrayAccess) {
    const MalformedCase &tc = GetParam();
    Bytes stream = tc.make();
    for (std::size_t chunk : {std::size_t(kJpegBufferSize), std::size_t(1)}) {
        SCOPED_TRACE(testing::Message() << "chunk " << chunk);
        jpegtest::DecodeResult result = jpegtest::Decode(stream, DecodeOptions{tc.upsample, chunk});
        EXPECT_EQ(result.status, tc.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, JpegMalformed, testing::ValuesIn(kMalformed),
                         [](const testing::TestParamInfo<MalformedCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(JpegMarkerReader, SkippedSegmentsLeaveTheImageAlone) {
    jpegtest::DecodeResult plain = jpegtest::Decode(GreyBase());
    ASSERT_EQ(plain.status, 0);
    Bytes commented = BeforeFirst(GreyBase(), 0xC4, jpegtest::Segment(0xFE, Bytes(1000, 0xFF)));
    for (std::size_t chunk : {std::size_t(kJpegBufferSize), std::size_t(1)}) {
        jpegtest::DecodeResult result = jpegtest::Decode(commented, DecodeOptions{true, chunk});
        ASSERT_EQ(result.status, 0);
        EXPECT_EQ(result.image.planes, plain.image.planes);
    }
}

TEST(JpegMarkerReader, ReadsTheFrameAndJfifFields) {
    jpegtest::Decoder decoder(ColourBase().data(), ColourBase().size(), DecodeOptions{});
    JpegDecompressInfo &d = decoder.Info();
    (void)decoder.Fill();
    ASSERT_EQ(DecompressInit(&d), 0);
    EXPECT_EQ(d.imageWidth, 32u);
    EXPECT_EQ(d.imageHeight, 32u);
    EXPECT_EQ(d.numComponents, 3);
    EXPECT_EQ(d.jpegColorSpace, kJpegCsYCbCr);
    EXPECT_EQ(d.outColorSpace, kJpegCsRgb); // no conversion happens; the value is kept
    EXPECT_EQ(d.densityUnit, 0);
    EXPECT_EQ(d.xDensity, 1);
    EXPECT_EQ(d.compInfo[0].hSampFactor, 2);
    EXPECT_EQ(d.compInfo[1].quantTableNo, 1);
    EXPECT_EQ(d.curCompInfo[2]->acTableNo, 1);
    EXPECT_EQ(d.blocksInMcu, 6);
}

// Random damage to valid streams: whatever the bytes, the decoder ends with a result and
// touches nothing outside its buffers.
TEST(JpegMarkerReader, RandomDamageNeverEscapesTheBuffers) {
    SCOPED_TRACE(testing::Message() << "noise seed " << jpegtest::TestSeed());
    std::mt19937 random(jpegtest::TestSeed());
    jpegtest::EncodeOptions withRestarts;
    withRestarts.h[0] = 2;
    withRestarts.restartInterval = 2;
    const Bytes bases[] = {GreyBase(), ColourBase(),
                           jpegtest::Encode(jpegtest::MakeScene(40, 24, 3), withRestarts).stream};
    for (int round = 0; round < 600; ++round) {
        Bytes stream = bases[std::size_t(round) % 3];
        switch (random() % 4) {
        case 0: // a few bytes changed anywhere
            for (int n = int(random() % 4) + 1; n > 0; --n) {
                stream[random() % stream.size()] = static_cast<std::uint8_t>(random());
            }
            break;
        case 1: // bytes changed in the headers, where every field is checked
        {
            auto headers = std::size_t(jpegtest::EntropyStart(stream));
            for (int n = int(random() % 3) + 1; n > 0; --n) {
                stream[random() % headers] = static_cast<std::uint8_t>(random());
            }
            break;
        }
        case 2: // truncated
            stream.resize(random() % stream.size());
            break;
        default: // a slice repeated elsewhere
        {
            std::size_t from = random() % stream.size();
            std::size_t length = std::min<std::size_t>(random() % 64, stream.size() - from);
            Bytes slice(stream.begin() + long(from), stream.begin() + long(from + length));
            stream = jpegtest::Insert(stream, long(random() % stream.size()), slice);
            break;
        }
        }
        std::size_t chunk = round % 2 == 0 ? std::size_t(kJpegBufferSize) : 1 + random() % 7;
        jpegtest::DecodeResult result =
            jpegtest::Decode(stream, DecodeOptions{random() % 4 != 0, chunk});
        ASSERT_TRUE(result.status == 0 || result.status == kJpegFailure ||
                    result.status == kJpegNeedInput)
            << "round " << round << " status " << result.status;
    }
}

} // namespace
