// The process techniques' parameters: each copy applies the parameter-length rule and converts
// the client's words (IEEE singles to doubles) into the technique's block; each prep checks
// them against the element's data. The colour conversions run their nested white-adjust and
// gamut steps, whose parameters must lie inside the element too.
#include "xie/elements/technique_params.h"

#include <cmath>

#include "xie/elements/element_define.h"

namespace {

template <typename Block> Block *NewBlock(PhotofloPtr flo, ElementPtr element) {
    element->techniqueParams = XieFree(element->techniqueParams);
    auto *block = static_cast<Block *>(XieCalloc(sizeof(Block)));
    if (block == nullptr) {
        (void)RecordElementFloError(flo, element, xieErrNoFloAlloc);
        return nullptr;
    }
    element->techniqueParams = block;
    return block;
}

template <typename T> T ReadParams(const TechniqueCopyArgs &args) {
    return ReadSwapped<T>(args.params, args.swapped);
}

// The parameters of a conversion to RGB (To) or, read as To's leading part with the rest zero,
// of the conversion from RGB (From), which stops before To's gamut fields.
template <typename To, typename From>
To ReadConversionParams(const TechniqueCopyArgs &args, bool toRgb) {
    static_assert(sizeof(From) < sizeof(To));
    if (toRgb) {
        return ReadParams<To>(args);
    }
    To value{};
    const auto from = ReadParams<From>(args);
    std::memcpy(static_cast<void *>(&value), &from, sizeof from);
    return value;
}

void ToDoubles(double *out, const std::uint32_t *words, int n) {
    CopyIeeeFloats(out, words, static_cast<std::size_t>(n));
}

// A nested step of a colour conversion: the (group, number) technique's copy over length words
// at byte offset of the conversion's parameters, writing to out. False after recording its
// error (FloLength when its words run past the element, FloTechnique with the nested group).
bool NestedStep(PhotofloPtr flo, ElementPtr element, const TechniqueCopyArgs &outer,
                std::uint8_t group, std::uint16_t number, std::uint16_t length, std::size_t offset,
                void *out, const TechniqueEntry **found) {
    const TechniqueEntry *entry = FindTechnique(group, number);
    if (entry == nullptr || entry->copyParams == nullptr) {
        return RecordFloTechniqueError(flo, element, group, number, length) != 0;
    }
    if (offset > outer.available || std::uint64_t{length} * 4 > outer.available - offset) {
        return RecordElementFloError(flo, element, xieErrNoFloLength) != 0;
    }
    const TechniqueCopyArgs args{
        outer.params + offset, outer.available - offset, length, outer.swapped, number == 0, out};
    if (!CheckTechniqueParamLength(entry, length, number == 0) ||
        entry->copyParams(flo, element, entry, args) == 0) {
        return RecordFloTechniqueError(flo, element, group, number, length) != 0;
    }
    *found = entry;
    return true;
}

bool PitchesFit(const ElementDef *element) {
    for (int band = 0; band < element->bands && band < 3; ++band) {
        const BandFormat &f = element->format[band];
        if (PaddedPitch(0, f.stride, f.width, 32) > 0xFFFFFFFFu) {
            return false;
        }
    }
    return true;
}

// YCbCr and YCC in both directions: the output takes the block's levels on its constrained
// bands; YCC also needs a usable scale.
int PrepYcc(ElementPtr element, bool ycc) {
    const auto *block = static_cast<const YccBlock *>(element->techniqueParams);
    if (block == nullptr) {
        return 0;
    }
    OutputFromInput(element, 0);
    for (int band = 0; band < element->bands && band < 3; ++band) {
        if (IsConstrained(element->format[band].pixelClass)) {
            element->format[band].levels = block->levels[band];
        }
    }
    if (IsConstrained(element->format[0].pixelClass) &&
        (!SetFormatFromLevels(element) || !PitchesFit(element))) {
        return 0;
    }
    return !ycc || block->scale >= 0.001 ? 1 : 0;
}

} // namespace

