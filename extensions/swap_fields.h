// Byte swapping of request and reply fields in place, for the extensions' clients of the
// other byte order.
#pragma once

#include <cstdint>
#include <cstring>

[[nodiscard]] inline std::uint16_t ByteSwap16(std::uint16_t value) {
    return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}
[[nodiscard]] inline std::uint32_t ByteSwap32(std::uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}
inline void SwapCard16At(std::uint8_t *bytes, std::uint32_t offset) {
    std::uint16_t value;
    std::memcpy(&value, bytes + offset, sizeof value);
    value = ByteSwap16(value);
    std::memcpy(bytes + offset, &value, sizeof value);
}
inline void SwapCard32At(std::uint8_t *bytes, std::uint32_t offset) {
    std::uint32_t value;
    std::memcpy(&value, bytes + offset, sizeof value);
    value = ByteSwap32(value);
    std::memcpy(bytes + offset, &value, sizeof value);
}
// The sequence number and length of a reply header.
inline void SwapReplyHeader(std::uint8_t *reply) {
    SwapCard16At(reply, 2);
    SwapCard32At(reply, 4);
}
