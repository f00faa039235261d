// Geometry and Convolve lines outside a flo, exactly as the elements compute them (one set-up,
// then every line), for checks of the sampling and rounding rules and for measuring the kernels.
#pragma once

#include <cstdint>

#include "xie/protocol/xie_flo.h"

// One band's resampling: the six coefficients a, b, c, d, tx, ty, the band's constant and the
// sampling technique (2 ANTIALIAS, 8 BILINEAR-INTERPOLATION, 10 GAUSSIAN, else nearest
// neighbour) with the GAUSSIAN parameters.
struct GeometrySetup {
    double coefficients[6];
    double constant;
    std::uint16_t technique;
    double sigma;
    double normalize;
    std::uint32_t radius;
    bool simple;
};

// Resamples the lines of in (source format, whole image) into out (output format's height lines
// of its pitch); false for data that is not pixels or when memory runs out.
bool GeometryLines(const GeometrySetup &setup, const BandFormat &source, const BandFormat &output,
                   const void *in, void *out);

// Convolve without a domain: the lines of in (the format's height lines of its pitch) through the
// size x size kernel (row by row) with the edge constant into out (same format); false for bit
// data, an even size or when memory runs out.
bool ConvolveLines(const BandFormat &format, const float *kernel, std::uint32_t size,
                   float constant, const void *in, void *out);
