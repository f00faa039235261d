// Points and arcs. Points always go to GDI: one pattern-brush PatBlt for lattice-shaped lists,
// one-pixel lines, or one-pixel PatBlts. Arcs go to GDI's Ellipse and Arc when the drawing
// settings allow it and the GC is simple enough; the rest to the generic arc code.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <qlmcfg.h>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/geometry.h"
#include "drawing/wide_arc.h"
#include "drawing/zero_arc.h"
#include "windows/gdi/colormap.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/drawable_dc.h"
#include "windows/gdi/drawing_ops.h"
#include "windows/gdi/drawing_settings.h"
#include "windows/gdi/gc_private.h"
#include "windows/gdi/line_output.h"
#include "windows/gdi/rop_tables.h"
#include "windows/host/win32s_thunk.h"
#include "windows/host/winmain.h"

namespace {

constexpr int FullCircle = 23040;

// The 8 by 8 one-bit pattern of a point lattice: header, two palette indexes, 8 rows of 4
// bytes (bottom row first).
struct LatticeDib {
    BITMAPINFOHEADER header;
    WORD colours[2];
    std::uint8_t rows[8][4];
};

LatticeDib lattice;

bool StepLength(int step) {
    return step == 1 || step == 2 || step == 4 || step == 8;
}

// Paints the points with one PatBlt when they form a lattice; false when they do not (or the
// GC does not allow it).
bool FillPointLattice(int count, const xPoint *points, HDC dc, GCRecord *gc, int xOffset,
                      int yOffset) {
    const unsigned alu = gc->alu & 15;
    const std::uint32_t depthMask = DepthMask[std::min<int>(gc->depth, 32)];
    if (gc->depth > 16 || (alu != GXcopy && alu != GXxor) ||
        (gc->fgPixel != 0 && gc->fgPixel != depthMask) || count < 2) {
        return false;
    }
    // The row direction and its step from the first two points.
    const int dx = points[1].x - points[0].x;
    const int dy = points[1].y - points[0].y;
    bool horizontal;
    int step;
    if (dy == 0 && StepLength(std::abs(dx))) {
        horizontal = true;
        step = dx;
    } else if (dx == 0 && StepLength(std::abs(dy))) {
        horizontal = false;
        step = dy;
    } else {
        return false;
    }
    auto along = [&](const xPoint &p) { return horizontal ? p.x : p.y; };
    auto across = [&](const xPoint &p) { return horizontal ? p.y : p.x; };
    int rowLength = 1;
    while (rowLength < count && along(points[rowLength]) - along(points[rowLength - 1]) == step &&
           across(points[rowLength]) == across(points[0])) {
        ++rowLength;
    }
    int rowStep = 0;
    if (rowLength < count) {
        rowStep = across(points[rowLength]) - across(points[rowLength - 1]);
        if (!StepLength(std::abs(rowStep)) || count % rowLength != 0) {
            return false;
        }
        for (int i = rowLength; i < count; ++i) {
            const int row = i / rowLength;
            const int column = i % rowLength;
            if (along(points[i]) != along(points[0]) + column * step ||
                across(points[i]) != across(points[0]) + row * rowStep) {
                return false;
            }
        }
    }
    int minX = points[0].x;
    int maxX = points[0].x;
    int minY = points[0].y;
    int maxY = points[0].y;
    for (int i = 0; i < count; ++i) {
        minX = std::min<int>(minX, points[i].x);
        maxX = std::max<int>(maxX, points[i].x);
        minY = std::min<int>(minY, points[i].y);
        maxY = std::max<int>(maxY, points[i].y);
    }
    const bool set = gc->fgPixel != 0;
    if (!set && alu == GXxor) {
        return true; // xor with 0 changes nothing
    }
    const int hStep = std::abs(horizontal ? step : rowStep);
    const int vStep = std::abs(horizontal ? rowStep : step);
    const std::uint8_t bits = hStep <= 1 ? 0xFF : hStep == 2 ? 0xAA : hStep == 4 ? 0x88 : 0x80;
    std::memset(&lattice, 0, sizeof(lattice));
    lattice.header.biSize = sizeof(BITMAPINFOHEADER);
    lattice.header.biWidth = 8;
    lattice.header.biHeight = 8;
    lattice.header.biPlanes = 1;
    lattice.header.biBitCount = 1;
    lattice.header.biCompression = BI_RGB;
    lattice.header.biSizeImage = 32;
    lattice.header.biXPelsPerMeter = 1;
    lattice.header.biYPelsPerMeter = 1;
    lattice.header.biClrUsed = 2;
    lattice.header.biClrImportant = 2;
    const int every = vStep <= 1 ? 1 : vStep;
    for (int row = 0; row < 8; ++row) {
        if (row % every == 0) {
            lattice.rows[7 - row][0] = bits; // bottom row first
        }
    }
    if (set) {
        lattice.colours[0] = 0;
        lattice.colours[1] = static_cast<WORD>(gc->planemask & 0xFFFF);
    } else {
        lattice.colours[0] = static_cast<WORD>(depthMask);
        lattice.colours[1] = static_cast<WORD>(depthMask & ~gc->planemask);
    }
    const DWORD rop = set ? (alu == GXxor ? ROP3_PATINVERT : ROP3_DPo) : ROP3_PDa;
    HBRUSH brush = CreateDIBPatternBrushPt(&lattice, DIB_PAL_COLORS);
    if (brush == nullptr) {
        return false;
    }
    SetBkModeCached(dc, OPAQUE);
    int ox = (minX + xOffset) % 8;
    int oy = (minY + yOffset) % 8;
    ox = ox < 0 ? ox + 8 : ox;
    oy = oy < 0 ? oy + 8 : oy;
    (void)SetBrushOrgEx(dc, ox, oy, nullptr);
    (void)UnrealizeObject(brush);
    HGDIOBJ old = SelectObject(dc, brush);
    (void)PatBlt(dc, minX + xOffset, minY + yOffset, maxX - minX + 1, maxY - minY + 1, rop);
    SelectObject(dc, old);
    (void)DeleteObject(brush);
    return true;
}

COLORREF PlainColour(std::uint32_t pixel, int depth) {
    if (depth <= 1) {
        return pixel != 0 ? 0xFFFFFF : 0;
    }
    if (DisplayColorCount <= 256) {
        return 0x01000000 | (pixel & 0xFFFF);
    }
    return pixel & 0xFFFFFF;
}

bool FullCircleArc(const xArc &arc) {
    return arc.angle2 >= FullCircle || arc.angle2 <= -FullCircle;
}

// Selects the arc pen (and background mode for dashes); the pen to delete afterwards, if any.
HPEN SelectArcPen(HDC dc, GCRecord *gc, bool wide, HGDIOBJ *old) {
    HPEN made = nullptr;
    HPEN pen = nullptr;
    if (wide) {
        made = CreatePen(PS_SOLID, gc->lineWidth, PlainColour(gc->fgPixel, gc->depth));
        pen = made;
    } else if (gc->lineStyle == LineSolid) {
        pen = GetForegroundPen(gc);
    } else {
        pen = GetDashedPen(gc);
        if (gc->lineStyle == LineDoubleDash) {
            SetBkColorCached(dc, PlainColour(gc->bgPixel, gc->depth));
            SetBkModeCached(dc, OPAQUE);
        } else {
            SetBkModeCached(dc, TRANSPARENT);
        }
    }
    *old = pen != nullptr ? SelectObject(dc, pen) : nullptr;
    return made;
}

int Normalise(int angle) {
    if (angle < 0) {
        angle = FullCircle - ((-angle) % FullCircle);
    }
    if (angle >= FullCircle) {
        angle %= FullCircle;
    }
    return angle;
}

void EndPoint(int t, int width, int height, int *px, int *py) {
    const int m = (height + 1) / 2;
    const int o = (width + 1) / 2;
    int cx;
    if (t == 0) {
        cx = o;
    } else if (t == 5760 || t == 17280) {
        cx = 0;
    } else if (t == 11520) {
        cx = -o;
    } else {
        cx = static_cast<int>(std::cos(t * 0.000272707695624114) * o);
    }
    *px = (t <= 5760 || t >= 17280) ? o + std::abs(cx) : o - std::abs(cx);
    int sy;
    if (t == 0 || t == 11520) {
        sy = 0;
    } else if (t == 5760) {
        sy = m;
    } else if (t == 17280) {
        sy = -m;
    } else {
        sy = static_cast<int>(std::sin(t * 0.000272707695624114) * m);
    }
    *py = m - sy;
}

} // namespace

