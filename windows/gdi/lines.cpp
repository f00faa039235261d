// Lines, segments and rectangle outlines: drawn by GDI's one-pixel pens when the GC is simple
// enough and the drawing settings ask for it, else by the generic routines (which come back
// through the GC's FillSpans and PolyFillRectangle) or as filled edge rectangles.
#include <cstdint>
#include <vector>

#include <qlmcfg.h>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/geometry.h"
#include "drawing/wide_line.h"
#include "drawing/zero_line.h"
#include "windows/gdi/colormap.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/drawable_dc.h"
#include "windows/gdi/drawing_ops.h"
#include "windows/gdi/drawing_settings.h"
#include "windows/gdi/gc_private.h"
#include "windows/gdi/line_output.h"
#include "windows/gdi/rop_tables.h"

namespace {

// The server's own dash stepping across the lines of one segment or polyline.
struct DashState {
    int parity; // 0: even dashes (foreground), 1: odd ones
    int count;
    int index;
    const std::uint8_t *dashes;
    int left; // pixels left in the current dash
    int pass; // the parity being drawn
};

DashState dashState;

int DashLength(int index) {
    const int length = dashState.dashes != nullptr ? dashState.dashes[index] : 1;
    return length > 0 ? length : 1;
}

void NextDash() {
    dashState.parity ^= 1;
    dashState.index = dashState.index + 1 >= dashState.count ? 0 : dashState.index + 1;
    dashState.left = DashLength(dashState.index);
}

void StartDashes(const GCRecord *gc) {
    dashState.parity = 0;
    dashState.index = 0;
    dashState.count = gc->numInDashList > 0 ? gc->numInDashList : 1;
    dashState.dashes = gc->dash;
    dashState.left = DashLength(0);
    int offset = gc->dashOffset;
    while (offset > 0) {
        if (offset >= dashState.left) {
            offset -= dashState.left;
            NextDash();
        } else {
            dashState.left -= offset;
            offset = 0;
        }
    }
}

// The Bresenham walk from (x0, y0) to (x1, y1), end point excluded, drawing the pixels of the
// current pass's dashes. The first pixel's dash was taken by the caller (or the previous walk).
// Pixels are sent as straight runs along the major axis: a dash of a sloped line redrawn as a
// GDI line of its own would step its minor axis at other places than the whole line does.
void StepDashedLine(HDC dc, int x0, int y0, int x1, int y1) {
    const int adx = x1 > x0 ? x1 - x0 : x0 - x1;
    const int ady = y1 > y0 ? y1 - y0 : y0 - y1;
    const int sx = x1 >= x0 ? 1 : -1;
    const int sy = y1 >= y0 ? 1 : -1;
    const bool yMajor = ady >= adx;
    const int major = yMajor ? ady : adx;
    const int minor = yMajor ? adx : ady;
    if (major == 0) {
        return;
    }
    bool open = false;
    int runX = 0;
    int runY = 0;
    int endX = 0;
    int endY = 0;
    auto flush = [&] {
        if (open) {
            LineOutput.LineOut(dc, runX, runY, yMajor ? endX : endX + sx,
                               yMajor ? endY + sy : endY);
            open = false;
        }
    };
    auto visit = [&](int x, int y) {
        if (dashState.parity != dashState.pass) {
            flush();
            return;
        }
        if (open && (yMajor ? x == runX : y == runY)) {
            endX = x;
            endY = y;
            return;
        }
        flush();
        open = true;
        runX = endX = x;
        runY = endY = y;
    };
    visit(x0, y0);
    int error = -major;
    int x = x0;
    int y = y0;
    for (int i = 0; i < major; ++i) {
        if (yMajor) {
            y += sy;
        } else {
            x += sx;
        }
        error += 2 * minor;
        if (error >= 0) {
            if (yMajor) {
                x += sx;
            } else {
                y += sy;
            }
            error -= 2 * major;
        }
        if (dashState.left <= 0) {
            NextDash();
        }
        --dashState.left;
        if (i + 1 < major) {
            visit(x, y);
        }
    }
    flush();
}

// The geometry of one pen pass. Points are absolute drawable coordinates.
void DrawGeometry(HDC dc, const GCRecord *gc, const xPoint *points, int count, bool segments,
                  int dx, int dy, bool dashed) {
    auto line = [&](int x1, int y1, int x2, int y2) {
        if (dashed) {
            StepDashedLine(dc, x1, y1, x2, y2);
        } else {
            LineOutput.LineOut(dc, x1, y1, x2, y2);
        }
    };
    const bool notLast = gc->capStyle == CapNotLast;
    if (segments) {
        for (int i = 0; i + 1 < count; i += 2) {
            const int x1 = points[i].x + dx;
            const int y1 = points[i].y + dy;
            const int x2 = points[i + 1].x + dx;
            const int y2 = points[i + 1].y + dy;
            if (dashed) {
                StartDashes(gc);
                --dashState.left;
            }
            if (notLast) {
                line(x1, y1, x2, y2);
            } else if (dashed && (x1 == x2 || y1 == y2)) {
                // Dashes run from the first point: the end pixel is added in the line's own
                // direction.
                line(x1, y1, x2 + (x1 == x2 ? 0 : (x2 > x1 ? 1 : -1)),
                     y2 + (x1 != x2 ? 0 : (y2 >= y1 ? 1 : -1)));
            } else if (x1 == x2) {
                line(x1, y1 < y2 ? y1 : y2, x1, (y1 < y2 ? y2 : y1) + 1);
            } else if (y1 == y2) {
                line(x1 < x2 ? x1 : x2, y1, (x1 < x2 ? x2 : x1) + 1, y1);
            } else {
                line(x1, y1, x2, y2);
                line(x2, y2, x2 + 1, y2 + 1); // the end pixel GDI leaves out
            }
        }
        return;
    }
    if (dashed) {
        StartDashes(gc);
        --dashState.left;
        for (int i = 0; i + 1 < count; ++i) {
            line(points[i].x + dx, points[i].y + dy, points[i + 1].x + dx, points[i + 1].y + dy);
        }
    } else {
        LineOutput.PolylineOut(dc, points, count, dx, dy);
    }
    const xPoint &first = points[0];
    const xPoint &last = points[count - 1];
    if (!notLast && (last.x != first.x || last.y != first.y || count == 2)) {
        line(last.x + dx, last.y + dy, last.x + dx + 1, last.y + dy + 1);
    }
}

void SetForeground(DrawableHeader *drawable, GCRecord *gc, std::uint32_t pixel) {
    ChangeGCVal value{};
    value.val = pixel;
    (void)ChangeGCWithPointers(gc, GCForeground, &value, 0);
    ValidateGC(drawable, gc);
}

} // namespace

