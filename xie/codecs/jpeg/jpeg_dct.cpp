// The separable integer DCT pair of the codec (the flow graph of Loeffler, Ligtenberg and
// Moschytz, 12 multiplications per 8 points) with 13-bit fixed-point constants.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "xie/codecs/jpeg/jpeg.h"

namespace {

constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;

constexpr std::int32_t kFix0298631336 = 2446;
constexpr std::int32_t kFix0390180644 = 3196;
constexpr std::int32_t kFix0541196100 = 4433;
constexpr std::int32_t kFix0765366865 = 6270;
constexpr std::int32_t kFix0899976223 = 7373;
constexpr std::int32_t kFix1175875602 = 9633;
constexpr std::int32_t kFix1501321110 = 12299;
constexpr std::int32_t kFix1847759065 = 15137;
constexpr std::int32_t kFix1961570560 = 16069;
constexpr std::int32_t kFix2053119869 = 16819;
constexpr std::int32_t kFix2562915447 = 20995;
constexpr std::int32_t kFix3072711026 = 25172;

// Divides by 2^n rounding to nearest (an arithmetic shift, so halves round up).
template <typename T> constexpr T Descale(T x, int n) {
    return (x + (1 << (n - 1))) >> n;
}

// One 8-point forward transform; data[0], data[stride], ... hold the 8 inputs and receive the
// outputs. The first pass keeps kPass1Bits of fraction; the second removes them and the
// factor 8 of the unnormalised transform, giving true T.81 coefficients.
template <bool kFirstPass> void ForwardPass(std::int32_t *data, int stride) {
    constexpr int kShiftEven = kFirstPass ? -kPass1Bits : kPass1Bits + 3;
    constexpr int kShiftOdd = kFirstPass ? kConstBits - kPass1Bits : kConstBits + kPass1Bits + 3;
    std::int32_t *d = data;
    std::int32_t tmp0 = d[0] + d[7 * stride];
    std::int32_t tmp7 = d[0] - d[7 * stride];
    std::int32_t tmp1 = d[stride] + d[6 * stride];
    std::int32_t tmp6 = d[stride] - d[6 * stride];
    std::int32_t tmp2 = d[2 * stride] + d[5 * stride];
    std::int32_t tmp5 = d[2 * stride] - d[5 * stride];
    std::int32_t tmp3 = d[3 * stride] + d[4 * stride];
    std::int32_t tmp4 = d[3 * stride] - d[4 * stride];

    std::int32_t tmp10 = tmp0 + tmp3;
    std::int32_t tmp13 = tmp0 - tmp3;
    std::int32_t tmp11 = tmp1 + tmp2;
    std::int32_t tmp12 = tmp1 - tmp2;
    if constexpr (kShiftEven < 0) {
        d[0] = (tmp10 + tmp11) * (1 << -kShiftEven);
        d[4 * stride] = (tmp10 - tmp11) * (1 << -kShiftEven);
    } else {
        d[0] = Descale(tmp10 + tmp11, kShiftEven);
        d[4 * stride] = Descale(tmp10 - tmp11, kShiftEven);
    }
    std::int32_t z1 = (tmp12 + tmp13) * kFix0541196100;
    d[2 * stride] = Descale(z1 + tmp13 * kFix0765366865, kShiftOdd);
    d[6 * stride] = Descale(z1 - tmp12 * kFix1847759065, kShiftOdd);

    z1 = tmp4 + tmp7;
    std::int32_t z2 = tmp5 + tmp6;
    std::int32_t z3 = tmp4 + tmp6;
    std::int32_t z4 = tmp5 + tmp7;
    std::int32_t z5 = (z3 + z4) * kFix1175875602;
    tmp4 *= kFix0298631336;
    tmp5 *= kFix2053119869;
    tmp6 *= kFix3072711026;
    tmp7 *= kFix1501321110;
    z1 *= -kFix0899976223;
    z2 *= -kFix2562915447;
    z3 = z3 * -kFix1961570560 + z5;
    z4 = z4 * -kFix0390180644 + z5;
    d[7 * stride] = Descale(tmp4 + z1 + z3, kShiftOdd);
    d[5 * stride] = Descale(tmp5 + z2 + z4, kShiftOdd);
    d[3 * stride] = Descale(tmp6 + z2 + z3, kShiftOdd);
    d[stride] = Descale(tmp7 + z1 + z4, kShiftOdd);
}

// One 8-point inverse transform from in[0], in[stride], ... into out[0], out[outStride], ..., in
// arithmetic of type T. The caller picks 32 bits when the inputs are small enough for no product or
// sum to overflow, and 64 bits otherwise (coefficients from the stream may be anything 16 bits
// hold); both give the same results wherever 32 bits suffice.
template <typename T, int kShift, typename In>
void InversePass(const In *in, int stride, T *out, int outStride) {
    T z2 = in[2 * stride];
    T z3 = in[6 * stride];
    T z1 = (z2 + z3) * kFix0541196100;
    T tmp2 = z1 - z3 * kFix1847759065;
    T tmp3 = z1 + z2 * kFix0765366865;
    T tmp0 = (T(in[0]) + T(in[4 * stride])) * (1 << kConstBits);
    T tmp1 = (T(in[0]) - T(in[4 * stride])) * (1 << kConstBits);
    T tmp10 = tmp0 + tmp3;
    T tmp13 = tmp0 - tmp3;
    T tmp11 = tmp1 + tmp2;
    T tmp12 = tmp1 - tmp2;

    tmp0 = in[7 * stride];
    tmp1 = in[5 * stride];
    tmp2 = in[3 * stride];
    tmp3 = in[stride];
    z1 = tmp0 + tmp3;
    z2 = tmp1 + tmp2;
    z3 = tmp0 + tmp2;
    T z4 = tmp1 + tmp3;
    T z5 = (z3 + z4) * kFix1175875602;
    tmp0 *= kFix0298631336;
    tmp1 *= kFix2053119869;
    tmp2 *= kFix3072711026;
    tmp3 *= kFix1501321110;
    z1 *= -kFix0899976223;
    z2 *= -kFix2562915447;
    z3 = z3 * -kFix1961570560 + z5;
    z4 = z4 * -kFix0390180644 + z5;
    tmp0 += z1 + z3;
    tmp1 += z2 + z4;
    tmp2 += z2 + z3;
    tmp3 += z1 + z4;

    out[0] = Descale(tmp10 + tmp3, kShift);
    out[7 * outStride] = Descale(tmp10 - tmp3, kShift);
    out[1 * outStride] = Descale(tmp11 + tmp2, kShift);
    out[6 * outStride] = Descale(tmp11 - tmp2, kShift);
    out[2 * outStride] = Descale(tmp12 + tmp1, kShift);
    out[5 * outStride] = Descale(tmp12 - tmp1, kShift);
    out[3 * outStride] = Descale(tmp13 + tmp0, kShift);
    out[4 * outStride] = Descale(tmp13 - tmp0, kShift);
}

// Every value InversePass forms is a linear form of its 8 inputs whose coefficients'
// magnitudes add up to at most 61214 (the largest are the outputs'). Dequantised coefficients
// are 16-bit values, so the first pass never overflows 32 bits; the second does not when its
// inputs are at most kInputLimit32 in magnitude, which the first pass's outputs are whenever
// the coefficients are at most kCoefLimit32 (all real images with usual tables).
constexpr std::int64_t kMaxGain = 61214;
constexpr std::int32_t kInputLimit32 = 35000;
constexpr std::int32_t kCoefLimit32 = 1170;
static_assert(kMaxGain * 32768 + (1 << 10) < (std::int64_t{1} << 31));
static_assert(kMaxGain * kInputLimit32 + (1 << 17) < (std::int64_t{1} << 31));
static_assert(((kMaxGain * kCoefLimit32 + (1 << 10)) >> 11) <= kInputLimit32);

// Four 32-bit lanes, and four bytes (the compiler's generic vectors: SIMD where the target has
// it).
using Lanes = std::int32_t __attribute__((vector_size(16)));
using LaneBytes = std::uint8_t __attribute__((vector_size(4)));

bool WithinLimit32(const JpegCoef *coefficients) {
    int low = 0;
    int high = 0;
    for (int i = 0; i < kDctSize2; ++i) {
        low = std::min<int>(low, coefficients[i]);
        high = std::max<int>(high, coefficients[i]);
    }
    return low >= -kCoefLimit32 && high <= kCoefLimit32;
}

// The two passes over one block: rows into workspace in 32 bits, keeping kPass1Bits of
// fraction, then columns into the samples. A row whose AC inputs are all zero, or (on the 64-bit
// path) a block whose first pass left only the top row, is constant and needs no transform.
void RowPass(const JpegCoef *coefficients, std::int32_t *workspace) {
    for (int y = 0; y < kDctSize; ++y) {
        const JpegCoef *c = coefficients + y * kDctSize;
        std::int32_t *w = workspace + y * kDctSize;
        if ((c[1] | c[2] | c[3] | c[4] | c[5] | c[6] | c[7]) == 0) {
            std::fill(w, w + kDctSize, std::int32_t{c[0]} * (1 << kPass1Bits));
            continue;
        }
        InversePass<std::int32_t, kConstBits - kPass1Bits>(c, 1, w, 1);
    }
}

// The second pass for any workspace, one column at a time (the 64-bit path).
template <typename T>
void ColumnPass(const T *workspace, JpegSampleRow *output, std::uint32_t column) {
    T results[kDctSize2];
    bool acZero = true;
    for (int i = kDctSize; i < kDctSize2; ++i) {
        acZero = acZero && workspace[i] == 0;
    }
    if (acZero) {
        for (int x = 0; x < kDctSize; ++x) {
            results[x] = Descale(workspace[x], kPass1Bits + 3);
        }
        for (int y = 1; y < kDctSize; ++y) {
            std::copy(results, results + kDctSize, results + y * kDctSize);
        }
    } else {
        for (int x = 0; x < kDctSize; ++x) {
            InversePass<T, kConstBits + kPass1Bits + 3>(workspace + x, kDctSize, results + x,
                                                        kDctSize);
        }
    }
    for (int y = 0; y < kDctSize; ++y) {
        JpegSample *row = output[y] + column;
        for (int x = 0; x < kDctSize; ++x) {
            // Results outside the sample range (rounding at the ends, or corrupt data)
            // saturate.
            row[x] =
                static_cast<JpegSample>(std::clamp<T>(results[y * kDctSize + x] + 128, 0, 255));
        }
    }
}

// The second pass in 32 bits, 4 columns at a time: element i of each vector belongs to
// column half + i, so the vectors are parts of the workspace's rows.
void ColumnPass32(const std::int32_t *workspace, JpegSampleRow *output, std::uint32_t column) {
    constexpr int kLanes = sizeof(Lanes) / sizeof(std::int32_t);
    for (int half = 0; half < kDctSize; half += kLanes) {
        Lanes rows[kDctSize];
        for (int k = 0; k < kDctSize; ++k) {
            std::memcpy(&rows[k], workspace + k * kDctSize + half, sizeof(Lanes));
        }
        Lanes results[kDctSize];
        InversePass<Lanes, kConstBits + kPass1Bits + 3>(rows, 1, results, 1);
        for (int y = 0; y < kDctSize; ++y) {
            // Results outside the sample range (rounding at the ends) saturate.
            Lanes v = results[y] + 128;
            v = v < 0 ? 0 : v;
            v = v > 255 ? 255 : v;
            const LaneBytes bytes = __builtin_convertvector(v, LaneBytes);
            std::memcpy(output[y] + column + half, &bytes, sizeof bytes);
        }
    }
}

} // namespace

void ForwardDct8x8(const JpegSample *const *rows, std::uint32_t column, std::int32_t *out) {
    for (int y = 0; y < kDctSize; ++y) {
        const JpegSample *row = rows[y] + column;
        std::int32_t *d = out + y * kDctSize;
        for (int x = 0; x < kDctSize; ++x) {
            d[x] = static_cast<std::int32_t>(row[x]) - 128;
        }
        ForwardPass<true>(d, 1);
    }
    for (int x = 0; x < kDctSize; ++x) {
        ForwardPass<false>(out + x, kDctSize);
    }
}

void InverseDct8x8(const JpegCoef *coefficients, JpegSampleRow *output, std::uint32_t column) {
    std::int32_t workspace[kDctSize2];
    RowPass(coefficients, workspace);
    if (WithinLimit32(coefficients)) {
        ColumnPass32(workspace, output, column);
        return;
    }
    // Extreme coefficients (very coarse quantisation or corrupt data).
    std::int64_t wide[kDctSize2];
    std::copy(workspace, workspace + kDctSize2, wide);
    ColumnPass(wide, output, column);
}
