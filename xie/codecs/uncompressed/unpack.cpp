// The unpack routines: aligned copies and strided reads, the unaligned routines of the
// sample-reading rule, the BandByPixel field routines and the 32 general triple routines.
#include "xie/codecs/uncompressed/unpack.h"

#include <cstdint>
#include <cstring>

#include "core/codecs/bit_reverse_table.h"
#include "xie/codecs/uncompressed/sample_bits.h"

using uncompressed::ReadSample;

namespace {

std::uint32_t LineBytes(std::uint32_t width) {
    return (width + 7) / 8;
}

template <bool FillMs>
void UnpackBitsStridedLine(const std::uint8_t *src, void *dst, std::uint32_t width,
                           std::uint32_t bitOffset, std::uint32_t, std::uint32_t stride) {
    auto *out = static_cast<std::uint8_t *>(dst);
    std::memset(out, 0, LineBytes(width));
    std::uint64_t q = bitOffset;
    for (std::uint32_t x = 0; x < width; ++x, q += stride) {
        unsigned bit = static_cast<unsigned>(q % 8);
        unsigned value = (src[q / 8] >> (FillMs ? 7 - bit : bit)) & 1u;
        out[x / 8] = static_cast<std::uint8_t>(out[x / 8] | (value << (x % 8)));
    }
}

template <typename Sample, bool PixelMs, bool FillMs>
void UnpackUnaligned(const std::uint8_t *src, void *dst, std::uint32_t width,
                     std::uint32_t bitOffset, std::uint32_t depth, std::uint32_t stride) {
    auto *out = static_cast<Sample *>(dst);
    std::uint64_t q = bitOffset;
    for (std::uint32_t x = 0; x < width; ++x, q += stride) {
        out[x] = static_cast<Sample>(ReadSample<FillMs, PixelMs>(
            src + q / 8, static_cast<unsigned>(q % 8), depth));
    }
}

template <bool Swapped>
std::uint16_t LoadPair(const std::uint8_t *p) {
    return Swapped ? static_cast<std::uint16_t>((p[0] << 8) | p[1])
                   : static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

template <bool Swapped>
std::uint32_t LoadQuad(const std::uint8_t *p) {
    return Swapped ? (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                         (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]}
                   : std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                         (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// 16- or 32-bit samples on their own boundaries.
template <typename Sample, bool Swapped>
void UnpackAlignedLine(const std::uint8_t *src, void *dst, std::uint32_t width,
                       std::uint32_t bitOffset, std::uint32_t, std::uint32_t stride) {
    constexpr std::uint32_t bits = 8 * sizeof(Sample);
    auto *out = static_cast<Sample *>(dst);
    const std::uint8_t *p = src + std::size_t{bitOffset / bits} * sizeof(Sample);
    std::size_t step = std::size_t{stride / bits} * sizeof(Sample);
    for (std::uint32_t x = 0; x < width; ++x, p += step) {
        if constexpr (sizeof(Sample) == 2) {
            out[x] = LoadPair<Swapped>(p);
        } else {
            out[x] = LoadQuad<Swapped>(p);
        }
    }
}

template <bool Swapped>
void UnpackPairsField(const std::uint8_t *src, void *dst, std::uint32_t width,
                      const UnpackParams &params) {
    auto *out = static_cast<std::uint16_t *>(dst);
    const std::uint8_t *p = src + params.byteOffset;
    for (std::uint32_t x = 0; x < width; ++x, p += params.strideBytes) {
        out[x] = LoadPair<Swapped>(p);
    }
}

// Three samples per pixel in slot order; a slot above depth 8 gets 16-bit words.
template <bool PixelMs, bool FillMs, bool Wide0, bool Wide1, bool Wide2>
void UnpackTriple(const std::uint8_t *src, void *dst0, void *dst1, void *dst2,
                  std::uint32_t width, std::uint32_t bitOffset, std::uint32_t depth0,
                  std::uint32_t depth1, std::uint32_t depth2, std::uint32_t stride) {
    std::uint64_t q = bitOffset;
    for (std::uint32_t x = 0; x < width; ++x, q += stride) {
        std::uint64_t at = q;
        auto read = [&](std::uint32_t depth) {
            std::uint32_t v =
                ReadSample<FillMs, PixelMs>(src + at / 8, static_cast<unsigned>(at % 8), depth);
            at += depth;
            return v;
        };
        auto store = [x](void *dst, bool wide, std::uint32_t v) {
            if (wide) {
                static_cast<std::uint16_t *>(dst)[x] = static_cast<std::uint16_t>(v);
            } else {
                static_cast<std::uint8_t *>(dst)[x] = static_cast<std::uint8_t>(v);
            }
        };
        store(dst0, Wide0, read(depth0));
        store(dst1, Wide1, read(depth1));
        store(dst2, Wide2, read(depth2));
    }
}

template <std::size_t... I>
constexpr std::array<UnpackTripleRoutine, 32> MakeTripleTable(std::index_sequence<I...>) {
    return {&UnpackTriple<(I & 16) != 0, (I & 8) != 0, (I & 4) != 0, (I & 2) != 0,
                          (I & 1) != 0>...};
}

} // namespace

void UnpackBitsCopy(const std::uint8_t *src, void *dst, std::uint32_t width,
                    std::uint32_t bitOffset, std::uint32_t, std::uint32_t) {
    std::memcpy(dst, src + bitOffset / 8, LineBytes(width));
}

void UnpackBitsReversed(const std::uint8_t *src, void *dst, std::uint32_t width,
                        std::uint32_t bitOffset, std::uint32_t, std::uint32_t) {
    auto *out = static_cast<std::uint8_t *>(dst);
    const std::uint8_t *in = src + bitOffset / 8;
    for (std::uint32_t i = 0; i < LineBytes(width); ++i) {
        out[i] = BitReverseTable[in[i]];
    }
}

const UnpackSingleRoutine UnpackBitsStrided[2] = {UnpackBitsStridedLine<false>,
                                                  UnpackBitsStridedLine<true>};

void UnpackBytes(const std::uint8_t *src, void *dst, std::uint32_t width,
                 std::uint32_t bitOffset, std::uint32_t, std::uint32_t stride) {
    auto *out = static_cast<std::uint8_t *>(dst);
    const std::uint8_t *p = src + bitOffset / 8;
    if (stride == 8) {
        std::memcpy(out, p, width);
        return;
    }
    std::size_t step = stride / 8;
    for (std::uint32_t x = 0; x < width; ++x, p += step) {
        out[x] = *p;
    }
}

const UnpackSingleRoutine UnpackPairsAligned[2] = {UnpackAlignedLine<std::uint16_t, false>,
                                                   UnpackAlignedLine<std::uint16_t, true>};
const UnpackSingleRoutine UnpackQuadsAligned[2] = {UnpackAlignedLine<std::uint32_t, false>,
                                                   UnpackAlignedLine<std::uint32_t, true>};

const UnpackSingleRoutine UnpackBytesUnaligned[2][2] = {
    {UnpackUnaligned<std::uint8_t, false, false>, UnpackUnaligned<std::uint8_t, false, true>},
    {UnpackUnaligned<std::uint8_t, true, false>, UnpackUnaligned<std::uint8_t, true, true>},
};
const UnpackSingleRoutine UnpackPairsUnaligned[2][2] = {
    {UnpackUnaligned<std::uint16_t, false, false>, UnpackUnaligned<std::uint16_t, false, true>},
    {UnpackUnaligned<std::uint16_t, true, false>, UnpackUnaligned<std::uint16_t, true, true>},
};
const UnpackSingleRoutine UnpackQuadsUnaligned[2][2] = {
    {UnpackUnaligned<std::uint32_t, false, false>, UnpackUnaligned<std::uint32_t, false, true>},
    {UnpackUnaligned<std::uint32_t, true, false>, UnpackUnaligned<std::uint32_t, true, true>},
};

void UnpackBitField(const std::uint8_t *src, void *dst, std::uint32_t width,
                    const UnpackParams &params) {
    auto *out = static_cast<std::uint8_t *>(dst);
    std::memset(out, 0, LineBytes(width));
    const std::uint8_t *p = src + params.byteOffset;
    for (std::uint32_t x = 0; x < width; ++x, p += params.strideBytes) {
        if ((*p & params.mask) != 0) {
            out[x / 8] = static_cast<std::uint8_t>(out[x / 8] | (1u << (x % 8)));
        }
    }
}

void UnpackByteField(const std::uint8_t *src, void *dst, std::uint32_t width,
                     const UnpackParams &params) {
    auto *out = static_cast<std::uint8_t *>(dst);
    const std::uint8_t *p = src + params.byteOffset;
    for (std::uint32_t x = 0; x < width; ++x, p += params.strideBytes) {
        out[x] = static_cast<std::uint8_t>((*p & params.mask) >> params.shift);
    }
}

void UnpackBytesInterleaved(const std::uint8_t *src, void *dst, std::uint32_t width,
                            const UnpackParams &params) {
    auto *out = static_cast<std::uint8_t *>(dst);
    const std::uint8_t *p = src + params.byteOffset;
    for (std::uint32_t x = 0; x < width; ++x, p += params.strideBytes) {
        out[x] = *p;
    }
}

void UnpackPairsInterleaved(const std::uint8_t *src, void *dst, std::uint32_t width,
                            const UnpackParams &params) {
    UnpackPairsField<false>(src, dst, width, params);
}

void UnpackPairsInterleavedSwapped(const std::uint8_t *src, void *dst, std::uint32_t width,
                                   const UnpackParams &params) {
    UnpackPairsField<true>(src, dst, width, params);
}

const std::array<UnpackTripleRoutine, 32> TripleUnpackers =
    MakeTripleTable(std::make_index_sequence<32>{});
