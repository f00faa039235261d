// XIE's ConvertToIndex on 2048 x 2048 images, every line through the element's kernels as it
// runs them (the colormap replaced by a routine that hands out pixels, so only the element is
// timed): a byte gray image through the direct table, and three 5-bit bands (15 index bits)
// through the hashed colour cache with 200 distinct colours. Megapixels per second beside a
// memcpy of the input planes in the same run (the physical limit; vs_memcpy), and for gray
// beside Pillow's point() table lookup of an 8-bit image of the same size (vs_pillow).
#include <cstdio>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "tools/bench/xie_bench_support.h"
#include "xie/elements/convert_to_index.h"
#include "xie/elements/element_define.h"

namespace {

using xie_bench::Pixels;
using xie_bench::Side;

int HandOut(ColormapRecord *, std::uint16_t *, std::uint16_t *, std::uint16_t *, Pixel *pixel,
            int, ConvertToIndexRun *own) {
    *pixel = own->cellCount & 0xFF;
    return 0;
}

BandFormat Bytes(std::uint32_t levels, std::uint8_t depth) {
    return xie_bench::Band(BYTE_PIXEL, levels, depth);
}

std::vector<std::uint8_t> Noise(std::uint32_t seed, std::uint32_t modulo) {
    return xie_bench::Noise(std::size_t{Side} * Side, seed, modulo);
}

double PillowPointSpeed() {
    return xie_bench::CommandNumber(
        "/usr/bin/python3 -c \""
        "import time, os\n"
        "from PIL import Image\n"
        "im = Image.frombytes('L', (2048, 2048), os.urandom(2048 * 2048))\n"
        "lut = [255 - v for v in range(256)]\n"
        "best = 1e9\n"
        "for _ in range(5):\n"
        "    t = time.perf_counter(); im.point(lut); "
        "best = min(best, time.perf_counter() - t)\n"
        "print(2048 * 2048 / best / 1e6)\" 2>/dev/null");
}

void Measure(benchmark::State &state, const std::vector<BandFormat> &formats,
             const std::vector<std::vector<std::uint8_t>> &planes, bool pillow) {
    ConvertToIndexPrivate def{};
    def.mapClass = 3;
    def.entries = 256;
    def.bitsPerRGB = 8;
    ConvertToIndexRun run{};
    int failure = 0;
    if (!ConvertToIndexSetup(&run, def, formats.data(), static_cast<std::uint8_t>(formats.size()),
                             BYTE_PIXEL, false, 0, 0, &failure)) {
        state.SkipWithError("no set-up");
        return;
    }
    run.alloc = HandOut;
    std::vector<std::uint8_t> out(std::size_t{Side} * Side);
    std::vector<std::uint8_t> copy(planes.size() * out.size());
    const xie_bench::Timings t = xie_bench::TimeAgainstLimit(
        state,
        [&] {
            for (std::uint32_t y = 0; y < Side; ++y) {
                const void *lines[3] = {};
                for (std::size_t b = 0; b < planes.size(); ++b) {
                    lines[b] = planes[b].data() + std::size_t{y} * Side;
                }
                ConvertToIndexLine(&run, out.data() + std::size_t{y} * Side, lines);
            }
        },
        [&] {
            for (std::size_t b = 0; b < planes.size(); ++b) {
                std::memcpy(copy.data() + b * out.size(), planes[b].data(), planes[b].size());
            }
        });
    ConvertToIndexFreeTables(&run);
    const double ours =
        xie_bench::MegapixelsPerSecond(static_cast<double>(state.iterations()), Pixels, t.work);
    state.counters["MPps"] = ours;
    state.counters["vs_memcpy"] = t.Ratio();
    if (pillow) {
        const double theirs = PillowPointSpeed();
        state.counters["pillow_MPps"] = theirs;
        state.counters["vs_pillow"] = theirs > 0 ? ours / theirs : 0;
    }
}

void BM_GrayDirectTable(benchmark::State &state) {
    Measure(state, {Bytes(256, 8)}, {Noise(1, 256)}, true);
}

void BM_ColourCache(benchmark::State &state) {
    // 200 colours of three 5-bit bands, spread over the image.
    std::vector<std::uint8_t> palette[3] = {Noise(7, 32), Noise(8, 32), Noise(9, 32)};
    const std::vector<std::uint8_t> which = Noise(10, 200);
    std::vector<std::vector<std::uint8_t>> planes(3, std::vector<std::uint8_t>(which.size()));
    for (std::size_t i = 0; i < which.size(); ++i) {
        for (int b = 0; b < 3; ++b) {
            planes[b][i] = palette[b][which[i]];
        }
    }
    Measure(state, std::vector<BandFormat>(3, Bytes(32, 5)), planes, false);
}

} // namespace

BENCHMARK(BM_GrayDirectTable)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ColourCache)->Unit(benchmark::kMillisecond)->MinTime(1.0);
