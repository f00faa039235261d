// The decode and encode techniques' parameters: they stay in the element's raw copy in the
// client's order (all bytes, but for the G32D K factor and the JPEG table lengths, which are
// turned to host order); the preps check them against the image and set the encoded stream's
// formats. Also the description of an export's encoding in decode terms, by which an export
// passes an import's identical encoding through.
#include "core/protocol/byte_order.h"
#include "xie/elements/element_define.h"
#include "xie/elements/technique_params.h"

namespace {

bool IsOrder(std::uint8_t value) {
    return value == 1 || value == 2;
}

bool PadUsable(std::uint8_t pad) {
    return (pad & (pad - 1)) == 0 && pad <= 16;
}

int CopyVerbatim(const TechniqueEntry *entry, const TechniqueCopyArgs &args) {
    return CheckTechniqueParamLength(entry, args.length, args.defaulted) ? 1 : 0;
}

// The element's data class byte (ImportClientPhoto's byte 5): 1 single band, 2 triple band.
std::uint8_t DataClass(const ElementDef *element) {
    return RawElement<wire::xie::FloImportClientPhoto>(element).dataClass;
}

// Output formats of a decode: the input formats with the interleave byte cleared, levels giving
// the rest; FloMatch (then replaced by FloTechnique) when they are refused.
int DecodedOutputs(PhotofloPtr flo, ElementPtr element, std::uint8_t bands) {
    element->bands = bands;
    for (int band = 0; band < 3; ++band) {
        element->format[band] = element->inputs[0].format[band];
        element->format[band].spare = 0;
    }
    return SetOutputFormats(flo, element) ? 1 : 0;
}

// A stream band: class 128, with the stride and the padded pitch (FloValue, kept, when the
// pitch does not fit its field).
bool StreamBand(PhotofloPtr flo, ElementPtr element, BandFormat *format, bool interleaved,
                std::uint32_t stride, std::uint64_t pitch) {
    format->spare = interleaved ? 1 : 0;
    format->pixelClass = STREAM;
    format->stride = stride;
    return StorePitch(flo, element, format, pitch);
}

int PrepDecodeFaxLike(PhotofloPtr flo, ElementPtr element, std::uint8_t order) {
    if (!IsOrder(order)) {
        return 0;
    }
    ElementInput &in = element->inputs[0];
    in.format[0].spare = 0;
    in.format[0].pixelClass = STREAM;
    return DecodedOutputs(flo, element, in.bands);
}

} // namespace

// --- Decode ----------------------------------------------------------------------------------

int CopyDecodeUncompressedSingle(PhotofloPtr, ElementPtr, const TechniqueEntry *entry,
                                 const TechniqueCopyArgs &args) {
    return CopyVerbatim(entry, args);
}
int CopyDecodeUncompressedTriple(PhotofloPtr, ElementPtr, const TechniqueEntry *entry,
                                 const TechniqueCopyArgs &args) {
    return CopyVerbatim(entry, args);
}
int CopyDecodeG31D(PhotofloPtr, ElementPtr, const TechniqueEntry *entry,
                   const TechniqueCopyArgs &args) {
    return CopyVerbatim(entry, args);
}
int CopyDecodeG32D(PhotofloPtr, ElementPtr, const TechniqueEntry *entry,
                   const TechniqueCopyArgs &args) {
    return CopyVerbatim(entry, args);
}
int CopyDecodeG42D(PhotofloPtr, ElementPtr, const TechniqueEntry *entry,
                   const TechniqueCopyArgs &args) {
    return CopyVerbatim(entry, args);
}
int CopyDecodeJpegBaseline(PhotofloPtr, ElementPtr, const TechniqueEntry *entry,
                           const TechniqueCopyArgs &args) {
    return CopyVerbatim(entry, args);
}
int CopyDecodeTiff2(PhotofloPtr, ElementPtr, const TechniqueEntry *entry,
                    const TechniqueCopyArgs &args) {
    return CopyVerbatim(entry, args);
}
int CopyDecodeTiffPackBits(PhotofloPtr, ElementPtr, const TechniqueEntry *entry,
                           const TechniqueCopyArgs &args) {
    return CopyVerbatim(entry, args);
}

