#include "windows/gdi/window_paint.h"

#include <cstdint>
#include <span>

#include <windows.h>

#include "core/regions/region.h"
#include "core/screen.h"
#include "core/windows/window.h"
#include "windows/gdi/colormap.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/drawable_dc.h"
#include "windows/gdi/pixmap.h"
#include "windows/gdi/rop_tables.h"
#include "windows/host/main_window.h"
#include "windows/host/startup.h"

namespace {

constexpr DWORD kBlackness = 0x000042;
constexpr DWORD kWhiteness = 0xFF0062;

// The one solid brush kept across paints, with the pixel it was made for.
struct BackgroundBrush {
    HBRUSH brush = nullptr;
    std::uint32_t pixel = 0;
};
BackgroundBrush backgroundBrushCache;

int Modulo(int value, int divisor) {
    int r = value % divisor;
    return r < 0 ? r + divisor : r;
}

// The window's DC with its origin; dc null when there is none.
struct WindowTarget {
    HWND hwnd = nullptr;
    HDC dc = nullptr;
    int originX = 0;
    int originY = 0;
};

WindowTarget TakeWindowDC(WindowRecord *window) {
    WindowTarget target;
    target.hwnd = WinPriv(window)->hwnd;
    target.dc = GetCachedDC(target.hwnd);
    if (target.dc == nullptr) {
        return target;
    }
    int origin = WindowDCOrigin(target.hwnd, target.dc);
    target.originX = static_cast<std::int16_t>(origin & 0xFFFF);
    target.originY = static_cast<std::int16_t>(static_cast<unsigned>(origin) >> 16);
    if (DisplayColorCount <= 256 && ServerPalette != nullptr) {
        SelectPalette(target.dc, ServerPalette, FALSE);
    }
    return target;
}

WindowRecord *NonParentRelative(WindowRecord *window) {
    while (window->backgroundState == ParentRelative && window->parent != nullptr) {
        window = window->parent;
    }
    return window;
}

} // namespace

bool WSaveScreen(ScreenRec *screen, int on) {
    return true;
}

void WPointerNonInterestBox(ScreenRec *screen, Box *box) {
}

bool WRealizeFont(ScreenRec *screen, FontRecord *font) {
    return true;
}

bool WUnrealizeFont(ScreenRec *screen, FontRecord *font) {
    return true;
}

void DeleteBackgroundBrush() {
    if (backgroundBrushCache.brush != nullptr) {
        DeleteObject(backgroundBrushCache.brush);
    }
    backgroundBrushCache = {};
}

HBRUSH CachedBackgroundBrush() {
    return backgroundBrushCache.brush;
}

void PaintBoxesSolid(WindowRecord *window, std::span<const Box> boxes, std::uint32_t pixel) {
    WindowTarget target = TakeWindowDC(window);
    if (target.dc == nullptr) {
        return;
    }
    ResetClipRgn(target.hwnd, target.dc);
    int depth = window->drawable.depth;
    DWORD rop = PATCOPY;
    HGDIOBJ old = nullptr;
    if (pixel == 0) {
        rop = kBlackness;
    } else if ((depth == 1 && pixel == 1) || (depth <= 32 && pixel == DepthMask[depth])) {
        rop = kWhiteness;
    } else {
        if (backgroundBrushCache.brush == nullptr || backgroundBrushCache.pixel != pixel) {
            DeleteBackgroundBrush();
            COLORREF colour = depth < 2                  ? (pixel != 0 ? 0xFFFFFF : 0)
                              : DisplayColorCount <= 256 ? PALETTEINDEX(pixel & 0xFFFF)
                                                         : pixel & 0xFFFFFF;
            backgroundBrushCache.brush = CreateSolidBrush(colour);
            backgroundBrushCache.pixel = pixel;
        }
        if (backgroundBrushCache.brush == nullptr) {
            ReleaseCachedDC(target.hwnd, target.dc);
            return;
        }
        old = SelectObject(target.dc, backgroundBrushCache.brush);
    }
    for (const Box &box : boxes) {
        PatBlt(target.dc, box.x1 - target.originX, box.y1 - target.originY, box.x2 - box.x1,
               box.y2 - box.y1, rop);
    }
    if (old != nullptr) {
        SelectObject(target.dc, old);
    }
    ReleaseCachedDC(target.hwnd, target.dc);
}

