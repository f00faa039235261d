// The run time of the elements that carry lookup tables, regions of interest and histograms:
// ImportClientLUT and ImportClientROI (tables and rectangles from PutClientData), ImportLUT and
// ImportROI (a resource's stored strips), ExportClientLUT, ExportClientROI and
// ExportClientHistogram (answers for GetClientData) and ExportLUT and ExportROI (strips kept
// for the debriefs that fill the resources).
#include <algorithm>
#include <cstring>

#include "xie/elements/element_define.h"
#include "xie/elements/element_runtime.h"
#include "xie/elements/roi_bands.h"
#include "xie/protocol/domains.h"
#include "xie/protocol/line_steps.h"
#include "xie/protocol/strips.h"
#include "xie/protocol/xie_codes.h"

namespace {

std::uint8_t Bit(int band) {
    return static_cast<std::uint8_t>(1U << band);
}

DataStrip *LastOutputStrip(BandPtr band) {
    return StripListEmpty(&band->stripList) ? nullptr : band->stripList.blink;
}

// Marks the band's space up to units final and passes it on.
void FinishOutput(PhotofloPtr flo, RuntimePtr rt, BandPtr band, std::uint32_t units) {
    if (DataStrip *last = LastOutputStrip(band); last != nullptr) {
        last->final = 1;
    }
    band->final = 1;
    band->current = units;
    (void)flo->stripVec->putOutput(flo, rt, band);
}

// Consumes everything the input band holds.
void ReleaseInput(PhotofloPtr flo, RuntimePtr rt, BandPtr band) {
    band->current = band->maxGlobal;
    flo->stripVec->freeInput(flo, rt, band);
}

int ResetEmitterOnly(PhotofloPtr, ElementPtr element) {
    ResetEmitter(element);
    return 1;
}

int CreatePlain(PhotofloPtr flo, ElementPtr element) {
    return AllocElementPrivate(flo, element, 0, false, false);
}

int InitReceptorsAndEmitter(PhotofloPtr flo, ElementPtr element) {
    return InitReceptors(flo, element, 0, 1) != 0 && InitEmitter(flo, element, 0, -1) != 0 ? 1 : 0;
}

// --- ImportClientLUT -------------------------------------------------------------------------

struct ClientLutBand {
    std::uint64_t bytesReceived;
    std::uint64_t bandBytes; // length x entry size
    std::uint64_t stripSize; // the smallest power of two not below bandBytes (at least 2)
    std::uint32_t entrySize; // 1, 2 or 4 bytes
    std::uint8_t outputBand;
    std::uint8_t cleared; // the table's space has been zero-filled
};

int CreateImportClientLUT(PhotofloPtr flo, ElementPtr element) {
    return AllocElementPrivate(flo, element, 3 * sizeof(ClientLutBand), false, false);
}

int InitImportClientLUT(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloImportClientLUT>(element);
    auto *bands = static_cast<ClientLutBand *>(element->runtime->privateArea);
    for (int b = 0; b < element->inputs[0].bands && b < 3; ++b) {
        ClientLutBand &band = bands[b];
        band = ClientLutBand{};
        band.entrySize = LutUnitSize(e.levels[b]);
        band.bandBytes = std::uint64_t{e.length[b]} * band.entrySize;
        band.stripSize = 2;
        while (band.stripSize < band.bandBytes) {
            band.stripSize <<= 1;
        }
        band.outputBand =
            static_cast<std::uint8_t>(e.dataClass == 1 || e.bandOrder == 1 ? b : 2 - b);
    }
    return InitReceptorsAndEmitter(flo, element);
}

int ActivateImportClientLUT(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    auto *bands = static_cast<ClientLutBand *>(rt->privateArea);
    Receptor *receptor = &rt->receptor[0];
    for (int b = 0; b < element->inputs[0].bands && b < 3; ++b) {
        BandRec *in = &receptor->band[b];
        if ((receptor->attend & Bit(b)) == 0) {
            continue;
        }
        ClientLutBand &lut = bands[b];
        BandRec *out = &rt->emitter[lut.outputBand];
        if (out->final != 0) {
            ReleaseInput(flo, rt, in);
            continue;
        }
        if (lut.stripSize > 0xFFFFFFFFU) {
            return RecordElementFloError(flo, element, xieErrNoFloAlloc);
        }
        const auto units = static_cast<std::uint32_t>(lut.stripSize);
        out->current = 0;
        std::uint8_t *table = flo->stripVec->getBandUnits(flo, rt, out, units, false);
        if (table == nullptr) {
            return 0;
        }
        if (lut.cleared == 0) {
            // Entries the client never sends read back as 0, not as old memory.
            std::memset(table, 0, units);
            lut.cleared = 1;
        }
        while (in->current < in->maxGlobal) {
            const std::uint8_t *data = flo->stripVec->mapAvailableUnits(flo, rt, in, 1, false);
            if (data == nullptr) {
                break;
            }
            const std::uint64_t held = std::uint64_t{in->strip->end} + 1 - in->current;
            const std::uint64_t take = std::min(held, lut.bandBytes - lut.bytesReceived);
            std::memcpy(table + lut.bytesReceived, data, take);
            lut.bytesReceived += take;
            in->current = in->strip->end + 1;
        }
        flo->stripVec->freeInput(flo, rt, in);
        if (in->final != 0) {
            FinishOutput(flo, rt, out, units);
        }
    }
    return FloError(flo) ? 0 : 1;
}

// --- ImportClientROI -------------------------------------------------------------------------

struct ClientRoiState {
    RoiBoxList *list;
    std::uint32_t received;
};

int InitImportClientROI(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloImportClientROI>(element);
    auto *own = static_cast<ClientRoiState *>(element->runtime->privateArea);
    own->received = 0;
    FreeRoiBoxList(own->list);
    own->list = NewRoiBoxList(e.rectangles);
    if (own->list == nullptr) {
        return RecordElementFloError(flo, element, xieErrNoFloAlloc);
    }
    return InitReceptorsAndEmitter(flo, element);
}

int ActivateImportClientROI(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    const auto e = RawElement<wire::xie::FloImportClientROI>(element);
    auto *own = static_cast<ClientRoiState *>(rt->privateArea);
    Receptor *receptor = &rt->receptor[0];
    BandRec *in = &receptor->band[0];
    BandRec *out = &rt->emitter[0];
    if (out->final != 0) {
        ReleaseInput(flo, rt, in);
        return 1;
    }
    while (own->received < e.rectangles) {
        const std::uint8_t *data =
            flo->stripVec->mapAvailableUnits(flo, rt, in, sizeof(RoiRectangle), false);
        if (data == nullptr) {
            break;
        }
        RoiRectangle rectangle;
        std::memcpy(&rectangle, data, sizeof rectangle);
        if (!AppendRoiBox(own->list, RectangleToBox(rectangle))) {
            return RecordElementFloError(flo, element, xieErrNoFloAlloc);
        }
        ++own->received;
        in->current += sizeof(RoiRectangle);
    }
    if (own->received < e.rectangles) {
        if (in->final != 0) {
            return RecordFloValueError(flo, element, e.rectangles);
        }
        // Wait for the next whole rectangle.
        flo->stripVec->freeInput(flo, rt, in);
        in->threshold = in->available + 1;
        receptor->ready &= static_cast<std::uint8_t>(~1U);
        return 1;
    }
    if (!BuildRoiBands(own->list, nullptr)) {
        return RecordElementFloError(flo, element, xieErrNoFloAlloc);
    }
    in->threshold = 1;
    ReleaseInput(flo, rt, in);
    const std::uint64_t bytes = RoiRunListSize(own->list);
    if (bytes > 0xFFFFFFFFU) {
        return RecordElementFloError(flo, element, xieErrNoFloAlloc);
    }
    out->current = 0;
    std::uint8_t *space =
        flo->stripVec->getBandUnits(flo, rt, out, static_cast<std::uint32_t>(bytes), false);
    if (space == nullptr) {
        return FloError(flo) ? 0 : RecordElementFloError(flo, element, xieErrNoFloAlloc);
    }
    WriteRoiRunList(own->list, space);
    FinishOutput(flo, rt, out, static_cast<std::uint32_t>(bytes));
    return FloError(flo) ? 0 : 1;
}

int ResetImportClientROI(PhotofloPtr flo, ElementPtr element) {
    auto *own = static_cast<ClientRoiState *>(element->runtime->privateArea);
    FreeRoiBoxList(own->list);
    own->list = nullptr;
    return ResetReceptorsAndEmitter(flo, element);
}

// --- ImportLUT and ImportROI -----------------------------------------------------------------

int InitEmitterOnly(PhotofloPtr flo, ElementPtr element) {
    return InitEmitter(flo, element, 0, -1);
}

int ActivateImportLUT(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    LutRec *lut = PrivateOf<LutPrivate>(element)->lut;
    if (lut == nullptr) {
        return RecordElementFloError(flo, element, xieErrNoFloAccess);
    }
    for (int b = 0; b < lut->bands && b < element->bands && b < 3; ++b) {
        BandRec *out = &rt->emitter[b];
        if ((rt->outputActive & Bit(b)) == 0 || out->final != 0) {
            continue;
        }
        StripList *list = &lut->strips[b];
        if (list->flink == nullptr || StripListEmpty(list)) {
            return RecordElementFloError(flo, element, xieErrNoFloAccess);
        }
        if (flo->stripVec->forwardStrip(flo, rt, out, list->flink) == 0) {
            return 0;
        }
        if (out->final == 0) {
            flo->stripVec->disableOutputBand(flo, rt, out);
        }
    }
    return 1;
}

struct ImportRoiState {
    DataStrip *strip; // the first of the ROI's stored strips
};

int InitImportROI(PhotofloPtr flo, ElementPtr element) {
    RoiRec *roi = PrivateOf<RoiPrivate>(element)->roi;
    auto *own = static_cast<ImportRoiState *>(element->runtime->privateArea);
    own->strip = nullptr;
    if (roi == nullptr || roi->strips.flink == nullptr || StripListEmpty(&roi->strips)) {
        return RecordElementFloError(flo, element, xieErrNoFloAccess);
    }
    own->strip = roi->strips.flink;
    return InitEmitter(flo, element, 0, -1);
}

int ActivateImportROI(PhotofloPtr flo, ElementPtr, RuntimePtr rt) {
    auto *own = static_cast<ImportRoiState *>(rt->privateArea);
    BandRec *out = &rt->emitter[0];
    if (flo->stripVec->forwardStrip(flo, rt, out, own->strip) == 0) {
        return 0;
    }
    if (out->final == 0) {
        flo->stripVec->disableOutputBand(flo, rt, out);
    }
    return 1;
}

// --- ExportClientROI -------------------------------------------------------------------------

std::uint8_t NotifyOf(ElementPtr element) {
    switch (ElementType(element)) {
    case 29:
        return RawElement<wire::xie::FloExportClientHistogram>(element).notify;
    case 30:
        return RawElement<wire::xie::FloExportClientLUT>(element).notify;
    default:
        return RawElement<wire::xie::FloExportClientROI>(element).notify;
    }
}

void NotifyExport(PhotofloPtr flo, ElementPtr element, std::uint8_t band, std::uint32_t count) {
    const std::uint8_t notify = NotifyOf(element);
    if (notify == 2 || notify == 3) {
        SendExportAvailable(flo, element, band, count);
    }
}

// The rectangle count of a run list of size bytes, or false when its bands do not fit.
bool CountRoiRuns(const std::uint8_t *data, std::uint64_t size, std::uint64_t *runs) {
    std::uint64_t at = sizeof(RoiRunList);
    *runs = 0;
    while (at < size) {
        if (size - at < sizeof(RoiBand)) {
            return false;
        }
        RoiBand band;
        std::memcpy(&band, data + at, sizeof band);
        at += sizeof band;
        if (std::uint64_t{band.numRuns} * sizeof(RoiRun) > size - at) {
            return false;
        }
        at += std::uint64_t{band.numRuns} * sizeof(RoiRun);
        *runs += band.numRuns;
    }
    return true;
}

// One client rectangle as ExportClientROI sends it.
struct ClientRoiRectangle {
    std::int32_t x;
    std::int32_t y;
    std::uint32_t width;
    std::uint32_t height;
};
static_assert(sizeof(ClientRoiRectangle) == 16);

void RoiRunsToRectangles(const std::uint8_t *data, std::uint64_t size, std::uint8_t *out) {
    RoiRunList header;
    std::memcpy(&header, data, sizeof header);
    std::uint64_t at = sizeof header;
    while (at < size) {
        RoiBand band;
        std::memcpy(&band, data + at, sizeof band);
        at += sizeof band;
        std::int64_t x = header.x;
        for (std::uint32_t i = 0; i < band.numRuns; ++i) {
            RoiRun run;
            std::memcpy(&run, data + at, sizeof run);
            at += sizeof run;
            const ClientRoiRectangle rectangle{static_cast<std::int32_t>(x + run.gap), band.y,
                                               run.length, band.height};
            std::memcpy(out, &rectangle, sizeof rectangle);
            out += sizeof rectangle;
            x += std::int64_t{run.gap} + run.length;
        }
    }
}

int ActivateExportClientROI(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    BandRec *in = &rt->receptor[0].band[0];
    BandRec *out = &rt->emitter[0];
    const std::uint8_t *head =
        flo->stripVec->mapAvailableUnits(flo, rt, in, sizeof(RoiRunList), false);
    if (head == nullptr) {
        return 0;
    }
    RoiRunList header;
    std::memcpy(&header, head, sizeof header);
    const std::uint64_t size = header.lastBandOffset;
    std::uint64_t runs = 0;
    const std::uint8_t *data = nullptr;
    if (size >= sizeof header && in->current + size <= in->maxGlobal) {
        data =
            flo->stripVec->mapAvailableUnits(flo, rt, in, static_cast<std::uint32_t>(size), false);
    }
    if (data == nullptr) {
        if (in->final != 0 && !FloError(flo)) {
            return RecordFloValueError(flo, element, header.lastBandOffset);
        }
        return 0;
    }
    if (!CountRoiRuns(data, size, &runs) || runs * sizeof(ClientRoiRectangle) > 0xFFFFFFFFU) {
        return RecordFloValueError(flo, element, header.numRects);
    }
    const auto bytes = static_cast<std::uint32_t>(runs * sizeof(ClientRoiRectangle));
    if (bytes == 0) {
        flo->stripVec->disableOutputBand(flo, rt, out);
    } else {
        out->current = 0;
        std::uint8_t *space = flo->stripVec->getBandUnits(flo, rt, out, bytes, false);
        if (space == nullptr) {
            return 0;
        }
        RoiRunsToRectangles(data, size, space);
        FinishOutput(flo, rt, out, bytes);
    }
    ReleaseInput(flo, rt, in);
    NotifyExport(flo, element, 0, static_cast<std::uint32_t>(runs));
    return FloError(flo) ? 0 : 1;
}

// --- ExportClientLUT -------------------------------------------------------------------------

int ActivateExportClientLUT(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    const auto e = RawElement<wire::xie::FloExportClientLUT>(element);
    Receptor *receptor = &rt->receptor[0];
    const std::uint8_t bands = element->inputs[0].bands;
    for (int i = 0; i < bands && i < 3; ++i) {
        BandRec *in = &receptor->band[i];
        if ((receptor->attend & Bit(i)) == 0 || in->maxGlobal == 0) {
            continue;
        }
        if (in->final == 0) {
            // The table is read once it is whole.
            in->threshold = in->available + 1;
            receptor->ready &= static_cast<std::uint8_t>(~Bit(i));
            continue;
        }
        const BandFormat &format = element->inputs[0].format[i];
        const std::uint64_t entries = e.length[i] != 0 ? e.length[i] : format.height;
        const std::uint64_t size = LutUnitSize(format.levels);
        const std::uint64_t bytes = entries * size;
        const std::uint64_t first = std::uint64_t{e.start[i]} * size;
        const int o = bands == 3 && e.bandOrder == 2 ? 2 - i : i;
        BandRec *out = &rt->emitter[o];
        if (bytes == 0 || bytes > 0xFFFFFFFFU) {
            return RecordElementFloError(flo, element, xieErrNoFloAlloc);
        }
        out->current = 0;
        std::uint8_t *space =
            flo->stripVec->getBandUnits(flo, rt, out, static_cast<std::uint32_t>(bytes), false);
        if (space == nullptr) {
            return 0;
        }
        // The table holds at least its entries; a shorter stored one reads as zeros past its end.
        const std::uint64_t held = in->maxGlobal > first ? in->maxGlobal - first : 0;
        const std::uint64_t copy = std::min(bytes, held);
        std::memset(space, 0, bytes);
        if (copy != 0) {
            in->current = static_cast<std::uint32_t>(first);
            const std::uint8_t *data = flo->stripVec->mapAvailableUnits(
                flo, rt, in, static_cast<std::uint32_t>(copy), false);
            if (data == nullptr) {
                return FloError(flo) ? 0 : RecordElementFloError(flo, element, xieErrNoFloAlloc);
            }
            std::memcpy(space, data, copy);
        }
        FinishOutput(flo, rt, out, static_cast<std::uint32_t>(bytes));
        ReleaseInput(flo, rt, in);
        NotifyExport(flo, element, static_cast<std::uint8_t>(i),
                     static_cast<std::uint32_t>(entries));
    }
    return FloError(flo) ? 0 : 1;
}

// --- ExportClientHistogram -------------------------------------------------------------------

struct HistogramState {
    std::uint32_t *bins;
    std::uint32_t binCount; // a power of two
    std::uint8_t pixelClass;
};

int InitExportClientHistogram(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloExportClientHistogram>(element);
    ElementRuntime *rt = element->runtime;
    auto *own = static_cast<HistogramState *>(rt->privateArea);
    const BandFormat &format = element->inputs[0].format[0];
    own->bins = static_cast<std::uint32_t *>(XieFree(own->bins));
    own->pixelClass = format.pixelClass;
    const std::uint8_t depth = DepthOfLevels(format.levels);
    if (own->pixelClass < BIT_PIXEL || own->pixelClass > QUAD_PIXEL || depth > 24) {
        return RecordElementFloError(flo, element, xieErrNoFloImplementation);
    }
    own->binCount = 1U << depth;
    own->bins = static_cast<std::uint32_t *>(XieCalloc(std::size_t{own->binCount} * 4));
    if (own->bins == nullptr) {
        return RecordElementFloError(flo, element, xieErrNoFloAlloc);
    }
    if (InitReceptor(flo, element, &rt->receptor[0], 0, 1, 1, 0) == 0 ||
        InitProcessDomain(flo, element, e.domainPhototag, e.domainOffsetX, e.domainOffsetY) == 0) {
        return 0;
    }
    return InitEmitter(flo, element, 0, -1);
}

void CountRun(const HistogramState &own, const std::uint8_t *line, std::int64_t first,
              std::int64_t count) {
    const std::uint32_t mask = own.binCount - 1;
    for (std::int64_t x = first; x < first + count; ++x) {
        std::uint32_t sample = 0;
        switch (own.pixelClass) {
        case BIT_PIXEL:
            sample = (line[x / 8] >> (x % 8)) & 1U;
            break;
        case BYTE_PIXEL:
            sample = line[x];
            break;
        case PAIR_PIXEL: {
            std::uint16_t pair;
            std::memcpy(&pair, line + 2 * x, sizeof pair);
            sample = pair;
            break;
        }
        default:
            std::memcpy(&sample, line + 4 * x, sizeof sample);
            break;
        }
        ++own.bins[sample & mask];
    }
}

// One (value, count) pair of the histogram as the client receives it.
struct HistogramPair {
    std::uint32_t value;
    std::uint32_t count;
};
static_assert(sizeof(HistogramPair) == 8);

int ActivateExportClientHistogram(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    auto *own = static_cast<HistogramState *>(rt->privateArea);
    Receptor *receptor = &rt->receptor[0];
    BandRec *in = &receptor->band[0];
    const std::int64_t width = in->format->width;
    for (std::uint8_t *line = CurrentSourceLine(flo, rt, in); line != nullptr;
         line = NextSourceLine(flo, rt, in)) {
        if (rt->domain.setupLine(flo, element, in, true) == 0) {
            // The domain's data is not there yet: wait for it.
            receptor->ready &= static_cast<std::uint8_t>(~1U);
            break;
        }
        std::int64_t x = 0;
        for (std::int32_t run = rt->domain.nextRun(flo, rt, in); run != 0 && x < width;
             run = rt->domain.nextRun(flo, rt, in)) {
            if (run > 0) {
                CountRun(*own, line, x, std::min<std::int64_t>(run, width - x));
                x += run;
            } else {
                x -= run;
            }
        }
        if (FloError(flo)) {
            return 0;
        }
    }
    flo->stripVec->freeInput(flo, rt, in);
    if (in->final == 0 || in->current < in->maxGlobal) {
        if ((receptor->ready & 1U) == 0 && element->inputCount > 1) {
            // Nothing to count until the image goes on: the held domain alone is no reason.
            rt->receptor[element->inputCount - 1].ready = 0;
        }
        return 1;
    }
    std::uint32_t k = 0;
    for (std::uint32_t v = 0; v < own->binCount; ++v) {
        k += own->bins[v] != 0 ? 1 : 0;
    }
    BandRec *out = &rt->emitter[0];
    if (k == 0) {
        flo->stripVec->disableOutputBand(flo, rt, out);
    } else {
        const std::uint32_t bytes = k * static_cast<std::uint32_t>(sizeof(HistogramPair));
        out->current = 0;
        std::uint8_t *space = flo->stripVec->getBandUnits(flo, rt, out, bytes, false);
        if (space == nullptr) {
            return 0;
        }
        for (std::uint32_t v = 0; v < own->binCount; ++v) {
            if (own->bins[v] != 0) {
                const HistogramPair pair{v, own->bins[v]};
                std::memcpy(space, &pair, sizeof pair);
                space += sizeof pair;
            }
        }
        FinishOutput(flo, rt, out, bytes);
    }
    NotifyExport(flo, element, 0, k);
    return FloError(flo) ? 0 : 1;
}

int ResetExportClientHistogram(PhotofloPtr flo, ElementPtr element) {
    auto *own = static_cast<HistogramState *>(element->runtime->privateArea);
    own->bins = static_cast<std::uint32_t *>(XieFree(own->bins));
    ResetProcessDomain(element);
    return ResetReceptorsAndEmitter(flo, element);
}

// --- ExportLUT and ExportROI -----------------------------------------------------------------

int ActivateExportLUT(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    Receptor *receptor = &rt->receptor[0];
    for (int b = 0; b < element->inputs[0].bands && b < 3; ++b) {
        BandRec *in = &receptor->band[b];
        while (!StripListEmpty(&in->stripList)) {
            DataStrip *strip = in->stripList.flink;
            const std::uint32_t end = strip->end + 1;
            // A final strip ends the element's outputs, which may release the input at once.
            if (flo->stripVec->forwardStrip(flo, rt, &rt->emitter[b], strip) == 0) {
                return 0;
            }
            if (StripListEmpty(&in->stripList) || in->stripList.flink != strip) {
                continue;
            }
            in->current = end;
            flo->stripVec->freeInput(flo, rt, in);
            if (!StripListEmpty(&in->stripList) && in->stripList.flink == strip) {
                break;
            }
        }
    }
    return 1;
}

int InitExportROI(PhotofloPtr flo, ElementPtr element) {
    // Every band is bypassed: the source's strips go straight to the output list.
    return InitReceptor(flo, element, &element->runtime->receptor[0], 0, 1, 0, 0xFF);
}

int ResetReceptorsOnly(PhotofloPtr, ElementPtr element) {
    ResetReceptors(element);
    return 1;
}

} // namespace

