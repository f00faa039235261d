// Convolve: each pixel inside the process domain becomes the weighted sum of its k x k
// neighbourhood, pixels outside the image counting as the band's constant. Rows outside the
// image are real lines of the constant; columns outside it are replaced by one precomputed
// term per pixel (the constant times the kernel's column sums), added only when the constant
// is not zero. Constrained results are clamped to the levels and truncated; pixels outside the
// domain are copied from the source. Output lines follow the source: each is computed once the
// k lines around it have arrived (mapped by pointer, never copied), and the lines above the
// kernel's reach are released as it moves down.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "xie/elements/element_define.h"
#include "xie/elements/element_runtime.h"
#include "xie/elements/geometry.h"
#include "xie/elements/pixel_domain.h"
#include "xie/elements/pixel_kernels.h"
#include "xie/elements/technique_params.h"
#include "xie/numeric.h"
#include "xie/protocol/domains.h"
#include "xie/protocol/xie_codes.h"

namespace {

struct ConvolveBand;
// Computes pixels first .. first + count - 1 of the output line from the k row pointers.
using ConvolveKernel = void (*)(const ConvolveBand &band, const std::uint8_t *const *rows,
                                std::uint8_t *out, std::uint32_t first, std::uint32_t count);

struct ConvolveBand {
    ConvolveKernel kernel;
    const float *weights; // k x k, row by row
    float *edgeSums;      // per kernel column: constant x the column's sum
    std::uint8_t *constantLine;
    const std::uint8_t **rows; // k row pointers of the current output line
    float constant;
    float upper; // levels - 1 (constrained classes)
    std::uint32_t size;
    std::uint32_t width;
    std::uint32_t mappedEnd; // source lines below it have their line pointers set
    // Byte kernels of 3 x 3 and 5 x 5 whose weights are small integers times one scale (a
    // power of two times an integer): the integer sums, times the scale, are exactly the sums
    // in double precision.
    bool exact;
    double scale;
    std::int16_t integerWeights[25];
};

struct ConvolveRun {
    ConvolveBand band[3];
};

// Sums in double: byte and pair products with a single-precision weight are exact there.
template <typename S> struct SumOf {
    using Type = std::conditional_t<(sizeof(S) <= 2), double, XieExtended>;
};

template <typename S>
void ConvolvePixels(const ConvolveBand &band, const std::uint8_t *const *rows, std::uint8_t *out,
                    std::uint32_t first, std::uint32_t count) {
    using Sum = typename SumOf<S>::Type;
    const std::int64_t k = band.size;
    const std::int64_t n = k / 2;
    const std::int64_t width = band.width;
    auto *to = reinterpret_cast<S *>(out);
    for (std::int64_t x = first; x < std::int64_t{first} + count; ++x) {
        const std::int64_t c0 = std::max<std::int64_t>(0, n - x);
        const std::int64_t c1 = std::min<std::int64_t>(k - 1, n + width - 1 - x);
        Sum sum = 0;
        for (std::int64_t r = 0; r < k; ++r) {
            const S *line = reinterpret_cast<const S *>(rows[r]);
            const float *weights = band.weights + r * k;
            for (std::int64_t c = c0; c <= c1; ++c) {
                sum += static_cast<Sum>(weights[c]) * static_cast<Sum>(line[x - n + c]);
            }
        }
        auto value = static_cast<float>(sum);
        if (band.constant != 0.0F && (c0 > 0 || c1 < k - 1)) {
            float edge = 0.0F;
            for (std::int64_t c = 0; c < c0; ++c) {
                edge += band.edgeSums[c];
            }
            for (std::int64_t c = c1 + 1; c < k; ++c) {
                edge += band.edgeSums[c];
            }
            value += edge;
        }
        if constexpr (std::is_same_v<S, float>) {
            to[x] = value;
        } else {
            to[x] = ClampedTruncate<S>(value > band.upper ? band.upper : value, S{0},
                                       static_cast<S>(band.upper));
        }
    }
}

// The middle of a byte line (every column inside the image), the hot path: the sums of a block
// of pixels are accumulated term by term across the block, in the same order per pixel as the
// general kernel, so that the processor can take several pixels at once.
template <std::uint32_t K>
void ConvolveBytesMiddle(const ConvolveBand &band, const std::uint8_t *const *rows,
                         std::uint8_t *out, std::uint32_t first, std::uint32_t count) {
    constexpr std::uint32_t n = K / 2;
    constexpr std::uint32_t Block = 256;
    const float upper = band.upper;
    double sums[Block];
    double samples[Block + K - 1];
    for (std::uint32_t start = first; start < first + count; start += Block) {
        const std::uint32_t m = std::min(Block, first + count - start);
        for (std::uint32_t i = 0; i < m; ++i) {
            sums[i] = 0.0;
        }
        for (std::uint32_t r = 0; r < K; ++r) {
            const std::uint8_t *line = rows[r] + (start - n);
            for (std::uint32_t i = 0; i < m + K - 1; ++i) {
                samples[i] = line[i];
            }
            for (std::uint32_t c = 0; c < K; ++c) {
                const double w = band.weights[r * K + c];
                const double *from = samples + c;
                for (std::uint32_t i = 0; i < m; ++i) {
                    sums[i] += w * from[i];
                }
            }
        }
        for (std::uint32_t i = 0; i < m; ++i) {
            const auto value = static_cast<float>(sums[i]);
            out[start + i] = value <= 0.0F    ? 0
                             : value >= upper ? static_cast<std::uint8_t>(upper)
                                              : static_cast<std::uint8_t>(value);
        }
    }
}

// The integer weights and scale of a kernel whose every sum over byte samples is exact both in
// double precision and as an integer: each weight is m 2^e with a 24-bit m; relative to the
// smallest e they are integers I, and with g their common divisor, I / g must fit 16 bits
// (the 32-bit sums cannot overflow then) and the sums of |I| x 255 must stay below 2^53 (so the
// double sums, taken in any order, are exact too). False otherwise.
bool ExactWeights(const float *kernel, std::uint32_t size, std::int16_t *weights, double &scale) {
    const std::uint32_t count = size * size;
    if (count > 25) {
        return false;
    }
    std::int64_t mantissa[25];
    int exponent[25];
    int low = INT_MAX;
    for (std::uint32_t i = 0; i < count; ++i) {
        const double w = kernel[i];
        mantissa[i] = 0;
        exponent[i] = 0;
        if (!std::isfinite(w)) {
            return false;
        }
        if (w == 0.0) {
            continue;
        }
        int e = 0;
        const double m = std::frexp(w, &e);
        mantissa[i] = static_cast<std::int64_t>(std::ldexp(m, 24));
        exponent[i] = e - 24;
        low = std::min(low, exponent[i]);
    }
    if (low == INT_MAX) {
        return false;
    }
    std::int64_t integer[25];
    std::uint64_t divisor = 0;
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        integer[i] = 0;
        if (mantissa[i] == 0) {
            continue;
        }
        const int shift = exponent[i] - low;
        if (shift > 28) {
            return false;
        }
        integer[i] = mantissa[i] * (std::int64_t{1} << shift); // below 2^52
        const auto magnitude = static_cast<std::uint64_t>(std::llabs(integer[i]));
        total += magnitude;
        divisor = std::gcd(divisor, magnitude);
    }
    if (total > ((std::uint64_t{1} << 53) - 1) / 255) {
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int64_t w = integer[i] / static_cast<std::int64_t>(divisor);
        if (w > 32767 || w < -32767) {
            return false;
        }
        weights[i] = static_cast<std::int16_t>(w);
    }
    scale = std::ldexp(static_cast<double>(divisor), low);
    return true;
}

