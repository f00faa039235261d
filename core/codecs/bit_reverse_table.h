// The one table that reverses the bit order of a byte, used wherever bit lines (pixel 0 in
// the least significant bit) meet data whose first pixel is the most significant bit.
#pragma once

#include <array>
#include <cstdint>

// Each byte with its bit order reversed.
extern const std::array<std::uint8_t, 256> BitReverseTable;
