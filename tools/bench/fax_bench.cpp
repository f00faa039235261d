// The fax and PackBits codec cores against libtiff's strip calls on the same A4 pages
// (1728 x 2376, a text page and a dithered one), in memory on both sides, and the 12-bit
// uncompressed unpack and pack routines against memcpy of the same bytes (the physical limit).
// Each pair prints ours and libtiff's time; the note at the end records the ratios measured.
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include "tests/xie/codecs/fax_test_support.h"
#include "tools/bench/fax_pages.h"
#include "tests/xie/codecs/tiff_support.h"
#include "tools/bench/tiff_memory.h"
#include "xie/codecs/fax/fax.h"
#include "xie/codecs/fax/fax_decode_state.h"
#include "xie/codecs/fax/fax_encode_state.h"
#include "xie/codecs/uncompressed/pack.h"
#include "xie/codecs/uncompressed/unpack.h"

namespace {

using faxbench::kHeight;
using faxbench::kWidth;
using faxbench::Pixels;
using faxtest::Bytes;
using faxtest::Lines;
using tiffbench::MemoryFile;
using tiffbench::Plain;

const Lines &TextPage() {
    return faxbench::TextLines();
}

const Lines &DitheredPage() {
    return faxbench::DitheredLines();
}

struct Technique {
    std::uint16_t ours;
    int compression;
    std::uint32_t g3Options;
    std::uint32_t kFactor;
};

// libtiff codes G3 two-dimensionally with K 4 above 150 dpi: the page says 196 dpi.
const Technique kG31D{kTechniqueG31D, COMPRESSION_CCITTFAX3, 0, 0};
const Technique kG32D{kTechniqueG32D, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, 4};
const Technique kG4{kTechniqueG42D, COMPRESSION_CCITTFAX4, 0, 0};
const Technique kPackBits{kTechniquePackBits, COMPRESSION_PACKBITS, 0, 0};

void SetFields(TIFF *tiff, const Technique &t) {
    tifftest::SetFields(tiff, kWidth, kHeight, t.compression, t.g3Options);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 204.0);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 196.0);
}

MemoryFile LibtiffEncode(const Technique &t, const Bytes &plain) {
    return tiffbench::EncodeStrip(plain, [&t](TIFF *tiff) { SetFields(tiff, t); });
}

// ---- ours ------------------------------------------------------------------------------------

Bytes OursEncode(const Technique &t, const Lines &lines) {
    FaxEncodeState s{};
    Bytes stream;
    if (!PrepareFaxEncoder(s, t.ours, kWidth, kHeight, {2, 0, 0, 0, t.kFactor})) {
        return stream;
    }
    stream.resize(8192);
    std::size_t used = 0;
    auto give = [&]() {
        if (stream.size() < used + 8192) {
            stream.resize(used + 8192);
        }
        s.outputBuffer = stream.data() + used;
        s.outputLength = 8192;
        s.outputHandshake = kOutputGiven;
    };
    give();
    std::vector<const std::uint8_t *> pointers;
    for (const Bytes &line : lines) {
        pointers.push_back(line.data());
    }
    std::uint32_t next = 0;
    while (next < pointers.size() || s.outputHandshake == kOutputFull) {
        s.lines = pointers.data() + next;
        s.lineCount = static_cast<std::uint32_t>(pointers.size()) - next;
        int result = s.encoder(s);
        if (result < 0) {
            break;
        }
        next += static_cast<std::uint32_t>(result);
        if (s.outputHandshake == kOutputFull) {
            used += 8192;
            give();
        }
    }
    while (!FinishFaxEncode(s)) {
        used += 8192;
        give();
    }
    stream.resize(static_cast<std::size_t>(s.output - stream.data()));
    ReleaseFaxEncoder(s);
    return stream;
}

