// The decompressor against streams written by Debian's cjpeg, compared with djpeg's output.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/xie/codecs/jpeg_tool_support.h"
#include "xie/codecs/jpeg/jpeg.h"

namespace {

using jpegtest::DecodeOptions;
using jpegtest::Image;

struct ToolStream {
    std::vector<std::uint8_t> stream;
    Image reference; // djpeg's output (grey, or RGB)
    Image referenceLuma;
};

// Writes the image for cjpeg, encodes it with the extra options and decodes it with djpeg
// (once as it is and once as luma only). Empty stream on failure.
ToolStream MakeToolStream(const jpegtest::TempDir &dir, const Image &image,
                          const std::vector<std::string> &options, bool replicate) {
    ToolStream result;
    std::string source = dir.File(image.Components() == 1 ? "in.pgm" : "in.ppm");
    std::string jpeg = dir.File("tool.jpg");
    std::string errors = dir.File("errors.txt");
    if (!jpegtest::WritePnm(source, image)) {
        return result;
    }
    std::vector<std::string> cjpeg = {"cjpeg", "-baseline", "-dct", "int"};
    cjpeg.insert(cjpeg.end(), options.begin(), options.end());
    cjpeg.insert(cjpeg.end(), {"-outfile", jpeg, source});
    if (jpegtest::RunTool(cjpeg, errors) != 0) {
        return result;
    }
    std::string decoded = dir.File("ref.pnm");
    std::string luma = dir.File("luma.pgm");
    std::vector<std::string> djpeg = {"djpeg", "-dct", "int", "-pnm", "-outfile", decoded, jpeg};
    if (replicate) {
        djpeg.insert(djpeg.begin() + 1, "-nosmooth");
    }
    if (jpegtest::RunTool(djpeg, errors) != 0 ||
        jpegtest::RunTool({"djpeg", "-dct", "int", "-grayscale", "-pnm", "-outfile", luma, jpeg},
                          errors) != 0) {
        return result;
    }
    result.stream = jpegtest::ReadFile(jpeg);
    result.reference = jpegtest::ReadPnm(decoded);
    result.referenceLuma = jpegtest::ReadPnm(luma);
    return result;
}

enum class Content { kScene, kGradient, kNoise };

Image MakeContent(Content content, std::uint32_t width, std::uint32_t height, int components) {
    switch (content) {
    case Content::kGradient:
        return jpegtest::MakeGradient(width, height, components);
    case Content::kNoise:
        return jpegtest::MakeNoise(width, height, components, jpegtest::TestSeed());
    default:
        return jpegtest::MakeScene(width, height, components);
    }
}

struct ToolCase {
    const char *name;
    Content content;
    int components;
    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::string> options;
    // Sampling ratios other than 2:1 horizontally (with or without 2:1 vertically) are
    // upsampled by replication: the reference then comes from djpeg's replicating upsampler.
    bool replicate;
    // Largest difference per sample allowed against djpeg: the integer IDCTs round their
    // passes differently (1); the triangle upsamplers differ in their rounding bias (2); the
    // YCbCr-to-RGB step multiplies a chroma difference by up to 1.8 (colour cases).
    int tolerance;
};

class JpegDecodeToolStreams : public testing::TestWithParam<ToolCase> {};

TEST_P(JpegDecodeToolStreams, MatchDjpegWithinTheIdctTolerance) {
    const ToolCase &tc = GetParam();
    jpegtest::TempDir dir;
    ASSERT_TRUE(dir.Ok());
    SCOPED_TRACE(testing::Message() << "noise seed " << jpegtest::TestSeed());
    Image source = MakeContent(tc.content, tc.width, tc.height, tc.components);
    ToolStream tool = MakeToolStream(dir, source, tc.options, tc.replicate);
    ASSERT_FALSE(tool.stream.empty()) << "cjpeg or djpeg failed";

    for (std::size_t chunk : {std::size_t(kJpegBufferSize), std::size_t(1)}) {
        SCOPED_TRACE(testing::Message() << "chunk " << chunk);
        jpegtest::DecodeResult ours = jpegtest::Decode(tool.stream, DecodeOptions{true, chunk});
        ASSERT_EQ(ours.status, 0);
        ASSERT_EQ(ours.image.Components(), tc.components);
        ASSERT_EQ(ours.image.width, tc.width);
        ASSERT_EQ(ours.image.height, tc.height);
        bool rgbStream =
            std::find(tc.options.begin(), tc.options.end(), "-rgb") != tc.options.end();
        if (tc.components == 1 || rgbStream) {
            // No colour transform on either side: the components compare directly.
            for (int c = 0; c < tc.components; ++c) {
                EXPECT_LE(jpegtest::MaxDifference(ours.image, c, tool.reference, c), tc.tolerance)
                    << "component " << c;
            }
            continue;
        }
        EXPECT_LE(jpegtest::MaxDifference(ours.image, 0, tool.referenceLuma, 0), 1) << "luma";
        Image rgb = jpegtest::YccToRgb(ours.image);
        for (int c = 0; c < 3; ++c) {
            EXPECT_LE(jpegtest::MaxDifference(rgb, c, tool.reference, c), tc.tolerance)
                << "RGB component " << c;
        }
    }
}

// clang-format off
const ToolCase kToolCases[] = {
    {"grey_noise", Content::kNoise, 1, 35, 21, {"-grayscale", "-quality", "95"}, false, 1},
    {"grey_gradient", Content::kGradient, 1, 64, 64, {"-grayscale"}, false, 1},
    {"grey_one_row", Content::kScene, 1, 19, 1, {"-grayscale"}, false, 1},
    // One component declared 2x2: groups of two MCU rows, the last one half below the image.
    {"grey_declared_2x2", Content::kScene, 1, 45, 37, {"-grayscale", "-sample", "2x2"}, false, 1},
    {"grey", Content::kScene, 1, 61, 37, {"-grayscale"}, false, 1},
    {"grey_restart_every_row", Content::kScene, 1, 40, 30, {"-grayscale", "-restart", "1"}, false,
     1},
    {"grey_restart_every_3_mcus", Content::kScene, 1, 40, 30, {"-grayscale", "-restart", "3B"},
     false, 1},
    {"rgb_1x1", Content::kScene, 3, 45, 29, {"-rgb", "-sample", "1x1,1x1,1x1"}, false, 1},
    {"rgb_2x1", Content::kScene, 3, 45, 29, {"-rgb", "-sample", "2x1,1x1,1x1"}, false, 2},
    {"rgb_2x2", Content::kScene, 3, 45, 29, {"-rgb", "-sample", "2x2,1x1,1x1"}, false, 2},
    {"rgb_1x2", Content::kScene, 3, 45, 29, {"-rgb", "-sample", "1x2,1x1,1x1"}, true, 1},
    {"rgb_4x2", Content::kScene, 3, 70, 20, {"-rgb", "-sample", "4x2,1x1,1x1"}, true, 1},
    {"ycc_1x1", Content::kScene, 3, 50, 34, {"-sample", "1x1,1x1,1x1"}, false, 3},
    {"ycc_2x2", Content::kScene, 3, 50, 34, {"-sample", "2x2,1x1,1x1"}, false, 5},
    {"ycc_2x1_restart", Content::kScene, 3, 50, 34, {"-sample", "2x1,1x1,1x1", "-restart", "2B"},
     false, 5},
    {"ycc_noise_2x2", Content::kNoise, 3, 33, 17, {"-sample", "2x2,1x1,1x1"}, false, 5},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cjpeg, JpegDecodeToolStreams, testing::ValuesIn(kToolCases),
                         [](const testing::TestParamInfo<ToolCase> &info) {
                             return std::string(info.param.name);
                         });

// Our encoder's stream of a scene, luma sampled h0 x v0.
std::vector<std::uint8_t> Encoded(std::uint32_t width, std::uint32_t height, int components, int h0,
                                  int v0, std::uint32_t restartInterval = 0) {
    jpegtest::EncodeOptions options;
    options.h[0] = h0;
    options.v[0] = v0;
    options.restartInterval = restartInterval;
    return jpegtest::Encode(jpegtest::MakeScene(width, height, components), options).stream;
}

TEST(DecompressRowGroup, InputInAnyStripSizeGivesTheSameRows) {
    struct Case {
        const char *name;
        std::vector<std::uint8_t> stream;
        bool upsample;
    };
    // clang-format off
    const Case cases[] = {
        {"grey", Encoded(37, 29, 1, 1, 1), true},
        {"4:2:0", Encoded(41, 35, 3, 2, 2), true},
        {"4:2:0_not_upsampled", Encoded(41, 35, 3, 2, 2), false},
        {"4:2:2_restarts", Encoded(41, 35, 3, 2, 1, 3), true},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        jpegtest::DecodeResult whole =
            jpegtest::Decode(c.stream, DecodeOptions{c.upsample, std::size_t(kJpegBufferSize)});
        ASSERT_EQ(whole.status, 0);
        for (std::size_t chunk : {1, 2, 3, 13, 200}) {
            jpegtest::DecodeResult split =
                jpegtest::Decode(c.stream, DecodeOptions{c.upsample, chunk});
            ASSERT_EQ(split.status, 0) << chunk;
            EXPECT_EQ(split.image.planes, whole.image.planes) << chunk;
        }
    }
}

TEST(DecompressRowGroup, WithoutUpsamplingEachComponentKeepsItsSize) {
    jpegtest::DecodeResult result =
        jpegtest::Decode(Encoded(41, 35, 3, 2, 2), DecodeOptions{false, 4096});
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.image.planeWidth, (std::vector<std::uint32_t>{41, 21, 21}));
    EXPECT_EQ(result.image.planeHeight, (std::vector<std::uint32_t>{35, 18, 18}));
}

