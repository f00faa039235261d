// Process elements 20 to 28: Convolve, Dither, Geometry, Logical, MatchHistogram, Math, PasteUp,
// Point and Unconstrain; their definitions (kernels, tile lists and constants, each checked to
// lie inside the element) and the preps that give the outputs their formats.
#include "xie/elements/element_define.h"

namespace {

// The output bands take the first source's formats, which must be pixels; reshape(band, out)
// then changes each one and answers its pitch. 1, or 0 with FloMatch or the source's error
// recorded.
template <typename Reshape>
int ReshapeOutputs(PhotofloPtr flo, ElementPtr element, Reshape reshape) {
    if (!TakeSourceFormats(flo, element, 0)) {
        return 0;
    }
    const ElementInput &in = element->inputs[0];
    element->bands = in.bands;
    for (int band = 0; band < in.bands && band < 3; ++band) {
        if (!IsPixelClass(in.format[band].pixelClass)) {
            return RecordElementFloError(flo, element, xieErrNoFloMatch);
        }
        BandFormat &out = element->format[band];
        out = in.format[band];
        if (!StorePitch(flo, element, &out, reshape(band, out))) {
            return 0;
        }
    }
    return 1;
}

// ReshapeOutputs where those resized(band) chooses become width x height, their pitches padded
// to 32 bits again.
template <typename Resized>
int SizeOutputs(PhotofloPtr flo, ElementPtr element, std::uint32_t width, std::uint32_t height,
                Resized resized) {
    return ReshapeOutputs(flo, element, [&](int band, BandFormat &out) {
        if (resized(band)) {
            out.width = width;
            out.height = height;
        }
        return PaddedPitch(0, out.stride, out.width, 32);
    });
}

int PrepConvolve(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloConvolve>(element);
    if (!PrepDomainInput(flo, element, e.domainPhototag) || !TakeSourceFormats(flo, element, 0)) {
        return 0;
    }
    if (!PixelBandsSelectable(element->inputs[0], e.bandMask)) {
        return RecordElementFloError(flo, element, xieErrNoFloMatch);
    }
    OutputFromInput(element, 0);
    const std::size_t params = sizeof e + std::size_t{e.kernelSize} * e.kernelSize * 4;
    return RunTechniquePrep(flo, element, GROUP_CONVOLVE, e.convolve, e.lenParams, params);
}

int PrepDither(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloDither>(element);
    if (!TakeSourceFormats(flo, element, 0)) {
        return 0;
    }
    OutputFromInput(element, 0);
    for (int band = 0; band < element->bands && band < 3; ++band) {
        if (!BandSelected(e.bandMask, band)) {
            continue;
        }
        const std::uint64_t sourceLevels = Levels64(element->inputs[0].format[band].levels);
        element->format[band].levels = e.levels[band];
        if (sourceLevels < Levels64(e.levels[band])) {
            return RecordFloValueError(flo, element, e.levels[band]);
        }
    }
    if (!SetOutputFormats(flo, element)) {
        return 0;
    }
    return RunTechniquePrep(flo, element, GROUP_DITHER, e.dither, e.lenParams, sizeof e);
}

int PrepGeometry(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloGeometry>(element);
    auto *own = PrivateOf<GeometryPrivate>(element);
    const auto resized = [&](int band) {
        const std::uint8_t bands = element->inputs[0].bands;
        own->bandFlags[band] = bands == 1 ? 1 : (BandSelected(e.bandMask, band) ? 1 : 0);
        return own->bandFlags[band] != 0;
    };
    if (!SizeOutputs(flo, element, e.width, e.height, resized)) {
        return 0;
    }
    return RunTechniquePrep(flo, element, GROUP_GEOMETRY, e.sample, e.lenParams, sizeof e);
}

int PrepLogical(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloArithmetic>(element);
    if (!TakeSourceFormats(flo, element, 0)) {
        return 0;
    }
    const ElementInput &in = element->inputs[0];
    if (!IsConstrained(in.format[0].pixelClass)) {
        return RecordElementFloError(flo, element, xieErrNoFloMatch);
    }
    for (int band = 0; band < in.bands && band < 3; ++band) {
        const std::uint32_t levels = in.format[band].levels;
        if (BandSelected(e.bandMask, band) && (levels & (levels - 1)) != 0) {
            return RecordElementFloError(flo, element, xieErrNoFloMatch);
        }
    }
    if (e.src2 != 0) {
        if (!TakeSourceFormats(flo, element, 1)) {
            return 0;
        }
        const ElementInput &second = element->inputs[1];
        if (second.bands != in.bands) {
            return RecordElementFloError(flo, element, xieErrNoFloMatch);
        }
        for (int band = 0; band < in.bands && band < 3; ++band) {
            if (BandSelected(e.bandMask, band) &&
                (second.format[band].pixelClass != in.format[band].pixelClass ||
                 second.format[band].levels != in.format[band].levels)) {
                return RecordElementFloError(flo, element, xieErrNoFloMatch);
            }
        }
    }
    if (!PrepDomainInput(flo, element, e.domainPhototag)) {
        return 0;
    }
    if (e.op > 15) {
        return RecordFloOperatorError(flo, element, e.op);
    }
    OutputFromInput(element, 0);
    return 1;
}

int PrepMatchHistogram(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloMatchHistogram>(element);
    if (!TakeSourceFormats(flo, element, 0)) {
        return 0;
    }
    const ElementInput &in = element->inputs[0];
    if (in.bands != 1 || !IsConstrained(in.format[0].pixelClass) ||
        in.format[0].pixelClass == BIT_PIXEL) {
        return RecordElementFloError(flo, element, xieErrNoFloMatch);
    }
    if (!PrepDomainInput(flo, element, e.domainPhototag)) {
        return 0;
    }
    OutputFromInput(element, 0);
    return RunTechniquePrep(flo, element, GROUP_HISTOGRAM, e.shape, e.lenParams, sizeof e);
}

int PrepMath(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloMath>(element);
    if (!TakeSourceFormats(flo, element, 0)) {
        return 0;
    }
    if (!PixelBandsSelectable(element->inputs[0], e.bandMask)) {
        return RecordElementFloError(flo, element, xieErrNoFloMatch);
    }
    if (!PrepDomainInput(flo, element, e.domainPhototag)) {
        return 0;
    }
    OutputFromInput(element, 0);
    if (e.op < 1 || e.op > 6) {
        return RecordFloOperatorError(flo, element, e.op);
    }
    return 1;
}

int PrepPasteUp(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloPasteUp>(element);
    if (!SizeOutputs(flo, element, e.width, e.height, [](int) { return true; })) {
        return 0;
    }
    for (std::uint16_t tile = 1; tile < element->inputCount; ++tile) {
        if (!TakeSourceFormats(flo, element, tile)) {
            return 0;
        }
        const ElementInput &in = element->inputs[tile];
        if (in.bands != element->bands) {
            return RecordElementFloError(flo, element, xieErrNoFloMatch);
        }
        for (int band = 0; band < in.bands && band < 3; ++band) {
            const BandFormat &f = in.format[band];
            const BandFormat &out = element->format[band];
            if (f.pixelClass != out.pixelClass || f.depth != out.depth || f.levels != out.levels ||
                f.stride != out.stride) {
                return RecordElementFloError(flo, element, xieErrNoFloMatch);
            }
        }
    }
    return 1;
}

int PrepPoint(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloPoint>(element);
    if (!TakeSourceFormats(flo, element, 0) || !TakeSourceFormats(flo, element, 1)) {
        return 0;
    }
    const ElementInput &src = element->inputs[0];
    const ElementInput &lut = element->inputs[1];
    const bool domain = e.domainPhototag != 0;
    if ((domain && lut.bands != src.bands) || !IsConstrained(src.format[0].pixelClass) ||
        lut.format[0].pixelClass != LUT_ARRAY) {
        return RecordElementFloError(flo, element, xieErrNoFloMatch);
    }
    if (!PrepDomainInput(flo, element, e.domainPhototag)) {
        return 0;
    }
    bool match = true;
    if (lut.bands == 1 && src.bands == 3) {
        // Each factor is at most 2^16 (three constrained bands), so the product fits; a
        // larger one cannot be a LUT's index and is refused.
        std::uint64_t product = 1;
        for (int band = 0; band < 3; ++band) {
            const std::uint64_t levels = Levels64(src.format[band].levels);
            match = match && levels <= 65536 && src.format[band].width == src.format[0].width &&
                    src.format[band].height == src.format[0].height;
            product *= levels <= 65536 ? levels : 1;
        }
        match = match && e.bandMask == 7 && !domain && lut.format[0].height >= product;
        element->bands = 1;
        element->format[0] = src.format[0];
        element->format[0].levels = lut.format[0].levels;
    } else if (lut.bands == 3 && src.bands == 1) {
        match = !domain;
        element->bands = 3;
        for (std::uint8_t band = 0; band < 3; ++band) {
            element->format[band] = src.format[0];
            element->format[band].band = band;
            if (BandSelected(e.bandMask, band)) {
                element->format[band].levels = lut.format[band].levels;
                match = match && lut.format[band].height >= Levels64(src.format[0].levels);
            }
        }
    } else if (lut.bands == src.bands && (src.bands == 1 || src.bands == 3)) {
        element->bands = src.bands;
        for (int band = 0; band < src.bands; ++band) {
            element->format[band] = src.format[band];
            if (BandSelected(e.bandMask, band)) {
                element->format[band].levels = lut.format[band].levels;
                match = match && lut.format[band].height >= Levels64(src.format[band].levels) &&
                        (!domain || lut.format[band].levels == src.format[band].levels);
            }
        }
    } else {
        return RecordElementFloError(flo, element, xieErrNoFloImplementation);
    }
    if (!match) {
        return RecordElementFloError(flo, element, xieErrNoFloMatch);
    }
    return SetOutputFormats(flo, element) ? 1 : 0;
}

int PrepUnconstrain(PhotofloPtr flo, ElementPtr element) {
    return ReshapeOutputs(flo, element, [](int, BandFormat &out) {
        out.pixelClass = UNCONSTRAINED;
        out.depth = 32;
        out.levels = 0;
        out.stride = 32;
        return std::uint64_t{32} * out.width;
    });
}

// A host-order word of the request.
std::uint32_t RequestWord(const ElementBytes &e, std::size_t offset) {
    std::uint32_t word;
    std::memcpy(&word, e.bytes + offset, sizeof word);
    return e.swapped ? __builtin_bswap32(word) : word;
}

} // namespace

