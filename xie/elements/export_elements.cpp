// The nine export elements (types 29 to 37): histograms, LUTs, photos and ROIs for the client,
// drawables and drawable planes, and the LUT, photomap and ROI resources; their definitions,
// the preps that check what the source delivers, the drawable and GC lookup through the
// client's cache, and the debriefs that store a finished flo's results in the resources.
#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/screen.h"
#include "xie/elements/element_define.h"
#include "xie/elements/photo_glue.h"
#include "xie/elements/technique_params.h"
#include "xie/protocol/strips.h"

namespace {

constexpr std::uint32_t ClientExport = ELEMENT_EXPORT | ELEMENT_EXPORT_CLIENT;

bool NotifyValid(std::uint8_t notify) {
    return notify >= 1 && notify <= 3;
}

// FloSource naming the source element, as the export preps record it for unfit data.
int SourceError(PhotofloPtr flo, ElementPtr element, std::uint16_t source) {
    return RecordFloError(flo, source, ElementType(element), xieErrNoFloSource);
}

int PrepExportClientHistogram(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloExportClientHistogram>(element);
    if (!NotifyValid(e.notify)) {
        return RecordFloValueError(flo, element, e.notify);
    }
    if (!PrepDomainInput(flo, element, e.domainPhototag) || !TakeSourceFormats(flo, element, 0)) {
        return 0;
    }
    const ElementInput &in = element->inputs[0];
    if (in.bands != 1 || !IsConstrained(in.format[0].pixelClass)) {
        return RecordElementFloError(flo, element, xieErrNoFloMatch);
    }
    element->bands = 1;
    element->format[0] = in.format[0];
    element->format[0].pixelClass = STREAM;
    element->unitSize[0] = 8;
    return 1;
}

// The source of a LUT export: every band a LUT array that fits(band, format) accepts, whose
// formats the output takes. 1, or 0 with the source's error or FloMatch recorded.
template <typename Fits>
int TakeLutSource(PhotofloPtr flo, ElementPtr element, std::uint16_t src, Fits fits) {
    if (!TakeSourceFormats(flo, element, 0)) {
        return 0;
    }
    const ElementInput &in = element->inputs[0];
    for (int band = 0; band < in.bands && band < 3; ++band) {
        const BandFormat &f = in.format[band];
        if (f.pixelClass != LUT_ARRAY) {
            return SourceError(flo, element, src);
        }
        if (!fits(band, f)) {
            return RecordElementFloError(flo, element, xieErrNoFloMatch);
        }
    }
    OutputFromInput(element, 0);
    return 1;
}

int PrepExportClientLUT(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloExportClientLUT>(element);
    if (!NotifyValid(e.notify)) {
        return RecordFloValueError(flo, element, e.notify);
    }
    if (e.bandOrder != 1 && e.bandOrder != 2) {
        return RecordFloValueError(flo, element, e.bandOrder);
    }
    return TakeLutSource(flo, element, e.src, [&](int band, const BandFormat &f) {
        if (std::uint64_t{f.height} < std::uint64_t{e.start[band]} + e.length[band]) {
            return false;
        }
        element->unitSize[band] = LutUnitSize(f.levels);
        return true;
    });
}

// The shared steps of ExportClientPhoto and ExportPhotomap after their formats are copied:
// the encode technique's prep, the private block's description, and the pass-through test
// against an import source.
int PrepEncoding(PhotofloPtr flo, ElementPtr element, std::uint16_t technique, std::uint16_t length,
                 std::size_t offset, bool keepDecode) {
    auto *own = PrivateOf<EncodePrivate>(element);
    if (RunTechniquePrep(flo, element, GROUP_ENCODE, technique, length, offset) == 0) {
        return 0;
    }
    own->technique = technique;
    own->paramLength = static_cast<std::uint16_t>(length * 4);
    own->params = element->raw + offset;
    if (EncodeToDecodeParams(flo, element) == 0) {
        return keepDecode ? 0 : (FloError(flo) ? 0 : 1);
    }
    ElementDef *source = element->inputs[0].src;
    if (source != nullptr && (source->flags & ELEMENT_IMPORT) != 0 &&
        SameEncoding(flo, element) != 0) {
        const ElementInput &sourceInput = source->inputs[0];
        element->inputs[0].bands = sourceInput.bands;
        for (int band = 0; band < 3; ++band) {
            element->inputs[0].format[band] = sourceInput.format[band];
        }
        own->passThrough = 1;
    }
    if (!keepDecode) {
        own->decodeParams = static_cast<std::uint8_t *>(XieFree(own->decodeParams));
    }
    return FloError(flo) ? 0 : 1;
}

int PrepExportClientPhoto(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloExportClientPhoto>(element);
    auto *own = PrivateOf<EncodePrivate>(element);
    if (!NotifyValid(e.notify)) {
        return RecordFloValueError(flo, element, e.notify);
    }
    own->passThrough = 0;
    own->decodeParams = static_cast<std::uint8_t *>(XieFree(own->decodeParams));
    if (!TakeSourceFormats(flo, element, 0)) {
        return 0;
    }
    const ElementInput &in = element->inputs[0];
    for (int band = 0; band < in.bands && band < 3; ++band) {
        if (!IsConstrained(in.format[band].pixelClass)) {
            return RecordElementFloError(flo, element, xieErrNoFloMatch);
        }
    }
    OutputFromInput(element, 0);
    return PrepEncoding(flo, element, e.encodeTechnique, e.lenParams, sizeof e, false);
}

// The source of an ROI export, a single band of run lengths, whose format the output takes. 1,
// or 0 with the source's error recorded.
int TakeRoiSource(PhotofloPtr flo, ElementPtr element, std::uint16_t src) {
    if (!TakeSourceFormats(flo, element, 0)) {
        return 0;
    }
    const ElementInput &in = element->inputs[0];
    if (in.bands != 1 || in.format[0].pixelClass != RUN_LENGTH) {
        return SourceError(flo, element, src);
    }
    OutputFromInput(element, 0);
    return 1;
}

int PrepExportClientROI(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloExportClientROI>(element);
    if (!NotifyValid(e.notify)) {
        return RecordFloValueError(flo, element, e.notify);
    }
    if (!TakeRoiSource(flo, element, e.src)) {
        return 0;
    }
    element->unitSize[0] = 16;
    return 1;
}

// ExportDrawable and ExportDrawablePlane.
int PrepExportDrawable(PhotofloPtr flo, ElementPtr element) {
    const bool plane = ElementType(element) == 34;
    const auto e = RawElement<wire::xie::FloExportDrawable>(element);
    auto *own = PrivateOf<DrawablePrivate>(element);
    own->drawable = nullptr;
    own->gc = nullptr;
    if (!XieLookupDrawableAndGC(flo, element, e.drawable, e.gc, &own->drawable, &own->gc) ||
        !TakeSourceFormats(flo, element, 0)) {
        return 0;
    }
    const ElementInput &in = element->inputs[0];
    const BandFormat &f = in.format[0];
    const bool fits =
        plane ? in.bands == 1 && f.pixelClass == BIT_PIXEL
              : in.bands == 1 && IsConstrained(f.pixelClass) && f.depth == own->drawable->depth;
    if (!fits) {
        return RecordElementFloError(flo, element, xieErrNoFloMatch);
    }
    OutputFromInput(element, 0);
    if (plane) {
        return 1;
    }
    const PixmapFormatRec *format = FormatOfDepth(own->drawable->depth);
    if (format == nullptr) {
        return RecordFloResourceError(flo, element, xieErrNoFloDrawable, e.drawable);
    }
    BandFormat &out = element->format[0];
    out.stride = format->bitsPerPixel;
    return StorePitch(flo, element, &out,
                      PaddedPitch(0, format->bitsPerPixel, out.width, format->scanlinePad))
               ? 1
               : 0;
}

int PrepExportLUT(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloExportLUT>(element);
    auto *own = PrivateOf<LutPrivate>(element);
    if (!HoldXieResource(flo, element, e.lut, RT_LUT, xieErrNoFloLUT, &own->lut)) {
        return 0;
    }
    const LutRec *lut = own->lut;
    if (e.merge == 0) {
        for (std::uint32_t start : e.start) {
            if (start != 0) {
                return RecordFloValueError(flo, element, start);
            }
        }
    }
    return TakeLutSource(flo, element, e.src, [&](int band, const BandFormat &f) {
        return e.merge == 0 ||
               (band < lut->bands && lut->band[band].levels == f.levels &&
                std::uint64_t{lut->band[band].height} >= std::uint64_t{f.height} + e.start[band]);
    });
}

int PrepExportPhotomap(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloExportPhotomap>(element);
    auto *own = PrivateOf<EncodePrivate>(element);
    own->passThrough = 0;
    own->decodeParams = static_cast<std::uint8_t *>(XieFree(own->decodeParams));
    if (!HoldXieResource(flo, element, e.photomap, RT_PHOTOMAP, xieErrNoFloPhotomap, &own->map)) {
        return 0;
    }
    if (!TakePixelSource(flo, element, 0)) {
        return 0;
    }
    OutputFromInput(element, 0);
    if (e.encodeTechnique == 1) {
        return ChooseServerEncoding(flo, element);
    }
    return PrepEncoding(flo, element, e.encodeTechnique, e.lenParams, sizeof e, true);
}

int PrepExportROI(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloExportROI>(element);
    auto *own = PrivateOf<RoiPrivate>(element);
    if (!HoldXieResource(flo, element, e.roi, RT_ROI, xieErrNoFloROI, &own->roi)) {
        return 0;
    }
    if (!TakeRoiSource(flo, element, e.src)) {
        return 0;
    }
    return 1;
}

void FreeOutputs(ElementPtr element) {
    for (StripList &list : element->outputs) {
        FreeStripList(&list);
    }
}

int DebriefExportROI(PhotofloPtr, ElementPtr element, int ok) {
    auto *own = PrivateOf<RoiPrivate>(element);
    if (own->roi == nullptr) {
        return 0;
    }
    RoiRec *roi = own->roi;
    if (ok != 0 && roi->refCount > 1) {
        FreeStripList(&roi->strips);
        ClearStripList(&roi->strips);
        if (!MoveStripsToResource(&element->outputs[0], &roi->strips)) {
            ok = 0;
        }
    }
    FreeOutputs(element);
    ReleaseXieResource(&own->roi, RT_ROI, DeleteRoi);
    return ok != 0 ? 1 : 0;
}

// Writes a merged LUT band: each output strip's entries at their place behind start, after
// checking them again against the LUT as it is now (another flo may have refilled it).
bool MergeLutBand(LutRec *lut, int band, ElementPtr element, std::uint32_t start) {
    const LutBand &target = lut->band[band];
    const std::uint64_t entry = LutUnitSize(target.levels);
    StripList *list = &lut->strips[band];
    if (StripListEmpty(list) || list->flink != list->blink) {
        return false;
    }
    DataStrip *into = list->flink;
    StripList *outputs = &element->outputs[band];
    if (StripListEmpty(outputs)) {
        return true;
    }
    for (DataStrip *strip = outputs->flink; strip != ListHead(outputs); strip = strip->flink) {
        const std::uint64_t first = std::uint64_t{start} + strip->start;
        const std::uint64_t end = first + strip->length;
        if (end > target.height || end * entry > into->bufferSize ||
            std::uint64_t{strip->length} * entry > strip->bufferSize) {
            return false;
        }
        std::memcpy(into->data + first * entry, strip->data, strip->length * entry);
    }
    return true;
}

int DebriefExportLUT(PhotofloPtr, ElementPtr element, int ok) {
    auto *own = PrivateOf<LutPrivate>(element);
    if (own->lut == nullptr) {
        return 0;
    }
    LutRec *lut = own->lut;
    const auto e = RawElement<wire::xie::FloExportLUT>(element);
    if (ok != 0 && lut->refCount > 1) {
        if (e.merge == 0) {
            for (StripList &list : lut->strips) {
                FreeStripList(&list);
                ClearStripList(&list);
            }
            lut->bands = element->bands;
            for (int band = 0; band < element->bands && band < 3; ++band) {
                lut->band[band].length = element->format[band].width;
                lut->band[band].height = element->format[band].height;
                lut->band[band].levels = element->format[band].levels;
                if (!MoveStripsToResource(&element->outputs[band], &lut->strips[band])) {
                    ok = 0;
                }
            }
        } else {
            for (int band = 0; band < lut->bands && band < element->bands && band < 3; ++band) {
                if (lut->band[band].levels != element->format[band].levels ||
                    !MergeLutBand(lut, band, element, e.start[band])) {
                    ok = 0;
                }
            }
        }
    }
    FreeOutputs(element);
    ReleaseXieResource(&own->lut, RT_LUT, DeleteLut);
    return ok != 0 ? 1 : 0;
}

int DebriefExportPhotomap(PhotofloPtr, ElementPtr element, int ok) {
    auto *own = PrivateOf<EncodePrivate>(element);
    if (own->map == nullptr) {
        own->decodeParams = static_cast<std::uint8_t *>(XieFree(own->decodeParams));
        return 0;
    }
    PhotomapRec *map = own->map;
    if (ok != 0 && map->refCount > 1) {
        map->decodeParams = XieFree(map->decodeParams);
        map->extraTechnique = XieFree(map->extraTechnique);
        for (StripList &list : map->strips) {
            FreeStripList(&list);
            ClearStripList(&list);
        }
        map->bands = element->bands;
        map->dataType = (element->format[0].pixelClass & UNCONSTRAINED) != 0 ? 2 : 1;
        map->technique = own->decodeTechnique;
        map->paramLength = own->decodeLength;
        map->decodeParams = own->decodeParams;
        own->decodeParams = nullptr;
        map->extraTechnique = own->extraParams;
        own->extraParams = nullptr;
        const ElementDef *source = element->inputs[0].src;
        const std::uint8_t sourceBands = source != nullptr ? source->bands : element->bands;
        map->dataClass = sourceBands == 3 ? 2 : 1;
        for (int band = 0; band < element->bands && band < 3; ++band) {
            map->format[band] = element->format[band];
            if (!MoveStripsToResource(&element->outputs[band], &map->strips[band])) {
                ok = 0;
            }
        }
        if (sourceBands == 3 && element->bands == 1 && source != nullptr) {
            map->format[1] = source->format[1];
            map->format[2] = source->format[2];
        }
    }
    if (own->ownsParams != 0) {
        own->params = static_cast<std::uint8_t *>(XieFree(own->params));
        own->ownsParams = 0;
    }
    own->decodeParams = static_cast<std::uint8_t *>(XieFree(own->decodeParams));
    own->extraParams = XieFree(own->extraParams);
    FreeOutputs(element);
    ReleaseXieResource(&own->map, RT_PHOTOMAP, DeletePhotomap);
    return ok != 0 ? 1 : 0;
}

constexpr ElementPrepOps ExportLUTOps{PrepExportLUT, DebriefExportLUT};
constexpr ElementPrepOps ExportPhotomapOps{PrepExportPhotomap, DebriefExportPhotomap};
constexpr ElementPrepOps ExportROIOps{PrepExportROI, DebriefExportROI};

} // namespace

