// The Huffman encoder and the stream writer: code tables, the bits of a few blocks, byte
// stuffing, and header phases and segments written whole after a suspension.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/xie/codecs/jpeg_stream_test_support.h"
#include "tests/xie/codecs/jpeg_tool_support.h"
#include "xie/codecs/jpeg/jpeg.h"

namespace {

using jpegtest::Bytes;

// An initialised one-component record whose output buffer the test controls.
struct GreyRecord : jpegtest::Compressor {
    explicit GreyRecord(std::uint32_t width = 8, int components = 1)
        : Compressor(width, 8, components), status(Init()) {}
    Bytes Output() const { return Bytes(buffer, buffer + info.outputCount); }

    int status;
};

TEST(BuildEncodeTable, AssignsTheCanonicalCodesOfAnnexK) {
    JpegHuffTable table{};
    std::copy(std::begin(JpegStdDcLuminanceBits), std::end(JpegStdDcLuminanceBits), table.bits);
    std::copy(std::begin(JpegStdDcLuminanceValues), std::end(JpegStdDcLuminanceValues),
              table.huffval);
    ASSERT_EQ(BuildEncodeTable(&table), 0);
    struct Code {
        int symbol;
        int code;
        int length;
    };
    // Table K.3: category 0 "00", 1 "010", 5 "110", 6 "1110", 11 "111111110".
    for (Code c : {
             Code{0,  0b00,        2},
             Code{1,  0b010,       3},
             Code{5,  0b110,       3},
             Code{6,  0b1110,      4},
             Code{11, 0b111111110, 9}
    }) {
        EXPECT_EQ(table.encodeCode[c.symbol], c.code) << c.symbol;
        EXPECT_EQ(table.encodeLength[c.symbol], c.length) << c.symbol;
    }
    EXPECT_EQ(table.encodeLength[12], 0); // no code
}

TEST(HuffmanEncodeMcu, CodesDcDifferencesRunsAndEndOfBlock) {
    struct Case {
        const char *name;
        std::vector<std::vector<int>> blocks; // (index, value) pairs per block
        Bytes expected;                       // after the fill bits
    };
    // clang-format off
    const Case cases[] = {
        // DC 5: category 3 "100", bits "101", EOB "1010"; then an all-zero block after it:
        // difference -5, category 3 "100", bits of -6 "010", EOB.
        {"dc_difference_minus_5", {{0, 5}, {0, 0}}, {0x96, 0xA2, 0xAF}},
        // DC 0 "00"; seventeen zeros before 1 at 18: ZRL "11111111001", run 1 size 1
        // "1100", bit "1"; EOB "1010".
        {"seventeen_zeros", {{0, 0, 18, 1}}, {0x3F, 0xCE, 0x6B}},
        // A value in the last position needs no EOB: run 62 is three ZRL and run 14 with
        // size 1 (symbol 0xE1), then bit "0" (value -1). The 0xFF is stuffed.
        {"last_coefficient", {{0, 0, 63, -1}},
         {0x3F, 0xCF, 0xF9, 0xFF, 0x00, 0x3F, 0xFD, 0x6F}},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GreyRecord record;
        ASSERT_EQ(record.status, 0);
        for (const std::vector<int> &pairs : c.blocks) {
            JpegBlock block = {};
            for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
                block[pairs[i]] = static_cast<JpegCoef>(pairs[i + 1]);
            }
            ASSERT_EQ(HuffmanEncodeMcu(&record.info, &block), 0);
        }
        ASSERT_EQ(HuffmanEncodeFlush(&record.info), 0);
        EXPECT_EQ(record.Output(), c.expected);
    }
}

TEST(HuffmanEncodeMcu, AnMcuThatDoesNotFitLeavesNoTrace) {
    // DC 2047: category 11 "111111110", "11111111111", EOB "1010": the first byte is 0xFF
    // and needs its stuffing 0x00; every cut inside the MCU suspends it whole.
    JpegBlock block = {};
    block[0] = 2047;
    for (int room : {0, 1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "room " << room);
        GreyRecord record;
        ASSERT_EQ(record.status, 0);
        record.info.outputBufferSize = room;
        EXPECT_EQ(HuffmanEncodeMcu(&record.info, &block), kJpegSuspendMcu);
        EXPECT_EQ(record.info.lastDcVal[0], 0);
        EXPECT_EQ(record.info.putBits, 0);
        // The extractor puts the count back; afterwards the MCU goes through whole.
        record.info.outputCount = 0;
        record.info.outputBufferSize = kJpegBufferSize;
        ASSERT_EQ(HuffmanEncodeMcu(&record.info, &block), 0);
        ASSERT_EQ(HuffmanEncodeFlush(&record.info), 0);
        EXPECT_EQ(record.Output(), (Bytes{0xFF, 0x00, 0x7F, 0xFA}));
    }
}