void PaintBoxesTiled(WindowRecord *window, std::span<const Box> boxes, PixmapRecord *tile,
                     int tileX, int tileY) {
    if (tile == nullptr || tile->drawable.width == 0 || tile->drawable.height == 0) {
        return;
    }
    HBITMAP bitmap = GetPixmapBitmap(tile);
    if (bitmap == nullptr) {
        return;
    }
    WindowTarget target = TakeWindowDC(window);
    if (target.dc == nullptr) {
        return;
    }
    int tw = tile->drawable.width;
    int th = tile->drawable.height;
    if (tw == 8 && th == 8) {
        HBRUSH brush = CreatePatternBrush(bitmap);
        if (brush != nullptr) {
            ResetClipRgn(target.hwnd, target.dc);
            UnrealizeObject(brush);
            int extraX = 0;
            int extraY = 0;
            BrushOriginCorrection(target.hwnd, target.dc, extraX, extraY);
            SetBrushOrgEx(target.dc, Modulo(extraX + tileX - target.originX, 8),
                          Modulo(extraY + tileY - target.originY, 8), nullptr);
            HGDIOBJ old = SelectObject(target.dc, brush);
            for (const Box &box : boxes) {
                PatBlt(target.dc, box.x1 - target.originX, box.y1 - target.originY,
                       box.x2 - box.x1, box.y2 - box.y1, PATCOPY);
            }
            SelectObject(target.dc, old);
            DeleteObject(brush);
        }
        ReleaseCachedDC(target.hwnd, target.dc);
        return;
    }
    int depth = tile->drawable.depth;
    HDC tileDC = GetPixmapDC(depth, bitmap, 0);
    HRGN clip = tileDC != nullptr ? CreateRectRgn(0, 0, 1, 1) : nullptr;
    if (clip != nullptr) {
        for (const Box &box : boxes) {
            SetRectRgn(clip, box.x1 - target.originX, box.y1 - target.originY,
                       box.x2 - target.originX, box.y2 - target.originY);
            ResetAllClipRgns();
            SelectClipRgnCached(target.dc, clip);
            int startX = box.x1 - Modulo(box.x1 - tileX, tw);
            int startY = box.y1 - Modulo(box.y1 - tileY, th);
            for (int ty = startY; ty < box.y2; ty += th) {
                for (int tx = startX; tx < box.x2; tx += tw) {
                    BitBlt(target.dc, tx - target.originX, ty - target.originY, tw, th, tileDC,
                           0, 0, SRCCOPY);
                }
            }
        }
        ResetAllClipRgns();
        DeleteObject(clip);
    }
    if (tileDC != nullptr) {
        ReleasePixmapDC(tileDC, depth);
    }
    ReleaseCachedDC(target.hwnd, target.dc);
}

void WPaintWindow(WindowRecord *window, Region *region, int what) {
    if (!WindowsSideActive() || region == nullptr) {
        return;
    }
    HWND hwnd = WinPriv(window)->hwnd;
    if (hwnd == nullptr) {
        return;
    }
    if (hwnd == mainWindowState.desktopWindow && mainWindowState.singleWindowMode == 0 &&
        hostConfiguration.paintDesktopRoot == 0) {
        return;
    }
    if (!RegionNotEmpty(region)) {
        return;
    }
    std::span<const Box> boxes = RegionBoxes(region);
    if (what == 0) {
        switch (window->backgroundState) {
        case BackgroundNone:
            return;
        case ParentRelative: {
            WindowRecord *ancestor = NonParentRelative(window);
            if (ancestor != window) {
                ancestor->drawable.screen->PaintWindowBackground(ancestor, region, 0);
            }
            return;
        }
        case BackgroundPixel:
            PaintBoxesSolid(window, boxes, window->background.pixel);
            return;
        default:
            PaintBoxesTiled(window, boxes, window->background.pixmap, window->drawable.x,
                            window->drawable.y);
            return;
        }
    }
    WindowRecord *origin = NonParentRelative(window);
    if (window->borderIsPixel) {
        PaintBoxesSolid(window, boxes, window->border.pixel);
    } else {
        PaintBoxesTiled(window, boxes, window->border.pixmap, origin->drawable.x,
                        origin->drawable.y);
    }
}

namespace {

// Copies the region's boxes between the window and its backing pixmap: into the pixmap when
// saving, back onto the window when restoring.
void CopyBackingAreas(PixmapRecord *pixmap, Region *region, int xOrigin, int yOrigin,
                      WindowRecord *window, bool save) {
    if (!WindowsSideActive() || pixmap == nullptr || region == nullptr || !RegionNotEmpty(region) ||
        WinPriv(window)->hwnd == nullptr) {
        return;
    }
    HBITMAP bitmap = GetPixmapBitmap(pixmap);
    if (bitmap == nullptr) {
        return;
    }
    WindowTarget target = TakeWindowDC(window);
    if (target.dc == nullptr) {
        return;
    }
    ResetClipRgn(target.hwnd, target.dc);
    HDC pixmapDC = GetPixmapDC(pixmap->drawable.depth, bitmap, save ? 1 : 0);
    if (pixmapDC != nullptr) {
        for (const Box &box : RegionBoxes(region)) {
            const int width = box.x2 - box.x1;
            const int height = box.y2 - box.y1;
            if (save) {
                BitBlt(pixmapDC, box.x1, box.y1, width, height, target.dc,
                       xOrigin + box.x1 - target.originX, yOrigin + box.y1 - target.originY,
                       SRCCOPY);
            } else {
                BitBlt(target.dc, box.x1 - target.originX, box.y1 - target.originY, width,
                       height, pixmapDC, box.x1 - xOrigin, box.y1 - yOrigin, SRCCOPY);
            }
        }
        ReleasePixmapDC(pixmapDC, pixmap->drawable.depth);
    }
    ReleaseCachedDC(target.hwnd, target.dc);
}

} // namespace

void SaveAreasToBackingPixmap(PixmapRecord *pixmap, Region *region, int xOrigin, int yOrigin,
                              WindowRecord *window) {
    CopyBackingAreas(pixmap, region, xOrigin, yOrigin, window, true);
}

void RestoreAreasFromBackingPixmap(PixmapRecord *pixmap, Region *region, int xOrigin, int yOrigin,
                                   WindowRecord *window) {
    CopyBackingAreas(pixmap, region, xOrigin, yOrigin, window, false);
}
