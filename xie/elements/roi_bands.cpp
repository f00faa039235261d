// The ROI rectangle band builder. Banding unites banded lists pairwise: two lists are walked
// band by band in y, a y-range only one of them covers keeps that list's intervals, a range
// both cover gets the union of both bands' intervals, and a band that repeats the intervals of
// the band just above it (touching it) only extends that band. Every array is the XIE
// allocator's, so running out of memory is the flo's FloAlloc, never the server's end.
#include "xie/elements/roi_bands.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "xie/protocol/xie_protocol.h"

namespace {

constexpr std::uint32_t FirstBlock = 256;
constexpr std::uint32_t MaxBoxes = 0x0FFFFFFFU; // boxes x 16 stays below 2^32 bytes

bool Reserve(RoiBox **array, std::uint32_t *capacity, std::uint64_t wanted) {
    if (wanted <= *capacity) {
        return true;
    }
    if (wanted > MaxBoxes) {
        return false;
    }
    auto *grown = static_cast<RoiBox *>(XieRealloc(*array, wanted * sizeof(RoiBox)));
    if (grown == nullptr) {
        return false;
    }
    *array = grown;
    *capacity = static_cast<std::uint32_t>(wanted);
    return true;
}

// A growable array of boxes during banding.
struct BoxArray {
    RoiBox *boxes = nullptr;
    std::uint32_t count = 0;
    std::uint32_t capacity = 0;

    bool Push(const RoiBox &box) {
        if (count == capacity) {
            const std::uint64_t wanted = capacity < 16 ? 16 : std::uint64_t{capacity} * 2;
            if (!Reserve(&boxes, &capacity, std::min<std::uint64_t>(wanted, MaxBoxes)) ||
                count == capacity) {
                return false;
            }
        }
        boxes[count++] = box;
        return true;
    }
};

bool Empty(const RoiBox &box) {
    return box.x1 >= box.x2 || box.y1 >= box.y2;
}

// Appends a band [y1, y2) of the x-sorted intervals, merged into the band above when that band
// touches it and holds the same intervals. previousStart is where the last band begins.
bool EmitBand(BoxArray *out, const RoiBox *boxes, std::uint32_t count, std::int32_t y1,
              std::int32_t y2, std::uint32_t *previousStart) {
    const std::uint32_t start = out->count;
    const std::uint32_t previous = *previousStart;
    if (previous != UINT32_MAX && start - previous == count && out->boxes[previous].y2 == y1) {
        bool same = true;
        for (std::uint32_t i = 0; i < count && same; ++i) {
            same = out->boxes[previous + i].x1 == boxes[i].x1 &&
                   out->boxes[previous + i].x2 == boxes[i].x2;
        }
        if (same) {
            for (std::uint32_t i = 0; i < count; ++i) {
                out->boxes[previous + i].y2 = y2;
            }
            return true;
        }
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!out->Push(RoiBox{boxes[i].x1, y1, boxes[i].x2, y2})) {
            return false;
        }
    }
    *previousStart = start;
    return true;
}

// The union along x of two x-sorted bands, into scratch (room for both).
std::uint32_t UnionRoiBand(const RoiBox *a, std::uint32_t na, const RoiBox *b, std::uint32_t nb,
                           RoiBox *scratch, bool *overlap) {
    std::uint32_t count = 0;
    std::uint32_t i = 0;
    std::uint32_t j = 0;
    while (i < na || j < nb) {
        const RoiBox &next = j >= nb || (i < na && a[i].x1 <= b[j].x1) ? a[i++] : b[j++];
        if (count != 0 && next.x1 <= scratch[count - 1].x2) {
            if (next.x1 < scratch[count - 1].x2 && overlap != nullptr) {
                *overlap = true;
            }
            scratch[count - 1].x2 = std::max(scratch[count - 1].x2, next.x2);
        } else {
            scratch[count++] = next;
        }
    }
    return count;
}

// One banded list: boxes [first, last) of an array, walked band by band.
struct BandWalk {
    const RoiBox *boxes;
    std::uint32_t at;
    std::uint32_t end;

    bool Done() const { return at >= end; }
    std::uint32_t BandEnd() const {
        std::uint32_t stop = at;
        while (stop < end && boxes[stop].y1 == boxes[at].y1) {
            ++stop;
        }
        return stop;
    }
};

