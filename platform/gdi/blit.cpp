// PatBlt, BitBlt, StretchBlt, SetPixel, GetPixel and FillRgn: clipping, operand preparation and
// the raster engine.
#include "platform/gdi/blit.h"

#include <algorithm>
#include <cstdlib>

#include "platform/gdi/brush.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/raster.h"
#include "platform/kernel/version.h"

namespace platform {

namespace {

std::uint8_t RopCode(DWORD rop) {
    return static_cast<std::uint8_t>((rop >> 16) & 0xFF);
}

// Normalises a side given by a corner and a signed extent.
void Normalise(std::int64_t &x, std::int64_t &w) {
    if (w < 0) {
        x += w;
        w = -w;
    }
}

// A stretched side of negative extent runs from its corner pixel down: x, x - 1, ...,
// x + w + 1, so that (w - 1, -w) mirrors a whole side.
void NormaliseMirrored(std::int64_t &x, std::int64_t &w) {
    if (w < 0) {
        x += w + 1;
        w = -w;
    }
}

std::uint32_t ReadPixel(const Surface &surface, int x, int y) {
    return SurfacePixel(surface, x, y);
}

} // namespace

bool BlitInto(DCRecord &dst, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
              const BlitSource *source, std::uint8_t code) {
    DrawTarget target;
    // The DC keeps its clip between calls: read in place, not copied for every blit.
    const RegionData *clip = nullptr;
    if (!ResolveTargetShared(dst, target, clip)) {
        return false;
    }
    Surface &surface = *target.surface;
    // The destination box in surface coordinates, computed wide so nothing wraps.
    std::int64_t left = x + target.origin.x;
    std::int64_t top = y + target.origin.y;
    std::int64_t right = left + w;
    std::int64_t bottom = top + h;
    // Source pixel for destination (dx, dy) is (dx + offsetX, dy + offsetY) of the source.
    std::int64_t offsetX = 0;
    std::int64_t offsetY = 0;
    if (source != nullptr) {
        offsetX = source->x - left;
        offsetY = source->y - top;
        // Only the part whose source lies inside the source surface is drawn.
        left = std::max(left, -offsetX);
        top = std::max(top, -offsetY);
        right = std::min<std::int64_t>(right, source->surface->width - offsetX);
        bottom = std::min<std::int64_t>(bottom, source->surface->height - offsetY);
    }
    left = std::max<std::int64_t>(left, 0);
    top = std::max<std::int64_t>(top, 0);
    right = std::min<std::int64_t>(right, surface.width);
    bottom = std::min<std::int64_t>(bottom, surface.height);
    if (left >= right || top >= bottom) {
        return true;
    }
    RECT box = {static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                static_cast<LONG>(bottom)};

    RealizedBrush brush;
    if (RopUsesPattern(code)) {
        if (!RealizeBrush(dst.state.brush, dst.state, surface.format, brush)) {
            return false;
        }
        if (brush.none) {
            return true;
        }
    }

    const Surface *src = nullptr;
    Surface scratch;
    int dx = 0;
    int dy = 0;
    if (source != nullptr && RopUsesSource(code)) {
        const Surface &from = *source->surface;
        int sx = static_cast<int>(box.left + offsetX);
        int sy = static_cast<int>(box.top + offsetY);
        int bw = box.right - box.left;
        int bh = box.bottom - box.top;
        bool sameSurface = &from == &surface;
        bool overlaps = sameSurface && sx < box.right && box.left < sx + bw && sy < box.bottom &&
                        box.top < sy + bh;
        if (from.format != surface.format ||
            (overlaps && (code != 0xCC || clip->rects.size() > 1))) {
            // Converted, or copied away from the destination it overlaps, first (a plain copy
            // through one clip box orders its rows itself).
            if (!ConvertRect(from, sx, sy, bw, bh, surface.format,
                             DevicePixel(dst.state.textColour, surface.format),
                             DevicePixel(dst.state.bkColour, surface.format),
                             DevicePixel(source->bkColour, from.format), scratch)) {
                return false;
            }
            src = &scratch;
            dx = -box.left;
            dy = -box.top;
        } else {
            src = &from;
            dx = static_cast<int>(offsetX);
            dy = static_cast<int>(offsetY);
        }
    }

    // A brush origin is relative to the DC's origin, except under Win32s, where the 16-bit GDI
    // keeps it relative to the screen.
    POINT origin = dst.state.brushOrigin;
    if (!IdentityIsWin32s()) {
        origin.x += target.origin.x;
        origin.y += target.origin.y;
    }
    for (const RECT &rect : clip->rects) {
        RECT part;
        if (IntersectRects(rect, box, part)) {
            RasterRect(surface, part, code, src, dx, dy, &brush, origin);
        }
    }
    FinishTarget(target);
    return true;
}

bool StretchRect(const Surface &src, std::int64_t sx, std::int64_t sy, int sourceWidth,
                 int sourceHeight, int dw, int dh, Surface &out) {
    bool mirrorX = (sourceWidth < 0) != (dw < 0);
    bool mirrorY = (sourceHeight < 0) != (dh < 0);
    std::int64_t sw = sourceWidth;
    std::int64_t sh = sourceHeight;
    NormaliseMirrored(sx, sw);
    NormaliseMirrored(sy, sh);
    if (dw == INT32_MIN || dh == INT32_MIN) {
        return false;
    }
    dw = dw < 0 ? -dw : dw;
    dh = dh < 0 ? -dh : dh;
    if (!AllocateSurface(out, src.format, dw, dh) || src.width == 0 || src.height == 0) {
        return out.storage != nullptr;
    }
    std::vector<int> columns(static_cast<std::size_t>(dw));
    for (int i = 0; i < dw; ++i) {
        std::int64_t k = (2 * static_cast<std::int64_t>(i) + 1) * sw / (2 * std::int64_t{dw});
        if (mirrorX) {
            k = sw - 1 - k;
        }
        columns[static_cast<std::size_t>(i)] =
            static_cast<int>(std::clamp<std::int64_t>(sx + k, 0, src.width - 1));
    }
    for (int j = 0; j < dh; ++j) {
        std::int64_t k = (2 * static_cast<std::int64_t>(j) + 1) * sh / (2 * std::int64_t{dh});
        if (mirrorY) {
            k = sh - 1 - k;
        }
        int row = static_cast<int>(std::clamp<std::int64_t>(sy + k, 0, src.height - 1));
        for (int i = 0; i < dw; ++i) {
            SetSurfacePixel(out, i, j, ReadPixel(src, columns[static_cast<std::size_t>(i)], row));
        }
    }
    return true;
}

} // namespace platform

