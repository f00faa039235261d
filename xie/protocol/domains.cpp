// Process domains: per line, the runs of pixels inside and outside the ROI or control plane;
// and the bit-line and pass-through utilities.
#include "xie/protocol/domains.h"

#include <algorithm>
#include <cstring>

#include "xie/protocol/xie_codes.h"
#include "xie/protocol/xie_protocol.h"

namespace {

Receptor *DomainReceptor(ElementPtr element) {
    return &element->runtime->receptor[element->inputCount - 1];
}

// The domain band that holds the control plane for an output band: the band's own replica when
// the plane is replicated into it (each band then walks and releases its own lines), else band
// 0.
BandRec *PlaneBandOf(Receptor *receptor, const BandRec *band) {
    const std::uint8_t t = band->band;
    return t < 3 && (receptor->band[0].replicate & (1U << t)) != 0 ? &receptor->band[t]
                                                                   : &receptor->band[0];
}

std::int64_t Width(const BandRec *band) {
    return band->format->width;
}

// The whole line is one outside run, given once.
std::int32_t OutsideLine(BandPtr band) {
    if (band->domain.position >= Width(band)) {
        return 0;
    }
    band->domain.position = static_cast<std::int32_t>(Width(band));
    return -static_cast<std::int32_t>(Width(band));
}

int NoDomainLine(PhotofloPtr, ElementPtr, BandPtr band, bool) {
    band->domain.position = 0;
    return 1;
}

std::int32_t NoDomainRun(PhotofloPtr, RuntimePtr, BandPtr band) {
    if (band->domain.position != 0 || Width(band) == 0) {
        return 0;
    }
    band->domain.position = static_cast<std::int32_t>(Width(band));
    return static_cast<std::int32_t>(Width(band));
}

const RoiRunList *LoadedRoi(const ElementRuntime *rt) {
    return reinterpret_cast<const RoiRunList *>(rt->domain.data);
}
const RoiBand *FirstRoiBand(const RoiRunList *roi) {
    return reinterpret_cast<const RoiBand *>(roi + 1);
}
const std::uint8_t *RoiEnd(const RoiRunList *roi) {
    return reinterpret_cast<const std::uint8_t *>(roi) + roi->lastBandOffset;
}
const RoiBand *NextRoiBand(const RoiBand *band) {
    return reinterpret_cast<const RoiBand *>(reinterpret_cast<const std::uint8_t *>(band + 1) +
                                             std::size_t{band->numRuns} * sizeof(RoiRun));
}
const RoiRun *Runs(const RoiBand *band) {
    return reinterpret_cast<const RoiRun *>(band + 1);
}

int RoiLine(PhotofloPtr flo, ElementPtr element, BandPtr band, bool) {
    ElementRuntime *rt = element->runtime;
    BandDomainState &state = band->domain;
    if (rt->domain.data == nullptr) {
        BandRec *roiBand = &DomainReceptor(element)->band[0];
        std::uint8_t *data = roiBand->strip != nullptr && roiBand->strip->start == 0
                                 ? roiBand->strip->data
                                 : nullptr;
        if (data == nullptr && roiBand->maxGlobal > 0 && roiBand->minGlobal == 0) {
            roiBand->current = 0;
            data = flo->stripVec->mapAvailableUnits(flo, rt, roiBand, 1, false);
        }
        if (data == nullptr) {
            return 0;
        }
        rt->domain.data = data;
    }
    const RoiRunList *roi = LoadedRoi(rt);
    const std::int64_t ox = std::int64_t{rt->domain.offsetX} + roi->x;
    const std::int64_t oy = std::int64_t{rt->domain.offsetY} + roi->y;
    if (state.bandOutside != 0 || ox + roi->width <= 0 || ox >= Width(band) ||
        oy + roi->height <= 0 || oy >= std::int64_t{band->format->height}) {
        state.bandOutside = 1;
        state.position = 0;
        return 1;
    }
    const std::int64_t line = std::int64_t{band->current} - rt->domain.offsetY;
    const RoiBand *found = state.roiBand != nullptr
                               ? reinterpret_cast<const RoiBand *>(state.roiBand)
                               : FirstRoiBand(roi);
    if (found->y > line) {
        found = FirstRoiBand(roi);
    }
    const std::uint8_t *end = RoiEnd(roi);
    while (reinterpret_cast<const std::uint8_t *>(found) < end &&
           std::int64_t{found->y} + found->height <= line) {
        found = NextRoiBand(found);
    }
    if (reinterpret_cast<const std::uint8_t *>(found) >= end) {
        state.roiBand = nullptr;
        state.lineOutside = 1;
        state.position = 0;
        return 1;
    }
    state.roiBand = reinterpret_cast<const std::uint8_t *>(found);
    if (found->y > line) {
        state.lineOutside = 1;
        state.position = 0;
        return 1;
    }
    state.lineOutside = 0;
    state.runIndex = 0;
    state.position = ox < 0 ? static_cast<std::int32_t>(ox) : 0;
    state.inside = found->numRuns != 0 && Runs(found)[0].gap == 0 && ox <= 0 ? 1 : 0;
    return 1;
}

std::int32_t RoiRunStep(PhotofloPtr flo, RuntimePtr rt, BandPtr band) {
    BandDomainState &state = band->domain;
    if (rt->domain.data == nullptr) {
        return RecordElementFloError(flo, rt->element, xieErrNoFloImplementation);
    }
    if (state.bandOutside != 0 || state.lineOutside != 0) {
        return OutsideLine(band);
    }
    const std::int64_t width = Width(band);
    const RoiRunList *roi = LoadedRoi(rt);
    const std::int64_t ox = std::int64_t{rt->domain.offsetX} + roi->x;
    const auto *roiBand = reinterpret_cast<const RoiBand *>(state.roiBand);
    // Runs that end at or before column 0 are passed over, so that the runs given cover the
    // line exactly from 0 to the width.
    while (state.position < width) {
        const std::int64_t start = std::max<std::int64_t>(state.position, 0);
        std::int64_t end = 0;
        const bool inside = state.inside != 0;
        if (state.runIndex >= roiBand->numRuns) {
            end = width;
        } else if (!inside) {
            const RoiRun &run = Runs(roiBand)[state.runIndex];
            end = std::int64_t{state.position} + run.gap + (state.runIndex == 0 && ox > 0 ? ox : 0);
        } else {
            end = std::int64_t{state.position} + Runs(roiBand)[state.runIndex].length;
            ++state.runIndex;
        }
        end = std::min(end, width);
        state.position = static_cast<std::int32_t>(end);
        state.inside = inside ? 0 : 1;
        if (end <= start) {
            continue;
        }
        return static_cast<std::int32_t>(inside ? end - start : start - end);
    }
    return 0;
}

bool PlaneBit(const std::uint8_t *line, std::int64_t index) {
    std::uint32_t word;
    std::memcpy(&word, line + (index / 32) * 4, sizeof word);
    return ((word >> (index % 32)) & 1U) != 0;
}

int PlaneLine(PhotofloPtr flo, ElementPtr element, BandPtr band, bool purge) {
    ElementRuntime *rt = element->runtime;
    BandDomainState &state = band->domain;
    state.position = 0;
    if (state.bandOutside != 0) {
        return 1;
    }
    Receptor *receptor = DomainReceptor(element);
    BandRec *plane = PlaneBandOf(receptor, band);
    const std::int64_t p = std::int64_t{band->current} - rt->domain.offsetY;
    if (p < 0 || p >= std::int64_t{plane->format->height}) {
        state.lineOutside = 1;
        return 1;
    }
    plane->current = static_cast<std::uint32_t>(p);
    std::uint8_t *data = plane->current >= plane->minGlobal && plane->current < plane->maxGlobal
                             ? flo->stripVec->mapAvailableUnits(flo, rt, plane, 1, purge)
                             : nullptr;
    if (data == nullptr) {
        if (purge) {
            flo->stripVec->freeInput(flo, rt, plane);
        } else {
            plane->threshold = plane->available + 1;
        }
        return 0;
    }
    plane->threshold = 1;
    rt->domain.data = data;
    state.lineOutside = 0;
    if (rt->domain.offsetX <= 0) {
        state.runIndex = static_cast<std::uint32_t>(-std::int64_t{rt->domain.offsetX});
        state.inside = state.runIndex < plane->format->width && PlaneBit(data, state.runIndex);
    } else {
        state.runIndex = 0;
        state.inside = 0;
    }
    return 1;
}

std::int32_t PlaneRunStep(PhotofloPtr, RuntimePtr rt, BandPtr band) {
    BandDomainState &state = band->domain;
    if (state.bandOutside != 0 || state.lineOutside != 0) {
        return OutsideLine(band);
    }
    const std::int64_t width = Width(band);
    if (state.position >= width) {
        return 0;
    }
    const BandRec *plane = PlaneBandOf(&rt->receptor[rt->element->inputCount - 1], band);
    const std::int64_t offsetX = rt->domain.offsetX;
    const std::int64_t usable = std::min<std::int64_t>(plane->format->width, width - offsetX);
    const std::uint8_t *line = rt->domain.data;
    std::int64_t index = state.runIndex;
    const bool inside = state.inside != 0;
    std::int64_t start = state.position;
    std::int64_t end = start;
    if (state.position == 0 && offsetX > 0) {
        end = offsetX;
    }
    while (index < usable && PlaneBit(line, index) == inside) {
        ++index;
        ++end;
    }
    if (!inside && index >= usable) {
        end = width; // the plane ends short of the band: the rest is outside
    }
    end = std::min(end, width);
    state.runIndex = static_cast<std::uint32_t>(index);
    state.position = static_cast<std::int32_t>(end);
    state.inside = inside ? 0 : 1;
    if (end == start) {
        return end >= width ? 0 : PlaneRunStep(nullptr, rt, band);
    }
    return static_cast<std::int32_t>(inside ? end - start : start - end);
}

} // namespace