// --- Shared by several techniques ------------------------------------------------------------

int CopyNoParams(PhotofloPtr, ElementPtr, const TechniqueEntry *, const TechniqueCopyArgs &args) {
    return args.length == 0 ? 1 : 0;
}

int PrepNothing(PhotofloPtr, ElementPtr, void *) {
    return 1;
}

// --- ColorAlloc ------------------------------------------------------------------------------

int CopyColorAllocAllocAll(PhotofloPtr flo, ElementPtr element, const TechniqueEntry *entry,
                           const TechniqueCopyArgs &args) {
    if (!CheckTechniqueParamLength(entry, args.length, args.defaulted)) {
        return 0;
    }
    auto *block = NewBlock<ColorAllocAllBlock>(flo, element);
    if (block != nullptr) {
        block->defaulted = args.defaulted ? 1 : 0;
        if (args.length != 0) {
            block->fill = ReadParams<wire::xie::TecColorAllocAll>(args).fill;
        }
    }
    return 1;
}

int PrepColorAllocAllocAll(PhotofloPtr, ElementPtr element, void *) {
    const auto *own = PrivateOf<ConvertToIndexPrivate>(element);
    if (own->dynamicMap == 0 || own->list == nullptr) {
        return 0;
    }
    const ElementInput &in = element->inputs[0];
    if (in.bands == 1) {
        return in.format[0].depth <= 16 ? 1 : 0;
    }
    const unsigned depths = unsigned{in.format[0].depth} + in.format[1].depth + in.format[2].depth;
    return depths <= 31 ? 1 : 0;
}

// --- Constrain -------------------------------------------------------------------------------

int CopyConstrainClipScale(PhotofloPtr flo, ElementPtr element, const TechniqueEntry *entry,
                           const TechniqueCopyArgs &args) {
    // The table lets the list be omitted, but the technique has no defaults to stand for it.
    if (args.length == 0 || !CheckTechniqueParamLength(entry, args.length, args.defaulted)) {
        return 0;
    }
    auto *block = NewBlock<ClipScaleBlock>(flo, element);
    if (block != nullptr) {
        const auto p = ReadParams<wire::xie::TecClipScale>(args);
        ToDoubles(block->inputLow, p.inputLow, 3);
        ToDoubles(block->inputHigh, p.inputHigh, 3);
        for (int i = 0; i < 3; ++i) {
            block->outputLow[i] = p.outputLow[i];
            block->outputHigh[i] = p.outputHigh[i];
        }
    }
    return 1;
}

int PrepConstrainClipScale(PhotofloPtr, ElementPtr element, void *) {
    const auto *block = static_cast<const ClipScaleBlock *>(element->techniqueParams);
    if (block == nullptr) {
        return 0;
    }
    const int bands = element->bands > 1 ? 3 : 1;
    for (int band = 0; band < bands; ++band) {
        const std::uint32_t levels = element->format[band].levels;
        const std::uint64_t top = (levels == 0 ? std::uint64_t{1} << 32 : levels) - 1;
        if (block->inputLow[band] == block->inputHigh[band] || block->outputLow[band] > top ||
            block->outputHigh[band] > top) {
            return 0;
        }
    }
    return 1;
}

// --- Colour conversions ----------------------------------------------------------------------

