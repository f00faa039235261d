// The separable integer DCT pair of the codec (the flow graph of Loeffler, Ligtenberg and
// Moschytz, 12 multiplications per 8 points) with 13-bit fixed-point constants.
#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// The inverse transform on SSE2's 16-bit lanes, 8 transforms at a time. pmaddwd forms a*p + b*q
// from interleaved 16-bit pairs (a, b) in one exact 32-bit step, so each output of InversePass
// is written out as a linear form of its 8 inputs, taken two at a time: the even half from the
// pairs (in0, in4) and (in2, in6), the odd half from (in1, in7) and (in3, in5). The sums are the
// same integers the factored form computes, so the results equal the 32-bit path's bit for bit.

// Weights of the even part: e0 and e1 (from in0, in4), t3 and t2 (from in2, in6).
constexpr int kEven04[2][2] = {
    {1 << kConstBits, 1 << kConstBits   },
    {1 << kConstBits, -(1 << kConstBits)}
};
constexpr int kEven26[2][2] = {
    {kFix0541196100 + kFix0765366865, kFix0541196100                 }, // t3
    {kFix0541196100,                  kFix0541196100 - kFix1847759065}, // t2
};
// Weights of odd outputs tmp0..tmp3 on (in1, in7, in3, in5): z5 = (in1 + in3 + in5 + in7) *
// 1.175875602 spread over all four, then each output's own product and its two z terms.
constexpr int kOdd[4][4] = {
    {kFix1175875602 - kFix0899976223,                                   // tmp0 = in7 * 0.298 - z1 * 0.899 - z3 * 1.961 + z5
     kFix0298631336 - kFix0899976223 - kFix1961570560 + kFix1175875602,
     kFix1175875602 - kFix1961570560,                                                                                                         kFix1175875602                 },
    {kFix1175875602 - kFix0390180644,                                   // tmp1 = in5 * 2.053 - z2 * 2.562 - z4 * 0.390 + z5
     kFix1175875602,                                                    kFix1175875602 - kFix2562915447,
     kFix2053119869 - kFix2562915447 - kFix0390180644 + kFix1175875602                                                                                                       },
    {kFix1175875602,                                                    // tmp2 = in3 * 3.072 - z2 * 2.562 - z3 * 1.961 + z5
     kFix1175875602 - kFix1961570560,
     kFix3072711026 - kFix2562915447 - kFix1961570560 + kFix1175875602,
     kFix1175875602 - kFix2562915447                                                                                                                                         },
    {kFix1501321110 - kFix0899976223 - kFix0390180644 + kFix1175875602, // tmp3 = in1 * 1.501
     kFix1175875602 - kFix0899976223, // - z1 * 0.899 - z4 * 0.390 + z5
     kFix1175875602,              kFix1175875602 - kFix0390180644},
};

