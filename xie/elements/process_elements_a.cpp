// Process elements 9 to 14: Arithmetic, BandCombine, BandExtract, BandSelect, Blend and Compare;
// their definitions (constants converted from the client's IEEE singles) and the preps that
// check the sources' band formats and give the outputs theirs.
#include "xie/elements/element_define.h"

namespace {

// A second source agrees with the first: the same band count, and for each selected band the
// same class and, when constrained, the same levels.
bool SourcesAgree(const ElementInput &a, const ElementInput &b, std::uint8_t mask) {
    if (a.bands != b.bands) {
        return false;
    }
    for (int band = 0; band < a.bands && band < 3; ++band) {
        if (!BandSelected(mask, band)) {
            continue;
        }
        const BandFormat &fa = a.format[band];
        const BandFormat &fb = b.format[band];
        if (fa.pixelClass != fb.pixelClass ||
            (IsConstrained(fa.pixelClass) && fa.levels != fb.levels)) {
            return false;
        }
    }
    return true;
}

// The sources of an element of one or two sources and a band mask (Arithmetic, Blend): the
// first's bands hold pixels, none of the selected ones one-bit, and a second source (src2 not
// 0) agrees with it. 1, or 0 with FloMatch or the source's error recorded.
int TakeMaskedSources(PhotofloPtr flo, ElementPtr element, std::uint16_t src2, std::uint8_t mask) {
    if (!TakeSourceFormats(flo, element, 0)) {
        return 0;
    }
    if (!PixelBandsSelectable(element->inputs[0], mask)) {
        return RecordElementFloError(flo, element, xieErrNoFloMatch);
    }
    if (src2 != 0) {
        if (!TakeSourceFormats(flo, element, 1)) {
            return 0;
        }
        if (!SourcesAgree(element->inputs[0], element->inputs[1], mask)) {
            return RecordElementFloError(flo, element, xieErrNoFloMatch);
        }
    }
    return 1;
}

int PrepArithmetic(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloArithmetic>(element);
    if (!TakeMaskedSources(flo, element, e.src2, e.bandMask)) {
        return 0;
    }
    if (!PrepDomainInput(flo, element, e.domainPhototag)) {
        return 0;
    }
    OutputFromInput(element, 0);
    if (e.op < 1 || e.op > 9) {
        return RecordFloOperatorError(flo, element, e.op);
    }
    const bool constantOnly = e.op == 4 || e.op == 5 || e.op == 6 || e.op == 9;
    if (constantOnly && e.src2 != 0) {
        return RecordElementFloError(flo, element, xieErrNoFloSource);
    }
    return 1;
}

int PrepBandCombine(PhotofloPtr flo, ElementPtr element) {
    for (std::uint16_t i = 0; i < 3; ++i) {
        if (!TakeSourceFormats(flo, element, i)) {
            return 0;
        }
        if (element->inputs[i].bands != 1) {
            return RecordElementFloError(flo, element, xieErrNoFloMatch);
        }
    }
    const BandFormat &first = element->inputs[0].format[0];
    for (std::uint16_t i = 1; i < 3; ++i) {
        const BandFormat &other = element->inputs[i].format[0];
        bool match = true;
        if (first.pixelClass == LUT_ARRAY) {
            match = other.pixelClass == LUT_ARRAY && other.width == first.width;
        } else if (first.pixelClass >= UNCONSTRAINED) {
            match = first.pixelClass == UNCONSTRAINED && other.pixelClass == UNCONSTRAINED;
        } else {
            match = IsConstrained(other.pixelClass);
        }
        if (!match) {
            return RecordElementFloError(flo, element, xieErrNoFloMatch);
        }
    }
    element->bands = 3;
    for (std::uint8_t band = 0; band < 3; ++band) {
        element->format[band] = element->inputs[band].format[0];
        element->format[band].band = band;
        if (IsConstrained(element->format[band].pixelClass) && element->format[band].depth > 16) {
            return RecordElementFloError(flo, element, xieErrNoFloMatch);
        }
    }
    return 1;
}

// Three bands of pixel data (by band 0's class).
bool ThreePixelBands(const ElementInput &in) {
    return in.bands == 3 && IsPixelClass(in.format[0].pixelClass);
}

int PrepBandExtract(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloBandExtract>(element);
    if (!TakeSourceFormats(flo, element, 0)) {
        return 0;
    }
    const ElementInput &in = element->inputs[0];
    if (!ThreePixelBands(in) || in.format[1].width != in.format[0].width ||
        in.format[2].width != in.format[0].width || in.format[1].height != in.format[0].height ||
        in.format[2].height != in.format[0].height) {
        return RecordElementFloError(flo, element, xieErrNoFloMatch);
    }
    element->bands = 1;
    element->format[0] = in.format[0];
    if (IsConstrained(element->format[0].pixelClass)) {
        element->format[0].levels = e.levels;
        return SetOutputFormats(flo, element) ? 1 : 0;
    }
    return 1;
}

int PrepBandSelect(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloBandSelect>(element);
    if (!TakeSourceFormats(flo, element, 0)) {
        return 0;
    }
    const ElementInput &in = element->inputs[0];
    if (!ThreePixelBands(in)) {
        return RecordElementFloError(flo, element, xieErrNoFloMatch);
    }
    if (e.bandNumber > 2) {
        return RecordFloValueError(flo, element, e.bandNumber);
    }
    element->bands = 1;
    element->format[0] = in.format[e.bandNumber];
    element->format[0].band = 0;
    return 1;
}

int PrepBlend(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloBlend>(element);
    const auto *own = PrivateOf<BlendPrivate>(element);
    const double alpha = own->alphaConstant;
    if (e.alpha != 0 ? !(alpha > 0.0) : !(alpha >= 0.0 && alpha <= 1.0)) {
        return RecordFloValueError(flo, element, e.alphaConst);
    }
    if (!TakeMaskedSources(flo, element, e.src2, e.bandMask)) {
        return 0;
    }
    if (own->alphaIndex != 0) {
        if (!TakePixelSource(flo, element, own->alphaIndex)) {
            return 0;
        }
    }
    if (!PrepDomainInput(flo, element, e.domainPhototag)) {
        return 0;
    }
    OutputFromInput(element, 0);
    return 1;
}

int PrepCompare(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloCompare>(element);
    if (!TakeSourceFormats(flo, element, 0)) {
        return 0;
    }
    const ElementInput &in = element->inputs[0];
    if (e.src2 != 0) {
        if (!TakeSourceFormats(flo, element, 1)) {
            return 0;
        }
        const ElementInput &second = element->inputs[1];
        if (second.bands != in.bands) {
            return RecordElementFloError(flo, element, xieErrNoFloMatch);
        }
        const bool onlySelected = in.bands == 3 && e.combine != 0;
        for (int band = 0; band < in.bands && band < 3; ++band) {
            if (onlySelected && !BandSelected(e.bandMask, band)) {
                continue;
            }
            const BandFormat &fa = in.format[band];
            const BandFormat &fb = second.format[band];
            if (!IsPixelClass(fa.pixelClass) || fa.pixelClass != fb.pixelClass ||
                (IsConstrained(fa.pixelClass) && fa.levels != fb.levels)) {
                return RecordElementFloError(flo, element, xieErrNoFloMatch);
            }
        }
    }
    if (!PrepDomainInput(flo, element, e.domainPhototag)) {
        return 0;
    }
    std::uint8_t bands = 1;
    if (in.bands != 1 && e.combine == 0) {
        for (int band = 0; band < in.bands && band < 3; ++band) {
            if (!BandSelected(e.bandMask, band)) {
                return RecordElementFloError(flo, element, xieErrNoFloMatch);
            }
        }
        bands = in.bands;
    }
    if (in.bands == 3 && e.combine != 0 && BandSelected(e.bandMask, 0)) {
        for (int band = 1; band < 3; ++band) {
            if (in.format[band].width != in.format[0].width ||
                in.format[band].height != in.format[0].height) {
                return RecordElementFloError(flo, element, xieErrNoFloMatch);
            }
        }
    }
    if (e.op < 1 || e.op > 6) {
        return RecordFloOperatorError(flo, element, e.op);
    }
    element->bands = bands;
    for (std::uint8_t band = 0; band < bands; ++band) {
        BandFormat &out = element->format[band];
        out = BandFormat{};
        out.pixelClass = BIT_PIXEL;
        out.band = band;
        out.depth = 1;
        out.width = in.format[band].width;
        out.height = in.format[band].height;
        out.levels = 2;
        out.stride = 1;
        if (!StorePitch(flo, element, &out, PaddedPitch(0, 1, out.width, 32))) {
            return 0;
        }
    }
    return 1;
}

} // namespace

