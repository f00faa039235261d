// The eight import elements (types 1 to 8): client LUTs, photos and ROIs, drawables and drawable
// planes, and the LUT, photomap and ROI resources; their definitions, preps (which describe the
// arriving data as the inputs' formats and what the element delivers as its outputs) and the
// debriefs that give back the resource references.
#include <limits>

#include "core/drawable.h"
#include "core/screen.h"
#include "core/windows/window.h"
#include "xie/elements/element_define.h"
#include "xie/elements/technique_params.h"
#include "xie/protocol/strips.h"

namespace {

int PrepImportClientLUT(PhotofloPtr flo, ElementPtr element);
int PrepImportClientPhoto(PhotofloPtr flo, ElementPtr element);
int PrepImportClientROI(PhotofloPtr flo, ElementPtr element);
int PrepImportDrawable(PhotofloPtr flo, ElementPtr element);
int PrepImportLUT(PhotofloPtr flo, ElementPtr element);
int PrepImportPhotomap(PhotofloPtr flo, ElementPtr element);
int PrepImportROI(PhotofloPtr flo, ElementPtr element);
int DebriefImportLUT(PhotofloPtr flo, ElementPtr element, int ok);
int DebriefImportPhotomap(PhotofloPtr flo, ElementPtr element, int ok);
int DebriefImportROI(PhotofloPtr flo, ElementPtr element, int ok);

constexpr ElementPrepOps ImportLUTOps{PrepImportLUT, DebriefImportLUT};
constexpr ElementPrepOps ImportPhotomapOps{PrepImportPhotomap, DebriefImportPhotomap};
constexpr ElementPrepOps ImportROIOps{PrepImportROI, DebriefImportROI};

constexpr std::uint32_t ClientImport = ELEMENT_IMPORT | ELEMENT_IMPORT_CLIENT;

int PrepImportClientLUT(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloImportClientLUT>(element);
    if (e.bandOrder != 1 && e.bandOrder != 2) {
        return RecordFloValueError(flo, element, e.bandOrder);
    }
    if (e.dataClass != 1 && e.dataClass != 2) {
        return RecordFloValueError(flo, element, e.dataClass);
    }
    const int bands = e.dataClass == 1 ? 1 : 3;
    const std::uint32_t maxLevels = bands == 1 ? 1u << 24 : 1u << 16;
    for (int band = 0; band < bands; ++band) {
        if (e.length[band] == 0) {
            return RecordFloValueError(flo, element, 0);
        }
    }
    for (int band = 0; band < bands; ++band) {
        if (e.levels[band] < 2 || e.levels[band] > maxLevels) {
            return RecordElementFloError(flo, element, xieErrNoFloMatch);
        }
    }
    ElementInput &in = element->inputs[0];
    in.bands = static_cast<std::uint8_t>(bands);
    element->bands = static_cast<std::uint8_t>(bands);
    for (int band = 0; band < bands; ++band) {
        in.format[band] = BandFormat{};
        in.format[band].pixelClass = STREAM;
        in.format[band].band = static_cast<std::uint8_t>(band);
        BandFormat &out = element->format[band];
        out = BandFormat{};
        out.pixelClass = LUT_ARRAY;
        out.band = static_cast<std::uint8_t>(band);
        out.width = e.bandOrder;
        out.height = e.length[band];
        out.levels = e.levels[band];
        out.depth = 8;
        out.stride = 8;
        if (!StorePitch(flo, element, &out, std::uint64_t{8} * e.length[band])) {
            return 0;
        }
        element->unitSize[band] = LutUnitSize(e.levels[band]);
    }
    return 1;
}

int PrepImportClientPhoto(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloImportClientPhoto>(element);
    if (e.dataClass != 1 && e.dataClass != 2) {
        return RecordFloValueError(flo, element, e.dataClass);
    }
    const int bands = e.dataClass == 1 ? 1 : 3;
    const std::uint32_t maxLevels = bands == 1 ? 1u << 24 : 1u << 16;
    for (int band = 0; band < bands; ++band) {
        if (e.width[band] == 0 || e.height[band] == 0 || e.levels[band] == 0) {
            return RecordFloValueError(flo, element, 0);
        }
    }
    for (int band = 0; band < bands; ++band) {
        if (e.levels[band] > maxLevels) {
            return RecordElementFloError(flo, element, xieErrNoFloMatch);
        }
    }
    ElementInput &in = element->inputs[0];
    in.bands = static_cast<std::uint8_t>(bands);
    for (int band = 0; band < bands; ++band) {
        in.format[band] = BandFormat{};
        in.format[band].band = static_cast<std::uint8_t>(band);
        in.format[band].width = e.width[band];
        in.format[band].height = e.height[band];
        in.format[band].levels = e.levels[band];
        in.format[band].depth = DepthOfLevels(e.levels[band]);
    }
    return RunTechniquePrep(flo, element, GROUP_DECODE, e.decodeTechnique, e.lenParams, sizeof e);
}

int PrepImportClientROI(PhotofloPtr, ElementPtr element) {
    ElementInput &in = element->inputs[0];
    in.bands = 1;
    in.format[0] = BandFormat{};
    in.format[0].pixelClass = STREAM;
    element->bands = 1;
    element->format[0] = BandFormat{};
    element->format[0].pixelClass = RUN_LENGTH;
    element->unitSize[0] = 16;
    return 1;
}

// ImportDrawable and ImportDrawablePlane share everything but the bit plane and its levels.
int PrepImportDrawable(PhotofloPtr flo, ElementPtr element) {
    const bool plane = ElementType(element) == 5;
    const auto e = RawElement<wire::xie::FloImportDrawable>(element);
    auto *own = PrivateOf<DrawablePrivate>(element);
    own->drawable = nullptr;
    auto *drawable = static_cast<DrawableHeader *>(LookupIDByClass(e.drawable, RC_DRAWABLE));
    const bool usable =
        drawable != nullptr && (drawable->type == DRAWABLE_PIXMAP ||
                                (drawable->type == DRAWABLE_WINDOW &&
                                 reinterpret_cast<WindowRecord *>(drawable)->viewable != 0));
    if (!usable) {
        return RecordFloResourceError(flo, element, xieErrNoFloDrawable, e.drawable);
    }
    own->drawable = drawable;
    if (e.srcX < 0) {
        return RecordFloValueError(flo, element, static_cast<std::uint32_t>(e.srcX));
    }
    if (e.srcY < 0) {
        return RecordFloValueError(flo, element, static_cast<std::uint32_t>(e.srcY));
    }
    if (e.srcX + e.width > drawable->width) {
        return RecordFloValueError(flo, element, e.width);
    }
    if (e.srcY + e.height > drawable->height) {
        return RecordFloValueError(flo, element, e.height);
    }
    if (plane) {
        const auto p = RawElement<wire::xie::FloImportDrawablePlane>(element);
        const std::uint64_t limit = std::uint64_t{1} << drawable->depth;
        if (p.bitPlane == 0 || (p.bitPlane & (p.bitPlane - 1)) != 0 || p.bitPlane >= limit) {
            return RecordFloValueError(flo, element, p.bitPlane);
        }
    }
    const PixmapFormatRec *format = FormatOfDepth(drawable->depth);
    if (format == nullptr) {
        return RecordFloResourceError(flo, element, xieErrNoFloDrawable, e.drawable);
    }
    ElementInput &in = element->inputs[0];
    in.bands = 1;
    BandFormat &f = in.format[0];
    f = BandFormat{};
    f.depth = drawable->depth;
    f.width = e.width;
    f.height = e.height;
    f.levels = drawable->depth >= 32 ? 0 : 1u << drawable->depth;
    f.stride = format->bitsPerPixel;
    if (!StorePitch(flo, element, &f,
                    PaddedPitch(0, format->bitsPerPixel, e.width, format->scanlinePad))) {
        return 0;
    }
    element->bands = 1;
    element->format[0] = f;
    if (plane) {
        element->format[0].levels = 2;
    }
    return SetOutputFormats(flo, element) ? 1 : 0;
}

int PrepImportLUT(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloImportLUT>(element);
    auto *own = PrivateOf<LutPrivate>(element);
    if (!HoldXieResource(flo, element, e.lut, RT_LUT, xieErrNoFloLUT, &own->lut)) {
        return 0;
    }
    const LutRec *lut = own->lut;
    if (lut->bands == 0) {
        return RecordElementFloError(flo, element, xieErrNoFloAccess);
    }
    if (lut->bands != 1 && lut->bands != 3) {
        return RecordElementFloError(flo, element, xieErrNoFloImplementation);
    }
    element->inputs[0].bands = lut->bands;
    element->bands = lut->bands;
    for (std::uint8_t band = 0; band < lut->bands; ++band) {
        BandFormat f{};
        f.pixelClass = LUT_ARRAY;
        f.band = band;
        f.width = lut->band[band].length; // the band order
        f.height = lut->band[band].height;
        f.levels = lut->band[band].levels;
        element->inputs[0].format[band] = f;
        element->format[band] = f;
    }
    return 1;
}

int PrepImportPhotomap(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloImportPhotomap>(element);
    auto *own = PrivateOf<PhotomapPrivate>(element);
    if (!HoldXieResource(flo, element, e.photomap, RT_PHOTOMAP, xieErrNoFloPhotomap, &own->map)) {
        return 0;
    }
    const PhotomapRec *map = own->map;
    if (map->bands == 0) {
        return RecordElementFloError(flo, element, xieErrNoFloAccess);
    }
    ElementInput &in = element->inputs[0];
    in.bands = map->bands > 3 ? 3 : map->bands;
    for (int band = 0; band < 3; ++band) {
        in.format[band] = map->format[band];
        element->format[band] = map->format[band];
        element->format[band].spare = 0; // the interleave byte
    }
    element->bands = map->dataClass == 2 ? 3 : 1;
    return SetOutputFormats(flo, element, xieErrNoFloImplementation) ? 1 : 0;
}

int PrepImportROI(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloImportROI>(element);
    auto *own = PrivateOf<RoiPrivate>(element);
    own->roi = nullptr;
    auto *roi = static_cast<RoiRec *>(LookupIDByType(e.roi, RT_ROI));
    if (roi == nullptr) {
        return RecordFloResourceError(flo, element, xieErrNoFloROI, e.roi);
    }
    if (roi->strips.flink == nullptr || StripListEmpty(&roi->strips)) {
        return RecordElementFloError(flo, element, xieErrNoFloAccess);
    }
    ++roi->refCount;
    own->roi = roi;
    element->inputs[0].bands = 1;
    element->inputs[0].format[0] = BandFormat{};
    element->inputs[0].format[0].pixelClass = RUN_LENGTH;
    element->bands = 1;
    element->format[0] = BandFormat{};
    element->format[0].pixelClass = RUN_LENGTH;
    return 1;
}

int DebriefImportLUT(PhotofloPtr, ElementPtr element, int) {
    ReleaseXieResource(&PrivateOf<LutPrivate>(element)->lut, RT_LUT, DeleteLut);
    return 1;
}

int DebriefImportPhotomap(PhotofloPtr, ElementPtr element, int) {
    ReleaseXieResource(&PrivateOf<PhotomapPrivate>(element)->map, RT_PHOTOMAP, DeletePhotomap);
    return 1;
}

int DebriefImportROI(PhotofloPtr, ElementPtr element, int) {
    ReleaseXieResource(&PrivateOf<RoiPrivate>(element)->roi, RT_ROI, DeleteRoi);
    return 1;
}

// The imports whose definition is their fixed part alone: no source and no technique.
template <typename T>
ElementPtr DefineImport(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes,
                        std::uint16_t words, bool exact, std::size_t privateSize,
                        std::uint32_t kind, const ElementPrepOps *ops) {
    const auto [e, fixed, ok] = OpenElementAs<T>(flo, tag, bytes, words, exact);
    if (!ok) {
        return nullptr;
    }
    return NewElement(e, 1, privateSize, kind, ops, fixed);
}

} // namespace

