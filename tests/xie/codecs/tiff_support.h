// One-strip bilevel TIFFs through libtiff, to check the fax and PackBits codecs' data.
// Lines are the codecs' bit lines (pixel 0 in the least significant bit); libtiff's
// uncompressed data has pixel 0 in the most significant bit (FillOrder 1).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <tiffio.h>
#include <unistd.h>

#include "xie/codecs/fax/fax.h"

namespace tifftest {

using Bytes = std::vector<std::uint8_t>;

inline std::string TempName() {
    char name[] = "/tmp/tx_tiff_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) {
        close(fd);
    }
    return name;
}

inline Bytes Reversed(const Bytes &bytes) {
    Bytes out(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[i] = BitReverseTable[bytes[i]];
    }
    return out;
}

// Group 3 options (T4Options): bit 0 two-dimensional coding, bit 2 fill bits before EOL.
constexpr std::uint32_t kG3TwoDimensional = GROUP3OPT_2DENCODING;
constexpr std::uint32_t kG3FillBits = GROUP3OPT_FILLBITS;

inline void SetFields(TIFF *tiff, int width, int height, int compression,
                      std::uint32_t g3Options = 0) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (compression == COMPRESSION_CCITTFAX3) {
        TIFFSetField(tiff, TIFFTAG_GROUP3OPTIONS, g3Options);
    }
}

// Writes a file of one strip of height rows through write(tiff), reads it back through
// read(tiff) and removes it; what read returns.
template <typename Write, typename Read>
auto ThroughFile(int width, int height, int compression, std::uint32_t g3Options, Write write,
                 Read read) {
    std::string name = TempName();
    TIFF *tiff = TIFFOpen(name.c_str(), "w");
    SetFields(tiff, width, height, compression, g3Options);
    write(tiff);
    TIFFClose(tiff);
    tiff = TIFFOpen(name.c_str(), "r");
    auto result = read(tiff);
    TIFFClose(tiff);
    std::remove(name.c_str());
    return result;
}

// libtiff's encoding of height rows of uncompressed data (pixel 0 in the most significant
// bit, 0 white): the raw strip.
inline Bytes EncodeStrip(const Bytes &plain, int width, int height, int compression,
                         std::uint32_t g3Options = 0) {
    return ThroughFile(
        width, height, compression, g3Options,
        [&](TIFF *tiff) {
            TIFFWriteEncodedStrip(tiff, 0, const_cast<std::uint8_t *>(plain.data()),
                                  static_cast<tmsize_t>(plain.size()));
        },
        [](TIFF *tiff) {
            Bytes raw(static_cast<std::size_t>(TIFFRawStripSize(tiff, 0)));
            TIFFReadRawStrip(tiff, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
            return raw;
        });
}

// libtiff's decoding of a raw strip into the uncompressed rows, or nothing where the strip
// does not give all of them.
inline Bytes DecodeStrip(const Bytes &raw, int width, int height, int compression,
                         std::uint32_t g3Options = 0) {
    return ThroughFile(
        width, height, compression, g3Options,
        [&](TIFF *tiff) {
            TIFFWriteRawStrip(tiff, 0, const_cast<std::uint8_t *>(raw.data()),
                              static_cast<tmsize_t>(raw.size()));
        },
        [&](TIFF *tiff) {
            std::size_t lineBytes = static_cast<std::size_t>(width + 7) / 8;
            Bytes plain(lineBytes * static_cast<std::size_t>(height));
            tmsize_t got =
                TIFFReadEncodedStrip(tiff, 0, plain.data(), static_cast<tmsize_t>(plain.size()));
            return got == static_cast<tmsize_t>(plain.size()) ? plain : Bytes{};
        });
}

// libtiff's encoding of the lines: the raw strip.
inline Bytes Encode(const std::vector<Bytes> &lines, int width, int compression,
                    std::uint32_t g3Options = 0) {
    Bytes plain;
    for (const Bytes &line : lines) {
        Bytes r = Reversed(line);
        plain.insert(plain.end(), r.begin(), r.end());
    }
    return EncodeStrip(plain, width, static_cast<int>(lines.size()), compression, g3Options);
}

// libtiff's decoding of a raw strip into lines.
inline std::vector<Bytes> Decode(const Bytes &raw, int width, int height, int compression,
                                 std::uint32_t g3Options = 0) {
    const Bytes plain = DecodeStrip(raw, width, height, compression, g3Options);
    std::vector<Bytes> lines;
    if (plain.empty()) {
        return lines;
    }
    const std::size_t lineBytes = static_cast<std::size_t>(width + 7) / 8;
    for (int y = 0; y < height; ++y) {
        auto begin =
            plain.begin() + static_cast<std::ptrdiff_t>(lineBytes * static_cast<std::size_t>(y));
        lines.push_back(Reversed(Bytes(begin, begin + static_cast<std::ptrdiff_t>(lineBytes))));
    }
    return lines;
}

} // namespace tifftest
