// The device-independent half of every XIE element: the definition routines that turn an
// element of a flo request into an ElementDef (raw copy in host order, converted floats,
// technique parameters), the prep routines that check it against its sources' band formats,
// and the debriefs that hand results to resources when the flo ends; with the helpers all of
// them share (lengths, sources, byte order, domains, band masks, formats, resource release).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "wire/xie.h"
#include "xie/protocol/xie_codes.h"
#include "xie/protocol/xie_protocol.h"

// --- Floats --------------------------------------------------------------------------------

// One IEEE single given as a host-order word, as a double: sign x 2^(e - 127) x (1 + m / 2^23),
// with +0.0 for both zeros and no infinity or NaN (exponent 255 reads as 2^128 x ...).
[[nodiscard]] double ConvertIeeeSingle(std::uint32_t word);
// n host-order words to doubles; the swapped form reverses each word's four bytes first.
void CopyIeeeFloats(double *out, const std::uint32_t *in, std::size_t n);
void CopySwappedIeeeFloats(double *out, const std::uint32_t *in, std::size_t n);
// The converted value rounded to single precision, saturating at the largest finite single so
// that 2^128 and above never become an infinity.
[[nodiscard]] float SingleFromIeee(std::uint32_t word);

// --- Byte order ----------------------------------------------------------------------------

// The wire structure T (a generated layout) read from in, in host order when swapped.
template <typename T> [[nodiscard]] T ReadSwapped(const std::uint8_t *in, bool swapped) {
    T value;
    std::memcpy(static_cast<void *>(&value), in, sizeof value);
    if (swapped) {
        T::Swap(&value);
    }
    return value;
}
[[nodiscard]] bool FloSwapped(const PhotofloRec *flo);

// --- Definition routines --------------------------------------------------------------------

// An element of the request as its definition routine sees it: the header in host order, the
// rest in the client's; length (4-byte units) lies inside the request (BuildFlo checked it).
struct ElementBytes {
    PhotofloPtr flo;
    std::uint16_t tag;
    std::uint16_t type;
    std::uint16_t length;
    const std::uint8_t *bytes;
    bool swapped;
};
[[nodiscard]] ElementBytes OpenElement(PhotofloPtr flo, std::uint16_t tag,
                                       const std::uint8_t *bytes);
// The length rule (exactly or at least words); FloLength recorded when it fails.
[[nodiscard]] bool CheckElementLength(const ElementBytes &e, std::uint16_t words, bool exact);
// The fixed part T (a generated element layout) in host order, header included (the header
// is in host order already), pads cleared.
template <typename T> [[nodiscard]] T ReadElement(const ElementBytes &e) {
    T value = ReadSwapped<T>(e.bytes, e.swapped);
    T::ClearPads(&value);
    return value;
}
// An element opened and, once its length passes CheckElementLength, its fixed part T read;
// ok false (FloLength recorded, fixed left zero) when the length does not pass.
template <typename T> struct OpenedElement {
    ElementBytes e;
    T fixed;
    bool ok;
};
template <typename T>
[[nodiscard]] OpenedElement<T> OpenElementAs(PhotofloPtr flo, std::uint16_t tag,
                                             const std::uint8_t *bytes, std::uint16_t words,
                                             bool exact) {
    OpenedElement<T> opened{OpenElement(flo, tag, bytes), T{}, false};
    opened.ok = CheckElementLength(opened.e, words, exact);
    if (opened.ok) {
        opened.fixed = ReadElement<T>(opened.e);
    }
    return opened;
}
// Every phototag given must be non-zero; FloSource recorded when one is not.
[[nodiscard]] bool RequireSources(const ElementBytes &e, std::initializer_list<std::uint16_t> tags);
// The input count: one for the first source, plus one for each optional tag that is given.
constexpr std::uint16_t Inputs(std::initializer_list<std::uint16_t> optional) {
    std::uint16_t count = 1;
    for (std::uint16_t tag : optional) {
        count = static_cast<std::uint16_t>(count + (tag != 0 ? 1 : 0));
    }
    return count;
}
// Inputs in order: the first source, the second when given, then the domain when given.
void SetSourceInputs(ElementPtr element, std::uint16_t src1, std::uint16_t src2,
                     std::uint16_t domain);
// Allocates the definition: inputs, a raw copy of the whole element (with fixed, the host-order
// fixed part, over its start) and a zeroed private block; the kind flags and prep ops set.
// Null after recording FloAlloc.
[[nodiscard]] ElementPtr NewElement(const ElementBytes &e, std::uint16_t inputs,
                                    std::size_t privateSize, std::uint32_t kind,
                                    const ElementPrepOps *ops, const void *fixed,
                                    std::size_t fixedSize);
