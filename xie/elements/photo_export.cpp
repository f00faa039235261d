// ExportClientPhoto and ExportPhotomap at run time: the analyse routines that pick a vector by
// encode technique, the uncompressed line loops (one band or band by plane, and band by pixel)
// that pack canonical lines into the encoded stream, the pass-through of data already in the
// wanted form, ExportAvailable, and the server's choice of a photomap's stored form.
#include <algorithm>
#include <array>
#include <cstring>

#include "xie/codecs/uncompressed/pack.h"
#include "xie/elements/element_define.h"
#include "xie/elements/element_runtime.h"
#include "xie/elements/photo_glue.h"
#include "xie/elements/technique_params.h"
#include "xie/protocol/domains.h"
#include "xie/protocol/line_steps.h"
#include "xie/protocol/strips.h"

namespace {

constexpr std::uint8_t kLsFirst = 1;
constexpr std::uint8_t kMsFirst = 2;

std::uint8_t Bit(unsigned band) {
    return static_cast<std::uint8_t>(1U << band);
}

// The run-time area of the uncompressed vectors.
struct UncompressedExport {
    std::array<PackParams, 3> pack; // per input band (by plane), or per slot (by pixel)
    std::uint8_t *lineBuffer;       // one packed line when lines share bytes
    std::uint8_t packed;            // input bands that are packed (the rest bypassed)
};

UncompressedExport *ExportArea(RuntimePtr rt) {
    return static_cast<UncompressedExport *>(rt->privateArea);
}

struct UncompressedEncodeParams {
    std::uint8_t fillOrder;
    std::uint8_t pixelOrder;
    std::uint8_t bandOrder;
    std::uint8_t interleave;
};

bool ReadEncodeParams(const PhotoEncodeTarget &target, UncompressedEncodeParams *out) {
    if (target.technique == TECHNIQUE_UNCOMPRESSED_SINGLE) {
        wire::xie::TecEncodeUncompressedSingle p;
        if (!ReadTechniqueParams(target.params, target.length, &p)) {
            return false;
        }
        *out = UncompressedEncodeParams{p.fillOrder, p.pixelOrder, 1, 2};
        return true;
    }
    wire::xie::TecEncodeUncompressedTriple p;
    if (target.technique != TECHNIQUE_UNCOMPRESSED_TRIPLE ||
        !ReadTechniqueParams(target.params, target.length, &p)) {
        return false;
    }
    *out = UncompressedEncodeParams{p.fillOrder, p.pixelOrder, p.bandOrder, p.interleave};
    return true;
}

PackClass ClassOf(std::uint8_t pixelClass) {
    switch (pixelClass) {
    case BIT_PIXEL:
        return PackClass::kBit;
    case BYTE_PIXEL:
        return PackClass::kByte;
    case PAIR_PIXEL:
        return PackClass::kPair;
    case QUAD_PIXEL:
        return PackClass::kQuad;
    default:
        return PackClass::kOther;
    }
}

int CreatePassThrough(PhotofloPtr flo, ElementPtr element) {
    return AllocElementPrivate(flo, element, 0, false, false);
}

// A line buffer for lines that share bytes: the longest line plus its shared byte.
int AllocLineBuffer(PhotofloPtr flo, ElementPtr element, std::uint64_t lineBits) {
    UncompressedExport *area = ExportArea(element->runtime);
    area->lineBuffer = static_cast<std::uint8_t *>(XieFree(area->lineBuffer));
    const std::uint64_t bytes = (lineBits + 7) / 8 + 2;
    if (bytes > 0xFFFFFFFFU) {
        return RecordElementFloError(flo, element, xieErrNoFloImplementation);
    }
    area->lineBuffer = static_cast<std::uint8_t *>(XieMalloc(bytes));
    if (area->lineBuffer == nullptr) {
        return RecordElementFloError(flo, element, xieErrNoFloAlloc);
    }
    return 1;
}

// A band stored as its canonical lines needs no packing: bits, pairs and quads in LSFirst
// order at their own stride and pitch.
bool CanonicalBand(const BandFormat &input, const BandFormat &output, std::uint8_t fillOrder) {
    const bool lsFill = fillOrder == kLsFirst;
    const bool sameLayout = output.stride == input.stride && output.pitch == input.pitch;
    switch (input.pixelClass) {
    case BIT_PIXEL:
    case PAIR_PIXEL:
    case QUAD_PIXEL:
        return lsFill && sameLayout;
    default:
        return false;
    }
}

int InitializePlane(PhotofloPtr flo, ElementPtr element) {
    const PhotoEncodeTarget target = EncodeTargetOf(element);
    UncompressedEncodeParams params;
    if (!ReadEncodeParams(target, &params)) {
        return RecordElementFloError(flo, element, xieErrNoFloImplementation);
    }
    const bool photomap = ElementType(element) == ELEMENT_EXPORT_PHOTOMAP;
    UncompressedExport *area = ExportArea(element->runtime);
    const ElementInput &in = element->inputs[0];
    std::uint8_t packed = 0;
    std::uint8_t bypass = 0;
    std::uint64_t longest = 0;
    for (int b = 0; b < in.bands && b < 3; ++b) {
        const auto out = static_cast<std::uint8_t>(
            target.technique == TECHNIQUE_UNCOMPRESSED_TRIPLE && params.bandOrder == kMsFirst
                ? 2 - b
                : b);
        BandFormat &of = element->format[out];
        if (photomap && out == b && CanonicalBand(in.format[b], of, params.fillOrder)) {
            of = in.format[b];
            bypass |= Bit(b);
            continue;
        }
        if (ChoosePackSingle(area->pack[b], ClassOf(in.format[b].pixelClass), in.format[b].depth,
                             of.stride, of.pitch, in.format[b].width, params.fillOrder,
                             params.pixelOrder, out) != PackChoice::kOk) {
            return RecordElementFloError(flo, element, xieErrNoFloImplementation);
        }
        packed |= Bit(b);
        longest = std::max<std::uint64_t>(longest, of.pitch);
    }
    area->packed = packed;
    if (packed != 0 && AllocLineBuffer(flo, element, longest) == 0) {
        return 0;
    }
    if (InitReceptor(flo, element, &element->runtime->receptor[0], 0, 1, packed, bypass) == 0) {
        return 0;
    }
    return InitEmitter(flo, element, 0, -1);
}

int InitializePixel(PhotofloPtr flo, ElementPtr element) {
    const PhotoEncodeTarget target = EncodeTargetOf(element);
    UncompressedEncodeParams params;
    if (!ReadEncodeParams(target, &params)) {
        return RecordElementFloError(flo, element, xieErrNoFloImplementation);
    }
    UncompressedExport *area = ExportArea(element->runtime);
    const ElementInput &in = element->inputs[0];
    const BandFormat &of = element->format[0];
    std::array<std::uint32_t, 3> depths{};
    for (int s = 0; s < 3; ++s) {
        const int band = params.bandOrder == kMsFirst ? 2 - s : s;
        depths[s] = in.format[band].depth;
        if (in.bands != 3 || ClassOf(in.format[band].pixelClass) == PackClass::kOther ||
            in.format[band].width != in.format[0].width) {
            return RecordElementFloError(flo, element, xieErrNoFloImplementation);
        }
    }
    switch (ChoosePackTriple(area->pack, depths, of.stride, of.pitch, in.format[0].width,
                             params.fillOrder, params.pixelOrder, params.bandOrder)) {
    case PackChoice::kOk:
        break;
    case PackChoice::kAlloc:
        return RecordElementFloError(flo, element, xieErrNoFloAlloc);
    case PackChoice::kImplementation:
        return RecordElementFloError(flo, element, xieErrNoFloImplementation);
    }
    area->packed = 7;
    if (AllocLineBuffer(flo, element, of.pitch) == 0) {
        return 0;
    }
    return InitReceptors(flo, element, 0, 1) && InitEmitter(flo, element, 0, -1) ? 1 : 0;
}

// Bytes the output band's last strip can still take at its current unit. A photomap keeps
// each line whole in one strip (its import reads the strips line by line): for it, none.
std::uint32_t RoomInLastStrip(RuntimePtr rt, BandPtr out) {
    if ((rt->element->flags & ELEMENT_EXPORT_CLIENT) == 0 || StripListEmpty(&out->stripList)) {
        return 0;
    }
    const DataStrip *last = out->stripList.blink;
    if (out->current < last->start) {
        return 0;
    }
    const std::uint64_t used = out->current - last->start;
    return used < last->bufferSize ? static_cast<std::uint32_t>(last->bufferSize - used) : 0;
}

// Appends count bytes to the output band at its current unit, filling each strip before the
// next: the client's bytes are a stream, so a line may run on into the next strip, and every
// strip is of the standard size (reused through the strip cache, none partly empty). A strip
// the bytes run past is finished and goes on to the client's list at once, where the client
// can take it while the rest is made.
bool AppendOutputBytes(PhotofloPtr flo, RuntimePtr rt, BandPtr out, const std::uint8_t *bytes,
                       std::uint32_t count) {
    while (count > 0) {
        const std::uint32_t room = RoomInLastStrip(rt, out);
        const bool stream = (rt->element->flags & ELEMENT_EXPORT_CLIENT) != 0;
        const std::uint32_t piece =
            room != 0 ? std::min(count, room)
            : stream  ? std::min(count, std::max<std::uint32_t>(flo->floTex->stripSize, 1))
                      : count;
        std::uint8_t *dst = flo->stripVec->getBandUnits(flo, rt, out, piece, true);
        if (dst == nullptr) {
            return false;
        }
        std::memcpy(dst, bytes, piece);
        out->current += piece;
        bytes += piece;
        count -= piece;
    }
    return true;
}

// Whole bytes of the next line written straight into the output strip when they fit in it
// (lines on byte boundaries), else into the line buffer (with the shared byte carried on) and
// appended from there.
template <typename Pack>
bool PackLine(PhotofloPtr flo, RuntimePtr rt, BandPtr out, PackParams &p, std::uint8_t *buffer,
              Pack pack) {
    const std::uint64_t lineBits = p.lineLength;
    if (lineBits % 8 == 0 && p.bitOffset == 0) {
        const auto count = static_cast<std::uint32_t>(lineBits / 8);
        if (count == 0) {
            return true; // nothing to pack
        }
        if (count <= RoomInLastStrip(rt, out) ||
            (rt->element->flags & ELEMENT_EXPORT_CLIENT) == 0) {
            std::uint8_t *dst = flo->stripVec->getBandUnits(flo, rt, out, count, true);
            if (dst == nullptr) {
                return false;
            }
            pack(dst);
            out->current += count;
            return true;
        }
        // Packers leave the bytes between samples alone: they must be 0, as in a new strip.
        std::memset(buffer, 0, count);
        pack(buffer);
        return AppendOutputBytes(flo, rt, out, buffer, count);
    }
    const std::uint64_t end = std::uint64_t{p.bitOffset} + lineBits;
    buffer[0] = p.carriedByte;
    pack(buffer);
    p.bitOffset = static_cast<std::uint8_t>(end % 8);
    return AppendOutputBytes(flo, rt, out, buffer, static_cast<std::uint32_t>(end / 8));
}

} // namespace