namespace {

// CIE copies of both directions: the matrix and the white-adjust step, then for ConvertToRGB
// the gamut step (the FromRGB direction leaves the block's gamut fields zero).
int CopyCie(PhotofloPtr flo, ElementPtr element, const TechniqueEntry *entry,
            const TechniqueCopyArgs &args, bool toRgb) {
    if (!CheckTechniqueParamLength(entry, args.length, args.defaulted)) {
        return 0;
    }
    auto *block = NewBlock<CieBlock>(flo, element);
    if (block == nullptr) {
        return 1;
    }
    using ToRgb = wire::xie::TecCieToRGB;
    using FromRgb = wire::xie::TecCieFromRGB;
    const auto p = ReadConversionParams<ToRgb, FromRgb>(args, toRgb);
    const std::size_t steps = toRgb ? sizeof(ToRgb) : sizeof(FromRgb);
    ToDoubles(block->matrix, p.matrix, 9);
    block->whiteTechnique = p.whiteAdjusted;
    block->whiteLength = p.lenWhiteParams;
    block->gamutTechnique = p.gamutCompress;
    block->gamutLength = p.lenGamutParams;
    if (NestedStep(flo, element, args, GROUP_WHITE_ADJUST, p.whiteAdjusted, p.lenWhiteParams, steps,
                   block->whitePoint, &block->whiteAdjust) &&
        toRgb) {
        (void)NestedStep(flo, element, args, GROUP_GAMUT, p.gamutCompress, p.lenGamutParams, steps,
                         nullptr, &block->gamut);
    }
    return 1;
}

} // namespace

int CopyConvertToRGBCie(PhotofloPtr flo, ElementPtr element, const TechniqueEntry *entry,
                        const TechniqueCopyArgs &args) {
    return CopyCie(flo, element, entry, args, true);
}

int CopyConvertFromRGBCie(PhotofloPtr flo, ElementPtr element, const TechniqueEntry *entry,
                          const TechniqueCopyArgs &args) {
    return CopyCie(flo, element, entry, args, false);
}

int PrepConvertToRGBCie(PhotofloPtr flo, ElementPtr element, void *) {
    const ElementInput &in = element->inputs[0];
    for (int band = 0; band < in.bands && band < 3; ++band) {
        if (in.format[band].pixelClass != UNCONSTRAINED) {
            return 0;
        }
    }
    OutputFromInput(element, 0);
    const auto *block = static_cast<const CieBlock *>(element->techniqueParams);
    if (block == nullptr || block->whiteAdjust == nullptr) {
        return 0;
    }
    return block->whiteAdjust->prepParams(flo, element, nullptr);
}

int PrepConvertFromRGBCie(PhotofloPtr flo, ElementPtr element, void *) {
    OutputFromInput(element, 0);
    for (int band = 0; band < element->bands && band < 3; ++band) {
        BandFormat &out = element->format[band];
        out.pixelClass = UNCONSTRAINED;
        out.depth = 32;
        out.levels = 0;
        out.stride = 32;
        const std::uint64_t pitch = std::uint64_t{32} * out.width;
        if (pitch > 0xFFFFFFFFu) {
            return 0;
        }
        out.pitch = static_cast<std::uint32_t>(pitch);
    }
    const auto *block = static_cast<const CieBlock *>(element->techniqueParams);
    if (block == nullptr || block->whiteAdjust == nullptr) {
        return 0;
    }
    return block->whiteAdjust->prepParams(flo, element, nullptr);
}

