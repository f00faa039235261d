// 4-bit drawable pixels, two to a byte, as the server lays out a 4-bit ZPixmap: the nibble
// order follows the image byte order of the connection block (MSBFirst: the first pixel in the
// high nibble). ExportDrawable packs and ImportDrawable widens through these two, so an export
// followed by an import of the same drawable returns every pixel in its place.
#pragma once

#include <cstdint>

// The first pixel of a byte lies in its high nibble (the server's image byte order is MSBFirst).
[[nodiscard]] bool NibbleHighFirst();

// Packs width byte pixels (their low 4 bits) into (width + 1) / 2 bytes; an odd last pixel
// leaves the other nibble of its byte 0.
void PackBytesToNibbles(std::uint8_t *output, const std::uint8_t *input, std::uint32_t width);

// Widens in place a line of width 4-bit pixels, two per byte, into width bytes; line must hold
// width bytes. Works from the end so that no pixel is overwritten before it is read.
void ExpandNibblesToBytes(std::uint8_t *line, std::uint32_t width);