// Appends the union of two banded lists as one banded list.
bool UnionRoiLists(BoxArray *out, BandWalk a, BandWalk b, RoiBox *scratch, bool *overlap) {
    std::uint32_t previous = UINT32_MAX;
    std::int32_t ybot = std::min(a.boxes[a.at].y1, b.boxes[b.at].y1);
    while (!a.Done() && !b.Done()) {
        const std::uint32_t aEnd = a.BandEnd();
        const std::uint32_t bEnd = b.BandEnd();
        const RoiBox &aBox = a.boxes[a.at];
        const RoiBox &bBox = b.boxes[b.at];
        std::int32_t ytop = aBox.y1;
        if (aBox.y1 < bBox.y1) {
            const std::int32_t top = std::max(aBox.y1, ybot);
            const std::int32_t bottom = std::min(aBox.y2, bBox.y1);
            if (top < bottom &&
                !EmitBand(out, a.boxes + a.at, aEnd - a.at, top, bottom, &previous)) {
                return false;
            }
            ytop = bBox.y1;
        } else if (bBox.y1 < aBox.y1) {
            const std::int32_t top = std::max(bBox.y1, ybot);
            const std::int32_t bottom = std::min(bBox.y2, aBox.y1);
            if (top < bottom &&
                !EmitBand(out, b.boxes + b.at, bEnd - b.at, top, bottom, &previous)) {
                return false;
            }
            ytop = aBox.y1;
        }
        ybot = std::min(aBox.y2, bBox.y2);
        if (ybot > ytop) {
            const std::uint32_t n = UnionRoiBand(a.boxes + a.at, aEnd - a.at, b.boxes + b.at,
                                                 bEnd - b.at, scratch, overlap);
            if (!EmitBand(out, scratch, n, ytop, ybot, &previous)) {
                return false;
            }
        }
        const bool aDone = aBox.y2 == ybot;
        const bool bDone = bBox.y2 == ybot;
        if (aDone) {
            a.at = aEnd;
        }
        if (bDone) {
            b.at = bEnd;
        }
    }
    for (BandWalk *rest : {&a, &b}) {
        while (!rest->Done()) {
            const std::uint32_t stop = rest->BandEnd();
            const RoiBox &first = rest->boxes[rest->at];
            const std::int32_t top = std::max(first.y1, ybot);
            if (top < first.y2 &&
                !EmitBand(out, rest->boxes + rest->at, stop - rest->at, top, first.y2, &previous)) {
                return false;
            }
            rest->at = stop;
        }
    }
    return true;
}

} // namespace

RoiBoxList *NewRoiBoxList(std::uint32_t expected) {
    auto *list = static_cast<RoiBoxList *>(XieCalloc(sizeof(RoiBoxList)));
    if (list == nullptr) {
        return nullptr;
    }
    const std::uint32_t first = std::min(expected, FirstBlock);
    if (first != 0 && !Reserve(&list->boxes, &list->capacity, first)) {
        (void)XieFree(list);
        return nullptr;
    }
    return list;
}

void FreeRoiBoxList(RoiBoxList *list) {
    if (list == nullptr) {
        return;
    }
    (void)XieFree(list->boxes);
    (void)XieFree(list);
}

bool GrowRoiBoxList(RoiBoxList *list, std::uint32_t n) {
    std::uint64_t growth = n;
    if (n <= 1) {
        growth = list->count > 500 ? 250 : list->count;
        growth = std::max<std::uint64_t>(growth, 16);
    }
    return Reserve(&list->boxes, &list->capacity, std::uint64_t{list->count} + growth);
}

bool AppendRoiBox(RoiBoxList *list, const RoiBox &box) {
    if (list->count == list->capacity && !GrowRoiBoxList(list, 1)) {
        return false;
    }
    list->boxes[list->count++] = box;
    return true;
}

RoiBox RectangleToBox(const RoiRectangle &rectangle) {
    const auto clamp = [](std::int64_t value) {
        return static_cast<std::int32_t>(std::min<std::int64_t>(value, INT32_MAX));
    };
    return RoiBox{rectangle.x, rectangle.y, clamp(std::int64_t{rectangle.x} + rectangle.width),
                  clamp(std::int64_t{rectangle.y} + rectangle.height)};
}