using platform::DCRecord;
using platform::LookupDC;

namespace {

// Blits into a rectangle given by a corner and signed sides; a mirrored (stretched) side of
// negative extent keeps its corner pixel.
BOOL BlitSigned(DCRecord &record, int x, int y, int w, int h, bool mirrored,
                const platform::BlitSource *source, std::uint8_t code) {
    std::int64_t x0 = x;
    std::int64_t y0 = y;
    std::int64_t w0 = w;
    std::int64_t h0 = h;
    const auto normalise = mirrored ? platform::NormaliseMirrored : platform::Normalise;
    normalise(x0, w0);
    normalise(y0, h0);
    return platform::BlitInto(record, x0, y0, w0, h0, source, code) ? TRUE : FALSE;
}

} // namespace

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
    DCRecord *record = LookupDC(hdc);
    std::uint8_t code = platform::RopCode(rop);
    if (record == nullptr || platform::RopUsesSource(code)) {
        return FALSE;
    }
    return BlitSigned(*record, x, y, w, h, false, nullptr, code);
}

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
    DCRecord *record = LookupDC(hdc);
    std::uint8_t code = platform::RopCode(rop);
    if (record == nullptr) {
        return FALSE;
    }
    std::int64_t dx = x;
    std::int64_t dy = y;
    std::int64_t sx = x1;
    std::int64_t sy = y1;
    std::int64_t w = cx;
    std::int64_t h = cy;
    if (w < 0) {
        dx += w;
        sx += w;
        w = -w;
    }
    if (h < 0) {
        dy += h;
        sy += h;
        h = -h;
    }
    if (!platform::RopUsesSource(code)) {
        return platform::BlitInto(*record, dx, dy, w, h, nullptr, code) ? TRUE : FALSE;
    }
    DCRecord *sourceDC = LookupDC(hdcSrc);
    platform::DrawTarget from;
    if (sourceDC == nullptr || !platform::ResolveSource(*sourceDC, from)) {
        return FALSE;
    }
    platform::BlitSource source{from.surface, sx + from.origin.x, sy + from.origin.y,
                                sourceDC->state.bkColour};
    return platform::BlitInto(*record, dx, dy, w, h, &source, code) ? TRUE : FALSE;
}

BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc,
                       int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop) {
    std::uint8_t code = platform::RopCode(rop);
    if (!platform::RopUsesSource(code) || (wDest == wSrc && hDest == hSrc)) {
        return BitBlt(hdcDest, xDest, yDest, wDest, hDest, hdcSrc, xSrc, ySrc, rop);
    }
    DCRecord *record = LookupDC(hdcDest);
    DCRecord *sourceDC = LookupDC(hdcSrc);
    platform::DrawTarget from;
    if (record == nullptr || sourceDC == nullptr || !platform::ResolveSource(*sourceDC, from)) {
        return FALSE;
    }
    if (wDest == 0 || hDest == 0 || wSrc == 0 || hSrc == 0) {
        return TRUE;
    }
    platform::Surface scaled;
    if (!platform::StretchRect(*from.surface, std::int64_t{xSrc} + from.origin.x,
                               std::int64_t{ySrc} + from.origin.y, wSrc, hSrc, wDest, hDest,
                               scaled)) {
        return FALSE;
    }
    platform::BlitSource source{&scaled, 0, 0, sourceDC->state.bkColour};
    return BlitSigned(*record, xDest, yDest, wDest, hDest, true, &source, code);
}

namespace {

// The DC's target and the surface point of (x, y); false when the DC cannot draw or the
// point is outside its clip.
bool TargetPoint(HDC hdc, int x, int y, platform::DrawTarget &target, std::int64_t &sx,
                 std::int64_t &sy) {
    DCRecord *record = LookupDC(hdc);
    if (record == nullptr || !platform::ResolveTarget(*record, target)) {
        return false;
    }
    sx = static_cast<std::int64_t>(x) + target.origin.x;
    sy = static_cast<std::int64_t>(y) + target.origin.y;
    return sx >= INT32_MIN && sx <= INT32_MAX && sy >= INT32_MIN && sy <= INT32_MAX &&
           platform::RegionContains(target.clip, static_cast<int>(sx), static_cast<int>(sy));
}

} // namespace

COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color) {
    platform::DrawTarget target;
    std::int64_t sx = 0;
    std::int64_t sy = 0;
    if (!TargetPoint(hdc, x, y, target, sx, sy)) {
        return CLR_INVALID;
    }
    platform::Surface &surface = *target.surface;
    std::uint32_t pixel = platform::DevicePixel(color, surface.format);
    RECT one = {static_cast<LONG>(sx), static_cast<LONG>(sy), static_cast<LONG>(sx + 1),
                static_cast<LONG>(sy + 1)};
    platform::RealizedBrush brush = platform::SolidPixel(pixel);
    platform::RasterRect(surface, one, 0xF0, nullptr, 0, 0, &brush, {0, 0});
    platform::FinishTarget(target);
    return platform::PixelColour(pixel, surface.format);
}

COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
    platform::DrawTarget target;
    std::int64_t sx = 0;
    std::int64_t sy = 0;
    if (!TargetPoint(hdc, x, y, target, sx, sy)) {
        return CLR_INVALID;
    }
    return platform::PixelColour(
        platform::ReadPixel(*target.surface, static_cast<int>(sx), static_cast<int>(sy)),
        target.surface->format);
}

BOOL WINAPI FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr) {
    DCRecord *record = LookupDC(hdc);
    auto *region = platform::LookupObjectOf<platform::RegionObject>(hrgn);
    if (record == nullptr || region == nullptr || platform::LookupObject(hbr) == nullptr) {
        return FALSE;
    }
    // The region's boxes through the DC's clip, with the brush selected for the call.
    HGDIOBJ previous = SelectObject(hdc, hbr);
    BOOL ok = TRUE;
    for (const RECT &r : region->data.rects) {
        if (!platform::BlitInto(*record, r.left, r.top, std::int64_t{r.right} - r.left,
                                std::int64_t{r.bottom} - r.top, nullptr, 0xF0)) {
            ok = FALSE;
        }
    }
    SelectObject(hdc, previous);
    return ok;
}
