// Span reads and writes: rows of pixels in the server's ZPixmap layout, each span's data taking
// the padded row length of its width at the drawable's bits per pixel.
#pragma once

#include <cstdint>

#include "core/geometry.h"

struct DrawableHeader;

// Reads the spans (screen coordinates for windows, drawable ones for pixmaps) into destination,
// one padded row after another; the padding is zero. Nothing past the rows is written.
void WGetSpans(DrawableHeader *drawable, int maxWidth, xPoint *points, int *widths, int count,
               std::uint8_t *destination);
