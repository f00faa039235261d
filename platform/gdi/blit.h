// The block transfers shared by BitBlt, StretchBlt and the DIB transfers.
#pragma once

#include <cstdint>

#include <windows.h>

#include "platform/gdi/dc.h"
#include "platform/gdi/surface.h"

namespace platform {

// A source of pixels: a surface (any format), where (x, y) is the surface position that lands on
// the destination rectangle's top-left corner, and the source DC's background colour (for colour
// to monochrome conversion).
struct BlitSource {
    const Surface *surface;
    std::int64_t x;
    std::int64_t y;
    COLORREF bkColour;
};

// Applies the ternary code to the destination rectangle (DC coordinates, width and height
// not negative; computed wide so that no caller's sum wraps) of the DC, clipped; source may be
// null when the code does not use one.
[[nodiscard]] bool BlitInto(DCRecord &dst, std::int64_t x, std::int64_t y, std::int64_t w,
                            std::int64_t h, const BlitSource *source, std::uint8_t code);

// Scales a rectangle of src (any sign of the sides; negative mirrors) into a new surface of
// |dw| x |dh| in src's format, nearest pixel. Pixels outside src repeat its edge.
[[nodiscard]] bool StretchRect(const Surface &src, std::int64_t sx, std::int64_t sy, int sw, int sh,
                               int dw, int dh, Surface &out);

} // namespace platform
