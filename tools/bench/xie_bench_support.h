// Set-up the XIE element benchmarks share: the side of their square images, a band's format,
// planes of noise, and the number a timing script of Debian's python3 prints (how Pillow's speed
// is read in the same run).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
