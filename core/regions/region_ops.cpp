// The band engine and the set operations built on it: union, intersection, difference and
// inverse.
#include <algorithm>
#include <cstring>

#include "core/assert.h"
#include "core/regions/region.h"
#include "core/regions/region_private.h"
#include "os/alloc.h"

namespace {

bool IsEmpty(const Region *region) {
    return region->data != nullptr && region->data->numRects == 0;
}

bool ExtentsOverlap(const Box &a, const Box &b) {
    return a.x2 > b.x1 && a.x1 < b.x2 && a.y2 > b.y1 && a.y1 < b.y2;
}

bool ExtentsContain(const Box &outer, const Box &inner) {
    return outer.x1 <= inner.x1 && outer.x2 >= inner.x2 && outer.y1 <= inner.y1 &&
           outer.y2 >= inner.y2;
}

void SetEmpty(Region *region) {
    RegionMakeEmpty(region);
}

// The end of the band starting at `band` (the first box with another y1). Most bands are a few
// boxes; the bands of a clip among hundreds of windows are hundreds, so the search gallops.
const Box *BandEnd(const Box *band, const Box *end) {
    const int y1 = band->y1;
    const Box *in = band; // a box known to be in the band
    std::ptrdiff_t step = 1;
    while (end - in > step && in[step].y1 == y1) {
        in += step;
        step *= 2;
    }
    const Box *bound = end - in > step ? in + step : end;
    // y1 only grows along the boxes, so "in the band" holds for a prefix.
    return std::partition_point(in + 1, bound, [y1](const Box &b) { return b.y1 == y1; });
}

// Copies the boxes of one band with their rows replaced by y1 .. y2.
void AppendBand(Region *dst, const Box *band, const Box *bandEnd, int y1, int y2) {
    auto count = static_cast<int>(bandEnd - band);
    RegionReserve(dst, count);
    Box *out = RegionBoxPtr(dst->data) + dst->data->numRects;
    for (const Box *p = band; p != bandEnd; ++p) {
        *out++ = {p->x1, static_cast<std::int16_t>(y1), p->x2, static_cast<std::int16_t>(y2)};
    }
    dst->data->numRects += count;
}

// Copies whole bands unchanged.
void AppendBoxes(Region *dst, const Box *first, const Box *end) {
    auto count = static_cast<int>(end - first);
    if (count == 0) {
        return;
    }
    RegionReserve(dst, count);
    std::memcpy(RegionBoxPtr(dst->data) + dst->data->numRects, first, sizeof(Box) * count);
    dst->data->numRects += count;
}

bool SameRecordOrOwned(const Region *dst, const Region *src) {
    return dst == src && RegionOwnsData(dst);
}

} // namespace

// The band routines meet one band of a region with hundreds of boxes across the screen (the
// root's clip among many windows) and a band of a few: the runs of the long band that lie
// between the other's boxes are found by binary search and copied whole, so a band costs what
// the few boxes touch, not the width of the screen.
namespace {

// The first box of [from, end) that ends after x (boxes of a band are ordered and apart).
const Box *FirstEndingAfter(const Box *from, const Box *end, int x) {
    if (from == end || from->x2 > x) {
        return from;
    }
    return std::partition_point(from + 1, end, [x](const Box &b) { return b.x2 <= x; });
}

// The first box of [from, end) that ends at or after x (the boxes before it do not touch x).
const Box *FirstReaching(const Box *from, const Box *end, int x) {
    if (from == end || from->x2 >= x) {
        return from;
    }
    return std::partition_point(from + 1, end, [x](const Box &b) { return b.x2 < x; });
}

} // namespace

bool RegionIntersectBand(Region *dst, const Box *band1, const Box *band1End, const Box *band2,
                         const Box *band2End, int y1, int y2, bool * /*overlap*/) {
    while (band1 != band1End && band2 != band2End) {
        // Boxes that end before the other band's box begins meet nothing.
        band1 = FirstEndingAfter(band1, band1End, band2->x1);
        if (band1 == band1End) {
            break;
        }
        band2 = FirstEndingAfter(band2, band2End, band1->x1);
        if (band2 == band2End) {
            break;
        }
        int x1 = std::max(band1->x1, band2->x1);
        int x2 = std::min(band1->x2, band2->x2);
        if (x1 < x2) {
            RegionAddBox(dst, x1, y1, x2, y2);
        }
        // Move past whichever box ends first (both when they end together).
        if (band1->x2 == x2) {
            ++band1;
        }
        if (band2->x2 == x2) {
            ++band2;
        }
    }
    return true;
}

