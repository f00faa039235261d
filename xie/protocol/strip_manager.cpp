// The strip manager: the StripOps through which element code takes input units and output
// space and passes strips on, and the ClientDataOps behind PutClientData, GetClientData and
// QueryPhotoflo.
#include <algorithm>
#include <cstring>

#include "core/protocol/byte_order.h"
#include "os/io.h"
#include "xie/protocol/strips.h"
#include "xie/protocol/xie_codes.h"
#include "xie/protocol/xie_protocol.h"

namespace {

std::uint8_t *GetBandUnits(PhotofloPtr, RuntimePtr, BandPtr, std::uint32_t, bool);
std::uint8_t *GetOutputLine(PhotofloPtr, RuntimePtr, BandPtr, bool);
int MapBandLines(PhotofloPtr, RuntimePtr, BandPtr, std::uint32_t, std::uint32_t, std::uint32_t,
                 bool);
std::uint8_t *MapAvailableUnits(PhotofloPtr, RuntimePtr, BandPtr, std::uint32_t, bool);
int PutOutput(PhotofloPtr, RuntimePtr, BandPtr);
void FreeInput(PhotofloPtr, RuntimePtr, BandPtr);
int ForwardStrip(PhotofloPtr, RuntimePtr, BandPtr, StripPtr);
int ImportStripList(PhotofloPtr, RuntimePtr, BandPtr, StripList *);
bool IsStripPrivate(PhotofloPtr, RuntimePtr, StripPtr);
void BypassBand(PhotofloPtr, RuntimePtr, BandPtr);
void DisableInputBand(PhotofloPtr, RuntimePtr, BandPtr, bool);
void DisableOutputBand(PhotofloPtr, RuntimePtr, BandPtr);
int AcceptClientData(PhotofloPtr, ElementPtr, std::uint8_t, std::uint8_t *, std::uint32_t, bool);
int DeliverClientData(PhotofloPtr, ElementPtr, std::uint8_t, std::uint32_t, bool);
int ListPendingFloData(PhotofloPtr, std::uint16_t **, std::uint16_t *, std::uint16_t *);

constexpr StripOps TheStripOps = {
    GetBandUnits,   GetOutputLine, MapBandLines,     MapAvailableUnits,
    PutOutput,      FreeInput,     ForwardStrip,     ImportStripList,
    IsStripPrivate, BypassBand,    DisableInputBand, DisableOutputBand,
};
constexpr ClientDataOps TheClientDataOps = {AcceptClientData, DeliverClientData,
                                            ListPendingFloData};

std::uint8_t Bit(std::uint32_t band) {
    return static_cast<std::uint8_t>(1U << band);
}

DataStrip *FirstStrip(StripList *list) {
    return StripListEmpty(list) ? nullptr : list->flink;
}
DataStrip *LastStrip(StripList *list) {
    return StripListEmpty(list) ? nullptr : list->blink;
}
DataStrip *NextStrip(StripList *list, DataStrip *strip) {
    return strip->flink == ListHead(list) ? nullptr : strip->flink;
}
void InsertAfter(DataStrip *where, DataStrip *strip) {
    strip->flink = where->flink;
    strip->blink = where;
    where->flink->blink = strip;
    where->flink = strip;
}

std::uint32_t Pitch(const BandRec *band) {
    return band->pitch != 0 ? band->pitch : 1;
}

// Bytes rounded up to whole strip sizes of the flo.
std::uint64_t RoundToStrips(PhotofloPtr flo, std::uint64_t bytes) {
    const std::uint64_t size = flo->floTex->stripSize != 0 ? flo->floTex->stripSize : 1;
    return (bytes + size - 1) / size * size;
}

std::uint8_t *MapUnit(BandPtr band, DataStrip *strip) {
    band->strip = strip;
    band->minLocal = std::max(band->minGlobal, strip->start);
    band->maxLocal = strip->end + 1;
    band->data = strip->data + std::uint64_t{band->current - strip->start} * Pitch(band);
    return band->data;
}

void Schedule(PhotofloPtr flo, ElementRuntime *rt, std::uint8_t mask) {
    FloRuntime *runtime = flo->floTex;
    rt->scheduled = mask;
    PushReady(runtime, rt);
}

void FollowThreshold(ElementRuntime *rt, Receptor *receptor, BandRec *band) {
    const std::uint8_t bit = Bit(band->band);
    const bool ready = band->available >= band->threshold && band->threshold != 0xFFFFFFFFU;
    const bool was = (receptor->ready & bit) != 0;
    if (ready == was) {
        return;
    }
    receptor->ready =
        static_cast<std::uint8_t>(ready ? receptor->ready | bit : receptor->ready & ~bit);
    (void)rt;
}

int DistributeStrip(PhotofloPtr flo, ElementRuntime *rt, DataStrip *strip);

// Re-blocks an ImportClient element's consumed client bytes into strips of the strip size.
void ReblockClientBytes(PhotofloPtr flo, ElementRuntime *rt, DataStrip *strip) {
    ElementDef *element = rt->element;
    const std::uint8_t b = strip->format != nullptr ? strip->format->band : 0;
    StripList *collect = &element->outputs[b];
    // The re-blocked strips carry the client's encoded bytes: the input band's format and its
    // byte positions (the emitter band may be busy with decoded lines at the same time).
    BandFormat *format = rt->receptor[0].band[b].format;
    const std::uint32_t size = flo->floTex->stripSize;
    const std::uint8_t *source = strip->data;
    std::uint64_t left = strip->data != nullptr ? strip->length : 0;
    auto passOn = [&](DataStrip *full) {
        UnlinkStrip(full);
        (void)DistributeStrip(flo, rt, full);
        if (full->flink == nullptr) {
            (void)FreeStrip(flo, full);
        }
    };
    while (left > 0 && !FloError(flo)) {
        DataStrip *last = LastStrip(collect);
        if (last == nullptr || last->length == size) {
            if (last != nullptr) {
                passOn(last); // more bytes follow: the full strip is not the last
            }
            const auto at = static_cast<std::uint32_t>(strip->start + (source - strip->data));
            last = MakeStrip(flo, format, at, 1, size, true);
            if (last == nullptr) {
                (void)RecordElementFloError(flo, element, xieErrNoFloAlloc);
                break;
            }
            last->length = 0;
            AppendStrip(collect, last);
        }
        const std::uint64_t take = std::min<std::uint64_t>(left, size - last->length);
        std::memcpy(last->data + last->length, source, take);
        last->length += static_cast<std::uint32_t>(take);
        last->end = last->start + last->length - 1;
        source += take;
        left -= take;
    }
    if (strip->final != 0 && !FloError(flo)) {
        DataStrip *last = LastStrip(collect);
        if (last == nullptr) {
            last = MakeStrip(flo, format, strip->start, 1, 0, true);
            if (last == nullptr) {
                (void)RecordElementFloError(flo, element, xieErrNoFloAlloc);
            } else {
                last->length = 0;
                last->end = last->start - 1;
                AppendStrip(collect, last);
            }
        }
        if (last != nullptr) {
            last->final = 1;
            passOn(last);
        }
    }
    (void)FreeStrip(flo, strip);
}

void ForwardConsumedStrip(PhotofloPtr flo, ElementRuntime *rt, DataStrip *strip) {
    if ((rt->element->flags & ELEMENT_IMPORT_CLIENT) != 0) {
        ReblockClientBytes(flo, rt, strip);
        return;
    }
    (void)DistributeStrip(flo, rt, strip);
    if (strip->flink == nullptr) {
        (void)FreeStrip(flo, strip);
    }
}

int DistributeStrip(PhotofloPtr flo, ElementRuntime *rt, DataStrip *strip) {
    ElementDef *element = rt->element;
    const std::uint8_t b = strip->format != nullptr ? strip->format->band : 0;
    const std::uint8_t bit = Bit(b);
    if ((element->flags & ELEMENT_IMPORT_CLIENT) != 0) {
        MarkClientStrip(strip, true);
    }
    if ((element->flags & ELEMENT_EXPORT) != 0) {
        DataStrip *kept = strip->flink != nullptr ? CloneStrip(flo, strip) : strip;
        if (kept == nullptr) {
            return RecordElementFloError(flo, element, xieErrNoFloAlloc);
        }
        element->exportAvailable |= bit;
        AppendStrip(&element->outputs[b], kept);
        ++flo->floTex->progress;
        return 0;
    }
    int result = 0;
    for (ElementInput *input = element->consumers; input != nullptr; input = input->nextConsumer) {
        ElementDef *consumer = input->owner;
        ElementRuntime *crt = consumer->runtime;
        if (crt == nullptr || strip->format == nullptr ||
            input->format[b].pixelClass != strip->format->pixelClass) {
            continue;
        }
        Receptor *receptor = &crt->receptor[input->index];
        if ((receptor->bypass & bit) != 0) {
            result |= DistributeStrip(flo, crt, strip);
            continue;
        }
        if ((receptor->active & bit) == 0) {
            continue;
        }
        if (strip->final != 0) {
            receptor->active &= static_cast<std::uint8_t>(~bit);
            if (receptor->active == 0) {
                --crt->activeReceptors;
            }
        }
        bool first = true;
        for (std::uint8_t t = b; t < 3; ++t) {
            const bool target =
                (receptor->attend & Bit(t)) != 0 && (t == b || receptor->band[0].replicate != 0);
            if (!target) {
                continue;
            }
            BandRec *band = &receptor->band[t];
            band->final = strip->final;
            band->maxGlobal = strip->end + 1;
            band->available += strip->length;
            const std::uint8_t before = receptor->ready;
            FollowThreshold(crt, receptor, band);
            if (receptor->ready != before && (receptor->ready & Bit(t)) != 0) {
                const auto mask = static_cast<std::uint8_t>(receptor->ready & receptor->interest);
                if (mask != 0 && crt->scheduled == 0) {
                    if (crt->inputSync != 0) {
                        const std::uint8_t ready = ElementReady(flo, crt);
                        if (ready != 0) {
                            Schedule(flo, crt, ready);
                        }
                    } else if (crt->bandSync == 0 ||
                               mask == (receptor->attend & receptor->interest)) {
                        Schedule(flo, crt, mask);
                    }
                }
            }
            DataStrip *taken = first && strip->flink == nullptr ? strip : CloneStrip(flo, strip);
            if (taken == nullptr) {
                (void)RecordElementFloError(flo, consumer, xieErrNoFloAlloc);
                return result;
            }
            if (taken != strip) {
                taken->format = band->format;
            }
            AppendStrip(&band->stripList, taken);
            ++flo->floTex->progress;
            first = false;
        }
        result |= crt->scheduled;
    }
    return result;
}

// Makes count units from the current one contiguous in one strip, copying in the held strips
// that follow the one holding the current unit.
DataStrip *JoinBandUnits(PhotofloPtr flo, RuntimePtr rt, BandPtr band, DataStrip *holder,
                         std::uint32_t count) {
    const std::uint32_t pitch = Pitch(band);
    const std::uint64_t wantedEnd = std::uint64_t{band->current} + count - 1;
    DataStrip *last = holder;
    while (last != nullptr && last->end < wantedEnd) {
        last = NextStrip(&band->stripList, last);
    }
    if (last == nullptr) {
        return nullptr;
    }
    const std::uint64_t units = std::uint64_t{last->end} - band->current + 1;
    const std::uint64_t size = RoundToStrips(flo, units * pitch);
    if (size > 0xFFFFFFFFU) {
        return nullptr;
    }
    DataStrip *joined =
        MakeStrip(flo, band->format, band->current, static_cast<std::uint32_t>(units),
                  static_cast<std::uint32_t>(size), true);
    if (joined == nullptr) {
        // The error names the element that wanted the units.
        (void)RecordElementFloError(flo, rt != nullptr ? rt->element : nullptr, xieErrNoFloAlloc);
        return nullptr;
    }
    MarkClientStrip(joined, holder->fromClient != 0);
    std::uint8_t *out = joined->data;
    const std::uint32_t skip = band->current - holder->start;
    std::memcpy(out, holder->data + std::uint64_t{skip} * pitch,
                std::uint64_t{holder->length - skip} * pitch);
    out += std::uint64_t{holder->length - skip} * pitch;
    InsertAfter(holder, joined);
    for (DataStrip *next = NextStrip(&band->stripList, joined); next != nullptr;) {
        DataStrip *after = next == last ? nullptr : NextStrip(&band->stripList, next);
        std::memcpy(out, next->data, std::uint64_t{next->length} * pitch);
        out += std::uint64_t{next->length} * pitch;
        joined->final = next->final;
        UnlinkStrip(next);
        (void)FreeStrip(flo, next);
        next = after;
    }
    if (skip == 0) {
        if (band->strip == holder) {
            band->strip = nullptr;
        }
        UnlinkStrip(holder);
        (void)FreeStrip(flo, holder);
    } else {
        holder->end = band->current - 1;
        holder->length = skip;
    }
    return joined;
}

std::uint8_t *MapAvailableUnits(PhotofloPtr flo, RuntimePtr rt, BandPtr band, std::uint32_t count,
                                bool purge) {
    DataStrip *first = FirstStrip(&band->stripList);
    if (purge && band->isInput != 0 && first != nullptr && first->end < band->current) {
        FreeInput(flo, rt, band);
    }
    if (count == 0 || band->current < band->minGlobal ||
        std::uint64_t{band->current} + count > band->maxGlobal) {
        band->data = nullptr;
        return nullptr;
    }
    DataStrip *strip = band->strip != nullptr && band->strip->flink != nullptr &&
                               band->strip->start <= band->current
                           ? band->strip
                           : FirstStrip(&band->stripList);
    while (strip != nullptr && strip->end < band->current) {
        strip = NextStrip(&band->stripList, strip);
    }
    if (strip == nullptr || strip->start > band->current) {
        band->data = nullptr;
        return nullptr;
    }
    if (std::uint64_t{band->current} + count - 1 > strip->end) {
        strip = JoinBandUnits(flo, rt, band, strip, count);
        if (strip == nullptr) {
            band->data = nullptr;
            return nullptr;
        }
    }
    return MapUnit(band, strip);
}

std::uint8_t *GetBandUnits(PhotofloPtr flo, RuntimePtr rt, BandPtr band, std::uint32_t count,
                           bool purge) {
    const std::uint32_t pitch = Pitch(band);
    auto fits = [&]() {
        DataStrip *last = LastStrip(&band->stripList);
        return last != nullptr && band->current >= last->start &&
               (std::uint64_t{band->current} + count - last->start) * pitch <= last->bufferSize;
    };
    if (purge && !fits() && PutOutput(flo, rt, band) != 0) {
        band->data = nullptr;
        return nullptr;
    }
    if (band->current >= band->minGlobal &&
        std::uint64_t{band->current} + count <= band->maxGlobal) {
        return MapAvailableUnits(flo, rt, band, count, false);
    }
    DataStrip *strip = nullptr;
    const std::uint64_t newEnd = std::uint64_t{band->current} + count;
    if (fits()) {
        strip = LastStrip(&band->stripList);
        band->available += static_cast<std::uint32_t>(newEnd - 1 - strip->end);
        strip->end = static_cast<std::uint32_t>(newEnd - 1);
        strip->length = strip->end - strip->start + 1;
    } else {
        const std::uint64_t units = newEnd - band->maxGlobal;
        const std::uint64_t size = RoundToStrips(flo, units * pitch);
        if (size > 0xFFFFFFFFU) {
            (void)RecordElementFloError(flo, rt->element, xieErrNoFloAlloc);
            return nullptr;
        }
        strip = MakeStrip(flo, band->format, band->maxGlobal, static_cast<std::uint32_t>(units),
                          static_cast<std::uint32_t>(size), true);
        if (strip == nullptr) {
            (void)RecordElementFloError(flo, rt->element, xieErrNoFloAlloc);
            return nullptr;
        }
        AppendStrip(&band->stripList, strip);
        band->available += static_cast<std::uint32_t>(units);
    }
    band->maxGlobal = static_cast<std::uint32_t>(newEnd);
    return MapUnit(band, strip);
}

// A clone of the forwarded source's strip holding the band's next line, when its bytes may be
// overwritten in place.
DataStrip *ShareSourceStrip(PhotofloPtr flo, BandPtr band) {
    BandRec *source = band->inPlace;
    for (DataStrip *strip = FirstStrip(&source->stripList); strip != nullptr;
         strip = NextStrip(&source->stripList, strip)) {
        if (strip->start <= band->maxGlobal && band->maxGlobal <= strip->end) {
            if (strip->start != band->maxGlobal || strip->parent != nullptr ||
                strip->external != 0 || strip->refCount != 1 || strip->data == nullptr) {
                return nullptr;
            }
            DataStrip *clone = CloneStrip(flo, strip);
            if (clone != nullptr) {
                clone->format = band->format;
            }
            return clone;
        }
    }
    return nullptr;
}

// The bytes of a new strip that a writer filling each line's width leaves alone: the padding
// of every line (from the last byte that holds pixel bits on) and the buffer past the lines.
void ClearUnwrittenBytes(DataStrip *strip, const BandFormat *format, std::uint32_t pitch) {
    const std::uint64_t widthBytes = std::uint64_t{format->width} * format->stride / 8;
    const std::uint32_t written =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(widthBytes, pitch));
    std::uint8_t *line = strip->data;
    for (std::uint32_t i = 0; i < strip->length; ++i, line += pitch) {
        std::memset(line + written, 0, pitch - written);
    }
    const std::uint64_t used = std::uint64_t{strip->length} * pitch;
    if (used < strip->bufferSize) {
        std::memset(strip->data + used, 0, strip->bufferSize - used);
    }
}

