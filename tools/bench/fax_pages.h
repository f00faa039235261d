// The A4 pages (1728 x 2376) that the fax benchmarks code, a text page and a dithered one,
// each made once, and the pixel count each measured pass reports.
#pragma once

#include <cstdint>

#include <benchmark/benchmark.h>

#include "tests/xie/codecs/fax_test_support.h"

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

} // namespace faxbench
