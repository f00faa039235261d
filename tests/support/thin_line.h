// The protocol's thin-line rule in closed form, for checking what the line code draws: on a
// segment of major length a and minor length b, the pixel at major step i lies
// floor((2ib + a) / 2a) minor steps from the start (exact half-way ties step diagonally).
#pragma once

#include <cstdlib>

// Calls visit(x, y) for each pixel of the segment from (x1, y1) to (x2, y2), end point excluded.
template <typename Visit>
void WalkThinLine(long x1, long y1, long x2, long y2, Visit visit) {
    const long adx = std::labs(x2 - x1);
    const long ady = std::labs(y2 - y1);
    const long sx = x2 < x1 ? -1 : 1;
    const long sy = y2 < y1 ? -1 : 1;
    const bool xMajor = adx > ady;
    const long a = xMajor ? adx : ady;
    const long b = xMajor ? ady : adx;
    for (long i = 0; i < a; ++i) {
        const long minor = (2 * i * b + a) / (2 * a);
        if (xMajor) {
            visit(x1 + sx * i, y1 + sy * minor);
        } else {
            visit(x1 + sx * minor, y1 + sy * i);
        }
    }
}
