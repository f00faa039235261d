// Region records, their box blocks, and the operations that need no band walk.
#include "core/regions/region.h"

#include <algorithm>
#include <cstring>

#include "core/assert.h"
#include "core/regions/region_private.h"
#include "os/alloc.h"
#include "os/log.h"

RegionData RegionEmptyData = {0, 0};

namespace {

long DataBytes(std::int64_t size) {
    return static_cast<long>(sizeof(RegionData) + size * static_cast<std::int64_t>(sizeof(Box)));
}

// A region can only grow past RegionMaxBoxes by exhausting memory long before; treat it as that.
void CheckSizeMustHave(std::int64_t size) {
    if (size > RegionMaxBoxes) {
        ReportFatalServerError("Out of memory");
    }
}

RegionData *ReallocDataMustHave(RegionData *data, std::int64_t size) {
    CheckSizeMustHave(size);
    auto *grown = static_cast<RegionData *>(RegionReallocMustHave(data, DataBytes(size)));
    grown->size = static_cast<std::int32_t>(size);
    return grown;
}

bool BoxIsEmpty(const Box *box) {
    return box->x1 >= box->x2 || box->y1 >= box->y2;
}

void SetEmpty(Region *region) {
    RegionFreeData(region);
    region->data = &RegionEmptyData;
    region->extents.x2 = region->extents.x1;
    region->extents.y2 = region->extents.y1;
}

bool ExtentsOverlap(const Box &a, const Box &b) {
    return a.x2 > b.x1 && a.x1 < b.x2 && a.y2 > b.y1 && a.y1 < b.y2;
}

bool ExtentsContain(const Box &outer, const Box &inner) {
    return outer.x1 <= inner.x1 && outer.x2 >= inner.x2 && outer.y1 <= inner.y1 &&
           outer.y2 >= inner.y2;
}

std::int16_t ClampCoordinate(std::int64_t value) {
    return static_cast<std::int16_t>(
        std::clamp<std::int64_t>(value, -RegionCoordinateLimit, RegionCoordinateLimit));
}

bool OutsideLimits(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
    return x2 <= -RegionCoordinateLimit || y2 <= -RegionCoordinateLimit ||
           x1 >= RegionCoordinateLimit || y1 >= RegionCoordinateLimit;
}

} // namespace

void *RegionAllocMustHave(long bytes) {
    TX_ASSERT(bytes > 0);
    int saved = MustHaveMemory;
    MustHaveMemory = 1;
    void *block = ServerAlloc(bytes);
    MustHaveMemory = saved;
    TX_ASSERT(block != nullptr);
    return block;
}

void *RegionReallocMustHave(void *block, long bytes) {
    TX_ASSERT(bytes > 0);
    int saved = MustHaveMemory;
    MustHaveMemory = 1;
    void *grown = ServerRealloc(block, bytes);
    MustHaveMemory = saved;
    TX_ASSERT(grown != nullptr);
    return grown;
}

RegionData *RegionAllocDataMustHave(std::int64_t size) {
    TX_ASSERT(size > 0);
    CheckSizeMustHave(size);
    auto *data = static_cast<RegionData *>(RegionAllocMustHave(DataBytes(size)));
    data->size = static_cast<std::int32_t>(size);
    data->numRects = 0;
    return data;
}

void RegionFreeData(Region *region) {
    if (RegionOwnsData(region)) {
        ServerFree(region->data);
    }
}

bool RegionGrowBoxes(Region *region, int n) {
    TX_ASSERT(n > 0);
    if (region->data == nullptr) {
        RegionData *data = RegionAllocDataMustHave(static_cast<std::int64_t>(n) + 1);
        RegionBoxPtr(data)[0] = region->extents;
        data->numRects = 1;
        region->data = data;
        return true;
    }
    if (region->data->size == 0) {
        region->data = RegionAllocDataMustHave(n);
        return true;
    }
    std::int64_t used = region->data->numRects;
    std::int64_t more = n;
    if (n == 1) {
        // Double, but never by more than 250 boxes at a time for large regions.
        more = used > 500 ? 250 : std::max<std::int64_t>(used, 1);
    }
    region->data = ReallocDataMustHave(region->data, used + more);
    return true;
}