int PrepDecodeUncompressedSingle(PhotofloPtr flo, ElementPtr element, void *params) {
    wire::xie::TecDecodeUncompressedSingle p;
    std::memcpy(&p, params, sizeof p);
    ElementInput &in = element->inputs[0];
    if (!IsOrder(p.fillOrder) || !IsOrder(p.pixelOrder) || p.pixelStride < in.format[0].depth ||
        !PadUsable(p.scanlinePad) || DataClass(element) != 1) {
        return 0;
    }
    if (!StreamBand(flo, element, &in.format[0], false, p.pixelStride,
                    PaddedPitch(p.leftPad, p.pixelStride, in.format[0].width,
                                std::uint64_t{8} * p.scanlinePad))) {
        return 1; // the pitch's FloValue stands
    }
    return DecodedOutputs(flo, element, in.bands);
}

int PrepDecodeUncompressedTriple(PhotofloPtr flo, ElementPtr element, void *params) {
    wire::xie::TecDecodeUncompressedTriple p;
    std::memcpy(&p, params, sizeof p);
    ElementInput &in = element->inputs[0];
    BandFormat *f = in.format;
    if (!IsOrder(p.fillOrder) || !IsOrder(p.pixelOrder) || !IsOrder(p.bandOrder) ||
        DataClass(element) != 2) {
        return 0;
    }
    std::uint8_t outputBands = in.bands;
    if (p.interleave == 1) {
        const unsigned depths = unsigned{f[0].depth} + f[1].depth + f[2].depth;
        if (f[1].width != f[0].width || f[2].width != f[0].width || f[1].height != f[0].height ||
            f[2].height != f[0].height || f[0].depth > 16 || f[1].depth > 16 || f[2].depth > 16 ||
            p.pixelStride[0] < depths || !PadUsable(p.scanlinePad[0])) {
            return 0;
        }
        outputBands = 3;
        if (!StreamBand(flo, element, &f[0], true, p.pixelStride[0],
                        PaddedPitch(p.leftPad[0], p.pixelStride[0], f[0].width,
                                    std::uint64_t{8} * p.scanlinePad[0]))) {
            return 1;
        }
    } else if (p.interleave == 2) {
        for (int band = 0; band < 3; ++band) {
            if (p.pixelStride[band] < f[band].depth || f[band].depth > 16 ||
                !PadUsable(p.scanlinePad[band])) {
                return 0;
            }
        }
        for (int band = 0; band < 3; ++band) {
            if (!StreamBand(flo, element, &f[band], false, p.pixelStride[band],
                            PaddedPitch(p.leftPad[band], p.pixelStride[band], f[band].width,
                                        std::uint64_t{8} * p.scanlinePad[band]))) {
                return 1;
            }
        }
    } else {
        return 0;
    }
    const int result = DecodedOutputs(flo, element, outputBands);
    if (p.interleave == 1) {
        in.bands = 1; // one interleaved stream
    }
    return result;
}

int PrepDecodeG31D(PhotofloPtr flo, ElementPtr element, void *params) {
    return PrepDecodeFaxLike(flo, element, static_cast<std::uint8_t *>(params)[0]);
}
int PrepDecodeG32D(PhotofloPtr flo, ElementPtr element, void *params) {
    return PrepDecodeFaxLike(flo, element, static_cast<std::uint8_t *>(params)[0]);
}
int PrepDecodeG42D(PhotofloPtr flo, ElementPtr element, void *params) {
    return PrepDecodeFaxLike(flo, element, static_cast<std::uint8_t *>(params)[0]);
}
int PrepDecodeTiff2(PhotofloPtr flo, ElementPtr element, void *params) {
    return PrepDecodeFaxLike(flo, element, static_cast<std::uint8_t *>(params)[0]);
}
int PrepDecodeTiffPackBits(PhotofloPtr flo, ElementPtr element, void *params) {
    return PrepDecodeFaxLike(flo, element, static_cast<std::uint8_t *>(params)[0]);
}

