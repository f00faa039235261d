// The span buffer, pixel switch and edge stepping shared by the wide-line pieces.
#include "drawing/wide_piece.h"

#include <algorithm>
#include <cstdint>

#include "os/alloc.h"

bool AllocPieceSpans(PieceSpans *spans, long capacity) {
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
    if (spans->count >= spans->capacity || width <= 0 || y < -32768 || y > 32767) {
        return;
    }
    std::int64_t right = x + width - 1;
    if (right < -32768 || x > 32767) {
        return;
    }
    x = std::max<std::int64_t>(x, -32768);
    right = std::min<std::int64_t>(right, 32767);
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

void InactiveEdge(WideEdge *edge) {
    edge->height = 0;
    edge->x = -32767;
    edge->stepX = 0;
    edge->signX = 0;
    edge->error = -1;
    edge->dx = 0;
    edge->dy = 0;
}