int InitProcessDomain(PhotofloPtr flo, ElementPtr element, std::uint16_t tag, std::int32_t x,
                      std::int32_t y) {
    ElementRuntime *rt = element->runtime;
    rt->domain = ProcessDomain{};
    rt->domain.phototag = tag;
    if (tag == 0 || element->inputCount == 0) {
        rt->domain.setupLine = NoDomainLine;
        rt->domain.nextRun = NoDomainRun;
        return 1;
    }
    Receptor *receptor = DomainReceptor(element);
    if (InitReceptor(flo, element, receptor, 0, 1, 0xFF, 0) == 0) {
        return 0;
    }
    rt->domain.offsetX = x;
    rt->domain.offsetY = y;
    const BandFormat &plane = receptor->input->format[0];
    if (plane.pixelClass == RUN_LENGTH) {
        rt->domain.setupLine = RoiLine;
        rt->domain.nextRun = RoiRunStep;
        return 1;
    }
    rt->domain.setupLine = PlaneLine;
    rt->domain.nextRun = PlaneRunStep;
    for (std::uint8_t i = 0; i < element->bands && i < 3; ++i) {
        const BandFormat &format = element->format[i];
        if (std::int64_t{x} + plane.width <= 0 || x >= std::int64_t{format.width} ||
            std::int64_t{y} + plane.height <= 0 || y >= std::int64_t{format.height}) {
            BandRec *planeBand = PlaneBandOf(receptor, &rt->emitter[i]);
            const auto bit = static_cast<std::uint8_t>(1U << planeBand->band);
            planeBand->threshold = 0xFFFFFFFFU;
            receptor->ready &= static_cast<std::uint8_t>(~bit);
            receptor->interest &= static_cast<std::uint8_t>(~bit);
            rt->emitter[i].domain.bandOutside = 1;
        }
    }
    return 1;
}

