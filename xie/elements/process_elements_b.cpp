// Process elements 15 to 19: Constrain, ConvertFromIndex, ConvertFromRGB, ConvertToIndex and
// ConvertToRGB; their definitions and technique steps, the preps that read the colormap and
// its visual, and ConvertToIndex's hand-over of the colour list with its debrief.
#include "core/colormaps/colormap.h"
#include "core/screen.h"
#include "xie/elements/element_define.h"

namespace {

// Keeps the colormap an element names in its private record (ConvertFromIndex, ConvertToIndex)
// with what its visual says of the cells: class, entries, masks and offsets. False after
// recording FloColormap.
template <typename Private>
bool TakeColormap(PhotofloPtr flo, ElementPtr element, XID id, Private *own) {
    auto *map = static_cast<ColormapRecord *>(LookupIDByType(id, RT_COLORMAP));
    if (map == nullptr) {
        return RecordFloResourceError(flo, element, xieErrNoFloColormap, id) != 0;
    }
    const Visual *visual = map->visual;
    own->colormap = map;
    own->visual = map->visual;
    own->mapClass = static_cast<decltype(own->mapClass)>(map->colormapClass);
    own->entries = static_cast<std::uint16_t>(visual->ColormapEntries);
    own->redMask = visual->redMask;
    own->greenMask = visual->greenMask;
    own->blueMask = visual->blueMask;
    own->redOffset = static_cast<std::uint8_t>(visual->offsetRed);
    own->greenOffset = static_cast<std::uint8_t>(visual->offsetGreen);
    own->blueOffset = static_cast<std::uint8_t>(visual->offsetBlue);
    return true;
}

int PrepConstrain(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloConstrain>(element);
    if (!TakePixelSource(flo, element, 0, xieErrNoFloImplementation)) {
        return 0;
    }
    const ElementInput &in = element->inputs[0];
    element->bands = in.bands;
    const std::uint32_t maxLevels = in.bands == 1 ? 1u << 24 : 1u << 16;
    for (std::uint8_t band = 0; band < in.bands && band < 3; ++band) {
        BandFormat &out = element->format[band];
        out = BandFormat{};
        out.band = band;
        out.spare = in.format[band].spare;
        out.width = in.format[band].width;
        out.height = in.format[band].height;
        out.levels = e.levels[band];
        if (e.levels[band] > maxLevels) {
            return RecordFloValueError(flo, element, e.levels[band]);
        }
    }
    if (!SetOutputFormats(flo, element)) {
        return 0;
    }
    return RunTechniquePrep(flo, element, GROUP_CONSTRAIN, e.constrain, e.lenParams, sizeof e);
}

int PrepConvertFromIndex(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloConvertFromIndex>(element);
    auto *own = PrivateOf<ConvertFromIndexPrivate>(element);
    if (e.dataClass != 1 && e.dataClass != 2) {
        return RecordFloValueError(flo, element, e.dataClass);
    }
    if (e.precision < 1 || e.precision > 16) {
        return RecordFloValueError(flo, element, e.precision);
    }
    if (!TakeColormap(flo, element, e.colormap, own)) {
        return 0;
    }
    const Visual *visual = own->visual;
    own->shift = static_cast<std::uint8_t>(16 - e.precision);
    const std::uint64_t indexLevels =
        own->colormap->colormapClass <= PseudoColor
            ? static_cast<std::uint64_t>(static_cast<std::uint16_t>(visual->ColormapEntries))
            : std::uint64_t{visual->redMask | visual->greenMask | visual->blueMask} + 1;
    std::uint8_t depth = 1;
    while (depth < 32 && (std::uint64_t{1} << depth) < indexLevels) {
        ++depth;
    }
    if (indexLevels == 0) {
        depth = 32;
    }
    if (!TakeSourceFormats(flo, element, 0)) {
        return 0;
    }
    const ElementInput &in = element->inputs[0];
    const std::uint64_t sourceLevels =
        in.format[0].levels == 0 ? std::uint64_t{1} << 32 : in.format[0].levels;
    if (!IsConstrained(in.format[0].pixelClass) || in.bands != 1 ||
        sourceLevels != (std::uint64_t{1} << depth)) {
        return RecordElementFloError(flo, element, xieErrNoFloMatch);
    }
    element->bands = e.dataClass == 1 ? 1 : 3;
    for (std::uint8_t band = 0; band < element->bands; ++band) {
        element->format[band] = in.format[0];
        element->format[band].band = band;
        element->format[band].levels = 1u << e.precision;
    }
    return SetOutputFormats(flo, element) ? 1 : 0;
}

// ConvertFromRGB and ConvertToRGB.
int PrepConvertRGB(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloConvertFromRGB>(element);
    if (!TakeSourceFormats(flo, element, 0)) {
        return 0;
    }
    const ElementInput &in = element->inputs[0];
    if (in.bands != 3 || !IsPixelClass(in.format[0].pixelClass) ||
        in.format[1].width != in.format[0].width || in.format[2].width != in.format[0].width ||
        in.format[1].height != in.format[0].height || in.format[2].height != in.format[0].height) {
        return RecordElementFloError(flo, element, xieErrNoFloMatch);
    }
    const std::uint8_t group =
        ElementType(element) == 17 ? GROUP_CONVERT_FROM_RGB : GROUP_CONVERT_TO_RGB;
    return RunTechniquePrep(flo, element, group, e.convert, e.lenParams, sizeof e);
}

std::uint32_t LevelCount(std::uint32_t mask, std::uint32_t offset) {
    return offset >= 32 ? 1 : (mask >> offset) + 1;
}

int PrepConvertToIndex(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloConvertToIndex>(element);
    auto *own = PrivateOf<ConvertToIndexPrivate>(element);
    own->list = nullptr;
    if (!TakeSourceFormats(flo, element, 0)) {
        return 0;
    }
    const ElementInput &in = element->inputs[0];
    bool match = IsConstrained(in.format[0].pixelClass);
    if (in.bands == 3) {
        for (int band = 1; band < 3 && match; ++band) {
            match = IsConstrained(in.format[band].pixelClass) &&
                    in.format[band].width == in.format[0].width &&
                    in.format[band].height == in.format[0].height;
        }
    }
    if (!match) {
        return RecordElementFloError(flo, element, xieErrNoFloMatch);
    }
    element->bands = 1;
    element->format[0] = in.format[0];
    if (e.colorList != 0) {
        ColorListRec *list = LookupColorList(e.colorList);
        if (list == nullptr) {
            return RecordFloResourceError(flo, element, xieErrNoFloColorList, e.colorList);
        }
        if (list->refCount != 1) {
            return RecordElementFloError(flo, element, xieErrNoFloAccess);
        }
        list->refCount = 2;
        own->list = list;
    }
    if (!TakeColormap(flo, element, e.colormap, own)) {
        return 0;
    }
    ColormapRecord *map = own->colormap;
    const Visual *visual = map->visual;
    own->bitsPerRGB = static_cast<std::uint8_t>(visual->bitsPerRGBValue);
    own->grayInput = in.bands == 1 ? 1 : 0;
    own->dynamicMap = (map->colormapClass & 1) != 0 ? 1 : 0;
    own->redLevels = LevelCount(visual->redMask, visual->offsetRed);
    own->greenLevels = LevelCount(visual->greenMask, visual->offsetGreen);
    own->blueLevels = LevelCount(visual->blueMask, visual->offsetBlue);
    std::int16_t mapClass = map->colormapClass;
    if (mapClass == StaticColor || mapClass == TrueColor || mapClass == DirectColor) {
        const std::uint32_t common =
            (own->redLevels - 1) & (own->greenLevels - 1) & (own->blueLevels - 1);
        if (common == 0) {
            mapClass = PseudoColor;
        } else {
            if (own->grayInput != 0 && own->dynamicMap == 0 &&
                (own->redLevels != own->greenLevels || own->redLevels != own->blueLevels)) {
                return RecordElementFloError(flo, element, xieErrNoFloMatch);
            }
            const std::uint64_t levels =
                std::uint64_t{own->redLevels} * own->greenLevels * own->blueLevels;
            // More than one band's worth of levels cannot be an index of one band.
            if (levels > (1u << 24)) {
                return RecordElementFloError(flo, element, xieErrNoFloMatch);
            }
            element->format[0].levels = static_cast<std::uint32_t>(levels);
            own->outputDepth = DepthOfLevels(element->format[0].levels);
        }
    }
    if (mapClass == PseudoColor || mapClass == StaticGray || mapClass == GrayScale) {
        if (mapClass == PseudoColor) {
            own->greenLevels = 1;
            own->blueLevels = 1;
        }
        own->outputDepth = DepthOfLevels(own->entries);
        element->format[0].levels = own->outputDepth >= 32 ? 0 : 1u << own->outputDepth;
        own->rgbIntoIndex = own->grayInput == 0 ? 1 : 0;
        if (own->grayInput == 0 && (mapClass == StaticGray || mapClass == GrayScale)) {
            return RecordElementFloError(flo, element, xieErrNoFloMatch);
        }
    }
    if (!SetOutputFormats(flo, element)) {
        return 0;
    }
    if (RunTechniquePrep(flo, element, GROUP_COLOR_ALLOC, e.colorAlloc, e.lenParams, sizeof e) ==
        0) {
        return 0;
    }
    if (own->list != nullptr) {
        PurgeColorListCells(own->list, own->list->map);
        own->list->mapID = e.colormap;
        own->list->map = map;
        own->list->client = flo->runClient;
    }
    return 1;
}

int DebriefConvertToIndex(PhotofloPtr, ElementPtr element, int ok) {
    auto *own = PrivateOf<ConvertToIndexPrivate>(element);
    ColorListRec *list = own->list;
    own->list = nullptr;
    if (list == nullptr) {
        return 1;
    }
    if (list->refCount < 2) {
        if (LookupIDByType(list->id, RT_COLORLIST) == list) {
            FreeResourceByType(list->id, RT_COLORLIST, false);
        } else {
            (void)DeleteColorList(list, list->id);
        }
        return 1;
    }
    if (ok == 0 || list->cellCount == 0) {
        PurgeColorListCells(list, list->map);
    }
    --list->refCount;
    return 1;
}

constexpr ElementPrepOps ConvertToIndexOps{PrepConvertToIndex, DebriefConvertToIndex};

ElementPtr DefineConvertRGB(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes,
                            std::uint8_t group) {
    return DefineOneSource<wire::xie::FloConvertFromRGB>(
        flo, tag, bytes, 3, false, 0, ELEMENT_PROCESS, &PrepOnlyOps<PrepConvertRGB>,
        {group, &wire::xie::FloConvertFromRGB::convert, false});
}

} // namespace

