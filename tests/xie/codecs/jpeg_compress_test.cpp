// The compressor core: defaults, sampling-factor checks, edge expansion, suspension of the
// output at every byte, and our streams decoded by Debian's djpeg.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/xie/codecs/jpeg_tool_support.h"
#include "xie/codecs/jpeg/jpeg.h"

namespace {

using jpegtest::Compressor;
using jpegtest::EncodeOptions;
using jpegtest::Image;

TEST(JpegDefaults, QualityScalesTheAnnexKTables) {
    struct Case {
        int quality;
        int lumaDc;   // zigzag entry 0 of table 0 (Annex K value 16)
        int chromaAc; // zigzag entry 63 of table 1 (Annex K value 99)
    };
    const Case cases[] = {
        {75,  8,   50  }, // 50%
        {50,  16,  99  }, // 100%
        {100, 1,   1   }, // 0%: at least 1
        {10,  80,  495 }, // 500%
        {1,   800, 4950}, // 5000%, not forced to baseline
        {0,   800, 4950}, // clamped to 1
        {150, 1,   1   }, // clamped to 100
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality);
        Compressor compressor(8, 8, 3);
        JpegSelectMemoryMethods(&compressor.memoryMethods, false);
        ASSERT_EQ(JpegDefaults(&compressor.info, c.quality, false), 0);
        EXPECT_EQ(compressor.info.quantTables[0][0], c.lumaDc);
        EXPECT_EQ(compressor.info.quantTables[1][63], c.chromaAc);
        EXPECT_EQ(compressor.info.numComponents, 3);
        EXPECT_EQ(compressor.info.compInfo[2].quantTableNo, 1);
        EXPECT_EQ(compressor.info.compInfo[2].componentId, 3);
    }
}

TEST(AddQuantTable, EntriesAreRoundedAndClamped) {
    Compressor compressor(8, 8, 1);
    JpegSelectMemoryMethods(&compressor.memoryMethods, false);
    std::uint16_t values[64];
    std::fill(std::begin(values), std::end(values), 3);
    values[1] = 65535;
    values[2] = 1;
    ASSERT_EQ(AddQuantTable(&compressor.info, 2, values, 50, false), 0);
    EXPECT_EQ(compressor.info.quantTables[2][0], 2);     // (150 + 50) / 100
    EXPECT_EQ(compressor.info.quantTables[2][1], 32767); // at most 32767
    EXPECT_EQ(compressor.info.quantTables[2][2], 1);     // (50 + 50) / 100
    ASSERT_EQ(AddQuantTable(&compressor.info, 2, values, 50, true), 0);
    EXPECT_EQ(compressor.info.quantTables[2][1], 255); // baseline forced
    EXPECT_EQ(AddQuantTable(&compressor.info, 4, values, 100, false), kJpegFailure);
}

TEST(CompressInit, ChecksSamplingFactors) {
    struct Case {
        const char *name;
        int components;
        std::vector<int> factors; // h, v of components 0, 1, 2
        int result;
        int blocksInMcu;
    };
    const Case cases[] = {
        {"4:2:0",                3, {2, 2, 1, 1, 1, 1}, 0,            6 },
        {"4x2 luma",             3, {4, 2, 1, 1, 1, 1}, 0,            10},
        {"11 blocks",            3, {4, 2, 2, 1, 1, 1}, kJpegFailure, 0 },
        {"ratio 3:2",            3, {3, 1, 2, 1, 1, 1}, kJpegFailure, 0 },
        {"factor 0",             3, {0, 1, 1, 1, 1, 1}, kJpegFailure, 0 },
        {"factor 5",             3, {1, 5, 1, 1, 1, 1}, kJpegFailure, 0 },
        {"grey ignores factors", 1, {4, 4, 1, 1, 1, 1}, 0,            1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Compressor compressor(40, 24, c.components, c.factors);
        EXPECT_EQ(compressor.Init(), c.result);
        if (c.result == 0) {
            EXPECT_EQ(compressor.info.blocksInMcu, c.blocksInMcu);
        }
    }
}

TEST(CompressInit, RefusesAnEmptyImage) {
    Compressor noWidth(0, 8, 1);
    EXPECT_EQ(noWidth.Init(), kJpegFailure);
    Compressor noHeight(8, 0, 3, {2, 2, 1, 1, 1, 1});
    EXPECT_EQ(noHeight.Init(), kJpegFailure);
}

// Feeds rows through CompressRow as the driver does, with a buffer large enough to never
// suspend here.
void FeedRows(Compressor &compressor, const Image &image) {
    JpegCompressInfo &c = compressor.info;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        if (y % std::uint32_t(c.rowsInGroup) == 0) {
            c.rowsExpectedInGroup =
                int(std::min<std::uint32_t>(std::uint32_t(c.rowsInGroup), image.height - y));
        }
        const JpegSample *rows[1] = {image.planes[0].data() + std::size_t(y) * image.width};
        ASSERT_EQ(CompressRow(&c, rows), 0);
    }
}

