// Pixel surfaces: the screen and every bitmap keep their pixels here.
//
// The layout is chosen for fast fills and copies, not to mirror a Windows format: a monochrome
// pixel is one bit, pixel x being bit (x & 63) of the row's 64-bit word x >> 6 (so bit x & 7 of
// byte x >> 3 on this little-endian machine), and a monochrome row is a whole number of such
// words; a palette pixel is one byte and a true-colour pixel one 32-bit word holding the
// COLORREF (red in the low byte, the top byte zero), those rows a multiple of 4 bytes. What the
// calls report (bmBitsPixel, bmWidthBytes, DIB rows) is computed from the Windows formats,
// never from this.
//
// Code that is not written for one format reads and writes pixels through SurfacePixel,
// SetSurfacePixel, LoadPixels and StorePixels, which know every layout; the monochrome word
// loops use MonoWords and LoadMonoBits.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include <windows.h>

namespace platform {

enum class PixelFormat {
    Mono,     // one bit a pixel, 0 or 1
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

static_assert(std::endian::native == std::endian::little,
              "monochrome rows are read both as bytes and as 64-bit words");

// Bytes a pixel takes in a surface of a byte or word format (not monochrome, whose pixels are
// bits).
constexpr int BytesPerPixel(PixelFormat format) {
    return format == PixelFormat::Rgb32 ? 4 : 1;
}

// A monochrome row as its 64-bit words.
inline std::uint64_t *MonoWords(Surface &surface, int y) {
    return reinterpret_cast<std::uint64_t *>(surface.Row(y));
}
inline const std::uint64_t *MonoWords(const Surface &surface, int y) {
    return reinterpret_cast<const std::uint64_t *>(surface.Row(y));
}
// The words of a monochrome row of the width.
constexpr std::size_t MonoRowWords(long long width) {
    return static_cast<std::size_t>((width + 63) / 64);
}
// The bits [from, to) of a word (0 <= from < to <= 64).
constexpr std::uint64_t BitRange(int from, int to) {
    return (to >= 64 ? ~0ULL : (1ULL << to) - 1) & (~0ULL << from);
}
// 64 pixels of a monochrome row from pixel x on (x may be negative or past the row), pixel x in
// bit 0; pixels outside the row's words read as 0.
inline std::uint64_t LoadMonoBits(const std::uint64_t *words, std::size_t count, long long x) {
    const long long word = x >= 0 ? x / 64 : -((-x + 63) / 64);
    const int shift = static_cast<int>(x - word * 64);
    auto at = [&](long long i) {
        return i >= 0 && static_cast<std::size_t>(i) < count ? words[i] : 0ULL;
    };
    const std::uint64_t low = at(word);
    return shift == 0 ? low : (low >> shift) | (at(word + 1) << (64 - shift));
}

// One pixel of any surface.
inline std::uint32_t SurfacePixel(const Surface &surface, int x, int y) {
    switch (surface.format) {
    case PixelFormat::Mono:
        return (surface.Row(y)[x >> 3] >> (x & 7)) & 1u;
    case PixelFormat::Indexed8:
        return surface.Row(y)[x];
    case PixelFormat::Rgb32:
        break;
    }
    return reinterpret_cast<const std::uint32_t *>(surface.Row(y))[x];
}
inline void SetSurfacePixel(Surface &surface, int x, int y, std::uint32_t pixel) {
    switch (surface.format) {
    case PixelFormat::Mono: {
        std::uint8_t &byte = surface.Row(y)[x >> 3];
        const auto bit = static_cast<std::uint8_t>(1u << (x & 7));
        byte = static_cast<std::uint8_t>((pixel & 1u) != 0 ? byte | bit : byte & ~bit);
        return;
    }
    case PixelFormat::Indexed8:
        surface.Row(y)[x] = static_cast<std::uint8_t>(pixel);
        return;
    case PixelFormat::Rgb32:
        break;
    }
    reinterpret_cast<std::uint32_t *>(surface.Row(y))[x] = pixel;
}
// count pixels of row y from x0 on, as one 32-bit value each (monochrome: 0 or 1).
void LoadPixels(const Surface &surface, int y, int x0, int count, std::uint32_t *pixels);
void StorePixels(Surface &surface, int y, int x0, int count, const std::uint32_t *pixels);
// The pixels [0, count) of a monochrome row from bytes whose bit 7 is the leftmost pixel (a
// 1-bit DIB row), each inverted when invert; the row's pixels past count are kept.
void StoreMonoMsbRow(Surface &surface, int y, int count, const std::uint8_t *bytes, bool invert);
// The pixels [0, count) of a monochrome row as bytes whose bit 7 is the leftmost pixel; the
// bits of the last byte past count are 0.
void LoadMonoMsbRow(const Surface &surface, int y, int count, std::uint8_t *bytes);
// Sets (on) or clears the pixels [from, to) of a monochrome row, whole words at a time.
void FillMonoBits(std::uint64_t *words, long long from, long long to, bool on);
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
