#include "windows/gdi/push_pixels.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <windows.h>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "windows/gdi/colormap.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/drawable_dc.h"
#include "windows/gdi/drawing_ops.h"
#include "windows/gdi/fill_style.h"
#include "windows/gdi/gc_private.h"
#include "windows/gdi/pixmap.h"
#include "windows/gdi/rop_tables.h"

namespace {

constexpr DWORD kSrcAnd = 0x8800C6;
constexpr DWORD kSrcInvert = 0x660046;
constexpr DWORD kSrcPaint = 0xEE0086;
constexpr DWORD kNotSrcAndDest = 0x220326; // D AND NOT S
// DSPDxax: where the source bit is set the pattern, elsewhere the destination.
constexpr DWORD kPatternWhereSource = 0xE20746;

int Modulo(int value, int divisor) {
    int r = value % divisor;
    return r < 0 ? r + divisor : r;
}

// The depth-1 bitmap expanded to a bitmap of the GC's depth: set bits setColour, clear bits
// clearColour (pixels). Null when it cannot be made; the caller deletes it.
HBITMAP ColouredBitmap(GCRecord *gc, HBITMAP bits, int width, int height, std::uint32_t setColour,
                       std::uint32_t clearColour) {
    if (gc->depth == 1) {
        return MakeColouredStipple(bits, width, height, setColour, clearColour);
    }
    HDC screen = GetDC(nullptr);
    HBITMAP coloured = screen != nullptr ? CreateCompatibleBitmap(screen, width, height) : nullptr;
    if (screen != nullptr) {
        ReleaseDC(nullptr, screen);
    }
    if (coloured == nullptr) {
        return nullptr;
    }
    HDC to = GetPixmapDC(gc->depth, coloured, 2);
    HDC from = to != nullptr ? GetPixmapDC(1, bits, 0) : nullptr;
    if (from == nullptr) {
        if (to != nullptr) {
            DeselectBitmapFromCurrentPixmapDC(coloured);
            ReleasePixmapDC(to, gc->depth);
        }
        DeleteObject(coloured);
        return nullptr;
    }
    if (DisplayColorCount <= 256 && ServerPalette != nullptr) {
        PixmapDCSelectPalette(to, ServerPalette, FALSE);
    }
    PixmapDCSetTextColor(to, PixelColorRef(clearColour, gc->depth));
    PixmapDCSetBkColor(to, PixelColorRef(setColour, gc->depth));
    PixmapDCSetBkMode(to, OPAQUE);
    BitBlt(to, 0, 0, width, height, from, 0, 0, SRCCOPY);
    ReleasePixmapDC(from, 1);
    DeselectBitmapFromCurrentPixmapDC(coloured);
    ReleasePixmapDC(to, gc->depth);
    return coloured;
}

void DeleteColoured(HBITMAP coloured, int depth) {
    if (coloured != nullptr) {
        DeselectBitmapFromPixmapDCs(coloured, depth);
        DeleteObject(coloured);
    }
}

// The colours that make a depth-1 source's clear bits 0 and set bits all ones.
void MaskColours(HDC dc, const GCRecord *gc) {
    if (gc->depth == 1) {
        SetTextColorCached(dc, 0);
        SetBkColorCached(dc, 0xFFFFFF);
    } else {
        SetTextColorCached(dc, PixelColorRef(0, gc->depth));
        SetBkColorCached(dc, PixelColorRef(DepthMask[gc->depth], gc->depth));
    }
    SetBkModeCached(dc, OPAQUE);
}

} // namespace