bool EndOutputBand(PhotofloPtr flo, RuntimePtr rt, BandPtr out) {
    if (StripListEmpty(&out->stripList)) {
        DataStrip *empty = MakeStrip(flo, out->format, out->maxGlobal, 1, 0, true);
        if (empty == nullptr) {
            (void)RecordElementFloError(flo, rt->element, xieErrNoFloAlloc);
            return false;
        }
        empty->length = 0;
        empty->end = empty->start - 1;
        AppendStrip(&out->stripList, empty);
    }
    out->stripList.blink->final = 1;
    out->final = 1;
    out->current = out->maxGlobal;
    return true;
}

namespace {

// The band's last line is packed: the carried byte, the final strip, and on to the client or
// the photomap.
void FinishOutputBand(PhotofloPtr flo, RuntimePtr rt, BandPtr out, PackParams &p) {
    if (p.bitOffset != 0) {
        (void)AppendOutputBytes(flo, rt, out, &p.carriedByte, 1);
        p.bitOffset = 0;
    }
    if (FloError(flo)) {
        return;
    }
    if (!EndOutputBand(flo, rt, out)) {
        return;
    }
    (void)flo->stripVec->putOutput(flo, rt, out);
}

int ActivatePlane(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    const std::uint8_t before = element->exportAvailable;
    UncompressedExport *area = ExportArea(rt);
    Receptor *receptor = &rt->receptor[0];
    for (int b = 0; b < 3; ++b) {
        if ((area->packed & Bit(b)) == 0 || (receptor->attend & Bit(b)) == 0) {
            continue;
        }
        PackParams &p = area->pack[b];
        BandRec *in = &receptor->band[b];
        BandRec *out = &rt->emitter[p.bandIndex];
        // Lines are packed only while the client's unread bytes leave room: the rest waits in
        // the source's strips for GetClientData.
        for (std::uint8_t *src = CurrentSourceLine(flo, rt, in);
             src != nullptr && !FloError(flo) && !ExportHoldsLimit(flo, element);
             src = NextSourceLine(flo, rt, in)) {
            if (!PackLine(flo, rt, out, p, area->lineBuffer,
                          [&](std::uint8_t *dst) { p.single(src, dst, p); })) {
                return 0;
            }
        }
        if (FloError(flo)) {
            return 0;
        }
        const bool finished = in->final != 0 && in->current >= in->format->height;
        flo->stripVec->freeInput(flo, rt, in);
        if (finished) {
            FinishOutputBand(flo, rt, out, p);
        } else {
            (void)flo->stripVec->putOutput(flo, rt, out);
        }
    }
    SendNewExportAvailable(flo, element, before);
    return FloError(flo) ? 0 : 1;
}

int ActivatePixel(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    const std::uint8_t before = element->exportAvailable;
    UncompressedExport *area = ExportArea(rt);
    Receptor *receptor = &rt->receptor[0];
    BandRec *out = &rt->emitter[0];
    std::array<BandRec *, 3> in{};
    std::array<std::uint8_t *, 3> src{};
    for (int s = 0; s < 3; ++s) {
        in[s] = &receptor->band[area->pack[s].bandIndex];
        src[s] = CurrentSourceLine(flo, rt, in[s]);
    }
    PackParams &first = area->pack[0];
    const std::uint32_t width = first.width;
    const std::uint32_t stride = first.pixelStride;
    while (src[0] != nullptr && src[1] != nullptr && src[2] != nullptr && !FloError(flo) &&
           !ExportHoldsLimit(flo, element)) {
        const bool ok = PackLine(flo, rt, out, first, area->lineBuffer, [&](std::uint8_t *dst) {
            if (first.triple != nullptr) {
                const void *lines[3];
                for (int s = 0; s < 3; ++s) {
                    PackParams &p = area->pack[s];
                    lines[s] = src[s];
                    if (p.scratch != nullptr) {
                        ExpandBitsToBytes(reinterpret_cast<const std::uint32_t *>(src[s]),
                                          p.scratch, width, 0, 1);
                        lines[s] = p.scratch;
                    }
                }
                first.triple(lines[0], lines[1], lines[2], dst, stride, area->pack);
                return;
            }
            std::memset(dst, 0, first.lineLength / 8);
            for (int s = 0; s < 3; ++s) {
                area->pack[s].field(src[s], dst, area->pack[s]);
            }
        });
        if (!ok) {
            return 0;
        }
        for (int s = 0; s < 3; ++s) {
            src[s] = NextSourceLine(flo, rt, in[s]);
        }
    }
    if (FloError(flo)) {
        return 0;
    }
    bool finished = true;
    for (int s = 0; s < 3; ++s) {
        finished = finished && in[s]->final != 0 && in[s]->current >= in[s]->format->height;
        flo->stripVec->freeInput(flo, rt, in[s]);
    }
    if (finished) {
        FinishOutputBand(flo, rt, out, first);
    } else {
        (void)flo->stripVec->putOutput(flo, rt, out);
    }
    SendNewExportAvailable(flo, element, before);
    return FloError(flo) ? 0 : 1;
}

int ResetUncompressed(PhotofloPtr, ElementPtr element) {
    if (element->runtime->privateArea != nullptr) {
        UncompressedExport *area = ExportArea(element->runtime);
        ReleasePackScratch(area->pack);
        area->lineBuffer = static_cast<std::uint8_t *>(XieFree(area->lineBuffer));
    }
    ResetReceptors(element);
    ResetEmitter(element);
    return 1;
}

int InitializeClientPassThrough(PhotofloPtr flo, ElementPtr element) {
    return InitReceptors(flo, element, 0, 1) && InitEmitter(flo, element, 0, -1) ? 1 : 0;
}

// The source's strips go on to the client unchanged.
int ActivateClientPassThrough(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    const std::uint8_t before = element->exportAvailable;
    Receptor *receptor = &rt->receptor[0];
    for (int b = 0; b < 3; ++b) {
        if ((receptor->attend & Bit(b)) == 0) {
            continue;
        }
        BandRec *in = &receptor->band[b];
        while (!StripListEmpty(&in->stripList)) {
            DataStrip *strip = in->stripList.flink;
            if (flo->stripVec->forwardStrip(flo, rt, &rt->emitter[b], strip) == 0) {
                return 0;
            }
            const std::uint32_t end = strip->end;
            in->current = end + 1;
            flo->stripVec->freeInput(flo, rt, in);
            if (!StripListEmpty(&in->stripList) && in->stripList.flink->start <= end) {
                break; // not released: wait for the rest
            }
        }
    }
    SendNewExportAvailable(flo, element, before);
    return 1;
}

// Every band is bypassed: the source's strips go straight into the element's output lists.
int InitializePhotomapPassThrough(PhotofloPtr flo, ElementPtr element) {
    if (InitReceptor(flo, element, &element->runtime->receptor[0], 0, 1, 0, 7) == 0) {
        return 0;
    }
    return InitEmitter(flo, element, 0, -1);
}

// Never scheduled (nothing is received or emitted); present so that the vector is whole.
int ActivateNothing(PhotofloPtr, ElementPtr, RuntimePtr) {
    return 1;
}

constexpr ElementOps PlaneOps = ElementVector(CreateWithArea<UncompressedExport>, InitializePlane,
                                              ActivatePlane, ResetUncompressed);
constexpr ElementOps PixelOps = ElementVector(CreateWithArea<UncompressedExport, false, true>,
                                              InitializePixel, ActivatePixel, ResetUncompressed);
constexpr ElementOps ClientPassThroughOps =
    ElementVector(CreatePassThrough, InitializeClientPassThrough, ActivateClientPassThrough,
                  ResetReceptorsAndEmitter);
constexpr ElementOps PhotomapPassThroughOps = ElementVector(
    CreatePassThrough, InitializePhotomapPassThrough, ActivateNothing, ResetReceptorsAndEmitter);

std::uint16_t LenParams(const ElementDef *element) {
    if (ElementType(element) == ELEMENT_EXPORT_CLIENT_PHOTO) {
        return RawElement<wire::xie::FloExportClientPhoto>(element).lenParams;
    }
    return RawElement<wire::xie::FloExportPhotomap>(element).lenParams;
}

int AnalyzeExport(PhotofloPtr flo, ElementPtr element, const ElementOps &passThrough) {
    const auto *own = PrivateOf<EncodePrivate>(element);
    if (own->passThrough != 0) {
        element->ops = passThrough;
        return 1;
    }
    const PhotoEncodeTarget target = EncodeTargetOf(element);
    UncompressedEncodeParams params{};
    switch (target.technique) {
    case TECHNIQUE_UNCOMPRESSED_SINGLE:
        element->ops = PlaneOps;
        return 1;
    case TECHNIQUE_UNCOMPRESSED_TRIPLE:
        if (!ReadEncodeParams(target, &params)) {
            break;
        }
        element->ops = params.interleave == 1 ? PixelOps : PlaneOps;
        return 1;
    case 4:
    case 6:
    case 8:
    case 14:
    case 16:
        InstallFaxEncode(element);
        return 1;
    case TECHNIQUE_JPEG_BASELINE:
        for (int b = 0; b < element->inputs[0].bands && b < 3; ++b) {
            if (element->inputs[0].format[b].depth != 8) {
                return RecordFloTechniqueError(flo, element, GROUP_ENCODE, target.technique,
                                               LenParams(element));
            }
        }
        InstallJpegEncode(element);
        return 1;
    default:
        break;
    }
    return RecordElementFloError(flo, element, xieErrNoFloImplementation);
}

// --- Server choice -----------------------------------------------------------------------------

enum class Completion { kNone, kCanonical, kKeepSource, kPackBits };

int SetCanonicalEncoding(PhotofloPtr flo, ElementPtr element) {
    auto *own = PrivateOf<EncodePrivate>(element);
    own->passThrough = 1;
    own->technique = 1;
    own->paramLength = 0;
    std::uint8_t block[sizeof(wire::xie::TecDecodeUncompressedTriple)] = {};
    std::uint16_t technique = TECHNIQUE_UNCOMPRESSED_SINGLE;
    std::uint16_t length = sizeof(wire::xie::TecDecodeUncompressedSingle);
    const BandFormat *f = element->format;
    if (element->bands == 1) {
        // Fill and pixel order LSFirst, the band's own stride, no left pad, 32-bit lines.
        const wire::xie::TecDecodeUncompressedSingle single{
            kLsFirst, kLsFirst, static_cast<std::uint8_t>(f[0].stride), 0, 4, {}};
        std::memcpy(block, &single, sizeof single);
    } else {
        technique = TECHNIQUE_UNCOMPRESSED_TRIPLE;
        length = sizeof(wire::xie::TecDecodeUncompressedTriple);
        const wire::xie::TecDecodeUncompressedTriple triple{
            {0,                                      0, 0},
            kLsFirst,
            {static_cast<std::uint8_t>(f[0].stride),                                     static_cast<std::uint8_t>(f[1].stride),
             static_cast<std::uint8_t>(f[2].stride)},
            kLsFirst,
            {4, 4, 4},
            kLsFirst,
            2, // band by plane
            {                                     }
        };
        std::memcpy(block, &triple, sizeof triple);
    }
    return StoreDecodeParams(flo, element, technique, block, length);
}

int KeepSourceEncoding(PhotofloPtr flo, ElementPtr element, const ImportDecodeTechnique &import) {
    auto *own = PrivateOf<EncodePrivate>(element);
    own->passThrough = 1;
    own->decodeParams = static_cast<std::uint8_t *>(XieFree(own->decodeParams));
    own->decodeLength = 0;
    own->decodeTechnique = import.technique;
    if (import.length != 0 && import.params != nullptr) {
        own->decodeParams = static_cast<std::uint8_t *>(XieMalloc(import.length));
        if (own->decodeParams == nullptr) {
            return RecordElementFloError(flo, element, xieErrNoFloAlloc);
        }
        std::memcpy(own->decodeParams, import.params, import.length);
        own->decodeLength = import.length;
    }
    return 1;
}

int SetPackBitsEncoding(PhotofloPtr flo, ElementPtr element) {
    auto *own = PrivateOf<EncodePrivate>(element);
    auto *params = static_cast<std::uint8_t *>(XieCalloc(sizeof(wire::xie::TecEncodeTIFFPackBits)));
    if (params == nullptr) {
        return RecordElementFloError(flo, element, xieErrNoFloAlloc);
    }
    const wire::xie::TecEncodeTIFFPackBits packBits{kMsFirst, {}};
    std::memcpy(params, &packBits, sizeof packBits);
    own->params = params;
    own->ownsParams = 1;
    own->technique = 16;
    own->paramLength = sizeof packBits;
    element->format[0].pixelClass = STREAM;
    element->format[0].spare = 0;
    return EncodeToDecodeParams(flo, element);
}

} // namespace

