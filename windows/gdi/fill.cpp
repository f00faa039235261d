#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include <qlmcfg.h>
#include <windows.h>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/geometry.h"
#include "core/regions/region.h"
#include "drawing/fill_arc.h"
#include "drawing/fill_polygon.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/drawable_dc.h"
#include "windows/gdi/drawing_ops.h"
#include "windows/gdi/drawing_settings.h"
#include "windows/gdi/fill_style.h"
#include "windows/gdi/gc_private.h"
#include "windows/gdi/pixmap.h"
#include "windows/gdi/rop_tables.h"
#include "windows/host/win32s_thunk.h"
#include "windows/host/winmain.h"

namespace {

// Rectangles as the thunk library takes them (drawable coordinates; it adds the offsets).
std::vector<RECT> ThunkRectangles(std::span<const xRectangle> list) {
    std::vector<RECT> batch;
    batch.reserve(list.size());
    for (const xRectangle &r : list) {
        batch.push_back({r.x, r.y, r.x + r.width, r.y + r.height});
    }
    return batch;
}

// Under Win32s more than 50 spans tiled by BitBlt go to the thunk library in one call, which
// tiles each span as the loop would; false when the loop is to draw them.
bool TileSpansThroughThunk(const FillStyleState &style, int count, const xPoint *points,
                           const int *widths, int offsetX, int offsetY) {
    if (!Win32sPlatform || count <= kThunkBatchMinimum || style.patternBrush) {
        return false;
    }
    std::vector<POINT> batch(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        batch[static_cast<std::size_t>(i)] = {points[i].x, points[i].y};
    }
    ThunkTileSpans(count, batch.data(), widths, style.dc, style.tileDC, style.rop, offsetX, offsetY,
                   style.tileWidth, style.tileHeight, style.phaseX, style.phaseY);
    return true;
}

} // namespace

int DropDuplicateRectangles(int count, xRectangle *rectangles, bool pairsCancel) {
    auto same = [](const xRectangle &a, const xRectangle &b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    };
    auto removeAt = [&](int index) {
        std::copy(rectangles + index + 1, rectangles + count, rectangles + index);
        --count;
    };
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count;) {
            if (!same(rectangles[i], rectangles[j])) {
                ++j;
                continue;
            }
            removeAt(j);
            if (pairsCancel) {
                removeAt(i);
                --i;
                break;
            }
        }
    }
    return count;
}

void WPolyFillRectangle(DrawableHeader *drawable, GCRecord *gc, int count, xRectangle *rectangles) {
    if (count <= 0 || (gc->planemask & DepthMask[gc->depth]) == 0) {
        return;
    }
    DrawableDC target = GetDrawableDC(drawable, gc);
    if (target.dc == nullptr) {
        return;
    }
    if (count > 25 && count <= 50) {
        unsigned alu = gc->alu & 15;
        if (alu == GXclear || alu == GXcopy || alu == GXcopyInverted || alu == GXset) {
            count = DropDuplicateRectangles(count, rectangles, false);
        } else if (alu == GXxor) {
            count = DropDuplicateRectangles(count, rectangles, true);
        }
    }
    std::span<const xRectangle> list(rectangles, static_cast<std::size_t>(count));
    if (gc->fillStyle == FillSolid) {
        DWORD rop1 = 0;
        DWORD rop2 = 0;
        HBRUSH brush1 = nullptr;
        HBRUSH brush2 = nullptr;
        int passes = GetRopBrushes(gc, &rop1, &rop2, &brush1, &brush2);
        if (passes == 0) {
            ReleaseDrawableDC(target);
            return;
        }
        HGDIOBJ old = brush1 != nullptr ? SelectObject(target.dc, brush1) : nullptr;
        if (passes == 1 && Win32sPlatform && count > kThunkBatchMinimum) {
            std::vector<RECT> batch = ThunkRectangles(list);
            ThunkPatBltRects(count, batch.data(), target.dc, rop1, target.offsetX, target.offsetY);
            list = {};
        }
        for (const xRectangle &r : list) {
            int x = r.x + target.offsetX;
            int y = r.y + target.offsetY;
            PatBlt(target.dc, x, y, r.width, r.height, rop1);
            if (passes == 2) {
                if (brush2 != nullptr) {
                    SelectObject(target.dc, brush2);
                }
                PatBlt(target.dc, x, y, r.width, r.height, rop2);
                if (brush1 != nullptr) {
                    SelectObject(target.dc, brush1);
                }
            }
        }
        if (old != nullptr) {
            SelectObject(target.dc, old);
        }
        ReleaseDrawableDC(target);
        return;
    }
    FillStyleState style;
    int tileCopies = 0;
    for (std::size_t i = 0; i < list.size() && i < 20; ++i) {
        tileCopies += FillStyleCopies(gc, list[i].width, list[i].height + 1);
    }
    int firstWidth = list.empty() ? 0 : list[0].width;
    int firstHeight = list.empty() ? 0 : list[0].height;
    if (BeginFillStyle(&style, target, gc, tileCopies, firstWidth, firstHeight)) {
        if (Win32sPlatform && count > kThunkBatchMinimum && !style.patternBrush) {
            std::vector<RECT> batch = ThunkRectangles(list);
            ThunkTileRects(count, batch.data(), target.dc, style.tileDC, style.rop, target.offsetX,
                           target.offsetY, style.tileWidth, style.tileHeight, style.phaseX,
                           style.phaseY);
            list = {};
        }
        for (const xRectangle &r : list) {
            FillStyleRect(&style, r.x + target.offsetX, r.y + target.offsetY, r.width, r.height);
        }
    }
    EndFillStyle(&style);
    ReleaseDrawableDC(target);
}

