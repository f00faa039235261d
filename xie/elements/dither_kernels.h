// The per-band state and kernels of the Dither element, open to the unit tests and the
// benchmark so that lines can go through exactly the routines a flo runs.
#pragma once

#include <cstdint>

#include "xie/protocol/xie_flo.h"

struct DitherBand;

// One line of error diffusion: reads the previous error line, writes the current one (the
// caller swaps them between lines).
using DiffusionKernel = void (*)(const std::uint8_t *in, std::uint8_t *out, DitherBand &band);
// Two consecutive lines of error diffusion at once (see DiffuseLinePair); false when an error
// left the range the kernel serves, with nothing of the band's state changed.
using DiffusionPairKernel = bool (*)(const std::uint8_t *in0, const std::uint8_t *in1,
                                     std::uint8_t *out0, std::uint8_t *out1, DitherBand &band);
// One line of ordered dither; y is the output line number.
using OrderedKernel = void (*)(const std::uint8_t *in, std::uint8_t *out, DitherBand &band,
                               std::uint32_t y);

// The most rows an ordered band cycles through and the columns of one expanded row: every
// stored pattern is at most 16 columns wide (a power of two), so 16 thresholds in a row repeat
// along the whole line.
constexpr std::uint32_t DitherPeriod = 16;

struct DitherBand {
    DiffusionKernel diffusion = nullptr;
    OrderedKernel ordered = nullptr;
    // Error diffusion: two error lines of width + 2 entries (entry x + 1 for column x), the
    // output step between levels and its half and inverse.
    float *previous = nullptr;
    float *current = nullptr;
    float step = 0;
    float inverse = 0;
    float half = 0;
    std::uint32_t outputMax = 0;
    // Error diffusion in double: the error line last written with every entry in the range
    // where double sums are exact (null when none is); the double path runs a line only when
    // that line is the previous one. lowest is the level-1 boundary of two-level outputs: the
    // least sum the extended-precision rounding takes to level 1.
    const float *exactLine = nullptr;
    bool doublePath = false;
    double lowest = 0;
    // Two-level outputs of byte and pair inputs can take two lines at once through a third
    // error line (allocated like the other two when the kernel is set).
    DiffusionPairKernel diffusionPair = nullptr;
    float *spare = nullptr;
    // Ordered: the threshold matrix (rows x columns as stored), the fixed-point shift and scale.
    std::uint32_t *matrix = nullptr;
    std::uint32_t rows = 0;
    std::uint32_t columns = 0;
    std::uint32_t shift = 0;
    std::uint32_t scale = 0;
    std::uint32_t width = 0;
    std::uint8_t outputClass = 0;
    std::uint32_t outputPitchBytes = 0;
    bool passThrough = false; // equal levels: the band is passed on unchanged
    // Ordered, per line: the thresholds of 16 columns from the line's starting column, for the
    // cycle of lines (2 x rows when the stored pattern is half as tall as wide, else rows), and
    // for bit outputs of byte and pair inputs the same as sample bounds: the bit is set exactly
    // when the sample exceeds its bound (valid when k v + t cannot wrap).
    std::uint32_t cycle = 0;
    bool bounded = false;
    std::uint32_t lineThresholds[DitherPeriod][DitherPeriod] = {};
    std::uint16_t lineBounds[DitherPeriod][DitherPeriod] = {};
    std::uint8_t lineByteBounds[DitherPeriod][DitherPeriod] = {};
};

// Chooses the error-diffusion kernel and the step for in -> out (the caller allocates the error
// lines unless the band passes through); false when the class pair has no kernel.
bool SetUpDiffusionBand(DitherBand &band, const BandFormat &in, const BandFormat &out);
// Error diffusion of two consecutive lines, leaving the band as two single-line calls (each
// followed by the swap of the error lines) would: through the two-line kernel when the band
// has one, a spare line and a previous line in its exact range, else one line at a time.
void DiffuseLinePair(DitherBand &band, const std::uint8_t *in0, const std::uint8_t *in1,
                     std::uint8_t *out0, std::uint8_t *out1);
// Chooses the ordered kernel and builds the matrix for the threshold order: 1, 0 when the matrix
// cannot be allocated, -1 when the class pair has no kernel.
int SetUpOrderedBand(DitherBand &band, const BandFormat &in, const BandFormat &out,
                     std::uint8_t order);
// Frees what the band holds (error lines and matrix through the XIE allocator).
void FreeDitherBand(DitherBand &band);