bool PushPixelsSolid(GCRecord *gc, PixmapRecord *bitmap, DrawableHeader *drawable, int width,
                     int height, int x, int y) {
    DrawableDC target = GetDrawableDC(drawable, gc);
    if (target.dc == nullptr) {
        return drawable->type == DRAWABLE_WINDOW;
    }
    HBITMAP bits = GetPixmapBitmap(bitmap);
    HDC source = bits != nullptr ? GetPixmapDC(1, bits, 0) : nullptr;
    if (source == nullptr) {
        ReleaseDrawableDC(target);
        return false;
    }
    const int dx = x + target.offsetX;
    const int dy = y + target.offsetY;
    const std::uint32_t mask = DepthMask[gc->depth];
    const std::uint32_t pm = gc->planemask & mask;
    const std::uint32_t fg = gc->fgPixel & mask;
    const unsigned alu = gc->alu & 15;
    if ((alu == GXcopy || alu == GXxor) && (fg == 0 || fg == mask)) {
        if (!(alu == GXxor && fg == 0) && pm != 0) {
            DWORD rop = 0;
            if (gc->depth == 1) {
                // A monochrome copy keeps the bits whatever the colours: the operation inverts.
                SetTextColorCached(target.dc, 0);
                SetBkColorCached(target.dc, 0xFFFFFF);
                rop = fg == 0 ? kNotSrcAndDest : (alu == GXxor ? kSrcInvert : kSrcPaint);
            } else if (fg != 0) {
                SetTextColorCached(target.dc, PixelColorRef(0, gc->depth));
                SetBkColorCached(target.dc, PixelColorRef(pm, gc->depth));
                rop = alu == GXxor ? kSrcInvert : kSrcPaint;
            } else {
                SetTextColorCached(target.dc, PixelColorRef(mask, gc->depth));
                SetBkColorCached(target.dc, PixelColorRef(mask & ~pm, gc->depth));
                rop = kSrcAnd;
            }
            SetBkModeCached(target.dc, OPAQUE);
            BitBlt(target.dc, dx, dy, width, height, source, 0, 0, rop);
        }
        ReleasePixmapDC(source, 1);
        ReleaseDrawableDC(target);
        return true;
    }
    ReleasePixmapDC(source, 1);
    // Any other function or foreground: the set bits as a per-plane mask of the plane mask,
    // where the function of brush and destination applies.
    HBITMAP coloured =
        ColouredBitmap(gc, bits, bitmap->drawable.width, bitmap->drawable.height, pm, 0);
    HDC maskDC = coloured != nullptr ? GetPixmapDC(gc->depth, coloured, 0) : nullptr;
    if (maskDC == nullptr) {
        DeleteColoured(coloured, gc->depth);
        ReleaseDrawableDC(target);
        return false;
    }
    MaskColours(target.dc, gc);
    HBRUSH brush = GetForegroundBrush(gc);
    HGDIOBJ old = brush != nullptr ? SelectObject(target.dc, brush) : nullptr;
    BitBlt(target.dc, dx, dy, width, height, maskDC, 0, 0,
           brush != nullptr ? MaskedPatternRop3[alu] : AluToSourceRop3[alu]);
    if (old != nullptr) {
        SelectObject(target.dc, old);
    }
    ReleasePixmapDC(maskDC, gc->depth);
    DeleteColoured(coloured, gc->depth);
    ReleaseDrawableDC(target);
    return true;
}

bool PushPixelsStippled(GCRecord *gc, PixmapRecord *bitmap, DrawableHeader *drawable, int width,
                        int height, int x, int y) {
    PixmapRecord *stipple = gc->stipple;
    HBITMAP bits = GetPixmapBitmap(bitmap);
    HBITMAP stippleBits = stipple != nullptr ? GetPixmapBitmap(stipple) : nullptr;
    if (bits == nullptr || stippleBits == nullptr || stipple->drawable.width == 0 ||
        stipple->drawable.height == 0) {
        return false;
    }
    HDC bitmapDC = GetPixmapDC(1, bits, 1);
    HDC stippleDC = bitmapDC != nullptr ? GetPixmapDC(1, stippleBits, 1) : nullptr;
    if (stippleDC == nullptr) {
        if (bitmapDC != nullptr) {
            ReleasePixmapDC(bitmapDC, 1);
        }
        return false;
    }
    // The stipple ANDed into the pushed bitmap, aligned with the drawable's pattern origin.
    const int sw = stipple->drawable.width;
    const int sh = stipple->drawable.height;
    const int e = Modulo(x - gc->patOrgX, sw);
    const int f = Modulo(y - gc->patOrgY, sh);
    for (int ty = -f; ty < height; ty += sh) {
        for (int tx = -e; tx < width; tx += sw) {
            BitBlt(bitmapDC, tx, ty, sw, sh, stippleDC, 0, 0, kSrcAnd);
        }
    }
    ReleasePixmapDC(stippleDC, 1);
    DrawableDC target = GetDrawableDC(drawable, gc);
    if (target.dc == nullptr) {
        ReleasePixmapDC(bitmapDC, 1);
        return drawable->type == DRAWABLE_WINDOW;
    }
    HBRUSH brush = GetForegroundBrush(gc);
    if (brush != nullptr) {
        MaskColours(target.dc, gc);
        HGDIOBJ old = SelectObject(target.dc, brush);
        BitBlt(target.dc, x + target.offsetX, y + target.offsetY, width, height, bitmapDC, 0, 0,
               kPatternWhereSource);
        SelectObject(target.dc, old);
    }
    ReleasePixmapDC(bitmapDC, 1);
    ReleaseDrawableDC(target);
    return true;
}