bool RegionSubtractBand(Region *dst, const Box *minuend, const Box *minuendEnd,
                        const Box *subtrahend, const Box *subtrahendEnd, int y1, int y2,
                        bool * /*overlap*/) {
    const Box *s = subtrahend;
    const Box *m = minuend;
    while (m != minuendEnd) {
        int left = m->x1; // first column of m not yet cut away or kept
        s = FirstEndingAfter(s, subtrahendEnd, left);
        if (s == subtrahendEnd || s->x1 >= m->x2) {
            // m and the boxes after it up to the next subtrahend box are kept whole.
            const Box *keepEnd =
                s == subtrahendEnd ? minuendEnd : FirstEndingAfter(m, minuendEnd, s->x1);
            AppendBand(dst, m, keepEnd, y1, y2);
            m = keepEnd;
            continue;
        }
        while (s != subtrahendEnd && s->x1 < m->x2) {
            if (s->x1 > left) {
                RegionAddBox(dst, left, y1, s->x1, y2);
            }
            left = std::max<int>(left, s->x2);
            if (s->x2 > m->x2) {
                break; // s may cut the next minuend box as well
            }
            ++s;
        }
        if (left < m->x2) {
            RegionAddBox(dst, left, y1, m->x2, y2);
        }
        ++m;
    }
    return true;
}

bool RegionUnionBand(Region *dst, const Box *band1, const Box *band1End, const Box *band2,
                     const Box *band2End, int y1, int y2, bool *overlap) {
    // Merge both bands in x1 order into maximal boxes; boxes that touch join without overlap.
    // Between two merged boxes, the boxes of one band that end before the other band's next
    // box begins (they neither touch each other nor it) go out as they are.
    while (band1 != band1End || band2 != band2End) {
        if (band2 == band2End) {
            AppendBand(dst, band1, band1End, y1, y2);
            break;
        }
        if (band1 == band1End) {
            AppendBand(dst, band2, band2End, y1, y2);
            break;
        }
        const Box *apart1 = band1->x2 < band2->x1 ? FirstReaching(band1, band1End, band2->x1)
                                                  : band1;
        if (apart1 != band1) {
            AppendBand(dst, band1, apart1, y1, y2);
            band1 = apart1;
            continue;
        }
        const Box *apart2 = band2->x2 < band1->x1 ? FirstReaching(band2, band2End, band1->x1)
                                                  : band2;
        if (apart2 != band2) {
            AppendBand(dst, band2, apart2, y1, y2);
            band2 = apart2;
            continue;
        }
        // The two first boxes touch or overlap: one merged box grows while the next box in x1
        // order reaches it.
        auto next = [&]() -> const Box * {
            if (band2 == band2End || (band1 != band1End && band1->x1 < band2->x1)) {
                return band1++;
            }
            return band2++;
        };
        const Box *first = next();
        int x1 = first->x1;
        int x2 = first->x2;
        while (band1 != band1End || band2 != band2End) {
            const Box *peek =
                band2 == band2End || (band1 != band1End && band1->x1 < band2->x1) ? band1 : band2;
            if (peek->x1 > x2) {
                break;
            }
            next();
            if (peek->x1 < x2) {
                *overlap = true;
            }
            x2 = std::max<int>(x2, peek->x2);
        }
        RegionAddBox(dst, x1, y1, x2, y2);
    }
    return true;
}

