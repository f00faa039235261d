// Regions: sets of pixels stored as y-x banded lists of boxes with a bounding box.
//
// Window clip lists and border clips, exposed areas, GC clip masks, shapes and backing-store
// areas are regions. Most are a single box, which needs no allocation; the operations test
// extents first so that single boxes stay cheap.
//
// Invariants of every region an operation returns (RegionAppendBoxes alone leaves its
// destination unfinished until RegionValidateBoxes):
// - data == nullptr: the region is exactly extents, a non-empty box.
// - data == &RegionEmptyData: the region is empty; extents.x2 == extents.x1 and
//   extents.y2 == extents.y1.
// - otherwise data holds at least two non-empty boxes in bands: a band is a run of boxes with
//   the same y1 and y2; bands are ordered by y1 and do not overlap vertically; within a band
//   the boxes are ordered by x1 and neither overlap nor touch; two vertically adjacent bands
//   never have the same x1, x2 pairs (they are coalesced into one). extents is the bounding
//   box of the boxes.
// A region record with an empty data block of its own (allocated, no box in use) is also
// empty; it comes from RegionNew/RegionInitInPlace with a size hint.
//
// Memory: records and blocks come from ServerAlloc. Allocations a caller could not recover
// from (records, growth, copies, validation work areas) are made with MustHaveMemory set, so
// their failure is the fatal error "Out of memory"; every operation therefore returns true.
#pragma once

#include <cstdint>
#include <span>

#include "core/geometry.h"

// The pixels x1 <= x < x2, y1 <= y < y2. Empty when x1 >= x2 or y1 >= y2.
struct Box {
    std::int16_t x1;
    std::int16_t y1;
    std::int16_t x2;
    std::int16_t y2;
};
static_assert(sizeof(Box) == 8);

// The head of a region's box block; `size` boxes follow it in the same allocation
// (8 + 8 * size bytes).
struct RegionData {
    std::int32_t size;     // boxes allocated; 0 only for RegionEmptyData
    std::int32_t numRects; // boxes in use, in y-x banded order once the region is valid
};
static_assert(sizeof(RegionData) == 8);

struct Region {
    Box extents;      // bounding box of the region
    RegionData *data; // null: one box (extents); &RegionEmptyData: empty; else the boxes
};
using RegionPtr = Region *;

// The one shared empty block (both counts 0). Never freed and never written.
extern RegionData RegionEmptyData;

// Coordinates stay within -RegionCoordinateLimit .. RegionCoordinateLimit when translated or
// converted from rectangles.
constexpr int RegionCoordinateLimit = 32767;

// Results of RegionContainsRect.
constexpr int RectangleOut = 0;  // no pixel of the box is in the region
constexpr int RectangleIn = 1;   // every pixel of the box is in the region
constexpr int RectanglePart = 2; // some are, some are not

// The GC clip kind of a rectangle list the client declared y-x banded (RegionFromRectangles).
constexpr int RegionOrderYXBanded = 18;

// The boxes of a valid data block.
inline Box *RegionBoxPtr(RegionData *data) {
    return reinterpret_cast<Box *>(data + 1);
}
inline const Box *RegionBoxPtr(const RegionData *data) {
    return reinterpret_cast<const Box *>(data + 1);
}
inline int RegionNumRects(const Region *region) {
    return region->data != nullptr ? region->data->numRects : 1;
}
// The region's boxes in banded order: its extents when it has no data, nothing when empty.
inline std::span<const Box> RegionBoxes(const Region *region) {
    if (region->data == nullptr) {
        return {&region->extents, 1};
    }
    return {RegionBoxPtr(region->data), static_cast<std::size_t>(region->data->numRects)};
}

// A new region: the box (empty when box is null or the box is empty); without a box, room for
// `size` boxes is reserved when size > 1 (the reservation may fail: the region is then
// simply empty with the shared block). Free with RegionFree.
[[nodiscard]] Region *RegionNew(const Box *box, int size);
// The same on a record the caller owns; undo with RegionUninit.
void RegionInitInPlace(Region *region, const Box *box, int size);
// Frees the region's block (unless shared) and the record. Null is allowed.
void RegionFree(Region *region);
// Frees the region's block (unless shared); the record is left as a one-box region and must be
// initialised again before further use.
void RegionUninit(Region *region);
// dst := src (nothing when both are the same record). Reuses dst's block when it is big enough.
bool RegionCopyFrom(Region *dst, const Region *src);

