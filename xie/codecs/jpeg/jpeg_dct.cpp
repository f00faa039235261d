// The separable integer DCT pair of the codec (the flow graph of Loeffler, Ligtenberg and
// Moschytz, 12 multiplications per 8 points) with 13-bit fixed-point constants.
#include <algorithm>
#include <cstdint>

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
    return (x + (T{1} << (n - 1))) >> n;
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

// One 8-point inverse transform from in[0], in[stride], ... into out[0..7]. Products are
// formed in 64 bits: the coefficients come from the stream and may be anything 16 bits hold.
template <int kShift> void InversePass(const std::int64_t *in, int stride, std::int64_t *out) {
    std::int64_t z2 = in[2 * stride];
    std::int64_t z3 = in[6 * stride];
    std::int64_t z1 = (z2 + z3) * kFix0541196100;
    std::int64_t tmp2 = z1 - z3 * kFix1847759065;
    std::int64_t tmp3 = z1 + z2 * kFix0765366865;
    std::int64_t tmp0 = (in[0] + in[4 * stride]) * (std::int64_t{1} << kConstBits);
    std::int64_t tmp1 = (in[0] - in[4 * stride]) * (std::int64_t{1} << kConstBits);
    std::int64_t tmp10 = tmp0 + tmp3;
    std::int64_t tmp13 = tmp0 - tmp3;
    std::int64_t tmp11 = tmp1 + tmp2;
    std::int64_t tmp12 = tmp1 - tmp2;

    tmp0 = in[7 * stride];
    tmp1 = in[5 * stride];
    tmp2 = in[3 * stride];
    tmp3 = in[stride];
    z1 = tmp0 + tmp3;
    z2 = tmp1 + tmp2;
    z3 = tmp0 + tmp2;
    std::int64_t z4 = tmp1 + tmp3;
    std::int64_t z5 = (z3 + z4) * kFix1175875602;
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
    out[7] = Descale(tmp10 - tmp3, kShift);
    out[1] = Descale(tmp11 + tmp2, kShift);
    out[6] = Descale(tmp11 - tmp2, kShift);
    out[2] = Descale(tmp12 + tmp1, kShift);
    out[5] = Descale(tmp12 - tmp1, kShift);
    out[3] = Descale(tmp13 + tmp0, kShift);
    out[4] = Descale(tmp13 - tmp0, kShift);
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

void InverseDct8x8(const JpegCoef *coefficients, const JpegSample *rangeLimit,
                   JpegSampleRow *output, std::uint32_t column) {
    std::int64_t workspace[kDctSize2];
    std::int64_t in[kDctSize];
    for (int y = 0; y < kDctSize; ++y) {
        const JpegCoef *c = coefficients + y * kDctSize;
        std::int64_t *w = workspace + y * kDctSize;
        if ((c[1] | c[2] | c[3] | c[4] | c[5] | c[6] | c[7]) == 0) {
            std::fill(w, w + kDctSize, std::int64_t{c[0]} * (1 << kPass1Bits));
            continue;
        }
        for (int x = 0; x < kDctSize; ++x) {
            in[x] = c[x];
        }
        InversePass<kConstBits - kPass1Bits>(in, 1, w);
    }
    std::int64_t out[kDctSize];
    for (int x = 0; x < kDctSize; ++x) {
        const std::int64_t *w = workspace + x;
        bool acZero = true;
        for (int y = 1; y < kDctSize; ++y) {
            acZero = acZero && w[y * kDctSize] == 0;
        }
        if (acZero) {
            std::fill(out, out + kDctSize, Descale(w[0], kPass1Bits + 3));
        } else {
            InversePass<kConstBits + kPass1Bits + 3>(w, kDctSize, out);
        }
        for (int y = 0; y < kDctSize; ++y) {
            // Results far outside the sample range (corrupt data) saturate like the
            // table's own ends.
            std::int64_t index = std::clamp<std::int64_t>(out[y] + 128, -256, 511);
            output[y][column + x] = rangeLimit[256 + index];
        }
    }
}