void RegionReserve(Region *region, int count) {
    TX_ASSERT(region->data != nullptr);
    if (static_cast<std::int64_t>(region->data->numRects) + count > region->data->size) {
        RegionGrowBoxes(region, count);
    }
}

void RegionAddBox(Region *region, int x1, int y1, int x2, int y2) {
    TX_ASSERT(region->data != nullptr && x1 < x2 && y1 < y2);
    if (region->data->numRects == region->data->size) {
        RegionGrowBoxes(region, 1);
    }
    Box &box = RegionBoxPtr(region->data)[region->data->numRects++];
    box = {static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1),
           static_cast<std::int16_t>(x2), static_cast<std::int16_t>(y2)};
}

int RegionCoalesceBand(Region *region, int prevStart, int curStart) {
    int count = curStart - prevStart;
    if (count == 0 || count != region->data->numRects - curStart) {
        return curStart;
    }
    Box *prev = RegionBoxPtr(region->data) + prevStart;
    Box *cur = RegionBoxPtr(region->data) + curStart;
    if (prev->y2 != cur->y1) {
        return curStart;
    }
    for (int i = 0; i < count; ++i) {
        if (prev[i].x1 != cur[i].x1 || prev[i].x2 != cur[i].x2) {
            return curStart;
        }
    }
    for (int i = 0; i < count; ++i) {
        prev[i].y2 = cur[0].y2;
    }
    region->data->numRects -= count;
    return prevStart;
}

void RegionCoalesceAll(Region *region) {
    Box *boxes = RegionBoxPtr(region->data);
    int total = region->data->numRects;
    // Bands are moved down over boxes already merged; the write position never passes the read
    // position.
    int prevBand = 0;
    region->data->numRects = 0;
    for (int start = 0; start < total;) {
        int end = start + 1;
        while (end < total && boxes[end].y1 == boxes[start].y1) {
            ++end;
        }
        int curBand = region->data->numRects;
        std::memmove(boxes + curBand, boxes + start, sizeof(Box) * (end - start));
        region->data->numRects += end - start;
        prevBand = RegionCoalesceBand(region, prevBand, curBand);
        start = end;
    }
}

void RegionNormalise(Region *region) {
    int count = region->data->numRects;
    if (count == 0) {
        SetEmpty(region);
        return;
    }
    if (count == 1) {
        region->extents = RegionBoxPtr(region->data)[0];
        RegionFreeData(region);
        region->data = nullptr;
        return;
    }
    if (count < region->data->size / 2 && region->data->size > 50) {
        // Not must-have: when the smaller block cannot be had, the larger one stays.
        auto *shrunk = static_cast<RegionData *>(ServerRealloc(region->data, DataBytes(count)));
        if (shrunk != nullptr) {
            shrunk->size = count;
            region->data = shrunk;
        }
    }
}

void RegionInitInPlace(Region *region, const Box *box, int size) {
    if (box != nullptr && !BoxIsEmpty(box)) {
        region->extents = *box;
        region->data = nullptr;
        return;
    }
    region->extents = box != nullptr ? Box{box->x1, box->y1, box->x1, box->y1} : Box{0, 0, 0, 0};
    region->data = &RegionEmptyData;
    if (box == nullptr && size > 1 && size <= RegionMaxBoxes) {
        // Only a hint: without the block the region is just as empty.
        auto *data = static_cast<RegionData *>(ServerAlloc(DataBytes(size)));
        if (data != nullptr) {
            data->size = size;
            data->numRects = 0;
            region->data = data;
        }
    }
}