ElementPtr DefineConvolve(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    const auto [e, fixed, ok] = OpenElementAs<wire::xie::FloConvolve>(flo, tag, bytes, 6, false);
    if (!ok || !RequireSources(e, {fixed.src})) {
        return nullptr;
    }
    const std::size_t words = std::size_t{fixed.kernelSize} * fixed.kernelSize;
    if (sizeof fixed + words * 4 > std::size_t{e.length} * 4) {
        (void)RecordFloError(flo, tag, e.type, xieErrNoFloLength);
        return nullptr;
    }
    const std::uint16_t inputs = Inputs({fixed.domainPhototag});
    ElementPtr element = NewElement(e, inputs, sizeof(ConvolvePrivate) + words * sizeof(float),
                                    ELEMENT_PROCESS, &PrepOnlyOps<PrepConvolve>, fixed);
    if (element == nullptr) {
        return nullptr;
    }
    auto *own = PrivateOf<ConvolvePrivate>(element);
    own->kernelSize = fixed.kernelSize;
    for (std::size_t i = 0; i < words; ++i) {
        const std::uint32_t word = RequestWord(e, sizeof fixed + i * 4);
        std::memcpy(element->raw + sizeof fixed + i * 4, &word, sizeof word);
        own->kernel[i] = SingleFromIeee(word);
    }
    if (fixed.kernelSize % 2 == 0) {
        (void)RecordFloValueError(flo, element, fixed.kernelSize);
        return element;
    }
    if (DefineTechnique(e, element, GROUP_CONVOLVE, fixed.convolve, fixed.lenParams,
                        sizeof fixed + words * 4, true)) {
        SetSourceInputs(element, fixed.src, 0, fixed.domainPhototag);
    }
    return element;
}