namespace {

// The band walk itself: appends to dst (which has a block, shared or its own) the banded boxes
// of [r1, r1End) op [r2, r2End), coalescing each band it adds with the one before it.
void BandWalk(Region *dst, const Box *r1, const Box *r1End, const Box *r2, const Box *r2End,
              RegionBandRoutine bandRoutine, bool keep1, bool keep2, bool *overlap) {
    int ybot = 0;
    if (r1 != r1End && r2 != r2End) {
        ybot = std::min(r1->y1, r2->y1);
    } else if (r1 != r1End) {
        ybot = r1->y1;
    } else if (r2 != r2End) {
        ybot = r2->y1;
    }
    int prevBand = 0;
    // A band of one region often spans several of the other's: its end is found once.
    const Box *band1Of = nullptr;
    const Box *band1End = nullptr;
    const Box *band2Of = nullptr;
    const Box *band2End = nullptr;
    while (r1 != r1End && r2 != r2End) {
        if (r1 != band1Of) {
            band1Of = r1;
            band1End = BandEnd(r1, r1End);
        }
        if (r2 != band2Of) {
            band2Of = r2;
            band2End = BandEnd(r2, r2End);
        }
        int ytop;
        if (r1->y1 < r2->y1) {
            if (keep1) {
                int top = std::max<int>(r1->y1, ybot);
                int bot = std::min(r1->y2, r2->y1);
                if (top < bot) {
                    int curBand = dst->data->numRects;
                    AppendBand(dst, r1, band1End, top, bot);
                    prevBand = RegionCoalesceBand(dst, prevBand, curBand);
                }
            }
            ytop = r2->y1;
        } else if (r2->y1 < r1->y1) {
            if (keep2) {
                int top = std::max<int>(r2->y1, ybot);
                int bot = std::min(r2->y2, r1->y1);
                if (top < bot) {
                    int curBand = dst->data->numRects;
                    AppendBand(dst, r2, band2End, top, bot);
                    prevBand = RegionCoalesceBand(dst, prevBand, curBand);
                }
            }
            ytop = r1->y1;
        } else {
            ytop = r1->y1;
        }
        ybot = std::min(r1->y2, r2->y2);
        if (ybot > ytop) {
            int curBand = dst->data->numRects;
            bandRoutine(dst, r1, band1End, r2, band2End, ytop, ybot, overlap);
            prevBand = RegionCoalesceBand(dst, prevBand, curBand);
        }
        // Check both before moving either: the band ends are compared with the same ybot.
        const bool done1 = r1->y2 == ybot;
        const bool done2 = r2->y2 == ybot;
        if (done1) {
            r1 = band1End;
        }
        if (done2) {
            r2 = band2End;
        }
    }
    // What is left of one region lies below the other: its first band may have been cut at
    // ybot, the rest is copied as it is.
    if (r1 != r1End && keep1) {
        band1End = r1 == band1Of ? band1End : BandEnd(r1, r1End);
        int curBand = dst->data->numRects;
        AppendBand(dst, r1, band1End, std::max<int>(r1->y1, ybot), r1->y2);
        prevBand = RegionCoalesceBand(dst, prevBand, curBand);
        AppendBoxes(dst, band1End, r1End);
    } else if (r2 != r2End && keep2) {
        band2End = r2 == band2Of ? band2End : BandEnd(r2, r2End);
        int curBand = dst->data->numRects;
        AppendBand(dst, r2, band2End, std::max<int>(r2->y1, ybot), r2->y2);
        prevBand = RegionCoalesceBand(dst, prevBand, curBand);
        AppendBoxes(dst, band2End, r2End);
    }

}

// When the bands at `start` and just before it touch and have the same x1, x2 pairs, the
// later one joins the earlier one and the boxes after it move down.
void CoalesceSeam(Region *region, int start) {
    const int total = region->data->numRects;
    if (start <= 0 || start >= total) {
        return;
    }
    Box *boxes = RegionBoxPtr(region->data);
    int prevStart = start - 1;
    while (prevStart > 0 && boxes[prevStart - 1].y1 == boxes[start - 1].y1) {
        --prevStart;
    }
    int curEnd = start + 1;
    while (curEnd < total && boxes[curEnd].y1 == boxes[start].y1) {
        ++curEnd;
    }
    const int count = start - prevStart;
    if (count != curEnd - start || boxes[prevStart].y2 != boxes[start].y1) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (boxes[prevStart + i].x1 != boxes[start + i].x1 ||
            boxes[prevStart + i].x2 != boxes[start + i].x2) {
            return;
        }
    }
    for (int i = 0; i < count; ++i) {
        boxes[prevStart + i].y2 = boxes[start].y2;
    }
    std::memmove(boxes + start, boxes + curEnd, sizeof(Box) * (total - curEnd));
    region->data->numRects = total - count;
}

} // namespace

