#include "windows/gdi/rop_tables.h"

#include "windows/gdi/colormap.h"

const std::array<int, 16> AluToRop2 = {1, 9, 5, 13, 3, 11, 7, 15, 2, 10, 6, 14, 4, 12, 8, 16};

const std::array<DWORD, 16> AluToPatternRop3 = {
    0x000042, 0xA000C9, 0x500325, 0xF00021, 0x0A0329, 0xAA0029, 0x5A0049, 0xFA0089,
    0x0500A9, 0xA50065, 0x550009, 0xF50225, 0x0F0001, 0xAF0229, 0x5F00E9, 0xFF0062,
};

const std::array<DWORD, 16> AluToSourceRop3 = {
    0x000042, 0x8800C6, 0x440328, 0xCC0020, 0x220326, 0xAA0029, 0x660046, 0xEE0086,
    0x1100A6, 0x990066, 0x550009, 0xDD0228, 0x330008, 0xBB0226, 0x7700E6, 0xFF0062,
};

const std::array<DWORD, 16> MaskedSourceRop3 = {
    0x0A0329, 0x8A0E06, 0x4A0789, 0xCA0749, 0x2A0CC9, 0xAA0029, 0x6A01E9, 0xEA02E9,
    0x1A06C5, 0x9A0709, 0x5A0049, 0xDA1CE9, 0x3A0644, 0xBA0B09, 0x7A1E29, 0xFA0089,
};

const std::array<DWORD, 16> MaskedPatternRop3 = {
    0x220326, 0xA20E09, 0x620786, 0xE20746, 0x2A0CC9, 0xAA0029, 0x6A01E9, 0xEA02E9,
    0x2606C8, 0xA60706, 0x660046, 0xE61CE8, 0x2E064A, 0xAE0B06, 0x6E1E28, 0xEE0086,
};

namespace {

constexpr std::array<std::uint32_t, 33> MakeDepthMask() {
    std::array<std::uint32_t, 33> masks{};
    for (int depth = 0; depth <= 32; ++depth) {
        if (depth < 2) {
            masks[depth] = 1;
        } else if (depth <= 8) {
            masks[depth] = (1u << depth) - 1;
        } else if (depth < 16) {
            masks[depth] = 0xFF;
        } else if (depth < 24) {
            masks[depth] = 0xFFFF;
        } else {
            masks[depth] = 0xFFFFFF;
        }
    }
    return masks;
}

} // namespace

const std::array<std::uint32_t, 33> DepthMask = MakeDepthMask();

COLORREF PixelColorRef(std::uint32_t pixel, int depth) {
    if (depth < 2) {
        return (pixel & 1) != 0 ? 0xFFFFFF : 0;
    }
    if (DisplayColorCount <= 256) {
        std::uint32_t mask = depth >= 0 && depth <= 32 ? DepthMask[depth] : 0xFF;
        return 0x01000000u | (pixel & mask);
    }
    return pixel & 0xFFFFFF;
}