// The stored byte of an exact integer sum t.
inline std::uint8_t ExactByte(std::int32_t t, double scale, float upper) {
    const auto value = static_cast<float>(static_cast<double>(t) * scale);
    return value <= 0.0F    ? 0
           : value >= upper ? static_cast<std::uint8_t>(upper)
                            : static_cast<std::uint8_t>(value);
}

// The middle of a byte line with exact integer weights: eight pixels at a time, the weights
// of two neighbouring columns applied to interleaved samples by one multiply-add.
template <std::uint32_t K>
void ConvolveBytesExact(const ConvolveBand &band, const std::uint8_t *const *rows,
                        std::uint8_t *out, std::uint32_t first, std::uint32_t count) {
    constexpr std::uint32_t n = K / 2;
    const std::int16_t *weights = band.integerWeights;
    const std::uint32_t end = first + count;
    std::uint32_t x = first;
#if defined(__SSE2__)
    constexpr std::uint32_t Pairs = (K + 1) / 2;
    __m128i pairs[K][Pairs];
    for (std::uint32_t r = 0; r < K; ++r) {
        for (std::uint32_t p = 0; p < Pairs; ++p) {
            const auto low = static_cast<std::uint16_t>(weights[r * K + 2 * p]);
            const auto high =
                static_cast<std::uint16_t>(2 * p + 1 < K ? weights[r * K + 2 * p + 1] : 0);
            pairs[r][p] = _mm_set1_epi32(static_cast<int>((std::uint32_t{high} << 16) | low));
        }
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128d scale = _mm_set1_pd(band.scale);
    const __m128 upper = _mm_set1_ps(band.upper);
    const auto floats = [&](__m128i t) {
        const __m128d a = _mm_mul_pd(_mm_cvtepi32_pd(t), scale);
        const __m128d b = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(t, 0x4E)), scale);
        const __m128 f = _mm_movelh_ps(_mm_cvtpd_ps(a), _mm_cvtpd_ps(b));
        return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(f, _mm_setzero_ps()), upper));
    };
    for (; x + 8 <= end; x += 8) {
        __m128i sum0 = zero;
        __m128i sum1 = zero;
        // Unrolled whole, so that the weights and samples stay in registers.
#pragma GCC unroll 5
        for (std::uint32_t r = 0; r < K; ++r) {
            const std::uint8_t *line = rows[r] + (x - n);
            __m128i samples[K + 1];
#pragma GCC unroll 5
            for (std::uint32_t c = 0; c < K; ++c) {
                samples[c] = _mm_unpacklo_epi8(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i *>(line + c)), zero);
            }
            samples[K] = zero;
#pragma GCC unroll 3
            for (std::uint32_t p = 0; p < Pairs; ++p) {
                const __m128i a = samples[2 * p];
                const __m128i b = samples[2 * p + 1];
                sum0 = _mm_add_epi32(sum0, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), pairs[r][p]));
                sum1 = _mm_add_epi32(sum1, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), pairs[r][p]));
            }
        }
        const __m128i words = _mm_packs_epi32(floats(sum0), floats(sum1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + x), _mm_packus_epi16(words, words));
    }
