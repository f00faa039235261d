#include "windows/gdi/drawable_dc.h"

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/windows/window.h"
#include "windows/gdi/colormap.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/gc_private.h"
#include "windows/gdi/pixmap.h"
#include "windows/host/main_window.h"
#include "windows/host/visibility.h"
#include "windows/host/winmain.h"

namespace {

constexpr unsigned IncludeInferiorsMode = 1;

} // namespace

int WindowDCOrigin(HWND hwnd, HDC dc) {
    if (mainWindowState.singleWindowMode != 0) {
        return static_cast<int>(GetWindowLongA(hwnd, 0));
    }
    return static_cast<int>(GetDCOrigin(hwnd, dc));
}

void BrushOriginCorrection(HWND hwnd, HDC dc, int &x, int &y) {
    x = 0;
    y = 0;
    if (Win32sPlatform) {
        std::uint32_t origin = GetDCOrigin(hwnd, dc);
        x = static_cast<std::int16_t>(origin & 0xFFFF);
        y = static_cast<std::int16_t>(origin >> 16);
    }
}

DrawableDC GetDrawableDC(DrawableHeader *drawable, GCRecord *gc) {
    DrawableDC target{};
    target.depth = drawable->depth;
    if (drawable->type == DRAWABLE_WINDOW) {
        if (!WindowsSideActive()) {
            return target;
        }
        auto *window = reinterpret_cast<WindowRecord *>(drawable);
        HWND hwnd = WinPriv(window)->hwnd;
        if (hwnd == nullptr) {
            return target;
        }
        target.hwnd = hwnd;
        if (hwnd == mainWindowState.desktopWindow && mainWindowState.singleWindowMode == 0 &&
            gc != nullptr && gc->subWindowMode == IncludeInferiorsMode) {
            target.dc = GetWindowDC(hwnd);
            target.windowDC = true;
        } else {
            target.dc = GetCachedDC(hwnd);
        }
        if (target.dc == nullptr) {
            return target;
        }
        int origin = WindowDCOrigin(hwnd, target.dc);
        target.originX = static_cast<std::int16_t>(origin & 0xFFFF);
        target.originY = static_cast<std::int16_t>(static_cast<unsigned>(origin) >> 16);
        target.offsetX = drawable->x - target.originX;
        target.offsetY = drawable->y - target.originY;
        BrushOriginCorrection(hwnd, target.dc, target.brushCorrectionX, target.brushCorrectionY);
    } else if (drawable->type == DRAWABLE_PIXMAP) {
        auto *pixmap = reinterpret_cast<PixmapRecord *>(drawable);
        HBITMAP bitmap = GetPixmapBitmap(pixmap);
        if (bitmap == nullptr) {
            return target;
        }
        target.dc = GetPixmapDC(drawable->depth, bitmap, 0);
        if (target.dc == nullptr) {
            return target;
        }
    } else {
        return target;
    }
    if (DisplayColorCount <= 256 && ServerPalette != nullptr && drawable->depth != 1) {
        SelectPalette(target.dc, ServerPalette, FALSE);
    }
    if (gc != nullptr) {
        GdiGCPrivate *priv = GdiPriv(gc);
        if (priv != nullptr && priv->clipRgn != nullptr) {
            SelectClipRgnCached(target.dc, priv->clipRgn);
        }
    }
    return target;
}

void ReleaseDrawableDC(const DrawableDC &target) {
    if (target.dc == nullptr) {
        return;
    }
    if (target.hwnd == nullptr) {
        ReleasePixmapDC(target.dc, target.depth);
    } else if (target.windowDC) {
        ReleaseDC(target.hwnd, target.dc);
    } else {
        ReleaseCachedDC(target.hwnd, target.dc);
    }
}
