// The element glue of the JPEG baseline codec: the decoding side of ImportClientPhoto and
// ImportPhotomap (the 4096-byte input window filled from the input strips, row groups copied
// into the output bands, every codec failure a DecodeNotify and FloValue) and the encoding side
// of ExportClientPhoto and ExportPhotomap (rows fed to the compressor, its 4096-byte output
// buffer drained into strips whenever it suspends). One band is one stream; three bands are one
// interleaved stream of three components or three streams of one.
#include <algorithm>
#include <cstring>

#include "xie/codecs/jpeg/jpeg.h"
#include "xie/elements/element_define.h"
#include "xie/elements/element_runtime.h"
#include "xie/elements/photo_glue.h"
#include "xie/elements/technique_params.h"
#include "xie/protocol/line_steps.h"
#include "xie/protocol/strips.h"

namespace {

// The next output line without stopping for a consumer made ready (it runs later).
std::uint8_t *NextLineNoYield(PhotofloPtr flo, RuntimePtr rt, BandPtr band) {
    std::uint8_t *line = NextOutputLine(flo, rt, band);
    if (line == nullptr && !FloError(flo) && band->current < band->format->height) {
        line = flo->stripVec->getOutputLine(flo, rt, band, false);
    }
    return line;
}

// --- Decoding ------------------------------------------------------------------------------------

enum class DecodePhase : std::uint8_t { kHeader, kRows, kDone };

struct JpegDecodeStream {
    JpegDecompressInfo info;
    JpegMethods methods;
    JpegMemoryMethods memory;
    std::uint8_t window[kJpegWindowLeadIn + kJpegBufferSize];
    DecodePhase phase;
    std::uint8_t bound;          // the memory methods hold allocations to free
    std::uint8_t inputBand;      // receptor band of the stream
    std::uint8_t components;     // 1, or 3 for an interleaved stream
    std::uint8_t outputBand[3];  // per component
    std::uint32_t rowsReady[3];  // per component, in the output rows
    std::uint32_t rowsCopied[3]; // per component, of those
};

struct JpegDecodeArea {
    JpegDecodeStream stream[3];
    std::uint8_t streams;
    std::uint8_t upsample;
};

JpegDecodeArea *DecodeArea(RuntimePtr rt) {
    return static_cast<JpegDecodeArea *>(rt->privateArea);
}

void FreeDecodeStreams(JpegDecodeArea *area) {
    for (JpegDecodeStream &s : area->stream) {
        if (s.bound != 0 && s.memory.freeAll != nullptr) {
            s.memory.freeAll(&s.info.memory);
        }
        s.bound = 0;
    }
}

int InitializeJpegDecode(PhotofloPtr flo, ElementPtr element) {
    const PhotoDecodeSource source = DecodeSourceOf(element);
    ElementRuntime *rt = element->runtime;
    JpegDecodeArea *area = DecodeArea(rt);
    FreeDecodeStreams(area);
    std::memset(static_cast<void *>(area), 0, sizeof *area);
    wire::xie::TecDecodeJPEGBaseline p;
    if (!ReadTechniqueParams(source.params, source.length, &p)) {
        return RecordElementFloError(flo, element, xieErrNoFloImplementation);
    }
    const std::uint8_t inputs = element->inputs[0].bands;
    const bool reversed = element->bands == 3 && p.bandOrder == 2;
    area->upsample = p.upSample != 0 ? 1 : 0;
    area->streams = inputs;
    for (std::uint8_t i = 0; i < inputs && i < 3; ++i) {
        JpegDecodeStream &s = area->stream[i];
        s.info.methods = &s.methods;
        s.info.memoryMethods = &s.memory;
        s.info.doUpsample = area->upsample != 0;
        s.info.inputWindow = s.window + kJpegWindowLeadIn;
        s.info.nextInputByte = s.info.inputWindow;
        s.info.savedInputByte = s.info.inputWindow;
        s.inputBand = i;
        s.components = element->bands > inputs ? 3 : 1;
        for (std::uint8_t c = 0; c < s.components; ++c) {
            const std::uint8_t band = s.components == 3 ? c : i;
            s.outputBand[c] = static_cast<std::uint8_t>(reversed ? 2 - band : band);
        }
    }
    rt->receptor[0].forward = BandsToForward(element);
    const auto all = static_cast<std::uint8_t>((1U << inputs) - 1);
    if (InitReceptor(flo, element, &rt->receptor[0], 0, 1, all, 0) == 0) {
        return 0;
    }
    if (source.map != nullptr) {
        for (std::uint8_t i = 0; i < inputs && i < 3; ++i) {
            if (flo->stripVec->importStripList(flo, rt, &rt->receptor[0].band[i],
                                               &source.map->strips[i]) == 0) {
                return 0;
            }
        }
    }
    if (InitEmitter(flo, element, 0, -1) == 0) {
        return 0;
    }
    // Every row the decoder takes is copied in whole (CopyRows).
    for (std::uint8_t b = 0; b < element->bands && b < 3; ++b) {
        rt->emitter[b].fillsLines = 1;
    }
    return 1;
}

// Moves the unread bytes to the window's start and appends what the input holds. True when
// the window may be decoded: it is full, or the stream's last byte is in it.
bool FillWindow(PhotofloPtr flo, RuntimePtr rt, JpegDecodeStream &s, BandPtr in) {
    JpegDecompressInfo &d = s.info;
    auto *window = const_cast<std::uint8_t *>(d.inputWindow);
    const long unread = d.bytesInBuffer;
    if (unread > 0 && d.nextInputByte != window) {
        std::memmove(window, d.nextInputByte, static_cast<std::size_t>(unread));
    }
    long filled = unread;
    while (filled < kJpegBufferSize && in->current < in->maxGlobal) {
        const std::uint8_t *bytes = flo->stripVec->mapAvailableUnits(flo, rt, in, 1, false);
        if (bytes == nullptr || in->strip == nullptr) {
            break;
        }
        const std::uint32_t held = in->strip->end - in->current + 1;
        const auto take =
            static_cast<std::uint32_t>(std::min<long>(held, kJpegBufferSize - filled));
        std::memcpy(window + filled, bytes, take);
        filled += take;
        in->current += take;
        in->data = nullptr;
    }
    flo->stripVec->freeInput(flo, rt, in);
    d.nextInputByte = window;
    d.bytesInBuffer = filled;
    d.savedInputByte = window;
    d.savedBytesInBuffer = filled;
    return filled == kJpegBufferSize || (in->final != 0 && in->current >= in->maxGlobal);
}

bool InputComplete(const BandRec *in) {
    return in->final != 0 && in->current >= in->maxGlobal;
}

// The frame must be the one the bands describe: its size, and a component count of 1 or 3 as
// the stream layout says; without upsampling each component its own band size.
bool FrameFits(const JpegDecodeStream &s, const ElementDef *element, bool upsample) {
    const JpegDecompressInfo &d = s.info;
    if (d.numComponents != s.components) {
        return false;
    }
    for (int c = 0; c < s.components; ++c) {
        const BandFormat &f = element->format[s.outputBand[c]];
        const JpegComponentInfo &comp = d.compInfo[c];
        const std::uint32_t width = upsample ? d.imageWidth : comp.trueCompWidth;
        const std::uint32_t height = upsample ? d.imageHeight : comp.trueCompHeight;
        if (f.width != width || f.height != height || f.pixelClass != BYTE_PIXEL) {
            return false;
        }
    }
    return true;
}

enum class StepResult { kRows, kWait, kFailed, kMismatch, kDone };

// Runs the decompressor until a row group is ready, the input runs dry or the stream ends.
StepResult DecodeStep(PhotofloPtr flo, ElementPtr element, RuntimePtr rt, JpegDecodeStream &s,
                      BandPtr in, bool upsample) {
    JpegDecompressInfo &d = s.info;
    for (;;) {
        if (s.phase == DecodePhase::kDone) {
            return StepResult::kDone;
        }
        int result = 0;
        // The window is decoded only when full or holding the stream's end, so that a segment
        // or MCU that cannot fit it fails instead of waiting.
        if (d.bytesInBuffer < kJpegBufferSize && !InputComplete(in) &&
            !FillWindow(flo, rt, s, in)) {
            return StepResult::kWait;
        }
        if (s.phase == DecodePhase::kHeader) {
            s.bound = 1;
            result = DecompressInit(&d);
            if (result == 0) {
                if (!FrameFits(s, element, upsample)) {
                    return StepResult::kMismatch;
                }
                for (int c = 0; c < d.numComponents; ++c) {
                    d.outputRows[c] = s.memory.allocSampleArray(
                        &d.memory, d.imageWidth, static_cast<std::uint64_t>(d.rowsInGroup));
                    if (d.outputRows[c] == nullptr) {
                        return StepResult::kFailed;
                    }
                }
                s.phase = DecodePhase::kRows;
                continue;
            }
        } else {
            result = DecompressRowGroup(&d);
            if (result == kJpegRowGroupReady || result == kJpegFinished) {
                for (int c = 0; c < s.components; ++c) {
                    const BandFormat &f = element->format[s.outputBand[c]];
                    const std::uint32_t group =
                        upsample ? static_cast<std::uint32_t>(d.rowsInGroup)
                                 : static_cast<std::uint32_t>(kDctSize * d.compInfo[c].vSampFactor);
                    const std::uint32_t written = rt->emitter[s.outputBand[c]].current;
                    s.rowsReady[c] = std::min(group, f.height > written ? f.height - written : 0);
                    s.rowsCopied[c] = 0;
                }
                if (result == kJpegFinished) {
                    s.phase = DecodePhase::kDone;
                }
                return StepResult::kRows;
            }
            if (result == kJpegRowsNone) {
                continue;
            }
        }
        if (result != kJpegNeedInput) {
            return StepResult::kFailed;
        }
        if (InputComplete(in)) {
            return StepResult::kFailed; // the stream ends inside a segment or the scan
        }
        if (!FillWindow(flo, rt, s, in)) {
            return StepResult::kWait;
        }
    }
}

// Copies the ready rows into the output bands; false only after a flo error.
bool CopyRows(PhotofloPtr flo, RuntimePtr rt, JpegDecodeStream &s) {
    for (int c = 0; c < s.components; ++c) {
        BandRec *out = &rt->emitter[s.outputBand[c]];
        const std::uint32_t width = out->format->width;
        std::uint8_t *line =
            out->current < out->format->height ? CurrentOutputLine(flo, rt, out) : nullptr;
        while (s.rowsCopied[c] < s.rowsReady[c] && line != nullptr) {
            std::memcpy(line, s.info.outputRows[c][s.rowsCopied[c]], width);
            ++s.rowsCopied[c];
            line = NextLineNoYield(flo, rt, out);
        }
        if (FloError(flo)) {
            return false;
        }
    }
    return true;
}

int FailStream(PhotofloPtr flo, ElementPtr element, RuntimePtr rt, const JpegDecodeStream &s) {
    const BandFormat &f = element->format[s.outputBand[0]];
    SendDecodeNotify(flo, element, s.outputBand[0], TECHNIQUE_JPEG_BASELINE, f.width,
                     rt->emitter[s.outputBand[0]].current, true);
    return RecordFloValueError(flo, element, f.height);
}

int DecodeJpegStrips(PhotofloPtr flo, ElementPtr element, RuntimePtr rt, JpegDecodeStream &s,
                     bool upsample) {
    BandRec *in = &rt->receptor[0].band[s.inputBand];
    if (s.phase == DecodePhase::kDone) {
        in->current = in->maxGlobal;
        flo->stripVec->freeInput(flo, rt, in);
        return 1;
    }
    (void)FillWindow(flo, rt, s, in);
    bool decoded = false;
    for (;;) {
        if (!CopyRows(flo, rt, s)) {
            return 0;
        }
        if (decoded) {
            // One row group an activation: its lines reach the consumers before more are
            // decoded, and the element stays ready for the bytes its window still holds.
            in->threshold = 0;
            in->receptor->ready |= static_cast<std::uint8_t>(1U << s.inputBand);
            return 1;
        }
        switch (DecodeStep(flo, element, rt, s, in, upsample)) {
        case StepResult::kRows:
            decoded = true;
            continue;
        case StepResult::kWait:
            in->threshold = in->available + 1;
            in->receptor->ready &= static_cast<std::uint8_t>(~(1U << s.inputBand));
            return 1;
        case StepResult::kFailed:
            return FailStream(flo, element, rt, s);
        case StepResult::kMismatch:
            return RecordElementFloError(flo, element, xieErrNoFloImplementation);
        case StepResult::kDone:
            in->current = in->maxGlobal;
            flo->stripVec->freeInput(flo, rt, in);
            return 1;
        }
    }
}

int ActivateJpegDecode(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    JpegDecodeArea *area = DecodeArea(rt);
    for (int i = 0; i < area->streams && i < 3; ++i) {
        if (DecodeJpegStrips(flo, element, rt, area->stream[i], area->upsample != 0) == 0) {
            return 0;
        }
    }
    return 1;
}

int ResetJpegDecode(PhotofloPtr, ElementPtr element) {
    ResetReceptors(element);
    ResetEmitter(element);
    if (element->runtime->privateArea != nullptr) {
        FreeDecodeStreams(DecodeArea(element->runtime));
    }
    return 1;
}

constexpr ElementOps JpegDecodeOps = ElementVector(
    CreateWithArea<JpegDecodeArea>, InitializeJpegDecode, ActivateJpegDecode, ResetJpegDecode);

// --- Encoding ------------------------------------------------------------------------------------

struct JpegEncodeStream {
    JpegCompressInfo info;
    JpegMethods methods;
    JpegMemoryMethods memory;
    std::uint8_t buffer[kJpegBufferSize];
    std::uint8_t bound;
    std::uint8_t begun;
    std::uint8_t finished;
    std::uint8_t components;
    std::uint8_t inputBand[3]; // per component
    std::uint8_t outputBand;
    std::uint32_t rowsFed;
};

struct JpegEncodeArea {
    JpegEncodeStream stream[3];
    std::uint8_t streams;
};

JpegEncodeArea *EncodeArea(RuntimePtr rt) {
    return static_cast<JpegEncodeArea *>(rt->privateArea);
}

void FreeEncodeStreams(JpegEncodeArea *area) {
    for (JpegEncodeStream &s : area->stream) {
        if (s.bound != 0 && s.memory.freeAll != nullptr) {
            s.memory.freeAll(&s.info.memory);
        }
        s.bound = 0;
    }
}

// The client's tables: quantisation tables in natural order (1 to 4 of 64 bytes), then two AC
// and two DC Huffman tables of 16 counts and their values. 0, or kJpegFailure.
int AddClientTables(JpegCompressInfo *c, const std::uint8_t *q, std::uint32_t qLength,
                    const std::uint8_t *ac, std::uint32_t acLength, const std::uint8_t *dc,
                    std::uint32_t dcLength) {
    if (qLength > 0) {
        if (q == nullptr || qLength / 64 < 1 || qLength / 64 > 4) {
            return kJpegFailure;
        }
        for (std::uint32_t k = 0; k < qLength / 64; ++k) {
            std::uint16_t zigzag[kDctSize2];
            for (int i = 0; i < kDctSize2; ++i) {
                zigzag[i] = q[64 * k + static_cast<std::uint32_t>(JpegZigzagToNatural[i])];
            }
            if (AddQuantTable(c, static_cast<int>(k), zigzag, 100, false) != 0) {
                return kJpegFailure;
            }
        }
    }
    auto huffman = [c](const std::uint8_t *data, std::uint32_t length, int firstSlot) {
        if (length == 0) {
            return 0;
        }
        if (data == nullptr) {
            return kJpegFailure;
        }
        std::uint32_t at = 0;
        for (int table = 0; table < 2; ++table) {
            if (length - at < 16) {
                return kJpegFailure;
            }
            std::uint8_t bits[17] = {};
            std::uint32_t count = 0;
            for (int l = 1; l <= 16; ++l) {
                bits[l] = data[at + static_cast<std::uint32_t>(l) - 1];
                count += bits[l];
            }
            at += 16;
            if (count > 256 || count > length - at) {
                return kJpegFailure;
            }
            const int slot = firstSlot + table;
            if (AddHuffmanTable(c, slot, bits, data + at) != 0) {
                return kJpegFailure;
            }
            JpegHuffTable *built = slot < kJpegNumHuffTables
                                       ? c->dcHuffTables[slot]
                                       : c->acHuffTables[slot - kJpegNumHuffTables];
            if (BuildEncodeTable(built) != 0) {
                return kJpegFailure;
            }
            at += count;
        }
        return 0;
    };
    if (huffman(ac, acLength, kJpegNumHuffTables) != 0 || huffman(dc, dcLength, 0) != 0) {
        return kJpegFailure;
    }
    return 0;
}

int InitializeJpegEncode(PhotofloPtr flo, ElementPtr element) {
    const PhotoEncodeTarget target = EncodeTargetOf(element);
    ElementRuntime *rt = element->runtime;
    JpegEncodeArea *area = EncodeArea(rt);
    FreeEncodeStreams(area);
    std::memset(static_cast<void *>(area), 0, sizeof *area);
    wire::xie::TecEncodeJPEGBaseline p; // the table lengths are in host order since the copy
    if (!ReadTechniqueParams(target.params, target.length, &p)) {
        return RecordElementFloError(flo, element, xieErrNoFloImplementation);
    }
    const ElementInput &in = element->inputs[0];
    const bool interleaved = in.bands > element->bands;
    const bool reversed = in.bands == 3 && p.bandOrder == 2;
    area->streams = interleaved ? 1 : in.bands;
    const auto *tables = static_cast<const JpegEncodeBlock *>(element->techniqueParams);
    for (std::uint8_t i = 0; i < area->streams && i < 3; ++i) {
        JpegEncodeStream &s = area->stream[i];
        JpegCompressInfo &c = s.info;
        s.components = interleaved ? 3 : 1;
        for (std::uint8_t k = 0; k < s.components; ++k) {
            const std::uint8_t band = interleaved ? k : i;
            s.inputBand[k] = static_cast<std::uint8_t>(interleaved && reversed ? 2 - band : band);
        }
        s.outputBand = static_cast<std::uint8_t>(!interleaved && reversed ? 2 - i : i);
        const BandFormat &f = in.format[s.inputBand[0]];
        c.methods = &s.methods;
        c.memoryMethods = &s.memory;
        c.outputBuffer = s.buffer;
        c.outputBufferSize = kJpegBufferSize;
        SelectCompressMethods(&c);
        c.imageWidth = f.width;
        c.imageHeight = f.height;
        c.inputComponents = s.components;
        c.inputColorSpace = s.components == 1 ? kJpegCsGrayscale : kJpegCsRgb;
        for (int k = 0; k < 3; ++k) {
            c.hSamples[k] = interleaved ? p.horizontalSamples[k] : 1;
            c.vSamples[k] = interleaved ? p.verticalSamples[k] : 1;
        }
        bool ok = true;
        if (interleaved) {
            int blocks = 0;
            for (int k = 0; k < 3; ++k) {
                ok = ok && c.hSamples[k] >= 1 && c.hSamples[k] <= 4 && c.vSamples[k] >= 1 &&
                     c.vSamples[k] <= 4;
                blocks += c.hSamples[k] * c.vSamples[k];
            }
            ok = ok && blocks <= 10;
        }
        s.bound = 1;
        ok = ok && s.methods.compressInit(&c) == 0;
        ok =
            ok && AddClientTables(&c, tables != nullptr ? tables->qTable : nullptr, p.lenQtable,
                                  tables != nullptr ? tables->acTable : nullptr, p.lenACtable,
                                  tables != nullptr ? tables->dcTable : nullptr, p.lenDCtable) == 0;
        if (!ok) {
            if (ElementType(element) == ELEMENT_EXPORT_CLIENT_PHOTO) {
                const auto e = RawElement<wire::xie::FloExportClientPhoto>(element);
                return RecordFloTechniqueError(flo, element, GROUP_ENCODE, e.encodeTechnique,
                                               e.lenParams);
            }
            return RecordElementFloError(flo, element, xieErrNoFloImplementation);
        }
    }
    const std::uint32_t pitch = std::max<std::uint32_t>(1, in.format[0].pitch / 8);
    const std::uint32_t lines = std::max<std::uint32_t>(1, flo->floTex->stripSize / pitch);
    return InitReceptors(flo, element, lines, 1) && InitEmitter(flo, element, 0, -1) ? 1 : 0;
}

// Moves the compressor's bytes into the output band; the strips they do not go into are
// finished and go on at once (to the client, who may take them while the rest is made).
bool Drain(PhotofloPtr flo, RuntimePtr rt, JpegEncodeStream &s) {
    JpegCompressInfo &c = s.info;
    BandRec *out = &rt->emitter[s.outputBand];
    if (c.outputCount > 0) {
        const auto count = static_cast<std::uint32_t>(c.outputCount);
        std::uint8_t *dst = flo->stripVec->getBandUnits(flo, rt, out, count, true);
        if (dst == nullptr) {
            return false;
        }
        std::memcpy(dst, s.buffer, count);
        out->current += count;
    }
    c.outputCount = 0;
    return true;
}

// Runs a header or trailer writer until it completes; 0, or kJpegFailure.
template <typename Writer>
int RunWriter(PhotofloPtr flo, RuntimePtr rt, JpegEncodeStream &s, Writer writer) {
    for (int round = 0; round < 64; ++round) {
        const int result = writer();
        if (result != kJpegSuspendWriter && result != kJpegSuspendMcu) {
            return result;
        }
        if (s.info.outputCount == 0 || !Drain(flo, rt, s)) {
            return kJpegFailure;
        }
    }
    return kJpegFailure;
}

void FinishStream(PhotofloPtr flo, RuntimePtr rt, JpegEncodeStream &s) {
    BandRec *out = &rt->emitter[s.outputBand];
    if (!EndOutputBand(flo, rt, out)) {
        return;
    }
    s.finished = 1;
    (void)flo->stripVec->putOutput(flo, rt, out);
}

int EncodeJpegStrips(PhotofloPtr flo, ElementPtr element, RuntimePtr rt, JpegEncodeStream &s) {
    JpegCompressInfo &c = s.info;
    Receptor *receptor = &rt->receptor[0];
    BandRec *in[3] = {};
    for (int k = 0; k < s.components; ++k) {
        in[k] = &receptor->band[s.inputBand[k]];
    }
    if (s.finished != 0) {
        for (int k = 0; k < s.components; ++k) {
            in[k]->current = in[k]->maxGlobal;
            flo->stripVec->freeInput(flo, rt, in[k]);
        }
        return 1;
    }
    auto fail = [&]() { return RecordElementFloError(flo, element, xieErrNoFloImplementation); };
    if (s.begun == 0) {
        if (RunWriter(flo, rt, s, [&] { return s.methods.writeFileHeader(&c); }) != 0 ||
            RunWriter(flo, rt, s, [&] { return s.methods.writeScanHeader(&c); }) != 0) {
            return fail();
        }
        s.begun = 1;
    }
    const JpegSample *rows[3] = {};
    while (s.rowsFed < c.imageHeight) {
        bool all = true;
        for (int k = 0; k < s.components; ++k) {
            in[k]->current = s.rowsFed;
            in[k]->data = nullptr;
            rows[k] = CurrentSourceLine(flo, rt, in[k]);
            all = all && rows[k] != nullptr;
        }
        if (!all) {
            break;
        }
        if (s.rowsFed % static_cast<std::uint32_t>(c.rowsInGroup) == 0) {
            c.rowsExpectedInGroup = static_cast<int>(std::min<std::uint32_t>(
                static_cast<std::uint32_t>(c.rowsInGroup), c.imageHeight - s.rowsFed));
        }
        const int result = CompressRow(&c, rows);
        if (result == kJpegSuspendMcu || result == kJpegSuspendRowNotTaken) {
            c.suspensionState = kJpegSuspendedInMcus;
            if (c.outputCount == 0 || !Drain(flo, rt, s)) {
                return fail();
            }
            if (result == kJpegSuspendMcu) {
                ++s.rowsFed;
            }
            continue;
        }
        if (result != 0) {
            return fail();
        }
        ++s.rowsFed;
    }
    for (int k = 0; k < s.components; ++k) {
        in[k]->current = s.rowsFed;
        in[k]->data = nullptr;
        flo->stripVec->freeInput(flo, rt, in[k]);
    }
    if (s.rowsFed < c.imageHeight) {
        (void)flo->stripVec->putOutput(flo, rt, &rt->emitter[s.outputBand]);
        return FloError(flo) ? 0 : 1;
    }
    if (RunWriter(flo, rt, s, [&] { return s.methods.compressFinish(&c); }) != 0 ||
        s.methods.writeData(&c) != 0 ||
        RunWriter(flo, rt, s, [&] { return s.methods.writeFileTrailer(&c); }) != 0 ||
        !Drain(flo, rt, s)) {
        return fail();
    }
    FinishStream(flo, rt, s);
    for (int k = 0; k < s.components; ++k) {
        in[k]->current = in[k]->maxGlobal;
        flo->stripVec->freeInput(flo, rt, in[k]);
    }
    return FloError(flo) ? 0 : 1;
}

int ActivateJpegEncode(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    const std::uint8_t before = element->exportAvailable;
    JpegEncodeArea *area = EncodeArea(rt);
    for (int i = 0; i < area->streams && i < 3; ++i) {
        if (EncodeJpegStrips(flo, element, rt, area->stream[i]) == 0) {
            return 0;
        }
    }
    SendNewExportAvailable(flo, element, before);
    return 1;
}

int ResetJpegEncode(PhotofloPtr, ElementPtr element) {
    ResetReceptors(element);
    ResetEmitter(element);
    if (element->runtime->privateArea != nullptr) {
        FreeEncodeStreams(EncodeArea(element->runtime));
    }
    return 1;
}

constexpr ElementOps JpegEncodeOps = ElementVector(
    CreateWithArea<JpegEncodeArea>, InitializeJpegEncode, ActivateJpegEncode, ResetJpegEncode);

} // namespace

void InstallJpegDecode(ElementPtr element) {
    element->ops = JpegDecodeOps;
}

void InstallJpegEncode(ElementPtr element) {
    element->ops = JpegEncodeOps;
}