// Arithmetic and Logical share the layout and the definition steps.
ElementPtr DefineArithmeticLayout(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes,
                                  const ElementPrepOps *ops) {
    const auto [e, fixed, ok] = OpenElementAs<wire::xie::FloArithmetic>(flo, tag, bytes, 8, true);
    if (!ok || !RequireSources(e, {fixed.src1})) {
        return nullptr;
    }
    ElementPtr element = NewElement(e, Inputs({fixed.src2, fixed.domainPhototag}),
                                    sizeof(ConstantsPrivate), ELEMENT_PROCESS, ops, fixed);
    if (element == nullptr) {
        return nullptr;
    }
    if (fixed.src2 == 0) {
        CopyIeeeFloats(PrivateOf<ConstantsPrivate>(element)->constant, fixed.constant, 3);
    }
    SetSourceInputs(element, fixed.src1, fixed.src2, fixed.domainPhototag);
    return element;
}

ElementPtr DefineArithmetic(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    return DefineArithmeticLayout(flo, tag, bytes, &PrepOnlyOps<PrepArithmetic>);
}

ElementPtr DefineBandCombine(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    const auto [e, fixed, ok] = OpenElementAs<wire::xie::FloBandCombine>(flo, tag, bytes, 3, true);
    if (!ok || !RequireSources(e, {fixed.src1, fixed.src2, fixed.src3})) {
        return nullptr;
    }
    ElementPtr element = NewElement(e, 3, 0, ELEMENT_PROCESS, &PrepOnlyOps<PrepBandCombine>, fixed);
    if (element != nullptr) {
        element->inputs[0].srcTag = fixed.src1;
        element->inputs[1].srcTag = fixed.src2;
        element->inputs[2].srcTag = fixed.src3;
    }
    return element;
}