std::uint8_t *GetOutputLine(PhotofloPtr flo, RuntimePtr rt, BandPtr band, bool purge) {
    DataStrip *first = FirstStrip(&band->stripList);
    // At a strip's end the element stops when a consumer now has lines to take, or when the
    // scheduler's slice is over (it is run again, from this line, in a later slice).
    if (purge && first != nullptr && first->end < band->current &&
        (PutOutput(flo, rt, band) != 0 || FloSliceOver(flo->floTex))) {
        band->data = nullptr;
        return nullptr;
    }
    if (band->current >= band->minGlobal && band->current < band->maxGlobal) {
        return MapAvailableUnits(flo, rt, band, 1, false);
    }
    const std::uint32_t height = band->format->height;
    if (band->current >= height) {
        return nullptr;
    }
    const std::uint32_t pitch = Pitch(band);
    const std::uint32_t stripSize = flo->floTex->stripSize;
    while (band->maxGlobal <= band->current) {
        DataStrip *strip = band->inPlace != nullptr ? ShareSourceStrip(flo, band) : nullptr;
        if (strip == nullptr) {
            std::uint32_t lines = std::max<std::uint32_t>(1, stripSize / pitch);
            lines = std::min(lines, height - band->maxGlobal);
            strip = MakeStrip(flo, band->format, band->maxGlobal, lines,
                              pitch > stripSize ? pitch : stripSize, true, band->fillsLines == 0);
            if (strip != nullptr && band->fillsLines != 0) {
                ClearUnwrittenBytes(strip, band->format, pitch);
            }
        }
        if (strip == nullptr) {
            (void)RecordElementFloError(flo, rt->element, xieErrNoFloAlloc);
            return nullptr;
        }
        AppendStrip(&band->stripList, strip);
        band->maxGlobal = strip->end + 1;
        band->available += strip->length;
        if (band->maxGlobal >= height) {
            strip->final = 1;
            band->final = 1;
        }
    }
    return MapAvailableUnits(flo, rt, band, 1, false);
}