Region *RegionNew(const Box *box, int size) {
    auto *region = static_cast<Region *>(RegionAllocMustHave(sizeof(Region)));
    RegionInitInPlace(region, box, size);
    return region;
}

void RegionUninit(Region *region) {
    RegionFreeData(region);
    region->data = nullptr;
}

void RegionFree(Region *region) {
    if (region == nullptr) {
        return;
    }
    RegionFreeData(region);
    ServerFree(region);
}

bool RegionCopyFrom(Region *dst, const Region *src) {
    if (dst == src) {
        return true;
    }
    dst->extents = src->extents;
    if (src->data == nullptr || src->data->numRects == 0) {
        RegionFreeData(dst);
        dst->data = src->data == nullptr ? nullptr : &RegionEmptyData;
        return true;
    }
    int count = src->data->numRects;
    if (!RegionOwnsData(dst) || dst->data->size < count) {
        RegionFreeData(dst);
        dst->data = RegionAllocDataMustHave(count);
    }
    dst->data->numRects = count;
    std::memmove(RegionBoxPtr(dst->data), RegionBoxPtr(src->data), sizeof(Box) * count);
    return true;
}

void RegionResetToBox(Region *region, const Box *box) {
    RegionFreeData(region);
    RegionInitInPlace(region, box, 0);
}

void RegionMakeEmpty(Region *region) {
    SetEmpty(region);
}

bool RegionNotEmpty(const Region *region) {
    return region->data == nullptr || region->data->numRects != 0;
}

Box RegionExtents(const Region *region) {
    return region->extents;
}

void RegionRecomputeExtents(Region *region) {
    if (region->data == nullptr) {
        return;
    }
    if (region->data->numRects == 0) {
        region->extents.x2 = region->extents.x1;
        region->extents.y2 = region->extents.y1;
        return;
    }
    const Box *boxes = RegionBoxPtr(region->data);
    int count = region->data->numRects;
    Box extents = {boxes[0].x1, boxes[0].y1, boxes[0].x2, boxes[count - 1].y2};
    for (int i = 1; i < count; ++i) {
        extents.x1 = std::min(extents.x1, boxes[i].x1);
        extents.x2 = std::max(extents.x2, boxes[i].x2);
    }
    region->extents = extents;
}

void RegionTranslateClamped(Region *region, int dx, int dy) {
    const std::int64_t x1 = static_cast<std::int64_t>(region->extents.x1) + dx;
    const std::int64_t y1 = static_cast<std::int64_t>(region->extents.y1) + dy;
    const std::int64_t x2 = static_cast<std::int64_t>(region->extents.x2) + dx;
    const std::int64_t y2 = static_cast<std::int64_t>(region->extents.y2) + dy;
    const std::int64_t limit = RegionCoordinateLimit;
    if (!RegionNotEmpty(region)) {
        region->extents = {ClampCoordinate(x1), ClampCoordinate(y1), ClampCoordinate(x1),
                           ClampCoordinate(y1)};
        return;
    }
    if (x1 >= -limit && y1 >= -limit && x2 <= limit && y2 <= limit) {
        region->extents = {static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1),
                           static_cast<std::int16_t>(x2), static_cast<std::int16_t>(y2)};
        if (region->data != nullptr) {
            Box *boxes = RegionBoxPtr(region->data);
            for (int i = 0; i < region->data->numRects; ++i) {
                boxes[i].x1 = static_cast<std::int16_t>(boxes[i].x1 + dx);
                boxes[i].y1 = static_cast<std::int16_t>(boxes[i].y1 + dy);
                boxes[i].x2 = static_cast<std::int16_t>(boxes[i].x2 + dx);
                boxes[i].y2 = static_cast<std::int16_t>(boxes[i].y2 + dy);
            }
        }
        return;
    }
    if (OutsideLimits(x1, y1, x2, y2)) {
        region->extents = {ClampCoordinate(x1), ClampCoordinate(y1), ClampCoordinate(x1),
                           ClampCoordinate(y1)};
        SetEmpty(region);
        return;
    }
    region->extents = {ClampCoordinate(x1), ClampCoordinate(y1), ClampCoordinate(x2),
                       ClampCoordinate(y2)};
    if (region->data == nullptr) {
        return;
    }
    Box *boxes = RegionBoxPtr(region->data);
    int kept = 0;
    for (int i = 0; i < region->data->numRects; ++i) {
        const std::int64_t bx1 = static_cast<std::int64_t>(boxes[i].x1) + dx;
        const std::int64_t by1 = static_cast<std::int64_t>(boxes[i].y1) + dy;
        const std::int64_t bx2 = static_cast<std::int64_t>(boxes[i].x2) + dx;
        const std::int64_t by2 = static_cast<std::int64_t>(boxes[i].y2) + dy;
        if (OutsideLimits(bx1, by1, bx2, by2)) {
            continue;
        }
        boxes[kept++] = {ClampCoordinate(bx1), ClampCoordinate(by1), ClampCoordinate(bx2),
                         ClampCoordinate(by2)};
    }
    region->data->numRects = kept;
    // Cutting boxes off at the edge can leave neighbouring bands alike, and the extents may have
    // reached the limit through boxes that are gone.
    RegionCoalesceAll(region);
    RegionNormalise(region);
    RegionRecomputeExtents(region);
}

