#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include <qlmcfg.h>
#include <windows.h>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/regions/region.h"
#include "drawing/fill_arc.h"
#include "drawing/fill_polygon.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/drawable_dc.h"
#include "windows/gdi/drawing_ops.h"
#include "windows/gdi/fill_style.h"
#include "windows/gdi/gc_private.h"
#include "windows/gdi/rop_tables.h"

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

void WPolyFillRectangle(DrawableHeader *drawable, GCRecord *gc, int count,
                        xRectangle *rectangles) {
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
    if (BeginFillStyle(&style, target, gc, tileCopies, widths[0], 2)) {
        forEachRun([&](int x, int y, int width, int height) {
            FillStyleRect(&style, x, y, width, height);
        });
    }
    EndFillStyle(&style);
    ReleaseDrawableDC(target);
}

// Polygons and filled arcs are scan-converted by the generic code, which comes back through
// WFillSpans: its pixels follow the protocol's rules exactly, which GDI's own polygons do not.
void WFillPoly(DrawableHeader *drawable, GCRecord *gc, int shape, int mode, int count,
               xPoint *points) {
    miFillPoly(drawable, gc, shape, mode, count, points);
}

void WPolyFillArc(DrawableHeader *drawable, GCRecord *gc, int count, xArc *arcs) {
    miPolyFillArc(drawable, gc, count, arcs);
}