bool XieLookupDrawableAndGC(PhotofloPtr flo, ElementPtr element, XID drawableID, XID gcID,
                            DrawableHeader **drawable, GCRecord **gc) {
    ClientPtr client = flo->runClient;
    if (!LiveClient(client)) {
        return RecordElementFloError(flo, element, xieErrNoFloAccess) != 0;
    }
    DrawableHeader *foundDrawable = nullptr;
    GCRecord *foundGC = nullptr;
    if (client->lastDrawable != nullptr && client->lastGC != nullptr &&
        client->lastDrawableID == drawableID && client->lastGCID == gcID) {
        foundDrawable = client->lastDrawable;
        foundGC = client->lastGC;
    } else {
        foundDrawable =
            client->lastDrawable != nullptr && client->lastDrawableID == drawableID
                ? client->lastDrawable
                : static_cast<DrawableHeader *>(LookupIDByClass(drawableID, RC_DRAWABLE));
        foundGC = client->lastGC != nullptr && client->lastGCID == gcID
                      ? client->lastGC
                      : static_cast<GCRecord *>(LookupIDByType(gcID, RT_GC));
        if (foundDrawable == nullptr) {
            client->errorValue = drawableID;
            return RecordFloResourceError(flo, element, xieErrNoFloDrawable, drawableID) != 0;
        }
        if (foundGC != nullptr) {
            if (foundDrawable->type == UNDRAWABLE_WINDOW ||
                foundGC->depth != foundDrawable->depth ||
                foundGC->screen != foundDrawable->screen) {
                return RecordElementFloError(flo, element, xieErrNoFloMatch) != 0;
            }
            client->lastDrawable = foundDrawable;
            client->lastDrawableID = drawableID;
            client->lastGC = foundGC;
            client->lastGCID = gcID;
        }
    }
    if (foundGC == nullptr) {
        client->errorValue = gcID;
        return RecordFloResourceError(flo, element, xieErrNoFloGC, gcID) != 0;
    }
    if (foundGC->serialNumber != foundDrawable->serialNumber) {
        ValidateGC(foundDrawable, foundGC);
    }
    *drawable = foundDrawable;
    *gc = foundGC;
    return true;
}

