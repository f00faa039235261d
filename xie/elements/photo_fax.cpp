// The element glue of the CCITT fax and TIFF PackBits codecs: the decoding side of
// ImportClientPhoto and ImportPhotomap (input strips handed to the resumable decoder, output
// lines mapped for it, short images padded or refused) and the encoding side of
// ExportClientPhoto and ExportPhotomap (input lines handed to the resumable encoder, its output
// buffers drained into strips, the last strip cut, LSFirst streams bit-reversed).
#include <algorithm>
#include <cstring>

#include "core/codecs/bit_reverse_table.h"
#include "xie/codecs/fax/fax.h"
#include "xie/codecs/fax/fax_decode_state.h"
#include "xie/codecs/fax/fax_encode_state.h"
#include "xie/elements/element_define.h"
#include "xie/elements/element_runtime.h"
#include "xie/elements/photo_glue.h"
#include "xie/protocol/strips.h"

namespace {

// Lines an image may be short of its height and still be completed with background lines.
constexpr std::uint32_t kPaddableLines = 16;

// --- Decoding ------------------------------------------------------------------------------------

struct FaxDecodeArea {
    FaxDecodeState state;
    std::uint8_t *copy; // the held strip's bytes when they cannot be used in place
    std::uint32_t copySize;
    std::uint32_t heldEnd; // last unit of the strip the decoder holds
    std::uint8_t held;
};

FaxDecodeArea *DecodeArea(RuntimePtr rt) {
    return static_cast<FaxDecodeArea *>(rt->privateArea);
}

std::uint32_t LinesPerStrip(PhotofloPtr flo, const BandFormat &format) {
    const std::uint32_t pitch = format.pitch / 8 != 0 ? format.pitch / 8 : 1;
    return std::max<std::uint32_t>(1, flo->floTex->stripSize / pitch);
}

int InitializeFaxDecode(PhotofloPtr flo, ElementPtr element) {
    const PhotoDecodeSource source = DecodeSourceOf(element);
    FaxDecodeArea *area = DecodeArea(element->runtime);
    ReleaseFaxDecoder(area->state);
    area->copy = static_cast<std::uint8_t *>(XieFree(area->copy));
    *area = FaxDecodeArea{};
    wire::xie::TecDecodeFax p{};
    bool read = false;
    if (source.technique == kTechniquePackBits) {
        wire::xie::TecDecodeTIFFPackBits packBits;
        read = ReadTechniqueParams(source.params, source.length, &packBits);
        p = wire::xie::TecDecodeFax{packBits.encodedOrder, packBits.normal, 0, {}};
    } else {
        read = ReadTechniqueParams(source.params, source.length, &p);
    }
    if (!read) {
        return RecordElementFloError(flo, element, xieErrNoFloImplementation);
    }
    const BandFormat &out = element->format[0];
    if (out.width > 0x7FFFFFFF || out.height > 0x7FFFFFFF ||
        !PrepareFaxDecoder(area->state, source.technique, static_cast<std::int32_t>(out.width),
                           static_cast<std::int32_t>(out.height), p.encodedOrder, p.normal,
                           p.radiometric)) {
        // The core takes widths up to 65535; wider images are refused rather than misdecoded.
        return RecordElementFloError(
            flo, element, out.width > 65535 ? xieErrNoFloImplementation : xieErrNoFloAlloc);
    }
    area->state.notify = source.notify;
    area->state.linesPerStrip = static_cast<std::int32_t>(LinesPerStrip(flo, out));
    ElementRuntime *rt = element->runtime;
    rt->receptor[0].forward = BandsToForward(element);
    if (InitReceptor(flo, element, &rt->receptor[0], 0, 1, 1, 0) == 0) {
        return 0;
    }
    if (source.map != nullptr && flo->stripVec->importStripList(flo, rt, &rt->receptor[0].band[0],
                                                                &source.map->strips[0]) == 0) {
        return 0;
    }
    return InitEmitter(flo, element, static_cast<std::uint32_t>(area->state.linesPerStrip), -1);
}

// Hands the strip holding the input's current unit to the decoder: in place when the strip is
// this element's alone (bit-reversed there when the data is LSFirst), else as a copy.
int GiveStrip(PhotofloPtr flo, ElementPtr element, RuntimePtr rt, BandPtr in) {
    FaxDecodeArea *area = DecodeArea(rt);
    FaxDecodeState &s = area->state;
    std::uint8_t *data = flo->stripVec->mapAvailableUnits(flo, rt, in, 1, false);
    DataStrip *strip = in->strip;
    if (data == nullptr || strip == nullptr) {
        return FloError(flo) ? 0 : 1;
    }
    const std::uint32_t length = strip->end - in->current + 1;
    const bool reverse = s.encodedOrder != 2;
    if (!flo->stripVec->isStripPrivate(flo, rt, strip)) {
        if (length > area->copySize) {
            auto *grown = static_cast<std::uint8_t *>(XieRealloc(area->copy, length));
            if (grown == nullptr) {
                return RecordElementFloError(flo, element, xieErrNoFloAlloc);
            }
            area->copy = grown;
            area->copySize = length;
        }
        if (reverse) {
            for (std::uint32_t i = 0; i < length; ++i) {
                area->copy[i] = BitReverseTable[data[i]];
            }
        } else {
            std::memcpy(area->copy, data, length);
        }
        data = area->copy;
    } else if (reverse) {
        for (std::uint32_t i = 0; i < length; ++i) {
            data[i] = BitReverseTable[data[i]];
        }
    }
    s.stripData = data;
    s.stripLength = length;
    s.final = strip->final != 0 || (in->final != 0 && strip->end + 1 == in->maxGlobal) ? 1 : 0;
    s.stripHandshake = kStripGiven;
    area->held = 1;
    area->heldEnd = strip->end;
    return 1;
}

// Releases the strip the decoder has used up.
void ReleaseStrip(PhotofloPtr flo, RuntimePtr rt, BandPtr in) {
    FaxDecodeArea *area = DecodeArea(rt);
    in->current = area->heldEnd + 1;
    flo->stripVec->freeInput(flo, rt, in);
    area->held = 0;
    area->state.stripData = nullptr;
    area->state.stripLength = 0;
}

void DiscardInput(PhotofloPtr flo, RuntimePtr rt, BandPtr in) {
    in->current = in->maxGlobal;
    flo->stripVec->freeInput(flo, rt, in);
    DecodeArea(rt)->held = 0;
}

// The image ended early: up to kPaddableLines background lines complete it, else FloValue.
int EndShortImage(PhotofloPtr flo, ElementPtr element, RuntimePtr rt, BandPtr in, BandPtr out) {
    FaxDecodeState &s = DecodeArea(rt)->state;
    const std::uint32_t height = out->format->height;
    const std::uint32_t done = s.linesDone;
    if (done != height || s.lineWidth != s.width) {
        SendDecodeNotify(flo, element, 0, s.technique, static_cast<std::uint32_t>(s.width), done,
                         done + kPaddableLines < height);
    }
    if (done + kPaddableLines < height) {
        return RecordFloValueError(flo, element, (s.stopCode << 16) + done);
    }
    const std::size_t bytes = (static_cast<std::size_t>(s.width) + 7) / 8;
    const int background = s.radiometric != 0 ? 0xFF : 0;
    out->current = done;
    out->data = nullptr;
    for (std::uint8_t *line = flo->stripVec->getOutputLine(flo, rt, out, true); line != nullptr;
         line = flo->stripVec->getOutputLine(flo, rt, out, true)) {
        std::memset(line, background, bytes);
        ++out->current;
        out->data = nullptr;
    }
    s.linesDone = height;
    DiscardInput(flo, rt, in);
    return FloError(flo) ? 0 : 1;
}

int ActivateFaxDecode(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    FaxDecodeArea *area = DecodeArea(rt);
    FaxDecodeState &s = area->state;
    BandRec *in = &rt->receptor[0].band[0];
    BandRec *out = &rt->emitter[0];
    const std::uint32_t height = out->format->height;
    const std::size_t lineBytes = (static_cast<std::size_t>(s.width) + 7) / 8;
    if (s.linesDone >= height) {
        DiscardInput(flo, rt, in);
        return 1;
    }
    bool waiting = false;
    for (;;) {
        if (area->held == 0 && s.stripHandshake != kStripNoMore) {
            if (in->current < in->maxGlobal) {
                if (GiveStrip(flo, element, rt, in) == 0) {
                    return 0;
                }
            } else if (in->final != 0) {
                // Nothing more will come: the decoder ends on its bridge.
                static const std::uint8_t nothing = 0;
                if (s.started == 0) {
                    s.stripData = &nothing;
                    s.stripLength = 0;
                    s.final = 1;
                    s.stripHandshake = kStripGiven;
                } else {
                    s.stripHandshake = kStripNoMore;
                }
            } else {
                waiting = true;
                break;
            }
        }
        out->current = s.linesDone;
        out->data = nullptr;
        if (flo->stripVec->getOutputLine(flo, rt, out, true) == nullptr || out->strip == nullptr) {
            if (FloError(flo)) {
                return 0;
            }
            // A consumer became ready: let it run and come back for the next lines.
            in->threshold = 1;
            break;
        }
        const std::uint32_t stripEnd = std::min(out->strip->end + 1, height);
        const std::uint32_t count =
            std::min({stripEnd - s.linesDone, out->lineCount, height - s.linesDone});
        if (count == 0 ||
            flo->stripVec->mapBandLines(flo, rt, out, 0, s.linesDone, count, false) == 0) {
            return RecordElementFloError(flo, element, xieErrNoFloImplementation);
        }
        s.lines = out->linePointers;
        s.mappedLines = count;
        const int result = s.decoder(s);
        if (result < 0) {
            return RecordFloValueError(flo, element, (s.stopCode << 16) + s.linesDone);
        }
        const auto lines = static_cast<std::uint32_t>(result);
        if (s.normal == 0) {
            for (std::uint32_t k = 0; k < lines; ++k) {
                for (std::size_t i = 0; i < lineBytes; ++i) {
                    out->linePointers[k][i] = BitReverseTable[out->linePointers[k][i]];
                }
            }
        }
        s.linesDone += lines;
        if (s.linesDone >= height) {
            out->current = height;
            out->data = nullptr;
            (void)flo->stripVec->putOutput(flo, rt, out);
            DiscardInput(flo, rt, in);
            break;
        }
        if (s.stopCode != 0) {
            // Any stop, the input running out included, ends the image here.
            return EndShortImage(flo, element, rt, in, out);
        }
        if (s.stripHandshake == kStripWanted) {
            const bool final = s.final != 0;
            ReleaseStrip(flo, rt, in);
            s.stripHandshake = final ? kStripNoMore : kStripNone;
            continue;
        }
        if (lines == 0) {
            return RecordElementFloError(flo, element, xieErrNoFloImplementation);
        }
    }
    if (FloError(flo)) {
        return 0;
    }
    if (waiting) {
        in->threshold = in->available + 1;
        in->receptor->ready &= static_cast<std::uint8_t>(~1U);
    }
    return 1;
}

int ResetFaxDecode(PhotofloPtr, ElementPtr element) {
    ResetReceptors(element);
    ResetEmitter(element);
    if (element->runtime->privateArea != nullptr) {
        FaxDecodeArea *area = DecodeArea(element->runtime);
        ReleaseFaxDecoder(area->state);
        area->copy = static_cast<std::uint8_t *>(XieFree(area->copy));
        area->copySize = 0;
    }
    return 1;
}

constexpr ElementOps FaxDecodeOps = ElementVector(
    CreateWithArea<FaxDecodeArea>, InitializeFaxDecode, ActivateFaxDecode, ResetFaxDecode);

// --- Encoding ------------------------------------------------------------------------------------

struct FaxEncodeArea {
    FaxEncodeState state;
    std::uint32_t requestSize; // bytes of output asked for at a time
    std::uint8_t finished;
};

FaxEncodeArea *EncodeArea(RuntimePtr rt) {
    return static_cast<FaxEncodeArea *>(rt->privateArea);
}

int InitializeFaxEncode(PhotofloPtr flo, ElementPtr element) {
    const PhotoEncodeTarget target = EncodeTargetOf(element);
    FaxEncodeArea *area = EncodeArea(element->runtime);
    ReleaseFaxEncoder(area->state);
    *area = FaxEncodeArea{};
    FaxEncodeParams params{};
    bool read = false;
    switch (target.technique) {
    case kTechniqueG31D: {
        wire::xie::TecEncodeG31D p{};
        read = ReadTechniqueParams(target.params, target.length, &p);
        params = FaxEncodeParams{p.encodedOrder, p.alignEol, p.radiometric, 0, 0};
        break;
    }
    case kTechniqueG32D: {
        wire::xie::TecEncodeG32D
            p{}; // the K factor is in host order since the parameters were copied
        read = ReadTechniqueParams(target.params, target.length, &p);
        params =
            FaxEncodeParams{p.encodedOrder, p.alignEol, p.radiometric, p.uncompressed, p.kFactor};
        break;
    }
    case kTechniqueG42D:
    case kTechniqueTIFF2: {
        wire::xie::TecEncodeG42D p{}; // TIFF-2's third byte is a pad
        read = ReadTechniqueParams(target.params, target.length, &p);
        params = FaxEncodeParams{
            p.encodedOrder, 0, p.radiometric,
            target.technique == kTechniqueG42D ? p.uncompressed : std::uint8_t{0}, 0};
        break;
    }
    default: {
        wire::xie::TecEncodeTIFFPackBits p{};
        read = ReadTechniqueParams(target.params, target.length, &p);
        params = FaxEncodeParams{p.encodedOrder, 0, 0, 0, 0};
        break;
    }
    }
    if (!read) {
        return RecordElementFloError(flo, element, xieErrNoFloImplementation);
    }
    const BandFormat &in = element->inputs[0].format[0];
    if (in.width > 65535 || in.height > 0x7FFFFFFF) {
        return RecordElementFloError(flo, element, xieErrNoFloImplementation);
    }
    if (!PrepareFaxEncoder(area->state, target.technique, static_cast<std::int32_t>(in.width),
                           static_cast<std::int32_t>(in.height), params)) {
        return RecordElementFloError(flo, element, xieErrNoFloAlloc);
    }
    area->requestSize = flo->floTex->stripSize;
    return InitReceptors(flo, element, LinesPerStrip(flo, in), 1) &&
                   InitEmitter(flo, element, 0, -1)
               ? 1
               : 0;
}

// Passes on the output strip the encoder has filled (count bytes of it written).
void PassOnOutput(PhotofloPtr flo, RuntimePtr rt, BandPtr out, std::uint32_t count, bool final) {
    FaxEncodeState &s = EncodeArea(rt)->state;
    DataStrip *strip = StripListEmpty(&out->stripList) ? nullptr : out->stripList.blink;
    if (strip != nullptr) {
        const std::uint32_t unused = out->maxGlobal - (out->current + count);
        strip->end -= unused;
        strip->length -= unused;
        out->maxGlobal -= unused;
        out->available -= std::min(out->available, unused);
        if (s.encodedOrder == 1) {
            std::uint8_t *bytes = s.outputBuffer;
            for (std::uint32_t i = 0; i < count; ++i) {
                bytes[i] = BitReverseTable[bytes[i]];
            }
        }
        if (final) {
            strip->final = 1;
        }
    }
    out->current += count;
    if (final) {
        out->final = 1;
        if (strip == nullptr) {
            DataStrip *empty = MakeStrip(flo, out->format, out->maxGlobal, 1, 0, true);
            if (empty == nullptr) {
                (void)RecordElementFloError(flo, rt->element, xieErrNoFloAlloc);
                return;
            }
            empty->length = 0;
            empty->end = empty->start - 1;
            empty->final = 1;
            AppendStrip(&out->stripList, empty);
        }
    }
    s.outputBuffer = nullptr;
    s.outputLength = 0;
    (void)flo->stripVec->putOutput(flo, rt, out);
}

// Gives the encoder a fresh output buffer; false when none can be had (error recorded).
bool GiveOutput(PhotofloPtr flo, RuntimePtr rt, BandPtr out) {
    FaxEncodeArea *area = EncodeArea(rt);
    std::uint8_t *bytes = flo->stripVec->getBandUnits(flo, rt, out, area->requestSize, false);
    if (bytes == nullptr) {
        return false;
    }
    area->state.outputBuffer = bytes;
    area->state.outputLength = area->requestSize;
    area->state.outputHandshake = kOutputGiven;
    return true;
}

std::uint32_t Written(const FaxEncodeState &s) {
    return s.outputHandshake == kOutputGiven
               ? 0
               : static_cast<std::uint32_t>(s.output - s.outputBuffer);
}

int EncodeFaxStrips(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    FaxEncodeArea *area = EncodeArea(rt);
    FaxEncodeState &s = area->state;
    BandRec *in = &rt->receptor[0].band[0];
    BandRec *out = &rt->emitter[0];
    const auto height = static_cast<std::uint32_t>(s.height);
    if (area->finished != 0) {
        in->current = in->maxGlobal;
        flo->stripVec->freeInput(flo, rt, in);
        return 1;
    }
    for (;;) {
        if (s.outputBuffer == nullptr && !GiveOutput(flo, rt, out)) {
            return 0;
        }
        std::uint32_t count = 0;
        if (s.linesEncoded < height) {
            const std::uint32_t end = std::min(height, in->maxGlobal);
            count = end > in->current ? std::min(end - in->current, in->lineCount) : 0;
            if (count == 0) {
                break; // wait for lines
            }
            if (flo->stripVec->mapBandLines(flo, rt, in, 0, in->current, count, true) == 0) {
                return RecordElementFloError(flo, element, xieErrNoFloImplementation);
            }
        }
        s.lines = in->linePointers;
        s.lineCount = count;
        const int result = s.encoder(s);
        if (result < 0 || s.stopCode > 1) {
            return RecordElementFloError(flo, element, xieErrNoFloImplementation);
        }
        in->current += static_cast<std::uint32_t>(result);
        in->data = nullptr;
        if (s.outputHandshake == kOutputFull) {
            PassOnOutput(flo, rt, out, s.outputLength, false);
            continue;
        }
        if (s.linesEncoded >= height) {
            if (count != 0) {
                continue; // one more call with no line: G3 writes its closing EOL there
            }
            // The pending bits, then the last strip cut to what was written.
            while (!FinishFaxEncode(s)) {
                PassOnOutput(flo, rt, out, s.outputLength, false);
                if (!GiveOutput(flo, rt, out)) {
                    return 0;
                }
            }
            PassOnOutput(flo, rt, out, Written(s), true);
            area->finished = 1;
            in->current = in->maxGlobal;
            flo->stripVec->freeInput(flo, rt, in);
            return FloError(flo) ? 0 : 1;
        }
        if (result == 0 && count != 0) {
            return RecordElementFloError(flo, element, xieErrNoFloImplementation);
        }
    }
    flo->stripVec->freeInput(flo, rt, in);
    return 1;
}

int ActivateFaxEncode(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    const std::uint8_t before = element->exportAvailable;
    const int result = EncodeFaxStrips(flo, element, rt);
    SendNewExportAvailable(flo, element, before);
    return result;
}

int ResetFaxEncode(PhotofloPtr, ElementPtr element) {
    if (element->runtime->privateArea != nullptr) {
        ReleaseFaxEncoder(EncodeArea(element->runtime)->state);
    }
    ResetReceptors(element);
    ResetEmitter(element);
    return 1;
}

constexpr ElementOps FaxEncodeOps = ElementVector(
    CreateWithArea<FaxEncodeArea>, InitializeFaxEncode, ActivateFaxEncode, ResetFaxEncode);

} // namespace

void InstallFaxDecode(ElementPtr element) {
    element->ops = FaxDecodeOps;
}

void InstallFaxEncode(ElementPtr element) {
    element->ops = FaxEncodeOps;
}
