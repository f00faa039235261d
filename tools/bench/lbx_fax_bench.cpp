// The "XC-FaxG42D" codec of LBX against libtiff's Group 4 strip calls on the same A4 pages
// (1728 x 2376, a text page and a dithered one), in memory on both sides; libtiff is the anchor
// measured in the same run. The goal is a speed at least libtiff's: the ratio is ours / libtiff
// in pixels per second (Google Benchmark's items_per_second of each pair).
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include "core/codecs/bit_reverse_table.h"
#include "lbx/fax.h"
#include "tests/xie/codecs/fax_test_support.h"
#include "tests/xie/codecs/tiff_support.h"
#include "tools/bench/fax_pages.h"
#include "tools/bench/tiff_memory.h"

namespace {

using faxbench::kHeight;
using faxbench::kWidth;
using faxbench::Pixels;
using faxtest::Bytes;
using tiffbench::MemoryFile;
using tiffbench::Plain;

constexpr int kStride = kWidth / 8;

// The pages as libtiff's MinIsWhite strip (1 black); LBX rows are their inverse (1 white).
const Bytes &TextPage() {
    static const Bytes page = Plain(faxbench::TextLines());
    return page;
}

const Bytes &DitheredPage() {
    static const Bytes page = Plain(faxbench::DitheredLines());
    return page;
}

Bytes Inverted(const Bytes &plain) {
    Bytes rows(plain);
    for (std::uint8_t &b : rows) {
        b = static_cast<std::uint8_t>(~b);
    }
    return rows;
}

void SetFields(TIFF *tiff) {
    tifftest::SetFields(tiff, kWidth, kHeight, COMPRESSION_CCITTFAX4);
}

MemoryFile LibtiffEncode(const Bytes &plain) {
    return tiffbench::EncodeStrip(plain, SetFields);
}

Bytes RawStrip(const Bytes &plain) {
    MemoryFile file = LibtiffEncode(plain);
    return tiffbench::RawStrip(file);
}

void BM_EncodeOurs(benchmark::State &state, const Bytes &(*page)()) {
    Bytes rows = Inverted(page());
    // Dithered pages code larger than they are.
    Bytes coded(rows.size() * 4);
    for (auto _ : state) {
        long length = 0;
        if (LbxFaxG42DEncode(rows, coded, kWidth, kStride, false, &length) != LbxFaxEncodeDone) {
            state.SkipWithError("no room");
            break;
        }
        benchmark::DoNotOptimize(coded.data());
    }
    Pixels(state);
}

void BM_EncodeLibtiff(benchmark::State &state, const Bytes &(*page)()) {
    const Bytes &plain = page();
    for (auto _ : state) {
        MemoryFile file = LibtiffEncode(plain);
        benchmark::DoNotOptimize(file.data.data());
    }
    Pixels(state);
}

void BM_DecodeOurs(benchmark::State &state, const Bytes &(*page)()) {
    const Bytes raw = RawStrip(page());
    Bytes rows(page().size());
    for (auto _ : state) {
        if (LbxFaxG42DDecode(raw, rows, kWidth, kStride, false) == 0) {
            state.SkipWithError("bad decode");
            break;
        }
        benchmark::DoNotOptimize(rows.data());
    }
    if (rows != Inverted(page())) {
        state.SkipWithError("rows differ from the page");
    }
    Pixels(state);
}

void BM_DecodeLibtiff(benchmark::State &state, const Bytes &(*page)()) {
    MemoryFile file = LibtiffEncode(page());
    Bytes plain(page().size());
    faxbench::DecodeWithLibtiff(state, file, plain);
}

#define LBX_FAX_PAIR(direction, name, page)                                                        \
    BENCHMARK_CAPTURE(BM_##direction##Ours, name, page)->Unit(benchmark::kMillisecond);            \
    BENCHMARK_CAPTURE(BM_##direction##Libtiff, name, page)->Unit(benchmark::kMillisecond)

LBX_FAX_PAIR(Encode, text, TextPage);
LBX_FAX_PAIR(Encode, dithered, DitheredPage);
LBX_FAX_PAIR(Decode, text, TextPage);
LBX_FAX_PAIR(Decode, dithered, DitheredPage);

} // namespace
