// ImportClientPhoto and ImportPhotomap at run time: the analyse routines that pick a vector by
// decode technique and by what the consumers take, the uncompressed decode loops (one band or
// band by plane, and band by pixel), the pass-through of encoded data that consumers take as it
// stands, and the helpers the photo elements share.
#include <array>
#include <cstring>

#include "xie/codecs/uncompressed/unpack.h"
#include "xie/elements/element_define.h"
#include "xie/elements/element_runtime.h"
#include "xie/elements/photo_glue.h"
#include "xie/protocol/domains.h"
#include "xie/protocol/line_steps.h"
#include "xie/protocol/strips.h"

namespace {

std::uint8_t Bit(unsigned band) {
    return static_cast<std::uint8_t>(1U << band);
}

// The element's run-time area of the uncompressed vectors.
struct UncompressedImport {
    std::array<UnpackParams, 3> unpack; // per input band, or per slot (band by pixel)
    std::uint8_t encodedBands;          // ImportPhotomap: bands stored encoded
};

UncompressedImport *ImportArea(RuntimePtr rt) {
    return static_cast<UncompressedImport *>(rt->privateArea);
}

int CreatePassThrough(PhotofloPtr flo, ElementPtr element) {
    return AllocElementPrivate(flo, element, 0, false, false);
}

// The decode parameters of the uncompressed techniques, as the bytes lie.
struct UncompressedParams {
    std::uint8_t fillOrder;
    std::uint8_t pixelOrder;
    std::uint8_t bandOrder;
    std::uint8_t interleave;
    std::uint8_t leftPad[3];
    std::uint8_t stride[3];
};

bool ReadUncompressedParams(const PhotoDecodeSource &source, UncompressedParams *out) {
    *out = UncompressedParams{};
    if (source.technique == TECHNIQUE_UNCOMPRESSED_SINGLE) {
        wire::xie::TecDecodeUncompressedSingle p;
        if (!ReadTechniqueParams(source.params, source.length, &p)) {
            return false;
        }
        *out = UncompressedParams{
            p.fillOrder, p.pixelOrder, 1, 2, {p.leftPad,     0, 0},
                {p.pixelStride, 0, 0}
        };
        return true;
    }
    wire::xie::TecDecodeUncompressedTriple p;
    if (source.technique != TECHNIQUE_UNCOMPRESSED_TRIPLE ||
        !ReadTechniqueParams(source.params, source.length, &p)) {
        return false;
    }
    *out = UncompressedParams{
        p.fillOrder,
        p.pixelOrder,
        p.bandOrder,
        p.interleave,
        {p.leftPad[0],     p.leftPad[1],     p.leftPad[2]    },
        {p.pixelStride[0], p.pixelStride[1], p.pixelStride[2]}
    };
    return true;
}

// The bytes of the input band from its current unit on: in place when its strip holds them,
// else joined by the strip manager; null when they are not all held yet.
const std::uint8_t *MapInputBytes(PhotofloPtr flo, RuntimePtr rt, BandPtr band,
                                  std::uint64_t count) {
    if (count == 0 || count > 0xFFFFFFFFU ||
        std::uint64_t{band->current} + count > band->maxGlobal) {
        return nullptr;
    }
    DataStrip *strip = band->strip;
    if (strip != nullptr && strip->flink != nullptr && band->current >= strip->start &&
        std::uint64_t{band->current} + count - 1 <= strip->end && strip->data != nullptr) {
        return strip->data + (band->current - strip->start);
    }
    return flo->stripVec->mapAvailableUnits(flo, rt, band, static_cast<std::uint32_t>(count), true);
}

// Bytes a line's pixels occupy from the bit offset on: the left pad of later lines and the
// scanline pad after the last pixel are not needed, so exactly sized data decodes.
std::uint64_t LineBytes(std::uint32_t bitOffset, std::uint32_t stride, std::uint32_t width) {
    return (std::uint64_t{bitOffset} + std::uint64_t{stride} * width + 7) / 8;
}

// After a band's lines ran out: the end of the data, the short band, or a wait for more.
// Returns 0 after recording the short band's FloValue.
int FinishInputBand(PhotofloPtr flo, ElementPtr element, RuntimePtr rt, BandPtr in, bool outputDone,
                    bool inputOut, std::uint32_t linesDone, const PhotoDecodeSource &source,
                    std::uint8_t notifyBand, bool clientData) {
    if (!outputDone && !inputOut) {
        // The output stopped to let a consumer run: release what is used and come back.
        flo->stripVec->freeInput(flo, rt, in);
        in->threshold = 1;
        return 1;
    }
    if (!outputDone && in->final != 0) {
        const BandFormat *out = &element->format[notifyBand];
        SendDecodeNotify(flo, element, notifyBand, source.technique, out->width, linesDone, true);
        return RecordFloValueError(flo, element, out->height);
    }
    // A line's pitch may reach past the bytes held (its pad is not needed yet): the position
    // then waits beyond them for the next data.
    if (outputDone || in->final != 0) {
        in->current = in->maxGlobal;
    }
    flo->stripVec->freeInput(flo, rt, in);
    if (clientData && !outputDone) {
        // Scheduled again only when more data arrives.
        in->threshold = in->available + 1;
        in->receptor->ready &= static_cast<std::uint8_t>(~Bit(in->band));
    }
    return 1;
}

// Decodes every complete line held for one band (one band or band by plane).
int DecodeSingleBand(PhotofloPtr flo, ElementPtr element, RuntimePtr rt, BandPtr in,
                     UnpackParams &p, const PhotoDecodeSource &source, bool clientData) {
    BandRec *out = &rt->emitter[p.outputBand];
    const BandFormat &of = *out->format;
    const std::uint32_t stride = in->format->stride;
    const std::uint32_t pitch = in->format->pitch;
    std::uint8_t *dst = out->current < of.height ? CurrentOutputLine(flo, rt, out) : nullptr;
    bool inputOut = false;
    while (dst != nullptr && !FloError(flo)) {
        const std::uint8_t *src =
            MapInputBytes(flo, rt, in, LineBytes(p.bitOffset, stride, of.width));
        if (src == nullptr) {
            inputOut = true;
            break;
        }
        p.single(src, dst, of.width, p.bitOffset, of.depth, stride);
        const std::uint64_t position = std::uint64_t{p.bitOffset} + pitch;
        p.bitOffset = static_cast<std::uint8_t>(position % 8);
        in->current += static_cast<std::uint32_t>(position / 8);
        dst = NextOutputLine(flo, rt, out);
    }
    if (FloError(flo)) {
        return 0;
    }
    const bool done = out->current >= of.height;
    return FinishInputBand(flo, element, rt, in, done, inputOut, out->current, source,
                           clientData ? p.outputBand : 0, clientData);
}

// Decodes every complete pixel line held for the one band-by-pixel stream into three bands.
int DecodePixelBand(PhotofloPtr flo, ElementPtr element, RuntimePtr rt, BandPtr in,
                    std::array<UnpackParams, 3> &params, const PhotoDecodeSource &source,
                    bool clientData) {
    BandRec *out[3];
    std::uint8_t *dst[3];
    for (int s = 0; s < 3; ++s) {
        out[s] = &rt->emitter[params[s].outputBand];
        dst[s] =
            out[s]->current < out[s]->format->height ? CurrentOutputLine(flo, rt, out[s]) : nullptr;
    }
    const std::uint32_t width = out[0]->format->width;
    const std::uint32_t stride = in->format->stride;
    const std::uint32_t pitch = in->format->pitch;
    const bool general = params[0].generalPath != 0;
    bool inputOut = false;
    while (dst[0] != nullptr && dst[1] != nullptr && dst[2] != nullptr && !FloError(flo)) {
        const std::uint32_t offset = general ? params[0].bitOffset : params[0].leftPad;
        const std::uint8_t *src = MapInputBytes(flo, rt, in, LineBytes(offset, stride, width));
        if (src == nullptr) {
            inputOut = true;
            break;
        }
        if (general) {
            void *targets[3];
            for (int s = 0; s < 3; ++s) {
                targets[s] = params[s].scratch != nullptr ? params[s].scratch : dst[s];
            }
            params[0].triple(src, targets[0], targets[1], targets[2], width, offset,
                             out[0]->format->depth, out[1]->format->depth, out[2]->format->depth,
                             stride);
            for (int s = 0; s < 3; ++s) {
                if (params[s].scratch != nullptr) {
                    ThresholdBytesToBits(params[s].scratch,
                                         reinterpret_cast<std::uint32_t *>(dst[s]), width, 1);
                }
            }
            const std::uint64_t position = std::uint64_t{offset} + pitch;
            params[0].bitOffset = static_cast<std::uint8_t>(position % 8);
            in->current += static_cast<std::uint32_t>(position / 8);
        } else {
            for (int s = 0; s < 3; ++s) {
                params[s].field(src, dst[s], width, params[s]);
            }
            in->current += pitch / 8;
        }
        for (int s = 0; s < 3; ++s) {
            dst[s] = NextOutputLine(flo, rt, out[s]);
        }
    }
    if (FloError(flo)) {
        return 0;
    }
    const bool done = out[0]->current >= out[0]->format->height &&
                      out[1]->current >= out[1]->format->height &&
                      out[2]->current >= out[2]->format->height;
    std::uint32_t lines = out[0]->current;
    return FinishInputBand(flo, element, rt, in, done, inputOut, lines, source, 0, clientData);
}

// Chooses the unpacker of each band to decode (needed: the bands some consumer takes as
// pixels); 0 after recording FloImplementation or FloAlloc.
int ChooseSingleUnpackers(PhotofloPtr flo, ElementPtr element, const UncompressedParams &params,
                          std::uint8_t decodeMask, std::uint16_t technique) {
    UncompressedImport *area = ImportArea(element->runtime);
    const ElementInput &in = element->inputs[0];
    for (int b = 0; b < in.bands && b < 3; ++b) {
        UnpackParams &p = area->unpack[b];
        p = UnpackParams{};
        if ((decodeMask & Bit(b)) == 0) {
            continue;
        }
        const std::uint8_t outBand = static_cast<std::uint8_t>(
            technique == TECHNIQUE_UNCOMPRESSED_TRIPLE && params.bandOrder == kMsFirst ? 2 - b : b);
        const BandFormat &encoded = in.format[b];
        const BandFormat &decoded = element->format[outBand];
        if (outBand >= element->bands || decoded.width != encoded.width ||
            decoded.height != encoded.height) {
            return RecordElementFloError(flo, element, xieErrNoFloImplementation);
        }
        const UnpackBandFormat band{decoded.depth, encoded.stride, encoded.pitch,
                                    params.leftPad[b]};
        if (ChooseUnpackSingle(p, band, params.fillOrder, params.pixelOrder, outBand) !=
            UnpackChoice::kOk) {
            return RecordElementFloError(flo, element, xieErrNoFloImplementation);
        }
        p.decodeFlag = 1;
    }
    return 1;
}

int ChoosePixelUnpackers(PhotofloPtr flo, ElementPtr element, const UncompressedParams &params) {
    UncompressedImport *area = ImportArea(element->runtime);
    const BandFormat &encoded = element->inputs[0].format[0];
    std::array<std::uint32_t, 3> depths{};
    for (int s = 0; s < 3; ++s) {
        const int band = params.bandOrder == kMsFirst ? 2 - s : s;
        depths[s] = element->format[band].depth;
        if (element->format[band].width != encoded.width ||
            element->format[band].height != encoded.height) {
            return RecordElementFloError(flo, element, xieErrNoFloImplementation);
        }
    }
    switch (ChooseUnpackTriple(area->unpack, depths, encoded.stride, params.leftPad[0],
                               params.fillOrder, params.pixelOrder, params.bandOrder,
                               encoded.width)) {
    case UnpackChoice::kOk:
        area->unpack[0].decodeFlag = 1;
        return 1;
    case UnpackChoice::kAlloc:
        return RecordElementFloError(flo, element, xieErrNoFloAlloc);
    case UnpackChoice::kImplementation:
        break;
    }
    return RecordElementFloError(flo, element, xieErrNoFloImplementation);
}

// --- ImportClientPhoto -------------------------------------------------------------------------

int InitializeClientSingle(PhotofloPtr flo, ElementPtr element) {
    const PhotoDecodeSource source = DecodeSourceOf(element);
    UncompressedParams params;
    if (!ReadUncompressedParams(source, &params)) {
        return RecordElementFloError(flo, element, xieErrNoFloImplementation);
    }
    if (ChooseSingleUnpackers(flo, element, params, 7, source.technique) == 0) {
        return 0;
    }
    element->runtime->receptor[0].forward = BandsToForward(element);
    return InitReceptors(flo, element, 0, 1) && InitEmitter(flo, element, 0, -1) ? 1 : 0;
}

int InitializeClientPixel(PhotofloPtr flo, ElementPtr element) {
    const PhotoDecodeSource source = DecodeSourceOf(element);
    UncompressedParams params;
    if (!ReadUncompressedParams(source, &params)) {
        return RecordElementFloError(flo, element, xieErrNoFloImplementation);
    }
    if (ChoosePixelUnpackers(flo, element, params) == 0) {
        return 0;
    }
    element->runtime->receptor[0].forward = BandsToForward(element);
    return InitReceptors(flo, element, 0, 1) && InitEmitter(flo, element, 0, -1) ? 1 : 0;
}

int ActivateClientSingle(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    const PhotoDecodeSource source = DecodeSourceOf(element);
    UncompressedImport *area = ImportArea(rt);
    Receptor *receptor = &rt->receptor[0];
    for (int b = 0; b < receptor->input->bands && b < 3; ++b) {
        if ((rt->scheduled & Bit(b)) == 0 || (receptor->attend & Bit(b)) == 0) {
            continue;
        }
        if (DecodeSingleBand(flo, element, rt, &receptor->band[b], area->unpack[b], source, true) ==
            0) {
            return 0;
        }
    }
    return 1;
}

int ActivateClientPixel(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    Receptor *receptor = &rt->receptor[0];
    if ((receptor->attend & 1) == 0) {
        return 1;
    }
    return DecodePixelBand(flo, element, rt, &receptor->band[0], ImportArea(rt)->unpack,
                           DecodeSourceOf(element), true);
}

int InitializeClientPassThrough(PhotofloPtr flo, ElementPtr element) {
    element->runtime->receptor[0].forward = BandsToForward(element);
    return InitReceptors(flo, element, 0, 1);
}

// Consumes what is held; the strip manager hands it on to the consumers of encoded data.
int ActivateClientPassThrough(PhotofloPtr flo, ElementPtr, RuntimePtr rt) {
    Receptor *receptor = &rt->receptor[0];
    for (int b = 0; b < receptor->input->bands && b < 3; ++b) {
        BandRec *band = &receptor->band[b];
        if ((receptor->attend & Bit(b)) == 0) {
            continue;
        }
        band->current = band->maxGlobal;
        flo->stripVec->freeInput(flo, rt, band);
    }
    return 1;
}

int ResetUncompressed(PhotofloPtr, ElementPtr element) {
    if (element->runtime->privateArea != nullptr) {
        ReleaseUnpackScratch(ImportArea(element->runtime)->unpack);
    }
    ResetReceptors(element);
    ResetEmitter(element);
    return 1;
}

constexpr ElementOps ClientSingleOps =
    ElementVector(CreateWithArea<UncompressedImport>, InitializeClientSingle, ActivateClientSingle,
                  ResetUncompressed);
constexpr ElementOps ClientPixelOps =
    ElementVector(CreateWithArea<UncompressedImport>, InitializeClientPixel, ActivateClientPixel,
                  ResetUncompressed);
constexpr ElementOps ClientPassThroughOps =
    ElementVector(CreatePassThrough, InitializeClientPassThrough, ActivateClientPassThrough,
                  ResetReceptorsAndEmitter);

// --- ImportPhotomap ----------------------------------------------------------------------------

DataStrip *NextStoredStrip(StripList *list, DataStrip *strip) {
    return strip == nullptr || strip->flink == ListHead(list) ? nullptr : strip->flink;
}

DataStrip *FirstStoredStrip(StripList *list) {
    return list->flink == nullptr || StripListEmpty(list) ? nullptr : list->flink;
}

int InitializePhotomapSingle(PhotofloPtr flo, ElementPtr element) {
    const PhotoDecodeSource source = DecodeSourceOf(element);
    PhotomapRec *map = source.map;
    UncompressedParams params;
    if (map == nullptr || !ReadUncompressedParams(source, &params)) {
        return RecordElementFloError(flo, element, xieErrNoFloImplementation);
    }
    const std::uint8_t needed = BandsNeedingDecode(element);
    UncompressedImport *area = ImportArea(element->runtime);
    const ElementInput &in = element->inputs[0];
    std::uint8_t encoded = 0;
    for (int b = 0; b < in.bands && b < 3; ++b) {
        if (!IsPixelClass(in.format[b].pixelClass)) {
            encoded |= Bit(b);
        }
    }
    if (ChooseSingleUnpackers(flo, element, params, encoded & needed, source.technique) == 0) {
        return 0;
    }
    area->encodedBands = encoded;
    for (int b = 0; b < in.bands && b < 3; ++b) {
        area->unpack[b].stripCursor = FirstStoredStrip(&map->strips[b]);
        if ((encoded & Bit(b)) == 0) {
            area->unpack[b].outputBand = static_cast<std::uint8_t>(b);
        }
    }
    ElementRuntime *rt = element->runtime;
    if (encoded != 0) {
        rt->receptor[0].forward = BandsToForward(element);
        if (InitReceptor(flo, element, &rt->receptor[0], 0, 1, encoded,
                         static_cast<std::uint8_t>(encoded & ~needed)) == 0) {
            return 0;
        }
        for (int b = 0; b < in.bands && b < 3; ++b) {
            if ((encoded & Bit(b)) != 0 &&
                flo->stripVec->importStripList(flo, rt, &rt->receptor[0].band[b],
                                               &map->strips[b]) == 0) {
                return 0;
            }
        }
    }
    return InitEmitter(flo, element, 0, -1);
}

int InitializePhotomapPixel(PhotofloPtr flo, ElementPtr element) {
    const PhotoDecodeSource source = DecodeSourceOf(element);
    UncompressedParams params;
    if (source.map == nullptr || !ReadUncompressedParams(source, &params)) {
        return RecordElementFloError(flo, element, xieErrNoFloImplementation);
    }
    if (ChoosePixelUnpackers(flo, element, params) == 0) {
        return 0;
    }
    ElementRuntime *rt = element->runtime;
    rt->receptor[0].forward = BandsToForward(element);
    if (InitReceptor(flo, element, &rt->receptor[0], 0, 1, 1, 0) == 0 ||
        flo->stripVec->importStripList(flo, rt, &rt->receptor[0].band[0], &source.map->strips[0]) ==
            0) {
        return 0;
    }
    return InitEmitter(flo, element, 0, -1);
}

int ActivatePhotomapSingle(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    const PhotoDecodeSource source = DecodeSourceOf(element);
    UncompressedImport *area = ImportArea(rt);
    Receptor *receptor = &rt->receptor[0];
    for (int b = 0; b < element->inputs[0].bands && b < 3; ++b) {
        UnpackParams &p = area->unpack[b];
        BandRec *in = &receptor->band[b];
        if ((area->encodedBands & Bit(b)) == 0) {
            // A pixel band: the stored strips themselves, one per activation.
            BandRec *out = &rt->emitter[b];
            if ((rt->outputActive & Bit(b)) == 0) {
                continue;
            }
            auto *strip = static_cast<DataStrip *>(p.stripCursor);
            if (strip == nullptr) {
                return RecordElementFloError(flo, element, xieErrNoFloAccess);
            }
            p.stripCursor = NextStoredStrip(&source.map->strips[b], strip);
            if (flo->stripVec->forwardStrip(flo, rt, out, strip) == 0) {
                return 0;
            }
            continue;
        }
        if ((receptor->attend & Bit(b)) == 0) {
            continue;
        }
        if (p.decodeFlag == 0) {
            in->current = in->maxGlobal;
            flo->stripVec->freeInput(flo, rt, in);
            continue;
        }
        if (DecodeSingleBand(flo, element, rt, in, p, source, false) == 0) {
            return 0;
        }
    }
    return 1;
}

int ActivatePhotomapPixel(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    Receptor *receptor = &rt->receptor[0];
    if ((receptor->attend & 1) == 0) {
        return 1;
    }
    return DecodePixelBand(flo, element, rt, &receptor->band[0], ImportArea(rt)->unpack,
                           DecodeSourceOf(element), false);
}

int InitializePhotomapPassThrough(PhotofloPtr flo, ElementPtr element) {
    PhotomapRec *map = DecodeSourceOf(element).map;
    if (map == nullptr) {
        return RecordElementFloError(flo, element, xieErrNoFloImplementation);
    }
    ElementRuntime *rt = element->runtime;
    const std::uint8_t forward = BandsToForward(element);
    rt->receptor[0].forward = forward;
    if (InitReceptor(flo, element, &rt->receptor[0], 0, 1, forward,
                     static_cast<std::uint8_t>(~forward & 7)) == 0) {
        return 0;
    }
    for (int b = 0; b < element->inputs[0].bands && b < 3; ++b) {
        if ((forward & Bit(b)) != 0 &&
            flo->stripVec->importStripList(flo, rt, &rt->receptor[0].band[b], &map->strips[b]) ==
                0) {
            return 0;
        }
    }
    return InitEmitter(flo, element, 0, -1);
}

int ActivatePhotomapPassThrough(PhotofloPtr flo, ElementPtr, RuntimePtr rt) {
    Receptor *receptor = &rt->receptor[0];
    for (int b = 0; b < 3; ++b) {
        BandRec *band = &receptor->band[b];
        if ((receptor->attend & Bit(b)) == 0) {
            continue;
        }
        band->current = band->maxGlobal;
        flo->stripVec->freeInput(flo, rt, band);
        if (StripListEmpty(&band->stripList) && (rt->outputActive & Bit(b)) != 0) {
            flo->stripVec->disableOutputBand(flo, rt, &rt->emitter[b]);
        }
    }
    return 1;
}

constexpr ElementOps PhotomapSingleOps =
    ElementVector(CreateWithArea<UncompressedImport>, InitializePhotomapSingle,
                  ActivatePhotomapSingle, ResetUncompressed);
constexpr ElementOps PhotomapPixelOps =
    ElementVector(CreateWithArea<UncompressedImport>, InitializePhotomapPixel,
                  ActivatePhotomapPixel, ResetUncompressed);
constexpr ElementOps PhotomapPassThroughOps =
    ElementVector(CreatePassThrough, InitializePhotomapPassThrough, ActivatePhotomapPassThrough,
                  ResetReceptorsAndEmitter);

bool IsFaxTechnique(std::uint16_t technique) {
    return technique == 4 || technique == 6 || technique == 8 || technique == 14 || technique == 16;
}

// The vector of an import by its decode technique and interleave.
int AnalyzeImport(PhotofloPtr flo, ElementPtr element, const ElementOps &single,
                  const ElementOps &pixel, const ElementOps &passThrough) {
    const PhotoDecodeSource source = DecodeSourceOf(element);
    if (BandsNeedingDecode(element) == 0) {
        element->ops = passThrough;
        return 1;
    }
    UncompressedParams params;
    switch (source.technique) {
    case TECHNIQUE_UNCOMPRESSED_SINGLE:
        element->ops = single;
        return 1;
    case TECHNIQUE_UNCOMPRESSED_TRIPLE:
        if (!ReadUncompressedParams(source, &params)) {
            break;
        }
        element->ops = params.interleave == 2 ? single : pixel;
        return 1;
    case TECHNIQUE_JPEG_BASELINE:
        InstallJpegDecode(element);
        return 1;
    default:
        if (IsFaxTechnique(source.technique)) {
            InstallFaxDecode(element);
            return 1;
        }
        break;
    }
    return RecordElementFloError(flo, element, xieErrNoFloImplementation);
}

} // namespace