bool RegionBandOperator(Region *dst, const Region *reg1, const Region *reg2,
                        RegionBandRoutine bandRoutine, bool keep1, bool keep2, bool *overlap) {
    std::span<const Box> boxes1 = RegionBoxes(reg1);
    std::span<const Box> boxes2 = RegionBoxes(reg2);
    const Box *r1 = boxes1.data();
    const Box *r1End = r1 + boxes1.size();
    const Box *r2 = boxes2.data();
    const Box *r2End = r2 + boxes2.size();

    // The result is built in dst's block; a source block it shares is read to the end first.
    RegionData *setAside = nullptr;
    if (SameRecordOrOwned(dst, reg1) || SameRecordOrOwned(dst, reg2)) {
        setAside = dst->data;
        dst->data = &RegionEmptyData;
    } else if (dst->data == nullptr) {
        dst->data = &RegionEmptyData;
    } else if (dst->data->size != 0) {
        dst->data->numRects = 0;
    }
    const std::int64_t wanted =
        2 * static_cast<std::int64_t>(std::max(boxes1.size(), boxes2.size()));
    if (wanted > dst->data->size) {
        std::int64_t more = wanted - dst->data->numRects;
        RegionGrowBoxes(dst, static_cast<int>(std::min<std::int64_t>(more, INT32_MAX)));
    }

    BandWalk(dst, r1, r1End, r2, r2End, bandRoutine, keep1, keep2, overlap);

    if (setAside != nullptr) {
        ServerFree(setAside);
    }
    RegionNormalise(dst);
    return true;
}

bool RegionBandOperatorLocal(Region *dst, const Region *reg1, const Region *reg2,
                             RegionBandRoutine bandRoutine, bool keep1, bool keep2,
                             bool *overlap) {
    std::span<const Box> boxes1 = RegionBoxes(reg1);
    std::span<const Box> boxes2 = RegionBoxes(reg2);
    const Region *manyRegion = boxes1.size() >= boxes2.size() ? reg1 : reg2;
    if (boxes1.empty() || boxes2.empty() || !RegionOwnsData(manyRegion)) {
        return RegionBandOperator(dst, reg1, reg2, bandRoutine, keep1, keep2, overlap);
    }
    // `many` is the operand with more boxes; only its bands that share rows with the other's
    // extents are walked. The result in the rows above and below those is many's own bands
    // (when many's rows outside the other are kept) or nothing.
    const bool manyFirst = boxes1.size() >= boxes2.size();
    std::span<const Box> many = manyFirst ? boxes1 : boxes2;
    std::span<const Box> other = manyFirst ? boxes2 : boxes1;
    const bool keepMany = manyFirst ? keep1 : keep2;
    const int top = other.front().y1;
    const int bottom = other.back().y2;
    // Boxes are in band order, so both y1 and y2 only grow along the list.
    const Box *begin = many.data();
    const Box *end = begin + many.size();
    const Box *lo = std::partition_point(begin, end, [&](const Box &b) { return b.y2 <= top; });
    const Box *hi = std::partition_point(lo, end, [&](const Box &b) { return b.y1 < bottom; });
    if (lo == begin && hi == end) {
        return RegionBandOperator(dst, reg1, reg2, bandRoutine, keep1, keep2, overlap);
    }

    // The rows that change, built apart (the sources stay untouched until the end).
    Region middle;
    RegionInitInPlace(&middle, nullptr, 0);
    if (manyFirst) {
        BandWalk(&middle, lo, hi, other.data(), other.data() + other.size(), bandRoutine, keep1,
                 keep2, overlap);
    } else {
        BandWalk(&middle, other.data(), other.data() + other.size(), lo, hi, bandRoutine, keep1,
                 keep2, overlap);
    }
    const Box *middleBoxes = RegionBoxPtr(middle.data);
    const int middleCount = middle.data->numRects;
    const int aboveCount = keepMany ? static_cast<int>(lo - begin) : 0;
    const int belowCount = keepMany ? static_cast<int>(end - hi) : 0;
    const int hiIndex = static_cast<int>(hi - begin);
    const int total = aboveCount + middleCount + belowCount;

    if (dst == manyRegion && keepMany) {
        // In place: the bands above stay where they are, the bands below move to follow the
        // new middle.
        if (total > dst->data->size) {
            RegionReserve(dst, total - dst->data->numRects);
        }
        Box *boxes = RegionBoxPtr(dst->data);
        std::memmove(boxes + aboveCount + middleCount, boxes + hiIndex, sizeof(Box) * belowCount);
        if (middleCount > 0) {
            std::memcpy(boxes + aboveCount, middleBoxes, sizeof(Box) * middleCount);
        }
        dst->data->numRects = total;
    } else {
        RegionData *block = RegionAllocDataMustHave(std::max(total, 1));
        Box *boxes = RegionBoxPtr(block);
        if (aboveCount > 0) {
            std::memcpy(boxes, begin, sizeof(Box) * aboveCount);
        }
        if (middleCount > 0) {
            std::memcpy(boxes + aboveCount, middleBoxes, sizeof(Box) * middleCount);
        }
        if (belowCount > 0) {
            std::memcpy(boxes + aboveCount + middleCount, begin + hiIndex,
                        sizeof(Box) * belowCount);
        }
        block->numRects = total;
        RegionFreeData(dst);
        dst->data = block;
    }
    RegionUninit(&middle);
    // The band walk would have coalesced across both seams; the lower one first, so the upper
    // seam's index still holds.
    if (belowCount > 0) {
        CoalesceSeam(dst, aboveCount + middleCount);
    }
    if (aboveCount > 0) {
        CoalesceSeam(dst, aboveCount);
    }
    RegionNormalise(dst);
    return true;
}

