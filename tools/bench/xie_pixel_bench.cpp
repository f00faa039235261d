// XIE's per-pixel element kernels on 2048 x 2048 images, each case a separate benchmark:
// megapixels per second of the kernel over the whole image (one set-up, then every line, as the
// element runs it), beside a memcpy of the same input bytes in the same run (the physical
// limit); the counter vs_memcpy is the ratio of the two speeds. Point on bytes is also set
// against Pillow's Image.point with a 256-entry table on the same image, timed by Debian's
// python3 in the same run (vs_pillow = Pillow's time / ours; goal at least 1.0; byte Point's
// goal against memcpy is at least 0.3).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "tools/bench/xie_bench_support.h"
#include "xie/elements/band_compare_blend.h"
#include "xie/elements/pixel_elements.h"
#include "xie/elements/pixel_kernels.h"
#include "xie/elements/technique_params.h"

namespace {

using xie_bench::Band;
using xie_bench::Noise;
using xie_bench::Pixels;
using xie_bench::Side;

std::size_t Bytes(const BandFormat &format) {
    return std::size_t{format.pitch / 8} * format.height;
}

// Times work() and a memcpy of the input bytes in each iteration; reports megapixels per
// second and the ratio to memcpy.
template <typename Work>
void Measure(benchmark::State &state, const std::vector<std::uint8_t> &input, Work work) {
    std::vector<std::uint8_t> copy(input.size());
    const xie_bench::Timings t = xie_bench::TimeAgainstLimit(
        state, work, [&] { std::memcpy(copy.data(), input.data(), input.size()); });
    const double runs = static_cast<double>(state.iterations());
    state.counters["MPps"] = xie_bench::MegapixelsPerSecond(runs, Pixels, t.work);
    state.counters["memcpy_MPps"] = xie_bench::MegapixelsPerSecond(runs, Pixels, t.limit);
    state.counters["vs_memcpy"] = t.Ratio();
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
    return xie_bench::CommandNumber(
        "/usr/bin/python3 -c \""
        "import time\n"
        "from PIL import Image\n"
        "im = Image.frombytes('L', (2048, 2048), bytes(range(256)) * 16384)\n"
        "lut = [255 - i for i in range(256)]\n"
        "best = 1e9\n"
        "for _ in range(5):\n"
        "    t = time.perf_counter(); im.point(lut); "
        "best = min(best, time.perf_counter() - t)\n"
        "print(best)\" 2>/dev/null");
}

void BM_PointByte(benchmark::State &state) {
    PointCase(state, Band(BYTE_PIXEL, 256), Band(BYTE_PIXEL, 256), 256);
    const double pillow = PillowPointSeconds();
    if (pillow > 0 && state.counters["MPps"] > 0) {
        const double ours = Pixels / (state.counters["MPps"] * 1e6);
        state.counters["vs_pillow"] = pillow / ours;
    }
}

// The same through a lower byte lookup path (argument: 0 words, 1 gathers), as processors
// without byte permutes (or without AVX2) run it.
void BM_PointBytePath(benchmark::State &state) {
    const auto path = static_cast<ByteLookupPath>(state.range(0));
    LimitByteLookup(path);
    if (ByteLookupInUse() != path) {
        LimitByteLookup(ByteLookupPath::Permute);
        state.SkipWithError("the processor lacks this path");
        return;
    }
    PointCase(state, Band(BYTE_PIXEL, 256), Band(BYTE_PIXEL, 256), 256);
    LimitByteLookup(ByteLookupPath::Permute);
}

void BM_PointBit(benchmark::State &state) {
    PointCase(state, Band(BIT_PIXEL, 2), Band(BIT_PIXEL, 2), 2);
}

void BM_PointPair(benchmark::State &state) {
    PointCase(state, Band(PAIR_PIXEL, 65536), Band(PAIR_PIXEL, 65536), 65536 * 2);
}

void BM_PointQuad(benchmark::State &state) {
    PointCase(state, Band(QUAD_PIXEL, 0), Band(QUAD_PIXEL, 1 << 20), (1 << 20) * 4);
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
    ClipScaleCase(state, Band(BYTE_PIXEL, 256), Band(BYTE_PIXEL, 256), false);
}

void BM_ClipScalePair(benchmark::State &state) {
    ClipScaleCase(state, Band(PAIR_PIXEL, 65536), Band(BYTE_PIXEL, 256), false);
}

void BM_ClipScaleQuad(benchmark::State &state) {
    ClipScaleCase(state, Band(QUAD_PIXEL, 1 << 24), Band(BYTE_PIXEL, 256), false);
}

void BM_ClipScaleFloat(benchmark::State &state) {
    ClipScaleCase(state, Band(UNCONSTRAINED, 0), Band(BYTE_PIXEL, 256), true);
}

} // namespace

