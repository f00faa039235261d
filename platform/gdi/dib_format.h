// Device-independent bitmaps: reading a BITMAPINFO and converting DIB rows to and from device
// pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <windows.h>

#include "platform/gdi/surface.h"

namespace platform {

struct DibLayout {
    int width;
    int height; // rows (the absolute biHeight)
    bool topDown;
    int bitCount;            // 1, 4, 8, 24 or 32
    std::size_t rowBytes;    // a multiple of 4
    std::size_t colourCount; // entries of the colour table (0 above 8 bits)
    const BYTE *colourTable; // after the header: RGBQUADs or WORD indexes
    UINT usage;              // DIB_RGB_COLORS or DIB_PAL_COLORS
    std::size_t headerBytes; // header and colour table (where a packed DIB's bits start)
};

// The layout of a DIB; nothing for a header the layer does not take (not 40 bytes or more, not
// one plane, compressed, an unsupported depth, a zero or huge side, DIB_PAL_COLORS above 8 bits
// counts as DIB_RGB_COLORS).
std::optional<DibLayout> ParseDib(const BITMAPINFO *info, UINT usage);
// The bytes of the whole image (rows x row size), or nothing when it would not fit in memory.
std::optional<std::size_t> DibImageBytes(const DibLayout &layout);

// The device pixels of the colour table's entries for a surface format (PALETTEINDEX for
// DIB_PAL_COLORS indexes).
void DibTablePixels(const DibLayout &layout, PixelFormat format, std::uint32_t pixels[256]);

// Reads count pixels of a DIB row from pixel x0 as device pixels of the format.
void DecodeDibRow(const DibLayout &layout, const std::uint8_t *row, int x0, int count,
                  PixelFormat format, const std::uint32_t table[256], std::uint32_t *out);
// Writes count device pixels of the format into a DIB row from pixel x0. 1 and 8-bit rows take
// the table that WriteDibTable writes for the format.
void EncodeDibRow(const DibLayout &layout, std::uint8_t *row, int x0, int count, PixelFormat format,
                  const std::uint32_t *pixels);
// Writes the colour table GetDIBits gives for a surface of the format (1 and 8 bits).
void WriteDibTable(const DibLayout &layout, PixelFormat format, BYTE *table);

} // namespace platform
