// XIE's Dither kernels on a 2048 x 2048 byte image to one bit per pixel: megapixels per second
// of error diffusion and of ordered dithering (one set-up, then every line, as the element runs
// them), beside Pillow's convert("1") on the same image with its own error diffusion and with
// plain thresholding, timed by Debian's python3 in the same run. vs_pillow is our speed over
// Pillow's (goal: at least 1.0).
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "tools/bench/xie_bench_support.h"
#include "xie/elements/dither_kernels.h"

namespace {

using xie_bench::Side;

std::uint8_t Sample(std::uint32_t x, std::uint32_t y) {
    return static_cast<std::uint8_t>((x * 7 + y * 13 + (x * y) % 31) & 255U);
}

BandFormat Format(std::uint8_t pixelClass, std::uint32_t levels) {
    return xie_bench::Band(pixelClass, levels);
}

// Pillow's convert("1") of the same image, in megapixels per second (best of five); 0 when
// Pillow cannot be run. dither is 3 (Floyd-Steinberg) or 0 (none).
double PillowSpeed(int dither) {
    char command[1024];
    std::snprintf(command, sizeof command,
                  "/usr/bin/python3 -c \""
                  "import time\n"
                  "import numpy as np\n"
                  "from PIL import Image\n"
                  "x = np.arange(%u, dtype=np.uint32)[None, :]\n"
                  "y = np.arange(%u, dtype=np.uint32)[:, None]\n"
                  "im = Image.fromarray(((x * 7 + y * 13 + (x * y) %% 31) & 255)"
                  ".astype(np.uint8))\n"
                  "best = 1e9\n"
                  "for _ in range(5):\n"
                  "    t = time.perf_counter(); im.convert('1', dither=%d); "
                  "best = min(best, time.perf_counter() - t)\n"
                  "print(%u * %u / best / 1e6)\" 2>/dev/null",
                  Side, Side, dither, Side, Side);
    return xie_bench::CommandNumber(command);
}

template <typename Setup>
void DitherCase(benchmark::State &state, Setup setup, bool diffusion, int pillowDither) {
    std::vector<std::uint8_t> in(std::size_t{Side} * Side);
    for (std::uint32_t y = 0; y < Side; ++y) {
        for (std::uint32_t x = 0; x < Side; ++x) {
            in[std::size_t{y} * Side + x] = Sample(x, y);
        }
    }
    std::vector<std::uint8_t> out(std::size_t{Side} * Side / 8);
    std::vector<float> previous(Side + 2);
    std::vector<float> current(Side + 2);
    std::vector<float> spare(Side + 2);
    DitherBand band;
    if (!setup(band)) {
        state.SkipWithError("no kernel");
        return;
    }
    // The best image of the run, the statistic taken of Pillow too (the machine is shared).
    double best = 0;
    for (auto _ : state) {
        std::fill(previous.begin(), previous.end(), 0.0F);
        std::fill(current.begin(), current.end(), 0.0F);
        std::fill(spare.begin(), spare.end(), 0.0F);
        band.previous = previous.data();
        band.current = current.data();
        band.spare = spare.data();
        band.exactLine = band.previous;
        const auto start = std::chrono::steady_clock::now();
        for (std::uint32_t y = 0; y < Side; y += diffusion ? 2 : 1) {
            const std::uint8_t *line = in.data() + std::size_t{y} * Side;
            std::uint8_t *to = out.data() + std::size_t{y} * (Side / 8);
            if (diffusion) {
                // Two lines at a time, as the element takes them inside a strip.
                DiffuseLinePair(band, line, line + Side, to, to + Side / 8);
            } else {
                band.ordered(line, to, band, y);
            }
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = best == 0 || seconds < best ? seconds : best;
        benchmark::DoNotOptimize(out.data());
    }
    band.previous = band.current = band.spare = nullptr;
    FreeDitherBand(band);
    const double ours = best > 0 ? double{Side} * Side / best / 1e6 : 0;
    const double pillow = PillowSpeed(pillowDither);
    state.counters["MPps"] = ours;
    state.counters["pillow_MPps"] = pillow;
    state.counters["vs_pillow"] = pillow > 0 ? ours / pillow : 0;
}

void BM_ErrorDiffusion(benchmark::State &state) {
    DitherCase(
        state,
        [](DitherBand &band) {
            return SetUpDiffusionBand(band, Format(BYTE_PIXEL, 256), Format(BIT_PIXEL, 2));
        },
        true, 3);
}

void BM_Ordered(benchmark::State &state) {
    DitherCase(
        state,
        [](DitherBand &band) {
            return SetUpOrderedBand(band, Format(BYTE_PIXEL, 256), Format(BIT_PIXEL, 2), 8) == 1;
        },
        false, 0);
}

} // namespace

BENCHMARK(BM_ErrorDiffusion)->Name("ErrorDiffusionByteToBit2048")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ordered)->Name("OrderedByteToBit2048")->Unit(benchmark::kMillisecond);