int RegionContainsRect(const Region *region, const Box *box) {
    const int count = RegionNumRects(region);
    if (count == 0 || !ExtentsOverlap(region->extents, *box)) {
        return RectangleOut;
    }
    if (count == 1) {
        return ExtentsContain(region->extents, *box) ? RectangleIn : RectanglePart;
    }
    // Scan the box row band by row band from its top-left corner; (x, y) is the first pixel of
    // the box not yet known to be covered.
    bool partIn = false;
    bool partOut = false;
    int x = box->x1;
    int y = box->y1;
    const Box *boxes = RegionBoxPtr(region->data);
    for (int i = 0; i < count; ++i) {
        const Box &b = boxes[i];
        if (b.y2 <= y) {
            continue; // a band above the scan row
        }
        if (b.y1 > y) {
            partOut = true; // rows between bands are missing
            if (partIn || b.y1 >= box->y2) {
                break;
            }
            y = b.y1;
        }
        if (b.x2 <= x) {
            continue; // left of the scan point
        }
        if (b.x1 > x) {
            partOut = true; // a gap before this box
            if (partIn) {
                break;
            }
        }
        if (b.x1 < box->x2) {
            partIn = true;
            if (partOut) {
                break;
            }
        }
        if (b.x2 >= box->x2) {
            y = b.y2; // this band covers the rest of the row
            if (y >= box->y2) {
                break;
            }
            x = box->x1;
        } else {
            partOut = true; // the band stops short of the box's right edge
            break;
        }
    }
    if (!partIn) {
        return RectangleOut;
    }
    return y < box->y2 ? RectanglePart : RectangleIn;
}

bool RegionPointIn(const Region *region, int x, int y, Box *box) {
    const int count = RegionNumRects(region);
    const Box &e = region->extents;
    if (count == 0 || x < e.x1 || x >= e.x2 || y < e.y1 || y >= e.y2) {
        return false;
    }
    if (count == 1) {
        if (box != nullptr) {
            *box = e;
        }
        return true;
    }
    const Box *boxes = RegionBoxPtr(region->data);
    for (int i = 0; i < count; ++i) {
        const Box &b = boxes[i];
        if (y >= b.y2) {
            continue;
        }
        if (y < b.y1 || x < b.x1) {
            return false;
        }
        if (x >= b.x2) {
            continue;
        }
        if (box != nullptr) {
            *box = b;
        }
        return true;
    }
    return false;
}
