// Lines through the kernels of Point, Constrain and Unconstrain exactly as the elements run them
// (one set-up, then every line), for checks of the rounding and index rules that a whole flo cannot
// isolate and for measuring the kernels. Each takes the format's height lines of its pitch.
#pragma once

#include <cstdint>

#include "xie/protocol/xie_flo.h"

struct ColorRGB;
struct ConvertFromIndexPrivate;

struct ClipScaleBlock;

// Point band by band: the samples of in (lines of the source format) through the table
// (tableBytes bytes, entries of the output's sample width) into out (lines of the output
// format).
void PointLookupLines(const BandFormat &source, const BandFormat &output, const std::uint8_t *table,
                      std::uint64_t tableBytes, const void *in, void *out);

// Constrain with technique 2 (CLIP-SCALE, with params) or 4 (HARD-CLIP) from the input format
// to the output format, for band index band; false when the combination has no kernel (the
// element passes such a band's strips on unchanged).
bool ConstrainLines(std::uint16_t technique, const BandFormat &input, const BandFormat &output,
                    const ClipScaleBlock *params, int band, const void *in, void *out);

// Unconstrain: lines of the input format into float lines of width samples each (the output
// pitch); false for input the element refuses (unconstrained).
bool UnconstrainLines(const BandFormat &input, const void *in, float *out);

// The cube root of the CIELAB conversions by Newton's iteration (sign kept, 0 for 0).
[[nodiscard]] double XieCubeRoot(double v);

// ConvertToRGB (toRgb) or ConvertFromRGB with the technique's number and parameter block (a
// CieBlock or YccBlock) from three bands of the in formats into the out formats, every line,
// exactly as the element runs them. False when a staging buffer cannot be allocated.
bool ConvertRGBLines(bool toRgb, std::uint16_t technique, const void *params,
                     const BandFormat in[3], const BandFormat out[3], const void *const src[3],
                     void *const dst[3]);

// ConvertFromIndex of the definition's colormap description with the n colours a query gave
// (n a power of two) from index lines of the in format into bands (1 or 3) output lines of the
// out format. False when the element has no kernel for the classes or the visual class.
bool ConvertFromIndexLines(const ConvertFromIndexPrivate &def, const ColorRGB *colours,
                           std::uint32_t n, const BandFormat &in, const BandFormat &out,
                           std::uint8_t bands, const void *src, void *const dst[3]);
