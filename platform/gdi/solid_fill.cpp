// Solid rectangle fills into a DC's surface: the one loop ExtTextOutA's opaque box and USER's
// frames share.
#include "platform/gdi/solid_fill.h"

#include <algorithm>
#include <cstring>

#include "platform/gdi/dc.h"
#include "platform/gdi/printer.h"

namespace platform {

namespace {

LONG Clamped(long long value) {
    return static_cast<LONG>(std::clamp<long long>(value, -(1LL << 30), 1LL << 30));
}

} // namespace

void FillBox(Surface &surface, const RegionData &clip, RECT box, std::uint32_t pixel) {
    for (const RECT &rect : clip.rects) {
        RECT part;
        if (!IntersectRects(rect, box, part)) {
            continue;
        }
        auto count = static_cast<std::size_t>(part.right - part.left);
        for (LONG y = part.top; y < part.bottom; ++y) {
            if (surface.format == PixelFormat::Rgb32) {
                std::fill_n(reinterpret_cast<std::uint32_t *>(surface.Row(y)) + part.left, count,
                            pixel);
            } else {
                std::memset(surface.Row(y) + part.left, static_cast<int>(pixel), count);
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

} // namespace platform
