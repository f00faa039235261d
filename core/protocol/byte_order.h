// Unaligned loads, stores and in-place byte swaps of 16- and 32-bit protocol fields, for code
// that walks requests, replies and the connection set-up by byte offset.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

[[nodiscard]] inline std::uint16_t LoadCard16(const std::uint8_t *p) {
    std::uint16_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

[[nodiscard]] inline std::uint32_t LoadCard32(const std::uint8_t *p) {
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

inline void StoreCard16(std::uint8_t *p, std::uint16_t value) {
    std::memcpy(p, &value, sizeof value);
}

inline void StoreCard32(std::uint8_t *p, std::uint32_t value) {
    std::memcpy(p, &value, sizeof value);
}

// Reverses the bytes of the 16-bit (32-bit) field at p.
inline void SwapCard16At(std::uint8_t *p) {
    std::swap(p[0], p[1]);
}

inline void SwapCard32At(std::uint8_t *p) {
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}
