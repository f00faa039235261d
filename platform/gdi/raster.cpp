// The raster engine's row loops and its one evaluator.
#include "platform/gdi/raster.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace platform {

namespace {

template <typename T> T *RowOf(Surface &surface, int y) {
    return reinterpret_cast<T *>(surface.Row(y));
}
template <typename T> const T *RowOf(const Surface &surface, int y) {
    return reinterpret_cast<const T *>(surface.Row(y));
}

int Modulo(long value, int divisor) {
    long m = value % divisor;
    return static_cast<int>(m < 0 ? m + divisor : m);
}

// Asks for a row's cache lines ahead of use (for writing: owned, so that the stores do not wait
// for them). A window's rows are short runs far apart in the screen, and the hardware's own
// prefetching starts afresh on every row; fetching the next row while one is done keeps fills
// and copies near the speed of one long run.
void PrefetchRow(const void *row, std::size_t bytes, bool write) {
    const auto *p = static_cast<const std::uint8_t *>(row);
    for (std::size_t offset = 0; offset < bytes; offset += 64) {
        if (write) {
            __builtin_prefetch(p + offset, 1, 3);
        } else {
            __builtin_prefetch(p + offset, 0, 3);
        }
    }
}

// Stores a 32-bit value n times.
void FillWords(std::uint32_t *row, std::size_t n, std::uint32_t value) {
    static_assert(sizeof(wchar_t) == sizeof(std::uint32_t));
    std::wmemset(reinterpret_cast<wchar_t *>(row), static_cast<wchar_t>(value), n);
}

template <typename T> void FillRows(Surface &dst, const RECT &rect, T value) {
    auto width = static_cast<std::size_t>(rect.right - rect.left);
    // A word of four equal bytes is a byte fill.
    bool bytes = sizeof(T) == 1 || static_cast<std::uint32_t>(value) ==
                                       (static_cast<std::uint32_t>(value) & 0xFFu) * 0x01010101u;
    if (bytes) {
        for (LONG y = rect.top; y < rect.bottom; ++y) {
            if (y + 1 < rect.bottom) {
                PrefetchRow(RowOf<T>(dst, y + 1) + rect.left, width * sizeof(T), true);
            }
            std::memset(RowOf<T>(dst, y) + rect.left, static_cast<int>(value & 0xFF),
                        width * sizeof(T));
        }
        return;
    }
    if constexpr (sizeof(T) == 4) {
        // The library's wide-character fill stores 32-bit words with the widest stores the
        // machine has, without reading anything back (a copy of a first row reads it again).
        // The next row is fetched while this one is stored (see PrefetchRow).
        for (LONG y = rect.top; y < rect.bottom; ++y) {
            if (y + 1 < rect.bottom) {
                PrefetchRow(RowOf<T>(dst, y + 1) + rect.left, width * sizeof(T), true);
            }
            FillWords(RowOf<T>(dst, y) + rect.left, width, value);
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// One row of a block copy: 32-byte loads wherever the source lies, and stores aligned to the
// destination's 32 bytes, so that no store splits a cache line (the library's copy stores at the
// source's alignment, which costs half the speed when a window sits at an odd pixel). Rows
// shorter than two vectors go by memcpy.
__attribute__((target("avx2"))) void CopyRowWide(std::uint8_t *to, const std::uint8_t *from,
                                                 std::size_t bytes) {
    if (bytes < 64) {
        std::memcpy(to, from, bytes);
        return;
    }
    // The first and last 32 bytes go unaligned; the aligned stores between may cover them again.
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from));
    const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + bytes - 32));
    std::size_t i = 32 - (reinterpret_cast<std::uintptr_t>(to) & 31);
    for (; i + 128 <= bytes; i += 128) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + i + 32));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + i + 64));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + i + 96));
        _mm256_store_si256(reinterpret_cast<__m256i *>(to + i), a);
        _mm256_store_si256(reinterpret_cast<__m256i *>(to + i + 32), b);
        _mm256_store_si256(reinterpret_cast<__m256i *>(to + i + 64), c);
        _mm256_store_si256(reinterpret_cast<__m256i *>(to + i + 96), d);
    }
    for (; i + 32 <= bytes; i += 32) {
        _mm256_store_si256(reinterpret_cast<__m256i *>(to + i),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + i)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to), first);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + bytes - 32), last);
}

const bool kWideCopy = __builtin_cpu_supports("avx2");
#endif

// Copies rows of bytes between rows that do not overlap (distinct surfaces, or distinct rows of
// one), from the first row given on in steps of the strides (negative: upwards), fetching the
// next rows while one is copied.
void CopyRowRuns(std::uint8_t *to, std::ptrdiff_t toStride, const std::uint8_t *from,
                 std::ptrdiff_t fromStride, std::size_t bytes, LONG rows) {
    for (LONG row = 0; row < rows; ++row) {
        if (row > 0) {
            to += toStride;
            from += fromStride;
        }
        if (row + 1 < rows) {
            PrefetchRow(from + fromStride, bytes, false);
            PrefetchRow(to + toStride, bytes, true);
        }
#if defined(__x86_64__) && defined(__GNUC__)
        if (kWideCopy) {
            CopyRowWide(to, from, bytes);
            continue;
        }
#endif
        std::memcpy(to, from, bytes);
    }
}