#endif
    for (; x < end; ++x) {
        std::int32_t t = 0;
        for (std::uint32_t r = 0; r < K; ++r) {
            const std::uint8_t *line = rows[r] + (x - n);
            for (std::uint32_t c = 0; c < K; ++c) {
                t += std::int32_t{weights[r * K + c]} * line[c];
            }
        }
        out[x] = ExactByte(t, band.scale, band.upper);
    }
}

template <typename S>
void ConvolveRunOf(const ConvolveBand &band, const std::uint8_t *const *rows, std::uint8_t *out,
                   std::uint32_t first, std::uint32_t count) {
    // Left zone, middle, right zone, in that order.
    const std::uint32_t n = band.size / 2;
    const std::uint32_t end = first + count;
    const std::uint32_t middleFirst = std::clamp(n, first, end);
    const std::uint32_t middleEnd =
        std::clamp(band.width > n ? band.width - n : 0U, middleFirst, end);
    if constexpr (std::is_same_v<S, std::uint8_t>) {
        if (middleEnd > middleFirst && (band.size == 3 || band.size == 5)) {
            ConvolvePixels<S>(band, rows, out, first, middleFirst - first);
            const std::uint32_t middle = middleEnd - middleFirst;
            if (band.exact) {
                (band.size == 3 ? ConvolveBytesExact<3>
                                : ConvolveBytesExact<5>)(band, rows, out, middleFirst, middle);
            } else {
                (band.size == 3 ? ConvolveBytesMiddle<3>
                                : ConvolveBytesMiddle<5>)(band, rows, out, middleFirst, middle);
            }
            ConvolvePixels<S>(band, rows, out, middleEnd, end - middleEnd);
            return;
        }
    }
    ConvolvePixels<S>(band, rows, out, first, count);
}

constexpr ClassTable<ConvolveKernel> ConvolveKernels = {
    ConvolveRunOf<float>, nullptr, ConvolveRunOf<std::uint8_t>, ConvolveRunOf<std::uint16_t>,
    ConvolveRunOf<std::uint32_t>};

void FreeBand(ConvolveBand &band) {
    XieFree(band.edgeSums);
    XieFree(band.constantLine);
    XieFree(const_cast<std::uint8_t **>(band.rows));
    band = ConvolveBand{};
}

