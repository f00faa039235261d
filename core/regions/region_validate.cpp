// Regions from boxes in any order: appending, validation and conversion of protocol rectangle
// lists.
#include <algorithm>
#include <cstring>

#include "core/assert.h"
#include "core/regions/region.h"
#include "core/regions/region_private.h"
#include "os/alloc.h"

namespace {

// One of the valid regions the sorted boxes are scattered into, with the starts of its last two
// bands for coalescing.
struct PartialRegion {
    Region reg;
    int prevBand;
    int curBand;
};

bool ExtentsValid(const Box &extents) {
    return extents.x1 < extents.x2;
}

bool SameBand(const Box &a, const Box &b) {
    return a.y1 == b.y1 && a.y2 == b.y2;
}

// By y1, then x1. The list may come from a client, so the sort must stay O(n log n) on any
// input; the order of boxes with the same corner does not matter to the result.
void SortBoxes(Box *boxes, int count) {
    std::sort(boxes, boxes + count,
              [](const Box &a, const Box &b) { return a.y1 != b.y1 ? a.y1 < b.y1 : a.x1 < b.x1; });
}

void WidenExtents(Box *extents, const Box &other) {
    extents->x1 = std::min(extents->x1, other.x1);
    extents->y1 = std::min(extents->y1, other.y1);
    extents->x2 = std::max(extents->x2, other.x2);
    extents->y2 = std::max(extents->y2, other.y2);
}

// True when the boxes already form valid bands (apart from coalescing): sorted, bands not
// overlapping vertically, boxes in a band sorted and neither overlapping nor touching.
bool StrictlyBanded(const Box *boxes, int count) {
    for (int i = 1; i < count; ++i) {
        const Box &prev = boxes[i - 1];
        const Box &box = boxes[i];
        if (box.y1 == prev.y1) {
            if (box.y2 != prev.y2 || box.x1 <= prev.x2) {
                return false;
            }
        } else if (box.y1 < prev.y2) {
            return false;
        }
    }
    return true;
}

// The protocol rectangle as a box cut off at 32767; false when nothing of it is left.
bool RectangleToBox(const xRectangle &rect, Box *box) {
    const int x2 = std::min(rect.x + static_cast<int>(rect.width), RegionCoordinateLimit);
    const int y2 = std::min(rect.y + static_cast<int>(rect.height), RegionCoordinateLimit);
    *box = {rect.x, rect.y, static_cast<std::int16_t>(x2), static_cast<std::int16_t>(y2)};
    return rect.x < x2 && rect.y < y2;
}

// Puts box into the first partial region it can extend in banded order; false when none can.
bool PlaceBox(PartialRegion *parts, int numParts, const Box &box, bool *overlap) {
    for (int j = 0; j < numParts; ++j) {
        Region *reg = &parts[j].reg;
        Box &last = RegionBoxPtr(reg->data)[reg->data->numRects - 1];
        if (SameBand(box, last)) {
            // Sorted by x1, so the box starts at or right of the band's last box.
            if (box.x1 <= last.x2) {
                if (box.x1 < last.x2) {
                    *overlap = true;
                }
                last.x2 = std::max(last.x2, box.x2);
            } else {
                RegionAddBox(reg, box.x1, box.y1, box.x2, box.y2);
            }
            return true;
        }
        if (box.y1 >= last.y2) {
            reg->extents.x2 = std::max(reg->extents.x2, last.x2);
            reg->extents.x1 = std::min(reg->extents.x1, box.x1);
            parts[j].prevBand = RegionCoalesceBand(reg, parts[j].prevBand, parts[j].curBand);
            parts[j].curBand = reg->data->numRects;
            RegionAddBox(reg, box.x1, box.y1, box.x2, box.y2);
            return true;
        }
    }
    return false;
}

} // namespace

bool RegionAppendBoxes(Region *dst, const Region *src) {
    if (dst == src) {
        return true; // the region's own boxes add no pixel
    }
    if (src->data == nullptr && dst->data == &RegionEmptyData) {
        dst->extents = src->extents;
        dst->data = nullptr;
        return true;
    }
    const int count = RegionNumRects(src);
    if (count == 0) {
        return true;
    }
    const int dstCount = RegionNumRects(dst);
    int room = count;
    if (dstCount == 0 && room < 200) {
        room = 200;
    }
    if (dst->data == nullptr ||
        static_cast<std::int64_t>(dst->data->numRects) + room > dst->data->size) {
        RegionGrowBoxes(dst, room);
    }
    const Box *srcBoxes = RegionBoxes(src).data();
    Box *boxes = RegionBoxPtr(dst->data);
    bool prepend = false;
    if (dstCount == 0) {
        dst->extents = src->extents;
    } else if (ExtentsValid(dst->extents)) {
        // Stay valid when src simply follows or precedes dst in banded order.
        const bool srcValid = ExtentsValid(src->extents);
        const Box &srcFirst = srcBoxes[0];
        const Box &srcLast = srcBoxes[count - 1];
        const Box &dstFirst = boxes[0];
        const Box &dstLast = boxes[dstCount - 1];
        if (srcValid && (srcFirst.y1 > dstLast.y2 ||
                         (SameBand(srcFirst, dstLast) && srcFirst.x1 > dstLast.x2))) {
            dst->extents.x1 = std::min(dst->extents.x1, src->extents.x1);
            dst->extents.x2 = std::max(dst->extents.x2, src->extents.x2);
            dst->extents.y2 = src->extents.y2;
        } else if (srcValid && (srcLast.y2 < dstFirst.y1 ||
                                (SameBand(srcLast, dstFirst) && srcLast.x2 < dstFirst.x1))) {
            prepend = true;
            dst->extents.x1 = std::min(dst->extents.x1, src->extents.x1);
            dst->extents.x2 = std::max(dst->extents.x2, src->extents.x2);
            dst->extents.y1 = src->extents.y1;
        } else {
            dst->extents.x2 = dst->extents.x1; // not yet valid
        }
    }
    if (prepend) {
        std::memmove(boxes + count, boxes, sizeof(Box) * dstCount);
        std::memcpy(boxes, srcBoxes, sizeof(Box) * count);
    } else {
        std::memcpy(boxes + dstCount, srcBoxes, sizeof(Box) * count);
    }
    dst->data->numRects += count;
    return true;
}