int AnalyzeExportClientPhoto(PhotofloPtr flo, ElementPtr element) {
    return AnalyzeExport(flo, element, ClientPassThroughOps);
}

int AnalyzeExportPhotomap(PhotofloPtr flo, ElementPtr element) {
    return AnalyzeExport(flo, element, PhotomapPassThroughOps);
}

int ChooseServerEncoding(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloExportPhotomap>(element);
    const std::uint8_t preference = e.lenParams != 0 ? element->raw[sizeof e] : 0;
    ElementDef *source = element->inputs[0].src;
    const ImportDecodeTechnique import =
        source != nullptr ? GetImportDecodeTechnique(source) : ImportDecodeTechnique{};
    Completion completion = Completion::kNone;
    if (preference == 0 || preference == 2) {
        completion = Completion::kCanonical;
    } else if (preference == 1) {
        const bool bitonal = source != nullptr && source->format[0].levels == 2;
        switch (import.technique) {
        case 0:
            completion = source != nullptr && source->bands == 1 && bitonal
                             ? Completion::kPackBits
                             : Completion::kCanonical;
            break;
        case TECHNIQUE_UNCOMPRESSED_SINGLE:
            completion = bitonal ? Completion::kPackBits : Completion::kCanonical;
            break;
        case TECHNIQUE_UNCOMPRESSED_TRIPLE:
            completion = Completion::kCanonical;
            break;
        case 4:
        case 6:
        case 8:
        case 10:
        case 14:
        case 16:
            completion = Completion::kKeepSource;
            break;
        default:
            break;
        }
    }
    if (completion == Completion::kNone) {
        return RecordFloTechniqueError(flo, element, GROUP_ENCODE, 1, e.lenParams);
    }
    if (completion == Completion::kKeepSource) {
        const ElementInput &sourceInput = source->inputs[0];
        element->inputs[0].bands = sourceInput.bands;
        element->bands = sourceInput.bands;
        for (int b = 0; b < 3; ++b) {
            element->inputs[0].format[b] = sourceInput.format[b];
            element->format[b] = sourceInput.format[b];
        }
        return KeepSourceEncoding(flo, element, import);
    }
    if (completion == Completion::kPackBits) {
        return SetPackBitsEncoding(flo, element);
    }
    return SetCanonicalEncoding(flo, element);
}

std::uint8_t ExportNotify(const ElementDef *element) {
    if (ElementType(element) != ELEMENT_EXPORT_CLIENT_PHOTO) {
        return 0;
    }
    return RawElement<wire::xie::FloExportClientPhoto>(element).notify;
}

void SendNewExportAvailable(PhotofloPtr flo, ElementPtr element, std::uint8_t before) {
    const std::uint8_t notify = ExportNotify(element);
    if (notify != 2 && notify != 3) {
        return;
    }
    for (int b = 0; b < 3; ++b) {
        if ((element->exportAvailable & Bit(b)) == 0 || (before & Bit(b)) != 0) {
            continue;
        }
        StripList *held = &element->outputs[b];
        if (notify == 2 && (StripListEmpty(held) || held->flink->start != 0)) {
            continue;
        }
        SendExportAvailable(flo, element, static_cast<std::uint8_t>(b), 0);
    }
}

PhotoEncodeTarget EncodeTargetOf(ElementPtr element) {
    const auto *own = PrivateOf<EncodePrivate>(element);
    return PhotoEncodeTarget{own->technique, own->params, own->paramLength};
}
