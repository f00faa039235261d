// The pack routines: aligned copies and strided stores, the unaligned packers of the
// sample-writing rule with the carried byte, the BandByPixel field packers and the 32 general
// triple packers.
#include "xie/codecs/uncompressed/pack.h"

#include <cstdint>
#include <cstring>

#include "core/codecs/bit_reverse_table.h"
#include "xie/codecs/uncompressed/sample_bits.h"

using uncompressed::SampleWriter;

namespace {

std::size_t LineBytes(std::uint32_t width) {
    return (std::size_t{width} + 7) / 8;
}

void StorePair(std::uint8_t *p, std::uint16_t v, bool swapped) {
    p[swapped ? 1 : 0] = static_cast<std::uint8_t>(v);
    p[swapped ? 0 : 1] = static_cast<std::uint8_t>(v >> 8);
}

void StoreQuad(std::uint8_t *p, std::uint32_t v, bool swapped) {
    for (int i = 0; i < 4; ++i) {
        p[swapped ? 3 - i : i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

template <bool FillMs>
void PackBitsStrided(const void *line, std::uint8_t *out, PackParams &p) {
    const auto *in = static_cast<const std::uint8_t *>(line);
    std::size_t bytes = (std::size_t{p.bitOffset} + p.lineLength + 7) / 8;
    std::size_t first = p.bitOffset != 0 ? 1 : 0;
    if (bytes > first) {
        std::memset(out + first, 0, bytes - first);
    }
    std::uint64_t q = p.bitOffset;
    for (std::uint32_t x = 0; x < p.width; ++x, q += p.pixelStride) {
        if (((in[x / 8] >> (x % 8)) & 1u) != 0) {
            unsigned bit = static_cast<unsigned>(q % 8);
            out[q / 8] = static_cast<std::uint8_t>(out[q / 8] | (1u << (FillMs ? 7 - bit : bit)));
        }
    }
    // The line ends inside a byte: it is already stored, and kept as the carried byte too so
    // that storing the carried byte after the band's last line does not wipe it.
    std::uint64_t end = std::uint64_t{p.bitOffset} + p.lineLength;
    p.carriedByte = end % 8 != 0 ? out[end / 8] : 0;
}

// The end of a line: a partial byte is carried to the next line when lines share bytes,
// else stored.
template <typename Writer>
void EndLine(Writer &w, PackParams &p) {
    if (w.d != 0 && p.lineLength % 8 != 0) {
        p.carriedByte = static_cast<std::uint8_t>(w.acc);
        return;
    }
    if (w.d != 0) {
        *w.out = static_cast<std::uint8_t>(w.acc);
    }
    p.carriedByte = 0;
}

template <typename Sample, bool PixelMs, bool FillMs>
void PackUnaligned(const void *line, std::uint8_t *out, PackParams &p) {
    const auto *in = static_cast<const Sample *>(line);
    SampleWriter<FillMs, PixelMs> w{out, p.bitOffset, p.carriedByte};
    for (std::uint32_t x = 0; x < p.width; ++x) {
        w.Write(static_cast<std::uint32_t>(in[x]), p.depth);
        w.Skip(p.pixelStride - p.depth);
    }
    EndLine(w, p);
}

template <bool PixelMs, bool FillMs, bool Wide0, bool Wide1, bool Wide2>
void PackTriple(const void *line0, const void *line1, const void *line2, std::uint8_t *out,
                std::uint32_t pixelStride, std::array<PackParams, 3> &params) {
    PackParams &p = params[0];
    SampleWriter<FillMs, PixelMs> w{out, p.bitOffset, p.carriedByte};
    const unsigned d0 = params[0].depth;
    const unsigned d1 = params[1].depth;
    const unsigned d2 = params[2].depth;
    auto sample = [](const void *line, bool wide, std::uint32_t x) -> std::uint32_t {
        return wide ? static_cast<const std::uint16_t *>(line)[x]
                    : static_cast<const std::uint8_t *>(line)[x];
    };
    for (std::uint32_t x = 0; x < p.width; ++x) {
        w.Write(sample(line0, Wide0, x), d0);
        w.Write(sample(line1, Wide1, x), d1);
        w.Write(sample(line2, Wide2, x), d2);
        w.Skip(pixelStride - d0 - d1 - d2);
    }
    EndLine(w, p);
}

template <std::size_t... I>
constexpr std::array<PackTripleRoutine, 32> MakeTripleTable(std::index_sequence<I...>) {
    return {&PackTriple<(I & 16) != 0, (I & 8) != 0, (I & 4) != 0, (I & 2) != 0,
                        (I & 1) != 0>...};
}

// 16- or 32-bit samples one after the other.
template <typename Sample, bool Swapped>
void PackAlignedLine(const void *line, std::uint8_t *out, PackParams &p) {
    const auto *in = static_cast<const Sample *>(line);
    for (std::uint32_t x = 0; x < p.width; ++x) {
        if constexpr (sizeof(Sample) == 2) {
            StorePair(out + 2 * std::size_t{x}, in[x], Swapped);
        } else {
            StoreQuad(out + 4 * std::size_t{x}, in[x], Swapped);
        }
    }
}

template <bool Swapped>
void PairsStrided(const void *line, std::uint8_t *out, const PackParams &p) {
    const auto *in = static_cast<const std::uint16_t *>(line);
    std::uint8_t *at = out + p.byteOffset;
    for (std::uint32_t x = 0; x < p.width; ++x, at += p.strideBytes) {
        StorePair(at, in[x], Swapped);
    }
}

template <bool Swapped>
void QuadsStrided(const void *line, std::uint8_t *out, const PackParams &p) {
    const auto *in = static_cast<const std::uint32_t *>(line);
    std::uint8_t *at = out;
    for (std::uint32_t x = 0; x < p.width; ++x, at += p.strideBytes) {
        StoreQuad(at, in[x], Swapped);
    }
}

// A routine that leaves the parameters as they are, as a single-band packer.
template <void (*Routine)(const void *, std::uint8_t *, const PackParams &)>
void AsSingle(const void *line, std::uint8_t *out, PackParams &p) {
    Routine(line, out, p);
}

void BytesStrided(const void *line, std::uint8_t *out, const PackParams &p) {
    const auto *in = static_cast<const std::uint8_t *>(line);
    std::uint8_t *at = out + p.byteOffset;
    for (std::uint32_t x = 0; x < p.width; ++x, at += p.strideBytes) {
        *at = in[x];
    }
}

} // namespace

void PackBitsCopy(const void *line, std::uint8_t *out, PackParams &p) {
    std::memcpy(out, line, LineBytes(p.width));
}

void PackBitsReversed(const void *line, std::uint8_t *out, PackParams &p) {
    const auto *in = static_cast<const std::uint8_t *>(line);
    for (std::size_t i = 0; i < LineBytes(p.width); ++i) {
        out[i] = BitReverseTable[in[i]];
    }
}

void PackBitsStridedLsFill(const void *line, std::uint8_t *out, PackParams &p) {
    PackBitsStrided<false>(line, out, p);
}

void PackBitsStridedMsFill(const void *line, std::uint8_t *out, PackParams &p) {
    PackBitsStrided<true>(line, out, p);
}

void PackBytesCopy(const void *line, std::uint8_t *out, PackParams &p) {
    std::memcpy(out, line, p.width);
}

void PackBytesStrided(const void *line, std::uint8_t *out, PackParams &p) {
    BytesStrided(line, out, p);
}

const PackSingleRoutine PackPairsAligned[2] = {PackAlignedLine<std::uint16_t, false>,
                                               PackAlignedLine<std::uint16_t, true>};
const PackSingleRoutine PackPairsStrided[2] = {AsSingle<PairsStrided<false>>,
                                               AsSingle<PairsStrided<true>>};
const PackSingleRoutine PackQuadsAligned[2] = {PackAlignedLine<std::uint32_t, false>,
                                               PackAlignedLine<std::uint32_t, true>};
const PackSingleRoutine PackQuadsStrided[2] = {AsSingle<QuadsStrided<false>>,
                                               AsSingle<QuadsStrided<true>>};

const PackSingleRoutine PackBytesUnaligned[2][2] = {
    {PackUnaligned<std::uint8_t, false, false>, PackUnaligned<std::uint8_t, false, true>},
    {PackUnaligned<std::uint8_t, true, false>, PackUnaligned<std::uint8_t, true, true>},
};
const PackSingleRoutine PackPairsUnaligned[2][2] = {
    {PackUnaligned<std::uint16_t, false, false>, PackUnaligned<std::uint16_t, false, true>},
    {PackUnaligned<std::uint16_t, true, false>, PackUnaligned<std::uint16_t, true, true>},
};
const PackSingleRoutine PackQuadsUnaligned[2][2] = {
    {PackUnaligned<std::uint32_t, false, false>, PackUnaligned<std::uint32_t, false, true>},
    {PackUnaligned<std::uint32_t, true, false>, PackUnaligned<std::uint32_t, true, true>},
};

void PackBitBandInterleaved(const void *line, std::uint8_t *out, const PackParams &p) {
    const auto *in = static_cast<const std::uint8_t *>(line);
    std::uint8_t *at = out + p.byteOffset;
    for (std::uint32_t x = 0; x < p.width; ++x, at += p.strideBytes) {
        if (((in[x / 8] >> (x % 8)) & 1u) != 0) {
            *at = static_cast<std::uint8_t>(*at | p.mask);
        }
    }
}

void PackFieldBandInterleaved(const void *line, std::uint8_t *out, const PackParams &p) {
    const auto *in = static_cast<const std::uint8_t *>(line);
    std::uint8_t *at = out + p.byteOffset;
    for (std::uint32_t x = 0; x < p.width; ++x, at += p.strideBytes) {
        *at = static_cast<std::uint8_t>(*at | (p.mask & (in[x] << p.shift)));
    }
}

void PackBytesStridedField(const void *line, std::uint8_t *out, const PackParams &p) {
    BytesStrided(line, out, p);
}

void PackPairsStridedField(const void *line, std::uint8_t *out, const PackParams &p) {
    PairsStrided<false>(line, out, p);
}

void PackPairsStridedSwappedField(const void *line, std::uint8_t *out, const PackParams &p) {
    PairsStrided<true>(line, out, p);
}

const std::array<PackTripleRoutine, 32> TriplePackers =
    MakeTripleTable(std::make_index_sequence<32>{});