ElementPtr DefineBandExtract(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    const auto [e, fixed, ok] = OpenElementAs<wire::xie::FloBandExtract>(flo, tag, bytes, 7, true);
    if (!ok || !RequireSources(e, {fixed.src})) {
        return nullptr;
    }
    ElementPtr element = NewElement(e, 1, sizeof(BandExtractPrivate), ELEMENT_PROCESS,
                                    &PrepOnlyOps<PrepBandExtract>, fixed);
    if (element != nullptr) {
        auto *own = PrivateOf<BandExtractPrivate>(element);
        CopyIeeeFloats(own->coefficient, fixed.coefficient, 3);
        own->bias = ConvertIeeeSingle(fixed.bias);
        element->inputs[0].srcTag = fixed.src;
    }
    return element;
}

ElementPtr DefineBandSelect(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    return DefineOneSource<wire::xie::FloBandSelect>(flo, tag, bytes, 2, true, 0, ELEMENT_PROCESS,
                                                     &PrepOnlyOps<PrepBandSelect>);
}

ElementPtr DefineBlend(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    const auto [e, fixed, ok] = OpenElementAs<wire::xie::FloBlend>(flo, tag, bytes, 10, true);
    if (!ok || !RequireSources(e, {fixed.src1})) {
        return nullptr;
    }
    ElementPtr element =
        NewElement(e, Inputs({fixed.src2, fixed.alpha, fixed.domainPhototag}), sizeof(BlendPrivate),
                   ELEMENT_PROCESS, &PrepOnlyOps<PrepBlend>, fixed);
    if (element == nullptr) {
        return nullptr;
    }
    auto *own = PrivateOf<BlendPrivate>(element);
    std::uint16_t next = 0;
    element->inputs[next++].srcTag = fixed.src1;
    if (fixed.src2 != 0) {
        element->inputs[next++].srcTag = fixed.src2;
    } else {
        CopyIeeeFloats(own->constant, fixed.constant, 3);
    }
    if (fixed.alpha != 0) {
        own->alphaIndex = next;
        element->inputs[next++].srcTag = fixed.alpha;
    }
    if (fixed.domainPhototag != 0) {
        own->domainIndex = next;
        element->inputs[next].srcTag = fixed.domainPhototag;
    }
    own->alphaConstant = ConvertIeeeSingle(fixed.alphaConst);
    return element;
}

ElementPtr DefineCompare(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    const auto [e, fixed, ok] = OpenElementAs<wire::xie::FloCompare>(flo, tag, bytes, 9, true);
    if (!ok || !RequireSources(e, {fixed.src1})) {
        return nullptr;
    }
    ElementPtr element =
        NewElement(e, Inputs({fixed.src2, fixed.domainPhototag}), sizeof(ConstantsPrivate),
                   ELEMENT_PROCESS, &PrepOnlyOps<PrepCompare>, fixed);
    if (element == nullptr) {
        return nullptr;
    }
    if (fixed.src2 == 0) {
        CopyIeeeFloats(PrivateOf<ConstantsPrivate>(element)->constant, fixed.constant, 3);
    }
    SetSourceInputs(element, fixed.src1, fixed.src2, fixed.domainPhototag);
    return element;
}
