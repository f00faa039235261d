// The band format of a test image: lines of width samples of the class, padded to 32 bits.
#pragma once

#include <cstdint>

#include "xie/protocol/xie_flo.h"

inline BandFormat Format(std::uint8_t pixelClass, std::uint32_t levels, std::uint32_t width,
                         std::uint32_t height = 1) {
    BandFormat format{};
    format.pixelClass = pixelClass;
    format.levels = levels;
    format.width = width;
    format.height = height;
    format.stride = pixelClass == BIT_PIXEL    ? 1
                    : pixelClass == BYTE_PIXEL ? 8
                    : pixelClass == PAIR_PIXEL ? 16
                                               : 32;
    format.pitch = (width * format.stride + 31) / 32 * 32;
    return format;
}