int MapBandLines(PhotofloPtr flo, RuntimePtr rt, BandPtr band, std::uint32_t index,
                 std::uint32_t first, std::uint32_t count, bool purge) {
    if (count == 0 || std::uint64_t{index} + count > band->lineCount) {
        return 0;
    }
    auto map = [&](std::uint32_t line, bool withPurge) {
        band->current = line;
        return band->isInput != 0 ? MapAvailableUnits(flo, rt, band, 1, withPurge)
                                  : GetOutputLine(flo, rt, band, withPurge);
    };
    if (map(first + count - 1, false) == nullptr || map(first, purge) == nullptr) {
        band->current = first;
        return 0;
    }
    DataStrip *strip = band->strip;
    const std::uint32_t pitch = Pitch(band);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t line = first + i;
        while (strip != nullptr && line > strip->end) {
            strip = NextStrip(&band->stripList, strip);
        }
        if (strip == nullptr) {
            band->current = first;
            return 0;
        }
        band->linePointers[index + i] = strip->data + std::uint64_t{line - strip->start} * pitch;
    }
    band->current = first;
    (void)MapAvailableUnits(flo, rt, band, 1, false);
    return 1;
}

// Unlinks the band's first strip when the band is done with it (it ends before the current
// line, or the band keeps no window), forgetting it as the mapped strip; null otherwise.
DataStrip *UnlinkUsedStrip(BandPtr band) {
    DataStrip *strip = FirstStrip(&band->stripList);
    if (strip == nullptr || (band->maxGlobal != 0 && strip->end >= band->current)) {
        return nullptr;
    }
    UnlinkStrip(strip);
    if (band->strip == strip) {
        band->strip = nullptr;
        band->data = nullptr;
    }
    band->minGlobal = strip->end + 1;
    return strip;
}

