// Wide and dashed PolyArc: leading full solid ellipses filled straight from their outlines,
// the rest cut into pieces drawn through the span store with caps and joins after each joined
// run; raster operations that must not touch a pixel twice draw into a one-bit scratch pixmap
// pushed through the GC once per run.
#include "drawing/wide_arc.h"

#include <algorithm>
#include <cstdint>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/screen.h"
#include "drawing/arc_pieces.h"
#include "drawing/arc_segment.h"
#include "drawing/arc_spans.h"
#include "drawing/mi_window.h"

namespace {

constexpr int FullCircle = 23040;

bool PaintsOnce(unsigned alu) {
    return alu == GXclear || alu == GXcopy || alu == GXcopyInverted || alu == GXset;
}

void SetForeground(DrawableHeader *drawable, GCRecord *gc, std::uint32_t pixel) {
    ChangeGCVal value{};
    value.val = pixel;
    (void)ApplyGCValues(nullptr, gc, GCForeground, nullptr, &value);
    ValidateGC(drawable, gc);
}

} // namespace

void miWideArcs(DrawableHeader *drawable, GCRecord *gc, int count, xArc *arcs) {
    if (count <= 0) {
        return;
    }
    if (gc->lineWidth == 0 && gc->lineStyle == LineSolid) {
        for (int i = 0; i < count; ++i) {
            ArcSegment(drawable, gc, &arcs[i], nullptr, nullptr);
        }
        FlushArcSpans(drawable, gc);
        return;
    }
    if (gc->lineStyle == LineSolid) {
        while (count > 0 && arcs->width != 0 && arcs->height != 0 &&
               (arcs->angle2 >= FullCircle || arcs->angle2 <= -FullCircle)) {
            FillWideEllipse(drawable, gc, arcs);
            ++arcs;
            --count;
        }
        if (count == 0) {
            return;
        }
    }

    DrawableHeader *target = drawable;
    GCRecord *targetGC = gc;
    PixmapRecord *pixmap = nullptr;
    int pixmapWidth = 0;
    int pixmapHeight = 0;
    int originX = 0;
    int originY = 0;
    if (!PaintsOnce(gc->alu)) {
        int xMin = 32767;
        int xMax = -32767;
        int yMin = 32767;
        int yMax = -32767;
        for (int i = 0; i < count; ++i) {
            xMin = std::min<int>(xMin, arcs[i].x);
            xMax = std::max<int>(xMax, arcs[i].x + arcs[i].width);
            yMin = std::min<int>(yMin, arcs[i].y);
            yMax = std::max<int>(yMax, arcs[i].y + arcs[i].height);
        }
        const int half = (gc->lineWidth + 1) / 2;
        originX = std::max(xMin - half, 0);
        originY = std::max(yMin - half, 0);
        pixmapWidth = std::min(xMax + half, static_cast<int>(drawable->width)) - originX;
        pixmapHeight = std::min(yMax + half, static_cast<int>(drawable->height)) - originY;
        if (pixmapWidth <= 0 || pixmapHeight <= 0) {
            return;
        }
        for (int i = 0; i < count; ++i) {
            arcs[i].x = static_cast<std::int16_t>(arcs[i].x - originX);
            arcs[i].y = static_cast<std::int16_t>(arcs[i].y - originY);
        }
        // The pixmap is pushed at (originX, originY) of the drawable: the GC's PushPixels adds
        // the drawable's screen position itself when the GC translates.
        targetGC = GetScratchGC(1, drawable->screen);
        if (targetGC == nullptr) {
            return;
        }
        const ChangeGCVal values[6] = {
            {GXcopy}, {1}, {0}, {gc->lineWidth}, {gc->capStyle}, {gc->joinStyle},
        };
        (void)ApplyGCValues(nullptr, targetGC,
                            GCFunction | GCForeground | GCBackground | GCLineWidth | GCCapStyle |
                                GCJoinStyle,
                            nullptr, values);
        ScreenRec *screen = drawable->screen;
        pixmap = screen->CreatePixmap(screen, pixmapWidth, pixmapHeight, 1);
        if (pixmap == nullptr) {
            FreeScratchGC(targetGC);
            return;
        }
        // A pixmap's record starts with its drawable.
        target = reinterpret_cast<DrawableHeader *>(pixmap);
        ValidateGC(target, targetGC);
        ClearDrawable(target, targetGC);
    }

    const std::uint32_t fg = gc->fgPixel;
    std::uint32_t bg = gc->bgPixel;
    if (gc->fillStyle == FillTiled || gc->fillStyle == FillOpaqueStippled) {
        bg = fg;
    }
    ArcPhaseList *lists = ComputePolyArcs(arcs, count, gc);
    if (lists != nullptr) {
        const bool isDoubleDash = gc->lineStyle == LineDoubleDash;
        for (int phase = isDoubleDash ? 1 : 0; phase >= 0; --phase) {
            if (phase == 1) {
                SetForeground(drawable, gc, bg);
            } else if (isDoubleDash) {
                SetForeground(drawable, gc, fg);
            }
            ArcPhaseList &list = lists[phase];
            int capCursor = 0;
            int joinCursor = 0;
            for (int i = 0; i < list.arcCount; ++i) {
                ArcRecord &piece = list.arcs[i];
                ArcSegment(target, targetGC, &piece.arc, &piece.bounds[RIGHT_END],
                           &piece.bounds[LEFT_END]);
                if (!piece.render) {
                    continue;
                }
                FlushArcSpans(target, targetGC);
                if (piece.selfJoin && capCursor < piece.cap) {
                    ++capCursor;
                }
                for (; capCursor < piece.cap && capCursor < list.capCount; ++capCursor) {
                    const ArcCapRecord &cap = list.caps[capCursor];
                    if (cap.arcIndex < 0 || cap.arcIndex >= list.arcCount) {
                        continue;
                    }
                    const ArcRecord &capped = list.arcs[cap.arcIndex];
                    ArcCap(target, targetGC, &capped.bounds[cap.end], cap.end, capped.arc.x,
                           capped.arc.y, capped.arc.width * 0.5, capped.arc.height * 0.5);
                }
                for (; joinCursor < piece.join && joinCursor < list.joinCount; ++joinCursor) {
                    const ArcJoinRecord &join = list.joins[joinCursor];
                    const ArcPhaseList &list0 = lists[join.phase0];
                    const ArcPhaseList &list1 = lists[join.phase1];
                    if (join.arcIndex0 < 0 || join.arcIndex0 >= list0.arcCount ||
                        join.arcIndex1 < 0 || join.arcIndex1 >= list1.arcCount) {
                        continue;
                    }
                    const ArcRecord &arc0 = list0.arcs[join.arcIndex0];
                    const ArcRecord &arc1 = list1.arcs[join.arcIndex1];
                    ArcJoin(target, targetGC, &arc0.bounds[join.end0], &arc1.bounds[join.end1],
                            arc0.arc.x, arc0.arc.y, arc0.arc.width * 0.5, arc0.arc.height * 0.5,
                            arc1.arc.x, arc1.arc.y, arc1.arc.width * 0.5, arc1.arc.height * 0.5);
                }
                if (pixmap != nullptr) {
                    if (gc->serialNumber != drawable->serialNumber) {
                        ValidateGC(drawable, gc);
                    }
                    gc->ops->PushPixels(gc, pixmap, drawable, pixmapWidth, pixmapHeight, originX,
                                        originY);
                    ClearDrawable(target, targetGC);
                }
            }
        }
        FreePolyArcs(lists, gc);
    }
    if (pixmap != nullptr) {
        drawable->screen->DestroyPixmap(pixmap);
        FreeScratchGC(targetGC);
    }
}