int PrepDecodeJpegBaseline(PhotofloPtr flo, ElementPtr element, void *params) {
    wire::xie::TecDecodeJPEGBaseline p;
    std::memcpy(&p, params, sizeof p);
    ElementInput &in = element->inputs[0];
    if (DataClass(element) == 1) {
        in.format[0].spare = 0;
    } else {
        if (!IsOrder(p.bandOrder) || (p.interleave != 1 && p.interleave != 2)) {
            return 0;
        }
        for (int band = 0; band < 3; ++band) {
            in.format[band].spare = p.interleave == 1 ? 1 : 0;
        }
        in.format[1].pixelClass = STREAM;
        in.format[2].pixelClass = STREAM;
    }
    in.format[0].pixelClass = STREAM;
    const int result = DecodedOutputs(flo, element, in.bands);
    if (DataClass(element) != 1 && p.interleave == 1) {
        in.bands = 1;
    }
    return result;
}

// --- Encode ----------------------------------------------------------------------------------

int CopyEncodeUncompressedSingle(PhotofloPtr, ElementPtr, const TechniqueEntry *entry,
                                 const TechniqueCopyArgs &args) {
    return CopyVerbatim(entry, args);
}
int CopyEncodeUncompressedTriple(PhotofloPtr, ElementPtr, const TechniqueEntry *entry,
                                 const TechniqueCopyArgs &args) {
    return CopyVerbatim(entry, args);
}
int CopyEncodeG31D(PhotofloPtr, ElementPtr, const TechniqueEntry *entry,
                   const TechniqueCopyArgs &args) {
    return CopyVerbatim(entry, args);
}
int CopyEncodeG42D(PhotofloPtr, ElementPtr, const TechniqueEntry *entry,
                   const TechniqueCopyArgs &args) {
    return CopyVerbatim(entry, args);
}
int CopyEncodeTiff2(PhotofloPtr, ElementPtr, const TechniqueEntry *entry,
                    const TechniqueCopyArgs &args) {
    return CopyVerbatim(entry, args);
}
int CopyEncodeTiffPackBits(PhotofloPtr, ElementPtr, const TechniqueEntry *entry,
                           const TechniqueCopyArgs &args) {
    return CopyVerbatim(entry, args);
}

int CopyEncodeG32D(PhotofloPtr, ElementPtr, const TechniqueEntry *entry,
                   const TechniqueCopyArgs &args) {
    if (!CheckTechniqueParamLength(entry, args.length, args.defaulted)) {
        return 0;
    }
    if (args.swapped) {
        SwapCard32At(args.params, offsetof(wire::xie::TecEncodeG32D, kFactor));
    }
    return 1;
}

int CopyEncodeJpegBaseline(PhotofloPtr flo, ElementPtr element, const TechniqueEntry *entry,
                           const TechniqueCopyArgs &args) {
    if (!CheckTechniqueParamLength(entry, args.length, args.defaulted)) {
        return 0;
    }
    if (args.swapped) {
        SwapCard16At(args.params, offsetof(wire::xie::TecEncodeJPEGBaseline, lenQtable));
        SwapCard16At(args.params, offsetof(wire::xie::TecEncodeJPEGBaseline, lenACtable));
        SwapCard16At(args.params, offsetof(wire::xie::TecEncodeJPEGBaseline, lenDCtable));
    }
    wire::xie::TecEncodeJPEGBaseline p;
    std::memcpy(&p, args.params, sizeof p);
    if (p.lenQtable % 4 != 0 || p.lenACtable % 4 != 0 || p.lenDCtable % 4 != 0) {
        return 0;
    }
    // The tables must lie inside the parameters the element announced.
    const std::uint64_t tables =
        sizeof p + std::uint64_t{p.lenQtable} + p.lenACtable + p.lenDCtable;
    if (tables > std::uint64_t{args.length} * 4) {
        return 0;
    }
    element->techniqueParams = XieFree(element->techniqueParams);
    auto *block = static_cast<JpegEncodeBlock *>(XieCalloc(sizeof(JpegEncodeBlock)));
    if (block == nullptr) {
        (void)RecordElementFloError(flo, element, xieErrNoFloAlloc);
        return 1;
    }
    element->techniqueParams = block;
    const std::uint8_t *tablesStart = args.params + sizeof p;
    block->qTable = p.lenQtable != 0 ? tablesStart : nullptr;
    block->acTable = p.lenACtable != 0 ? tablesStart + p.lenQtable : nullptr;
    block->dcTable = p.lenDCtable != 0 ? tablesStart + p.lenQtable + p.lenACtable : nullptr;
    return 1;
}

