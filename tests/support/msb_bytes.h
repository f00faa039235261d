// Appending numbers most significant byte first, as the network protocols the tests speak
// (XDMCP, the font service protocol) carry them.
#pragma once

#include <cstdint>
#include <vector>

namespace msb_bytes {

inline void Put16(std::vector<std::uint8_t> &out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

inline void Put32(std::vector<std::uint8_t> &out, std::uint32_t value) {
    Put16(out, value >> 16);
    Put16(out, value & 0xFFFF);
}

} // namespace msb_bytes