void ResetProcessDomain(ElementPtr element) {
    ElementRuntime *rt = element->runtime;
    if (rt == nullptr) {
        return;
    }
    rt->domain = ProcessDomain{};
    for (BandRec &band : rt->emitter) {
        band.domain = BandDomainState{};
    }
}

// --- Bit lines -------------------------------------------------------------------------------

void ExpandBitsToBytes(const std::uint32_t *bits, std::uint8_t *bytes, std::uint32_t count,
                       std::uint8_t clearValue, std::uint8_t setValue) {
    for (std::uint32_t x = 0; x < count; ++x) {
        bytes[x] = ((bits[x / 32] >> (x % 32)) & 1U) != 0 ? setValue : clearValue;
    }
}

void ThresholdBytesToBits(const std::uint8_t *bytes, std::uint32_t *bits, std::uint32_t count,
                          std::uint8_t threshold) {
    for (std::uint32_t word = 0; word * 32 < count; ++word) {
        std::uint32_t value = 0;
        const std::uint32_t n = std::min<std::uint32_t>(32, count - word * 32);
        for (std::uint32_t i = 0; i < n; ++i) {
            if (bytes[word * 32 + i] >= threshold) {
                value |= 1U << i;
            }
        }
        bits[word] = value;
    }
}

namespace {

// Applies op(word, mask) to the words covering bits first .. first + count - 1.
template <typename Op>
void BitRun(std::uint32_t *bits, std::uint32_t count, std::uint32_t first, Op op) {
    if (count == 0) {
        return;
    }
    std::uint64_t bit = first;
    const std::uint64_t end = std::uint64_t{first} + count;
    while (bit < end) {
        const std::uint64_t word = bit / 32;
        const std::uint32_t low = static_cast<std::uint32_t>(bit % 32);
        const std::uint64_t upto = std::min<std::uint64_t>(end, (word + 1) * 32);
        const std::uint32_t n = static_cast<std::uint32_t>(upto - bit);
        const std::uint32_t mask = n == 32 ? 0xFFFFFFFFU : ((1U << n) - 1U) << low;
        op(&bits[word], mask, word);
        bit = upto;
    }
}

} // namespace

