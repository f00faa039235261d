// DIB headers and the conversion of DIB rows.
#include "platform/gdi/dib_format.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TX_WIDE_PIXELS 1
#endif

namespace platform {

namespace {

constexpr std::int64_t kMaximumSide = 1 << 16;

int Brightness(COLORREF colour) {
    return (GetRValue(colour) * 30 + GetGValue(colour) * 59 + GetBValue(colour) * 11) / 100;
}

// A COLORREF (red in the low byte) as the little-endian word of a DIB pixel (blue in it).
constexpr std::uint32_t DibWord(std::uint32_t colour) {
    return (colour & 0xFFu) << 16 | (colour & 0xFF00u) | (colour >> 16 & 0xFFu);
}

#ifdef TX_WIDE_PIXELS
// Sixteen pixels a step through one byte permutation of a 64-byte register: a COLORREF's
// bytes are red, green, blue, 0 and a DIB pixel's blue, green, red (and 0 for 4-byte pixels).
// The loops return the number of pixels done; the caller finishes the rest.
constexpr std::uint64_t kLow48 = (std::uint64_t{1} << 48) - 1;

// The byte of a COLORREF (counted over a run of pixels) that byte j of its DIB pixels takes, the
// DIB's bytes counted from byte `from`.
constexpr std::uint8_t EncodeSource(int step, int j, int from) {
    const int pixel = (from + j) / step;
    const int part = (from + j) % step;
    const int firstPixel = from / step / 16 * 16; // the first of the registers' pixels
    return static_cast<std::uint8_t>(part == 3 ? 3 : 4 * (pixel - firstPixel) + 2 - part);
}

template <int Step, int From> struct EncodeOrder {
    alignas(64) std::uint8_t bytes[64];
    constexpr EncodeOrder() : bytes{} {
        for (int j = 0; j < 64; ++j) {
            bytes[j] = EncodeSource(Step, j, From);
        }
    }
};

template <int Step>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int EncodeWide(const std::uint32_t *pixels,
                                                                      int count, std::uint8_t *p) {
    static constexpr EncodeOrder<Step, 0> order{};
    const __m512i index = _mm512_load_si512(order.bytes);
    int i = 0;
    if constexpr (Step == 3) {
        // Sixty-four pixels (four registers) make 192 bytes: three whole stores, each byte
        // permutation picking from the two registers its pixels lie in.
        static constexpr EncodeOrder<3, 64> second{};
        static constexpr EncodeOrder<3, 128> third{};
        const __m512i index1 = _mm512_load_si512(second.bytes);
        const __m512i index2 = _mm512_load_si512(third.bytes);
        for (; i + 64 <= count; i += 64, p += 192) {
            const __m512i a = _mm512_loadu_si512(pixels + i);
            const __m512i b = _mm512_loadu_si512(pixels + i + 16);
            const __m512i c = _mm512_loadu_si512(pixels + i + 32);
            const __m512i d = _mm512_loadu_si512(pixels + i + 48);
            _mm512_storeu_si512(p, _mm512_permutex2var_epi8(a, index, b));
            _mm512_storeu_si512(p + 64, _mm512_permutex2var_epi8(b, index1, c));
            _mm512_storeu_si512(p + 128, _mm512_permutex2var_epi8(c, index2, d));
        }
    }
    // Step 4: byte 3 of each pixel is cleared; Step 3: 48 bytes are written.
    const __mmask64 keep = Step == 4 ? 0x7777777777777777ULL : kLow48;
    for (; i + 16 <= count; i += 16, p += 16 * Step) {
        const __m512i colours = _mm512_loadu_si512(pixels + i);
        const __m512i dib = _mm512_maskz_permutexvar_epi8(keep, index, colours);
        if constexpr (Step == 4) {
            _mm512_storeu_si512(p, dib);
        } else {
            _mm512_mask_storeu_epi8(p, kLow48, dib);
        }
    }
    return i;
}

template <int Step>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int
DecodeWide(const std::uint8_t *p, int count, std::uint32_t *out) {
    alignas(64) std::uint8_t order[64];
    for (int j = 0; j < 64; ++j) {
        const int pixel = j / 4;
        const int part = j % 4;
        order[j] = static_cast<std::uint8_t>(part == 3 ? 0 : Step * pixel + 2 - part);
    }
    const __m512i index = _mm512_load_si512(order);
    const __mmask64 keep = 0x7777777777777777ULL; // the top byte of a COLORREF is 0
    int i = 0;
    for (; i + 16 <= count; i += 16, p += 16 * Step) {
        const __m512i dib = Step == 4 ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi8(kLow48, p);
        _mm512_storeu_si512(out + i, _mm512_maskz_permutexvar_epi8(keep, index, dib));
    }
    return i;
}

const bool kWidePixels = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
#endif

// Blue, green, red (and a zero byte for 4-byte pixels) from COLORREFs, and back. Three-byte
// pixels go four at a time as two whole stores.
template <int Step>
void EncodeTrueColourRow(const std::uint32_t *pixels, int count, std::uint8_t *p) {
    int i = 0;
#ifdef TX_WIDE_PIXELS
    if (kWidePixels) {
        i = EncodeWide<Step>(pixels, count, p);
        p += static_cast<std::ptrdiff_t>(i) * Step;
    }
#endif
    if constexpr (Step == 4) {
        for (; i < count; ++i, p += 4) {
            std::uint32_t word = DibWord(pixels[i]);
            std::memcpy(p, &word, 4);
        }
        return;
    }
    for (; i + 4 <= count; i += 4, p += 12) {
        std::uint32_t a = DibWord(pixels[i]);
        std::uint32_t b = DibWord(pixels[i + 1]);
        std::uint32_t c = DibWord(pixels[i + 2]);
        std::uint32_t d = DibWord(pixels[i + 3]);
        std::uint64_t low = a | std::uint64_t{b} << 24 | std::uint64_t{c} << 48;
        std::uint32_t high = c >> 16 | d << 8;
        std::memcpy(p, &low, 8);
        std::memcpy(p + 8, &high, 4);
    }
    for (; i < count; ++i, p += Step) {
        std::uint32_t colour = pixels[i];
        p[0] = static_cast<std::uint8_t>(colour >> 16);
        p[1] = static_cast<std::uint8_t>(colour >> 8);
        p[2] = static_cast<std::uint8_t>(colour);
    }
}

template <int Step> void DecodeTrueColourRow(const std::uint8_t *p, int count, std::uint32_t *out) {
    int i = 0;
#ifdef TX_WIDE_PIXELS
    if (kWidePixels) {
        i = DecodeWide<Step>(p, count, out);
        p += static_cast<std::ptrdiff_t>(i) * Step;
    }
#endif
    for (; i < count; ++i, p += Step) {
        out[i] = static_cast<std::uint32_t>(p[2]) | static_cast<std::uint32_t>(p[1]) << 8 |
                 static_cast<std::uint32_t>(p[0]) << 16;
    }
}

// Monochrome pixels (0 or 1) as DIB bits, bit 7 leftmost: whole bytes eight pixels at a time,
// the bits of a partial byte at either end set one by one.
void EncodeMonoRow(std::uint8_t *row, int x0, int count, const std::uint32_t *pixels) {
    auto setBit = [&](int i) {
        int x = x0 + i;
        auto bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
        row[x >> 3] = static_cast<std::uint8_t>((pixels[i] & 1) != 0 ? row[x >> 3] | bit
                                                                     : row[x >> 3] & ~bit);
    };
    int i = 0;
    for (; i < count && ((x0 + i) & 7) != 0; ++i) {
        setBit(i);
    }
    for (; i + 8 <= count; i += 8) {
        unsigned byte = 0;
        for (int k = 0; k < 8; ++k) {
            byte = byte << 1 | (pixels[i + k] & 1);
        }
        row[(x0 + i) >> 3] = static_cast<std::uint8_t>(byte);
    }
    for (; i < count; ++i) {
        setBit(i);
    }
}

} // namespace

std::optional<DibLayout> ParseDib(const BITMAPINFO *info, UINT usage) {
    if (info == nullptr) {
        return std::nullopt;
    }
    const BITMAPINFOHEADER &h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biCompression != BI_RGB) {
        return std::nullopt;
    }
    int bits = h.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        return std::nullopt;
    }
    std::int64_t height = h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
    if (h.biWidth <= 0 || h.biWidth > kMaximumSide || height == 0 || height > kMaximumSide) {
        return std::nullopt;
    }
    if (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS) {
        return std::nullopt;
    }
    DibLayout layout{};
    layout.width = h.biWidth;
    layout.height = static_cast<int>(height);
    layout.topDown = h.biHeight < 0;
    layout.bitCount = bits;
    layout.rowBytes =
        static_cast<std::size_t>((static_cast<std::int64_t>(h.biWidth) * bits + 31) / 32 * 4);
    layout.usage = bits <= 8 ? usage : DIB_RGB_COLORS;
    if (bits <= 8) {
        std::size_t full = std::size_t{1} << bits;
        layout.colourCount = h.biClrUsed != 0 && h.biClrUsed < full ? h.biClrUsed : full;
    }
    layout.colourTable = reinterpret_cast<const BYTE *>(info) + h.biSize;
    std::size_t entryBytes = layout.usage == DIB_PAL_COLORS ? 2 : 4;
    layout.headerBytes = h.biSize + layout.colourCount * entryBytes;
    return layout;
}

