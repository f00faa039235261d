// XIE's colour-space conversion on a 2048 x 2048 three-band byte image: YCbCr to RGB through
// the element's fixed-point path (one set-up, then every line, as the element runs it), in
// megapixels per second, beside Pillow's convert("RGB") of a YCbCr image of the same size timed
// by Debian's python3 in the same run (vs_pillow = our speed over Pillow's; goal at least 1.0),
// and beside a memcpy of the three input planes (the physical limit; vs_memcpy).
#include <cstdio>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "tools/bench/xie_bench_support.h"
#include "xie/elements/pixel_elements.h"
#include "xie/elements/technique_params.h"

namespace {

using xie_bench::Pixels;
using xie_bench::Side;

BandFormat Bytes() {
    return xie_bench::Band(BYTE_PIXEL, 256);
}

std::vector<std::uint8_t> Noise(std::uint32_t seed) {
    return xie_bench::Noise(std::size_t{Side} * Side, seed);
}

// Pillow's convert("RGB") of a 2048 x 2048 YCbCr image: megapixels per second, the best of
// five, or 0 when Pillow cannot be run.
double PillowYCbCrSpeed() {
    return xie_bench::CommandNumber(
        "/usr/bin/python3 -c \""
        "import time, os\n"
        "from PIL import Image\n"
        "im = Image.frombytes('YCbCr', (2048, 2048), os.urandom(2048 * 2048 * 3))\n"
        "best = 1e9\n"
        "for _ in range(5):\n"
        "    t = time.perf_counter(); im.convert('RGB'); "
        "best = min(best, time.perf_counter() - t)\n"
        "print(2048 * 2048 / best / 1e6)\" 2>/dev/null");
}

void BM_YCbCrToRGB(benchmark::State &state) {
    YccBlock block{};
    block.levels[0] = block.levels[1] = block.levels[2] = 256;
    block.luma[0] = 0.299;
    block.luma[1] = 0.587;
    block.luma[2] = 0.114;
    block.bias[1] = block.bias[2] = 128;
    const BandFormat format[3] = {Bytes(), Bytes(), Bytes()};
    const std::vector<std::uint8_t> in[3] = {Noise(1), Noise(2), Noise(3)};
    std::vector<std::uint8_t> out[3] = {std::vector<std::uint8_t>(in[0].size()),
                                        std::vector<std::uint8_t>(in[0].size()),
                                        std::vector<std::uint8_t>(in[0].size())};
    std::vector<std::uint8_t> copy(in[0].size() * 3);
    const void *src[3] = {in[0].data(), in[1].data(), in[2].data()};
    void *dst[3] = {out[0].data(), out[1].data(), out[2].data()};
    const xie_bench::Timings t = xie_bench::TimeAgainstLimit(
        state,
        [&] {
            if (!ConvertRGBLines(true, 6, &block, format, format, src, dst)) {
                state.SkipWithError("no buffers");
                return false;
            }
            return true;
        },
        [&] {
            for (int b = 0; b < 3; ++b) {
                std::memcpy(copy.data() + b * in[0].size(), in[b].data(), in[b].size());
            }
        });
    if (state.error_occurred()) {
        return;
    }
    const double ours =
        xie_bench::MegapixelsPerSecond(static_cast<double>(state.iterations()), Pixels, t.work);
    state.counters["MPps"] = ours;
    state.counters["vs_memcpy"] = t.Ratio();
    const double pillow = PillowYCbCrSpeed();
    state.counters["pillow_MPps"] = pillow;
    state.counters["vs_pillow"] = pillow > 0 ? ours / pillow : 0;
}

} // namespace

BENCHMARK(BM_YCbCrToRGB)->Unit(benchmark::kMillisecond)->MinTime(1.0);