template <typename T>
void CopyRows(Surface &dst, const RECT &rect, const Surface &src, int dx, int dy) {
    auto bytes = static_cast<std::size_t>(rect.right - rect.left) * sizeof(T);
    bool sameSurface = &dst == &src;
    LONG rows = rect.bottom - rect.top;
    // Within one row of one surface the source and destination may overlap: memmove.
    if (sameSurface && dy == 0) {
        for (LONG y = rect.top; y < rect.bottom; ++y) {
            std::memmove(RowOf<T>(dst, y) + rect.left, RowOf<T>(src, y) + rect.left + dx, bytes);
        }
        return;
    }
    // Within one surface, rows go bottom-up when the source lies above the destination.
    const bool upwards = sameSurface && dy < 0;
    const LONG first = upwards ? rect.bottom - 1 : rect.top;
    const auto dstStride = static_cast<std::ptrdiff_t>(dst.stride);
    const auto srcStride = static_cast<std::ptrdiff_t>(src.stride);
    CopyRowRuns(reinterpret_cast<std::uint8_t *>(RowOf<T>(dst, first) + rect.left),
                upwards ? -dstStride : dstStride,
                reinterpret_cast<const std::uint8_t *>(RowOf<T>(src, first + dy) + rect.left + dx),
                upwards ? -srcStride : srcStride, bytes, rows);
}

// The general loop: any code, any operand. Within one surface the source must not overlap the
// destination (the caller copies it first).
template <typename T>
void GeneralRows(Surface &dst, const RECT &rect, std::uint8_t code, const Surface *src, int dx,
                 int dy, const RealizedBrush *brush, POINT origin) {
    const std::uint32_t mask = PixelMask(dst.format);
    const bool usesSource = RopUsesSource(code);
    const bool usesPattern = RopUsesPattern(code);
    const bool tiled = usesPattern && brush != nullptr && !brush->solid;
    const bool masked = tiled && brush->masked;
    std::uint32_t solid = usesPattern && brush != nullptr ? brush->pixel : 0;
    for (LONG y = rect.top; y < rect.bottom; ++y) {
        T *row = RowOf<T>(dst, y);
        const T *srcRow = usesSource ? RowOf<T>(*src, y + dy) + dx : nullptr;
        const T *tileRow = nullptr;
        const std::uint8_t *maskRow = nullptr;
        int tileWidth = 1;
        if (tiled) {
            int ty = Modulo(static_cast<long>(y) - origin.y, brush->tile.height);
            tileRow = RowOf<T>(brush->tile, ty);
            tileWidth = brush->tile.width;
            if (masked) {
                maskRow = brush->mask.Row(ty);
            }
        }
        int tx = tiled ? Modulo(static_cast<long>(rect.left) - origin.x, tileWidth) : 0;
        for (LONG x = rect.left; x < rect.right; ++x) {
            std::uint32_t p = solid;
            bool draw = true;
            if (tiled) {
                p = tileRow[tx];
                draw = maskRow == nullptr || maskRow[tx] != 0;
                if (++tx == tileWidth) {
                    tx = 0;
                }
            }
            if (!draw) {
                continue;
            }
            std::uint32_t s = usesSource ? srcRow[x] : 0;
            row[x] = static_cast<T>(EvaluateRop3(code, p, s, row[x]) & mask);
        }
    }
}

template <typename T>
void RasterRectOf(Surface &dst, const RECT &rect, std::uint8_t code, const Surface *src, int dx,
                  int dy, const RealizedBrush *brush, POINT origin) {
    const std::uint32_t mask = PixelMask(dst.format);
    const bool usesSource = RopUsesSource(code);
    const bool usesPattern = RopUsesPattern(code);
    const bool usesDest = ((code >> 1) & 0x55) != (code & 0x55);
    const bool solidPattern = !usesPattern || (brush != nullptr && brush->solid);
    if (!usesDest && !usesSource && solidPattern) {
        // Every pixel gets one value: a fill.
        std::uint32_t p = usesPattern ? brush->pixel : 0;
        FillRows<T>(dst, rect, static_cast<T>(EvaluateRop3(code, p, 0, 0) & mask));
        return;
    }
    if (code == 0xAA) {
        return;
    }
    if (code == 0xCC) {
        CopyRows<T>(dst, rect, *src, dx, dy);
        return;
    }
    if (code == 0x55) {
        for (LONG y = rect.top; y < rect.bottom; ++y) {
            T *row = RowOf<T>(dst, y);
            for (LONG x = rect.left; x < rect.right; ++x) {
                row[x] = static_cast<T>(~row[x] & mask);
            }
        }
        return;
    }
    GeneralRows<T>(dst, rect, code, src, dx, dy, brush, origin);
}