ArcEndPointsResult ArcEndPoints(int angle1, int angle2, int width, int height) {
    ArcEndPointsResult r{};
    if (angle2 == FullCircle || angle2 == -FullCircle) {
        r.startY = r.endY = (height + 1) / 2;
        return r;
    }
    angle2 = std::clamp(angle2, -FullCircle, FullCircle);
    int start = angle1;
    int end = angle1 + angle2;
    if (angle2 < 0) {
        start = angle1 + angle2;
        end = angle1;
    }
    EndPoint(Normalise(start), width, height, &r.startX, &r.startY);
    EndPoint(Normalise(end), width, height, &r.endX, &r.endY);
    return r;
}

void WPolyPoint(DrawableHeader *drawable, GCRecord *gc, int mode, int count, xPoint *points) {
    DrawableDC target = PointListDC(drawable, gc, mode, count, points);
    if (target.dc == nullptr) {
        return;
    }
    HDC dc = target.dc;
    const int dx = target.offsetX;
    const int dy = target.offsetY;
    // Under Win32s the lattice brush is not used: the thunk library draws long lists instead.
    if (!Win32sPlatform && !CalibrationRunning && count > 10 &&
        FillPointLattice(count, points, dc, gc, dx, dy)) {
        ReleaseDrawableDC(target);
        return;
    }
    if (PerfSetting(CFG_PERF_POINTS) == 2 && count > 2 && FullPlaneMask(gc)) {
        (void)SetROP2(dc, AluToRop2[gc->alu & 15]);
        HPEN pen = GetForegroundPen(gc);
        HGDIOBJ old = pen != nullptr ? SelectObject(dc, pen) : nullptr;
        for (int i = 0; i < count; ++i) {
            LineOutput.LineOut(dc, points[i].x + dx, points[i].y + dy, points[i].x + dx + 1,
                               points[i].y + dy);
        }
        LineOutput.FlushLineOut(dc);
        if (old != nullptr) {
            SelectObject(dc, old);
        }
        ReleaseDrawableDC(target);
        return;
    }
    DWORD rop1 = 0;
    DWORD rop2 = 0;
    HBRUSH brush1 = nullptr;
    HBRUSH brush2 = nullptr;
    const int passes = GetRopBrushes(gc, &rop1, &rop2, &brush1, &brush2);
    if (passes == 1 && Win32sPlatform && count > kThunkBatchMinimum) {
        HGDIOBJ old = brush1 != nullptr ? SelectObject(dc, brush1) : nullptr;
        std::vector<POINT> list(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            list[static_cast<std::size_t>(i)] = {points[i].x, points[i].y};
        }
        ThunkPatBltPoints(count, list.data(), dc, rop1, dx, dy);
        if (old != nullptr) {
            SelectObject(dc, old);
        }
    } else if (passes > 0) {
        HGDIOBJ old = brush1 != nullptr ? SelectObject(dc, brush1) : nullptr;
        for (int i = 0; i < count; ++i) {
            const int x = points[i].x + dx;
            const int y = points[i].y + dy;
            (void)PatBlt(dc, x, y, 1, 1, rop1);
            if (passes == 2) {
                if (brush2 != nullptr) {
                    SelectObject(dc, brush2);
                }
                (void)PatBlt(dc, x, y, 1, 1, rop2);
                if (brush1 != nullptr) {
                    SelectObject(dc, brush1);
                }
            }
        }
        if (old != nullptr) {
            SelectObject(dc, old);
        }
    }
    ReleaseDrawableDC(target);
}