// Sets the band up for a run; false when memory runs out or the class has no kernel.
bool SetupBand(ConvolveBand &band, const BandFormat &format, const float *kernel,
               std::uint32_t size, float constant, bool &memory) {
    memory = false;
    band.kernel = ChooseByClass(ConvolveKernels, format.pixelClass);
    if (band.kernel == nullptr) {
        return false;
    }
    band.weights = kernel;
    band.size = size;
    band.mappedEnd = 0;
    band.exact = format.pixelClass == BYTE_PIXEL && (size == 3 || size == 5) &&
                 ExactWeights(kernel, size, band.integerWeights, band.scale);
    band.width = format.width;
    band.constant = constant;
    band.upper =
        format.pixelClass == UNCONSTRAINED
            ? 0.0F
            : static_cast<float>(format.levels == 0 ? 4294967295.0
                                                    : static_cast<double>(format.levels) - 1.0);
    band.edgeSums = static_cast<float *>(XieMalloc(std::size_t{size} * sizeof(float)));
    band.rows =
        static_cast<const std::uint8_t **>(XieMalloc(std::size_t{size} * sizeof(std::uint8_t *)));
    band.constantLine = static_cast<std::uint8_t *>(
        XieCalloc(std::max<std::size_t>(std::size_t{format.width} * 4 + 4, 4)));
    if (band.edgeSums == nullptr || band.rows == nullptr || band.constantLine == nullptr) {
        FreeBand(band);
        memory = true;
        return false;
    }
    for (std::uint32_t c = 0; c < size; ++c) {
        float column = 0.0F;
        for (std::uint32_t r = 0; r < size; ++r) {
            column += kernel[r * size + c];
        }
        band.edgeSums[c] = column * constant;
    }
    for (std::uint32_t x = 0; x < format.width; ++x) {
        switch (ClassIndex(format.pixelClass)) {
        case CLASS_FLOAT:
            reinterpret_cast<float *>(band.constantLine)[x] = constant;
            break;
        case CLASS_BYTE:
            band.constantLine[x] =
                static_cast<std::uint8_t>(SaturatingTruncate<std::uint32_t>(constant));
            break;
        case CLASS_PAIR:
            reinterpret_cast<std::uint16_t *>(band.constantLine)[x] =
                static_cast<std::uint16_t>(SaturatingTruncate<std::uint32_t>(constant));
            break;
        default:
            reinterpret_cast<std::uint32_t *>(band.constantLine)[x] =
                SaturatingTruncate<std::uint32_t>(constant);
            break;
        }
    }
    return true;
}

// Points the row array at the lines of output line y (the constant line outside the image).
void PointRows(ConvolveBand &band, std::uint8_t *const *lines, std::uint32_t height,
               std::uint32_t y) {
    const std::int64_t n = band.size / 2;
    for (std::uint32_t r = 0; r < band.size; ++r) {
        const std::int64_t line = std::int64_t{y} + r - n;
        band.rows[r] = line >= 0 && line < height ? lines[line] : band.constantLine;
    }
}

ConvolveRun *RunOf(RuntimePtr rt) {
    return static_cast<ConvolveRun *>(rt->privateArea);
}

int ConvolveInitialize(PhotofloPtr flo, ElementPtr element) {
    ElementRuntime *rt = element->runtime;
    ConvolveRun *run = RunOf(rt);
    const auto e = RawElement<wire::xie::FloConvolve>(element);
    const auto *own = PrivateOf<ConvolvePrivate>(element);
    const ElementInput &in = element->inputs[0];
    const auto mask = static_cast<std::uint8_t>(e.bandMask & BandsOf(in.bands));
    const auto *params = static_cast<const ConvolveConstantBlock *>(element->techniqueParams);
    if (e.domainPhototag != 0) {
        rt->receptor[element->inputCount - 1].band[0].replicate = mask;
    }
    Receptor *receptor = &rt->receptor[0];
    if (InitReceptor(flo, element, receptor, 0, 1, 0, BypassMaskOf(mask, in.bands)) == 0) {
        return 0;
    }
    for (int b = 0; b < in.bands && b < 3; ++b) {
        if ((mask & BandBit(b)) == 0) {
            continue;
        }
        const std::uint32_t height = std::max(in.format[b].height, 1U);
        // The first output line needs lines 0 .. n.
        const std::uint32_t threshold = std::min(own->kernelSize / 2 + 1, height);
        if (InitBand(flo, element, &receptor->band[b], height, threshold, -1) == 0) {
            return 0;
        }
        bool memory = false;
        if (!SetupBand(run->band[b], in.format[b], own->kernel, own->kernelSize,
                       params != nullptr ? params->constant[b] : 0.0F, memory)) {
            for (ConvolveBand &band : run->band) {
                FreeBand(band);
            }
            return RecordElementFloError(flo, element,
                                         memory ? xieErrNoFloAlloc : xieErrNoFloImplementation);
        }
    }
    if (InitProcessDomain(flo, element, e.domainPhototag, e.domainOffsetX, e.domainOffsetY) == 0 ||
        InitEmitter(flo, element, 0, -1) == 0) {
        return 0;
    }
    return FloError(flo) ? 0 : 1;
}