template <typename From, typename To, typename Map>
void ConvertRows(const Surface &src, int x, int y, Surface &out, Map map) {
    for (int row = 0; row < out.height; ++row) {
        const From *from = RowOf<From>(src, y + row) + x;
        To *to = RowOf<To>(out, row);
        for (int col = 0; col < out.width; ++col) {
            to[col] = static_cast<To>(map(from[col]));
        }
    }
}

} // namespace

std::uint8_t Rop2ToRop3(int rop2) {
    // Binary code bit (P << 1 | D) becomes ternary bit (P << 2 | S << 1 | D) for both S.
    auto binary = static_cast<unsigned>(rop2 - 1) & 0xF;
    unsigned code = 0;
    for (unsigned index = 0; index < 8; ++index) {
        unsigned p = (index >> 2) & 1;
        unsigned d = index & 1;
        if (((binary >> (p << 1 | d)) & 1) != 0) {
            code |= 1u << index;
        }
    }
    return static_cast<std::uint8_t>(code);
}

std::uint32_t EvaluateRop3(std::uint8_t code, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
    // The sum of the minterms the code selects.
    std::uint32_t result = 0;
    if ((code & 0x01) != 0) {
        result |= ~p & ~s & ~d;
    }
    if ((code & 0x02) != 0) {
        result |= ~p & ~s & d;
    }
    if ((code & 0x04) != 0) {
        result |= ~p & s & ~d;
    }
    if ((code & 0x08) != 0) {
        result |= ~p & s & d;
    }
    if ((code & 0x10) != 0) {
        result |= p & ~s & ~d;
    }
    if ((code & 0x20) != 0) {
        result |= p & ~s & d;
    }
    if ((code & 0x40) != 0) {
        result |= p & s & ~d;
    }
    if ((code & 0x80) != 0) {
        result |= p & s & d;
    }
    return result;
}

void RasterRect(Surface &dst, const RECT &rect, std::uint8_t code, const Surface *source,
                int sourceDx, int sourceDy, const RealizedBrush *brush, POINT brushOrigin) {
    if (rect.left >= rect.right || rect.top >= rect.bottom) {
        return;
    }
    if (dst.format == PixelFormat::Rgb32) {
        RasterRectOf<std::uint32_t>(dst, rect, code, source, sourceDx, sourceDy, brush,
                                    brushOrigin);
    } else {
        RasterRectOf<std::uint8_t>(dst, rect, code, source, sourceDx, sourceDy, brush, brushOrigin);
    }
}

bool ConvertRect(const Surface &src, int x, int y, int w, int h, PixelFormat format,
                 std::uint32_t monoZero, std::uint32_t monoOne, std::uint32_t colourKey,
                 Surface &out) {
    if (!AllocateSurface(out, format, w, h)) {
        return false;
    }
    const PixelFormat from = src.format;
    if (from == format) {
        auto bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(BytesPerPixel(format));
        for (int row = 0; row < h; ++row) {
            std::memcpy(out.Row(row),
                        src.Row(y + row) + static_cast<std::size_t>(x) * BytesPerPixel(format),
                        bytes);
        }
        return true;
    }
    if (from == PixelFormat::Mono) {
        auto map = [&](std::uint8_t bit) { return bit != 0 ? monoOne : monoZero; };
        if (format == PixelFormat::Rgb32) {
            ConvertRows<std::uint8_t, std::uint32_t>(src, x, y, out, map);
        } else {
            ConvertRows<std::uint8_t, std::uint8_t>(src, x, y, out, map);
        }
        return true;
    }
    if (format == PixelFormat::Mono) {
        if (from == PixelFormat::Rgb32) {
            ConvertRows<std::uint32_t, std::uint8_t>(
                src, x, y, out, [&](std::uint32_t pixel) { return pixel == colourKey ? 1 : 0; });
        } else {
            ConvertRows<std::uint8_t, std::uint8_t>(
                src, x, y, out, [&](std::uint8_t pixel) { return pixel == colourKey ? 1 : 0; });
        }
        return true;
    }
    if (from == PixelFormat::Rgb32) {
        ConvertRows<std::uint32_t, std::uint8_t>(src, x, y, out, [](std::uint32_t pixel) {
            return DevicePixel(pixel, PixelFormat::Indexed8);
        });
    } else {
        ConvertRows<std::uint8_t, std::uint32_t>(src, x, y, out, [](std::uint8_t pixel) {
            return DevicePixel(PixelColour(pixel, PixelFormat::Indexed8), PixelFormat::Rgb32);
        });
    }
    return true;
}

} // namespace platform
