// Images: PutImage (a GC operation) and GetImage (a screen procedure) through DIB transfers.
//
// X image rows are top-down, MSB-first, padded as the server's pixmap formats say; DIB rows are
// padded to 4 bytes and carry palette indexes up to 8 bits per pixel, so an X pixel is the DIB
// value. Packed 24-bit pixels (bytes blue, green, red) are the TrueColor pixel read MSB-first;
// 32-bit pixels are shifted by 8 bits between the two layouts.
#pragma once

#include <cstdint>

struct DrawableHeader;
struct GCRecord;

// format: 0 XYBitmap, 1 XYPixmap, 2 ZPixmap. data holds height rows of the format's row length
// for width + leftPad pixels (times the depth for XYPixmap), as the request's length check
// ensured; 32-bit pixels are changed in place.
void WPutImage(DrawableHeader *drawable, GCRecord *gc, int depth, int x, int y, int width,
               int height, int leftPad, int format, std::uint8_t *data);
// format 1 XYPixmap (the planes of planeMask as one bitmap: the caller asks plane by plane) or
// 2 ZPixmap. With a destination the rows go there; without one exactly the image's byte count
// goes to the requesting client (zeros for what cannot be read), so its stream stays in step.
void WGetImage(DrawableHeader *drawable, int x, int y, int width, int height, unsigned format,
               std::uint32_t planeMask, std::uint8_t *destination);

// Whether the display draws DIBs straight onto windows (recorded by the screen's set-up).
void NoteDibToDeviceSupport(bool supported);