int DrawFullEllipses(DrawableHeader *drawable, GCRecord *gc, int count, xArc *arcs) {
    if (count <= 0 || !FullCircleArc(arcs[0])) {
        return count;
    }
    DrawableDC target = GetDrawableDC(drawable, gc);
    if (target.dc == nullptr) {
        return count;
    }
    HDC dc = target.dc;
    (void)SetROP2(dc, AluToRop2[gc->alu & 15]);
    const int lineWidth = gc->lineWidth;
    HGDIOBJ oldPen = nullptr;
    HPEN made = SelectArcPen(dc, gc, lineWidth > 1, &oldPen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    const DWORD fillRop = AluToPatternRop3[gc->alu & 15];
    HBRUSH fill = nullptr;
    int left = 0;
    for (int i = 0; i < count; ++i) {
        const xArc &a = arcs[i];
        const int x = a.x + target.offsetX;
        const int y = a.y + target.offsetY;
        const bool flat = (a.width == 0) != (a.height == 0);
        if (!FullCircleArc(a) || (a.width == 0 && a.height == 0)) {
            // A 0 by 0 one is whatever the generic code makes of it.
            arcs[left++] = a;
        } else if (flat && lineWidth == 0) {
            // A flat thin ellipse is the line across its box, both ends included: GDI's line
            // leaves out its last point, so it runs one further.
            const POINT end = a.width == 0 ? POINT{x, y + a.height + 1} : POINT{x + a.width + 1, y};
            const POINT line[2] = {
                {x, y},
                end
            };
            (void)Polyline(dc, line, 2);
        } else if (flat) {
            // A flat wide ellipse is its box widened by half the line width on each side: the
            // pixels whose centres lie in it, the side where a centre falls on the edge
            // (left, top) included. A GDI pen would add round ends.
            if (fill == nullptr) {
                fill = GetForegroundBrush(gc);
            }
            if (fill == nullptr) {
                arcs[left++] = a;
                continue;
            }
            // The ellipses draw their outlines only: the null brush goes back after.
            HGDIOBJ none = SelectObject(dc, fill);
            if (a.width == 0) {
                (void)PatBlt(dc, x - lineWidth / 2, y, lineWidth, a.height, fillRop);
            } else {
                (void)PatBlt(dc, x, y - lineWidth / 2, a.width, lineWidth, fillRop);
            }
            SelectObject(dc, none);
        } else if (a.width >= 3 && a.height >= 3 && lineWidth != 1) {
            // GDI's box leaves out its right column and bottom row; the X arc's box holds both.
            (void)Ellipse(dc, x, y, x + a.width + 1, y + a.height + 1);
        } else {
            // An ellipse 1 or 2 pixels wide or high covers two or three columns or rows, which
            // no one GDI line or ellipse draws. A line width of 1 asks for the pixels whose
            // centres lie within half a pixel of the curve, which GDI's one-pixel pen (the
            // thin outline) does not draw.
            arcs[left++] = a;
        }
    }
    SelectObject(dc, oldBrush);
    if (oldPen != nullptr) {
        SelectObject(dc, oldPen);
    }
    if (made != nullptr) {
        (void)DeleteObject(made);
    }
    ReleaseDrawableDC(target);
    return left;
}

int DrawPartialArcs(DrawableHeader *drawable, GCRecord *gc, int count, xArc *arcs) {
    DrawableDC target = GetDrawableDC(drawable, gc);
    if (target.dc == nullptr) {
        return count;
    }
    HDC dc = target.dc;
    (void)SetROP2(dc, AluToRop2[gc->alu & 15]);
    HGDIOBJ oldPen = nullptr;
    (void)SelectArcPen(dc, gc, false, &oldPen);
    int left = 0;
    for (int i = 0; i < count; ++i) {
        const xArc &a = arcs[i];
        const int x = a.x + target.offsetX;
        const int y = a.y + target.offsetY;
        if (a.angle2 != 0 && a.width >= 3 && a.height >= 3) {
            const ArcEndPointsResult e = ArcEndPoints(a.angle1, a.angle2, a.width, a.height);
            (void)Arc(dc, x, y, x + a.width + 1, y + a.height + 1, x + e.startX, y + e.startY,
                      x + e.endX, y + e.endY);
        } else {
            // Zero-extent arcs, and arcs of boxes one or two pixels wide or high (a 1 by 1
            // box's arc covers up to its four pixels, not one), are left to the generic code,
            // which draws what the protocol asks of them.
            arcs[left++] = a;
        }
    }
    if (oldPen != nullptr) {
        SelectObject(dc, oldPen);
    }
    ReleaseDrawableDC(target);
    return left;
}

void WPolyArc(DrawableHeader *drawable, GCRecord *gc, int count, xArc *arcs) {
    if (count <= 0) {
        return;
    }
    const bool gdiState = gc->fillStyle == FillSolid && FullPlaneMask(gc);
    if (ThinLineWidth(gc)) {
        // GDI's styled pens have dash patterns of their own: dashed arcs stay generic.
        const bool dashOk = gc->lineStyle == LineSolid;
        if (PerfSetting(CFG_PERF_THIN_ARCS) == 2 && dashOk && gdiState) {
            count = DrawFullEllipses(drawable, gc, count, arcs);
            if (count > 0) {
                count = DrawPartialArcs(drawable, gc, count, arcs);
            }
        }
        if (count > 0) {
            if (gc->lineWidth == 0) {
                miZeroWidthArcs(drawable, gc, count, arcs);
            } else {
                miWideArcs(drawable, gc, count, arcs);
            }
        }
        return;
    }
    if (PerfSetting(CFG_PERF_WIDE_ARCS) == 2 && gc->lineStyle == LineSolid && gdiState) {
        count = DrawFullEllipses(drawable, gc, count, arcs);
    }
    if (count == 1 && gc->capStyle == CapRound && arcs[0].width == 0 && arcs[0].height == 0) {
        xSegment point{arcs[0].x, arcs[0].y, arcs[0].x, arcs[0].y};
        gc->ops->PolySegment(drawable, gc, 1, &point);
        return;
    }
    if (count > 0) {
        miWideArcs(drawable, gc, count, arcs);
    }
}