int CopyServerChoice(PhotofloPtr, ElementPtr, const TechniqueEntry *,
                     const TechniqueCopyArgs &args) {
    return args.length <= 1 ? 1 : 0;
}

namespace {

int EncodedStreamBand(PhotofloPtr flo, ElementPtr element, int band, bool interleaved,
                      std::uint32_t stride, std::uint8_t pad) {
    BandFormat &f = element->format[band];
    if (!StreamBand(flo, element, &f, interleaved, stride,
                    PaddedPitch(0, stride, f.width, std::uint64_t{8} * pad))) {
        return 1; // the pitch's FloValue stands
    }
    return 1;
}

int PrepEncodeFaxLike(ElementPtr element, std::uint8_t order) {
    if (!IsOrder(order)) {
        return 0;
    }
    element->format[0].spare = 0;
    element->format[0].pixelClass = STREAM;
    return 1;
}

} // namespace

int PrepEncodeUncompressedSingle(PhotofloPtr flo, ElementPtr element, void *params) {
    wire::xie::TecEncodeUncompressedSingle p;
    std::memcpy(&p, params, sizeof p);
    if (!IsOrder(p.fillOrder) || !IsOrder(p.pixelOrder) ||
        p.pixelStride < element->format[0].depth || !PadUsable(p.scanlinePad)) {
        return 0;
    }
    return EncodedStreamBand(flo, element, 0, false, p.pixelStride, p.scanlinePad);
}

int PrepEncodeUncompressedTriple(PhotofloPtr flo, ElementPtr element, void *params) {
    wire::xie::TecEncodeUncompressedTriple p;
    std::memcpy(&p, params, sizeof p);
    BandFormat *f = element->format;
    if (!IsOrder(p.fillOrder) || !IsOrder(p.pixelOrder) || !IsOrder(p.bandOrder)) {
        return 0;
    }
    if (p.interleave == 1) {
        const unsigned depths = unsigned{f[0].depth} + f[1].depth + f[2].depth;
        if (f[1].width != f[0].width || f[2].width != f[0].width || f[1].height != f[0].height ||
            f[2].height != f[0].height || p.pixelStride[0] < depths || f[0].depth > 16 ||
            f[1].depth > 16 || f[2].depth > 16 || !PadUsable(p.scanlinePad[0])) {
            return 0;
        }
        element->bands = 1;
        return EncodedStreamBand(flo, element, 0, true, p.pixelStride[0], p.scanlinePad[0]);
    }
    if (p.interleave != 2) {
        return 0;
    }
    for (int band = 0; band < 3; ++band) {
        if (p.pixelStride[band] < f[band].depth) {
            return 0;
        }
    }
    for (int band = 0; band < 3; ++band) {
        if (f[band].depth > 16 || !PadUsable(p.scanlinePad[band])) {
            return 0;
        }
        (void)EncodedStreamBand(flo, element, band, false, p.pixelStride[band],
                                p.scanlinePad[band]);
    }
    return 1;
}

int PrepEncodeG31D(PhotofloPtr, ElementPtr element, void *params) {
    return PrepEncodeFaxLike(element, static_cast<std::uint8_t *>(params)[0]);
}
int PrepEncodeG32D(PhotofloPtr, ElementPtr element, void *params) {
    return PrepEncodeFaxLike(element, static_cast<std::uint8_t *>(params)[0]);
}
int PrepEncodeG42D(PhotofloPtr, ElementPtr element, void *params) {
    return PrepEncodeFaxLike(element, static_cast<std::uint8_t *>(params)[0]);
}
int PrepEncodeTiff2(PhotofloPtr, ElementPtr element, void *params) {
    return PrepEncodeFaxLike(element, static_cast<std::uint8_t *>(params)[0]);
}
int PrepEncodeTiffPackBits(PhotofloPtr, ElementPtr element, void *params) {
    return PrepEncodeFaxLike(element, static_cast<std::uint8_t *>(params)[0]);
}

