// The bit layout of uncompressed image data: reading and writing one sample of up to 32 bits
// at a bit position of a byte stream, by fill order (which end of a byte bit 0 is) and pixel
// order (whether a sample's first byte holds its least or its most significant part).
#pragma once

#include <cstdint>

namespace uncompressed {

constexpr std::uint32_t LowMask(unsigned bits) {
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
}

// The sample of depth bits whose first bit is bit d (0-7) of p[0]. Each byte gives a portion
// read with the byte's own bit significance; the portions join least significant first
// (pixel order LSFirst) or most significant first (MSFirst).
template <bool FillMs, bool PixelMs>
inline std::uint32_t ReadSample(const std::uint8_t *p, unsigned d, unsigned depth) {
    if constexpr (FillMs == PixelMs) {
        // Equal orders make one plain bit stream: little-endian (LSFirst) or big-endian
        // (MSFirst). Only the bytes the sample touches are read.
        unsigned bytes = (d + depth + 7) / 8;
        std::uint64_t window = 0;
        for (unsigned i = 0; i < bytes; ++i) {
            if (FillMs) {
                window = (window << 8) | p[i];
            } else {
                window |= std::uint64_t{p[i]} << (8 * i);
            }
        }
        unsigned shift = FillMs ? 8 * bytes - d - depth : d;
        return static_cast<std::uint32_t>(window >> shift) & LowMask(depth);
    }
    std::uint32_t value = 0;
    unsigned got = 0;
    while (got < depth) {
        unsigned n = 8 - d < depth - got ? 8 - d : depth - got;
        std::uint32_t portion =
            FillMs ? (std::uint32_t{*p} >> (8 - d - n)) & LowMask(n)
                   : (std::uint32_t{*p} >> d) & LowMask(n);
        if (PixelMs) {
            value = (value << n) | portion;
        } else {
            value |= portion << got;
        }
        got += n;
        d = 0;
        ++p;
    }
    return value;
}

// Writes samples into a byte stream from a bit position, the partly filled byte held in acc.
// Every byte that fills is stored; the caller decides what becomes of the last partial one.
template <bool FillMs, bool PixelMs>
struct SampleWriter {
    std::uint8_t *out;
    unsigned d;   // bits of acc already used
    unsigned acc; // the partly filled byte

    void Write(std::uint32_t value, unsigned depth) {
        unsigned remaining = depth;
        while (remaining > 0) {
            unsigned n = 8 - d < remaining ? 8 - d : remaining;
            std::uint32_t portion = PixelMs ? (value >> (remaining - n)) & LowMask(n)
                                            : (value >> (depth - remaining)) & LowMask(n);
            acc |= FillMs ? portion << (8 - d - n) : portion << d;
            d += n;
            remaining -= n;
            if (d == 8) {
                *out++ = static_cast<std::uint8_t>(acc);
                acc = 0;
                d = 0;
            }
        }
    }

    // Zero bits; whole bytes passed over are stored as zeros.
    void Skip(unsigned bits) {
        d += bits;
        while (d >= 8) {
            *out++ = static_cast<std::uint8_t>(acc);
            acc = 0;
            d -= 8;
        }
    }
};

} // namespace uncompressed
