// The run-time halves of the band, Compare and Blend elements: their operation vectors and
// Blend's analyse routine (named by AnalyzeTable), and the few pieces of their kernels that the
// unit tests reach directly.
#pragma once

#include <cstdint>

#include "xie/protocol/xie_protocol.h"

extern const ElementOps BandCombineVector;
extern const ElementOps BandExtractVector;
extern const ElementOps BandSelectVector;
int AnalyzeBlend(PhotofloPtr flo, ElementPtr element);
extern const ElementOps CompareVector;

// A Blend result of an integer class: truncated toward zero through 64 bits (NaN gives 0,
// values past the 64-bit range its limits), then the low bits of the sample kept.
template <typename Sample> [[nodiscard]] Sample BlendStore(double value);

// The integer form of a Compare constant for a band of the levels (0 stands for 2^32): 0 at or
// below 0, levels - 1 at or above levels, else rounded half up and limited to levels - 1.
[[nodiscard]] std::uint32_t CompareIntegerConstant(double constant, std::uint32_t levels);

// One entry of a BandExtract table: trunc(64 k c) in 6-bit fixed point, saturating at the
// 32-bit limits.
[[nodiscard]] std::int32_t BandExtractTableEntry(std::uint32_t k, double coefficient);

// BandExtract's choice of path for one set of formats and parameters, as a run makes it at
// initialize; for the benchmarks. Null when the element would refuse them.
struct BandExtractRunPrivate;
[[nodiscard]] BandExtractRunPrivate *NewBandExtractPlan(const BandFormat *input,
                                                        const BandFormat &output,
                                                        const double *coefficient, double bias);
// One output line from the three input lines (top: the output's levels - 1).
void BandExtractPlanLine(const BandExtractRunPrivate *plan, std::uint8_t *out,
                         const std::uint8_t *const *lines, std::uint32_t width, std::uint32_t top);
[[nodiscard]] bool BandExtractPlanPacked(const BandExtractRunPrivate *plan);
void FreeBandExtractPlan(BandExtractRunPrivate *plan);

// One whole line through the kernel a run would choose (class, operator, constant), for the
// benchmarks: Compare against a constant; Blend with a constant or a second source.
void CompareConstantLine(std::uint8_t pixelClass, std::uint8_t op, std::uint32_t levels,
                         double constant, const std::uint8_t *source, std::uint32_t *out,
                         std::uint32_t width);
void BlendConstantLine(std::uint8_t pixelClass, double alpha, double constant,
                       const std::uint8_t *source, std::uint8_t *out, std::uint32_t width);
void BlendSourcesLine(std::uint8_t pixelClass, double alpha, const std::uint8_t *first,
                      const std::uint8_t *second, std::uint8_t *out, std::uint32_t width);