ElementPtr DefineImportClientLUT(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    return DefineImport<wire::xie::FloImportClientLUT>(flo, tag, bytes, 8, true, 0, ClientImport,
                                                       &PrepOnlyOps<PrepImportClientLUT>);
}

ElementPtr DefineImportClientPhoto(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    const auto [e, fixed, ok] =
        OpenElementAs<wire::xie::FloImportClientPhoto>(flo, tag, bytes, 12, false);
    if (!ok) {
        return nullptr;
    }
    ElementPtr element =
        NewElement(e, 1, 0, ClientImport, &PrepOnlyOps<PrepImportClientPhoto>, fixed);
    if (element != nullptr) {
        (void)DefineTechnique(e, element, GROUP_DECODE, fixed.decodeTechnique, fixed.lenParams,
                              sizeof fixed, false);
    }
    return element;
}

ElementPtr DefineImportClientROI(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    return DefineImport<wire::xie::FloImportClientROI>(flo, tag, bytes, 2, true, 0, ClientImport,
                                                       &PrepOnlyOps<PrepImportClientROI>);
}

ElementPtr DefineImportDrawable(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    return DefineImport<wire::xie::FloImportDrawable>(flo, tag, bytes, 6, true,
                                                      sizeof(DrawablePrivate), ELEMENT_IMPORT,
                                                      &PrepOnlyOps<PrepImportDrawable>);
}