std::optional<std::size_t> DibImageBytes(const DibLayout &layout) {
    std::uint64_t bytes =
        static_cast<std::uint64_t>(layout.rowBytes) * static_cast<std::uint64_t>(layout.height);
    if (bytes > (std::uint64_t{1} << 31)) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(bytes);
}

void DibTablePixels(const DibLayout &layout, PixelFormat format, std::uint32_t pixels[256]) {
    for (std::size_t i = 0; i < 256; ++i) {
        pixels[i] = 0;
    }
    for (std::size_t i = 0; i < layout.colourCount; ++i) {
        COLORREF colour;
        if (layout.usage == DIB_PAL_COLORS) {
            WORD index;
            std::memcpy(&index, layout.colourTable + i * 2, 2);
            colour = PALETTEINDEX(index);
        } else {
            RGBQUAD q;
            std::memcpy(&q, layout.colourTable + i * 4, 4);
            colour = RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
        }
        pixels[i] = DevicePixel(colour, format);
    }
}

void DecodeDibRow(const DibLayout &layout, const std::uint8_t *row, int x0, int count,
                  PixelFormat format, const std::uint32_t table[256], std::uint32_t *out) {
    switch (layout.bitCount) {
    case 1:
        for (int i = 0; i < count; ++i) {
            int x = x0 + i;
            out[i] = table[(row[x >> 3] >> (7 - (x & 7))) & 1];
        }
        return;
    case 4:
        for (int i = 0; i < count; ++i) {
            int x = x0 + i;
            out[i] = table[(row[x >> 1] >> ((x & 1) != 0 ? 0 : 4)) & 0xF];
        }
        return;
    case 8:
        for (int i = 0; i < count; ++i) {
            out[i] = table[row[x0 + i]];
        }
        return;
    default:
        break;
    }
    const int step = layout.bitCount / 8;
    const std::uint8_t *p = row + static_cast<std::size_t>(x0) * step;
    if (format == PixelFormat::Rgb32) {
        // The image paths move whole screens through here: a fixed stride lets the loops run
        // without a per-pixel branch.
        if (step == 4) {
            DecodeTrueColourRow<4>(p, count, out);
        } else {
            DecodeTrueColourRow<3>(p, count, out);
        }
        return;
    }
    for (int i = 0; i < count; ++i, p += step) {
        out[i] = DevicePixel(RGB(p[2], p[1], p[0]), format);
    }
}

