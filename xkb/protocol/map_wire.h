// Small helpers the keyboard map requests share for their wire data.
#pragma once

#include <cstdint>
#include <cstring>

#include "xkb/protocol/request_io.h"

namespace xkb_map {

// The map part bits of the present, full and partial masks.
constexpr unsigned kAllMapParts = 0xff;

// A packed error value (code, x, y, z): x, y and z 8 bits each.
inline std::uint32_t Packed3(unsigned code, unsigned x, unsigned y, unsigned z) {
    return (code << 24) | ((x & 0xff) << 16) | ((y & 0xff) << 8) | (z & 0xff);
}

inline std::uint64_t Padded4(std::uint64_t n) {
    return (n + 3) & ~std::uint64_t{3};
}

// A value read from unaligned wire bytes, in the order it has there.
template <typename T> T Load(const std::uint8_t *at) {
    T value;
    std::memcpy(static_cast<void *>(&value), at, sizeof value);
    return value;
}

// The value in the client's byte order.
template <typename T> T Wire(T value, bool swapped) {
    if (swapped) {
        xkb_io::Swap(&value);
    }
    return value;
}

} // namespace xkb_map
