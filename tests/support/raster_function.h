// The protocol's sixteen raster functions (GXclear .. GXset) of source and destination bits, as
// the core's GC and XIE's Logical element define them, for checking what the code computes.
#pragma once

#include <cstdint>

// The function alu of source s and destination d, bit by bit.
inline std::uint32_t ApplyFunction(unsigned alu, std::uint32_t s, std::uint32_t d) {
    switch (alu) {
    case 0:
        return 0;
    case 1:
        return s & d;
    case 2:
        return s & ~d;
    case 3:
        return s;
    case 4:
        return ~s & d;
    case 5:
        return d;
    case 6:
        return s ^ d;
    case 7:
        return s | d;
    case 8:
        return ~(s | d);
    case 9:
        return ~s ^ d;
    case 10:
        return ~d;
    case 11:
        return s | ~d;
    case 12:
        return ~s;
    case 13:
        return ~s | d;
    case 14:
        return ~(s & d);
    default:
        return ~0u;
    }
}

