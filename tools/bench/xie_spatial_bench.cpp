// XIE's neighbourhood kernels on a 2048 x 2048 byte image, each case a separate benchmark:
// megapixels of the source per second through the Convolve and Geometry lines exactly as the
// elements compute them (one set-up, then every line), beside Pillow doing the same work on the
// same size in the same run (tools/bench/xie_spatial_pil.py, found through TX_SOURCE_DIR, run
// with Debian's python3): 3x3 and 5x5 ImageFilter.Kernel, resize to 1536 by NEAREST and
// BILINEAR, rotate by 30 degrees, reduce(2). vs_pillow is our speed over Pillow's (goal: at
// least 1.0).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "xie/elements/geometry.h"

namespace {

constexpr std::uint32_t Side = 2048;
constexpr double Pixels = double{Side} * Side;

BandFormat Bytes(std::uint32_t width, std::uint32_t height) {
    BandFormat format{};
    format.pixelClass = BYTE_PIXEL;
    format.levels = 256;
    format.width = width;
    format.height = height;
    format.stride = 8;
    format.pitch = (width * 8 + 31) / 32 * 32;
    return format;
}

const std::vector<std::uint8_t> &Source() {
    static const std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> bytes(std::size_t{Side} * Side);
        std::uint32_t x = 5;
        for (auto &b : bytes) {
            x = x * 1664525U + 1013904223U;
            b = static_cast<std::uint8_t>(x >> 24);
        }
        return bytes;
    }();
    return data;
}

// Pillow's speeds by case name, all measured by one run of the helper; empty when it cannot run.
const std::map<std::string, double> &PillowSpeeds() {
    static const std::map<std::string, double> speeds = [] {
        std::map<std::string, double> result;
        std::string script;
        if (const char *root = std::getenv("TX_SOURCE_DIR"); root != nullptr) {
            script = std::string(root) + "/tools/bench/xie_spatial_pil.py";
        } else {
            script = __FILE__;
            script = script.substr(0, script.find_last_of('/') + 1) + "xie_spatial_pil.py";
        }
        const std::string command =
            "/usr/bin/python3 " + script +
            " convolve3 convolve5 scale_nearest scale_bilinear rotate_nearest rotate_bilinear"
            " antialias_half 2>/dev/null";
        FILE *pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return result;
        }
        char name[64];
        double speed = 0;
        while (std::fscanf(pipe, "%63s %lf", name, &speed) == 2) {
            result[name] = speed;
        }
        (void)pclose(pipe);
        return result;
    }();
    return speeds;
}

template <typename Work> void Measure(benchmark::State &state, const char *pillowCase, Work work) {
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double ours = Pixels * static_cast<double>(state.iterations()) / seconds / 1e6;
    state.counters["Mpix_s"] = ours;
    const auto &pillow = PillowSpeeds();
    const auto found = pillow.find(pillowCase);
    state.counters["pillow_Mpix_s"] = found != pillow.end() ? found->second : 0;
    state.counters["vs_pillow"] =
        found != pillow.end() && found->second > 0 ? ours / found->second : 0;
}

void Convolve(benchmark::State &state, std::uint32_t size, const char *pillowCase) {
    const BandFormat format = Bytes(Side, Side);
    std::vector<float> kernel(std::size_t{size} * size);
    if (size == 3) {
        const float weights[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
        for (int i = 0; i < 9; ++i) {
            kernel[i] = weights[i] / 16.0F;
        }
    } else {
        for (auto &w : kernel) {
            w = 1.0F / static_cast<float>(size * size);
        }
    }
    std::vector<std::uint8_t> out(Source().size());
    Measure(state, pillowCase, [&] {
        (void)ConvolveLines(format, kernel.data(), size, 0.0F, Source().data(), out.data());
        benchmark::DoNotOptimize(out.data());
    });
}

void Geometry(benchmark::State &state, std::uint16_t technique, bool rotate, std::uint32_t outSide,
              const char *pillowCase) {
    GeometrySetup setup{};
    const double scale = double{Side} / outSide;
    if (rotate) {
        // Output pixel (x, y) from the source rotated by 30 degrees about the centre.
        const double angle = 30.0 * 3.14159265358979323846 / 180.0;
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        const double centre = Side / 2.0;
        const double m[6] = {
            c, s, -s, c, centre - c * centre - s * centre, centre + s * centre - c * centre};
        std::copy(std::begin(m), std::end(m), setup.coefficients);
    } else {
        const double m[6] = {scale, 0, 0, scale, 0, 0};
        std::copy(std::begin(m), std::end(m), setup.coefficients);
    }
    setup.technique = technique;
    const BandFormat source = Bytes(Side, Side);
    const BandFormat output = Bytes(outSide, outSide);
    std::vector<std::uint8_t> out(std::size_t{output.pitch / 8} * outSide);
    Measure(state, pillowCase, [&] {
        (void)GeometryLines(setup, source, output, Source().data(), out.data());
        benchmark::DoNotOptimize(out.data());
    });
}

void BM_Convolve3(benchmark::State &state) {
    Convolve(state, 3, "convolve3");
}
void BM_Convolve5(benchmark::State &state) {
    Convolve(state, 5, "convolve5");
}
void BM_ScaleNearest(benchmark::State &state) {
    Geometry(state, 12, false, 1536, "scale_nearest");
}
void BM_ScaleBilinear(benchmark::State &state) {
    Geometry(state, 8, false, 1536, "scale_bilinear");
}
void BM_RotateNearest(benchmark::State &state) {
    Geometry(state, 12, true, Side, "rotate_nearest");
}
void BM_RotateBilinear(benchmark::State &state) {
    Geometry(state, 8, true, Side, "rotate_bilinear");
}
void BM_AntialiasHalf(benchmark::State &state) {
    Geometry(state, 2, false, Side / 2, "antialias_half");
}

} // namespace

BENCHMARK(BM_Convolve3)->Name("Convolve3x3_2048")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convolve5)->Name("Convolve5x5_2048")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleNearest)->Name("GeometryScaleNearest2048")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleBilinear)->Name("GeometryScaleBilinear2048")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateNearest)->Name("GeometryRotateNearest2048")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateBilinear)->Name("GeometryRotateBilinear2048")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AntialiasHalf)->Name("GeometryAntialiasHalf2048")->Unit(benchmark::kMillisecond);