ElementPtr DefineDither(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    return DefineOneSource<wire::xie::FloDither>(
        flo, tag, bytes, 6, false, 0, ELEMENT_PROCESS, &PrepOnlyOps<PrepDither>,
        {GROUP_DITHER, &wire::xie::FloDither::dither, true});
}

ElementPtr DefineGeometry(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    const auto [e, fixed, ok] = OpenElementAs<wire::xie::FloGeometry>(flo, tag, bytes, 14, false);
    if (!ok || !RequireSources(e, {fixed.src})) {
        return nullptr;
    }
    ElementPtr element = NewElement(e, 1, sizeof(GeometryPrivate), ELEMENT_PROCESS,
                                    &PrepOnlyOps<PrepGeometry>, fixed);
    if (element == nullptr) {
        return nullptr;
    }
    auto *own = PrivateOf<GeometryPrivate>(element);
    CopyIeeeFloats(own->coefficients, fixed.coefficients, 6);
    CopyIeeeFloats(own->constant, fixed.constant, 3);
    if (DefineTechnique(e, element, GROUP_GEOMETRY, fixed.sample, fixed.lenParams, sizeof fixed,
                        true)) {
        element->inputs[0].srcTag = fixed.src;
    }
    return element;
}

ElementPtr DefineLogical(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    return DefineArithmeticLayout(flo, tag, bytes, &PrepOnlyOps<PrepLogical>);
}

