// Choosing the pack routine of each band, once per run.
#include <array>
#include <cstdint>
#include <cstdlib>

#include "xie/codecs/uncompressed/pack.h"
#include "xie/codecs/uncompressed/triple_fields.h"
#include "xie/codecs/uncompressed/unpack.h"

namespace {

void Reset(PackParams &p, std::uint32_t depth, std::uint32_t stride, std::uint32_t lineLength,
           std::uint32_t width) {
    p.single = nullptr;
    p.field = nullptr;
    p.triple = nullptr;
    p.strideBytes = 0;
    p.byteOffset = 0;
    p.mask = 0;
    p.shift = 0;
    p.bitOffset = 0;
    p.carriedByte = 0;
    p.depth = static_cast<std::uint8_t>(depth);
    p.pixelStride = static_cast<std::uint16_t>(stride);
    p.width = width;
    p.lineLength = lineLength;
}

} // namespace

PackChoice ChoosePackSingle(PackParams &params, PackClass bandClass, std::uint32_t depth,
                            std::uint32_t stride, std::uint32_t lineLength, std::uint32_t width,
                            std::uint8_t fillOrder, std::uint8_t pixelOrder,
                            std::uint8_t bandIndex) {
    Reset(params, depth, stride, lineLength, width);
    params.bandIndex = bandIndex;
    const bool fillMs = fillOrder == kMsFirst;
    const bool pixelMs = pixelOrder == kMsFirst;
    // A line must hold its samples, and a sample its stride.
    if (stride < depth || stride > 0xFFFF ||
        std::uint64_t{stride} * width > std::uint64_t{lineLength}) {
        return PackChoice::kImplementation;
    }
    switch (bandClass) {
    case PackClass::kBit:
        if (stride == 1 && lineLength % 8 == 0) {
            params.single = fillMs ? PackBitsReversed : PackBitsCopy;
        } else {
            params.single = fillMs ? PackBitsStridedMsFill : PackBitsStridedLsFill;
        }
        return PackChoice::kOk;
    case PackClass::kByte:
        if (stride % 8 == 0) {
            params.single = stride == 8 ? PackBytesCopy : PackBytesStrided;
            params.strideBytes = stride / 8;
        } else {
            params.single = PackBytesUnaligned[pixelMs][fillMs];
        }
        return PackChoice::kOk;
    case PackClass::kPair:
        if (stride % 16 == 0) {
            // Aligned 16-bit samples take their byte order from the fill order.
            params.single = stride == 16 ? PackPairsAligned[fillMs] : PackPairsStrided[fillMs];
            params.strideBytes = stride / 8;
        } else {
            params.single = PackPairsUnaligned[pixelMs][fillMs];
        }
        return PackChoice::kOk;
    case PackClass::kQuad:
        if (stride % 32 == 0) {
            params.single = stride == 32 ? PackQuadsAligned[fillMs] : PackQuadsStrided[fillMs];
            params.strideBytes = stride / 8;
        } else {
            params.single = PackQuadsUnaligned[pixelMs][fillMs];
        }
        return PackChoice::kOk;
    case PackClass::kOther:
        break;
    }
    return PackChoice::kImplementation;
}

PackChoice ChoosePackTriple(std::array<PackParams, 3> &params,
                            const std::array<std::uint32_t, 3> &depths, std::uint32_t stride,
                            std::uint32_t lineLength, std::uint32_t width, std::uint8_t fillOrder,
                            std::uint8_t pixelOrder, std::uint8_t bandOrder) {
    const bool fillMs = fillOrder == kMsFirst;
    const bool pixelMs = pixelOrder == kMsFirst;
    for (int s = 0; s < 3; ++s) {
        Reset(params[s], depths[s], stride, lineLength, width);
        params[s].bandIndex = static_cast<std::uint8_t>(bandOrder == kMsFirst ? 2 - s : s);
        params[s].scratch = nullptr;
        if (depths[s] == 0 || depths[s] > 16) {
            return PackChoice::kImplementation;
        }
    }
    const std::uint32_t c = depths[0];
    const std::uint32_t d = depths[1];
    const std::uint32_t e = depths[2];
    if (c + d + e > stride || stride > 0xFFFF ||
        std::uint64_t{stride} * width > std::uint64_t{lineLength}) {
        return PackChoice::kImplementation;
    }
    bool general = stride % 8 != 0;
    if (!general) {
        const std::uint32_t S = stride / 8;
        if (c == 16 && d == 16 && e == 16) {
            for (std::uint32_t s = 0; s < 3; ++s) {
                SetSlotField(params[s],
                             pixelMs ? PackPairsStridedSwappedField : PackPairsStridedField, S,
                             2 * s, 0, 0);
            }
        } else if (c == 8 && d == 8 && e == 8) {
            for (std::uint32_t s = 0; s < 3; ++s) {
                SetSlotField(params[s], PackBytesStridedField, S, s, 0, 0);
            }
        } else if (c == 4 && d == 4 && e == 4) {
            if (fillMs) {
                SetSlotField(params[0], PackFieldBandInterleaved, S, 0, 0xF0, 4);
                SetSlotField(params[1], PackFieldBandInterleaved, S, 0, 0x0F, 0);
                SetSlotField(params[2], PackFieldBandInterleaved, S, 1, 0xF0, 4);
            } else {
                SetSlotField(params[0], PackFieldBandInterleaved, S, 0, 0x0F, 0);
                SetSlotField(params[1], PackFieldBandInterleaved, S, 0, 0xF0, 4);
                SetSlotField(params[2], PackFieldBandInterleaved, S, 1, 0x0F, 0);
            }
        } else if (c + d + e > 8) {
            general = true;
        } else {
            // The same fields as unpacking.
            const std::array<std::uint32_t, 3> shifts = TripleFieldShifts(depths, fillMs);
            for (int s = 0; s < 3; ++s) {
                SetSlotField(params[s],
                             depths[s] == 1 ? PackBitBandInterleaved : PackFieldBandInterleaved, S,
                             0, TripleFieldMask(depths[s], shifts[s]),
                             static_cast<std::uint8_t>(shifts[s]));
            }
        }
    }
    if (!general) {
        return PackChoice::kOk;
    }
    for (PackParams &p : params) {
        p.field = nullptr;
    }
    params[0].triple = TriplePackers[TripleRoutineIndex(depths, pixelMs, fillMs)];
    return AllocateTripleScratch(params, depths, width) ? PackChoice::kOk : PackChoice::kAlloc;
}

void ReleasePackScratch(std::array<PackParams, 3> &params) {
    ReleaseTripleScratch(params);
}