TEST(CompressRow, ExpandsTheLastColumnAndRowToWholeBlocks) {
    // 17 samples wide: 3 blocks per row, columns 17-23 repeat column 16. One row high: the
    // group is completed with copies of that row.
    Compressor compressor(17, 1, 1);
    ASSERT_EQ(compressor.Init(), 0);
    EXPECT_EQ(compressor.info.mcusPerRow, 3u);
    Image image = Image::Make(17, 1, 1);
    for (std::uint32_t x = 0; x < 17; ++x) {
        image.At(0, x, 0) = static_cast<std::uint8_t>(10 * x);
    }
    FeedRows(compressor, image);
    // Sub-groups 0-6 are downsampled (copied) at once; row 7 waits for the row below it.
    JpegSampleArray sampled = compressor.info.sampledData[0];
    for (int row = 0; row < 7; ++row) {
        for (std::uint32_t x = 0; x < 24; ++x) {
            ASSERT_EQ(sampled[row][x], 10 * std::min<std::uint32_t>(x, 16)) << row << "," << x;
        }
    }
}

TEST(CompressRow, DownsamplesWithConstantRounding) {
    // 2x2 luma, 1x1 chroma: chroma is the rounded mean of each 2x2 square; 2x1 would be the
    // rounded mean of each horizontal pair.
    Compressor compressor(16, 16, 3, {2, 2, 1, 1, 1, 1});
    ASSERT_EQ(compressor.Init(), 0);
    Image image = Image::Make(16, 16, 3);
    for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 0; x < 16; ++x) {
            image.At(1, x, y) =
                static_cast<std::uint8_t>(x + 3 * y); // square sums 4a + 8: +2 rounds
            image.At(2, x, y) = static_cast<std::uint8_t>((x + y) % 2); // sums 2: (2 + 2) / 4 = 1
        }
    }
    JpegCompressInfo &c = compressor.info;
    c.rowsExpectedInGroup = 16;
    for (std::uint32_t y = 0; y < 16; ++y) {
        const JpegSample *rows[3];
        for (int ci = 0; ci < 3; ++ci) {
            rows[ci] = image.planes[std::size_t(ci)].data() + std::size_t(y) * 16;
        }
        ASSERT_EQ(CompressRow(&c, rows), 0);
    }
    for (std::uint32_t y = 0; y < 7; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            int sum = image.At(1, 2 * x, 2 * y) + image.At(1, 2 * x + 1, 2 * y) +
                      image.At(1, 2 * x, 2 * y + 1) + image.At(1, 2 * x + 1, 2 * y + 1);
            EXPECT_EQ(c.sampledData[1][y][x], (sum + 2) / 4);
            EXPECT_EQ(c.sampledData[2][y][x], 1);
        }
    }
}

TEST(JpegEncode, OutputSuspendedAtEveryByteGivesTheUnsuspendedStream) {
    struct Case {
        const char *name;
        std::uint32_t width;
        std::uint32_t height;
        int components;
        EncodeOptions options;
    };
    const Case cases[] = {
        {"grey",                37, 21, 1, {}                                               },
        {"4:2:0",               41, 35, 3, {{2, 1, 1}, {2, 1, 1}}                           },
        {"4:2:2 with restarts", 33, 19, 3, {{2, 1, 1}, {1, 1, 1}, kJpegBufferSize, false, 2}},
    };
    SCOPED_TRACE(testing::Message() << "noise seed " << jpegtest::TestSeed());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Image image = jpegtest::MakeNoise(c.width, c.height, c.components, jpegtest::TestSeed());
        EncodeOptions unbounded = c.options;
        unbounded.bufferSize = 1 << 20;
        jpegtest::EncodeResult reference = jpegtest::Encode(image, unbounded);
        ASSERT_EQ(reference.status, 0);
        EXPECT_EQ(reference.suspensions, 0);

        EncodeOptions dribble = c.options;
        dribble.dribble = true;
        jpegtest::EncodeResult dribbled = jpegtest::Encode(image, dribble);
        ASSERT_EQ(dribbled.status, 0);
        EXPECT_GE(dribbled.suspensions, int(reference.stream.size()) - 1); // one per byte
        EXPECT_EQ(dribbled.stream, reference.stream);

        for (int size : {kJpegBufferSize, 1000, 777}) {
            EncodeOptions bounded = c.options;
            bounded.bufferSize = size;
            jpegtest::EncodeResult drained = jpegtest::Encode(image, bounded);
            ASSERT_EQ(drained.status, 0) << size;
            EXPECT_EQ(drained.stream, reference.stream) << size;
        }
    }
}