template <typename T>
[[nodiscard]] ElementPtr NewElement(const ElementBytes &e, std::uint16_t inputs,
                                    std::size_t privateSize, std::uint32_t kind,
                                    const ElementPrepOps *ops, const T &fixed) {
    return NewElement(e, inputs, privateSize, kind, ops, &fixed, sizeof fixed);
}
// The technique of an element's fixed part T: its group, the member holding its number, and
// whether technique 0 stands for the default.
template <typename T> struct TechniqueOf {
    std::uint8_t group;
    std::uint16_t T::*number;
    bool allowDefault;
};
// The definition of an element with one source: opened, its length checked, its source
// required, then allocated; with a technique, that is defined next (its parameters after the
// fixed part). The source becomes the input once the element and its technique are defined.
template <typename T>
[[nodiscard]] ElementPtr
DefineOneSource(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes, std::uint16_t words,
                bool exact, std::size_t privateSize, std::uint32_t kind, const ElementPrepOps *ops,
                TechniqueOf<T> technique = {0, nullptr, false}) {
    const auto [e, fixed, ok] = OpenElementAs<T>(flo, tag, bytes, words, exact);
    if (!ok || !RequireSources(e, {fixed.src})) {
        return nullptr;
    }
    ElementPtr element = NewElement(e, 1, privateSize, kind, ops, fixed);
    if (element == nullptr) {
        return nullptr;
    }
    bool defined = true;
    if constexpr (requires(const T &t) { t.lenParams; }) {
        defined = technique.number == nullptr ||
                  DefineTechnique(e, element, technique.group, fixed.*technique.number,
                                  fixed.lenParams, sizeof fixed, technique.allowDefault);
    }
    if (defined) {
        element->inputs[0].srcTag = fixed.src;
    }
    return element;
}
// Looks up (group, number), checks that length words at byte offset lie inside the element
// (FloLength) and runs the entry's copy; false after recording FloTechnique (group, number,
// length) or FloLength. With allowDefault, technique 0 passes the defaulted flag.
[[nodiscard]] bool DefineTechnique(const ElementBytes &e, ElementPtr element, std::uint8_t group,
                                   std::uint16_t number, std::uint16_t length, std::size_t offset,
                                   bool allowDefault);
// The parameter-length rule of a technique entry for L words.
[[nodiscard]] bool CheckTechniqueParamLength(const TechniqueEntry *entry, std::uint16_t length,
                                             bool defaulted);

// Technique groups.
constexpr std::uint8_t GROUP_COLOR_ALLOC = 2;
constexpr std::uint8_t GROUP_CONSTRAIN = 4;
constexpr std::uint8_t GROUP_CONVERT_FROM_RGB = 6;
constexpr std::uint8_t GROUP_CONVERT_TO_RGB = 8;
constexpr std::uint8_t GROUP_CONVOLVE = 10;
constexpr std::uint8_t GROUP_DECODE = 12;
constexpr std::uint8_t GROUP_DITHER = 14;
constexpr std::uint8_t GROUP_ENCODE = 16;
constexpr std::uint8_t GROUP_GAMUT = 18;
constexpr std::uint8_t GROUP_GEOMETRY = 20;
constexpr std::uint8_t GROUP_HISTOGRAM = 22;
constexpr std::uint8_t GROUP_WHITE_ADJUST = 24;

// --- Prep routines --------------------------------------------------------------------------

[[nodiscard]] constexpr bool IsPixelClass(std::uint8_t pixelClass) {
    return pixelClass < NON_PIXEL_CLASS;
}
[[nodiscard]] constexpr bool IsConstrained(std::uint8_t pixelClass) {
    return (pixelClass & 0xF0) == 0;
}
[[nodiscard]] constexpr bool BandSelected(std::uint8_t mask, int band) {
    return ((mask >> band) & 1) != 0;
}
// Bits the levels need: 0 gives 32, 1 and 2 give 1, else the smallest d with 2^d >= levels.
[[nodiscard]] std::uint8_t DepthOfLevels(std::uint32_t levels);
// The raw element in host order.
template <typename T> [[nodiscard]] T RawElement(const ElementDef *element) {
    T value;
    std::memcpy(&value, element->raw, sizeof value);
    return value;
}
// The ops of an element that only needs a prep step.
template <ElementProc Prep> inline constexpr ElementPrepOps PrepOnlyOps{Prep, nullptr};
// The element's private block as T (its first word is the block's size).
template <typename T> [[nodiscard]] T *PrivateOf(ElementDef *element) {
    return static_cast<T *>(element->privateBlock);
}
// Copies the band count and formats of input i's source into the input; false (FloSource
// recorded) when the input has no source.
[[nodiscard]] bool TakeSourceFormats(PhotofloPtr flo, ElementPtr element, std::uint16_t input);
// TakeSourceFormats, and every band (the first three) of a pixel class; false (failure
// recorded) when one is not.
[[nodiscard]] bool TakePixelSource(PhotofloPtr flo, ElementPtr element, std::uint16_t input,
                                   int failure = xieErrNoFloMatch);