DrawableDC PointListDC(DrawableHeader *drawable, GCRecord *gc, int mode, int count,
                       xPoint *points) {
    if (count <= 0) {
        return DrawableDC{};
    }
    if (mode == CoordModePrevious) {
        for (int i = 1; i < count; ++i) {
            points[i].x = static_cast<std::int16_t>(points[i].x + points[i - 1].x);
            points[i].y = static_cast<std::int16_t>(points[i].y + points[i - 1].y);
        }
    }
    return GetDrawableDC(drawable, gc);
}

void DrawThinLines(DrawableHeader *drawable, GCRecord *gc, int mode, int count, xPoint *points,
                   bool segments) {
    DrawableDC target = PointListDC(drawable, gc, mode, count, points);
    if (target.dc == nullptr) {
        return;
    }
    HDC dc = target.dc;
    // Dashes are stepped here, pixel by pixel along the line as the protocol counts them;
    // GDI's styled pens have patterns of their own and are not used.
    const bool dashedStyle = gc->lineStyle != LineSolid;
    const int parities = gc->lineStyle == LineDoubleDash ? 2 : 1;
    const std::uint32_t foreground = gc->fgPixel;
    for (int parity = 0; parity < parities; ++parity) {
        if (parity == 1) {
            SetForeground(drawable, gc, gc->bgPixel);
        }
        int rop1 = 0;
        int rop2 = 0;
        HPEN pen1 = nullptr;
        HPEN pen2 = nullptr;
        const int passes = GetRopPens(gc, &rop1, &rop2, &pen1, &pen2);
        HGDIOBJ old = nullptr;
        for (int pass = 0; pass < passes; ++pass) {
            HPEN pen = pass == 0 ? pen1 : pen2;
            if (pen != nullptr) {
                HGDIOBJ previous = SelectObject(dc, pen);
                if (old == nullptr) {
                    old = previous;
                }
            }
            (void)SetROP2(dc, pass == 0 ? rop1 : rop2);
            dashState.pass = parity;
            DrawGeometry(dc, gc, points, count, segments, target.offsetX, target.offsetY,
                         dashedStyle);
            LineOutput.FlushLineOut(dc);
        }
        if (old != nullptr) {
            SelectObject(dc, old);
        }
        if (parity == 1) {
            SetForeground(drawable, gc, foreground);
        }
    }
    ReleaseDrawableDC(target);
}