namespace {

// YCbCr and YCC copies of both directions: the block, then for ConvertToRGB the gamut step.
int CopyYcc(PhotofloPtr flo, ElementPtr element, const TechniqueEntry *entry,
            const TechniqueCopyArgs &args, bool ycc, bool toRgb) {
    if (!CheckTechniqueParamLength(entry, args.length, args.defaulted)) {
        return 0;
    }
    auto *block = NewBlock<YccBlock>(flo, element);
    if (block == nullptr) {
        return 1;
    }
    std::uint32_t levels[3];
    std::uint32_t luma[3];
    std::uint32_t bias[3] = {};
    std::uint32_t scale = 0;
    std::uint16_t gamut = 0;
    std::uint16_t gamutLength = 0;
    std::size_t gamutAt = 0;
    if (ycc) {
        const auto p =
            ReadConversionParams<wire::xie::TecYCCToRGB, wire::xie::TecYCCFromRGB>(args, toRgb);
        std::memcpy(levels, p.levels, sizeof levels);
        std::memcpy(luma, p.luma, sizeof luma);
        scale = p.scale;
        gamut = toRgb ? p.gamutCompress : 0;
        gamutLength = toRgb ? p.lenGamutParams : 0;
        gamutAt = sizeof p;
    } else {
        const auto p =
            ReadConversionParams<wire::xie::TecYCbCrToRGB, wire::xie::TecYCbCrFromRGB>(args, toRgb);
        std::memcpy(levels, p.levels, sizeof levels);
        std::memcpy(luma, p.luma, sizeof luma);
        std::memcpy(bias, p.bias, sizeof bias);
        gamut = toRgb ? p.gamutCompress : 0;
        gamutLength = toRgb ? p.lenGamutParams : 0;
        gamutAt = sizeof p;
    }
    std::memcpy(block->levels, levels, sizeof levels);
    ToDoubles(block->luma, luma, 3);
    ToDoubles(block->bias, bias, 3);
    block->scale = ConvertIeeeSingle(scale);
    if (toRgb) {
        block->gamutTechnique = gamut;
        block->gamutLength = gamutLength;
        (void)NestedStep(flo, element, args, GROUP_GAMUT, gamut, gamutLength, gamutAt, nullptr,
                         &block->gamut);
    }
    return 1;
}

} // namespace

int CopyConvertToRGBYCbCr(PhotofloPtr flo, ElementPtr element, const TechniqueEntry *entry,
                          const TechniqueCopyArgs &args) {
    return CopyYcc(flo, element, entry, args, false, true);
}
int CopyConvertToRGBYCC(PhotofloPtr flo, ElementPtr element, const TechniqueEntry *entry,
                        const TechniqueCopyArgs &args) {
    return CopyYcc(flo, element, entry, args, true, true);
}
int CopyConvertFromRGBYCbCr(PhotofloPtr flo, ElementPtr element, const TechniqueEntry *entry,
                            const TechniqueCopyArgs &args) {
    return CopyYcc(flo, element, entry, args, false, false);
}
int CopyConvertFromRGBYCC(PhotofloPtr flo, ElementPtr element, const TechniqueEntry *entry,
                          const TechniqueCopyArgs &args) {
    return CopyYcc(flo, element, entry, args, true, false);
}
int PrepConvertToRGBYCbCr(PhotofloPtr, ElementPtr element, void *) {
    return PrepYcc(element, false);
}
int PrepConvertToRGBYCC(PhotofloPtr, ElementPtr element, void *) {
    return PrepYcc(element, true);
}
int PrepConvertFromRGBYCbCr(PhotofloPtr, ElementPtr element, void *) {
    return PrepYcc(element, false);
}
int PrepConvertFromRGBYCC(PhotofloPtr, ElementPtr element, void *) {
    return PrepYcc(element, true);
}

// --- Convolve, Dither, Gamut -------------------------------------------------------------------

int CopyConvolveConstant(PhotofloPtr flo, ElementPtr element, const TechniqueEntry *entry,
                         const TechniqueCopyArgs &args) {
    if (!CheckTechniqueParamLength(entry, args.length, args.defaulted)) {
        return 0;
    }
    auto *block = NewBlock<ConvolveConstantBlock>(flo, element);
    if (block != nullptr && args.length != 0) {
        const auto p = ReadParams<wire::xie::TecConvolveConstant>(args);
        for (int i = 0; i < 3; ++i) {
            block->constant[i] = SingleFromIeee(p.constant[i]);
        }
    }
    return 1;
}

int CopyDitherOrdered(PhotofloPtr, ElementPtr, const TechniqueEntry *entry,
                      const TechniqueCopyArgs &args) {
    if (!CheckTechniqueParamLength(entry, args.length, args.defaulted)) {
        return 0;
    }
    if (args.length == 0) {
        args.params[0] = 4; // the raw copy keeps four spare bytes behind the element
    }
    return 1;
}