ElementPtr DefineImportDrawablePlane(PhotofloPtr flo, std::uint16_t tag,
                                     const std::uint8_t *bytes) {
    return DefineImport<wire::xie::FloImportDrawablePlane>(flo, tag, bytes, 7, true,
                                                           sizeof(DrawablePrivate), ELEMENT_IMPORT,
                                                           &PrepOnlyOps<PrepImportDrawable>);
}

ElementPtr DefineImportLUT(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    return DefineImport<wire::xie::FloImportLUT>(flo, tag, bytes, 2, true, sizeof(LutPrivate),
                                                 ELEMENT_IMPORT, &ImportLUTOps);
}

ElementPtr DefineImportPhotomap(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    return DefineImport<wire::xie::FloImportPhotomap>(
        flo, tag, bytes, 3, true, sizeof(PhotomapPrivate), ELEMENT_IMPORT, &ImportPhotomapOps);
}

ElementPtr DefineImportROI(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    return DefineImport<wire::xie::FloImportROI>(flo, tag, bytes, 2, true, sizeof(RoiPrivate),
                                                 ELEMENT_IMPORT, &ImportROIOps);
}

ImportDecodeTechnique GetImportDecodeTechnique(ElementPtr element) {
    switch (ElementType(element)) {
    case 2: {
        const auto e = RawElement<wire::xie::FloImportClientPhoto>(element);
        return ImportDecodeTechnique{e.decodeTechnique, static_cast<std::uint16_t>(e.lenParams * 4),
                                     element->raw + sizeof e};
    }
    case 7: {
        const PhotomapRec *map = PrivateOf<PhotomapPrivate>(element)->map;
        if (map == nullptr) {
            return ImportDecodeTechnique{};
        }
        return ImportDecodeTechnique{map->technique, map->paramLength,
                                     static_cast<const std::uint8_t *>(map->decodeParams)};
    }
    default:
        return ImportDecodeTechnique{};
    }
}