namespace {

// dst := region ∩ box, for a region with a block of its own: only its bands in the box's rows
// are looked at, and in each only the boxes the box's columns meet (found by binary search), so
// cutting a window's box out of a clip list of a thousand windows costs what lies in the box.
// The result is the band walk's, box for box.
bool IntersectWithBox(Region *dst, const Region *region, const Box &box) {
    std::span<const Box> boxes = RegionBoxes(region);
    const Box *begin = boxes.data();
    const Box *end = begin + boxes.size();
    const Box *lo =
        std::partition_point(begin, end, [&](const Box &b) { return b.y2 <= box.y1; });
    const Box *hi = std::partition_point(lo, end, [&](const Box &b) { return b.y1 < box.y2; });
    Region out;
    RegionInitInPlace(&out, nullptr, 0);
    int prevBand = 0;
    for (const Box *band = lo; band != hi;) {
        const Box *bandEnd = BandEnd(band, hi);
        const int y1 = std::max(band->y1, box.y1);
        const int y2 = std::min(band->y2, box.y2);
        const int curBand = out.data->numRects;
        for (const Box *b = FirstEndingAfter(band, bandEnd, box.x1);
             b != bandEnd && b->x1 < box.x2; ++b) {
            RegionAddBox(&out, std::max(b->x1, box.x1), y1, std::min(b->x2, box.x2), y2);
        }
        // A band left empty keeps the one before from joining the next: there are rows
        // between them.
        if (out.data->numRects > curBand) {
            prevBand = RegionCoalesceBand(&out, prevBand, curBand);
        }
        band = bandEnd;
    }
    RegionNormalise(&out);
    if (RegionOwnsData(dst)) {
        ServerFree(dst->data);
    }
    dst->data = out.data;
    dst->extents = out.extents;
    RegionRecomputeExtents(dst);
    return true;
}

} // namespace