int PutOutput(PhotofloPtr flo, RuntimePtr rt, BandPtr band) {
    int result = 0;
    while (DataStrip *strip = UnlinkUsedStrip(band)) {
        band->available -= std::min(band->available, strip->length);
        if ((rt->outputActive & Bit(band->band)) != 0) {
            result |= DistributeStrip(flo, rt, strip);
        }
        if (strip->flink == nullptr) {
            (void)FreeStrip(flo, strip);
        }
    }
    if (StripListEmpty(&band->stripList)) {
        band->strip = nullptr;
        band->data = nullptr;
        if (band->final != 0) {
            DisableOutputBand(flo, rt, band);
        }
    }
    return result;
}

void FreeInput(PhotofloPtr flo, RuntimePtr rt, BandPtr band) {
    Receptor *receptor = band->receptor;
    const std::uint8_t bit = Bit(band->band);
    while (DataStrip *strip = UnlinkUsedStrip(band)) {
        if ((receptor->forward & bit) != 0) {
            ForwardConsumedStrip(flo, rt, strip);
        } else {
            (void)FreeStrip(flo, strip);
        }
    }
    band->minGlobal = band->current;
    band->available = band->maxGlobal > band->current ? band->maxGlobal - band->current : 0;
    FollowThreshold(rt, receptor, band);
    if (band->final != 0 && StripListEmpty(&band->stripList)) {
        receptor->attend &= static_cast<std::uint8_t>(~bit);
        receptor->interest &= static_cast<std::uint8_t>(~bit);
    }
    DataStrip *strip = band->strip;
    if (strip != nullptr && band->current >= strip->start && band->current <= strip->end) {
        (void)MapUnit(band, strip);
    } else {
        band->strip = nullptr;
        band->data = nullptr;
    }
}

