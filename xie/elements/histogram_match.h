// The level mapping of the MatchHistogram element, open to the unit tests: histogram counts in,
// the level each source level maps to out.
#pragma once

#include <cstdint>

// The weights of the requested histogram shape over n levels: technique 2 flat, 4 Gaussian
// (a = mean, b = sigma), 6 hyperbolic (a = constant, reversed when the factor is nonzero).
// Weights that are not finite count as 0.
void HistogramShape(std::uint16_t technique, double a, double b, std::uint32_t factor, float *p,
                    std::uint32_t n);
// Replaces the n counts of table by the mapping to the shape p: the first level whose
// cumulative shape lies nearest each level's cumulative count, searched forwards only.
void MatchHistogramMatch(std::uint32_t *table, const float *p, std::uint32_t n);
