// Device contexts for copies and images, the composite clip they draw through, and the raster
// operations of the GC functions on a source.
#include "windows/gdi/copy_dc.h"

#include <span>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "windows/gdi/colormap.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/pixmap.h"
#include "windows/host/main_window.h"
#include "windows/host/visibility.h"

namespace {

// By X function: the function on (source, destination), and the same where the brush is set
// with the destination kept elsewhere.
constexpr DWORD kSourceRop3[16] = {
    0x000042, 0x8800C6, 0x440328, 0xCC0020, 0x220326, 0xAA0029, 0x660046, 0xEE0086,
    0x1100A6, 0x990066, 0x550009, 0xDD0228, 0x330008, 0xBB0226, 0x7700E6, 0xFF0062,
};
constexpr DWORD kMaskedSourceRop3[16] = {
    0x0A0329, 0x8A0E06, 0x4A0789, 0xCA0749, 0x2A0CC9, 0xAA0029, 0x6A01E9, 0xEA02E9,
    0x1A06C5, 0x9A0709, 0x5A0049, 0xDA1CE9, 0x3A0644, 0xBA0B09, 0x7A1E29, 0xFA0089,
};

bool PaletteDisplay() {
    return DisplayColorCount <= 256;
}

// Where the Windows window's DC origin lies in root coordinates: the frame's scroll origin in
// single-window mode, else the DC origin of the window.
void WindowOrigin(HWND hwnd, HDC dc, int *x, int *y) {
    std::uint32_t packed = mainWindowState.singleWindowMode != 0
                               ? static_cast<std::uint32_t>(GetWindowLongA(hwnd, 0))
                               : GetDCOrigin(hwnd, dc);
    *x = static_cast<std::int16_t>(packed & 0xFFFF);
    *y = static_cast<std::int16_t>(packed >> 16);
}

} // namespace

std::uint32_t DepthBits(int depth) {
    if (depth <= 1) {
        return 1;
    }
    if (depth <= 8) {
        return (1u << depth) - 1;
    }
    if (depth <= 15) {
        return 0xFF;
    }
    return depth <= 23 ? 0xFFFF : 0xFFFFFF;
}

COLORREF CopyPixelColour(std::uint32_t pixel, int depth) {
    if (depth < 2) {
        return (pixel & 1) != 0 ? RGB(255, 255, 255) : RGB(0, 0, 0);
    }
    if (PaletteDisplay()) {
        return PALETTEINDEX(pixel & DepthBits(depth) & 0xFFFF);
    }
    return pixel & 0xFFFFFF;
}

DWORD SourceRop3(int function) {
    return kSourceRop3[function & 15];
}

DWORD MaskedSourceRop(int function) {
    return kMaskedSourceRop3[function & 15];
}

HDC GetCopyDC(DrawableHeader *drawable, int *offsetX, int *offsetY, bool includeInferiors,
              bool resetClip) {
    *offsetX = 0;
    *offsetY = 0;
    HDC dc = nullptr;
    if (drawable->type == DRAWABLE_PIXMAP) {
        auto *pixmap = reinterpret_cast<PixmapRecord *>(drawable);
        HBITMAP bitmap = GetPixmapBitmap(pixmap);
        if (bitmap == nullptr) {
            return nullptr;
        }
        dc = GetPixmapDC(drawable->depth, bitmap, 1);
        if (dc != nullptr && PaletteDisplay()) {
            (void)PixmapDCSelectPalette(dc, drawable->depth == 1 ? MonoPalette : ServerPalette, 0);
        }
        return dc;
    }
    auto *window = reinterpret_cast<WindowRecord *>(drawable);
    HWND hwnd = WinPriv(window)->hwnd;
    if (hwnd == nullptr) {
        return nullptr;
    }
    bool wholeScreen = hwnd == mainWindowState.desktopWindow &&
                       mainWindowState.singleWindowMode == 0 && includeInferiors;
    dc = wholeScreen ? GetWindowDC(hwnd) : GetCachedDC(hwnd);
    if (dc == nullptr) {
        return nullptr;
    }
    int x = 0;
    int y = 0;
    WindowOrigin(hwnd, dc, &x, &y);
    *offsetX = -x;
    *offsetY = -y;
    if (resetClip) {
        ResetClipRgn(hwnd, dc);
    }
    if (PaletteDisplay()) {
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

Region *NewCompositeClip(DrawableHeader *drawable, GCRecord *gc) {
    Region *clip = nullptr;
    int x = 0;
    int y = 0;
    if (drawable->type == DRAWABLE_PIXMAP) {
        Box box = {0, 0, static_cast<std::int16_t>(drawable->width),
                   static_cast<std::int16_t>(drawable->height)};
        clip = RegionNew(&box, 1);
    } else {
        auto *window = reinterpret_cast<WindowRecord *>(drawable);
        if (gc != nullptr && gc->subWindowMode != ClipByChildren) {
            clip = NotClippedByChildren(window);
        } else {
            clip = RegionNew(nullptr, 1);
            if (clip != nullptr && !RegionCopyFrom(clip, &window->clipList)) {
                RegionFree(clip);
                clip = nullptr;
            }
        }
        x = drawable->x;
        y = drawable->y;
    }
    if (clip == nullptr || gc == nullptr || gc->clientClipType != CT_REGION) {
        return clip;
    }
    auto *clientClip = static_cast<Region *>(gc->clientClip);
    int dx = x + gc->clipOrgX;
    int dy = y + gc->clipOrgY;
    RegionTranslateClamped(clientClip, dx, dy);
    bool ok = RegionIntersection(clip, clip, clientClip);
    RegionTranslateClamped(clientClip, -dx, -dy);
    if (!ok) {
        RegionFree(clip);
        return nullptr;
    }
    return clip;
}

HRGN RegionToGdiRegion(const Region *region, int dx, int dy) {
    std::span<const Box> boxes = RegionBoxes(region);
    int count = static_cast<int>(boxes.size());
    if (count == 0 || !RegionNotEmpty(region)) {
        return CreateRectRgn(0, 0, 0, 0);
    }
    HRGN result = CreateRectRgn(boxes[0].x1 + dx, boxes[0].y1 + dy, boxes[0].x2 + dx,
                                boxes[0].y2 + dy);
    if (result == nullptr || count == 1) {
        return result;
    }
    HRGN box = CreateRectRgn(0, 0, 0, 0);
    if (box == nullptr) {
        DeleteObject(result);
        return nullptr;
    }
    for (int i = 1; i < count; ++i) {
        SetRectRgn(box, boxes[i].x1 + dx, boxes[i].y1 + dy, boxes[i].x2 + dx, boxes[i].y2 + dy);
        CombineRgn(result, result, box, RGN_OR);
    }
    DeleteObject(box);
    return result;
}