bool RegionIntersection(Region *dst, const Region *reg1, const Region *reg2) {
    if (IsEmpty(reg1) || IsEmpty(reg2) || !ExtentsOverlap(reg1->extents, reg2->extents)) {
        SetEmpty(dst);
        return true;
    }
    if (reg1->data == nullptr && reg2->data == nullptr) {
        Box overlap = {std::max(reg1->extents.x1, reg2->extents.x1),
                       std::max(reg1->extents.y1, reg2->extents.y1),
                       std::min(reg1->extents.x2, reg2->extents.x2),
                       std::min(reg1->extents.y2, reg2->extents.y2)};
        RegionResetToBox(dst, &overlap);
        return true;
    }
    if (reg2->data == nullptr && ExtentsContain(reg2->extents, reg1->extents)) {
        return RegionCopyFrom(dst, reg1);
    }
    if (reg1->data == nullptr && ExtentsContain(reg1->extents, reg2->extents)) {
        return RegionCopyFrom(dst, reg2);
    }
    if (reg1 == reg2) {
        return RegionCopyFrom(dst, reg1);
    }
    if (reg2->data == nullptr && RegionOwnsData(reg1)) {
        return IntersectWithBox(dst, reg1, reg2->extents);
    }
    if (reg1->data == nullptr && RegionOwnsData(reg2)) {
        return IntersectWithBox(dst, reg2, reg1->extents);
    }
    bool overlap = false;
    RegionBandOperatorLocal(dst, reg1, reg2, RegionIntersectBand, false, false, &overlap);
    RegionRecomputeExtents(dst);
    return true;
}

bool RegionUnion(Region *dst, const Region *reg1, const Region *reg2) {
    if (reg1 == reg2) {
        return RegionCopyFrom(dst, reg1);
    }
    if (IsEmpty(reg1)) {
        return RegionCopyFrom(dst, reg2);
    }
    if (IsEmpty(reg2)) {
        return RegionCopyFrom(dst, reg1);
    }
    if (reg1->data == nullptr && ExtentsContain(reg1->extents, reg2->extents)) {
        return RegionCopyFrom(dst, reg1);
    }
    if (reg2->data == nullptr && ExtentsContain(reg2->extents, reg1->extents)) {
        return RegionCopyFrom(dst, reg2);
    }
    // dst may be one of the sources: take the bounding box before the engine rewrites it.
    const Box extents = {
        std::min(reg1->extents.x1, reg2->extents.x1), std::min(reg1->extents.y1, reg2->extents.y1),
        std::max(reg1->extents.x2, reg2->extents.x2), std::max(reg1->extents.y2, reg2->extents.y2)};
    bool overlap = false;
    RegionBandOperatorLocal(dst, reg1, reg2, RegionUnionBand, true, true, &overlap);
    dst->extents = extents;
    return true;
}

bool RegionSubtraction(Region *dst, const Region *minuend, const Region *subtrahend) {
    if (IsEmpty(minuend) || IsEmpty(subtrahend) ||
        !ExtentsOverlap(minuend->extents, subtrahend->extents)) {
        return RegionCopyFrom(dst, minuend);
    }
    if (minuend == subtrahend) {
        SetEmpty(dst);
        return true;
    }
    // dst may be the minuend: its bounding box is taken first. Where the subtrahend lies
    // strictly inside the minuend's columns, the boxes that reach the minuend's left and right
    // edges keep them, so only the rows are to be found (a big clip list is not walked again).
    const Box before = minuend->extents;
    const Box cut = subtrahend->extents;
    bool overlap = false;
    RegionBandOperatorLocal(dst, minuend, subtrahend, RegionSubtractBand, true, false, &overlap);
    if (dst->data != nullptr && dst->data->numRects > 0 && before.x1 < cut.x1 &&
        before.x2 > cut.x2) {
        const Box *boxes = RegionBoxPtr(dst->data);
        dst->extents = {before.x1, boxes[0].y1, before.x2, boxes[dst->data->numRects - 1].y2};
    } else {
        RegionRecomputeExtents(dst);
    }
    return true;
}

bool RegionInverse(Region *dst, const Region *region, const Box *box) {
    const bool emptyBox = box->x1 >= box->x2 || box->y1 >= box->y2;
    if (emptyBox || IsEmpty(region) || !ExtentsOverlap(region->extents, *box)) {
        RegionResetToBox(dst, box);
        return true;
    }
    const Region boxRegion = {*box, nullptr};
    bool overlap = false;
    RegionBandOperatorLocal(dst, &boxRegion, region, RegionSubtractBand, true, false, &overlap);
    RegionRecomputeExtents(dst);
    return true;
}