void WFillSpans(DrawableHeader *drawable, GCRecord *gc, int count, xPoint *points, int *widths,
                bool sorted) {
    if (count <= 0 || (gc->planemask & DepthMask[gc->depth]) == 0) {
        return;
    }
    DrawableDC target = GetDrawableDC(drawable, gc);
    if (target.dc == nullptr) {
        return;
    }
    // Window spans come in screen coordinates.
    int offsetX = target.offsetX;
    int offsetY = target.offsetY;
    if (drawable->type == DRAWABLE_WINDOW && gc->translate) {
        offsetX -= drawable->x;
        offsetY -= drawable->y;
    }
    if (!sorted && count > 1) {
        SortSpanList(std::span<xPoint>(points, static_cast<std::size_t>(count)),
                     std::span<std::int32_t>(widths, static_cast<std::size_t>(count)));
    }
    // Runs: spans of the same x and width on consecutive rows become one rectangle.
    auto forEachRun = [&](auto &&draw) {
        int i = 0;
        while (i < count) {
            int x = points[i].x;
            int y = points[i].y;
            int width = widths[i];
            int rows = 1;
            while (i + rows < count && points[i + rows].x == x && widths[i + rows] == width &&
                   points[i + rows].y == y + rows) {
                ++rows;
            }
            i += rows;
            if (width > 0) {
                draw(x + offsetX, y + offsetY, width, rows);
            }
        }
    };
    if (gc->fillStyle == FillSolid) {
        DWORD rops[2] = {0, 0};
        HBRUSH brushes[2] = {nullptr, nullptr};
        int passes = GetRopBrushes(gc, &rops[0], &rops[1], &brushes[0], &brushes[1]);
        HGDIOBJ old = nullptr;
        for (int pass = 0; pass < passes; ++pass) {
            if (brushes[pass] != nullptr) {
                HGDIOBJ previous = SelectObject(target.dc, brushes[pass]);
                if (old == nullptr) {
                    old = previous;
                }
            }
            if (passes == 1 && Win32sPlatform && count > kThunkBatchMinimum) {
                std::vector<POINT> batch(static_cast<std::size_t>(count));
                for (int i = 0; i < count; ++i) {
                    batch[static_cast<std::size_t>(i)] = {points[i].x, points[i].y};
                }
                ThunkPatBltSpans(count, batch.data(), widths, target.dc, rops[0], offsetX, offsetY);
                break;
            }
            forEachRun([&](int x, int y, int width, int height) {
                PatBlt(target.dc, x, y, width, height, rops[pass]);
            });
        }
        if (old != nullptr) {
            SelectObject(target.dc, old);
        }
        ReleaseDrawableDC(target);
        return;
    }
    FillStyleState style;
    int tileCopies = 0;
    for (int i = 0; i < count && i < 50; ++i) {
        tileCopies += FillStyleCopies(gc, widths[i], 0);
    }
    if (BeginFillStyle(&style, target, gc, tileCopies, widths[0], 2) &&
        !TileSpansThroughThunk(style, count, points, widths, offsetX, offsetY)) {
        forEachRun([&](int x, int y, int width, int height) {
            FillStyleRect(&style, x, y, width, height);
        });
    }
    EndFillStyle(&style);
    ReleaseDrawableDC(target);
}

