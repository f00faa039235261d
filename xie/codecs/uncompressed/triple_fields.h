// What choosing the BandByPixel routines shares between packing and unpacking: where three
// fields that fit one byte lie in it, which general routine serves three depths, and the
// scratch lines of the general path's one-bit slots.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Sets the slot's field routine and where its field lies: byteOffset + x * strideBytes for
// pixel x, within that byte the bits of mask, shift above the bottom.
template <typename Params, typename Routine>
void SetSlotField(Params &p, Routine routine, std::uint32_t strideBytes, std::uint32_t byteOffset,
                  std::uint8_t mask, std::uint8_t shift) {
    p.field = routine;
    p.strideBytes = strideBytes;
    p.byteOffset = static_cast<std::uint8_t>(byteOffset);
    p.mask = mask;
    p.shift = shift;
}

// The shifts of three fields (depths together at most 8 bits) in their byte, slot 0 the most
// significant in both fill orders: at the top of the byte (MSFirst) or of the group at its
// bottom.
inline std::array<std::uint32_t, 3> TripleFieldShifts(const std::array<std::uint32_t, 3> &depths,
                                                      bool fillMs) {
    const std::uint32_t c = depths[0];
    const std::uint32_t d = depths[1];
    const std::uint32_t e = depths[2];
    if (fillMs) {
        return {8 - c, 8 - c - d, 8 - c - d - e};
    }
    return {d + e, e, 0};
}

// The mask of a field of that depth at that shift in its byte.
inline std::uint8_t TripleFieldMask(std::uint32_t depth, std::uint32_t shift) {
    return static_cast<std::uint8_t>(((1u << depth) - 1u) << shift);
}

// The entry of the general routine table (TriplePackers, TripleUnpackers) for the orders and
// the depths: which slots take more than 8 bits.
inline std::size_t TripleRoutineIndex(const std::array<std::uint32_t, 3> &depths, bool pixelMs,
                                      bool fillMs) {
    return (pixelMs ? 16 : 0) + (fillMs ? 8 : 0) + (depths[0] > 8 ? 4 : 0) +
           (depths[1] > 8 ? 2 : 0) + (depths[2] > 8 ? 1 : 0);
}

// Frees the slots' scratch lines.
template <typename Params> void ReleaseTripleScratch(std::array<Params, 3> &params) {
    for (Params &p : params) {
        std::free(p.scratch);
        p.scratch = nullptr;
    }
}

// A scratch line of width + 7 bytes for each depth-1 slot; false (all freed) when one cannot
// be had.
template <typename Params>
[[nodiscard]] bool AllocateTripleScratch(std::array<Params, 3> &params,
                                         const std::array<std::uint32_t, 3> &depths,
                                         std::uint32_t width) {
    for (std::size_t s = 0; s < 3; ++s) {
        if (depths[s] == 1) {
            params[s].scratch = static_cast<std::uint8_t *>(std::malloc(std::size_t{width} + 7));
            if (params[s].scratch == nullptr) {
                ReleaseTripleScratch(params);
                return false;
            }
        }
    }
    return true;
}
