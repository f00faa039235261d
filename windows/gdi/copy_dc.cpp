// Device contexts for copies and image reads.
#include "windows/gdi/copy_dc.h"

#include <cstdint>

#include "core/drawable.h"
#include "core/windows/window.h"
#include "windows/gdi/colormap.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/drawable_dc.h"
#include "windows/gdi/pixmap.h"
#include "windows/host/main_window.h"

HDC GetCopyDC(DrawableHeader *drawable, int *offsetX, int *offsetY, bool includeInferiors,
              bool resetClip) {
    *offsetX = 0;
    *offsetY = 0;
    bool palette = DisplayColorCount <= 256 && ServerPalette != nullptr;
    if (drawable->type == DRAWABLE_PIXMAP) {
        HBITMAP bitmap = GetPixmapBitmap(reinterpret_cast<PixmapRecord *>(drawable));
        if (bitmap == nullptr) {
            return nullptr;
        }
        HDC dc = GetPixmapDC(drawable->depth, bitmap, 1);
        if (dc != nullptr && palette) {
            (void)PixmapDCSelectPalette(dc, drawable->depth == 1 ? MonoPalette : ServerPalette, 0);
        }
        return dc;
    }
    HWND hwnd = WinPriv(reinterpret_cast<WindowRecord *>(drawable))->hwnd;
    if (hwnd == nullptr) {
        return nullptr;
    }
    bool wholeScreen = hwnd == mainWindowState.desktopWindow &&
                       mainWindowState.singleWindowMode == 0 && includeInferiors;
    HDC dc = wholeScreen ? GetWindowDC(hwnd) : GetCachedDC(hwnd);
    if (dc == nullptr) {
        return nullptr;
    }
    auto origin = static_cast<std::uint32_t>(WindowDCOrigin(hwnd, dc));
    *offsetX = -static_cast<std::int16_t>(origin & 0xFFFF);
    *offsetY = -static_cast<std::int16_t>(origin >> 16);
    if (resetClip) {
        ResetClipRgn(hwnd, dc);
    }
    if (palette) {
        (void)SelectPaletteCached(dc, ServerPalette, 0);
    }
    return dc;
}

void ReleaseCopyDC(DrawableHeader *drawable, HDC dc) {
    if (dc == nullptr) {
        return;
    }
    if (drawable->type == DRAWABLE_PIXMAP) {
        ReleasePixmapDC(dc, drawable->depth);
        return;
    }
    // A DC that is not one of the cache's slots (the desktop's whole-screen DC) is released.
    (void)ReleaseCachedDC(WinPriv(reinterpret_cast<WindowRecord *>(drawable))->hwnd, dc);
}
