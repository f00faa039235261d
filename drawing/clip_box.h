// The box outside which nothing a GC draws on a drawable can show, in the coordinates the
// generic drawing code makes its spans in. Span generators pass over rows and columns outside
// it, so that a client's huge shape costs what the drawable shows, not what the shape names.
#pragma once

#include "core/drawable.h"
#include "core/gc/gc.h"

// x1 <= x < x2, y1 <= y < y2.
struct SpanClipBox {
    int x1;
    int y1;
    int x2;
    int y2;
};

// The drawable's own area, in screen coordinates when the GC translates (a window's inside).
[[nodiscard]] inline SpanClipBox DrawableClipBox(const DrawableHeader *drawable,
                                                 const GCRecord *gc) {
    SpanClipBox box{0, 0, drawable->width, drawable->height};
    if (gc->translate != 0) {
        box.x1 += drawable->x;
        box.x2 += drawable->x;
        box.y1 += drawable->y;
        box.y2 += drawable->y;
    }
    return box;
}

// The same box in the drawable's own coordinates, the ones points and arcs are given in.
[[nodiscard]] inline SpanClipBox DrawablePointBox(const DrawableHeader *drawable,
                                                  const GCRecord *gc) {
    SpanClipBox box = DrawableClipBox(drawable, gc);
    if (gc->translate != 0) {
        box.x1 -= drawable->x;
        box.x2 -= drawable->x;
        box.y1 -= drawable->y;
        box.y2 -= drawable->y;
    }
    return box;
}