int ForwardStrip(PhotofloPtr flo, RuntimePtr rt, BandPtr band, StripPtr strip) {
    if ((rt->outputActive & Bit(band->band)) == 0) {
        return 1;
    }
    DataStrip *clone = CloneStrip(flo, strip);
    if (clone == nullptr) {
        return RecordElementFloError(flo, rt->element, xieErrNoFloAlloc);
    }
    if (clone->isPixel != 0 && (rt->element->flags & ELEMENT_EXPORT_CLIENT) != 0) {
        // Lines already in the form the client asked for (a photomap's canonical lines) go
        // to it as they are, counted from here in the bytes the client takes.
        const std::uint64_t pitch = strip->format != nullptr ? strip->format->pitch / 8 : 1;
        clone->start = static_cast<std::uint32_t>(clone->start * pitch);
        clone->length = static_cast<std::uint32_t>(clone->length * pitch);
        clone->end = clone->start + clone->length - 1;
        clone->isPixel = 0;
    }
    clone->format = band->format;
    (void)DistributeStrip(flo, rt, clone);
    if (clone->flink == nullptr) {
        (void)FreeStrip(flo, clone);
    }
    band->final = strip->final;
    if (band->final != 0) {
        DisableOutputBand(flo, rt, band);
    }
    return FloError(flo) ? 0 : 1;
}

int ImportStripList(PhotofloPtr flo, RuntimePtr rt, BandPtr band, StripList *list) {
    if (list->flink == nullptr) {
        ClearStripList(list);
    }
    for (DataStrip *strip = FirstStrip(list); strip != nullptr; strip = NextStrip(list, strip)) {
        DataStrip *clone = CloneStrip(flo, strip);
        if (clone == nullptr) {
            return RecordElementFloError(flo, rt->element, xieErrNoFloAlloc);
        }
        clone->format = band->format;
        AppendStrip(&band->stripList, clone);
        band->available += clone->length;
        band->final = clone->final;
        band->maxGlobal = clone->end + 1;
    }
    Receptor *receptor = &rt->receptor[0];
    if ((receptor->active & Bit(band->band)) != 0) {
        receptor->active &= static_cast<std::uint8_t>(~Bit(band->band));
        if (receptor->active == 0) {
            --rt->activeReceptors;
        }
    }
    FollowThreshold(rt, band->receptor, band);
    return 1;
}

bool IsStripPrivate(PhotofloPtr, RuntimePtr, StripPtr strip) {
    if (strip->data == nullptr || strip->external != 0) {
        return false;
    }
    const DataStrip *at = strip;
    while (at->parent != nullptr) {
        if (at->refCount != 1) {
            return false;
        }
        at = at->parent;
    }
    return at->refCount == 1 && at->external == 0;
}

void BypassBand(PhotofloPtr flo, RuntimePtr rt, BandPtr band) {
    Receptor *receptor = band->receptor;
    const std::uint8_t bit = Bit(band->band);
    BandRec *output = &rt->emitter[band->band];
    if ((receptor->attend & bit) != 0) {
        const std::uint32_t bytes = std::min(Pitch(band), Pitch(output));
        while (!FloError(flo)) {
            std::uint8_t *in = MapAvailableUnits(flo, rt, band, 1, false);
            if (in == nullptr) {
                break;
            }
            output->current = band->current;
            std::uint8_t *out = GetOutputLine(flo, rt, output, false);
            if (out == nullptr) {
                break;
            }
            if (in != out) {
                std::memcpy(out, in, bytes);
            }
            ++band->current;
            ++output->current;
        }
        DataStrip *last = LastStrip(&output->stripList);
        if (last != nullptr && last->end >= output->current && output->current > last->start) {
            output->available -= std::min(output->available, last->end - output->current + 1);
            last->end = output->current - 1;
            last->length = last->end - last->start + 1;
            output->maxGlobal = output->current;
            // Cut short of the height, the strip no longer ends the band: the rest of it comes
            // later, past this element, and the consumers must still take it.
            if (output->current < output->format->height) {
                last->final = 0;
                output->final = 0;
            }
        }
        (void)PutOutput(flo, rt, output);
        FreeInput(flo, rt, band);
    }
    rt->outputActive &= static_cast<std::uint8_t>(~bit);
    if (rt->outputActive != 0) {
        DisableInputBand(flo, rt, band, true);
    } else {
        DisableOutputBand(flo, rt, output);
    }
    receptor->bypass |= bit;
}

void DisableInputBand(PhotofloPtr flo, RuntimePtr rt, BandPtr band, bool purge) {
    Receptor *receptor = band->receptor;
    const std::uint8_t bit = Bit(band->band);
    if ((receptor->active & bit) != 0) {
        if ((rt->element->flags & ELEMENT_IMPORT_CLIENT) != 0) {
            --flo->floTex->clientImports;
        }
        receptor->active &= static_cast<std::uint8_t>(~bit);
        if (receptor->active == 0) {
            --rt->activeReceptors;
        }
    }
    band->final = 1;
    if (purge) {
        band->current = band->maxGlobal;
        FreeInput(flo, rt, band);
    }
}