// The source lines output line y reads: y - n .. y + n within the image (first, last).
void SourceWindow(const ConvolveBand &band, std::uint32_t height, std::uint32_t y,
                  std::uint32_t &first, std::uint32_t &last) {
    const std::uint32_t n = band.size / 2;
    first = y > n ? y - n : 0;
    last = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{y} + n, std::uint64_t{height} - 1));
}

int ConvolveActivate(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    ConvolveRun *run = RunOf(rt);
    for (int b = 0; b < 3; ++b) {
        ConvolveBand &band = run->band[b];
        if (band.kernel == nullptr || (rt->scheduled & BandBit(b)) == 0) {
            continue;
        }
        BandRec *in = &rt->receptor[0].band[b];
        BandRec *out = &rt->emitter[b];
        const std::uint32_t height = in->format->height;
        const PassThroughProc copy = PassThroughCopyTable[ClassIndex(in->format->pixelClass)];
        // Each output line is computed as soon as its window of source lines has arrived;
        // the lines above the window are released as the window moves down.
        std::uint8_t *dst = height > 0 ? CurrentOutputLine(flo, rt, out) : nullptr;
        while (dst != nullptr && !FloError(flo)) {
            const std::uint32_t y = out->current;
            std::uint32_t top = 0;
            std::uint32_t bottom = 0;
            SourceWindow(band, height, y, top, bottom);
            if (in->maxGlobal <= bottom && in->final == 0) {
                break;
            }
            if (band.mappedEnd <= bottom) {
                const std::uint32_t from = std::max(top, band.mappedEnd);
                const std::uint32_t keep = in->current;
                if (flo->stripVec->mapBandLines(flo, rt, in, from, from, bottom - from + 1,
                                                false) == 0) {
                    return RecordElementFloError(flo, element, xieErrNoFloImplementation);
                }
                in->current = keep;
                band.mappedEnd = bottom + 1;
            }
            PointRows(band, in->linePointers, height, y);
            const std::uint8_t *centre = in->linePointers[y];
            const bool done = ForEachDomainRun(
                flo, element, rt, out,
                [&](std::uint32_t count, std::uint32_t first) {
                    band.kernel(band, band.rows, dst, first, count);
                },
                [&](std::uint32_t count, std::uint32_t first) { copy(dst, centre, count, first); });
            if (!done) {
                break;
            }
            dst = NextOutputLine(flo, rt, out);
        }
        if (out->current >= out->format->height) {
            flo->stripVec->disableInputBand(flo, rt, in, true);
        } else if (!FloError(flo)) {
            // Keep the next output line's window, ready again once its last line is here.
            std::uint32_t first = 0;
            std::uint32_t last = 0;
            SourceWindow(band, height, out->current, first, last);
            in->current = std::max(in->current, std::min(first, in->maxGlobal));
            in->threshold = last + 1 - in->current;
            flo->stripVec->freeInput(flo, rt, in);
        }
    }
    ReleaseDomainLines(flo, element, rt);
    return 1;
}

void ReleaseBands(ElementPtr element) {
    for (ConvolveBand &band : RunOf(element->runtime)->band) {
        FreeBand(band);
    }
}

} // namespace

constexpr ElementOps ConvolveVector =
    ElementVector(CreateWithArea<ConvolveRun, true, false>, ConvolveInitialize, ConvolveActivate,
                  ResetReleasingWithDomain<ReleaseBands>, DestroyReleasing<ReleaseBands>);

bool ConvolveLines(const BandFormat &format, const float *kernel, std::uint32_t size,
                   float constant, const void *in, void *out) {
    ConvolveBand band{};
    bool memory = false;
    if (size == 0 || size % 2 == 0 || !SetupBand(band, format, kernel, size, constant, memory)) {
        return false;
    }
    auto **lines = static_cast<std::uint8_t **>(
        XieMalloc(std::max<std::size_t>(format.height, 1) * sizeof(std::uint8_t *)));
    if (lines == nullptr) {
        FreeBand(band);
        return false;
    }
    auto *from = static_cast<std::uint8_t *>(const_cast<void *>(in));
    auto *to = static_cast<std::uint8_t *>(out);
    for (std::uint32_t y = 0; y < format.height; ++y) {
        lines[y] = from + std::size_t{y} * (format.pitch / 8);
    }
    for (std::uint32_t y = 0; y < format.height; ++y) {
        PointRows(band, lines, format.height, y);
        band.kernel(band, band.rows, to + std::size_t{y} * (format.pitch / 8), 0, format.width);
    }
    XieFree(lines);
    FreeBand(band);
    return true;
}