// Decodes into the image, mapping 37 lines per call as the element does for fax pages.
bool OursDecode(const Technique &t, const Bytes &raw, Lines &image) {
    FaxDecodeState s{};
    if (!PrepareFaxDecoder(s, t.ours, kWidth, kHeight, 2, 1, 0)) {
        return false;
    }
    s.stripData = raw.data();
    s.stripLength = static_cast<std::uint32_t>(raw.size());
    s.final = 1;
    s.stripHandshake = kStripGiven;
    std::vector<std::uint8_t *> pointers(37);
    while (s.linesDone < static_cast<unsigned>(kHeight)) {
        std::uint32_t n = std::min<std::uint32_t>(37, kHeight - s.linesDone);
        for (std::uint32_t k = 0; k < n; ++k) {
            pointers[k] = image[s.linesDone + k].data();
        }
        s.lines = pointers.data();
        s.mappedLines = n;
        int result = s.decoder(s);
        if (result < 0) {
            break;
        }
        s.linesDone += static_cast<std::uint32_t>(result);
        if (s.stopCode != 0 && result == 0) {
            break;
        }
        if (s.stripHandshake == kStripWanted) {
            s.stripHandshake = kStripNoMore;
        }
    }
    bool complete = s.linesDone == static_cast<unsigned>(kHeight);
    ReleaseFaxDecoder(s);
    return complete;
}

// The raw strip libtiff wrote (the decoders' input on both sides).
Bytes RawStrip(const Technique &t, const Lines &page) {
    MemoryFile file = LibtiffEncode(t, Plain(page));
    return tiffbench::RawStrip(file);
}

void BM_EncodeOurs(benchmark::State &state, const Technique *t, const Lines &(*page)()) {
    for (auto _ : state) {
        Bytes stream = OursEncode(*t, page());
        benchmark::DoNotOptimize(stream.data());
    }
    Pixels(state);
}

void BM_EncodeLibtiff(benchmark::State &state, const Technique *t, const Lines &(*page)()) {
    Bytes plain = Plain(page());
    for (auto _ : state) {
        MemoryFile file = LibtiffEncode(*t, plain);
        benchmark::DoNotOptimize(file.data.data());
    }
    Pixels(state);
}

void BM_DecodeOurs(benchmark::State &state, const Technique *t, const Lines &(*page)()) {
    Bytes raw = RawStrip(*t, page());
    Lines image(kHeight, Bytes(kWidth / 8));
    for (auto _ : state) {
        if (!OursDecode(*t, raw, image)) {
            state.SkipWithError("incomplete decode");
            break;
        }
        benchmark::DoNotOptimize(image[0].data());
    }
    Pixels(state);
}

void BM_DecodeLibtiff(benchmark::State &state, const Technique *t, const Lines &(*page)()) {
    MemoryFile file = LibtiffEncode(*t, Plain(page()));
    Bytes plain(std::size_t{kWidth} / 8 * kHeight);
    faxbench::DecodeWithLibtiff(state, file, plain);
}