int PrepEncodeJpegBaseline(PhotofloPtr, ElementPtr element, void *params) {
    wire::xie::TecEncodeJPEGBaseline p;
    std::memcpy(&p, params, sizeof p);
    if (element->bands == 1) {
        element->format[0].spare = 0;
    } else {
        if (!IsOrder(p.bandOrder) || (p.interleave != 1 && p.interleave != 2)) {
            return 0;
        }
        for (int band = 0; band < 3; ++band) {
            element->format[band].spare = p.interleave == 1 ? 1 : 0;
        }
        if (p.interleave == 1) {
            element->bands = 1;
        } else {
            element->format[1].pixelClass = STREAM;
            element->format[2].pixelClass = STREAM;
        }
    }
    element->format[0].pixelClass = STREAM;
    return 1;
}

// --- Pass-through ------------------------------------------------------------------------------

int EncodeToDecodeParams(PhotofloPtr flo, ElementPtr element) {
    auto *own = PrivateOf<EncodePrivate>(element);
    const std::uint8_t *e = own->params;
    std::uint8_t block[16] = {};
    std::uint16_t length = 4;
    std::uint16_t technique = own->technique;
    switch (own->technique) {
    case 2: {
        const wire::xie::TecDecodeUncompressedSingle d{e[0], e[1], e[2], 0, e[3], {}};
        std::memcpy(block, &d, sizeof d);
        length = sizeof d;
        break;
    }
    case 3: {
        const wire::xie::TecDecodeUncompressedTriple d{
            {0,     0, 0},
            e[7], {e[0],    e[1], e[2]},
            e[3], {e[4],  e[5], e[6]},
            e[8], e[9], { }
        };
        std::memcpy(block, &d, sizeof d);
        length = sizeof d;
        break;
    }
    case 4:
    case 6:
        block[0] = e[0];
        block[1] = 1;
        block[2] = e[2];
        break;
    case 8:
    case 14:
        block[0] = e[0];
        block[1] = 1;
        block[2] = e[1];
        break;
    case 10:
        block[0] = e[0];
        block[1] = e[1];
        block[2] = e[0] == 1 ? 1 : 0;
        break;
    case 16:
        block[0] = e[0];
        block[1] = 1;
        break;
    default:
        return RecordElementFloError(flo, element, xieErrNoFloImplementation);
    }
    return StoreDecodeParams(flo, element, technique, block, length);
}

int StoreDecodeParams(PhotofloPtr flo, ElementPtr element, std::uint16_t technique,
                      const std::uint8_t *block, std::uint16_t length) {
    auto *own = PrivateOf<EncodePrivate>(element);
    own->decodeParams = static_cast<std::uint8_t *>(XieFree(own->decodeParams));
    own->decodeParams = static_cast<std::uint8_t *>(XieMalloc(length));
    if (own->decodeParams == nullptr) {
        return RecordElementFloError(flo, element, xieErrNoFloAlloc);
    }
    std::memcpy(own->decodeParams, block, length);
    own->decodeTechnique = technique;
    own->decodeLength = length;
    return 1;
}

int SameEncoding(PhotofloPtr, ElementPtr element) {
    const auto *own = PrivateOf<EncodePrivate>(element);
    ElementDef *source = element->inputs[0].src;
    if (source == nullptr || own->decodeParams == nullptr) {
        return 0;
    }
    const ImportDecodeTechnique import = GetImportDecodeTechnique(source);
    if (import.technique != own->decodeTechnique || import.params == nullptr) {
        return 0;
    }
    std::size_t compared = 0;
    switch (import.technique) {
    case 2:
        compared = 5;
        break;
    case 3:
        compared = 13;
        break;
    case 4:
    case 6:
    case 8:
    case 14:
    case 10:
        compared = 3;
        break;
    case 16:
        compared = 2;
        break;
    default:
        return 0;
    }
    if (import.length < compared || own->decodeLength < compared) {
        return 0;
    }
    return std::memcmp(import.params, own->decodeParams, compared) == 0 ? 1 : 0;
}
