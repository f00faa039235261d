// Set-up the XIE element benchmarks share: the side of their square images, a band's format,
// planes of noise, the timing of the work beside its physical limit in the same run, and the
// number a timing script of Debian's python3 prints (how Pillow's speed is read in the same run).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include <benchmark/benchmark.h>

#include "tests/xie/elements/band_format.h"
#include "xie/protocol/xie_flo.h"

namespace xie_bench {

constexpr std::uint32_t Side = 2048;
constexpr double Pixels = double{Side} * Side;

// A Side x Side band of the class, as the element tests make them; depth 0 leaves the bits per
// sample unsaid.
inline BandFormat Band(std::uint8_t pixelClass, std::uint32_t levels, std::uint8_t depth = 0) {
    BandFormat format = ::Format(pixelClass, levels, Side, Side);
    format.depth = depth;
    return format;
}

// bytes of a fixed pseudo-random sequence from seed, each below modulo.
inline std::vector<std::uint8_t> Noise(std::size_t bytes, std::uint32_t seed,
                                       std::uint32_t modulo = 256) {
    std::vector<std::uint8_t> data(bytes);
    std::uint32_t x = seed;
    for (auto &b : data) {
        x = x * 1664525U + 1013904223U;
        b = static_cast<std::uint8_t>((x >> 24) % modulo);
    }
    return data;
}

// Seconds spent in the work and in its physical limit over a benchmark's iterations.
struct Timings {
    double work = 0;
    double limit = 0;
    // The ratio of the two speeds (the counter vs_memcpy).
    [[nodiscard]] double Ratio() const { return work > 0 ? limit / work : 0; }
};

// Megapixels per second of runs over pixels each in seconds (0 for no time).
inline double MegapixelsPerSecond(double runs, double pixels, double seconds) {
    return seconds > 0 ? runs * pixels / seconds / 1e6 : 0;
}

// Times work() and then limit() (a copy of the same bytes) in each iteration, memory clobbered
// after each. A work that gives a bool ends the run when it gives false (having set its error).
template <typename Work, typename Limit>
Timings TimeAgainstLimit(benchmark::State &state, Work work, Limit limit) {
    Timings timings;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if constexpr (std::is_same_v<decltype(work()), bool>) {
            if (!work()) {
                break;
            }
        } else {
            work();
        }
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        limit();
        benchmark::ClobberMemory();
        const auto t2 = std::chrono::steady_clock::now();
        timings.work += std::chrono::duration<double>(t1 - t0).count();
        timings.limit += std::chrono::duration<double>(t2 - t1).count();
    }
    return timings;
}

// The first number the shell command prints, or 0 when it cannot be run or prints none.
inline double CommandNumber(const std::string &command) {
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return 0;
    }
    double number = 0;
    if (std::fscanf(pipe, "%lf", &number) != 1) {
        number = 0;
    }
    (void)pclose(pipe);
    return number;
}

} // namespace xie_bench
