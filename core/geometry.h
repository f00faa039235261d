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
