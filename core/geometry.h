// The protocol's point and rectangle, as they arrive in requests.
#pragma once

#include <cstdint>

// POINT: a pixel position; also one point of a span list (the span covers x .. x + width - 1
// of row y).
struct xPoint {
    std::int16_t x;
    std::int16_t y;
};
static_assert(sizeof(xPoint) == 4);

// RECTANGLE: the pixels x .. x + width - 1, y .. y + height - 1.
struct xRectangle {
    std::int16_t x;
    std::int16_t y;
    std::uint16_t width;
    std::uint16_t height;
};
static_assert(sizeof(xRectangle) == 8);

// SEGMENT: a line from (x1, y1) to (x2, y2).
struct xSegment {
    std::int16_t x1;
    std::int16_t y1;
    std::int16_t x2;
    std::int16_t y2;
};
static_assert(sizeof(xSegment) == 8);

// Calls visit(x, y) with each of the count points made absolute: when relative (the
// CoordModePrevious mode), each point after the first is an offset from the one before it. The
// sums are ints, so a long relative list does not wrap at 16 bits.
template <typename Visit>
inline void ForEachAbsolutePoint(bool relative, int count, const xPoint *points, Visit visit) {
    int x = 0;
    int y = 0;
    for (int i = 0; i < count; ++i) {
        if (relative && i > 0) {
            x += points[i].x;
            y += points[i].y;
        } else {
            x = points[i].x;
            y = points[i].y;
        }
        visit(x, y);
    }
}

// ARC: the part of the ellipse inscribed in x, y, width, height from angle1 through angle2
// more (64ths of a degree, 0 at three o'clock, counter-clockwise positive; 23040 a full turn).
struct xArc {
    std::int16_t x;
    std::int16_t y;
    std::uint16_t width;
    std::uint16_t height;
    std::int16_t angle1;
    std::int16_t angle2;
};
static_assert(sizeof(xArc) == 12);