namespace {

bool GdiLines(const GCRecord *gc) {
    return ThinLineWidth(gc) && gc->fillStyle == FillSolid &&
           RopPensSafe(const_cast<GCRecord *>(gc));
}

} // namespace

void WPolyLine(DrawableHeader *drawable, GCRecord *gc, int mode, int count, xPoint *points) {
    if (count <= 0) {
        return;
    }
    if (gc->lineStyle == LineSolid) {
        if (GdiLines(gc) && PerfSetting(CFG_PERF_THIN_LINES) == 2) {
            DrawThinLines(drawable, gc, mode, count, points, false);
        } else if (gc->lineWidth == 0) {
            miZeroWidthLines(drawable, gc, mode, count, points);
        } else {
            // A width of 1 is a wide line of the protocol even when it counts as thin here.
            miWideLines(drawable, gc, mode, count, points);
        }
        return;
    }
    // A dash run redrawn as its own GDI line need not take the pixels of the whole line: until
    // a calibration has chosen a dashed-line method the generic code keeps them exact.
    if (GdiLines(gc) && PerfSetting(CFG_PERF_DASHED_LINES) != 0) {
        DrawThinLines(drawable, gc, mode, count, points, false);
    } else if (gc->lineWidth == 0) {
        ZeroWidthDashedLines(drawable, gc, mode, count, points);
    } else {
        miWideDashedLines(drawable, gc, mode, count, points);
    }
}

void WPolySegment(DrawableHeader *drawable, GCRecord *gc, int count, xSegment *segments) {
    if (count <= 0) {
        return;
    }
    if (GdiLines(gc) && PerfSetting(CFG_PERF_THIN_LINES) == 2) {
        // A segment is two points: the list is read as a point array.
        static_assert(sizeof(xSegment) == 2 * sizeof(xPoint));
        DrawThinLines(drawable, gc, CoordModeOrigin, 2 * count,
                      reinterpret_cast<xPoint *>(segments), true);
        return;
    }
    for (int i = 0; i < count; ++i) {
        xPoint line[2] = {
            {segments[i].x1, segments[i].y1},
            {segments[i].x2, segments[i].y2},
        };
        gc->ops->PolyLine(drawable, gc, CoordModeOrigin, 2, line);
    }
}