int AnalyzeImportClientPhoto(PhotofloPtr flo, ElementPtr element) {
    return AnalyzeImport(flo, element, ClientSingleOps, ClientPixelOps, ClientPassThroughOps);
}

int AnalyzeImportPhotomap(PhotofloPtr flo, ElementPtr element) {
    return AnalyzeImport(flo, element, PhotomapSingleOps, PhotomapPixelOps, PhotomapPassThroughOps);
}

std::uint8_t BandsNeedingDecode(const ElementDef *element) {
    const auto all =
        static_cast<std::uint8_t>((1U << (element->bands > 3 ? 3 : element->bands)) - 1);
    std::uint8_t mask = 0;
    for (const ElementInput *in = element->consumers; in != nullptr && mask != all;
         in = in->nextConsumer) {
        for (int b = 0; b < 3; ++b) {
            if ((all & Bit(b)) != 0 && in->format[b].pixelClass != 0 &&
                IsPixelClass(in->format[b].pixelClass)) {
                mask |= Bit(b);
            }
        }
    }
    return mask;
}

std::uint8_t BandsToForward(const ElementDef *element) {
    std::uint8_t mask = 0;
    for (const ElementInput *in = element->consumers; in != nullptr; in = in->nextConsumer) {
        for (int b = 0; b < in->bands && b < 3; ++b) {
            if (in->format[b].pixelClass == STREAM) {
                mask |= Bit(b);
            }
        }
    }
    return mask;
}

