// Solid rectangle fills into a DC's surface: the one loop ExtTextOutA's opaque box and USER's
// frames share.
#include "platform/gdi/solid_fill.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/gdi/printer.h"

namespace platform {

namespace {

LONG Clamped(long long value) {
    return static_cast<LONG>(std::clamp<long long>(value, -(1LL << 30), 1LL << 30));
}

// Runs up to this long are stored pixel by pixel; longer ones are copied.
constexpr std::size_t kFewPixels = 8;

// Sets count 32-bit pixels: a few stores, then the part already set is copied onto the rest,
// doubling each time.
void FillRow32(std::uint32_t *row, std::size_t count, std::uint32_t pixel) {
    std::size_t done = std::min(count, kFewPixels);
    std::fill_n(row, done, pixel);
    while (done < count) {
        std::size_t step = std::min(done, count - done);
        std::memcpy(row + done, row, step * sizeof(std::uint32_t));
        done += step;
    }
}

} // namespace

void FillBox(Surface &surface, const RegionData &clip, RECT box, std::uint32_t pixel) {
    for (const RECT &rect : clip.rects) {
        RECT part;
        if (!IntersectRects(rect, box, part)) {
            continue;
        }
        auto count = static_cast<std::size_t>(part.right - part.left);
        if (surface.format != PixelFormat::Rgb32) {
            for (LONG y = part.top; y < part.bottom; ++y) {
                std::memset(surface.Row(y) + part.left, static_cast<int>(pixel), count);
            }
            continue;
        }
        // The first row is made; the others are copies of it (memcpy, not a store per pixel).
        auto *first = reinterpret_cast<std::uint32_t *>(surface.Row(part.top)) + part.left;
        FillRow32(first, count, pixel);
        for (LONG y = part.top + 1; y < part.bottom; ++y) {
            auto *row = reinterpret_cast<std::uint32_t *>(surface.Row(y)) + part.left;
            if (count <= kFewPixels) {
                std::fill_n(row, count, pixel);
            } else {
                std::memcpy(row, first, count * sizeof(std::uint32_t));
            }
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
                std::uint8_t *row = surface.Row(y) + part.left;
                for (std::size_t i = 0; i < count; ++i) {
                    row[i] = static_cast<std::uint8_t>(from[i]);
                }
            }
        }
    }
    FinishTarget(target);
    return true;
}

} // namespace platform
