// Our encoders' raw streams read back by Debian's fax2tiff (libtiff-tools), for each coding,
// bit order and polarity.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include "tests/xie/codecs/fax_test_support.h"
#include "tests/xie/codecs/tiff_support.h"
#include "xie/codecs/fax/fax.h"
#include "xie/codecs/fax/fax_encode_state.h"

namespace {

using faxtest::Bytes;
using faxtest::Lines;

// Reads every row of a TIFF as bit lines with 1 for black.
Lines ReadBlackOnes(const std::string &name, int width) {
    Lines lines;
    TIFF *tiff = TIFFOpen(name.c_str(), "r");
    if (tiff == nullptr) {
        return lines;
    }
    std::uint32_t height = 0;
    std::uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    Bytes row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
    for (std::uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) {
            break;
        }
        Bytes line(faxtest::LineBytes(width), 0);
        for (int x = 0; x < width; ++x) {
            int bit = (row[static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
            if (bit != (photometric == PHOTOMETRIC_MINISBLACK ? 0 : 1)) {
                continue;
            }
            faxtest::SetPixel(line, x);
        }
        lines.push_back(line);
    }
    TIFFClose(tiff);
    return lines;
}

TEST(FaxToolsTest, Fax2tiffReadsOurStreams) {
    if (access("/usr/bin/fax2tiff", X_OK) != 0) {
        GTEST_SKIP() << "libtiff-tools is not installed";
    }
    struct Coding {
        const char *name;
        std::uint16_t technique;
        std::uint8_t alignEol;
        std::uint32_t kFactor;
        const char *options;
    };
    const Coding codings[] = {
        {"g3 1-d", kTechniqueG31D, 0, 0, "-3 -1"},
        {"g3 1-d aligned", kTechniqueG31D, 1, 0, "-3 -1 -A"},
        {"g3 2-d", kTechniqueG32D, 0, 4, "-3 -2"},
        {"g4", kTechniqueG42D, 0, 0, "-4"},
    };
    const int width = 300;
    const int height = 30;
    Lines page = faxtest::TextPage(width, height, 17);
    Lines dithered = faxtest::DitheredPage(width, height, 19);
    for (std::size_t y = 20; y < page.size(); ++y) {
        page[y] = dithered[y];
    }
    char dir[] = "/tmp/tx_fax2tiff_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string raw = std::string(dir) + "/raw";
    const std::string tif = std::string(dir) + "/out.tif";
    for (const Coding &c : codings) {
        for (int encodedOrder : {1, 2}) {
            for (std::uint8_t radiometric : {0, 1}) {
                SCOPED_TRACE(testing::Message() << c.name << " order " << encodedOrder
                                                << " radiometric " << int(radiometric));
                // With radiometric 1 one bits are white: give the encoder the inverted page.
                Lines input = page;
                if (radiometric != 0) {
                    for (Bytes &line : input) {
                        for (auto &b : line) {
                            b = static_cast<std::uint8_t>(~b);
                        }
                    }
                }
                FaxEncodeParams params{static_cast<std::uint8_t>(encodedOrder), c.alignEol,
                                       radiometric, 0, c.kFactor};
                Bytes stream = faxtest::EncodeLines(c.technique, params, input, width, 100, 7);
                if (encodedOrder == 1) {
                    stream = tifftest::Reversed(stream); // the element's LSFirst output
                }
                FILE *f = std::fopen(raw.c_str(), "wb");
                ASSERT_NE(f, nullptr);
                std::fwrite(stream.data(), 1, stream.size(), f);
                std::fclose(f);
                std::string command = std::string("fax2tiff -u ") + c.options +
                                      (encodedOrder == 2 ? " -M" : " -L") +
                                      (radiometric != 0 ? " -B" : " -W") + " -X " +
                                      std::to_string(width) + " -o " + tif + " " + raw +
                                      " >/dev/null 2>&1";
                ASSERT_EQ(std::system(command.c_str()), 0) << command;
                Lines back = ReadBlackOnes(tif, width);
                ASSERT_GE(back.size(), page.size());
                back.resize(page.size());
                EXPECT_EQ(back, page) << command;
            }
        }
    }
    std::remove(raw.c_str());
    std::remove(tif.c_str());
    rmdir(dir);
}

} // namespace