namespace {

int Modulo8(int value) {
    int r = value % 8;
    return r < 0 ? r + 8 : r;
}

HGDIOBJ NullPen() {
    static HGDIOBJ pen = GetStockObject(NULL_PEN);
    return pen;
}

bool IsEightByEight(const PixmapRecord *pixmap) {
    return pixmap != nullptr && pixmap->drawable.width == 8 && pixmap->drawable.height == 8;
}

// Whether GDI's polygons and pies can draw the GC's fill exactly. GDI's binary raster
// operations apply the brush everywhere, so a stipple's clear bits (brush pixel 0) must leave the
// destination as it is: only the functions with f(0, d) = d allow a non-special stipple.
bool GdiShapeFillPossible(const GCRecord *gc) {
    std::uint32_t mask = DepthMask[gc->depth];
    std::uint32_t fg = gc->fgPixel & mask;
    unsigned alu = gc->alu & 15;
    switch (gc->fillStyle) {
    case FillTiled:
        return !gc->tileIsPixel && IsEightByEight(gc->tile.pixmap);
    case FillStippled: {
        if (!IsEightByEight(gc->stipple)) {
            return false;
        }
        bool special = (alu == GXcopy || alu == GXxor) && (fg == 0 || fg == mask);
        // GXandInverted (4), GXnoop (5), GXor (7).
        return special || alu == 4 || alu == 5 || alu == 7;
    }
    case FillOpaqueStippled:
        return IsEightByEight(gc->stipple);
    default:
        return true;
    }
}

// The brush, pen and raster operations of a GDI shape fill, selected into the DC; undone by
// EndShapeFill.
struct ShapeFill {
    HDC dc = nullptr;
    HGDIOBJ oldPen = nullptr;
    HGDIOBJ oldBrush = nullptr;
    bool brushSelected = false;
    HBRUSH pattern = nullptr;
    HBITMAP temporary = nullptr;
    DWORD pointRop = 0; // the pattern operation for one-pixel arcs
    bool draw = false;  // false: nothing is to be drawn
};

void SelectShapeBrush(ShapeFill *fill, HBRUSH brush) {
    fill->oldBrush = SelectObject(fill->dc, brush);
    fill->brushSelected = true;
}

// Returns false when the pattern's bitmap cannot be had (nothing drawn).
bool BeginShapeFill(ShapeFill *fill, const DrawableDC &target, GCRecord *gc) {
    fill->dc = target.dc;
    fill->oldPen = SelectObject(target.dc, NullPen());
    std::uint32_t mask = DepthMask[gc->depth];
    std::uint32_t pm = gc->planemask & mask;
    std::uint32_t fg = gc->fgPixel & mask;
    unsigned alu = gc->alu & 15;
    bool deep = gc->depth != 1;
    PixmapRecord *pattern = nullptr;
    if (gc->fillStyle == FillSolid) {
        fill->draw = true;
        if (alu == GXcopy && (fg == 0 || fg == mask)) {
            SetROP2(target.dc, fg == 0 ? R2_BLACK : R2_WHITE);
            fill->pointRop = fg == 0 ? BLACKNESS : WHITENESS;
            // The brush is not read, but a null brush would draw nothing.
            if (HBRUSH brush = GetForegroundBrush(gc)) {
                SelectShapeBrush(fill, brush);
            }
            return true;
        }
        if (alu == GXxor && fg == mask) {
            SetROP2(target.dc, R2_NOT);
            fill->pointRop = DSTINVERT;
            if (HBRUSH brush = GetForegroundBrush(gc)) {
                SelectShapeBrush(fill, brush);
            }
            return true;
        }
        HBRUSH brush = GetForegroundBrush(gc);
        if (brush == nullptr) {
            fill->draw = false;
            return true;
        }
        SetROP2(target.dc, AluToRop2[alu]);
        fill->pointRop = AluToPatternRop3[alu];
        SelectShapeBrush(fill, brush);
        return true;
    }
    HBITMAP bitmap = nullptr;
    if (gc->fillStyle == FillTiled) {
        pattern = gc->tile.pixmap;
        SetROP2(target.dc, AluToRop2[alu]);
        fill->pointRop = AluToPatternRop3[alu];
        if (!deep) {
            SetTextColorCached(target.dc, 0);
            SetBkColorCached(target.dc, 0xFFFFFF);
        }
        bitmap = GetPixmapBitmap(pattern);
    } else if (gc->fillStyle == FillStippled) {
        pattern = gc->stipple;
        bool special = (alu == GXcopy || alu == GXxor) && (fg == 0 || fg == mask);
        if (!special) {
            SetTextColorCached(target.dc, PixelColorRef(0, gc->depth));
            SetBkColorCached(target.dc, PixelColorRef(fg, gc->depth));
            SetBkModeCached(target.dc, TRANSPARENT);
            SetROP2(target.dc, AluToRop2[alu]);
            fill->pointRop = AluToPatternRop3[alu];
        } else if ((alu == GXxor && fg == 0) || pm == 0) {
            return true; // nothing to draw
        } else if (!deep) {
            // A monochrome brush keeps its bits on a monochrome DC: the operation inverts.
            SetTextColorCached(target.dc, 0);
            SetBkColorCached(target.dc, 0xFFFFFF);
            SetBkModeCached(target.dc, OPAQUE);
            SetROP2(target.dc, fg == 0 ? R2_MASKNOTPEN : (alu == GXxor ? R2_XORPEN : R2_MERGEPEN));
            fill->pointRop =
                fg == 0 ? 0x0A0329 : (alu == GXxor ? ROP3_PATINVERT : ROP3_DPo); // D AND NOT P
        } else {
            if (fg != 0) {
                SetTextColorCached(target.dc, PixelColorRef(0, gc->depth));
                SetBkColorCached(target.dc, PixelColorRef(pm, gc->depth));
            } else {
                SetTextColorCached(target.dc, PixelColorRef(mask, gc->depth));
                SetBkColorCached(target.dc, PixelColorRef(mask & ~pm, gc->depth));
            }
            SetBkModeCached(target.dc, OPAQUE);
            SetROP2(target.dc, fg == 0 ? R2_MASKPEN : (alu == GXxor ? R2_XORPEN : R2_MERGEPEN));
            fill->pointRop = fg == 0 ? ROP3_PDa : (alu == GXxor ? ROP3_PATINVERT : ROP3_DPo);
        }
        bitmap = GetPixmapBitmap(pattern);
    } else {
        pattern = gc->stipple;
        bitmap = GetPixmapBitmap(pattern);
        if (bitmap != nullptr && !deep && ((gc->fgPixel & 1) != 1 || (gc->bgPixel & 1) != 0)) {
            // A monochrome copy ignores the DC's colours: colour the stipple itself.
            fill->temporary = MakeColouredStipple(bitmap, 8, 8, gc->fgPixel, gc->bgPixel);
            bitmap = fill->temporary;
        }
        SetTextColorCached(target.dc, PixelColorRef(gc->bgPixel, gc->depth));
        SetBkColorCached(target.dc, PixelColorRef(gc->fgPixel, gc->depth));
        if (!deep) {
            SetTextColorCached(target.dc, 0);
            SetBkColorCached(target.dc, 0xFFFFFF);
        }
        SetBkModeCached(target.dc, OPAQUE);
        SetROP2(target.dc, AluToRop2[alu]);
        fill->pointRop = AluToPatternRop3[alu];
    }
    if (bitmap == nullptr) {
        return false;
    }
    fill->pattern = CreatePatternBrush(bitmap);
    if (fill->pattern == nullptr) {
        return false;
    }
    SetBrushOrgEx(target.dc, Modulo8(target.offsetX + gc->patOrgX + target.brushCorrectionX),
                  Modulo8(target.offsetY + gc->patOrgY + target.brushCorrectionY), nullptr);
    UnrealizeObject(fill->pattern);
    SelectShapeBrush(fill, fill->pattern);
    fill->draw = true;
    return true;
}

void EndShapeFill(ShapeFill *fill) {
    if (fill->dc == nullptr) {
        return;
    }
    if (fill->brushSelected) {
        SelectObject(fill->dc, fill->oldBrush);
    }
    SelectObject(fill->dc, fill->oldPen);
    if (fill->pattern != nullptr) {
        DeleteObject(fill->pattern);
    }
    if (fill->temporary != nullptr) {
        DeselectBitmapFromPixmapDCs(fill->temporary, 1);
        DeleteObject(fill->temporary);
    }
}

} // namespace