// The process-domain input (the last input) when tag is non-zero: one band of class 1 or 64,
// else FloDomain.
[[nodiscard]] bool PrepDomainInput(PhotofloPtr flo, ElementPtr element, std::uint16_t tag);
// SetFormatFromLevels over the output bands, and a check that every pitch fits its 32-bit
// field; FloMatch (or the given code) when the levels are refused, FloValue with the width when
// a pitch does not fit.
[[nodiscard]] bool SetOutputFormats(PhotofloPtr flo, ElementPtr element,
                                    int failure = xieErrNoFloMatch);
// A pitch of stride x width (plus lead bits) rounded up to a multiple of roundBits, in 64 bits.
[[nodiscard]] std::uint64_t PaddedPitch(std::uint64_t lead, std::uint64_t stride,
                                        std::uint64_t width, std::uint64_t roundBits);
// Stores a 64-bit pitch in a format; false (FloValue with the width) when it does not fit.
[[nodiscard]] bool StorePitch(PhotofloPtr flo, ElementPtr element, BandFormat *format,
                              std::uint64_t pitch);
// Levels as a count: 0 stands for 2^32.
[[nodiscard]] constexpr std::uint64_t Levels64(std::uint32_t levels) {
    return levels == 0 ? std::uint64_t{1} << 32 : levels;
}
// Every band of the input is pixel data and no selected band is one-bit.
[[nodiscard]] bool PixelBandsSelectable(const ElementInput &in, std::uint8_t mask);
// The element's output band count and formats become those of the input.
void OutputFromInput(ElementPtr element, std::uint16_t input);
// Runs the element's technique prep over the raw copy's parameters at offset; FloTechnique
// (group, the element's technique number and parameter length) when it refuses them, which
// replaces an error the technique prep recorded. 1, or 0 with an error recorded.
int RunTechniquePrep(PhotofloPtr flo, ElementPtr element, std::uint8_t group, std::uint16_t number,
                     std::uint16_t length, std::size_t offset);
// The server's pixmap format of the depth, or null.
struct PixmapFormatRec;
[[nodiscard]] const PixmapFormatRec *FormatOfDepth(std::uint8_t depth);
// Client unit size of a LUT band of the levels: 1, 2 or 4 bytes.
[[nodiscard]] std::uint8_t LutUnitSize(std::uint32_t levels);

// Takes a flo's counted reference to the XIE resource id of type into *record (null until
// then); false after recording code (FloLUT, FloPhotomap, FloROI) with the id when there is
// no such resource.
template <typename Record>
[[nodiscard]] bool HoldXieResource(PhotofloPtr flo, ElementPtr element, XID id, ResourceType type,
                                   int code, Record **record) {
    *record = nullptr;
    auto *found = static_cast<Record *>(LookupIDByType(id, type));
    if (found == nullptr) {
        return RecordFloResourceError(flo, element, code, id) != 0;
    }
    ++found->refCount;
    *record = found;
    return true;
}

// Gives back a flo's reference to an XIE resource record: when only the flo holds it, the
// resource is freed by id if that id still names this very record, else its delete routine
// runs on the record; otherwise the count is lowered. Clears *record.
template <typename Record>
void ReleaseXieResource(Record **record, ResourceType type, int (*deleteProc)(void *, XID)) {
    Record *held = *record;
    *record = nullptr;
    if (held == nullptr) {
        return;
    }
    if (held->refCount < 2) {
        if (LookupIDByType(held->id, type) == held) {
            FreeResourceByType(held->id, type, false);
        } else {
            (void)deleteProc(held, held->id);
        }
        return;
    }
    --held->refCount;
}

// --- The element types -----------------------------------------------------------------------