constexpr bool FitsLane(int weight) {
    return weight >= -32767 && weight <= 32767;
}
constexpr bool WeightsFitLanes() {
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            if (!FitsLane(kEven04[i][j]) || !FitsLane(kEven26[i][j])) {
                return false;
            }
        }
    }
    for (const auto &row : kOdd) {
        for (int w : row) {
            if (!FitsLane(w)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(WeightsFitLanes());

constexpr int Abs(int v) {
    return v < 0 ? -v : v;
}
// The largest sum of weight magnitudes of any output: output k pairs e0/e1 with t3/t2 and one
// odd tmp, whose inputs are disjoint, so every partial sum the pass forms is bounded by it too.
constexpr std::int64_t Gain16() {
    std::int64_t worst = 0;
    const int evenOf[4][2] = {
        {0, 0},
        {1, 1},
        {1, 1},
        {0, 0}
    }; // (e row, t row) of outputs 0..3
    const int oddOf[4] = {3, 2, 1, 0};
    for (int k = 0; k < 4; ++k) {
        std::int64_t sum = 0;
        for (int j = 0; j < 2; ++j) {
            sum += Abs(kEven04[evenOf[k][0]][j]) + Abs(kEven26[evenOf[k][1]][j]);
        }
        for (int w : kOdd[oddOf[k]]) {
            sum += Abs(w);
        }
        worst = std::max(worst, sum);
    }
    return worst;
}
constexpr std::int64_t kGain16 = Gain16();
static_assert(kGain16 <= kMaxGain);
// The first pass's outputs must fit the 16-bit lanes of the second: coefficients up to
// kCoefLimit16 give at most 32767 after the descale. Within that, the second pass's sums (inputs
// at most 32767) stay inside 32 bits.
constexpr std::int32_t kCoefLimit16 =
    static_cast<std::int32_t>((std::int64_t{32767} * 2048 + 1023) / kGain16);
static_assert(((kGain16 * kCoefLimit16 + (1 << 10)) >> 11) <= 32767);
static_assert(kGain16 * 32768 + (1 << 17) < (std::int64_t{1} << 31));

// A pmaddwd operand holding weight p for the first of each pair and q for the second.
inline __m128i PairWeights(int p, int q) {
    return _mm_set1_epi32(static_cast<int>((static_cast<std::uint32_t>(q) << 16) |
                                           (static_cast<std::uint32_t>(p) & 0xffffU)));
}

// The 8x8 transpose of 16-bit values: rows[i] lane j becomes rows[j] lane i.
inline void Transpose16(__m128i *rows) {
    const __m128i a0 = _mm_unpacklo_epi16(rows[0], rows[1]);
    const __m128i a1 = _mm_unpackhi_epi16(rows[0], rows[1]);
    const __m128i a2 = _mm_unpacklo_epi16(rows[2], rows[3]);
    const __m128i a3 = _mm_unpackhi_epi16(rows[2], rows[3]);
    const __m128i a4 = _mm_unpacklo_epi16(rows[4], rows[5]);
    const __m128i a5 = _mm_unpackhi_epi16(rows[4], rows[5]);
    const __m128i a6 = _mm_unpacklo_epi16(rows[6], rows[7]);
    const __m128i a7 = _mm_unpackhi_epi16(rows[6], rows[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2);
    const __m128i b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3);
    const __m128i b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6);
    const __m128i b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7);
    const __m128i b7 = _mm_unpackhi_epi32(a5, a7);
    rows[0] = _mm_unpacklo_epi64(b0, b4);
    rows[1] = _mm_unpackhi_epi64(b0, b4);
    rows[2] = _mm_unpacklo_epi64(b1, b5);
    rows[3] = _mm_unpackhi_epi64(b1, b5);
    rows[4] = _mm_unpacklo_epi64(b2, b6);
    rows[5] = _mm_unpackhi_epi64(b2, b6);
    rows[6] = _mm_unpacklo_epi64(b3, b7);
    rows[7] = _mm_unpackhi_epi64(b3, b7);
}

// Four of the eight transforms (the pairs of one half), in 32 bits, descaled by kShift.
template <int kShift>
inline void InverseHalf16(__m128i p04, __m128i p26, __m128i p17, __m128i p35, __m128i *out) {
    const __m128i e0 = _mm_madd_epi16(p04, PairWeights(kEven04[0][0], kEven04[0][1]));
    const __m128i e1 = _mm_madd_epi16(p04, PairWeights(kEven04[1][0], kEven04[1][1]));
    const __m128i t3 = _mm_madd_epi16(p26, PairWeights(kEven26[0][0], kEven26[0][1]));
    const __m128i t2 = _mm_madd_epi16(p26, PairWeights(kEven26[1][0], kEven26[1][1]));
    __m128i odd[4];
    for (int k = 0; k < 4; ++k) {
        odd[k] = _mm_add_epi32(_mm_madd_epi16(p17, PairWeights(kOdd[k][0], kOdd[k][1])),
                               _mm_madd_epi16(p35, PairWeights(kOdd[k][2], kOdd[k][3])));
    }
    const __m128i round = _mm_set1_epi32(1 << (kShift - 1));
    const __m128i even[4] = {
        _mm_add_epi32(_mm_add_epi32(e0, t3), round), // tmp10
        _mm_add_epi32(_mm_add_epi32(e1, t2), round), // tmp11
        _mm_add_epi32(_mm_sub_epi32(e1, t2), round), // tmp12
        _mm_add_epi32(_mm_sub_epi32(e0, t3), round), // tmp13
    };
    for (int k = 0; k < 4; ++k) {
        out[k] = _mm_srai_epi32(_mm_add_epi32(even[k], odd[3 - k]), kShift);
        out[7 - k] = _mm_srai_epi32(_mm_sub_epi32(even[k], odd[3 - k]), kShift);
    }
}

// As InverseHalf16 when inputs 4-7 are zero: p00 and p20 pair in0 and in2 with zero, p13 pairs
// in1 with in3, so that each odd output takes one pmaddwd. The sums are the same integers.
template <int kShift>
inline void InverseHalf16Upper0(__m128i p00, __m128i p20, __m128i p13, __m128i *out) {
    const __m128i e = _mm_madd_epi16(p00, PairWeights(kEven04[0][0], 0)); // e0 = e1
    const __m128i t3 = _mm_madd_epi16(p20, PairWeights(kEven26[0][0], 0));
    const __m128i t2 = _mm_madd_epi16(p20, PairWeights(kEven26[1][0], 0));
    __m128i odd[4];
    for (int k = 0; k < 4; ++k) {
        odd[k] = _mm_madd_epi16(p13, PairWeights(kOdd[k][0], kOdd[k][2]));
    }
    const __m128i round = _mm_set1_epi32(1 << (kShift - 1));
    const __m128i even[4] = {
        _mm_add_epi32(_mm_add_epi32(e, t3), round), // tmp10
        _mm_add_epi32(_mm_add_epi32(e, t2), round), // tmp11
        _mm_add_epi32(_mm_sub_epi32(e, t2), round), // tmp12
        _mm_add_epi32(_mm_sub_epi32(e, t3), round), // tmp13
    };
    for (int k = 0; k < 4; ++k) {
        out[k] = _mm_srai_epi32(_mm_add_epi32(even[k], odd[3 - k]), kShift);
        out[7 - k] = _mm_srai_epi32(_mm_sub_epi32(even[k], odd[3 - k]), kShift);
    }
}

// One pass: in[k] holds input k of 8 transforms (one per lane); out[k] receives output k. Within
// the limits above every result fits 16 bits, so the saturating pack is exact.
// With highZero the transforms of lanes 4-7 have only zero inputs: their outputs are 0 (the
// rounding term is below one unit of the shift), so they are not computed. With upperZero
// inputs 4-7 are zero in every lane.
template <int kShift, bool highZero = false, bool upperZero = false>
inline void InversePass16(const __m128i *in, __m128i *out) {
    __m128i low[kDctSize];
    __m128i high[kDctSize];
    const __m128i zero = _mm_setzero_si128();
    if constexpr (upperZero) {
        InverseHalf16Upper0<kShift>(_mm_unpacklo_epi16(in[0], zero),
                                    _mm_unpacklo_epi16(in[2], zero),
                                    _mm_unpacklo_epi16(in[1], in[3]), low);
    } else {
        InverseHalf16<kShift>(_mm_unpacklo_epi16(in[0], in[4]), _mm_unpacklo_epi16(in[2], in[6]),
                              _mm_unpacklo_epi16(in[1], in[7]), _mm_unpacklo_epi16(in[3], in[5]),
                              low);
    }
    if constexpr (highZero) {
        for (__m128i &h : high) {
            h = zero;
        }
    } else if constexpr (upperZero) {
        InverseHalf16Upper0<kShift>(_mm_unpackhi_epi16(in[0], zero),
                                    _mm_unpackhi_epi16(in[2], zero),
                                    _mm_unpackhi_epi16(in[1], in[3]), high);
    } else {
        InverseHalf16<kShift>(_mm_unpackhi_epi16(in[0], in[4]), _mm_unpackhi_epi16(in[2], in[6]),
                              _mm_unpackhi_epi16(in[1], in[7]), _mm_unpackhi_epi16(in[3], in[5]),
                              high);
    }
    for (int k = 0; k < kDctSize; ++k) {
        out[k] = _mm_packs_epi32(low[k], high[k]);
    }
}

// The whole block on the 16-bit path when every coefficient is within kCoefLimit16; returns
// false (nothing written) otherwise. A block with only its DC term is a constant.
bool InverseDct16(const JpegCoef *coefficients, JpegSampleRow *output, std::uint32_t column) {
    __m128i rows[kDctSize];
    // c + limit (wrapping) is at most 2 * limit, as an unsigned value, exactly when |c| <= limit.
    const __m128i limit = _mm_set1_epi16(kCoefLimit16);
    const __m128i span = _mm_set1_epi16(2 * kCoefLimit16);
    __m128i outside = _mm_setzero_si128();
    __m128i ac = _mm_setzero_si128();
    __m128i lower = _mm_setzero_si128(); // coefficient rows 4-7
    __m128i any = _mm_setzero_si128();   // lanes 4-7: coefficient columns 4-7
    for (int k = 0; k < kDctSize; ++k) {
        rows[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coefficients + k * kDctSize));
        outside = _mm_or_si128(outside, _mm_subs_epu16(_mm_add_epi16(rows[k], limit), span));
        ac = _mm_or_si128(ac, k == 0 ? _mm_insert_epi16(rows[0], 0, 0) : rows[k]);
        any = _mm_or_si128(any, rows[k]);
        if (k >= kDctSize / 2) {
            lower = _mm_or_si128(lower, rows[k]);
        }
    }
    const __m128i zero = _mm_setzero_si128();
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(outside, zero)) != 0xffff) {
        return false;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(ac, zero)) == 0xffff) {
        // The first pass gives 4 * dc in the top row, the second (4 * dc * 2^13) / 2^18.
        const int dc = std::clamp(Descale(int{coefficients[0]}, 3) + 128, 0, 255);
        for (int y = 0; y < kDctSize; ++y) {
            std::memset(output[y] + column, dc, kDctSize);
        }
        return true;
    }
    Transpose16(rows); // rows[k] lane y: coefficient k of row y
    __m128i workspace[kDctSize];
    // Smooth images mostly have their coefficients in the top left corner: zero lower rows
    // give zero first-pass rows and zero second-pass inputs 4-7, zero right columns zero
    // first-pass inputs 4-7.
    const bool lowerZero = _mm_movemask_epi8(_mm_cmpeq_epi16(lower, zero)) == 0xffff;
    const bool rightZero = (_mm_movemask_epi8(_mm_cmpeq_epi16(any, zero)) & 0xff00) == 0xff00;
    constexpr int kShift1 = kConstBits - kPass1Bits;
    if (lowerZero && rightZero) {
        InversePass16<kShift1, true, true>(rows, workspace);
    } else if (lowerZero) {
        InversePass16<kShift1, true>(rows, workspace);
    } else if (rightZero) {
        InversePass16<kShift1, false, true>(rows, workspace);
    } else {
        InversePass16<kShift1>(rows, workspace);
    }
    Transpose16(workspace); // workspace[k] lane x: column x of workspace row k
    __m128i results[kDctSize];
    constexpr int kShift2 = kConstBits + kPass1Bits + 3;
    if (lowerZero) {
        InversePass16<kShift2, false, true>(workspace, results);
    } else {
        InversePass16<kShift2>(workspace, results);
    }
    const __m128i levelShift = _mm_set1_epi16(128);
    for (int y = 0; y < kDctSize; ++y) {
        // Results outside the sample range (rounding at the ends) saturate in the pack.
        const __m128i v = _mm_add_epi16(results[y], levelShift);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(output[y] + column), _mm_packus_epi16(v, v));
    }
    return true;
}
#endif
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
#if defined(__SSE2__)
    if (InverseDct16(coefficients, output, column)) {
        return;
    }
#endif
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