void DisableOutputBand(PhotofloPtr flo, RuntimePtr rt, BandPtr band) {
    ElementDef *element = rt->element;
    const std::uint8_t bit = Bit(band->band);
    rt->outputActive &= static_cast<std::uint8_t>(~bit);
    if (rt->outputActive == 0 && (element->flags & ELEMENT_IMPORT_CLIENT) == 0) {
        for (std::uint16_t i = 0; i < element->inputCount; ++i) {
            Receptor *receptor = &rt->receptor[i];
            for (std::uint8_t b = 0; b < 3; ++b) {
                if ((receptor->attend & Bit(b)) != 0) {
                    DisableInputBand(flo, rt, &receptor->band[b], true);
                }
            }
        }
    }
    if ((element->flags & ELEMENT_EXPORT_CLIENT) != 0 && (element->exportActive & bit) != 0) {
        element->exportActive &= static_cast<std::uint8_t>(~bit);
        if ((element->exportAvailable & bit) == 0) {
            --flo->floTex->clientExports;
        }
    }
}

// Gives the strip a counted buffer of its own holding a copy of its units, and drops its
// parent link (the caller releases the parent); the copy counts in the budget of `runtime`
// (null: none). False without memory or room in the budget.
bool CopyStripUnits(DataStrip *strip, FloRuntime *runtime = nullptr) {
    const std::uint32_t pitch =
        strip->format != nullptr && strip->isPixel != 0 ? strip->format->pitch / 8 : 1;
    const std::uint64_t bytes = std::uint64_t{strip->length} * (pitch != 0 ? pitch : 1);
    if (bytes > 0xFFFFFFFFU) {
        return false;
    }
    DataStrip sized{};
    sized.bufferSize = static_cast<std::uint32_t>(bytes != 0 ? bytes : 1);
    sized.fromClient = strip->fromClient;
    if (!ChargeStrip(runtime, &sized)) {
        return false;
    }
    auto *copy = static_cast<std::uint8_t *>(XieMalloc(bytes != 0 ? bytes : 1));
    if (copy == nullptr) {
        UnchargeStrip(&sized);
        return false;
    }
    std::memcpy(copy, strip->data, bytes);
    strip->parent = nullptr;
    strip->data = copy;
    strip->external = 0;
    strip->standard = 0;
    strip->bufferSize = sized.bufferSize;
    strip->owner = sized.owner;
    XieStripBytes += strip->bufferSize;
    return true;
}

// Client bytes live in the request buffer only while their request runs: whatever the flo
// still holds of them when the request returns gets its own copy.
void CopyHeldClientBytes(PhotofloPtr flo) {
    // A copy beyond the budget names the element holding the bytes.
    auto copyList = [flo](ElementDef *holder, StripList *list) {
        if (list->flink == nullptr) {
            return;
        }
        for (DataStrip *strip = FirstStrip(list); strip != nullptr;
             strip = NextStrip(list, strip)) {
            const DataStrip *root = strip;
            while (root->parent != nullptr) {
                root = root->parent;
            }
            if (root->external == 0 || strip->data == nullptr) {
                continue;
            }
            DataStrip *parent = strip->parent;
            if (!CopyStripUnits(strip, flo->floTex)) {
                (void)RecordElementFloError(flo, holder, xieErrNoFloAlloc);
                return;
            }
            MarkClientStrip(strip, true);
            (void)FreeStrip(flo, parent);
        }
    };
    for (ElementDef *element = FirstElement(flo); element != nullptr; element = element->flink) {
        for (StripList &list : element->outputs) {
            copyList(element, &list);
        }
        ElementRuntime *rt = element->runtime;
        if (rt == nullptr) {
            continue;
        }
        for (BandRec &band : rt->emitter) {
            copyList(element, &band.stripList);
        }
        for (std::uint16_t i = 0; i < element->inputCount; ++i) {
            for (BandRec &band : rt->receptor[i].band) {
                copyList(element, &band.stripList);
            }
        }
    }
}

int AcceptClientData(PhotofloPtr flo, ElementPtr element, std::uint8_t b, std::uint8_t *data,
                     std::uint32_t count, bool final) {
    ElementRuntime *rt = element->runtime;
    if (rt == nullptr || element->inputCount == 0 || b >= 3 || (flo->flags & FLO_ABANDONED) != 0) {
        return 1;
    }
    Receptor *receptor = &rt->receptor[0];
    const std::uint8_t bit = Bit(b);
    if (((receptor->active | receptor->bypass) & bit) == 0) {
        return 1;
    }
    BandRec *band = &receptor->band[b];
    DataStrip *strip = MakeStrip(flo, band->format, band->maxGlobal, count, count, false);
    if (strip == nullptr) {
        return RecordElementFloError(flo, element, xieErrNoFloAlloc);
    }
    if (count == 0) {
        strip->length = 0;
        strip->end = strip->start - 1;
    }
    strip->data = count != 0 ? data : nullptr;
    strip->final = final ? 1 : 0;
    strip->fromClient = 1;
    if ((receptor->bypass & bit) != 0) {
        (void)DistributeStrip(flo, rt, strip);
        if (strip->flink == nullptr) {
            (void)FreeStrip(flo, strip);
        }
    } else {
        AppendStrip(&band->stripList, strip);
        band->maxGlobal += count;
        band->available += count;
        receptor->ready |= bit;
        if (final) {
            band->final = 1;
            receptor->active &= static_cast<std::uint8_t>(~bit);
            if (receptor->active == 0) {
                --rt->activeReceptors;
            }
            --flo->floTex->clientImports;
        }
    }
    const int result = RunScheduler(flo, rt);
    if ((flo->flags & FLO_ACTIVE) != 0 && !FloError(flo)) {
        CopyHeldClientBytes(flo);
    }
    return result;
}