TEST(DecompressRowGroup, OneRowImageDeliversOneRow) {
    for (int h0 : {1, 2}) {
        SCOPED_TRACE(h0);
        std::vector<std::uint8_t> stream = Encoded(19, 1, 3, h0, h0);
        jpegtest::DecodeResult result = jpegtest::Decode(stream);
        ASSERT_EQ(result.status, 0);
        EXPECT_EQ(result.image.planes[0].size(), 19u);
        EXPECT_EQ(result.image.planes[2].size(), 19u);
    }
}

// The triangle upsamplers, recomputed from the decoded chroma planes. Whole MCUs only, so
// the rows above the first and below the last one are replicas of them.
TEST(DecompressRowGroup, ChromaUsesTheTriangleFilter) {
    for (int v0 : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "2x" << v0);
        std::vector<std::uint8_t> stream = Encoded(48, 32, 3, 2, v0);
        jpegtest::DecodeResult full = jpegtest::Decode(stream, DecodeOptions{true, 4096});
        jpegtest::DecodeResult raw = jpegtest::Decode(stream, DecodeOptions{false, 4096});
        ASSERT_EQ(full.status, 0);
        ASSERT_EQ(raw.status, 0);
        for (int c = 1; c < 3; ++c) {
            auto in = [&](int x, int y) {
                y = std::clamp(y, 0, int(raw.image.planeHeight[std::size_t(c)]) - 1);
                return int(raw.image.At(c, std::uint32_t(x), std::uint32_t(y)));
            };
            for (int y = 0; y < 32; ++y) {
                for (int x = 0; x < 48; ++x) {
                    int a = x / 2;
                    int b = x % 2 == 0 ? a - 1 : a + 1; // the other neighbour
                    int expected;
                    if (v0 == 1) {
                        expected = b < 0 || b > 23 ? in(a, y) : (3 * in(a, y) + in(b, y) + 2) / 4;
                    } else {
                        int r = y / 2;
                        int far = y % 2 == 0 ? r - 1 : r + 1;
                        auto column = [&](int cx) { return 3 * in(cx, r) + in(cx, far); };
                        expected = b < 0 || b > 23 ? (4 * column(a) + 8) / 16
                                                   : (3 * column(a) + column(b) + 8) / 16;
                    }
                    ASSERT_EQ(full.image.At(c, std::uint32_t(x), std::uint32_t(y)), expected)
                        << "component " << c << " at " << x << "," << y;
                }
            }
        }
    }
}

} // namespace
