// The box outside which nothing a GC draws on a drawable can show, in the coordinates the
// generic drawing code makes its spans in. Span generators pass over rows and columns outside
// it, so that a client's huge shape costs what the drawable shows, not what the shape names.
#pragma once

#include <algorithm>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/regions/region.h"
#include "core/windows/window.h"

// x1 <= x < x2, y1 <= y < y2.
struct SpanClipBox {
    int x1;
    int y1;
    int x2;
    int y2;
};

// The bounds of what the GC can change on the drawable, in screen coordinates when the GC
// translates (a window's inside), else the drawable's own: the drawable's area, cut to the
// extents of the window's visible inside (children clip) and of a region client clip. It holds
// the composite clip the device draws through, so nothing outside it could show.
[[nodiscard]] inline SpanClipBox DrawableClipBox(const DrawableHeader *drawable,
                                                 const GCRecord *gc) {
    SpanClipBox box{0, 0, drawable->width, drawable->height};
    auto cut = [&box](int x1, int y1, int x2, int y2) {
        box.x1 = std::max(box.x1, x1);
        box.y1 = std::max(box.y1, y1);
        box.x2 = std::min(box.x2, x2);
        box.y2 = std::min(box.y2, y2);
    };
    if (drawable->type == DRAWABLE_WINDOW && gc->subWindowMode == ClipByChildren) {
        const Box &e = reinterpret_cast<const WindowRecord *>(drawable)->clipList.extents;
        cut(e.x1 - drawable->x, e.y1 - drawable->y, e.x2 - drawable->x, e.y2 - drawable->y);
    }
    if (gc->clientClipType == CT_REGION && gc->clientClip != nullptr) {
        const Box &e = static_cast<const Region *>(gc->clientClip)->extents;
        cut(e.x1 + gc->clipOrgX, e.y1 + gc->clipOrgY, e.x2 + gc->clipOrgX, e.y2 + gc->clipOrgY);
    }
    box.x2 = std::max(box.x1, box.x2);
    box.y2 = std::max(box.y1, box.y2);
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
