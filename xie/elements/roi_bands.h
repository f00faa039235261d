// The ROI rectangle band builder: a list of signed 32-bit boxes that the client's rectangles
// fill in any order, turned into y-x banded form (bands of equal top and bottom in increasing y,
// disjoint and non-touching boxes in increasing x inside a band, vertically touching bands with
// the same x-intervals merged) and written as the RoiRunList that process domains read.
#pragma once

#include <cstdint>

struct RoiBox {
    std::int32_t x1;
    std::int32_t y1;
    std::int32_t x2; // exclusive
    std::int32_t y2; // exclusive

    bool operator==(const RoiBox &) const = default;
};
static_assert(sizeof(RoiBox) == 16);

// Boxes in the XIE allocator; capacity grows only as boxes arrive, so a client's rectangle
// count never reserves memory by itself.
struct RoiBoxList {
    RoiBox extents;      // after banding: the bounding box, (0, 0, 0, 0) when empty
    std::uint32_t count; // boxes held
    std::uint32_t capacity;
    RoiBox *boxes; // XieMalloc'd, null while capacity is 0
};

// A client rectangle as it arrives (server byte order).
struct RoiRectangle {
    std::int32_t x;
    std::int32_t y;
    std::uint32_t width;
    std::uint32_t height;
};
static_assert(sizeof(RoiRectangle) == 16);

// An empty list with room for min(expected, a modest first block) boxes; null without memory.
[[nodiscard]] RoiBoxList *NewRoiBoxList(std::uint32_t expected);
// Frees the array and the list; null is accepted.
void FreeRoiBoxList(RoiBoxList *list);
// Room for n more boxes: by n when n > 1, else by the count (by 250 above 500 boxes), at
// least 16. False without memory (the list is unchanged).
[[nodiscard]] bool GrowRoiBoxList(RoiBoxList *list, std::uint32_t n);
// Appends one box, growing when full. False without memory.
[[nodiscard]] bool AppendRoiBox(RoiBoxList *list, const RoiBox &box);
// x1 = x, y1 = y, x2 = x + width, y2 = y + height, computed in 64 bits and clamped to
// INT32_MAX so that no box comes out inverted.
[[nodiscard]] RoiBox RectangleToBox(const RoiRectangle &rectangle);
// Bands the list in place: the union of its non-empty boxes in y-x banded form with the
// extents set. overlap (may be null) tells whether two boxes overlapped (touching is not
// overlapping). False without memory (the list is then unchanged).
[[nodiscard]] bool BuildRoiBands(RoiBoxList *list, bool *overlap);

// Bytes of the RoiRunList of a banded list: 24 + 12 x bands + 8 x boxes, where an empty list
// is written as one band of one empty run.
[[nodiscard]] std::uint64_t RoiRunListSize(const RoiBoxList *list);
// Writes the RoiRunList of a banded list into out (RoiRunListSize bytes).
void WriteRoiRunList(const RoiBoxList *list, std::uint8_t *out);