ElementPtr DefineExportClientHistogram(PhotofloPtr flo, std::uint16_t tag,
                                       const std::uint8_t *bytes) {
    const auto [e, fixed, ok] =
        OpenElementAs<wire::xie::FloExportClientHistogram>(flo, tag, bytes, 5, true);
    if (!ok || !RequireSources(e, {fixed.src})) {
        return nullptr;
    }
    const std::uint16_t inputs = Inputs({fixed.domainPhototag});
    ElementPtr element =
        NewElement(e, inputs, 0, ClientExport, &PrepOnlyOps<PrepExportClientHistogram>, fixed);
    if (element != nullptr) {
        SetSourceInputs(element, fixed.src, 0, fixed.domainPhototag);
    }
    return element;
}

ElementPtr DefineExportClientLUT(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    return DefineOneSource<wire::xie::FloExportClientLUT>(flo, tag, bytes, 8, true, 0, ClientExport,
                                                          &PrepOnlyOps<PrepExportClientLUT>);
}

ElementPtr DefineExportClientPhoto(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    return DefineOneSource<wire::xie::FloExportClientPhoto>(
        flo, tag, bytes, 3, false, sizeof(EncodePrivate), ClientExport,
        &PrepOnlyOps<PrepExportClientPhoto>,
        {GROUP_ENCODE, &wire::xie::FloExportClientPhoto::encodeTechnique, false});
}