TEST(JpegEncode, RowGroupLargerThanTheBufferKeepsEveryRow) {
    // One MCU row of this noise image needs several 4096-byte buffers: the calls that finish
    // it before they can take their row say so, and the driver hands the row again. The
    // second group is still being extracted when the last row has been fed: the finish
    // completes it before the last group.
    SCOPED_TRACE(testing::Message() << "noise seed " << jpegtest::TestSeed());
    Image image = jpegtest::MakeNoise(1200, 40, 3, jpegtest::TestSeed());
    EncodeOptions options;
    options.h[0] = 2;
    options.v[0] = 2;
    jpegtest::EncodeResult drained = jpegtest::Encode(image, options);
    ASSERT_EQ(drained.status, 0);
    EXPECT_GT(drained.rowsHandedAgain, 0);
    options.bufferSize = 1 << 22;
    jpegtest::EncodeResult reference = jpegtest::Encode(image, options);
    ASSERT_EQ(reference.status, 0);
    EXPECT_EQ(drained.stream, reference.stream);
}

// The bytes from SOI up to the end of the SOS header.
std::vector<std::uint8_t> Headers(const std::vector<std::uint8_t> &stream) {
    for (std::size_t i = 2; i + 3 < stream.size();) {
        std::size_t length = std::size_t(stream[i + 2] << 8 | stream[i + 3]);
        if (stream[i + 1] == 0xDA) {
            return {stream.begin(), stream.begin() + long(std::min(stream.size(), i + 2 + length))};
        }
        i += 2 + length;
    }
    return {};
}

// The same stream without its JFIF segment and with components named R, G and B: djpeg then
// delivers the decoded components without converting them.
std::vector<std::uint8_t> WithoutColourTransform(const std::vector<std::uint8_t> &stream) {
    std::vector<std::uint8_t> out(stream.begin(), stream.begin() + 2);
    std::size_t i = 2;
    while (i + 3 < stream.size()) {
        int code = stream[i + 1];
        std::size_t length = std::size_t(stream[i + 2] << 8 | stream[i + 3]);
        std::vector<std::uint8_t> segment(stream.begin() + long(i),
                                          stream.begin() + long(i + 2 + length));
        if (code == 0xC0) {
            for (int c = 0; c < segment[9]; ++c) {
                segment[std::size_t(10 + 3 * c)] = "RGB"[c];
            }
        } else if (code == 0xDA) {
            for (int c = 0; c < segment[4]; ++c) {
                segment[std::size_t(5 + 2 * c)] = "RGB"[c];
            }
        }
        if (code != 0xE0) {
            out.insert(out.end(), segment.begin(), segment.end());
        }
        i += 2 + length;
        if (code == 0xDA) {
            break;
        }
    }
    out.insert(out.end(), stream.begin() + long(i), stream.end());
    return out;
}

struct DjpegCase {
    const char *name;
    int components;
    // Subsampled images are whole MCUs here: at the bottom and right edges our upsampler
    // reads the padding our encoder wrote where djpeg repeats the last real row or column.
    std::uint32_t width;
    std::uint32_t height;
    EncodeOptions options;
    const char *cjpegSample; // the same sampling for cjpeg
    // Largest difference per sample against djpeg: 1 from the IDCTs' rounding, 2 where the
    // triangle upsamplers' rounding bias differs as well.
    int tolerance;
};

class JpegEncodeForDjpeg : public testing::TestWithParam<DjpegCase> {};

