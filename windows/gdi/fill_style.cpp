#include "windows/gdi/fill_style.h"

#include <algorithm>
#include <cstdint>

#include "core/gc/gc.h"
#include "core/screen.h"
#include "windows/gdi/colormap.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/drawable_dc.h"
#include "windows/gdi/gc_private.h"
#include "windows/gdi/pixmap.h"
#include "windows/gdi/rop_tables.h"

namespace {

constexpr DWORD kSrcAnd = 0x8800C6;
constexpr DWORD kSrcInvert = 0x660046;
constexpr DWORD kSrcPaint = 0xEE0086;
constexpr DWORD kNotSrcAndDest = 0x220326; // D AND NOT S
constexpr DWORD kNotPatAndDest = 0x0A0329; // D AND NOT P
constexpr DWORD kWhiteness = 0xFF0062;
constexpr DWORD kBlackness = 0x000042;

PixmapRecord *PatternPixmap(GCRecord *gc) {
    if (gc->fillStyle == FillTiled) {
        return gc->tileIsPixel ? nullptr : gc->tile.pixmap;
    }
    return gc->stipple;
}

bool IsEightByEight(const PixmapRecord *pixmap) {
    return pixmap->drawable.width == 8 && pixmap->drawable.height == 8;
}

int Modulo(int value, int divisor) {
    int r = value % divisor;
    return r < 0 ? r + divisor : r;
}

void SelectBrush(FillStyleState *state, HBRUSH brush) {
    HGDIOBJ previous = SelectObject(state->dc, brush);
    if (!state->brushSelected) {
        state->oldBrush = previous;
        state->brushSelected = true;
    }
}

void SetColours(HDC dc, COLORREF text, COLORREF background) {
    SetTextColorCached(dc, text);
    SetBkColorCached(dc, background);
    SetBkModeCached(dc, OPAQUE);
}

// Pattern brush mode (8x8 pattern) or BitBlt tiling from the bitmap.
bool UsePattern(FillStyleState *state, const DrawableDC &target, GCRecord *gc, HBITMAP bitmap,
                int bitmapDepth, int width, int height, bool brushMode, DWORD rop) {
    state->bitmap = bitmap;
    state->bitmapDepth = bitmapDepth;
    state->tileWidth = width;
    state->tileHeight = height;
    state->rop = rop;
    state->phaseX = target.offsetX + gc->patOrgX;
    state->phaseY = target.offsetY + gc->patOrgY;
    if (width <= 0 || height <= 0) {
        return false;
    }
    if (brushMode) {
        state->patternBrush = true;
        state->brush = CreatePatternBrush(bitmap);
        if (state->brush == nullptr) {
            return false;
        }
        UnrealizeObject(state->brush);
        SetBrushOrgEx(state->dc, Modulo(state->phaseX + target.brushCorrectionX, 8),
                      Modulo(state->phaseY + target.brushCorrectionY, 8), nullptr);
        SelectBrush(state, state->brush);
        return true;
    }
    state->patternBrush = false;
    state->tileDC = GetPixmapDC(bitmapDepth, bitmap, 0);
    return state->tileDC != nullptr;
}

} // namespace

HBITMAP MakeColouredStipple(HBITMAP stipple, int width, int height, std::uint32_t foreground,
                            std::uint32_t background) {
    HBITMAP coloured = CreateBitmap(width, height, 1, 1, nullptr);
    if (coloured == nullptr) {
        return nullptr;
    }
    HDC to = GetPixmapDC(1, coloured, 2);
    if (to == nullptr) {
        DeleteObject(coloured);
        return nullptr;
    }
    bool fg = (foreground & 1) != 0;
    bool bg = (background & 1) != 0;
    if (fg == bg) {
        PatBlt(to, 0, 0, width, height, fg ? kWhiteness : kBlackness);
    } else {
        HDC from = GetPixmapDC(1, stipple, 0);
        if (from == nullptr) {
            DeselectBitmapFromCurrentPixmapDC(coloured);
            ReleasePixmapDC(to, 1);
            DeleteObject(coloured);
            return nullptr;
        }
        BitBlt(to, 0, 0, width, height, from, 0, 0, fg ? SRCCOPY : NOTSRCCOPY);
        ReleasePixmapDC(from, 1);
    }
    DeselectBitmapFromCurrentPixmapDC(coloured);
    ReleasePixmapDC(to, 1);
    return coloured;
}

