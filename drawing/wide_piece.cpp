// The span buffer, pixel switch and edge stepping shared by the wide-line pieces.
#include "drawing/wide_piece.h"

#include <algorithm>
#include <cstdint>

#include "os/alloc.h"

bool AllocPieceSpans(PieceSpans *spans, long capacity, const DrawableHeader *drawable,
                     const GCRecord *gc) {
    spans->clip = DrawableClipBox(drawable, gc);
    // A piece has at most one span a row... except round pieces, which may add two; a row
    // outside the box adds none.
    capacity = std::min<long>(capacity, 2L * (spans->clip.y2 - spans->clip.y1) + 2);
    if (capacity <= 0) {
        return false;
    }
    spans->points =
        static_cast<xPoint *>(ServerAlloc(capacity * static_cast<long>(sizeof(xPoint))));
    spans->widths = static_cast<int *>(ServerAlloc(capacity * static_cast<long>(sizeof(int))));
    if (spans->points == nullptr || spans->widths == nullptr) {
        ServerFree(spans->points);
        ServerFree(spans->widths);
        spans->points = nullptr;
        spans->widths = nullptr;
        return false;
    }
    spans->capacity = static_cast<int>(capacity);
    spans->count = 0;
    return true;
}

// The span x .. x + width - 1 of row y.
void AddPieceSpan(PieceSpans *spans, std::int64_t x, std::int64_t y, std::int64_t width) {
    const SpanClipBox &clip = spans->clip;
    if (spans->count >= spans->capacity || width <= 0 || y < clip.y1 || y >= clip.y2) {
        return;
    }
    std::int64_t right = x + width - 1;
    if (right < clip.x1 || x >= clip.x2) {
        return;
    }
    x = std::max<std::int64_t>(x, clip.x1);
    right = std::min<std::int64_t>(right, clip.x2 - 1);
    spans->points[spans->count] = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    spans->widths[spans->count] = static_cast<int>(right - x + 1);
    ++spans->count;
}

void FinishPiece(DrawableHeader *drawable, GCRecord *gc, std::uint32_t pixel,
                 LineSpanGroups *groups, PieceSpans *spans) {
    if (groups == nullptr) {
        if (spans->count > 0) {
            PixelSwitch guard(drawable, gc, pixel);
            gc->ops->FillSpans(drawable, gc, spans->count, spans->points, spans->widths, true);
        }
        ServerFree(spans->points);
        ServerFree(spans->widths);
    } else {
        SpanList list{spans->count, spans->points, spans->widths};
        if (pixel == gc->fgPixel) {
            AppendSpans(&groups->foreground,
                        gc->lineStyle == LineDoubleDash ? &groups->background : nullptr, &list);
        } else {
            AppendSpans(&groups->background, &groups->foreground, &list);
        }
    }
    spans->points = nullptr;
    spans->widths = nullptr;
}

void StepEdge(WideEdge *edge) {
    edge->x += edge->stepX;
    edge->error += edge->dx;
    if (edge->error > 0) {
        edge->x += edge->signX;
        edge->error -= edge->dy;
    }
}

void StepEdgeBy(WideEdge *edge, std::int64_t n) {
    // While the error stays in (-dy, 0] each step adds dx (< dy) and takes dy off at most once,
    // so the corrections after n steps are the ceiling of (error + n dx) / dy.
    if (n <= 0) {
        return;
    }
    if (edge->dy <= 0 || edge->error > 0 || edge->error <= -edge->dy || edge->dx < 0 ||
        edge->dx >= edge->dy) {
        while (n-- > 0) {
            StepEdge(edge);
        }
        return;
    }
    const std::int64_t total = edge->error + n * edge->dx;
    const std::int64_t corrections = total > 0 ? (total + edge->dy - 1) / edge->dy : 0;
    edge->x += n * edge->stepX + corrections * edge->signX;
    edge->error = static_cast<int>(total - corrections * edge->dy);
}

void InactiveEdge(WideEdge *edge) {
    edge->height = 0;
    edge->x = -32767;
    edge->stepX = 0;
    edge->signX = 0;
    edge->error = -1;
    edge->dx = 0;
    edge->dy = 0;
}