TEST_P(JpegEncodeForDjpeg, DecodesCleanlyWithCjpegHeaders) {
    const DjpegCase &tc = GetParam();
    jpegtest::TempDir dir;
    ASSERT_TRUE(dir.Ok());
    // Our encoder takes the components as they are (the client sends YCbCr or grey).
    Image source = jpegtest::MakeScene(tc.width, tc.height, tc.components);
    jpegtest::EncodeResult ours = jpegtest::Encode(source, tc.options);
    ASSERT_EQ(ours.status, 0);
    std::string jpeg = dir.File("ours.jpg");
    ASSERT_TRUE(jpegtest::WriteFile(jpeg, ours.stream));

    // djpeg decodes it without a single warning.
    std::string errors = dir.File("errors.txt");
    std::string decoded = dir.File("decoded.pnm");
    std::string luma = dir.File("luma.pgm");
    ASSERT_EQ(
        jpegtest::RunTool({"djpeg", "-dct", "int", "-pnm", "-outfile", decoded, jpeg}, errors), 0);
    EXPECT_TRUE(jpegtest::ReadFile(errors).empty())
        << std::string(jpegtest::ReadFile(errors).begin(), jpegtest::ReadFile(errors).end());
    ASSERT_EQ(jpegtest::RunTool(
                  {"djpeg", "-dct", "int", "-grayscale", "-pnm", "-outfile", luma, jpeg}, errors),
              0);
    Image tool = jpegtest::ReadPnm(decoded);
    Image toolLuma = jpegtest::ReadPnm(luma);

    // Our decoder and djpeg agree within the IDCT rounding; both are close to the source.
    jpegtest::DecodeResult back = jpegtest::Decode(ours.stream);
    ASSERT_EQ(back.status, 0);
    EXPECT_LE(jpegtest::MaxDifference(back.image, 0, toolLuma, 0), 1);
    for (int c = 0; c < tc.components; ++c) {
        EXPECT_GT(jpegtest::Psnr(back.image, c, source, c), 30.0) << "component " << c;
    }
    if (tc.components == 1) {
        EXPECT_LE(jpegtest::MaxDifference(back.image, 0, tool, 0), 1);
    } else {
        ASSERT_TRUE(jpegtest::WriteFile(jpeg, WithoutColourTransform(ours.stream)));
        ASSERT_EQ(
            jpegtest::RunTool({"djpeg", "-dct", "int", "-pnm", "-outfile", decoded, jpeg}, errors),
            0);
        Image components = jpegtest::ReadPnm(decoded);
        for (int c = 0; c < 3; ++c) {
            EXPECT_LE(jpegtest::MaxDifference(back.image, c, components, c), tc.tolerance)
                << "component " << c;
        }
    }

    // Every segment before the entropy data equals cjpeg's for quality 75, baseline.
    std::string source2 = dir.File(tc.components == 1 ? "in.pgm" : "in.ppm");
    ASSERT_TRUE(jpegtest::WritePnm(source2, source));
    std::vector<std::string> cjpeg = {"cjpeg", "-quality", "75", "-baseline", "-dct", "int"};
    if (tc.components == 1) {
        cjpeg.push_back("-grayscale");
    } else {
        cjpeg.insert(cjpeg.end(), {"-sample", tc.cjpegSample});
    }
    std::string toolJpeg = dir.File("cjpeg.jpg");
    cjpeg.insert(cjpeg.end(), {"-outfile", toolJpeg, source2});
    ASSERT_EQ(jpegtest::RunTool(cjpeg, errors), 0);
    std::vector<std::uint8_t> expected = Headers(jpegtest::ReadFile(toolJpeg));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Headers(ours.stream), expected);
}

const DjpegCase kDjpegCases[] = {
    {"grey",    1, 53, 38, {},                     "1x1",         1},
    {"ycc_1x1", 3, 53, 38, {},                     "1x1,1x1,1x1", 1},
    {"ycc_2x2", 3, 48, 32, {{2, 1, 1}, {2, 1, 1}}, "2x2,1x1,1x1", 2},
    {"ycc_2x1", 3, 48, 38, {{2, 1, 1}, {1, 1, 1}}, "2x1,1x1,1x1", 2},
};

INSTANTIATE_TEST_SUITE_P(Ours, JpegEncodeForDjpeg, testing::ValuesIn(kDjpegCases),
                         [](const testing::TestParamInfo<DjpegCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