int FillStyleCopies(GCRecord *gc, int width, int height) {
    if (gc->fillStyle == FillSolid) {
        return 0;
    }
    PixmapRecord *pattern = PatternPixmap(gc);
    if (pattern == nullptr || pattern->drawable.width == 0 || pattern->drawable.height == 0) {
        return 0;
    }
    int copies = width / pattern->drawable.width;
    if (height > 0) {
        copies *= height / pattern->drawable.height;
    }
    return copies;
}

bool BeginFillStyle(FillStyleState *state, const DrawableDC &target, GCRecord *gc,
                    int tileCopies, int firstWidth, int firstHeight) {
    state->dc = target.dc;
    GdiGCPrivate *priv = GdiPriv(gc);
    if (priv->clipRgn == nullptr || GetRgnBox(priv->clipRgn, &state->bounds) == NULLREGION) {
        return false;
    }
    std::uint32_t mask = DepthMask[gc->depth];
    std::uint32_t pm = gc->planemask & mask;
    bool fullMask = pm == mask;
    unsigned alu = gc->alu & 15;
    PixmapRecord *pattern = PatternPixmap(gc);
    if (pattern == nullptr) {
        return false;
    }
    if ((!fullMask || !IsEightByEight(pattern)) && pattern->drawable.width < PatternWidthLimit &&
        tileCopies > 6) {
        if (gc->fillStyle == FillTiled) {
            WidenGCTile(gc);
        } else {
            WidenGCStipple(gc);
        }
        pattern = PatternPixmap(gc);
    }
    int width = pattern->drawable.width;
    int height = pattern->drawable.height;
    int rootDepth = gc->screen != nullptr ? gc->screen->rootDepth : gc->depth;
    bool deep = gc->depth != 1;
    if (gc->fillStyle == FillTiled || gc->fillStyle == FillOpaqueStippled) {
        HBITMAP bitmap = GetPixmapBitmap(pattern);
        if (bitmap == nullptr) {
            return false;
        }
        int bitmapDepth = pattern->drawable.depth;
        if (gc->fillStyle == FillTiled) {
            if (!deep) {
                SetColours(state->dc, 0, 0xFFFFFF);
            } else {
                SetBkModeCached(state->dc, OPAQUE);
            }
        } else if (deep) {
            SetColours(state->dc, PixelColorRef(gc->bgPixel, gc->depth),
                       PixelColorRef(gc->fgPixel, gc->depth));
        } else {
            // A monochrome copy ignores the DC's colours, so the stipple itself is coloured;
            // identity colours keep a pattern brush made from it as it is.
            SetColours(state->dc, 0, 0xFFFFFF);
            if (gc->fgPixel != 1 || gc->bgPixel != 0) {
                state->temporary =
                    MakeColouredStipple(bitmap, width, height, gc->fgPixel, gc->bgPixel);
                if (state->temporary == nullptr) {
                    return false;
                }
                bitmap = state->temporary;
            }
        }
        if (!fullMask) {
            HBRUSH planeBrush = GetPlaneMaskBrush(gc);
            if (planeBrush != nullptr) {
                SelectBrush(state, planeBrush);
                return UsePattern(state, target, gc, bitmap, bitmapDepth, width, height, false,
                                  MaskedSourceRop3[alu]);
            }
        }
        if (IsEightByEight(pattern)) {
            return UsePattern(state, target, gc, bitmap, bitmapDepth, width, height, true,
                              AluToPatternRop3[alu]);
        }
        return UsePattern(state, target, gc, bitmap, bitmapDepth, width, height, false,
                          AluToSourceRop3[alu]);
    }
    // FillStippled.
    std::uint32_t fg = gc->fgPixel & mask;
    bool special = (alu == GXcopy || alu == GXxor) && (fg == 0 || fg == mask);
    if (!special) {
        HBITMAP bitmap = GetStipplePattern(gc, firstWidth, firstHeight);
        if (bitmap == nullptr) {
            return false;
        }
        BITMAP info{};
        if (GetObject(bitmap, sizeof info, &info) == 0) {
            return false;
        }
        int bitmapDepth = deep ? rootDepth : 1;
        HBRUSH brush = GetForegroundBrush(gc);
        DWORD rop = AluToSourceRop3[alu];
        if (brush != nullptr) {
            SelectBrush(state, brush);
            rop = MaskedPatternRop3[alu];
        }
        if (!deep) {
            SetColours(state->dc, 0, 0xFFFFFF);
        }
        return UsePattern(state, target, gc, bitmap, bitmapDepth, info.bmWidth, info.bmHeight,
                          false, rop);
    }
    if ((alu == GXxor && fg == 0) || pm == 0) {
        return false;
    }
    HBITMAP bitmap = GetPixmapBitmap(pattern);
    if (bitmap == nullptr) {
        return false;
    }
    bool brushMode = IsEightByEight(pattern);
    DWORD rop = 0;
    if (!deep) {
        // Identity colours, the inversion done by the raster operation (a monochrome copy
        // ignores the DC's colours).
        SetColours(state->dc, 0, 0xFFFFFF);
    } else if (fg != 0) {
        SetColours(state->dc, PixelColorRef(0, gc->depth), PixelColorRef(pm, gc->depth));
    } else {
        SetColours(state->dc, PixelColorRef(mask, gc->depth), PixelColorRef(mask & ~pm, gc->depth));
    }
    if (fg == 0) {
        rop = !deep ? (brushMode ? kNotPatAndDest : kNotSrcAndDest)
                    : (brushMode ? ROP3_PDa : kSrcAnd);
    } else if (alu == GXxor) {
        rop = brushMode ? ROP3_PATINVERT : kSrcInvert;
    } else {
        rop = brushMode ? ROP3_DPo : kSrcPaint;
    }
    return UsePattern(state, target, gc, bitmap, 1, width, height, brushMode, rop);
}