BENCHMARK(BM_PointByte)->Name("PointByte2048")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointBytePath)
    ->Name("PointBytePath2048")
    ->ArgName("path")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointBit)->Name("PointBit2048")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointPair)->Name("PointPair2048")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointQuad)->Name("PointQuad2048")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipScaleByte)->Name("ClipScaleByte2048")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipScalePair)->Name("ClipScalePair2048")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipScaleQuad)->Name("ClipScaleQuad2048")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipScaleFloat)->Name("ClipScaleFloat2048")->Unit(benchmark::kMillisecond);

// --- Compare, Blend and BandExtract ---------------------------------------------------------
// Compare against a constant and Blend (constant and second source) per pixel class (the
// argument is the class index: 0 unconstrained, 1 bit, 2 byte, 3 pair, 4 quad), BandExtract's
// packed-byte and table paths; counters Mpix_s and vs_memcpy as above. Blend of two byte
// images is also set against Pillow's Image.blend on an image of the same size
// (tools/bench/xie_pixel_pil.py, found through TX_SOURCE_DIR, run with Debian's python3):
// vs_pillow is our speed over Pillow's (goal: at least 1.0).

namespace band_compare_blend_bench {

constexpr std::uint32_t Side = 2048;
constexpr double Pixels = double{Side} * Side;

struct Image {
    std::vector<std::uint8_t> bytes;
    std::uint32_t pitch; // bytes per line
};

// A source of the class's sample size, filled with a fixed pattern below levels.
Image Source(std::uint32_t sampleBytes, std::uint32_t levels, std::uint32_t salt) {
    Image image{std::vector<std::uint8_t>(std::size_t{Side} * Side * sampleBytes),
                Side * sampleBytes};
    std::uint32_t x = 2463534242U ^ salt;
    for (std::size_t i = 0; i < image.bytes.size() / sampleBytes; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const std::uint32_t v = levels != 0 ? x % levels : x;
        if (sampleBytes == 4 && levels == 1) {
            const float f = static_cast<float>(x % 1000) * 0.25f;
            std::memcpy(&image.bytes[i * 4], &f, 4);
        } else {
            std::memcpy(&image.bytes[i * sampleBytes], &v, sampleBytes);
        }
    }
    return image;
}

// Times work over every line against a memcpy of the source's bytes; sets the counters.
template <typename Work> void Measure(benchmark::State &state, const Image &source, Work work) {
    std::vector<std::uint8_t> copy(source.bytes.size());
    const xie_bench::Timings t = xie_bench::TimeAgainstLimit(
        state,
        [&] {
            for (std::uint32_t y = 0; y < Side; ++y) {
                work(y);
            }
        },
        [&] { std::memcpy(copy.data(), source.bytes.data(), source.bytes.size()); });
    const double iterations = static_cast<double>(state.iterations());
    state.counters["Mpix_s"] = xie_bench::MegapixelsPerSecond(iterations, Pixels, t.work);
    state.counters["vs_memcpy"] = t.Ratio();
}

// The classes: code, sample bytes, levels (1 marks float samples, 0 all 32 bits).
struct ClassCase {
    std::uint8_t pixelClass;
    std::uint32_t sampleBytes;
    std::uint32_t levels;
};
constexpr ClassCase Classes[] = {
    {UNCONSTRAINED, 4, 1    },
    {BIT_PIXEL,     0, 2    },
    {BYTE_PIXEL,    1, 256  },
    {PAIR_PIXEL,    2, 65536},
    {QUAD_PIXEL,    4, 0    },
};

void BM_CompareConstant(benchmark::State &state) {
    const ClassCase &c = Classes[state.range(0)];
    const Image source = c.pixelClass == BIT_PIXEL
                             ? Image{std::vector<std::uint8_t>(Side * Side / 8), Side / 8}
                             : Source(c.sampleBytes, c.levels, 1);
    std::vector<std::uint32_t> out(std::size_t{Side} * Side / 32);
    const double constant = c.pixelClass == BIT_PIXEL ? 1.0 : 100.0;
    Measure(state, source, [&](std::uint32_t y) {
        CompareConstantLine(c.pixelClass, 1, c.levels == 1 ? 0 : c.levels, constant,
                            source.bytes.data() + std::size_t{y} * source.pitch,
                            out.data() + std::size_t{y} * Side / 32, Side);
    });
}

void BM_BlendConstant(benchmark::State &state) {
    const ClassCase &c = Classes[state.range(0)];
    const Image source = Source(c.sampleBytes, c.levels, 2);
    std::vector<std::uint8_t> out(source.bytes.size());
    Measure(state, source, [&](std::uint32_t y) {
        const std::size_t at = std::size_t{y} * source.pitch;
        BlendConstantLine(c.pixelClass, 0.3, 77.0, source.bytes.data() + at, out.data() + at, Side);
    });
}

// Pillow's Image.blend of two 2048 x 2048 "L" images, in megapixels per second; 0 when the
// helper cannot run.
double PillowBlendSpeed() {
    // The source folder from TX_SOURCE_DIR, else from this file's path as compiled.
    std::string script;
    if (const char *root = std::getenv("TX_SOURCE_DIR"); root != nullptr) {
        script = std::string(root) + "/tools/bench/xie_pixel_pil.py";
    } else {
        script = __FILE__;
        script = script.substr(0, script.find_last_of('/') + 1) + "xie_pixel_pil.py";
    }
    return xie_bench::CommandNumber("/usr/bin/python3 " + script + " 2>/dev/null");
}

void BM_BlendSources(benchmark::State &state) {
    const ClassCase &c = Classes[state.range(0)];
    const Image first = Source(c.sampleBytes, c.levels, 3);
    const Image second = Source(c.sampleBytes, c.levels, 4);
    std::vector<std::uint8_t> out(first.bytes.size());
    Measure(state, first, [&](std::uint32_t y) {
        const std::size_t at = std::size_t{y} * first.pitch;
        BlendSourcesLine(c.pixelClass, 0.3, first.bytes.data() + at, second.bytes.data() + at,
                         out.data() + at, Side);
    });
    if (c.pixelClass == BYTE_PIXEL) {
        const double pillow = PillowBlendSpeed();
        state.counters["pillow_Mpix_s"] = pillow;
        state.counters["vs_pillow"] = pillow > 0 ? state.counters["Mpix_s"] / pillow : 0;
    }
}

// BandExtract of three byte bands into one: packed (32 levels, coefficients 1, 2, 4) or
// tables (256 levels, 0.299, 0.587, 0.114).
void BandExtractCase(benchmark::State &state, std::uint32_t levels, const double *coefficients,
                     bool packed) {
    Image bands[3] = {Source(1, levels, 5), Source(1, levels, 6), Source(1, levels, 7)};
    BandFormat input[3];
    for (std::uint8_t b = 0; b < 3; ++b) {
        input[b] = BandFormat{
            BYTE_PIXEL, b, 0,       static_cast<std::uint8_t>(levels == 32 ? 5 : 8), Side, Side,
            levels,     8, Side * 8};
    }
    const BandFormat output{BYTE_PIXEL, 0, 0, 8, Side, Side, 256, 8, Side * 8};
    BandExtractRunPrivate *plan = NewBandExtractPlan(input, output, coefficients, 0.0);
    if (plan == nullptr || BandExtractPlanPacked(plan) != packed) {
        state.SkipWithError("not the path asked for");
        FreeBandExtractPlan(plan);
        return;
    }
    std::vector<std::uint8_t> out(bands[0].bytes.size());
    // The copy moves the three sources' bytes, as the element reads them.
    Image all{std::vector<std::uint8_t>(bands[0].bytes.size() * 3), Side * 3};
    Measure(state, all, [&](std::uint32_t y) {
        const std::size_t at = std::size_t{y} * Side;
        const std::uint8_t *lines[3] = {bands[0].bytes.data() + at, bands[1].bytes.data() + at,
                                        bands[2].bytes.data() + at};
        BandExtractPlanLine(plan, out.data() + at, lines, Side, 255);
    });
    FreeBandExtractPlan(plan);
}

void BM_BandExtractPacked(benchmark::State &state) {
    const double coefficients[3] = {1.0, 2.0, 4.0};
    BandExtractCase(state, 32, coefficients, true);
}

void BM_BandExtractTable(benchmark::State &state) {
    const double coefficients[3] = {0.299, 0.587, 0.114};
    BandExtractCase(state, 256, coefficients, false);
}

void ClassArguments(benchmark::internal::Benchmark *b) {
    for (int i = 0; i < 5; ++i) {
        b->Arg(i);
    }
}

void BlendClassArguments(benchmark::internal::Benchmark *b) {
    for (int i : {0, 2, 3, 4}) {
        b->Arg(i);
    }
}

} // namespace band_compare_blend_bench

BENCHMARK(band_compare_blend_bench::BM_CompareConstant)
    ->Name("CompareConstant2048")
    ->Apply(band_compare_blend_bench::ClassArguments)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(band_compare_blend_bench::BM_BlendConstant)
    ->Name("BlendConstant2048")
    ->Apply(band_compare_blend_bench::BlendClassArguments)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(band_compare_blend_bench::BM_BlendSources)
    ->Name("BlendSources2048")
    ->Apply(band_compare_blend_bench::BlendClassArguments)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(band_compare_blend_bench::BM_BandExtractPacked)
    ->Name("BandExtractPacked2048")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(band_compare_blend_bench::BM_BandExtractTable)
    ->Name("BandExtractTable2048")
    ->Unit(benchmark::kMillisecond);