void SendClientDataReply(ClientPtr client, std::uint8_t state, std::uint8_t *data,
                         std::uint32_t count, std::uint8_t unit, bool inPlace) {
    if (!LiveClient(client)) {
        return;
    }
    wire::xie::GetClientDataReply reply{};
    reply.response_type = 1;
    reply.newState = state;
    reply.sequence = static_cast<std::uint16_t>(client->sequence);
    reply.length = (count + 3) / 4;
    reply.byteCount = count;
    std::uint8_t *bytes = data;
    std::uint8_t *copy = nullptr;
    if (client->swapped) {
        SwapCard16At(&reply, offsetof(wire::xie::GetClientDataReply, sequence));
        SwapCard32At(&reply, offsetof(wire::xie::GetClientDataReply, length));
        SwapCard32At(&reply, offsetof(wire::xie::GetClientDataReply, byteCount));
        if (count != 0 && unit > 1) {
            // Shared bytes are swapped in a copy: other readers still see them unswapped.
            if (!inPlace) {
                copy = static_cast<std::uint8_t *>(XieMalloc(count));
                if (copy == nullptr) {
                    return;
                }
                std::memcpy(copy, data, count);
                bytes = copy;
            }
            const std::uint32_t step = unit == 2 ? 2 : 4;
            for (std::uint64_t at = 0; at + step <= count; at += step) {
                if (step == 2) {
                    SwapCard16At(bytes, at);
                } else {
                    SwapCard32At(bytes, at);
                }
            }
        }
    }
    (void)WriteClientOutput(client, sizeof reply, &reply);
    if (count != 0) {
        (void)WriteClientOutput(client, static_cast<int>(count), bytes);
    }
    (void)XieFree(copy);
}

int DeliverClientData(PhotofloPtr flo, ElementPtr element, std::uint8_t b, std::uint32_t maxBytes,
                      bool terminate) {
    ElementRuntime *rt = element->runtime;
    const std::uint8_t bit = Bit(b);
    const std::uint8_t unit = element->unitSize[b];
    if ((flo->flags & FLO_ABANDONED) != 0) {
        SendClientDataReply(flo->reqClient, 1, nullptr, 0, unit, false);
        return 1;
    }
    if (unit > 1) {
        maxBytes -= maxBytes % unit;
    }
    StripList *list = &element->outputs[b];
    DataStrip *strip = list->flink != nullptr ? FirstStrip(list) : nullptr;
    const std::uint32_t count = strip != nullptr ? std::min(strip->length, maxBytes) : 0;
    std::uint8_t *bytes = nullptr;
    const bool whole = strip != nullptr && count == strip->length;
    bool finished = false;
    if (count > 0) {
        bytes = strip->data + strip->consumed / 8;
    }
    if (whole) {
        UnlinkStrip(strip);
        finished = strip->final != 0;
    } else if (count > 0) {
        strip->start += count;
        strip->length -= count;
        strip->consumed += 8 * count;
    }
    // A reader asking for more than the first strip gets the strips that follow too, as far as
    // they are made, in one reply: the rows reach it as fast as they flow, not a strip a round
    // trip. The reply's bytes are then gathered into one block of their own.
    std::uint32_t total = count;
    std::uint8_t *gathered = nullptr;
    StripList taken;
    ClearStripList(&taken);
    if (whole && !finished && !StripListEmpty(list) && total < maxBytes) {
        // How much follows, up to the reader's maximum and the gathering bound, in whole units.
        const std::uint64_t cap =
            std::min<std::uint64_t>(maxBytes, std::max<std::uint64_t>(XIE_GATHER_LIMIT, total));
        std::uint64_t more = 0;
        for (DataStrip *next = FirstStrip(list); next != nullptr && total + more < cap;
             next = NextStrip(list, next)) {
            more += next->length;
            if (next->final != 0) {
                break;
            }
        }
        more = std::min(more, cap - total);
        if (unit > 1) {
            const std::uint64_t over = (total + more) % unit;
            more = over <= more ? more - over : 0;
        }
        gathered = more > 0 ? static_cast<std::uint8_t *>(XieMalloc(total + more)) : nullptr;
        if (gathered != nullptr) {
            if (total != 0) {
                std::memcpy(gathered, bytes, total);
            }
            bytes = gathered;
            AppendStrip(&taken, strip);
            // Whole strips (an empty final one too) leave the list; a last one taken in part
            // stays with its first unit advanced.
            for (DataStrip *next = FirstStrip(list); next != nullptr && !finished;
                 next = FirstStrip(list)) {
                if (next->length > more) {
                    const auto part = static_cast<std::uint32_t>(more);
                    std::memcpy(gathered + total, next->data + next->consumed / 8, part);
                    total += part;
                    next->start += part;
                    next->length -= part;
                    next->consumed += 8 * part;
                    break;
                }
                if (next->length != 0) {
                    std::memcpy(gathered + total, next->data + next->consumed / 8, next->length);
                }
                total += next->length;
                more -= next->length;
                UnlinkStrip(next);
                AppendStrip(&taken, next);
                finished = next->final != 0;
            }
        }
    }
    if (whole && StripListEmpty(list)) {
        element->exportAvailable &= static_cast<std::uint8_t>(~bit);
    }
    const bool terminated = !finished && terminate;
    if (finished) {
        --flo->floTex->clientExports;
    } else if (terminated) {
        // The client wants no more of the band: it stops counting as pending (once, whether it
        // was still producing or only held data), and what it held is dropped below.
        const bool pending = ((element->exportActive | element->exportAvailable) & bit) != 0;
        element->exportAvailable &= static_cast<std::uint8_t>(~bit);
        element->exportActive &= static_cast<std::uint8_t>(~bit);
        if (rt != nullptr) {
            DisableOutputBand(flo, rt, &rt->emitter[b]);
        }
        if (pending && flo->floTex->clientExports > 0) {
            --flo->floTex->clientExports;
        }
    }
    const std::uint8_t state = (element->exportAvailable & bit) != 0 ? 2
                               : (element->exportActive & bit) != 0  ? 3
                                                                     : 1;
    const bool inPlace = gathered != nullptr || (whole && IsStripPrivate(flo, rt, strip));
    SendClientDataReply(flo->reqClient, state, bytes, total, unit, inPlace);
    (void)XieFree(gathered);
    if (gathered != nullptr) {
        while (!StripListEmpty(&taken)) {
            DataStrip *done = taken.flink;
            UnlinkStrip(done);
            (void)FreeStrip(flo, done);
        }
    } else if (whole) {
        (void)FreeStrip(flo, strip);
    }
    if (terminated) {
        while (!StripListEmpty(list)) {
            DataStrip *dropped = list->flink;
            UnlinkStrip(dropped);
            (void)FreeStrip(flo, dropped);
        }
    }
    // Taking the final strip (even an empty one) or ending the band may leave nothing pending:
    // the scheduler then ends the flo rather than leaving it active for ever.
    return count > 0 || finished || terminated ? RunScheduler(flo, nullptr) : 1;
}