void EncodeDibRow(const DibLayout &layout, std::uint8_t *row, int x0, int count, PixelFormat format,
                  const std::uint32_t *pixels) {
    switch (layout.bitCount) {
    case 1:
        if (format == PixelFormat::Mono) {
            EncodeMonoRow(row, x0, count, pixels);
            return;
        }
        for (int i = 0; i < count; ++i) {
            int x = x0 + i;
            bool one = Brightness(PixelColour(pixels[i], format)) >= 128;
            auto bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
            row[x >> 3] = static_cast<std::uint8_t>(one ? row[x >> 3] | bit : row[x >> 3] & ~bit);
        }
        return;
    case 4:
        for (int i = 0; i < count; ++i) {
            int x = x0 + i;
            std::uint32_t value = format == PixelFormat::Rgb32 ? NearestSystemIndex(pixels[i]) & 0xF
                                                               : pixels[i] & 0xF;
            int shift = (x & 1) != 0 ? 0 : 4;
            row[x >> 1] =
                static_cast<std::uint8_t>((row[x >> 1] & ~(0xF << shift)) | (value << shift));
        }
        return;
    case 8:
        for (int i = 0; i < count; ++i) {
            row[x0 + i] = format == PixelFormat::Rgb32 ? NearestSystemIndex(pixels[i])
                                                       : static_cast<std::uint8_t>(pixels[i]);
        }
        return;
    default:
        break;
    }
    const int step = layout.bitCount / 8;
    std::uint8_t *p = row + static_cast<std::size_t>(x0) * step;
    if (format == PixelFormat::Rgb32) {
        if (step == 4) {
            EncodeTrueColourRow<4>(pixels, count, p);
        } else {
            EncodeTrueColourRow<3>(pixels, count, p);
        }
        return;
    }
    for (int i = 0; i < count; ++i, p += step) {
        COLORREF colour = format == PixelFormat::Rgb32 ? pixels[i] : PixelColour(pixels[i], format);
        p[0] = GetBValue(colour);
        p[1] = GetGValue(colour);
        p[2] = GetRValue(colour);
        if (step == 4) {
            p[3] = 0;
        }
    }
}

void WriteDibTable(const DibLayout &layout, PixelFormat format, BYTE *table) {
    if (layout.bitCount > 8) {
        return;
    }
    std::size_t entries = std::size_t{1} << layout.bitCount;
    for (std::size_t i = 0; i < entries; ++i) {
        if (layout.usage == DIB_PAL_COLORS) {
            auto index = static_cast<WORD>(i);
            std::memcpy(table + i * 2, &index, 2);
            continue;
        }
        COLORREF colour;
        if (layout.bitCount == 1 || format == PixelFormat::Mono) {
            colour = i == 1 || (layout.bitCount == 1 && i != 0) ? RGB(255, 255, 255) : 0;
            if (layout.bitCount != 1 && i > 1) {
                colour = 0;
            }
        } else {
            colour = ShownColour(static_cast<std::uint8_t>(i & 0xFF));
        }
        RGBQUAD q{GetBValue(colour), GetGValue(colour), GetRValue(colour), 0};
        std::memcpy(table + i * 4, &q, 4);
    }
}

} // namespace platform
