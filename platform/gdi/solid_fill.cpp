// Solid rectangle fills into a DC's surface: the one loop ExtTextOutA's opaque box and USER's
// frames share.
#include "platform/gdi/solid_fill.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/gdi/printer.h"

namespace platform {

namespace {

LONG Clamped(long long value) {
    return static_cast<LONG>(std::clamp<long long>(value, -(1LL << 30), 1LL << 30));
}

// Sets count 32-bit pixels with the library's wide-character fill, which stores with the
// widest stores the machine has.
void FillRow32(std::uint32_t *row, std::size_t count, std::uint32_t pixel) {
    static_assert(sizeof(wchar_t) == sizeof(std::uint32_t));
    std::wmemset(reinterpret_cast<wchar_t *>(row), static_cast<wchar_t>(pixel), count);
}

} // namespace

void FillBox(Surface &surface, const RegionData &clip, RECT box, std::uint32_t pixel) {
    for (const RECT &rect : clip.rects) {
        RECT part;
        if (!IntersectRects(rect, box, part)) {
            continue;
        }
        auto count = static_cast<std::size_t>(part.right - part.left);
        if (surface.format == PixelFormat::Mono) {
            for (LONG y = part.top; y < part.bottom; ++y) {
                FillMonoBits(MonoWords(surface, y), part.left, part.right, (pixel & 1u) != 0);
            }
            continue;
        }
        if (surface.format != PixelFormat::Rgb32) {
            for (LONG y = part.top; y < part.bottom; ++y) {
                std::memset(surface.Row(y) + part.left, static_cast<int>(pixel), count);
            }
            continue;
        }
        for (LONG y = part.top; y < part.bottom; ++y) {
            FillRow32(reinterpret_cast<std::uint32_t *>(surface.Row(y)) + part.left, count, pixel);
        }
    }
}

bool FillSolidRects(HDC hdc, std::span<const SolidRect> parts) {
    DCRecord *record = LookupDC(hdc);
    if (record == nullptr || IsPrinterDC(hdc)) {
        return false;
    }
    DrawTarget target;
    if (!ResolveTarget(*record, target)) {
        return false;
    }
    Surface &surface = *target.surface;
    for (const SolidRect &part : parts) {
        const RECT &r = part.rect;
        if (r.right <= r.left || r.bottom <= r.top) {
            continue;
        }
        RECT box{Clamped(static_cast<long long>(r.left) + target.origin.x),
                 Clamped(static_cast<long long>(r.top) + target.origin.y),
                 Clamped(static_cast<long long>(r.right) + target.origin.x),
                 Clamped(static_cast<long long>(r.bottom) + target.origin.y)};
        FillBox(surface, target.clip, box, DevicePixel(part.colour, surface.format));
    }
    FinishTarget(target);
    return true;
}

bool FillColumns(HDC hdc, const RECT &rect, std::span<const COLORREF> columns) {
    DCRecord *record = LookupDC(hdc);
    if (record == nullptr || IsPrinterDC(hdc) || rect.right <= rect.left ||
        rect.bottom <= rect.top ||
        static_cast<std::size_t>(rect.right - rect.left) != columns.size()) {
        return false;
    }
    DrawTarget target;
    if (!ResolveTarget(*record, target)) {
        return false;
    }
    Surface &surface = *target.surface;
    RECT box{Clamped(static_cast<long long>(rect.left) + target.origin.x),
             Clamped(static_cast<long long>(rect.top) + target.origin.y),
             Clamped(static_cast<long long>(rect.right) + target.origin.x),
             Clamped(static_cast<long long>(rect.bottom) + target.origin.y)};
    std::vector<std::uint32_t> pixels(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        pixels[i] = DevicePixel(columns[i], surface.format);
    }
    const long long firstColumn = static_cast<long long>(rect.left) + target.origin.x;
    for (const RECT &clipRect : target.clip.rects) {
        RECT part;
        if (!IntersectRects(clipRect, box, part)) {
            continue;
        }
        const std::uint32_t *from = pixels.data() + (part.left - firstColumn);
        const auto count = static_cast<std::size_t>(part.right - part.left);
        for (LONG y = part.top; y < part.bottom; ++y) {
            if (surface.format == PixelFormat::Rgb32) {
                std::copy_n(from, count,
                            reinterpret_cast<std::uint32_t *>(surface.Row(y)) + part.left);
            } else {
                StorePixels(surface, y, part.left, static_cast<int>(count), from);
            }
        }
    }
    FinishTarget(target);
    return true;
}

} // namespace platform