ElementPtr DefineExportClientROI(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    return DefineOneSource<wire::xie::FloExportClientROI>(
        flo, tag, bytes, 2, false, 0, ClientExport, &PrepOnlyOps<PrepExportClientROI>);
}

ElementPtr DefineExportDrawable(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    return DefineOneSource<wire::xie::FloExportDrawable>(flo, tag, bytes, 5, true,
                                                         sizeof(DrawablePrivate), ELEMENT_EXPORT,
                                                         &PrepOnlyOps<PrepExportDrawable>);
}

ElementPtr DefineExportDrawablePlane(PhotofloPtr flo, std::uint16_t tag,
                                     const std::uint8_t *bytes) {
    return DefineExportDrawable(flo, tag, bytes);
}

ElementPtr DefineExportLUT(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    return DefineOneSource<wire::xie::FloExportLUT>(flo, tag, bytes, 6, true, sizeof(LutPrivate),
                                                    ELEMENT_EXPORT, &ExportLUTOps);
}

ElementPtr DefineExportPhotomap(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    const auto [e, fixed, ok] =
        OpenElementAs<wire::xie::FloExportPhotomap>(flo, tag, bytes, 4, false);
    if (!ok || !RequireSources(e, {fixed.src})) {
        return nullptr;
    }
    ElementPtr element =
        NewElement(e, 1, sizeof(EncodePrivate), ELEMENT_EXPORT, &ExportPhotomapOps, fixed);
    if (element == nullptr) {
        return nullptr;
    }
    element->inputs[0].srcTag = fixed.src;
    if (fixed.encodeTechnique != 1) {
        (void)DefineTechnique(e, element, GROUP_ENCODE, fixed.encodeTechnique, fixed.lenParams,
                              sizeof fixed, false);
        return element;
    }
    const std::uint64_t available = std::uint64_t{e.length} * 4 - sizeof fixed;
    if (std::uint64_t{fixed.lenParams} * 4 > available) {
        (void)RecordElementFloError(flo, element, xieErrNoFloLength);
        return element;
    }
    const TechniqueCopyArgs args{
        element->raw + sizeof fixed, available, fixed.lenParams, e.swapped, false, nullptr};
    if (CopyServerChoice(flo, element, nullptr, args) == 0) {
        (void)RecordFloTechniqueError(flo, element, GROUP_ENCODE, 1, fixed.lenParams);
    }
    return element;
}

ElementPtr DefineExportROI(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    return DefineOneSource<wire::xie::FloExportROI>(flo, tag, bytes, 3, true, sizeof(RoiPrivate),
                                                    ELEMENT_EXPORT, &ExportROIOps);
}