PhotoDecodeSource DecodeSourceOf(ElementPtr element) {
    PhotoDecodeSource source{};
    if (ElementType(element) == ELEMENT_IMPORT_CLIENT_PHOTO) {
        const auto e = RawElement<wire::xie::FloImportClientPhoto>(element);
        source.technique = e.decodeTechnique;
        source.length = static_cast<std::uint16_t>(e.lenParams * 4);
        source.params = element->raw + sizeof e;
        source.notify = e.notify;
    } else if (ElementType(element) == ELEMENT_IMPORT_PHOTOMAP) {
        const auto e = RawElement<wire::xie::FloImportPhotomap>(element);
        PhotomapRec *map = PrivateOf<PhotomapPrivate>(element)->map;
        source.notify = e.notify;
        source.map = map;
        if (map != nullptr) {
            source.technique = map->technique;
            source.length = map->paramLength;
            source.params = static_cast<const std::uint8_t *>(map->decodeParams);
        }
    }
    return source;
}

void SendDecodeNotify(PhotofloPtr flo, ElementPtr element, std::uint8_t band,
                      std::uint16_t technique, std::uint32_t width, std::uint32_t height,
                      bool aborted) {
    if (DecodeSourceOf(element).notify == 0) {
        return;
    }
    wire::xie::DecodeNotifyEvent event{};
    event.bandNumber = band;
    event.decodeTechnique = technique;
    event.aborted = aborted ? 1 : 0;
    event.width = width;
    event.height = height;
    SendElementEvent(flo, element, xieEvnOffDecodeNotify, event);
}