// --- Vectors ---------------------------------------------------------------------------------

constexpr ElementOps ImportClientLUTVector = ElementVector(
    CreateImportClientLUT, InitImportClientLUT, ActivateImportClientLUT, ResetReceptorsAndEmitter);

constexpr ElementOps ImportClientROIVector =
    ElementVector(CreateWithArea<ClientRoiState>, InitImportClientROI, ActivateImportClientROI,
                  ResetImportClientROI);

constexpr ElementOps ImportLUTVector =
    ElementVector(CreatePlain, InitEmitterOnly, ActivateImportLUT, ResetEmitterOnly);

constexpr ElementOps ImportROIVector = ElementVector(CreateWithArea<ImportRoiState>, InitImportROI,
                                                     ActivateImportROI, ResetEmitterOnly);

constexpr ElementOps ExportClientHistogramVector =
    ElementVector(CreateWithArea<HistogramState>, InitExportClientHistogram,
                  ActivateExportClientHistogram, ResetExportClientHistogram);

constexpr ElementOps ExportClientLUTVector = ElementVector(
    CreatePlain, InitReceptorsAndEmitter, ActivateExportClientLUT, ResetReceptorsAndEmitter);

constexpr ElementOps ExportClientROIVector = ElementVector(
    CreatePlain, InitReceptorsAndEmitter, ActivateExportClientROI, ResetReceptorsAndEmitter);

constexpr ElementOps ExportLUTVector = ElementVector(CreatePlain, InitReceptorsAndEmitter,
                                                     ActivateExportLUT, ResetReceptorsAndEmitter);

constexpr ElementOps ExportROIVector =
    ElementVector(CreatePlain, InitExportROI, nullptr, ResetReceptorsOnly);

void SendExportAvailable(PhotofloPtr flo, ElementPtr element, std::uint8_t band,
                         std::uint32_t count) {
    wire::xie::ExportAvailableEvent event{};
    event.bandNumber = band;
    event.data0 = count;
    SendElementEvent(flo, element, xieEvnOffExportAvailable, event);
}

int DestroyElementRuntime(PhotofloPtr, ElementPtr element) {
    element->runtime = static_cast<ElementRuntime *>(XieFree(element->runtime));
    element->ops = ElementOps{};
    return 1;
}

int ResetReceptorsAndEmitter(PhotofloPtr, ElementPtr element) {
    ResetReceptors(element);
    ResetEmitter(element);
    return 1;
}

int ResetWithDomain(PhotofloPtr, ElementPtr element) {
    ResetReceptors(element);
    ResetProcessDomain(element);
    ResetEmitter(element);
    return 1;
}