namespace {

std::int16_t S16(int v) {
    return static_cast<std::int16_t>(v);
}

std::uint16_t U16(int v) {
    return static_cast<std::uint16_t>(v);
}

// A rectangle one pixel high or wide is its whole block; any other (even 2 high, which has an
// inside row) is drawn as an outline.
bool GdiRectangles(DrawableHeader *drawable, GCRecord *gc, int count, const xRectangle *list) {
    if (gc->lineStyle != LineSolid || gc->fillStyle != FillSolid || gc->lineWidth > 1 ||
        !FullPlaneMask(gc) || count < 2) {
        return false;
    }
    DrawableDC target = GetDrawableDC(drawable, gc);
    if (target.dc == nullptr) {
        return true;
    }
    HDC dc = target.dc;
    (void)SetROP2(dc, AluToRop2[gc->alu & 15]);
    HPEN pen = GetForegroundPen(gc);
    HGDIOBJ oldPen = pen != nullptr ? SelectObject(dc, pen) : nullptr;
    const DWORD patternRop = AluToPatternRop3[gc->alu & 15];
    // Each rectangle at its place in the DC: an outline when both sides are longer than one
    // pixel, else (when it has any size) a bar one or two pixels thin.
    auto eachRectangle = [&](auto outline, auto bar) {
        for (int i = 0; i < count; ++i) {
            const int x = list[i].x + target.offsetX;
            const int y = list[i].y + target.offsetY;
            const int w = list[i].width;
            const int h = list[i].height;
            if (w > 1 && h > 1) {
                outline(x, y, w, h);
            } else if (w != 0 || h != 0) {
                bar(x, y, w, h);
            }
        }
    };
    if (PerfSetting(CFG_PERF_RECTANGLES) == 2) {
        static HGDIOBJ nullBrush = GetStockObject(NULL_BRUSH);
        HGDIOBJ oldBrush = SelectObject(dc, nullBrush);
        eachRectangle(
            [&](int x, int y, int w, int h) { (void)Rectangle(dc, x, y, x + w + 1, y + h + 1); },
            [&](int x, int y, int w, int h) {
                HBRUSH brush = GetForegroundBrush(gc);
                HGDIOBJ previous = brush != nullptr ? SelectObject(dc, brush) : nullptr;
                (void)PatBlt(dc, x, y, w + 1, h + 1, patternRop);
                if (previous != nullptr) {
                    SelectObject(dc, previous);
                }
            });
        SelectObject(dc, oldBrush);
    } else {
        eachRectangle(
            [&](int x, int y, int w, int h) { LineOutput.RectOutlineOut(dc, x, y, w, h); },
            [&](int x, int y, int w, int h) {
                if (w > 1) {
                    for (int row = y; row <= y + h; ++row) {
                        LineOutput.LineOut(dc, x, row, x + w + 1, row);
                    }
                } else {
                    for (int column = x; column <= x + w; ++column) {
                        LineOutput.LineOut(dc, column, y, column, y + h + 1);
                    }
                }
            });
        LineOutput.FlushLineOut(dc);
    }
    if (oldPen != nullptr) {
        SelectObject(dc, oldPen);
    }
    ReleaseDrawableDC(target);
    return true;
}

// Each outline as filled edge rectangles, all in one PolyFillRectangle call; false when the
// edge list cannot be had.
bool EdgeRectangles(DrawableHeader *drawable, GCRecord *gc, int count, const xRectangle *list) {
    std::vector<xRectangle> edges;
    edges.reserve(static_cast<std::size_t>(count) * 4);
    const bool thin = gc->lineWidth <= 1;
    const int lw = gc->lineWidth;
    const int half = lw / 2;
    for (int i = 0; i < count; ++i) {
        const int x = list[i].x;
        const int y = list[i].y;
        const int w = list[i].width;
        const int h = list[i].height;
        if (thin) {
            if (w == 0 && h == 0) {
                continue;
            }
            if (w == 0) {
                edges.push_back({S16(x), S16(y), 1, U16(h + 1)});
            } else if (h == 0) {
                edges.push_back({S16(x), S16(y), U16(w + 1), 1});
            } else {
                edges.push_back({S16(x), S16(y), U16(w), 1});
                edges.push_back({S16(x), S16(y + h), U16(w), 1});
                if (h >= 2) {
                    edges.push_back({S16(x), S16(y + 1), 1, U16(h - 1)});
                }
                edges.push_back({S16(x + w), S16(y), 1, U16(h + 1)});
            }
            continue;
        }
        if (gc->capStyle == CapRound && w == 0 && h == 0) {
            xSegment point{S16(x), S16(y), S16(x), S16(y)};
            gc->ops->PolySegment(drawable, gc, 1, &point);
            continue;
        }
        if (w < lw || h < lw) {
            edges.push_back({S16(h != 0 ? x - half : x), S16(w != 0 ? y - half : y),
                             U16(h != 0 ? w + lw : w), U16(w != 0 ? h + lw : h)});
        } else {
            edges.push_back({S16(x - half), S16(y - half), U16(w + lw), U16(lw)});
            edges.push_back({S16(x - half), S16(y + h - half), U16(w + lw), U16(lw)});
            edges.push_back({S16(x - half), S16(y - half + lw), U16(lw), U16(h - lw)});
            edges.push_back({S16(x + w - half), S16(y - half + lw), U16(lw), U16(h - lw)});
        }
    }
    if (!edges.empty()) {
        gc->ops->PolyFillRectangle(drawable, gc, static_cast<int>(edges.size()), edges.data());
    }
    return true;
}

} // namespace

void WPolyRectangle(DrawableHeader *drawable, GCRecord *gc, int count, xRectangle *rectangles) {
    if (count <= 0) {
        return;
    }
    if (count > 25 && count <= 50) {
        const unsigned alu = gc->alu & 15;
        if (alu == GXclear || alu == GXcopy || alu == GXcopyInverted || alu == GXset) {
            count = DropDuplicateRectangles(count, rectangles, false);
        } else if (alu == GXxor) {
            count = DropDuplicateRectangles(count, rectangles, true);
        }
    }
    if (GdiRectangles(drawable, gc, count, rectangles)) {
        return;
    }
    if (gc->lineStyle == LineSolid && (gc->lineWidth <= 1 || gc->joinStyle == JoinMiter) &&
        EdgeRectangles(drawable, gc, count, rectangles)) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        const xRectangle &r = rectangles[i];
        auto x2 = static_cast<std::int16_t>(r.x + r.width);
        auto y2 = static_cast<std::int16_t>(r.y + r.height);
        xPoint outline[5] = {
            {r.x, r.y},
            {x2,  r.y},
            {x2,  y2 },
            {r.x, y2 },
            {r.x, r.y},
        };
        gc->ops->PolyLine(drawable, gc, CoordModeOrigin, 5, outline);
    }
}
