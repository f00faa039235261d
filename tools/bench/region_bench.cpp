// Union, intersection and subtraction of banded regions of 10, 100 and 1000 boxes.
//
// Each region is a grid of 6 x 6 boxes on a 10-pixel pitch (as a clip list of many small
// windows); the second region is the same grid moved by (3, 3), so that every box of one
// overlaps four of the other and every band is cut.
#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/regions/region.h"

namespace {

Region *GridRegion(int count, int offset) {
    const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    std::vector<xRectangle> rects;
    for (int i = 0; i < count; ++i) {
        rects.push_back({static_cast<std::int16_t>(offset + (i % columns) * 10),
                         static_cast<std::int16_t>(offset + (i / columns) * 10), 6, 6});
    }
    return RegionFromRectangles(rects, RegionOrderYXBanded);
}

template <bool (*Operation)(Region *, const Region *, const Region *)>
void BM_RegionOperation(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    Region *a = GridRegion(count, 0);
    Region *b = GridRegion(count, 3);
    Region result;
    RegionInitInPlace(&result, nullptr, 0);
    for (auto _ : state) {
        Operation(&result, a, b);
        benchmark::DoNotOptimize(result.data);
    }
    state.counters["boxes"] = RegionNumRects(&result);
    state.SetItemsProcessed(state.iterations() * count * 2);
    RegionUninit(&result);
    RegionFree(a);
    RegionFree(b);
}

BENCHMARK_TEMPLATE(BM_RegionOperation, RegionUnion)->Name("Union")->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK_TEMPLATE(BM_RegionOperation, RegionIntersection)
    ->Name("Intersection")
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000);
BENCHMARK_TEMPLATE(BM_RegionOperation, RegionSubtraction)
    ->Name("Subtraction")
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000);

} // namespace
