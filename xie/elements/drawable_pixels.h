// Pixel lines between the server's image layout (ZPixmap or one-plane XYPixmap rows in the
// connection block's image byte order and bitmap bit order) and XIE's canonical lines (bit
// lines with pixel 0 in the least significant bit, bytes, host-order pairs and quads). Import
// and export use the same rules, so a drawable exported and imported again keeps every pixel.
#pragma once

#include <cstdint>

// The connection block's orders: 0 least significant first, 1 most significant first.
struct ImageOrder {
    int byteOrder;
    int bitOrder;
};

// The server's orders, as the connection block announces them.
[[nodiscard]] ImageOrder ServerImageOrder();

// Whether an image line of bitsPerPixel already is the canonical line of stride bits per pixel.
[[nodiscard]] bool ImageLineIsCanonical(int bitsPerPixel, int stride, ImageOrder order);

// width pixels of an image line of bitsPerPixel (1, 4, 8, 16, 24 or 32) into a canonical line
// of stride bits (1, 8, 16 or 32). The canonical line's bits past the last pixel are cleared
// up to the byte.
void ImageLineToCanonical(const std::uint8_t *image, std::uint8_t *canonical, std::uint32_t width,
                          int bitsPerPixel, int stride, ImageOrder order);
// The reverse: width canonical pixels into an image line, each value cut to bitsPerPixel bits;
// the image line's bits past the last pixel are cleared up to the byte.
void CanonicalLineToImage(const std::uint8_t *canonical, std::uint8_t *image, std::uint32_t width,
                          int stride, int bitsPerPixel, ImageOrder order);
