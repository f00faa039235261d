// Streams made by Debian's tools decode bit-exactly: a grey ramp dithered by tiffdither and a
// text page, recompressed by tiffcp with each fax scheme and PackBits, against the same page
// written uncompressed by tiffcp -c none.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include "tests/xie/codecs/fax_test_support.h"
#include "tests/xie/codecs/tiff_support.h"
#include "xie/codecs/fax/fax.h"
#include "xie/codecs/fax/fax_decode_state.h"

namespace {

using faxtest::Bytes;
using faxtest::Lines;

bool WriteGreyRamp(const std::string &name, int width, int height) {
    TIFF *tiff = TIFFOpen(name.c_str(), "w");
    if (tiff == nullptr) {
        return false;
    }
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    Bytes row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            row[static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>((x * 255 / (width > 1 ? width - 1 : 1) + y * 7) % 256);
        }
        TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    TIFFClose(tiff);
    return true;
}

bool WriteBilevel(const std::string &name, const Lines &lines, int width) {
    TIFF *tiff = TIFFOpen(name.c_str(), "w");
    if (tiff == nullptr) {
        return false;
    }
    tifftest::SetFields(tiff, width, static_cast<int>(lines.size()), COMPRESSION_NONE);
    for (std::size_t y = 0; y < lines.size(); ++y) {
        Bytes row = tifftest::Reversed(lines[y]);
        TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    TIFFClose(tiff);
    return true;
}

struct Strip {
    Bytes raw;
    int width = 0;
    int height = 0;
    std::uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    std::uint16_t fillOrder = FILLORDER_MSB2LSB;
};

Strip ReadRawStrip(const std::string &name) {
    Strip strip;
    // "c": no strip chopping, so a large uncompressed strip stays one strip.
    TIFF *tiff = TIFFOpen(name.c_str(), "rc");
    if (tiff == nullptr || TIFFNumberOfStrips(tiff) != 1) {
        if (tiff != nullptr) {
            TIFFClose(tiff);
        }
        return strip;
    }
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &strip.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &strip.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &strip.photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &strip.fillOrder);
    strip.raw.resize(static_cast<std::size_t>(TIFFRawStripSize(tiff, 0)));
    TIFFReadRawStrip(tiff, 0, strip.raw.data(), static_cast<tmsize_t>(strip.raw.size()));
    TIFFClose(tiff);
    return strip;
}

// Bit lines with 1 for the colour the photometric calls 1.
Lines Uncompressed(const Strip &strip) {
    Lines lines;
    std::size_t bytes = faxtest::LineBytes(strip.width);
    for (int y = 0; y < strip.height; ++y) {
        auto begin = strip.raw.begin() + static_cast<std::ptrdiff_t>(bytes * static_cast<std::size_t>(y));
        Bytes line(begin, begin + static_cast<std::ptrdiff_t>(bytes));
        if (strip.fillOrder == FILLORDER_MSB2LSB) {
            line = tifftest::Reversed(line);
        }
        if (strip.width % 8 != 0) {
            line.back() &= static_cast<std::uint8_t>(0xFF >> (8 - strip.width % 8));
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(FaxTiffcpTest, ToolStreamsDecodeBitExact) {
    if (access("/usr/bin/tiffcp", X_OK) != 0 || access("/usr/bin/tiffdither", X_OK) != 0) {
        GTEST_SKIP() << "libtiff-tools is not installed";
    }
    char dir[] = "/tmp/tx_tiffcp_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d(dir);
    struct Scheme {
        const char *option;
        std::uint16_t technique;
    };
    const Scheme schemes[] = {
        {"g3:1d", kTechniqueG31D}, {"g3:2d", kTechniqueG32D}, {"g3:1d:fill", kTechniqueG31D},
        {"g3:2d:fill", kTechniqueG32D}, {"g4", kTechniqueG42D}, {"packbits", kTechniquePackBits},
    };
    for (int width : {1, 7, 8, 1728, 2600}) {
        for (int page = 0; page < 2; ++page) {
            SCOPED_TRACE(testing::Message() << "width " << width
                                            << (page == 0 ? " text" : " dithered"));
            const int height = 40;
            std::string bilevel = d + "/bilevel.tif";
            if (page == 0) {
                ASSERT_TRUE(WriteBilevel(bilevel, faxtest::TextPage(width, height, 23), width));
            } else {
                ASSERT_TRUE(WriteGreyRamp(d + "/grey.tif", width, height));
                std::string dither = "tiffdither " + d + "/grey.tif " + bilevel + " >/dev/null 2>&1";
                ASSERT_EQ(std::system(dither.c_str()), 0);
            }
            std::string plainCommand =
                "tiffcp -c none -r 100000 " + bilevel + " " + d + "/plain.tif >/dev/null 2>&1";
            ASSERT_EQ(std::system(plainCommand.c_str()), 0);
            Strip plain = ReadRawStrip(d + "/plain.tif");
            ASSERT_EQ(plain.width, width);
            Lines expected = Uncompressed(plain);
            for (const Scheme &scheme : schemes) {
                SCOPED_TRACE(scheme.option);
                std::string command = std::string("tiffcp -c ") + scheme.option +
                                      " -r 100000 " + bilevel + " " + d + "/coded.tif >/dev/null 2>&1";
                ASSERT_EQ(std::system(command.c_str()), 0);
                Strip coded = ReadRawStrip(d + "/coded.tif");
                ASSERT_FALSE(coded.raw.empty());
                ASSERT_EQ(coded.fillOrder, FILLORDER_MSB2LSB);
                // libtiff codes the stored bits as they are, 0 bits as white runs, whatever
                // the photometric tag says: radiometric 0 gives the stored bits back.
                const std::uint8_t r = 0;
                for (std::size_t piece : {coded.raw.size(), std::size_t{1}}) {
                    faxtest::DecodeOutcome out =
                        faxtest::DecodeStrips(scheme.technique, faxtest::Split(coded.raw, piece),
                                              width, plain.height, 5, r);
                    EXPECT_EQ(out.failure, 0);
                    ASSERT_EQ(out.lines.size(), expected.size()) << "piece " << piece;
                    for (Bytes &line : out.lines) {
                        if (width % 8 != 0) {
                            line.back() &= static_cast<std::uint8_t>(0xFF >> (8 - width % 8));
                        }
                    }
                    EXPECT_EQ(out.lines, expected) << "piece " << piece;
                }
            }
        }
    }
    std::system(("rm -rf " + d).c_str());
}

} // namespace
