// IsMember of RECORD's member sets, on both kinds, beside the limit: a bare bit test of a
// word array holding the same members, with the same probes.
//
// Bit vector: the request opcodes 1-127 (two intervals, so a bit vector). Interval list: 64
// scattered ranges over the 16-bit space (large values, so an interval list searched by
// halves). Each run prints members tested per second; compare with "BareBitTest".
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "extensions/record/record_set.h"

namespace {

std::vector<RecordSetInterval> Ranges(bool small) {
    if (small) {
        return {
            {1,  63 },
            {65, 127}
        };
    }
    std::vector<RecordSetInterval> ranges;
    for (int i = 0; i < 64; ++i) {
        const auto first = static_cast<std::uint16_t>(i * 1000 + 300);
        ranges.push_back({first, static_cast<std::uint16_t>(first + 200)});
    }
    return ranges;
}

std::vector<int> Probes(bool small) {
    std::mt19937 random(7);
    std::vector<int> probes(4096);
    for (int &p : probes) {
        p = static_cast<int>(random() % (small ? 256 : 65536));
    }
    return probes;
}

void BM_IsMember(benchmark::State &state) {
    const bool small = state.range(0) == 0;
    std::vector<RecordSetInterval> ranges = Ranges(small);
    RecordSetPtr set = RecordCreateSet(ranges.data(), static_cast<int>(ranges.size()), nullptr, 0);
    const std::vector<int> probes = Probes(small);
    const RecordSetOperations &ops = RecordSetOps(set);
    std::size_t hits = 0;
    for (auto _ : state) {
        for (int p : probes) {
            hits += ops.IsMember(set, p) ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(probes.size()));
    state.SetLabel(set->operations <= 1 ? "bit vector" : "interval list");
    ops.DestroySet(set);
}

void BM_BareBitTest(benchmark::State &state) {
    const bool small = state.range(0) == 0;
    std::vector<std::uint32_t> words(2048, 0);
    for (const RecordSetInterval &r : Ranges(small)) {
        for (int m = r.first; m <= r.last; ++m) {
            words[m / 32] |= 1u << (m % 32);
        }
    }
    const std::vector<int> probes = Probes(small);
    std::size_t hits = 0;
    for (auto _ : state) {
        for (int p : probes) {
            hits += (words[p / 32] >> (p % 32)) & 1;
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(probes.size()));
}

BENCHMARK(BM_IsMember)->Name("IsMember")->Arg(0)->Arg(1);
BENCHMARK(BM_BareBitTest)->Name("BareBitTest")->Arg(0)->Arg(1);

} // namespace