// dst := reg1 ∩ reg2. dst may be reg1 or reg2.
bool RegionIntersection(Region *dst, const Region *reg1, const Region *reg2);
// dst := reg1 ∪ reg2. dst may be reg1 or reg2.
bool RegionUnion(Region *dst, const Region *reg1, const Region *reg2);
// dst := minuend − subtrahend. dst may be either.
bool RegionSubtraction(Region *dst, const Region *minuend, const Region *subtrahend);
// dst := box − region. dst may be region.
bool RegionInverse(Region *dst, const Region *region, const Box *box);
// region := the box (empty when the box is empty).
void RegionResetToBox(Region *region, const Box *box);
// Moves the region by (dx, dy); whatever would leave -32767 .. 32767 is cut off.
void RegionTranslateClamped(Region *region, int dx, int dy);
// RectangleOut, RectangleIn or RectanglePart for the pixels of box.
[[nodiscard]] int RegionContainsRect(const Region *region, const Box *box);
// True when pixel (x, y) is in the region; then *box (when not null) is the region's box
// holding it.
[[nodiscard]] bool RegionPointIn(const Region *region, int x, int y, Box *box);
[[nodiscard]] bool RegionNotEmpty(const Region *region);
// region := empty (its block freed unless shared).
void RegionMakeEmpty(Region *region);
[[nodiscard]] Box RegionExtents(const Region *region);

// Collecting boxes in any order: append the boxes of src to dst (dst is not valid afterwards
// unless src happened to follow or precede dst in banded order), then make dst valid once with
// RegionValidateBoxes. dst and src must be different records.
bool RegionAppendBoxes(Region *dst, const Region *src);
// Makes a region whose boxes are in any order and may overlap valid. *overlap (not null) tells
// whether any two boxes overlapped.
bool RegionValidateBoxes(Region *region, bool *overlap);
// A new valid region of the protocol rectangles (ordering: a GC clip kind; only
// RegionOrderYXBanded is used, and such a list is still checked and sorted out when it is not
// strictly banded). Coordinates past 32767 are cut off; empty rectangles are dropped.
[[nodiscard]] Region *RegionFromRectangles(std::span<const xRectangle> rectangles, int ordering);
// Sets the extents from the boxes.
void RegionRecomputeExtents(Region *region);
// Makes room for n more boxes (n = 1: grow by the used count, at most 250 at a time above 500
// boxes). A region without data gets a block holding its extents as first box.
bool RegionGrowBoxes(Region *region, int n);

// Band routine of RegionBandOperator: appends to dst the boxes for rows y1 .. y2 of the two
// bands [band1, band1End) and [band2, band2End) (both non-empty); sets *overlap when it finds
// overlapping boxes it merges, and never clears it.
using RegionBandRoutine = bool (*)(Region *dst, const Box *band1, const Box *band1End,
                                   const Box *band2, const Box *band2End, int y1, int y2,
                                   bool *overlap);
// The engine of union, intersection and difference: walks the bands of reg1 and reg2 in y
// order, keeps the rows of reg1 outside reg2 when keep1 (likewise keep2), runs the band
// routine on the rows they share, coalesces bands and normalises dst (shared empty block, or
// no data for one box). dst's extents are left to the caller unless the result has at most one
// box. dst may be reg1 or reg2.
bool RegionBandOperator(Region *dst, const Region *reg1, const Region *reg2,
                        RegionBandRoutine bandRoutine, bool keep1, bool keep2, bool *overlap);
// The same result (boxes, bands and all), walking only the bands of the operand with more
// boxes that share rows with the other's extents: its bands above and below those are kept as
// they are (or dropped, when its rows outside the other are not kept), and the bands at the two
// seams coalesced as the full walk would. Taking one window's box from a clip list of a
// thousand bands thus touches the few bands beside the box. Union, intersection, subtraction
// and inverse go this way.
bool RegionBandOperatorLocal(Region *dst, const Region *reg1, const Region *reg2,
                             RegionBandRoutine bandRoutine, bool keep1, bool keep2,
                             bool *overlap);

// Sorts the spans (points[i], widths[i]) by y, and by x within a row. Both spans have the same
// length.
void SortSpans(std::span<xPoint> points, std::span<std::int32_t> widths);
// The device layer's entry: the same.
void SortSpanList(std::span<xPoint> points, std::span<std::int32_t> widths);
