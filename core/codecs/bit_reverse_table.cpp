// The bit-reversal table, built at compile time.
#include "core/codecs/bit_reverse_table.h"

namespace {

constexpr std::array<std::uint8_t, 256> ReverseTable() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned r = 0;
        for (int b = 0; b < 8; ++b) {
            r |= ((i >> b) & 1u) << (7 - b);
        }
        table[i] = static_cast<std::uint8_t>(r);
    }
    return table;
}

} // namespace

constexpr std::array<std::uint8_t, 256> BitReverseTable = ReverseTable();
