// XIE's per-pixel element kernels on 2048 x 2048 images, each case a separate benchmark:
// megapixels per second of the kernel over the whole image (one set-up, then every line, as the
// element runs it), beside a memcpy of the same input bytes in the same run (the physical
// limit); the counter vs_memcpy is the ratio of the two speeds. Point on bytes is also set
// against Pillow's Image.point with a 256-entry table on the same image, timed by Debian's
// python3 in the same run (vs_pillow = Pillow's time / ours; goal at least 1.0; byte Point's
// goal against memcpy is at least 0.3).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "xie/elements/pixel_elements.h"
#include "xie/elements/technique_params.h"

namespace {

constexpr std::uint32_t Side = 2048;
constexpr double Pixels = double{Side} * Side;

BandFormat Format(std::uint8_t pixelClass, std::uint32_t levels, std::uint32_t stride) {
    BandFormat format{};
    format.pixelClass = pixelClass;
    format.levels = levels;
    format.width = Side;
    format.height = Side;
    format.stride = stride;
    format.pitch = (Side * stride + 31) / 32 * 32;
    return format;
}

std::size_t Bytes(const BandFormat &format) {
    return std::size_t{format.pitch / 8} * format.height;
}

std::vector<std::uint8_t> Noise(std::size_t bytes, std::uint32_t seed) {
    std::vector<std::uint8_t> data(bytes);
    std::uint32_t x = seed;
    for (auto &b : data) {
        x = x * 1664525U + 1013904223U;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return data;
}

// Times work() and a memcpy of the input bytes in each iteration; reports megapixels per
// second and the ratio to memcpy.
template <typename Work>
void Measure(benchmark::State &state, const std::vector<std::uint8_t> &input, Work work) {
    std::vector<std::uint8_t> copy(input.size());
    double workSeconds = 0;
    double copySeconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        std::memcpy(copy.data(), input.data(), input.size());
        benchmark::ClobberMemory();
        const auto t2 = std::chrono::steady_clock::now();
        workSeconds += std::chrono::duration<double>(t1 - t0).count();
        copySeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["MPps"] = workSeconds > 0 ? runs * Pixels / workSeconds / 1e6 : 0;
    state.counters["memcpy_MPps"] = copySeconds > 0 ? runs * Pixels / copySeconds / 1e6 : 0;
    state.counters["vs_memcpy"] = workSeconds > 0 ? copySeconds / workSeconds : 0;
}

// Point band by band from a source class to an output class, a table of tableEntries.
void PointCase(benchmark::State &state, const BandFormat &source, const BandFormat &output,
               std::size_t tableBytes) {
    const std::vector<std::uint8_t> input = Noise(Bytes(source), 7);
    const std::vector<std::uint8_t> table = Noise(tableBytes, 11);
    std::vector<std::uint8_t> out(Bytes(output));
    Measure(state, input, [&] {
        PointLookupLines(source, output, table.data(), table.size(), input.data(), out.data());
    });
}

// Pillow's Image.point with a 256-entry table on a 2048 x 2048 "L" image: seconds per call,
// the best of five, or 0 when Pillow cannot be run.
double PillowPointSeconds() {
    FILE *pipe = popen("/usr/bin/python3 -c \""
                       "import time\n"
                       "from PIL import Image\n"
                       "im = Image.frombytes('L', (2048, 2048), bytes(range(256)) * 16384)\n"
                       "lut = [255 - i for i in range(256)]\n"
                       "best = 1e9\n"
                       "for _ in range(5):\n"
                       "    t = time.perf_counter(); im.point(lut); "
                       "best = min(best, time.perf_counter() - t)\n"
                       "print(best)\" 2>/dev/null",
                       "r");
    if (pipe == nullptr) {
        return 0;
    }
    double seconds = 0;
    if (std::fscanf(pipe, "%lf", &seconds) != 1) {
        seconds = 0;
    }
    pclose(pipe);
    return seconds;
}

void BM_PointByte(benchmark::State &state) {
    PointCase(state, Format(BYTE_PIXEL, 256, 8), Format(BYTE_PIXEL, 256, 8), 256);
    const double pillow = PillowPointSeconds();
    if (pillow > 0 && state.counters["MPps"] > 0) {
        const double ours = Pixels / (state.counters["MPps"] * 1e6);
        state.counters["vs_pillow"] = pillow / ours;
    }
}

void BM_PointBit(benchmark::State &state) {
    PointCase(state, Format(BIT_PIXEL, 2, 1), Format(BIT_PIXEL, 2, 1), 2);
}

void BM_PointPair(benchmark::State &state) {
    PointCase(state, Format(PAIR_PIXEL, 65536, 16), Format(PAIR_PIXEL, 65536, 16), 65536 * 2);
}

void BM_PointQuad(benchmark::State &state) {
    PointCase(state, Format(QUAD_PIXEL, 0, 32), Format(QUAD_PIXEL, 1 << 20, 32), (1 << 20) * 4);
}

// CLIP-SCALE from a class to bytes (integer input: fixed point; float input: single
// precision).
void ClipScaleCase(benchmark::State &state, const BandFormat &input, const BandFormat &output,
                   bool floats) {
    std::vector<std::uint8_t> data = Noise(Bytes(input), 3);
    if (floats) {
        auto *f = reinterpret_cast<float *>(data.data());
        for (std::size_t i = 0; i < data.size() / 4; ++i) {
            f[i] = static_cast<float>(i % 1000) * 0.3F - 20.0F;
        }
    }
    ClipScaleBlock params{};
    params.inputLow[0] = 10;
    params.inputHigh[0] = floats ? 250.5 : 0.9 * (input.levels == 0 ? 4294967296.0 : input.levels);
    params.outputLow[0] = 3;
    params.outputHigh[0] = 250;
    std::vector<std::uint8_t> out(Bytes(output));
    Measure(state, data,
            [&] { (void)ConstrainLines(2, input, output, &params, 0, data.data(), out.data()); });
}

void BM_ClipScaleByte(benchmark::State &state) {
    ClipScaleCase(state, Format(BYTE_PIXEL, 256, 8), Format(BYTE_PIXEL, 256, 8), false);
}

void BM_ClipScalePair(benchmark::State &state) {
    ClipScaleCase(state, Format(PAIR_PIXEL, 65536, 16), Format(BYTE_PIXEL, 256, 8), false);
}

void BM_ClipScaleQuad(benchmark::State &state) {
    ClipScaleCase(state, Format(QUAD_PIXEL, 1 << 24, 32), Format(BYTE_PIXEL, 256, 8), false);
}

void BM_ClipScaleFloat(benchmark::State &state) {
    ClipScaleCase(state, Format(UNCONSTRAINED, 0, 32), Format(BYTE_PIXEL, 256, 8), true);
}

} // namespace

BENCHMARK(BM_PointByte)->Name("PointByte2048")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointBit)->Name("PointBit2048")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointPair)->Name("PointPair2048")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointQuad)->Name("PointQuad2048")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipScaleByte)->Name("ClipScaleByte2048")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipScalePair)->Name("ClipScalePair2048")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipScaleQuad)->Name("ClipScaleQuad2048")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipScaleFloat)->Name("ClipScaleFloat2048")->Unit(benchmark::kMillisecond);