void ClearBitRun(std::uint32_t *bits, std::uint32_t count, std::uint32_t first) {
    BitRun(bits, count, first, [](std::uint32_t *w, std::uint32_t m, std::uint64_t) { *w &= ~m; });
}

void SetBitRun(std::uint32_t *bits, std::uint32_t count, std::uint32_t first) {
    BitRun(bits, count, first, [](std::uint32_t *w, std::uint32_t m, std::uint64_t) { *w |= m; });
}

void InvertBitRun(std::uint32_t *bits, std::uint32_t count, std::uint32_t first) {
    BitRun(bits, count, first, [](std::uint32_t *w, std::uint32_t m, std::uint64_t) { *w ^= m; });
}

void CopyBitRun(void *destination, const void *source, std::uint32_t count, std::uint32_t first) {
    const auto *from = static_cast<const std::uint32_t *>(source);
    BitRun(static_cast<std::uint32_t *>(destination), count, first,
           [from](std::uint32_t *w, std::uint32_t m, std::uint64_t word) {
               *w = (*w & ~m) | (from[word] & m);
           });
}

void CopyFloatRun(void *destination, const void *source, std::uint32_t count, std::uint32_t first) {
    std::memcpy(static_cast<float *>(destination) + first,
                static_cast<const float *>(source) + first, std::size_t{count} * sizeof(float));
}

void CopyByteRun(void *destination, const void *source, std::uint32_t count, std::uint32_t first) {
    std::memcpy(static_cast<std::uint8_t *>(destination) + first,
                static_cast<const std::uint8_t *>(source) + first, count);
}

void CopyPairRun(void *destination, const void *source, std::uint32_t count, std::uint32_t first) {
    std::memcpy(static_cast<std::uint16_t *>(destination) + first,
                static_cast<const std::uint16_t *>(source) + first, std::size_t{count} * 2);
}

void CopyQuadRun(void *destination, const void *source, std::uint32_t count, std::uint32_t first) {
    std::memcpy(static_cast<std::uint32_t *>(destination) + first,
                static_cast<const std::uint32_t *>(source) + first, std::size_t{count} * 4);
}

const PassThroughProc PassThroughCopyTable[5] = {CopyFloatRun, CopyBitRun, CopyByteRun, CopyPairRun,
                                                 CopyQuadRun};