ElementPtr DefineConstrain(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    return DefineOneSource<wire::xie::FloConstrain>(
        flo, tag, bytes, 6, false, 0, ELEMENT_PROCESS, &PrepOnlyOps<PrepConstrain>,
        {GROUP_CONSTRAIN, &wire::xie::FloConstrain::constrain, false});
}

ElementPtr DefineConvertFromIndex(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    return DefineOneSource<wire::xie::FloConvertFromIndex>(
        flo, tag, bytes, 3, false, sizeof(ConvertFromIndexPrivate), ELEMENT_PROCESS,
        &PrepOnlyOps<PrepConvertFromIndex>);
}

ElementPtr DefineConvertFromRGB(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    return DefineConvertRGB(flo, tag, bytes, GROUP_CONVERT_FROM_RGB);
}

ElementPtr DefineConvertToRGB(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    return DefineConvertRGB(flo, tag, bytes, GROUP_CONVERT_TO_RGB);
}

ElementPtr DefineConvertToIndex(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    const auto [e, fixed, ok] =
        OpenElementAs<wire::xie::FloConvertToIndex>(flo, tag, bytes, 5, false);
    if (!ok || !RequireSources(e, {fixed.src})) {
        return nullptr;
    }
    ElementPtr element =
        NewElement(e, 1, sizeof(ConvertToIndexPrivate), ELEMENT_PROCESS, &ConvertToIndexOps, fixed);
    if (element != nullptr) {
        element->inputs[0].srcTag = fixed.src;
        (void)DefineTechnique(e, element, GROUP_COLOR_ALLOC, fixed.colorAlloc, fixed.lenParams,
                              sizeof fixed, true);
    }
    return element;
}
