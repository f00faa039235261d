// Helpers shared by the region files; not for other modules.
#pragma once

#include <cstdint>

#include "core/regions/region.h"

// Most boxes one block can hold: its byte size must fit a 32-bit count.
constexpr std::int64_t RegionMaxBoxes =
    (INT32_MAX - static_cast<std::int64_t>(sizeof(RegionData))) /
    static_cast<std::int64_t>(sizeof(Box));

// ServerAlloc and ServerRealloc with MustHaveMemory set around them: never null.
[[nodiscard]] void *RegionAllocMustHave(long bytes);
[[nodiscard]] void *RegionReallocMustHave(void *block, long bytes);

// A block for `size` boxes (1 .. any), numRects 0, with MustHaveMemory set around the
// allocation: never null (a size past RegionMaxBoxes is the same fatal "Out of memory").
[[nodiscard]] RegionData *RegionAllocDataMustHave(std::int64_t size);

// True when the region's block is its own (neither absent nor the shared empty block).
inline bool RegionOwnsData(const Region *region) {
    return region->data != nullptr && region->data->size != 0;
}
// Frees the region's own block and leaves data untouched for the caller to set.
void RegionFreeData(Region *region);

// Appends one box (growing by doubling). The region must have a block (shared or its own).
void RegionAddBox(Region *region, int x1, int y1, int x2, int y2);
// Makes room for `count` more boxes when the block has less.
void RegionReserve(Region *region, int count);

// The band starting at curStart is the last of the region's boxes; when the band starting at
// prevStart ends where it begins and has the same x1, x2 pairs, the two become one. Returns the
// start of the region's last band (prevStart after a merge, else curStart).
int RegionCoalesceBand(Region *region, int prevStart, int curStart);
// Coalesces every pair of adjacent equal bands of a region with data whose boxes are banded.
void RegionCoalesceAll(Region *region);
// After boxes were built in a region's block: no box gives the shared empty block (empty
// extents), one box becomes the extents without data, and a block used below half of more
// than 50 boxes is shrunk (a failed shrink keeps the larger block).
void RegionNormalise(Region *region);

// The union band routine (also used to merge the partial regions of RegionValidateBoxes).
bool RegionUnionBand(Region *dst, const Box *band1, const Box *band1End, const Box *band2,
                     const Box *band2End, int y1, int y2, bool *overlap);
// The intersection and difference band routines (the tests compare the walks with them).
bool RegionIntersectBand(Region *dst, const Box *band1, const Box *band1End, const Box *band2,
                         const Box *band2End, int y1, int y2, bool *overlap);
bool RegionSubtractBand(Region *dst, const Box *minuend, const Box *minuendEnd,
                        const Box *subtrahend, const Box *subtrahendEnd, int y1, int y2,
                        bool *overlap);
