// Private to the wide-line code: the span buffer of one piece, the pixel switch for pieces
// drawn straight to the device, and edge stepping.
#pragma once

#include <cstdint>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "drawing/clip_box.h"
#include "drawing/wide_line.h"

// Spans of one piece, in screen coordinates when the GC translates. Positions outside the
// 16-bit coordinate space are cut off instead of wrapping.
// Only the part inside the clip box is kept: rows and columns the drawable cannot show are
// dropped as they are made.
struct PieceSpans {
    xPoint *points = nullptr;
    int *widths = nullptr;
    int capacity = 0;
    int count = 0;
    SpanClipBox clip{-32768, -32768, 32768, 32768};
};

// Room for capacity spans, kept inside the drawable's clip box.
bool AllocPieceSpans(PieceSpans *spans, long capacity, const DrawableHeader *drawable,
                     const GCRecord *gc);
// The span x .. x + width - 1 of row y, cut to the clip box.
void AddPieceSpan(PieceSpans *spans, std::int64_t x, std::int64_t y, std::int64_t width);

// Switches the GC's foreground to pixel for one piece drawn straight to the device.
class PixelSwitch {
  public:
    PixelSwitch(DrawableHeader *drawable, GCRecord *gc, std::uint32_t pixel)
        : drawable_(drawable), gc_(gc), saved_(gc->fgPixel), switched_(pixel != gc->fgPixel) {
        if (switched_) {
            Set(pixel);
        }
    }
    ~PixelSwitch() {
        if (switched_) {
            Set(saved_);
        }
    }
    PixelSwitch(const PixelSwitch &) = delete;
    PixelSwitch &operator=(const PixelSwitch &) = delete;

  private:
    void Set(std::uint32_t pixel) {
        ChangeGCVal value{};
        value.val = pixel;
        (void)ChangeGCWithPointers(gc_, GCForeground, &value, 0);
        ValidateGC(drawable_, gc_);
    }
    DrawableHeader *drawable_;
    GCRecord *gc_;
    std::uint32_t saved_;
    bool switched_;
};

// Steps along the segments of a polyline of count >= 1 points, passing over those of no length.
// (x2, y2) is the end of the segment, and after the walk the last point.
struct PolylineWalk {
    PolylineWalk(int mode, int count, const xPoint *points)
        : x2(points[0].x), y2(points[0].y), mode_(mode), count_(count), points_(points) {}
    // Moves to the next segment of some length; false at the end.
    bool Next() {
        while (++index_ < count_) {
            x1 = x2;
            y1 = y2;
            x2 = points_[index_].x;
            y2 = points_[index_].y;
            if (mode_ == CoordModePrevious) {
                x2 += x1;
                y2 += y1;
            }
            if (x1 != x2 || y1 != y2) {
                return true;
            }
        }
        return false;
    }
    // True when the segment ends at the last point.
    [[nodiscard]] bool AtLastPoint() const { return index_ == count_ - 1; }

    int x1 = 0;
    int y1 = 0;
    int x2;
    int y2;

  private:
    int mode_;
    int count_;
    const xPoint *points_;
    int index_ = 0;
};

// Hands the spans of a piece on: to the device under the pixel switch, or to a span group.
void FinishPiece(DrawableHeader *drawable, GCRecord *gc, std::uint32_t pixel,
                 LineSpanGroups *groups, PieceSpans *spans);
void StepEdge(WideEdge *edge);
// n steps at once, exactly as n calls of StepEdge.
void StepEdgeBy(WideEdge *edge, std::int64_t n);
// An edge that never clips.
void InactiveEdge(WideEdge *edge);