bool BuildRoiBands(RoiBoxList *list, bool *overlap) {
    if (overlap != nullptr) {
        *overlap = false;
    }
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < list->count; ++i) {
        if (!Empty(list->boxes[i])) {
            list->boxes[n++] = list->boxes[i];
        }
    }
    list->count = n;
    list->extents = RoiBox{0, 0, 0, 0};
    if (n == 0) {
        return true;
    }
    // Every box starts as a banded list of its own; neighbours are united pairwise, pass by
    // pass, so the work follows the size of the unions, not the square of the box count.
    std::sort(list->boxes, list->boxes + n, [](const RoiBox &a, const RoiBox &b) {
        return a.y1 != b.y1 ? a.y1 < b.y1 : a.x1 < b.x1;
    });
    auto *offsets = static_cast<std::uint32_t *>(XieMalloc((std::size_t{n} + 1) * 4));
    if (offsets == nullptr) {
        return false;
    }
    for (std::uint32_t i = 0; i <= n; ++i) {
        offsets[i] = i;
    }
    BoxArray current{list->boxes, n, list->capacity};
    std::uint32_t lists = n;
    bool ok = true;
    while (lists > 1 && ok) {
        BoxArray next;
        // The widest band either list of a pair can hold bounds the scratch of a band union.
        RoiBox *scratch = static_cast<RoiBox *>(XieMalloc(std::size_t{current.count} * 16));
        ok = scratch != nullptr;
        std::uint32_t out = 0;
        for (std::uint32_t i = 0; i < lists && ok; i += 2) {
            const std::uint32_t begin = next.count;
            if (i + 1 == lists) {
                for (std::uint32_t k = offsets[i]; k < offsets[i + 1] && ok; ++k) {
                    ok = next.Push(current.boxes[k]);
                }
            } else {
                ok = UnionRoiLists(&next, BandWalk{current.boxes, offsets[i], offsets[i + 1]},
                                   BandWalk{current.boxes, offsets[i + 1], offsets[i + 2]}, scratch,
                                   overlap);
            }
            offsets[out++] = begin;
        }
        offsets[out] = next.count;
        (void)XieFree(scratch);
        if (!ok) {
            (void)XieFree(next.boxes);
            break;
        }
        if (current.boxes != list->boxes) {
            (void)XieFree(current.boxes);
        }
        current = next;
        lists = out;
    }
    (void)XieFree(offsets);
    if (!ok) {
        if (current.boxes != list->boxes) {
            (void)XieFree(current.boxes);
        }
        return false;
    }
    RoiBox extents = current.boxes[0];
    for (std::uint32_t i = 0; i < current.count; ++i) {
        extents.x1 = std::min(extents.x1, current.boxes[i].x1);
        extents.x2 = std::max(extents.x2, current.boxes[i].x2);
    }
    extents.y2 = current.boxes[current.count - 1].y2;
    if (current.boxes != list->boxes) {
        (void)XieFree(list->boxes);
    }
    list->boxes = current.boxes;
    list->count = current.count;
    list->capacity = current.capacity;
    list->extents = extents;
    return true;
}

std::uint64_t RoiRunListSize(const RoiBoxList *list) {
    if (list->count == 0) {
        return sizeof(RoiRunList) + sizeof(RoiBand) + sizeof(RoiRun);
    }
    std::uint64_t bands = 0;
    for (std::uint32_t i = 0; i < list->count; ++i) {
        if (i == 0 || list->boxes[i].y1 != list->boxes[i - 1].y1) {
            ++bands;
        }
    }
    return sizeof(RoiRunList) + bands * sizeof(RoiBand) +
           std::uint64_t{list->count} * sizeof(RoiRun);
}

void WriteRoiRunList(const RoiBoxList *list, std::uint8_t *out) {
    const RoiBox &e = list->extents;
    const std::uint64_t size = RoiRunListSize(list);
    const RoiRunList header{e.x1,
                            e.y1,
                            static_cast<std::uint32_t>(std::int64_t{e.x2} - e.x1),
                            static_cast<std::uint32_t>(std::int64_t{e.y2} - e.y1),
                            list->count != 0 ? list->count : 1,
                            static_cast<std::uint32_t>(size)};
    std::memcpy(out, &header, sizeof header);
    std::uint8_t *at = out + sizeof header;
    if (list->count == 0) {
        const RoiBand band{0, 0, 1};
        const RoiRun run{0, 0};
        std::memcpy(at, &band, sizeof band);
        std::memcpy(at + sizeof band, &run, sizeof run);
        return;
    }
    std::uint32_t i = 0;
    while (i < list->count) {
        const RoiBox &first = list->boxes[i];
        std::uint32_t end = i;
        while (end < list->count && list->boxes[end].y1 == first.y1) {
            ++end;
        }
        const RoiBand band{first.y1, static_cast<std::uint32_t>(std::int64_t{first.y2} - first.y1),
                           end - i};
        std::memcpy(at, &band, sizeof band);
        at += sizeof band;
        std::int64_t x = e.x1;
        for (; i < end; ++i) {
            const RoiBox &box = list->boxes[i];
            const RoiRun run{static_cast<std::uint32_t>(box.x1 - x),
                             static_cast<std::uint32_t>(std::int64_t{box.x2} - box.x1)};
            std::memcpy(at, &run, sizeof run);
            at += sizeof run;
            x = box.x2;
        }
    }
}
