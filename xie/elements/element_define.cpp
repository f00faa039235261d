// The steps every element definition and prep routine shares: float conversion, the byte-order
// copy of fixed parts, the length, source and technique steps of a definition, and the format,
// domain and resource helpers of the preps.
#include "xie/elements/element_define.h"

#include <cmath>
#include <limits>

#include "core/protocol/byte_order.h"
#include "core/screen.h"

double ConvertIeeeSingle(std::uint32_t word) {
    if ((word & 0x7FFFFFFFu) == 0) {
        return 0.0;
    }
    const bool negative = (word >> 31) != 0;
    const int exponent = static_cast<int>((word >> 23) & 0xFF);
    const std::uint32_t mantissa = word & 0x7FFFFF;
    const double value =
        std::pow(2.0, exponent - 127) * (1.0 + static_cast<double>(mantissa) / 8388608.0);
    return negative ? -value : value;
}

void CopyIeeeFloats(double *out, const std::uint32_t *in, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t word;
        std::memcpy(&word, in + i, sizeof word);
        out[i] = ConvertIeeeSingle(word);
    }
}

void CopySwappedIeeeFloats(double *out, const std::uint32_t *in, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t word;
        std::memcpy(&word, in + i, sizeof word);
        out[i] = ConvertIeeeSingle(__builtin_bswap32(word));
    }
}

float SingleFromIeee(std::uint32_t word) {
    const double value = ConvertIeeeSingle(word);
    constexpr double largest = std::numeric_limits<float>::max();
    if (value > largest) {
        return std::numeric_limits<float>::max();
    }
    if (value < -largest) {
        return -std::numeric_limits<float>::max();
    }
    return static_cast<float>(value);
}

bool FloSwapped(const PhotofloRec *flo) {
    return flo->reqClient != nullptr && flo->reqClient->swapped;
}

ElementBytes OpenElement(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes) {
    wire::xie::Flo header;
    std::memcpy(&header, bytes, sizeof header);
    return ElementBytes{flo, tag, header.elemType, header.elemLength, bytes, FloSwapped(flo)};
}

bool CheckElementLength(const ElementBytes &e, std::uint16_t words, bool exact) {
    if (exact ? e.length == words : e.length >= words) {
        return true;
    }
    (void)RecordFloError(e.flo, e.tag, e.type, xieErrNoFloLength);
    return false;
}

bool RequireSources(const ElementBytes &e, std::initializer_list<std::uint16_t> tags) {
    for (std::uint16_t tag : tags) {
        if (tag == 0) {
            (void)RecordFloError(e.flo, e.tag, e.type, xieErrNoFloSource);
            return false;
        }
    }
    return true;
}

void SetSourceInputs(ElementPtr element, std::uint16_t src1, std::uint16_t src2,
                     std::uint16_t domain) {
    std::uint16_t next = 0;
    element->inputs[next++].srcTag = src1;
    if (src2 != 0) {
        element->inputs[next++].srcTag = src2;
    }
    if (domain != 0) {
        element->inputs[next].srcTag = domain;
    }
}

ElementPtr NewElement(const ElementBytes &e, std::uint16_t inputs, std::size_t privateSize,
                      std::uint32_t kind, const ElementPrepOps *ops, const void *fixed,
                      std::size_t fixedSize) {
    const std::size_t elementBytes = std::size_t{e.length} * 4;
    // Four bytes beyond the element, zeroed: a technique without parameters may still note its
    // one parameter byte there (ORDERED's threshold order).
    ElementPtr element = AllocElementDef(inputs, elementBytes + 4, privateSize);
    if (element == nullptr) {
        (void)RecordFloError(e.flo, e.tag, e.type, xieErrNoFloAlloc);
        return nullptr;
    }
    std::memcpy(element->raw, e.bytes, elementBytes);
    std::memset(element->raw + elementBytes, 0, 4);
    std::memcpy(element->raw, fixed, fixedSize);
    element->phototag = e.tag;
    element->flags |= kind;
    element->prepOps = *ops;
    return element;
}

bool CheckTechniqueParamLength(const TechniqueEntry *entry, std::uint16_t length, bool defaulted) {
    const bool omittable = entry->flagB != 0;
    const bool exact = entry->flagC != 0;
    const bool atLeast = length >= entry->paramLength || (omittable && length == 0);
    if (defaulted) {
        return length == 0 && (exact || atLeast);
    }
    if (exact) {
        return length == entry->paramLength || (omittable && length == 0);
    }
    return atLeast;
}

bool DefineTechnique(const ElementBytes &e, ElementPtr element, std::uint8_t group,
                     std::uint16_t number, std::uint16_t length, std::size_t offset,
                     bool allowDefault) {
    const TechniqueEntry *entry = FindTechnique(group, number);
    if (entry == nullptr || (number == 0 && !allowDefault) || entry->copyParams == nullptr) {
        return RecordFloTechniqueError(e.flo, element, group, number, length) != 0;
    }
    const std::uint64_t elementBytes = std::uint64_t{e.length} * 4;
    if (offset > elementBytes || std::uint64_t{length} * 4 > elementBytes - offset) {
        return RecordElementFloError(e.flo, element, xieErrNoFloLength) != 0;
    }
    element->technique = entry;
    const TechniqueCopyArgs args{
        element->raw + offset, elementBytes - offset, length, e.swapped, number == 0, nullptr};
    if (entry->copyParams(e.flo, element, entry, args) == 0) {
        return RecordFloTechniqueError(e.flo, element, group, number, length) != 0;
    }
    return !FloError(e.flo);
}

