// Points, lines, segments, rectangle outlines and arcs: drawn by the generic routines, which
// come back through the GC's FillSpans and PolyFillRectangle.
#include <cstdint>
#include <vector>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/geometry.h"
#include "drawing/wide_arc.h"
#include "drawing/wide_line.h"
#include "drawing/zero_arc.h"
#include "drawing/zero_line.h"
#include "windows/gdi/drawing_ops.h"

void WPolyPoint(DrawableHeader *drawable, GCRecord *gc, int mode, int count, xPoint *points) {
    if (count <= 0) {
        return;
    }
    std::vector<xRectangle> rectangles(static_cast<std::size_t>(count));
    int x = 0;
    int y = 0;
    for (int i = 0; i < count; ++i) {
        if (mode == CoordModePrevious && i > 0) {
            x = static_cast<std::int16_t>(x + points[i].x);
            y = static_cast<std::int16_t>(y + points[i].y);
        } else {
            x = points[i].x;
            y = points[i].y;
        }
        rectangles[static_cast<std::size_t>(i)] = {static_cast<std::int16_t>(x),
                                                   static_cast<std::int16_t>(y), 1, 1};
    }
    gc->ops->PolyFillRectangle(drawable, gc, count, rectangles.data());
}

void WPolyLine(DrawableHeader *drawable, GCRecord *gc, int mode, int count, xPoint *points) {
    if (count <= 0) {
        return;
    }
    if (gc->lineWidth == 0) {
        if (gc->lineStyle == LineSolid) {
            miZeroWidthLines(drawable, gc, mode, count, points);
        } else {
            ZeroWidthDashedLines(drawable, gc, mode, count, points);
        }
    } else if (gc->lineStyle == LineSolid) {
        miWideLines(drawable, gc, mode, count, points);
    } else {
        miWideDashedLines(drawable, gc, mode, count, points);
    }
}

void WPolySegment(DrawableHeader *drawable, GCRecord *gc, int count, xSegment *segments) {
    for (int i = 0; i < count; ++i) {
        xPoint line[2] = {
            {segments[i].x1, segments[i].y1},
            {segments[i].x2, segments[i].y2},
        };
        gc->ops->PolyLine(drawable, gc, CoordModeOrigin, 2, line);
    }
}

void WPolyRectangle(DrawableHeader *drawable, GCRecord *gc, int count, xRectangle *rectangles) {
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

void WPolyArc(DrawableHeader *drawable, GCRecord *gc, int count, xArc *arcs) {
    if (count <= 0) {
        return;
    }
    if (gc->lineWidth == 0 && gc->lineStyle == LineSolid) {
        miZeroWidthArcs(drawable, gc, count, arcs);
    } else {
        miWideArcs(drawable, gc, count, arcs);
    }
}
