// Choosing the unpack routine of each band, once per run.
#include <array>
#include <cstdint>
#include <cstdlib>

#include "xie/codecs/uncompressed/triple_fields.h"
#include "xie/codecs/uncompressed/unpack.h"

namespace {

constexpr std::uint32_t kLargestDepth = 24;

void ClearRoutines(UnpackParams &p) {
    p.single = nullptr;
    p.field = nullptr;
    p.triple = nullptr;
}

} // namespace

UnpackChoice ChooseUnpackSingle(UnpackParams &params, const UnpackBandFormat &band,
                                std::uint8_t fillOrder, std::uint8_t pixelOrder,
                                std::uint8_t outputBand) {
    ClearRoutines(params);
    params.outputBand = outputBand;
    params.leftPad = static_cast<std::uint8_t>(band.leftPad);
    params.bitOffset = static_cast<std::uint8_t>(band.leftPad);
    params.generalPath = 0;
    const bool fillMs = fillOrder == kMsFirst;
    const bool pixelMs = pixelOrder == kMsFirst;
    const std::uint32_t depth = band.depth;
    const std::uint32_t stride = band.stride;
    const std::uint32_t leftPad = band.leftPad;
    if (depth == 0 || depth > kLargestDepth || stride < depth) {
        return UnpackChoice::kImplementation;
    }
    if (depth == 1) {
        if (leftPad % 8 == 0 && stride == 1 && band.pitch % 8 == 0) {
            params.single = fillMs ? UnpackBitsReversed : UnpackBitsCopy;
        } else {
            params.single = UnpackBitsStrided[fillMs];
        }
    } else if (depth <= 8) {
        params.single = leftPad % 8 == 0 && stride % 8 == 0 ? UnpackBytes
                                                            : UnpackBytesUnaligned[pixelMs][fillMs];
    } else if (depth <= 16) {
        // Aligned 16-bit samples take their byte order from the fill order.
        params.single = leftPad % 16 == 0 && stride % 16 == 0
                            ? UnpackPairsAligned[fillMs]
                            : UnpackPairsUnaligned[pixelMs][fillMs];
    } else {
        params.single = leftPad % 32 == 0 && stride % 32 == 0
                            ? UnpackQuadsAligned[fillMs]
                            : UnpackQuadsUnaligned[pixelMs][fillMs];
    }
    return UnpackChoice::kOk;
}

UnpackChoice ChooseUnpackTriple(std::array<UnpackParams, 3> &params,
                                const std::array<std::uint32_t, 3> &depths, std::uint32_t stride,
                                std::uint32_t leftPad, std::uint8_t fillOrder,
                                std::uint8_t pixelOrder, std::uint8_t bandOrder,
                                std::uint32_t width) {
    const bool fillMs = fillOrder == kMsFirst;
    const bool pixelMs = pixelOrder == kMsFirst;
    for (int s = 0; s < 3; ++s) {
        ClearRoutines(params[s]);
        params[s].generalPath = 0;
        params[s].outputBand = static_cast<std::uint8_t>(bandOrder == kMsFirst ? 2 - s : s);
        params[s].leftPad = static_cast<std::uint8_t>(leftPad);
        params[s].bitOffset = static_cast<std::uint8_t>(leftPad);
        params[s].scratch = nullptr;
        if (depths[s] == 0 || depths[s] > 16) {
            return UnpackChoice::kImplementation;
        }
    }
    const std::uint32_t c = depths[0];
    const std::uint32_t d = depths[1];
    const std::uint32_t e = depths[2];
    if (c + d + e > stride) {
        return UnpackChoice::kImplementation;
    }
    bool general = leftPad % 8 != 0 || stride % 8 != 0;
    if (!general) {
        const std::uint32_t S = stride / 8;
        const std::uint32_t B = leftPad / 8;
        if (c == 16 && d == 16 && e == 16) {
            for (std::uint32_t s = 0; s < 3; ++s) {
                SetSlotField(params[s],
                             pixelMs ? UnpackPairsInterleavedSwapped : UnpackPairsInterleaved, S,
                             B + 2 * s, 0, 0);
            }
        } else if (c == 8 && d == 8 && e == 8) {
            for (std::uint32_t s = 0; s < 3; ++s) {
                SetSlotField(params[s], UnpackBytesInterleaved, S, B + s, 0, 0);
            }
        } else if (c == 4 && d == 4 && e == 4) {
            if (fillMs) {
                SetSlotField(params[0], UnpackByteField, S, B, 0xF0, 4);
                SetSlotField(params[1], UnpackByteField, S, B, 0x0F, 0);
                SetSlotField(params[2], UnpackByteField, S, B + 1, 0xF0, 4);
            } else {
                SetSlotField(params[0], UnpackByteField, S, B, 0x0F, 0);
                SetSlotField(params[1], UnpackByteField, S, B, 0xF0, 4);
                SetSlotField(params[2], UnpackByteField, S, B + 1, 0x0F, 0);
            }
        } else if (c + d + e > 8) {
            general = true;
        } else {
            // All three are fields of byte B.
            const std::array<std::uint32_t, 3> shifts = TripleFieldShifts(depths, fillMs);
            for (int s = 0; s < 3; ++s) {
                SetSlotField(params[s], depths[s] == 1 ? UnpackBitField : UnpackByteField, S, B,
                             TripleFieldMask(depths[s], shifts[s]),
                             static_cast<std::uint8_t>(shifts[s]));
            }
        }
    }
    if (!general) {
        return UnpackChoice::kOk;
    }
    for (UnpackParams &p : params) {
        ClearRoutines(p);
    }
    params[0].generalPath = 1;
    params[0].triple = TripleUnpackers[TripleRoutineIndex(depths, pixelMs, fillMs)];
    return AllocateTripleScratch(params, depths, width) ? UnpackChoice::kOk : UnpackChoice::kAlloc;
}

void ReleaseUnpackScratch(std::array<UnpackParams, 3> &params) {
    ReleaseTripleScratch(params);
}
