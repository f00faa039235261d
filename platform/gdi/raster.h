// The raster engine: every ternary raster operation on a rectangle of a surface, with the
// source and the pattern already in the destination's format.
//
// A ternary operation's code (bits 16-23 of a ROP3) gives, for each bit of a pixel, the result
// bit at index (pattern << 2 | source << 1 | destination). Binary operations (SetROP2) are the
// ternary operations that ignore the source. Fills and copies that the code allows run as
// row-wise fills and memory copies; the general evaluator takes the rest.
#pragma once

#include <cstdint>

#include <windows.h>

#include "platform/gdi/surface.h"

namespace platform {

// The pattern of a brush realised for one destination format.
struct RealizedBrush {
    bool none = false; // BS_NULL: nothing to draw
    bool solid = true; // one pixel everywhere
    std::uint32_t pixel = 0;
    Surface tile; // patterns: the tile in the destination's format
    Surface mask; // hatched brushes drawn TRANSPARENT: 1 where the hatch is drawn
    bool masked = false;
};

// The ternary code of a binary raster operation (R2_BLACK to R2_WHITE).
std::uint8_t Rop2ToRop3(int rop2);

// The result of a ternary operation on whole pixels.
std::uint32_t EvaluateRop3(std::uint8_t code, std::uint32_t p, std::uint32_t s, std::uint32_t d);

constexpr bool RopUsesSource(std::uint8_t code) {
    return ((code >> 2) & 0x33) != (code & 0x33);
}
constexpr bool RopUsesPattern(std::uint8_t code) {
    return ((code >> 4) & 0x0F) != (code & 0x0F);
}

// Applies the operation to rect (surface coordinates, already clipped to dst). The source, when
// the code uses one, has dst's format; dst pixel (x, y) takes source pixel (x + sourceDx,
// y + sourceDy). The brush, when the code uses one, aligns pattern pixel (0, 0) with surface
// pixel brushOrigin.
void RasterRect(Surface &dst, const RECT &rect, std::uint8_t code, const Surface *source,
                int sourceDx, int sourceDy, const RealizedBrush *brush, POINT brushOrigin);

// Copies a rectangle of src into out (allocated here, w x h, in the format `format`), converting
// as BitBlt does: monochrome to colour gives 0 bits monoZero and 1 bits monoOne; colour to
// monochrome gives 1 where the pixel equals colourKey (the source's background) and 0 elsewhere;
// monochrome to monochrome copies the bits; the two colour formats convert through colours.
[[nodiscard]] bool ConvertRect(const Surface &src, int x, int y, int w, int h, PixelFormat format,
                               std::uint32_t monoZero, std::uint32_t monoOne,
                               std::uint32_t colourKey, Surface &out);

} // namespace platform