ElementPtr DefineMatchHistogram(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    const auto [e, fixed, ok] =
        OpenElementAs<wire::xie::FloMatchHistogram>(flo, tag, bytes, 6, false);
    if (!ok || !RequireSources(e, {fixed.src})) {
        return nullptr;
    }
    const std::uint16_t inputs = Inputs({fixed.domainPhototag});
    ElementPtr element =
        NewElement(e, inputs, 0, ELEMENT_PROCESS, &PrepOnlyOps<PrepMatchHistogram>, fixed);
    if (element != nullptr && DefineTechnique(e, element, GROUP_HISTOGRAM, fixed.shape,
                                              fixed.lenParams, sizeof fixed, false)) {
        SetSourceInputs(element, fixed.src, 0, fixed.domainPhototag);
    }
    return element;
}

ElementPtr DefineMath(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    const auto [e, fixed, ok] = OpenElementAs<wire::xie::FloMath>(flo, tag, bytes, 5, true);
    if (!ok || !RequireSources(e, {fixed.src})) {
        return nullptr;
    }
    const std::uint16_t inputs = Inputs({fixed.domainPhototag});
    ElementPtr element = NewElement(e, inputs, 0, ELEMENT_PROCESS, &PrepOnlyOps<PrepMath>, fixed);
    if (element != nullptr) {
        SetSourceInputs(element, fixed.src, 0, fixed.domainPhototag);
    }
    return element;
}

ElementPtr DefinePasteUp(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    const auto [e, fixed, ok] = OpenElementAs<wire::xie::FloPasteUp>(flo, tag, bytes, 7, false);
    if (!ok || !RequireSources(e, {fixed.numTiles})) {
        return nullptr;
    }
    if (sizeof fixed + std::size_t{fixed.numTiles} * sizeof(wire::xie::Tile) >
        std::size_t{e.length} * 4) {
        (void)RecordFloError(flo, tag, e.type, xieErrNoFloLength);
        return nullptr;
    }
    // A tile without a source would leave its input unlinked.
    for (std::uint16_t i = 0; i < fixed.numTiles; ++i) {
        const auto tile = ReadSwapped<wire::xie::Tile>(
            e.bytes + sizeof fixed + i * sizeof(wire::xie::Tile), e.swapped);
        if (!RequireSources(e, {tile.src})) {
            return nullptr;
        }
    }
    ElementPtr element = NewElement(e, fixed.numTiles, sizeof(PasteUpPrivate), ELEMENT_PROCESS,
                                    &PrepOnlyOps<PrepPasteUp>, fixed);
    if (element == nullptr) {
        return nullptr;
    }
    auto *own = PrivateOf<PasteUpPrivate>(element);
    for (int i = 0; i < 3; ++i) {
        own->constant[i] = SingleFromIeee(fixed.constant[i]);
    }
    for (std::uint16_t i = 0; i < fixed.numTiles; ++i) {
        std::uint8_t *at = element->raw + sizeof fixed + i * sizeof(wire::xie::Tile);
        auto tile = ReadSwapped<wire::xie::Tile>(at, e.swapped);
        std::memset(tile.pad0, 0, sizeof tile.pad0);
        std::memcpy(at, &tile, sizeof tile);
        element->inputs[i].srcTag = tile.src;
    }
    return element;
}

ElementPtr DefinePoint(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    const auto [e, fixed, ok] = OpenElementAs<wire::xie::FloPoint>(flo, tag, bytes, 5, true);
    if (!ok || !RequireSources(e, {fixed.src, fixed.lut})) {
        return nullptr;
    }
    const std::uint16_t inputs = Inputs({fixed.lut, fixed.domainPhototag});
    ElementPtr element = NewElement(e, inputs, 0, ELEMENT_PROCESS, &PrepOnlyOps<PrepPoint>, fixed);
    if (element != nullptr) {
        SetSourceInputs(element, fixed.src, fixed.lut, fixed.domainPhototag);
    }
    return element;
}

ElementPtr DefineUnconstrain(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    return DefineOneSource<wire::xie::FloUnconstrain>(flo, tag, bytes, 2, true, 0, ELEMENT_PROCESS,
                                                      &PrepOnlyOps<PrepUnconstrain>);
}