ElementPtr DefineImportClientLUT(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineImportClientPhoto(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineImportClientROI(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineImportDrawable(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineImportDrawablePlane(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineImportLUT(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineImportPhotomap(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineImportROI(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineArithmetic(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
// Arithmetic and Logical share their layout and definition steps; ops tells them apart.
ElementPtr DefineArithmeticLayout(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes,
                                  const ElementPrepOps *ops);
ElementPtr DefineBandCombine(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineBandExtract(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineBandSelect(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineBlend(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineCompare(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineConstrain(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineConvertFromIndex(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineConvertFromRGB(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineConvertToIndex(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineConvertToRGB(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineConvolve(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineDither(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineGeometry(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineLogical(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineMatchHistogram(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineMath(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefinePasteUp(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefinePoint(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineUnconstrain(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineExportClientHistogram(PhotofloPtr flo, std::uint16_t tag,
                                       const std::uint8_t *bytes);
ElementPtr DefineExportClientLUT(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineExportClientPhoto(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineExportClientROI(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineExportDrawable(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineExportDrawablePlane(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineExportLUT(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineExportPhotomap(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);
ElementPtr DefineExportROI(PhotofloPtr flo, std::uint16_t tag, const std::uint8_t *bytes);

// --- Private blocks other Parts read ---------------------------------------------------------

struct DrawableHeader;
struct GCRecord;
struct ColormapRecord;
struct Visual;

// Arithmetic, Logical, Compare.
struct ConstantsPrivate {
    std::uint32_t size;
    double constant[3]; // filled only without a second source
};
struct BandExtractPrivate {
    std::uint32_t size;
    double coefficient[3];
    double bias;
};
struct BlendPrivate {
    std::uint32_t size;
    std::uint16_t alphaIndex;  // input of the alpha plane, 0: none
    std::uint16_t domainIndex; // input of the domain, 0: none
    double constant[3];
    double alphaConstant;
};
struct ConvolvePrivate {
    std::uint32_t size;
    std::uint32_t kernelSize;
    float kernel[1]; // kernelSize x kernelSize, row by row
};
struct GeometryPrivate {
    std::uint32_t size;
    double coefficients[6]; // a, b, c, d, tx, ty
    double constant[3];
    std::uint32_t bandFlags[3]; // set by prep: the band takes the element's size
};
struct PasteUpPrivate {
    std::uint32_t size;
    float constant[3];
};
struct DrawablePrivate {
    std::uint32_t size;
    DrawableHeader *drawable;
    GCRecord *gc; // exports only
};
struct LutPrivate {
    std::uint32_t size;
    LutRec *lut;
};
struct RoiPrivate {
    std::uint32_t size;
    RoiRec *roi;
};
struct PhotomapPrivate {
    std::uint32_t size;
    PhotomapRec *map;
};
struct ConvertFromIndexPrivate {
    std::uint32_t size;
    ColormapRecord *colormap;
    Visual *visual;
    std::uint16_t mapClass;
    std::uint16_t entries;
    std::uint32_t redMask, greenMask, blueMask;
    std::uint8_t redOffset, greenOffset, blueOffset;
    std::uint8_t shift; // 16 - precision
};
struct ConvertToIndexPrivate {
    std::uint32_t size;
    ColorListRec *list;
    ColormapRecord *colormap;
    Visual *visual;
    std::uint32_t redMask, greenMask, blueMask;
    std::uint16_t entries;
    std::uint8_t redOffset, greenOffset, blueOffset;
    std::uint8_t mapClass;
    std::uint8_t outputDepth;
    std::uint8_t bitsPerRGB;
    std::uint8_t grayInput;
    std::uint8_t dynamicMap;
    std::uint8_t rgbIntoIndex;
    std::uint32_t redLevels, greenLevels, blueLevels;
};
// ExportClientPhoto and ExportPhotomap.
struct EncodePrivate {
    std::uint32_t size;
    PhotomapRec *map;          // ExportPhotomap only, a counted reference
    std::uint8_t ownsParams;   // params is this element's block
    std::uint8_t passThrough;  // the source's encoded data leaves unchanged
    std::uint16_t technique;   // encode technique
    std::uint16_t paramLength; // bytes
    std::uint8_t *params;      // encode parameters
    std::uint16_t decodeTechnique;
    std::uint16_t decodeLength; // bytes
    std::uint8_t *decodeParams; // the decode description (EncodeToDecodeParams)
    void *extraParams;          // handed to the photomap by the debrief
};

// The drawable and GC of an export, through the executing client's cache; null after
// recording FloAccess, FloDrawable, FloGC or FloMatch.
[[nodiscard]] bool XieLookupDrawableAndGC(PhotofloPtr flo, ElementPtr element, XID drawableID,
                                          XID gcID, DrawableHeader **drawable, GCRecord **gc);