std::uint8_t DepthOfLevels(std::uint32_t levels) {
    if (levels == 0) {
        return 32;
    }
    std::uint8_t depth = 1;
    while (depth < 32 && (std::uint64_t{1} << depth) < levels) {
        ++depth;
    }
    return depth;
}

bool TakeSourceFormats(PhotofloPtr flo, ElementPtr element, std::uint16_t input) {
    ElementInput &in = element->inputs[input];
    if (in.src == nullptr) {
        return RecordElementFloError(flo, element, xieErrNoFloSource) != 0;
    }
    in.bands = in.src->bands;
    for (int band = 0; band < 3; ++band) {
        in.format[band] = in.src->format[band];
    }
    return true;
}

bool TakePixelSource(PhotofloPtr flo, ElementPtr element, std::uint16_t input, int failure) {
    if (!TakeSourceFormats(flo, element, input)) {
        return false;
    }
    const ElementInput &in = element->inputs[input];
    for (int band = 0; band < in.bands && band < 3; ++band) {
        if (!IsPixelClass(in.format[band].pixelClass)) {
            (void)RecordElementFloError(flo, element, failure);
            return false;
        }
    }
    return true;
}

bool PrepDomainInput(PhotofloPtr flo, ElementPtr element, std::uint16_t tag) {
    if (tag == 0) {
        return true;
    }
    const auto last = static_cast<std::uint16_t>(element->inputCount - 1);
    if (!TakeSourceFormats(flo, element, last)) {
        return false;
    }
    const ElementInput &in = element->inputs[last];
    const std::uint8_t domainClass = in.format[0].pixelClass;
    if (in.bands != 1 || domainClass == 0 || (domainClass & ~0x41) != 0) {
        return RecordFloDomainError(flo, element, tag) != 0;
    }
    return true;
}

std::uint64_t PaddedPitch(std::uint64_t lead, std::uint64_t stride, std::uint64_t width,
                          std::uint64_t roundBits) {
    const std::uint64_t bits = lead + stride * width;
    if (roundBits == 0) {
        return bits;
    }
    return (bits + roundBits - 1) / roundBits * roundBits;
}

bool StorePitch(PhotofloPtr flo, ElementPtr element, BandFormat *format, std::uint64_t pitch) {
    if (pitch > std::numeric_limits<std::uint32_t>::max()) {
        return RecordFloValueError(flo, element, format->width) != 0;
    }
    format->pitch = static_cast<std::uint32_t>(pitch);
    return true;
}

bool SetOutputFormats(PhotofloPtr flo, ElementPtr element, int failure) {
    if (!SetFormatFromLevels(element)) {
        return RecordElementFloError(flo, element, failure) != 0;
    }
    for (std::uint8_t band = 0; band < element->bands && band < 3; ++band) {
        BandFormat &format = element->format[band];
        if (!StorePitch(flo, element, &format, PaddedPitch(0, format.stride, format.width, 32))) {
            return false;
        }
    }
    return true;
}

std::uint8_t LutUnitSize(std::uint32_t levels) {
    if (levels != 0 && levels <= 256) {
        return 1;
    }
    if (levels != 0 && levels <= 65536) {
        return 2;
    }
    return 4;
}

bool PixelBandsSelectable(const ElementInput &in, std::uint8_t mask) {
    for (int band = 0; band < in.bands && band < 3; ++band) {
        const std::uint8_t pixelClass = in.format[band].pixelClass;
        if (!IsPixelClass(pixelClass) || (BandSelected(mask, band) && pixelClass == BIT_PIXEL)) {
            return false;
        }
    }
    return true;
}

void OutputFromInput(ElementPtr element, std::uint16_t input) {
    const ElementInput &in = element->inputs[input];
    element->bands = in.bands;
    for (int band = 0; band < 3; ++band) {
        element->format[band] = in.format[band];
    }
}

int RunTechniquePrep(PhotofloPtr flo, ElementPtr element, std::uint8_t group, std::uint16_t number,
                     std::uint16_t length, std::size_t offset) {
    const TechniqueEntry *entry = element->technique;
    if (entry == nullptr || entry->prepParams == nullptr ||
        entry->prepParams(flo, element, element->raw + offset) == 0) {
        return RecordFloTechniqueError(flo, element, group, number, length);
    }
    return FloError(flo) ? 0 : 1;
}

const PixmapFormatRec *FormatOfDepth(std::uint8_t depth) {
    for (int i = 0; i < ScreenInfo.numPixmapFormats; ++i) {
        if (ScreenInfo.formats[i].depth == depth) {
            return &ScreenInfo.formats[i];
        }
    }
    return nullptr;
}