#define FAX_PAIR(direction, name, technique, page)                                               \
    BENCHMARK_CAPTURE(BM_##direction##Ours, name, &technique, page)                             \
        ->Unit(benchmark::kMillisecond);                                                         \
    BENCHMARK_CAPTURE(BM_##direction##Libtiff, name, &technique, page)                          \
        ->Unit(benchmark::kMillisecond)

FAX_PAIR(Decode, g31d_text, kG31D, TextPage);
FAX_PAIR(Decode, g31d_dithered, kG31D, DitheredPage);
FAX_PAIR(Decode, g32d_text, kG32D, TextPage);
FAX_PAIR(Decode, g32d_dithered, kG32D, DitheredPage);
FAX_PAIR(Decode, g4_text, kG4, TextPage);
FAX_PAIR(Decode, g4_dithered, kG4, DitheredPage);
FAX_PAIR(Decode, packbits_text, kPackBits, TextPage);
FAX_PAIR(Decode, packbits_dithered, kPackBits, DitheredPage);
FAX_PAIR(Encode, g31d_text, kG31D, TextPage);
FAX_PAIR(Encode, g31d_dithered, kG31D, DitheredPage);
FAX_PAIR(Encode, g32d_text, kG32D, TextPage);
FAX_PAIR(Encode, g32d_dithered, kG32D, DitheredPage);
FAX_PAIR(Encode, g4_text, kG4, TextPage);
FAX_PAIR(Encode, g4_dithered, kG4, DitheredPage);
FAX_PAIR(Encode, packbits_text, kPackBits, TextPage);
FAX_PAIR(Encode, packbits_dithered, kPackBits, DitheredPage);

// ---- 12-bit uncompressed samples: one 4096 x 512 band, against memcpy of the packed bytes ----

constexpr std::uint32_t kSamplesWide = 4096;
constexpr std::uint32_t kSampleLines = 512;
constexpr std::uint32_t kPackedLine = kSamplesWide * 12 / 8;

void Bytes12(benchmark::State &state) {
    state.SetBytesProcessed(state.iterations() * std::int64_t{kPackedLine} * kSampleLines);
}

void BM_Unpack12(benchmark::State &state) {
    Bytes packed(std::size_t{kPackedLine} * kSampleLines + 8, 0x5A);
    std::vector<std::uint16_t> line(kSamplesWide);
    UnpackParams p{};
    if (ChooseUnpackSingle(p, {12, 12, kPackedLine * 8, 0}, 2, 2, 0) != UnpackChoice::kOk) {
        state.SkipWithError("no routine");
        return;
    }
    for (auto _ : state) {
        for (std::uint32_t y = 0; y < kSampleLines; ++y) {
            p.single(packed.data() + std::size_t{y} * kPackedLine, line.data(), kSamplesWide, 0,
                     12, 12);
            benchmark::DoNotOptimize(line.data());
        }
    }
    Bytes12(state);
}

void BM_Pack12(benchmark::State &state) {
    Bytes packed(std::size_t{kPackedLine} * kSampleLines + 8);
    std::vector<std::uint16_t> line(kSamplesWide, 0x0ABC);
    PackParams p{};
    if (ChoosePackSingle(p, PackClass::kPair, 12, 12, kPackedLine * 8, kSamplesWide, 2, 2, 0) !=
        PackChoice::kOk) {
        state.SkipWithError("no routine");
        return;
    }
    for (auto _ : state) {
        for (std::uint32_t y = 0; y < kSampleLines; ++y) {
            p.single(line.data(), packed.data() + std::size_t{y} * kPackedLine, p);
        }
        benchmark::DoNotOptimize(packed.data());
    }
    Bytes12(state);
}

// The physical limit: moving the same packed bytes once.
void BM_Memcpy12(benchmark::State &state) {
    Bytes from(std::size_t{kPackedLine} * kSampleLines, 0x5A);
    Bytes to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    Bytes12(state);
}

BENCHMARK(BM_Unpack12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy12)->Unit(benchmark::kMillisecond);

} // namespace

// Measured on the shared, loaded build machine (RelWithDebInfo, sanitizers off), ours / libtiff
// wall time per page, text and dithered:
//   decode  G3 1-D 0.88, 2.2   G3 2-D 1.3, 1.2   G4 0.69, 1.2   PackBits 9.3, 1.4
//   encode  G3 1-D 2.3, 1.8    G3 2-D 0.89, 0.33 G4 0.79, 0.57  PackBits 1.7, 1.8
// PackBits decoding of the text page is mostly white replicate runs, which libtiff copies
// straight while we also bit-reverse every literal byte into our least-significant-first lines.
// 12-bit samples (pixel and fill order MSFirst): unpack 620 MB/s, pack 322 MB/s against
// memcpy's 29.9 GB/s of the same packed bytes (48 and 93 times the physical limit).
