// Pixel surfaces: the screen and every bitmap keep their pixels here.
//
// The layout is chosen for fast fills and copies, not to mirror a Windows format: a monochrome
// or palette pixel is one byte, a true-colour pixel one 32-bit word holding the COLORREF (red in
// the low byte, the top byte zero). Rows are a multiple of 4 bytes. What the calls report
// (bmBitsPixel, bmWidthBytes, DIB rows) is computed from the Windows formats, never from this.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include <windows.h>

namespace platform {

enum class PixelFormat {
    Mono,     // one byte a pixel, 0 or 1
    Indexed8, // one byte a pixel, a hardware palette index
    Rgb32,    // one word a pixel, a COLORREF
};

// Surface pixels start on a cache line, so that a surface whose rows are a whole number of
// cache lines long (the screen's) has every row aligned for full-line stores.
constexpr std::size_t kSurfaceAlignment = 64;
// Large surfaces are mapped from the system, whose fresh pages read as zero: making one costs
// nothing until its pixels are touched, and freeing it gives the pages back at once.
struct SurfaceFree {
    std::size_t mappedBytes = 0; // the mapping's length; 0: allocated from the heap
    void operator()(std::uint32_t *pixels) const;
};

struct Surface {
    PixelFormat format = PixelFormat::Mono;
    int width = 0;
    int height = 0;
    std::size_t stride = 0; // bytes from one row to the next
    std::unique_ptr<std::uint32_t[], SurfaceFree> storage;

    std::uint8_t *Row(int y) {
        return reinterpret_cast<std::uint8_t *>(storage.get()) +
               stride * static_cast<std::size_t>(y);
    }
    const std::uint8_t *Row(int y) const {
        return reinterpret_cast<const std::uint8_t *>(storage.get()) +
               stride * static_cast<std::size_t>(y);
    }
};

// Bytes a pixel takes in a surface of the format.
constexpr int BytesPerPixel(PixelFormat format) {
    return format == PixelFormat::Rgb32 ? 4 : 1;
}
// The bits a pixel of the format may hold (every raster operation's result is masked by it).
constexpr std::uint32_t PixelMask(PixelFormat format) {
    return format == PixelFormat::Mono ? 1u : format == PixelFormat::Indexed8 ? 0xFFu : 0xFFFFFFu;
}
// The bits per pixel Windows reports for a bitmap of the format (bmBitsPixel).
int ReportedBitsPerPixel(PixelFormat format);

// Allocates a zeroed surface; false (the surface left empty) when a side is negative or the
// pixels would take more than 1 GiB.
[[nodiscard]] bool AllocateSurface(Surface &surface, PixelFormat format, int width, int height);

// The format of the display's pixels (and of its compatible bitmaps).
PixelFormat DisplayFormat();
// The screen's surface, made (black) at first use and again whenever the display mode changes.
Surface &ScreenSurface();

// The device pixel a colour gives on a surface of the format: the COLORREF on true colour, the
// nearest system-palette entry (or the index of a PALETTEINDEX) on the palette display, and
// black (0) or white (1) by brightness on monochrome.
std::uint32_t DevicePixel(COLORREF colour, PixelFormat format);
// The colour of a device pixel.
COLORREF PixelColour(std::uint32_t pixel, PixelFormat format);

// The system palette of the palette display: 20 static colours, 10 at each end; the entries
// between are black until a palette is realised.
std::array<COLORREF, 256> &SystemPalette();
// The nearest system-palette entry to a colour (the static colours win ties); on the
// 16-colour display, the nearest of its colour registers.
std::uint8_t NearestSystemIndex(COLORREF colour);
// The colour the display shows for a pixel of a palette surface: the system-palette entry, or
// on the 16-colour display the colour register (of the pixel's low 4 bits).
COLORREF ShownColour(std::uint8_t index);

} // namespace platform
