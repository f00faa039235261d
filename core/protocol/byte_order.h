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

// The same for the field at a byte offset.
inline void SwapCard16At(void *bytes, std::uint64_t offset) {
    SwapCard16At(static_cast<std::uint8_t *>(bytes) + offset);
}

inline void SwapCard32At(void *bytes, std::uint64_t offset) {
    SwapCard32At(static_cast<std::uint8_t *>(bytes) + offset);
}

[[nodiscard]] inline std::uint16_t ByteSwap16(std::uint16_t value) {
    return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}

[[nodiscard]] inline std::uint32_t ByteSwap32(std::uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}

// The sequence number and length of a reply header.
inline void SwapReplyHeader(void *reply) {
    SwapCard16At(reply, 2);
    SwapCard32At(reply, 4);
}
