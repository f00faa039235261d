// Device-dependent bitmaps: CreateCompatibleBitmap, CreateBitmap and CreateBitmapIndirect.
#include <cstring>

#include <windows.h>

#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"

namespace platform {

PixelFormat TargetFormat(HDC hdc) {
    DCRecord *record = LookupDC(hdc);
    if (record == nullptr || record->kind == DCKind::Display) {
        return DisplayFormat();
    }
    BitmapObject *bitmap = LookupObjectOf<BitmapObject>(record->state.bitmap);
    return bitmap == nullptr ? PixelFormat::Mono : bitmap->surface.format;
}

namespace {

HBITMAP NewBitmap(PixelFormat format, int width, int height) {
    BitmapObject bitmap;
    if (!AllocateSurface(bitmap.surface, format, width, height)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    GdiObject *object = NewObject(std::move(bitmap));
    return object == nullptr ? nullptr : static_cast<HBITMAP>(object->handle);
}

} // namespace

} // namespace platform

HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
    if (platform::LookupDC(hdc) == nullptr || cx < 0 || cy < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (cx == 0 || cy == 0) {
        return platform::DefaultBitmap();
    }
    return platform::NewBitmap(platform::TargetFormat(hdc), cx, cy);
}

HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount,
                            const void *lpBits) {
    if (nWidth < 0 || nHeight < 0 || nPlanes != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (nWidth == 0 || nHeight == 0) {
        return platform::DefaultBitmap();
    }
    platform::PixelFormat format;
    platform::PixelFormat display = platform::DisplayFormat();
    if (nBitCount == 1) {
        format = platform::PixelFormat::Mono;
    } else if (nBitCount == 8 && display == platform::PixelFormat::Indexed8) {
        format = display;
    } else if ((nBitCount == 24 || nBitCount == 32) && display == platform::PixelFormat::Rgb32) {
        format = display;
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HBITMAP handle = platform::NewBitmap(format, nWidth, nHeight);
    if (handle == nullptr || lpBits == nullptr) {
        return handle;
    }
    auto *bitmap = platform::LookupObjectOf<platform::BitmapObject>(handle);
    platform::Surface &surface = bitmap->surface;
    // Rows of the caller's bits are padded to 16 bits.
    std::size_t rowBytes = (static_cast<std::size_t>(nWidth) * nBitCount + 15) / 16 * 2;
    const auto *bits = static_cast<const std::uint8_t *>(lpBits);
    for (int y = 0; y < nHeight; ++y) {
        const std::uint8_t *row = bits + rowBytes * static_cast<std::size_t>(y);
        for (int x = 0; x < nWidth; ++x) {
            if (nBitCount == 1) {
                platform::SetSurfacePixel(surface, x, y, (row[x >> 3] >> (7 - (x & 7))) & 1);
            } else if (nBitCount == 8) {
                surface.Row(y)[x] = row[x];
            } else {
                const std::uint8_t *p = row + static_cast<std::size_t>(x) * (nBitCount / 8);
                reinterpret_cast<std::uint32_t *>(surface.Row(y))[x] = RGB(p[2], p[1], p[0]);
            }
        }
    }
    return handle;
}

HBITMAP WINAPI CreateBitmapIndirect(const BITMAP *pbm) {
    if (pbm == nullptr) {
        return nullptr;
    }
    return CreateBitmap(pbm->bmWidth, pbm->bmHeight, pbm->bmPlanes, pbm->bmBitsPixel, pbm->bmBits);
}