bool RegionValidateBoxes(Region *region, bool *overlap) {
    *overlap = false;
    if (region->data == nullptr) {
        return true;
    }
    if (region->data->numRects == 0) {
        region->extents.x2 = region->extents.x1;
        region->extents.y2 = region->extents.y1;
        return true;
    }
    if (ExtentsValid(region->extents)) {
        // Appended in banded order: only neighbouring bands may still be alike.
        RegionCoalesceAll(region);
        RegionNormalise(region);
        return true;
    }

    // Boxes written by a caller may include empty ones; they hold no pixel.
    Box *boxes = RegionBoxPtr(region->data);
    int count = 0;
    for (int i = 0; i < region->data->numRects; ++i) {
        if (boxes[i].x1 < boxes[i].x2 && boxes[i].y1 < boxes[i].y2) {
            boxes[count++] = boxes[i];
        }
    }
    region->data->numRects = count;
    if (count == 0) {
        RegionMakeEmpty(region);
        return true;
    }
    SortBoxes(boxes, count);

    // Scatter the sorted boxes into as few valid regions as possible. The first of them reuses
    // the region's own block: it never holds more boxes than have been read, so writing it
    // never overtakes the reading.
    int capacity = 4;
    auto *parts =
        static_cast<PartialRegion *>(RegionAllocMustHave(sizeof(PartialRegion) * capacity));
    int numParts = 1;
    parts[0] = {
        {boxes[0], region->data},
        0, 0
    };
    parts[0].reg.data->numRects = 1;
    for (int i = 1; i < count; ++i) {
        const Box box = boxes[i]; // copied before the first region may write over it
        if (PlaceBox(parts, numParts, box, overlap)) {
            continue;
        }
        if (numParts == capacity) {
            capacity *= 2;
            parts = static_cast<PartialRegion *>(
                RegionReallocMustHave(parts, static_cast<long>(sizeof(PartialRegion)) * capacity));
        }
        PartialRegion &part = parts[numParts++];
        part = {
            {box, nullptr},
            0, 0
        };
        RegionGrowBoxes(&part.reg, (count - i + numParts) / numParts);
    }

    for (int j = 0; j < numParts; ++j) {
        Region *reg = &parts[j].reg;
        const Box &last = RegionBoxPtr(reg->data)[reg->data->numRects - 1];
        reg->extents.y2 = last.y2;
        reg->extents.x2 = std::max(reg->extents.x2, last.x2);
        RegionCoalesceBand(reg, parts[j].prevBand, parts[j].curBand);
        if (reg->data->numRects == 1) {
            RegionFreeData(reg);
            reg->data = nullptr;
        }
    }

    // Merge the regions pairwise, halving their number each round.
    while (numParts > 1) {
        const int half = numParts / 2;
        const int odd = numParts & 1;
        for (int j = odd; j < half + odd; ++j) {
            Region *reg = &parts[j].reg;
            Region *other = &parts[j + half].reg;
            const Box otherExtents = other->extents;
            const Box extents = reg->extents;
            RegionBandOperator(reg, reg, other, RegionUnionBand, true, true, overlap);
            if (reg->data != nullptr) {
                reg->extents = extents;
                WidenExtents(&reg->extents, otherExtents);
            }
            RegionUninit(other);
        }
        numParts -= half;
    }
    *region = parts[0].reg;
    ServerFree(parts);
    return true;
}

Region *RegionFromRectangles(std::span<const xRectangle> rectangles, int ordering) {
    Region *region = RegionNew(nullptr, 0);
    if (rectangles.empty()) {
        return region;
    }
    if (rectangles.size() == 1) {
        Box box;
        if (RectangleToBox(rectangles[0], &box)) {
            RegionResetToBox(region, &box);
        }
        return region;
    }
    RegionData *data = RegionAllocDataMustHave(static_cast<std::int64_t>(rectangles.size()));
    Box *boxes = RegionBoxPtr(data);
    int count = 0;
    for (const xRectangle &rect : rectangles) {
        if (RectangleToBox(rect, &boxes[count])) {
            ++count;
        }
    }
    if (count == 0) {
        ServerFree(data);
        return region;
    }
    data->numRects = count;
    region->data = data;
    // A list declared banded is still checked: touching, overlapping or uncoalesced boxes are
    // legal in such a list but not in a region.
    if (ordering == RegionOrderYXBanded && StrictlyBanded(boxes, count)) {
        RegionCoalesceAll(region);
        RegionNormalise(region);
        RegionRecomputeExtents(region);
    } else {
        region->extents = {0, 0, 0, 0};
        bool overlap = false;
        RegionValidateBoxes(region, &overlap);
    }
    return region;
}