bool PushPixelsPattern(GCRecord *gc, PixmapRecord *bitmap, DrawableHeader *drawable, int width,
                       int height, int x, int y) {
    const bool tiled = gc->fillStyle == FillTiled;
    PixmapRecord *pattern = tiled ? (gc->tileIsPixel ? nullptr : gc->tile.pixmap) : gc->stipple;
    if (pattern == nullptr || pattern->drawable.width != 8 || pattern->drawable.height != 8) {
        return false;
    }
    HBITMAP bits = GetPixmapBitmap(bitmap);
    HBITMAP patternBits = GetPixmapBitmap(pattern);
    if (bits == nullptr || patternBits == nullptr) {
        return false;
    }
    HBITMAP coloured = nullptr;
    if (!tiled) {
        coloured = ColouredBitmap(gc, patternBits, 8, 8, gc->fgPixel, gc->bgPixel);
        if (coloured == nullptr) {
            return false;
        }
        patternBits = coloured;
    }
    HBRUSH brush = CreatePatternBrush(patternBits);
    HDC source = brush != nullptr ? GetPixmapDC(1, bits, 0) : nullptr;
    if (source == nullptr) {
        if (brush != nullptr) {
            DeleteObject(brush);
        }
        DeleteColoured(coloured, gc->depth);
        return false;
    }
    DrawableDC target = GetDrawableDC(drawable, gc);
    if (target.dc == nullptr) {
        ReleasePixmapDC(source, 1);
        DeleteObject(brush);
        DeleteColoured(coloured, gc->depth);
        return drawable->type == DRAWABLE_WINDOW;
    }
    MaskColours(target.dc, gc);
    SetBrushOrgEx(target.dc, Modulo(target.offsetX + gc->patOrgX + target.brushCorrectionX, 8),
                  Modulo(target.offsetY + gc->patOrgY + target.brushCorrectionY, 8), nullptr);
    UnrealizeObject(brush);
    HGDIOBJ old = SelectObject(target.dc, brush);
    BitBlt(target.dc, x + target.offsetX, y + target.offsetY, width, height, source, 0, 0,
           kPatternWhereSource);
    SelectObject(target.dc, old);
    DeleteObject(brush);
    ReleasePixmapDC(source, 1);
    DeleteColoured(coloured, gc->depth);
    ReleaseDrawableDC(target);
    return true;
}

bool PushPixelsBySpans(GCRecord *gc, PixmapRecord *bitmap, DrawableHeader *drawable, int width,
                       int height, int x, int y) {
    std::vector<std::uint8_t> rows;
    int rowBytes = 0;
    const std::int64_t bytes = static_cast<std::int64_t>(bitmap->drawable.height) *
                               ((bitmap->drawable.width + 31) / 32 * 4);
    if (!ReadBitmapRows(bitmap, &rows, &rowBytes, bytes > kWholeBitmapReadLimit)) {
        return false;
    }
    int dx = x;
    int dy = y;
    if (gc->translate != 0) {
        dx += drawable->x;
        dy += drawable->y;
    }
    std::vector<xPoint> points;
    std::vector<int> widths;
    auto flush = [&] {
        if (!points.empty()) {
            gc->ops->FillSpans(drawable, gc, static_cast<int>(points.size()), points.data(),
                               widths.data(), true);
            points.clear();
            widths.clear();
        }
    };
    for (int row = 0; row < height; ++row) {
        const std::uint8_t *bits = rows.data() + static_cast<std::size_t>(row) * rowBytes;
        ForEachBitRun(bits, width, [&](int x1, int x2) {
            points.push_back(
                {static_cast<std::int16_t>(x1 + dx), static_cast<std::int16_t>(row + dy)});
            widths.push_back(x2 - x1);
            if (points.size() == 500) {
                flush();
            }
        });
    }
    flush();
    return true;
}

// The cheapest GDI route for the GC: one BitBlt for solid fills, the stipple ANDed into the
// bitmap for stippled copies, an 8x8 pattern brush for tiled and opaque-stippled copies, and
// spans through the GC's FillSpans for everything else.
void WPushPixels(GCRecord *gc, PixmapRecord *bitmap, DrawableHeader *drawable, int width,
                 int height, int x, int y) {
    if (bitmap == nullptr || width <= 0 || height <= 0) {
        return;
    }
    width = std::min<int>(width, bitmap->drawable.width);
    height = std::min<int>(height, bitmap->drawable.height);
    if (gc->fillStyle == FillSolid && PushPixelsSolid(gc, bitmap, drawable, width, height, x, y)) {
        return;
    }
    if ((gc->alu & 15) == GXcopy && FullPlaneMask(gc)) {
        if (gc->fillStyle == FillStippled &&
            PushPixelsStippled(gc, bitmap, drawable, width, height, x, y)) {
            return;
        }
        if ((gc->fillStyle == FillTiled || gc->fillStyle == FillOpaqueStippled) &&
            PushPixelsPattern(gc, bitmap, drawable, width, height, x, y)) {
            return;
        }
    }
    (void)PushPixelsBySpans(gc, bitmap, drawable, width, height, x, y);
}