int ListPendingFloData(PhotofloPtr flo, std::uint16_t **out, std::uint16_t *imports,
                       std::uint16_t *exports) {
    *imports = 0;
    *exports = 0;
    auto *list = static_cast<std::uint16_t *>(
        XieCalloc((std::size_t{flo->floSize} + 2) * sizeof(std::uint16_t)));
    *out = list;
    if (list == nullptr) {
        return RecordFloError(flo, 0, 0, xieErrNoFloAlloc);
    }
    std::uint32_t at = 0;
    for (ElementDef *element = flo->importFirst; element != nullptr; element = element->nextKind) {
        if ((element->flags & ELEMENT_IMPORT_CLIENT) != 0 && element->runtime != nullptr &&
            element->runtime->activeReceptors != 0) {
            list[at++] = element->phototag;
        }
    }
    *imports = static_cast<std::uint16_t>(at);
    at += at & 1U;
    std::uint32_t exported = 0;
    for (ElementDef *element = flo->exportChain; element != nullptr; element = element->nextKind) {
        if ((element->flags & ELEMENT_EXPORT_CLIENT) != 0 && element->exportAvailable != 0) {
            list[at++] = element->phototag;
            ++exported;
        }
    }
    *exports = static_cast<std::uint16_t>(exported);
    return 1;
}

} // namespace

void InitStripManager(PhotofloPtr flo) {
    FloRuntime *runtime = flo->floTex;
    flo->stripVec = &TheStripOps;
    flo->reqVec = &TheClientDataOps;
    ClearStripList(&runtime->stripCache);
    runtime->cachedBuffers = 0;
    runtime->stripSize = XIE_STRIP_SIZE;
    runtime->progress = 0;
}

bool ExportHoldsLimit(PhotofloPtr flo, ElementDef *element) {
    if ((element->flags & ELEMENT_EXPORT_CLIENT) == 0) {
        return false;
    }
    std::uint64_t held = 0;
    std::uint64_t heldFromClient = 0; // the client's bytes passed on as they came
    for (StripList &list : element->outputs) {
        if (list.flink == nullptr) {
            continue;
        }
        for (DataStrip *strip = FirstStrip(&list); strip != nullptr;
             strip = NextStrip(&list, strip)) {
            const std::uint32_t pitch =
                strip->isPixel != 0 && strip->format != nullptr ? strip->format->pitch / 8 : 1;
            const std::uint64_t bytes = std::uint64_t{strip->length} * (pitch != 0 ? pitch : 1);
            held += bytes;
            heldFromClient += strip->fromClient != 0 ? bytes : 0;
        }
    }
    // While the flo holds more of the client's own data than the export holds for its reader
    // (the client sent data faster than it reads), making output frees at least what it takes:
    // the export goes on. Otherwise the flo would keep both, the data still to be made into
    // output and, beside it, the output the reader has not yet taken. Only the client's data
    // counts: what the flo's elements made (a Geometry's output scaled up, waiting in the
    // export's receptor) the scheduler stops making when the export waits, and counting it
    // would let the export and its producer outrun the reader together, each growing with the
    // other, until the whole output is made.
    const std::uint64_t client = flo->floTex != nullptr ? flo->floTex->clientBytes : 0;
    return held >= XIE_EXPORT_HOLD_LIMIT && held >= client - std::min(client, heldFromClient);
}

bool MoveStripsToResource(StripList *elementList, StripList *resourceList) {
    if (elementList->flink == nullptr) {
        ClearStripList(elementList);
    }
    for (DataStrip *strip = FirstStrip(elementList); strip != nullptr;
         strip = NextStrip(elementList, strip)) {
        while (strip->parent != nullptr) {
            DataStrip *parent = strip->parent;
            if (parent->refCount == 1) {
                // The only sharer takes over the parent's bytes.
                UnchargeStrip(parent);
                strip->parent = parent->parent;
                strip->external = parent->external;
                strip->bufferSize = parent->bufferSize;
                parent->data = nullptr;
                parent->bufferSize = 0;
                parent->parent = nullptr;
                (void)FreeStrip(nullptr, parent);
                continue;
            }
            if (!CopyStripUnits(strip)) {
                return false;
            }
            --parent->refCount;
        }
        // A resource outlives the request whose client bytes a strip may still point into.
        if (strip->external != 0 && strip->data != nullptr && !CopyStripUnits(strip)) {
            return false;
        }
        // A resource's bytes outlive the flo: they leave its budget, and are the resource's.
        UnchargeStrip(strip);
        strip->fromClient = 0;
        strip->format = nullptr;
    }
    if (resourceList->flink == nullptr) {
        ClearStripList(resourceList);
    }
    while (!StripListEmpty(elementList)) {
        DataStrip *strip = elementList->flink;
        UnlinkStrip(strip);
        AppendStrip(resourceList, strip);
    }
    return true;
}