void FillStyleRect(FillStyleState *state, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) {
        return;
    }
    // Only the clip's box can change: the tiling loop never walks beyond it.
    int left = std::max<int>(x, state->bounds.left);
    int top = std::max<int>(y, state->bounds.top);
    int right = std::min<long>(static_cast<long>(x) + width, state->bounds.right);
    int bottom = std::min<long>(static_cast<long>(y) + height, state->bounds.bottom);
    if (left >= right || top >= bottom) {
        return;
    }
    if (state->patternBrush) {
        PatBlt(state->dc, left, top, right - left, bottom - top, state->rop);
        return;
    }
    int tw = state->tileWidth;
    int th = state->tileHeight;
    int u = Modulo(left - state->phaseX, tw);
    for (int cx = left; cx < right;) {
        int columnWidth = std::min(tw - u, right - cx);
        int v = Modulo(top - state->phaseY, th);
        for (int cy = top; cy < bottom;) {
            int rowHeight = std::min(th - v, bottom - cy);
            BitBlt(state->dc, cx, cy, columnWidth, rowHeight, state->tileDC, u, v, state->rop);
            cy += rowHeight;
            v = 0;
        }
        cx += columnWidth;
        u = 0;
    }
}

void EndFillStyle(FillStyleState *state) {
    if (state->brushSelected && state->dc != nullptr) {
        SelectObject(state->dc, state->oldBrush);
    }
    if (state->brush != nullptr) {
        DeleteObject(state->brush);
    }
    if (state->tileDC != nullptr) {
        ReleasePixmapDC(state->tileDC, state->bitmapDepth);
    }
    if (state->temporary != nullptr) {
        DeselectBitmapFromPixmapDCs(state->temporary, 1);
        DeleteObject(state->temporary);
    }
    *state = FillStyleState{};
}