int GdiFillPolygon(DrawableHeader *drawable, GCRecord *gc, int mode, int count, xPoint *points) {
    if (!GdiShapeFillPossible(gc)) {
        return 0;
    }
    std::vector<POINT> moved;
    moved.reserve(static_cast<std::size_t>(std::max(count, 0)));
    DrawableDC target = GetDrawableDC(drawable, gc);
    if (target.dc == nullptr || count <= 0) {
        if (target.dc != nullptr) {
            ReleaseDrawableDC(target);
        }
        return 1;
    }
    ForEachAbsolutePoint(mode == CoordModePrevious, count, points, [&](int x, int y) {
        moved.push_back({x + target.offsetX, y + target.offsetY});
    });
    SetPolyFillMode(target.dc, gc->fillRule == WindingRule ? WINDING : ALTERNATE);
    ShapeFill fill;
    if (BeginShapeFill(&fill, target, gc) && fill.draw) {
        Polygon(target.dc, moved.data(), count);
    }
    EndShapeFill(&fill);
    ReleaseDrawableDC(target);
    return 1;
}

int GdiPolyFillArcs(DrawableHeader *drawable, GCRecord *gc, int count, xArc *arcs) {
    if (!GdiShapeFillPossible(gc)) {
        return count;
    }
    DrawableDC target = GetDrawableDC(drawable, gc);
    if (target.dc == nullptr) {
        return 0;
    }
    ShapeFill fill;
    if (!BeginShapeFill(&fill, target, gc)) {
        EndShapeFill(&fill);
        ReleaseDrawableDC(target);
        return count;
    }
    int left = 0;
    for (int i = 0; i < count; ++i) {
        const xArc &a = arcs[i];
        int x = a.x + target.offsetX;
        int y = a.y + target.offsetY;
        if (a.width <= 1 && a.height <= 1) {
            if (fill.draw) {
                PatBlt(target.dc, x, y, 1, 1, fill.pointRop);
            }
        } else if (a.width < 3 || a.height < 3) {
            arcs[left++] = a;
        } else if (!fill.draw) {
            continue;
        } else if (a.angle2 > 23039 || a.angle2 < -23039) {
            Ellipse(target.dc, x, y, x + a.width, y + a.height);
        } else {
            ArcEndPointsResult ends = ArcEndPoints(a.angle1, a.angle2, a.width, a.height);
            if (gc->arcMode == ArcPieSlice) {
                Pie(target.dc, x, y, x + a.width, y + a.height, x + ends.startX, y + ends.startY,
                    x + ends.endX, y + ends.endY);
            } else {
                Chord(target.dc, x, y, x + a.width, y + a.height, x + ends.startX, y + ends.startY,
                      x + ends.endX, y + ends.endY);
            }
        }
    }
    EndShapeFill(&fill);
    ReleaseDrawableDC(target);
    return left;
}

// Polygons and filled arcs are scan-converted by the generic code, which comes back through
// WFillSpans, unless the settings ask for GDI: the generic pixels follow the protocol's rules
// exactly, GDI's ellipses do not.
void WFillPoly(DrawableHeader *drawable, GCRecord *gc, int shape, int mode, int count,
               xPoint *points) {
    if (drawingSettings.polygons == kDrawGdi && FullPlaneMask(gc) &&
        GdiFillPolygon(drawable, gc, mode, count, points) == 1) {
        return;
    }
    miFillPoly(drawable, gc, shape, mode, count, points);
}

void WPolyFillArc(DrawableHeader *drawable, GCRecord *gc, int count, xArc *arcs) {
    if (drawingSettings.filledArcs == kDrawGdi && FullPlaneMask(gc)) {
        count = GdiPolyFillArcs(drawable, gc, count, arcs);
        if (count == 0) {
            return;
        }
    }
    miPolyFillArc(drawable, gc, count, arcs);
}
