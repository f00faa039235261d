// The A4 pages (1728 x 2376) that the fax benchmarks code, a text page and a dithered one,
// each made once, and the pixel count each measured pass reports.
#pragma once

#include <cstdint>

#include <benchmark/benchmark.h>

#include "tests/xie/codecs/fax_test_support.h"
#include "tools/bench/tiff_memory.h"

namespace faxbench {

constexpr int kWidth = 1728;
constexpr int kHeight = 2376;

inline const faxtest::Lines &TextLines() {
    static const faxtest::Lines page = faxtest::TextPage(kWidth, kHeight, 1);
    return page;
}

inline const faxtest::Lines &DitheredLines() {
    static const faxtest::Lines page = faxtest::DitheredPage(kWidth, kHeight, 2);
    return page;
}

// Items per second in Google Benchmark's output is then pixels per second.
inline void Pixels(benchmark::State &state) {
    state.SetItemsProcessed(state.iterations() * std::int64_t{kWidth} * kHeight);
}

// libtiff decoding the file's strip into plain on every pass: the reference each codec is
// measured against.
inline void DecodeWithLibtiff(benchmark::State &state, tiffbench::MemoryFile &file,
                              tiffbench::Bytes &plain) {
    for (auto _ : state) {
        if (tiffbench::DecodeStrip(file, plain) <= 0) {
            state.SkipWithError("libtiff failed");
            break;
        }
        benchmark::DoNotOptimize(plain.data());
    }
    Pixels(state);
}

} // namespace faxbench
