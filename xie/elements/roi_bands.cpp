// The ROI rectangle band builder. Banding sweeps the distinct top and bottom edges in y: in
// each y-interval the boxes that cover it are united along x, and a band whose x-intervals
// repeat those of the band just above it (touching it) only extends that band. Every array is
// the XIE allocator's, so running out of memory is the flo's FloAlloc, never the server's end.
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

// Appends the union along x of the active boxes as one band [y1, y2), then merges it into
// the band above when that band touches it and holds the same x-intervals.
bool AppendBand(BoxArray *out, RoiBox *active, std::uint32_t activeCount, std::int32_t y1,
                std::int32_t y2, std::uint32_t *previousStart, bool *overlap) {
    std::sort(active, active + activeCount,
              [](const RoiBox &a, const RoiBox &b) { return a.x1 < b.x1; });
    const std::uint32_t start = out->count;
    RoiBox current{active[0].x1, y1, active[0].x2, y2};
    for (std::uint32_t i = 1; i < activeCount; ++i) {
        const RoiBox &box = active[i];
        if (box.x1 > current.x2) {
            if (!out->Push(current)) {
                return false;
            }
            current = RoiBox{box.x1, y1, box.x2, y2};
            continue;
        }
        if (box.x1 < current.x2 && overlap != nullptr) {
            *overlap = true;
        }
        current.x2 = std::max(current.x2, box.x2);
    }
    if (!out->Push(current)) {
        return false;
    }
    const std::uint32_t previous = *previousStart;
    const std::uint32_t count = out->count - start;
    if (previous != UINT32_MAX && start - previous == count && out->boxes[previous].y2 == y1) {
        bool same = true;
        for (std::uint32_t i = 0; i < count && same; ++i) {
            same = out->boxes[previous + i].x1 == out->boxes[start + i].x1 &&
                   out->boxes[previous + i].x2 == out->boxes[start + i].x2;
        }
        if (same) {
            for (std::uint32_t i = 0; i < count; ++i) {
                out->boxes[previous + i].y2 = y2;
            }
            out->count = start;
            return true;
        }
    }
    *previousStart = start;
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
    auto *edges = static_cast<std::int32_t *>(XieMalloc(std::size_t{n} * 2 * sizeof(std::int32_t)));
    auto *active = static_cast<RoiBox *>(XieMalloc(std::size_t{n} * sizeof(RoiBox)));
    if (edges == nullptr || active == nullptr) {
        (void)XieFree(edges);
        (void)XieFree(active);
        return false;
    }
    RoiBox *boxes = list->boxes;
    std::sort(boxes, boxes + n, [](const RoiBox &a, const RoiBox &b) {
        return a.y1 != b.y1 ? a.y1 < b.y1 : a.x1 < b.x1;
    });
    for (std::uint32_t i = 0; i < n; ++i) {
        edges[2 * i] = boxes[i].y1;
        edges[2 * i + 1] = boxes[i].y2;
    }
    std::sort(edges, edges + 2 * std::size_t{n});
    const std::size_t edgeCount = std::unique(edges, edges + 2 * std::size_t{n}) - edges;

    BoxArray out;
    std::uint32_t activeCount = 0;
    std::uint32_t next = 0;
    std::uint32_t previousStart = UINT32_MAX;
    bool ok = true;
    for (std::size_t e = 0; e + 1 < edgeCount && ok; ++e) {
        const std::int32_t y = edges[e];
        std::uint32_t kept = 0;
        for (std::uint32_t i = 0; i < activeCount; ++i) {
            if (active[i].y2 > y) {
                active[kept++] = active[i];
            }
        }
        activeCount = kept;
        while (next < n && boxes[next].y1 == y) {
            active[activeCount++] = boxes[next++];
        }
        if (activeCount != 0) {
            ok = AppendBand(&out, active, activeCount, y, edges[e + 1], &previousStart, overlap);
        }
    }
    (void)XieFree(edges);
    (void)XieFree(active);
    if (!ok) {
        (void)XieFree(out.boxes);
        return false;
    }
    RoiBox extents = out.boxes[0];
    for (std::uint32_t i = 0; i < out.count; ++i) {
        extents.x1 = std::min(extents.x1, out.boxes[i].x1);
        extents.x2 = std::max(extents.x2, out.boxes[i].x2);
    }
    extents.y2 = out.boxes[out.count - 1].y2;
    (void)XieFree(list->boxes);
    list->boxes = out.boxes;
    list->count = out.count;
    list->capacity = out.capacity;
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