TEST(HuffmanEncodeMcu, ValuesWithoutASymbolFail) {
    GreyRecord record;
    ASSERT_EQ(record.status, 0);
    JpegBlock block = {};
    block[1] = 2047; // AC category 11 has no code in the baseline tables
    EXPECT_EQ(HuffmanEncodeMcu(&record.info, &block), kJpegFailure);
}

TEST(WriteFileHeader, FailsForImagesWiderThanTheFrameField) {
    GreyRecord wide(65536);
    ASSERT_EQ(wide.status, 0);
    EXPECT_EQ(WriteFileHeader(&wide.info), kJpegFailure);
    GreyRecord widest(65535);
    ASSERT_EQ(widest.status, 0);
    EXPECT_EQ(WriteFileHeader(&widest.info), 0);
}

TEST(WriteFileHeader, RewritesOnlyThePhaseThatDidNotFit) {
    GreyRecord whole;
    ASSERT_EQ(whole.status, 0);
    ASSERT_EQ(WriteFileHeader(&whole.info), 0);
    Bytes expected = whole.Output();
    ASSERT_EQ(expected.size(), 20u + 69u + 13u); // SOI+APP0, DQT, SOF0

    GreyRecord record;
    ASSERT_EQ(record.status, 0);
    record.info.outputBufferSize = 40; // SOI and APP0 fit, the DQT does not
    EXPECT_EQ(WriteFileHeader(&record.info), kJpegSuspendWriter);
    EXPECT_EQ(record.info.suspensionState, kJpegSuspendedInWriter);
    EXPECT_EQ(record.info.writerPhase, 2);
    Bytes stream = record.Output();
    ASSERT_EQ(stream.size(), 20u);
    record.info.outputCount = 0; // drained, and room for the rest
    record.info.outputBufferSize = kJpegBufferSize;
    EXPECT_EQ(WriteFileHeader(&record.info), 0);
    EXPECT_EQ(record.info.suspensionState, kJpegRunning);
    Bytes rest = record.Output();
    stream.insert(stream.end(), rest.begin(), rest.end());
    EXPECT_EQ(stream, expected);
}

TEST(WriteScanHeader, WritesEachSharedTableOnceAndTheScan) {
    GreyRecord record(16, 3);
    ASSERT_EQ(record.status, 0);
    record.info.outputBufferSize = 100; // the AC tables (183 bytes) never fit with a DC one
    Bytes stream;
    int suspensions = 0;
    for (;;) {
        int result = WriteScanHeader(&record.info);
        Bytes out = record.Output();
        stream.insert(stream.end(), out.begin(), out.end());
        record.info.outputCount = 0;
        if (result == 0) {
            break;
        }
        ASSERT_EQ(result, kJpegSuspendWriter);
        ASSERT_LT(++suspensions, 10);
        record.info.outputBufferSize = kJpegBufferSize;
    }
    EXPECT_EQ(suspensions, 1);
    // DHT DC 0, AC 0, DC 1, AC 1, then SOS for three components.
    Bytes classes;
    for (std::size_t i = 0; i + 4 < stream.size(); ++i) {
        if (stream[i] == 0xFF && stream[i + 1] == 0xC4) {
            classes.push_back(stream[i + 4]);
        }
    }
    EXPECT_EQ(classes, (Bytes{0x00, 0x10, 0x01, 0x11}));
    Bytes sos(stream.end() - 14, stream.end());
    EXPECT_EQ(sos, (Bytes{0xFF, 0xDA, 0, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
}

TEST(JpegEncode, RestartIntervalWritesDriAndNumberedMarkers) {
    jpegtest::EncodeOptions options;
    options.restartInterval = 1;
    jpegtest::EncodeResult result =
        jpegtest::Encode(jpegtest::MakeScene(80, 8, 1), options); // 10 MCUs
    ASSERT_EQ(result.status, 0);
    long dri = jpegtest::FindSegment(result.stream, 0xDD);
    ASSERT_GE(dri, 0);
    EXPECT_EQ(result.stream[std::size_t(dri) + 5], 1);
    Bytes markers;
    for (std::size_t i = std::size_t(jpegtest::EntropyStart(result.stream));
         i + 1 < result.stream.size(); ++i) {
        if (result.stream[i] == 0xFF && result.stream[i + 1] != 0) {
            markers.push_back(result.stream[i + 1]);
        }
    }
    EXPECT_EQ(markers, (Bytes{0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD0, 0xD9}));
    jpegtest::DecodeResult back = jpegtest::Decode(result.stream);
    ASSERT_EQ(back.status, 0);
    EXPECT_GT(jpegtest::Psnr(back.image, 0, jpegtest::MakeScene(80, 8, 1), 0), 30.0);
}

} // namespace