// --- Geometry ----------------------------------------------------------------------------------

int CopyGeometryGaussian(PhotofloPtr flo, ElementPtr element, const TechniqueEntry *entry,
                         const TechniqueCopyArgs &args) {
    if (!CheckTechniqueParamLength(entry, args.length, args.defaulted)) {
        return 0;
    }
    auto *block = NewBlock<GeometryGaussianBlock>(flo, element);
    if (block == nullptr) {
        return 1;
    }
    const auto p = ReadParams<wire::xie::TecGeomGaussian>(args);
    block->sigma = ConvertIeeeSingle(p.sigma);
    block->normalize = ConvertIeeeSingle(p.normalize);
    block->radius = p.radius;
    block->simple = p.simple;
    return p.radius != 0 && block->sigma != 0.0 && block->normalize > 0.0 ? 1 : 0;
}

int CopyGeometryNearestNeighbor(PhotofloPtr flo, ElementPtr element, const TechniqueEntry *entry,
                                const TechniqueCopyArgs &args) {
    if (!CheckTechniqueParamLength(entry, args.length, args.defaulted)) {
        return 0;
    }
    auto *block = NewBlock<NearestNeighborBlock>(flo, element);
    if (block != nullptr) {
        block->modify =
            args.length == 0 ? 2 : ReadParams<wire::xie::TecGeomNearestNeighbor>(args).modify;
    }
    return 1;
}

// --- Histogram shapes --------------------------------------------------------------------------

int CopyHistogramGaussian(PhotofloPtr flo, ElementPtr element, const TechniqueEntry *entry,
                          const TechniqueCopyArgs &args) {
    if (!CheckTechniqueParamLength(entry, args.length, args.defaulted)) {
        return 0;
    }
    auto *block = NewBlock<HistogramGaussianBlock>(flo, element);
    if (block != nullptr) {
        const auto p = ReadParams<wire::xie::TecHistogramGaussian>(args);
        block->mean = ConvertIeeeSingle(p.mean);
        block->sigma = ConvertIeeeSingle(p.sigma);
    }
    return 1;
}
int PrepHistogramGaussian(PhotofloPtr, ElementPtr element, void *) {
    const auto *block = static_cast<const HistogramGaussianBlock *>(element->techniqueParams);
    return block != nullptr && block->sigma > 0.0 ? 1 : 0;
}

int CopyHistogramHyperbolic(PhotofloPtr flo, ElementPtr element, const TechniqueEntry *entry,
                            const TechniqueCopyArgs &args) {
    if (!CheckTechniqueParamLength(entry, args.length, args.defaulted)) {
        return 0;
    }
    auto *block = NewBlock<HistogramHyperbolicBlock>(flo, element);
    if (block != nullptr) {
        const auto p = ReadParams<wire::xie::TecHistogramHyperbolic>(args);
        block->constant = ConvertIeeeSingle(p.constant);
        block->shapeFactor = p.shapeFactor;
    }
    return 1;
}
int PrepHistogramHyperbolic(PhotofloPtr, ElementPtr element, void *) {
    const auto *block = static_cast<const HistogramHyperbolicBlock *>(element->techniqueParams);
    return block != nullptr && (block->constant < -1.0 || block->constant > 0.0) ? 1 : 0;
}

// --- White adjustment (nested in the CIE conversions) ------------------------------------------

int CopyWhiteAdjustCieLabShift(PhotofloPtr, ElementPtr, const TechniqueEntry *entry,
                               const TechniqueCopyArgs &args) {
    if (!CheckTechniqueParamLength(entry, args.length, args.defaulted) || args.out == nullptr) {
        return 0;
    }
    const auto p = ReadParams<wire::xie::TecWhiteLabShift>(args);
    ToDoubles(static_cast<double *>(args.out), p.whitePoint, 3);
    return 1;
}
