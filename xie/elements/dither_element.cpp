// Dither: each selected band of a constrained image goes down to fewer levels, either by error
// diffusion (each pixel's quantisation error spread to its right and lower neighbours, two error
// lines per band) or by an ordered threshold matrix in fixed point. Bands whose levels do not
// change pass through unchanged.
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "xie/elements/dither_kernels.h"
#include "xie/elements/element_define.h"
#include "xie/elements/element_runtime.h"
#include "xie/elements/paste_histogram_dither.h"
#include "xie/elements/pixel_kernels.h"
#include "xie/numeric.h"
#include "xie/protocol/xie_codes.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

// --- Threshold patterns -------------------------------------------------------------------------

struct StoredPattern {
    std::uint32_t rows;
    std::uint32_t columns;
    const std::uint8_t *indices;
};

constexpr std::uint8_t Order1[] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1};
constexpr std::uint8_t Order2[] = {1, 2, 1, 2, 3, 0, 3, 0, 1, 2, 1, 2, 3, 0, 3, 0};
constexpr std::uint8_t Order3[] = {1, 6, 0, 7, 5, 3, 4, 2, 0, 7, 1, 6, 4, 2, 5, 3};
constexpr std::uint8_t Order4[] = {1, 15, 2, 12, 9, 5, 10, 6, 3, 13, 0, 14, 11, 7, 8, 4};
constexpr std::uint8_t Order5[] = {1, 28, 6, 26, 0, 29, 7, 27, 17, 9,  22, 14, 16, 8,  23, 15,
                                   5, 25, 3, 30, 4, 24, 2, 31, 21, 13, 19, 11, 20, 12, 18, 10};
constexpr std::uint8_t Order6[] = {1,  59, 15, 55, 2,  56, 12, 52, 33, 17, 47, 31, 34, 18, 44, 28,
                                   9,  49, 5,  63, 10, 50, 6,  60, 41, 25, 37, 21, 42, 26, 38, 22,
                                   3,  57, 13, 53, 0,  58, 14, 54, 35, 19, 45, 29, 32, 16, 46, 30,
                                   11, 51, 7,  61, 8,  48, 4,  62, 43, 27, 39, 23, 40, 24, 36, 20};
constexpr std::uint8_t Order7[] = {
    1,  116, 28,  108, 6,   114, 26, 106, 0,   117, 29,  109, 7,   115, 27,  107, 65,  33, 92,
    60, 70,  38,  90,  58,  64,  32, 93,  61,  71,  39,  91,  59,  17,  97,  9,   124, 22, 102,
    14, 122, 16,  96,  8,   125, 23, 103, 15,  123, 81,  49,  73,  41,  86,  54,  78,  46, 80,
    48, 72,  40,  87,  55,  79,  47, 5,   113, 25,  105, 3,   118, 30,  110, 4,   112, 24, 104,
    2,  119, 31,  111, 69,  37,  89, 57,  67,  35,  94,  62,  68,  36,  88,  56,  66,  34, 95,
    63, 21,  101, 13,  121, 19,  99, 11,  126, 20,  100, 12,  120, 18,  98,  10,  127, 85, 53,
    77, 45,  83,  51,  75,  43,  84, 52,  76,  44,  82,  50,  74,  42};
// Kept exactly as clients have always seen it, with 49 and 127 twice and no 59 or 125.
constexpr std::uint8_t Order8[] = {
    1,   235, 49,  219, 15,  231, 55,  215, 2,   232, 56,  216, 12,  228, 52,  212, 129, 65,  187,
    123, 143, 79,  183, 119, 130, 66,  184, 120, 140, 76,  180, 116, 33,  193, 17,  251, 47,  207,
    31,  247, 34,  194, 18,  248, 44,  204, 28,  244, 161, 97,  145, 81,  175, 111, 159, 95,  162,
    98,  146, 82,  172, 108, 156, 92,  9,   225, 49,  209, 5,   239, 63,  223, 10,  226, 50,  210,
    6,   236, 60,  220, 137, 73,  177, 113, 133, 69,  191, 127, 138, 74,  178, 114, 134, 70,  188,
    124, 41,  201, 25,  241, 37,  197, 21,  255, 42,  202, 26,  242, 38,  198, 22,  252, 169, 105,
    153, 89,  165, 101, 149, 85,  170, 106, 154, 90,  166, 102, 150, 86,  3,   233, 57,  217, 13,
    229, 53,  213, 0,   234, 58,  218, 14,  230, 54,  214, 131, 67,  185, 121, 141, 77,  181, 117,
    128, 64,  186, 122, 142, 78,  182, 118, 35,  195, 19,  249, 45,  205, 29,  245, 32,  192, 16,
    250, 46,  206, 30,  246, 163, 99,  147, 83,  173, 109, 157, 93,  160, 96,  144, 80,  174, 110,
    158, 94,  11,  227, 51,  211, 7,   237, 61,  221, 8,   224, 48,  208, 4,   238, 62,  222, 139,
    75,  179, 115, 135, 71,  189, 127, 136, 72,  176, 112, 132, 68,  190, 126, 43,  203, 27,  243,
    39,  199, 23,  253, 40,  200, 24,  240, 36,  196, 20,  254, 171, 107, 155, 91,  167, 103, 151,
    87,  168, 104, 152, 88,  164, 100, 148, 84};
static_assert(sizeof Order5 == 32 && sizeof Order6 == 64 && sizeof Order7 == 128 &&
              sizeof Order8 == 256);

constexpr StoredPattern Patterns[8] = {
    {4,  4,  Order1},
    {4,  4,  Order2},
    {4,  4,  Order3},
    {4,  4,  Order4},
    {4,  8,  Order5},
    {8,  8,  Order6},
    {8,  16, Order7},
    {16, 16, Order8}
};

// --- Kernels ------------------------------------------------------------------------------------

// Bit outputs are cleared first and ORed a pixel at a time (value is 0 or 1), without a branch
// on the pixel.
template <typename Out> void StoreLevel(std::uint8_t *out, std::uint32_t x, std::uint32_t value) {
    if constexpr (std::is_same_v<Out, bool>) {
        reinterpret_cast<std::uint32_t *>(out)[x / 32] |= value << (x % 32);
    } else {
        reinterpret_cast<Out *>(out)[x] = static_cast<Out>(value);
    }
}
template <typename Out> void PrepareLine(std::uint8_t *out, std::uint32_t width) {
    if constexpr (std::is_same_v<Out, bool>) {
        std::memset(out, 0, std::size_t{BitWords(width)} * 4);
    }
}

// Error diffusion has two paths that give the same levels and error lines bit for bit: the
// extended-precision recurrence itself, and the same recurrence in double while every error it
// reads lies in the exact range of its input class: zero, or a float of magnitude in
// [2^(23 - G), 2^R). Such a float is a multiple of 2^-G below 2^R, so every weighted error is a
// multiple of 2^-(G + 4), and with the sample below 2^8 (byte) or 2^16 (pair) every partial sum,
// f + h/2 and f - q h stay multiples of 2^-(G + 4) below 2^(49 - G) (the set-up admits only
// steps h that keep them there): double holds them exactly, as extended precision does, so f
// and the stored error (one rounding of the exact f - q h to float) agree. The level: on two
// levels it is f >= lowest, the least double that the extended-precision rounding of
// (f + h/2) (1/h) takes to level 1 (the rounding is monotonic in f); on more levels the double
// product truncates to the same integer unless it rounded onto an integer, where that one pixel
// is redone in extended precision. An error outside the range sends the line (on two levels
// the whole line, found by a check of the errors once it is done; on more levels the rest of
// it) and the next line to the extended path.
template <typename In> struct ExactRange {
    static constexpr int GridBits = sizeof(In) == 1 ? 38 : 30;
    static constexpr int RangeBits = sizeof(In) == 1 ? 9 : 17;
    static constexpr float Low = 1.0F / static_cast<float>(1ULL << (GridBits - 23));
    static constexpr float High = static_cast<float>(1U << RangeBits);
    template <typename Float> static bool Holds(Float e) {
        const Float a = e < 0 ? -e : e;
        return (a >= Float{Low} && a < Float{High}) || a == 0;
    }
};

// Whether every entry of an error line is in the exact range; no early exit or branch, so the
// compiler can take several entries at a time.
template <typename In> bool LineInExactRange(const float *line, std::uint32_t width) {
    int outside = 0;
    for (std::uint32_t x = 0; x < width + 2; ++x) {
        const float a = std::fabs(line[x]);
        outside |= static_cast<int>(a < ExactRange<In>::Low) & static_cast<int>(a != 0.0F);
        outside |= static_cast<int>(a >= ExactRange<In>::High);
    }
    return outside == 0;
}

// The level of f in extended precision, as the recurrence defines it.
std::uint32_t ExtendedLevel(XieExtended f, const DitherBand &band) {
    return ClampedTruncate<std::uint32_t>((f + static_cast<XieExtended>(band.half)) *
                                              static_cast<XieExtended>(band.inverse),
                                          0U, band.outputMax);
}

// Columns from..width - 1 in extended precision, e the error of column from - 1.
template <typename In, typename Out>
void DiffuseExtended(const In *samples, std::uint8_t *out, DitherBand &band, std::uint32_t from,
                     float e) {
    const std::uint32_t width = band.width;
    const float *previous = band.previous;
    float *current = band.current;
    const XieExtended step = band.step;
    for (std::uint32_t x = from; x < width; ++x) {
        const XieExtended f = static_cast<XieExtended>(samples[x]) + XieExtended{0.4375F} * e +
                              XieExtended{0.0625F} * previous[x] +
                              XieExtended{0.3125F} * previous[x + 1] +
                              XieExtended{0.1875F} * previous[x + 2];
        // Rounding can put a sum a hair past the top level (or below 0); the level stays
        // inside the output's range.
        const std::uint32_t q = ExtendedLevel(f, band);
        StoreLevel<Out>(out, x, q);
        e = static_cast<float>(f - static_cast<XieExtended>(q) * step);
        current[x + 1] = e;
    }
}

// Two lanes of doubles and of their bits; both lanes carry the same value, which keeps the
// path from one pixel to the next free of moves between scalar and vector registers.
using Double2 = double __attribute__((vector_size(16)));
using Bits2 = std::uint64_t __attribute__((vector_size(16)));

// The double path on two levels, over lines whose previous error line is in the exact range:
// f and f - h both come from the terms of the line above (which do not wait for the left
// neighbour) plus 7/16 of the left error, and both are rounded to float while f is compared
// with the boundary; only the pick waits for the comparison, and nothing branches on it (the
// levels of a dither are what a branch predictor cannot guess). All these sums are exact, so
// their order and fusing do not matter. The rounding to float works on the bits (add just
// under half of the 29 dropped bits plus the lowest kept bit, then clear them: nearest, ties
// to even), which matches a float conversion for every value a float holds as a normal number
// and is shorter than a conversion there and back; smaller values are outside the exact range,
// and the line is redone.
struct TwoLevelConstants {
    Double2 step;
    Double2 lowest;
    explicit TwoLevelConstants(const DitherBand &band)
        : step{band.step, band.step}, lowest{band.lowest, band.lowest} {}
};

// The levels of one two-level line, from the all-ones or zero mask of each pixel: stored as
// they come at the output's width, or for bit outputs gathered into whole words in a register
// (a rotating bit and no shift by a variable count) and stored 32 pixels at a time.
template <typename Out> struct LevelWriter {
    std::uint8_t *out;
    void Put(std::uint32_t x, std::uint64_t set) {
        reinterpret_cast<Out *>(out)[x] = static_cast<Out>(set & 1U);
    }
    void Finish(std::uint32_t) {}
};
template <> struct LevelWriter<bool> {
    std::uint8_t *out;
    std::uint32_t word = 0;
    std::uint32_t bit = 1;
    void Put(std::uint32_t x, std::uint64_t set) {
        word |= static_cast<std::uint32_t>(set) & bit;
        bit = std::rotl(bit, 1);
        if (bit == 1) {
            std::memcpy(out + std::size_t{x / 32} * 4, &word, 4);
            word = 0;
        }
    }
    void Finish(std::uint32_t width) {
        if (width % 32 != 0) {
            std::memcpy(out + std::size_t{width / 32} * 4, &word, 4);
        }
    }
};

// One pixel: level through the writer, error into written[x + 1] and left. Exact while every
// error it reads is in the exact range; the caller checks the errors written once the line is
// done.
template <typename In, typename Out>
[[gnu::always_inline]] inline void
TwoLevelPixel(const In *samples, const float *above, float *written, LevelWriter<Out> &out,
              std::uint32_t x, Double2 &left, const TwoLevelConstants &k) {
    const Double2 weight = {0.4375, 0.4375};
    const Bits2 justUnderHalf = {0x0FFFFFFF, 0x0FFFFFFF};
    const Bits2 one = {1, 1};
    const Bits2 kept = ~Bits2{0x1FFFFFFF, 0x1FFFFFFF};
    const double terms = static_cast<double>(samples[x]) + 0.0625 * above[x] +
                         0.3125 * above[x + 1] + 0.1875 * above[x + 2];
    const Double2 fromAbove = {terms, terms};
    const Double2 f = weight * left + fromAbove;
    const Double2 lower = weight * left + (fromAbove - k.step);
    const auto a = reinterpret_cast<Bits2>(f);
    const auto b = reinterpret_cast<Bits2>(lower);
    const Bits2 roundedF = (a + justUnderHalf + ((a >> 29) & one)) & kept;
    const Bits2 roundedLower = (b + justUnderHalf + ((b >> 29) & one)) & kept;
    const auto set = reinterpret_cast<Bits2>(f >= k.lowest);
    const Bits2 picked = (roundedLower & set) | (roundedF & ~set);
    left = reinterpret_cast<Double2>(picked);
    out.Put(x, set[0]);
    written[x + 1] = static_cast<float>(left[0]);
}

// A whole line; false when an error left the exact range (the line is then redone in extended
// precision: it read only the previous error line and the input).
template <typename In, typename Out>
[[gnu::always_inline]] inline bool DiffuseTwoLevels(const In *samples, std::uint8_t *out,
                                                    DitherBand &band) {
    const TwoLevelConstants k(band);
    LevelWriter<Out> levels{out};
    Double2 left = {0.0, 0.0};
    for (std::uint32_t x = 0; x < band.width; ++x) {
        TwoLevelPixel<In, Out>(samples, band.previous, band.current, levels, x, left, k);
    }
    levels.Finish(band.width);
    return LineInExactRange<In>(band.current, band.width);
}

// Two lines at once, the second two columns behind the first (its pixel x reads the first
// line's errors up to column x + 1): two independent chains from pixel to pixel, which the
// processor overlaps. The first line's errors go to current, the second's to spare; false
// when an error leaves the exact range (the caller redoes both lines, which read only the
// previous error line and the input).
template <typename In, typename Out>
[[gnu::always_inline]] inline bool DiffuseTwoLinesTwoLevels(const In *first, const In *second,
                                                            std::uint8_t *out0, std::uint8_t *out1,
                                                            DitherBand &band) {
    const TwoLevelConstants k(band);
    const std::uint32_t width = band.width;
    const float *previous = band.previous;
    float *current = band.current;
    float *next = band.spare;
    LevelWriter<Out> levels0{out0};
    LevelWriter<Out> levels1{out1};
    Double2 left0 = {0.0, 0.0};
    Double2 left1 = {0.0, 0.0};
    TwoLevelPixel<In, Out>(first, previous, current, levels0, 0, left0, k);
    TwoLevelPixel<In, Out>(first, previous, current, levels0, 1, left0, k);
    for (std::uint32_t x = 2; x < width; ++x) {
        TwoLevelPixel<In, Out>(first, previous, current, levels0, x, left0, k);
        TwoLevelPixel<In, Out>(second, current, next, levels1, x - 2, left1, k);
    }
    levels0.Finish(width);
    TwoLevelPixel<In, Out>(second, current, next, levels1, width - 2, left1, k);
    TwoLevelPixel<In, Out>(second, current, next, levels1, width - 1, left1, k);
    levels1.Finish(width);
    return LineInExactRange<In>(current, width) && LineInExactRange<In>(next, width);
}

#if defined(__x86_64__)
// The same loops for processors with fused multiply-add: the weight's product fuses into its
// sum (exact either way), which shortens the path from one pixel to the next.
template <typename In, typename Out>
__attribute__((target("fma"))) bool DiffuseTwoLevelsFused(const In *samples, std::uint8_t *out,
                                                          DitherBand &band) {
    return DiffuseTwoLevels<In, Out>(samples, out, band);
}

template <typename In, typename Out>
__attribute__((target("fma"))) bool DiffuseTwoLinesFused(const In *first, const In *second,
                                                         std::uint8_t *out0, std::uint8_t *out1,
                                                         DitherBand &band) {
    return DiffuseTwoLinesTwoLevels<In, Out>(first, second, out0, out1, band);
}

bool HasFusedMultiplyAdd() {
    static const bool has = __builtin_cpu_supports("fma");
    return has;
}
#endif

template <typename In, typename Out>
bool DiffuseTwoLevelsPlain(const In *samples, std::uint8_t *out, DitherBand &band) {
    return DiffuseTwoLevels<In, Out>(samples, out, band);
}

template <typename In, typename Out>
bool DiffuseTwoLinesPlain(const In *first, const In *second, std::uint8_t *out0, std::uint8_t *out1,
                          DitherBand &band) {
    return DiffuseTwoLinesTwoLevels<In, Out>(first, second, out0, out1, band);
}

// The two-line kernel of two-level outputs of byte and pair inputs, for the table.
template <typename In, typename Out> struct DiffusionTwoLines {
    static bool Run(const std::uint8_t *in0, const std::uint8_t *in1, std::uint8_t *out0,
                    std::uint8_t *out1, DitherBand &band) {
        const auto *first = reinterpret_cast<const In *>(in0);
        const auto *second = reinterpret_cast<const In *>(in1);
        PrepareLine<Out>(out0, band.width);
        PrepareLine<Out>(out1, band.width);
#if defined(__x86_64__)
        if (HasFusedMultiplyAdd()) {
            return DiffuseTwoLinesFused<In, Out>(first, second, out0, out1, band);
        }
#endif
        return DiffuseTwoLinesPlain<In, Out>(first, second, out0, out1, band);
    }
};

// The double path on more levels: the double product (f + h/2) (1/h) truncates to the
// extended-precision level unless it rounded onto an integer (that pixel is redone in extended
// precision). Stops after the first error outside the exact range: returns the column after
// the last one done (width when the whole line is done) and leaves that error in e.
template <typename In, typename Out>
std::uint32_t DiffuseLevels(const In *samples, std::uint8_t *out, DitherBand &band, float &e) {
    const std::uint32_t width = band.width;
    const float *previous = band.previous;
    float *current = band.current;
    const double step = band.step;
    const double half = band.half;
    const double inverse = band.inverse;
    const std::int64_t top = band.outputMax;
    double left = e;
    for (std::uint32_t x = 0; x < width; ++x) {
        const double above = static_cast<double>(samples[x]) + 0.0625 * previous[x] +
                             0.3125 * previous[x + 1] + 0.1875 * previous[x + 2];
        const double f = above + 0.4375 * left;
        const double p = (f + half) * inverse;
        const auto whole = static_cast<std::int64_t>(p);
        std::uint32_t q;
        if (static_cast<double>(whole) == p) [[unlikely]] {
            q = ExtendedLevel(f, band);
        } else {
            q = static_cast<std::uint32_t>(whole < 0 ? 0 : whole > top ? top : whole);
        }
        StoreLevel<Out>(out, x, q);
        const auto stored = static_cast<float>(f - static_cast<double>(q) * step);
        current[x + 1] = stored;
        left = stored;
        if (!ExactRange<In>::Holds(stored)) [[unlikely]] {
            e = stored;
            return x + 1;
        }
    }
    return width;
}

template <typename In, typename Out>
bool DiffuseTwoLevelLine(const In *samples, std::uint8_t *out, DitherBand &band) {
#if defined(__x86_64__)
    if (HasFusedMultiplyAdd()) {
        return DiffuseTwoLevelsFused<In, Out>(samples, out, band);
    }
#endif
    return DiffuseTwoLevelsPlain<In, Out>(samples, out, band);
}

template <typename In, typename Out> struct Diffusion {
    static void Run(const std::uint8_t *in, std::uint8_t *out, DitherBand &band) {
        const std::uint32_t width = band.width;
        PrepareLine<Out>(out, width);
        const auto *samples = reinterpret_cast<const In *>(in);
        float e = band.current[0];
        std::uint32_t x = 0;
        if constexpr (sizeof(In) <= 2) {
            if (band.doublePath && band.exactLine == band.previous) {
                if (band.outputMax == 1) {
                    if (DiffuseTwoLevelLine<In, Out>(samples, out, band)) {
                        band.exactLine = band.current;
                        return;
                    }
                    PrepareLine<Out>(out, width); // redone from the start
                } else {
                    x = DiffuseLevels<In, Out>(samples, out, band, e);
                    if (x == width) {
                        band.exactLine = band.current;
                        return;
                    }
                }
            }
        }
        DiffuseExtended<In, Out>(samples, out, band, x, e);
        if constexpr (sizeof(In) <= 2) {
            const bool exact = band.doublePath && LineInExactRange<In>(band.current, width);
            band.exactLine = exact ? band.current : nullptr;
        }
    }
};

// A single output level: every pixel is 0.
void DiffusionClear(const std::uint8_t *, std::uint8_t *out, DitherBand &band) {
    const std::uint32_t bytes =
        band.outputClass == BIT_PIXEL ? BitWords(band.width) * 4 : band.outputPitchBytes;
    std::memset(out, 0, bytes);
}

// Bit lines of byte or pair samples against per-column bounds (bit set when the sample
// exceeds its bound), 32 pixels a word.
template <typename In>
void BitsAbove(const In *samples, std::uint32_t *words, const std::uint16_t *bounds,
               const std::uint8_t *byteBounds, std::uint32_t width) {
    std::uint32_t x = 0;
#if defined(__x86_64__)
    const __m128i zero = _mm_setzero_si128();
    if constexpr (sizeof(In) == 1) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(byteBounds));
        for (; x + 32 <= width; x += 32) {
            const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(samples + x));
            const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(samples + x + 16));
            // v - bound saturates to 0 exactly when v does not exceed the bound.
            const auto low = static_cast<std::uint32_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(v0, b), zero)));
            const auto high = static_cast<std::uint32_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(v1, b), zero)));
            words[x / 32] = ~(low | high << 16);
        }
    } else {
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bounds));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bounds + 8));
        for (; x + 32 <= width; x += 32) {
            const auto *p = reinterpret_cast<const __m128i *>(samples + x);
            const __m128i m0 = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_loadu_si128(p), b0), zero);
            const __m128i m1 = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_loadu_si128(p + 1), b1), zero);
            const __m128i m2 = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_loadu_si128(p + 2), b0), zero);
            const __m128i m3 = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_loadu_si128(p + 3), b1), zero);
            const auto low = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(m0, m1)));
            const auto high =
                static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(m2, m3)));
            words[x / 32] = ~(low | high << 16);
        }
    }
#endif
    for (; x < width; x += 32) {
        const std::uint32_t n = width - x < 32 ? width - x : 32;
        std::uint32_t word = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t bound =
                sizeof(In) == 1 ? byteBounds[i % DitherPeriod] : bounds[i % DitherPeriod];
            word |= static_cast<std::uint32_t>(samples[x + i] > bound) << i;
        }
        words[x / 32] = word;
    }
}

template <typename In, typename Out> struct Ordered {
    static void Run(const std::uint8_t *in, std::uint8_t *out, DitherBand &band, std::uint32_t y) {
        const std::uint32_t width = band.width;
        const auto *samples = reinterpret_cast<const In *>(in);
        const std::uint32_t line = y & (band.cycle - 1);
        const std::uint32_t *thresholds = band.lineThresholds[line];
        const std::uint32_t shift = band.shift;
        // Quads need 64 bits: k v reaches 2^38 for quad outputs of many levels.
        using Wide = std::conditional_t<sizeof(In) == 4, std::uint64_t, std::uint32_t>;
        const Wide scale = band.scale;
        if constexpr (std::is_same_v<Out, bool>) {
            auto *words = reinterpret_cast<std::uint32_t *>(out);
            if constexpr (sizeof(In) <= 2) {
                if (band.bounded) {
                    BitsAbove<In>(samples, words, band.lineBounds[line], band.lineByteBounds[line],
                                  width);
                    return;
                }
            }
            for (std::uint32_t x = 0; x < width; x += 32) {
                const std::uint32_t n = width - x < 32 ? width - x : 32;
                std::uint32_t word = 0;
                for (std::uint32_t i = 0; i < n; ++i) {
                    const Wide value =
                        (scale * samples[x + i] + thresholds[i % DitherPeriod]) >> shift;
                    word |= static_cast<std::uint32_t>(value != 0) << i;
                }
                words[x / 32] = word;
            }
            return;
        }
        // Whole periods of 16 columns, then the rest: the same 16 thresholds every period.
        Out *levels = reinterpret_cast<Out *>(out);
        std::uint32_t x = 0;
        for (; x + DitherPeriod <= width; x += DitherPeriod) {
            for (std::uint32_t i = 0; i < DitherPeriod; ++i) {
                levels[x + i] = static_cast<Out>((scale * samples[x + i] + thresholds[i]) >> shift);
            }
        }
        for (std::uint32_t i = 0; x < width; ++x, ++i) {
            levels[x] = static_cast<Out>((scale * samples[x] + thresholds[i]) >> shift);
        }
    }
};

// Kernels by [output class][input class], classes in table order.
template <template <typename, typename> class K, typename Proc>
constexpr std::array<ClassTable<Proc>, CLASS_COUNT> KernelGrid(Proc bitBit) {
    std::array<ClassTable<Proc>, CLASS_COUNT> grid{};
    grid[CLASS_BIT] = {nullptr, bitBit, K<std::uint8_t, bool>::Run, K<std::uint16_t, bool>::Run,
                       K<std::uint32_t, bool>::Run};
    grid[CLASS_BYTE] = {nullptr, nullptr, K<std::uint8_t, std::uint8_t>::Run,
                        K<std::uint16_t, std::uint8_t>::Run, K<std::uint32_t, std::uint8_t>::Run};
    grid[CLASS_PAIR] = {nullptr, nullptr, nullptr, K<std::uint16_t, std::uint16_t>::Run,
                        K<std::uint32_t, std::uint16_t>::Run};
    grid[CLASS_QUAD] = {nullptr, nullptr, nullptr, nullptr, K<std::uint32_t, std::uint32_t>::Run};
    return grid;
}

constexpr auto DiffusionKernels = KernelGrid<Diffusion, DiffusionKernel>(DiffusionClear);

// Two-line kernels by [output class][input class]: byte and pair inputs to two levels.
constexpr std::array<ClassTable<DiffusionPairKernel>, CLASS_COUNT> TwoLineKernels = [] {
    std::array<ClassTable<DiffusionPairKernel>, CLASS_COUNT> grid{};
    grid[CLASS_BIT][CLASS_BYTE] = DiffusionTwoLines<std::uint8_t, bool>::Run;
    grid[CLASS_BIT][CLASS_PAIR] = DiffusionTwoLines<std::uint16_t, bool>::Run;
    grid[CLASS_BYTE][CLASS_BYTE] = DiffusionTwoLines<std::uint8_t, std::uint8_t>::Run;
    grid[CLASS_BYTE][CLASS_PAIR] = DiffusionTwoLines<std::uint16_t, std::uint8_t>::Run;
    grid[CLASS_PAIR][CLASS_PAIR] = DiffusionTwoLines<std::uint16_t, std::uint16_t>::Run;
    return grid;
}();
constexpr auto OrderedKernels = KernelGrid<Ordered, OrderedKernel>(nullptr);

template <typename Proc>
Proc ChooseKernel(const std::array<ClassTable<Proc>, CLASS_COUNT> &grid, std::uint8_t outClass,
                  std::uint8_t inClass) {
    const int o = ClassIndex(outClass);
    const int i = ClassIndex(inClass);
    return o < 0 || i < 0 ? nullptr : grid[o][i];
}

// --- Element ----------------------------------------------------------------------------------

struct DitherPrivate {
    DitherBand band[3];
};

DitherPrivate *OwnOf(ElementPtr element) {
    return static_cast<DitherPrivate *>(element->runtime->privateArea);
}

void FreeBand(DitherBand &band) {
    XieFree(band.previous);
    XieFree(band.current);
    XieFree(band.spare);
    XieFree(band.matrix);
    band = DitherBand{};
}

int FinishInitialize(PhotofloPtr flo, ElementPtr element, std::uint8_t mask) {
    const int bands = element->inputs[0].bands;
    ElementRuntime *rt = element->runtime;
    if (InitReceptor(flo, element, &rt->receptor[0], 0, 1, mask, BypassMaskOf(mask, bands)) == 0 ||
        InitEmitter(flo, element, 0, -1) == 0) {
        return 0;
    }
    return FloError(flo) ? 0 : 1;
}

int DitherInitializeErrorDiffusion(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloDither>(element);
    DitherPrivate *own = OwnOf(element);
    std::uint8_t mask = e.bandMask & BandsOf(element->inputs[0].bands);
    for (int b = 0; b < element->inputs[0].bands && b < 3; ++b) {
        if (!BandSelected(mask, b)) {
            continue;
        }
        const BandFormat &in = element->inputs[0].format[b];
        const BandFormat &out = element->format[b];
        DitherBand &band = own->band[b];
        if (!SetUpDiffusionBand(band, in, out)) {
            return RecordElementFloError(flo, element, xieErrNoFloImplementation);
        }
        if (band.passThrough) {
            mask &= static_cast<std::uint8_t>(~BandBit(b));
            continue;
        }
        const std::size_t bytes = std::size_t{band.width} * 4 + 8;
        band.previous = static_cast<float *>(XieCalloc(bytes));
        band.current = static_cast<float *>(XieCalloc(bytes));
        if (band.previous == nullptr || band.current == nullptr) {
            return RecordElementFloError(flo, element, xieErrNoFloAlloc);
        }
        band.exactLine = band.previous; // zeros are in every exact range
        if (band.diffusionPair != nullptr) {
            band.spare = static_cast<float *>(XieCalloc(bytes));
            if (band.spare == nullptr) {
                return RecordElementFloError(flo, element, xieErrNoFloAlloc);
            }
        }
    }
    return FinishInitialize(flo, element, mask);
}

int DitherInitializeOrdered(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloDither>(element);
    const std::uint8_t order = element->raw[sizeof e];
    DitherPrivate *own = OwnOf(element);
    std::uint8_t mask = e.bandMask & BandsOf(element->inputs[0].bands);
    for (int b = 0; b < element->inputs[0].bands && b < 3; ++b) {
        if (!BandSelected(mask, b)) {
            continue;
        }
        DitherBand &band = own->band[b];
        const int made =
            SetUpOrderedBand(band, element->inputs[0].format[b], element->format[b], order);
        if (made < 0) {
            return RecordElementFloError(flo, element, xieErrNoFloImplementation);
        }
        if (made == 0) {
            return RecordElementFloError(flo, element, xieErrNoFloAlloc);
        }
        if (band.passThrough) {
            mask &= static_cast<std::uint8_t>(~BandBit(b));
        }
    }
    return FinishInitialize(flo, element, mask);
}

// ProcessBandLines taking two lines at a time while the next input and output lines lie in
// the same strips as the current ones (whose lines follow each other a pitch apart), else one.
void DiffuseBandInPairs(PhotofloPtr flo, RuntimePtr rt, BandPtr in, BandPtr out, DitherBand &band) {
    ProcessBandLines(flo, rt, in, out, [&](std::uint8_t *src, std::uint8_t *dst) {
        if (in->data == src && out->data == dst && in->current + 1 < in->maxLocal &&
            out->current + 1 < out->maxLocal) {
            DiffuseLinePair(band, src, src + in->pitch, dst, dst + out->pitch);
            // Past the pair's first lines; the loop steps past its second.
            NextSourceLine(flo, rt, in);
            NextOutputLine(flo, rt, out);
        } else {
            band.diffusion(src, dst, band);
            std::swap(band.previous, band.current);
        }
    });
}

int DitherActivateErrorDiffusion(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    DitherPrivate *own = OwnOf(element);
    for (int b = 0; b < element->inputs[0].bands && b < 3; ++b) {
        DitherBand &band = own->band[b];
        if (band.diffusion == nullptr || band.passThrough) {
            continue;
        }
        if (band.diffusionPair != nullptr) {
            DiffuseBandInPairs(flo, rt, &rt->receptor[0].band[b], &rt->emitter[b], band);
            continue;
        }
        ProcessBandLines(flo, rt, &rt->receptor[0].band[b], &rt->emitter[b],
                         [&](std::uint8_t *src, std::uint8_t *dst) {
                             band.diffusion(src, dst, band);
                             std::swap(band.previous, band.current);
                         });
    }
    return 1;
}

int DitherActivateOrdered(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    DitherPrivate *own = OwnOf(element);
    for (int b = 0; b < element->inputs[0].bands && b < 3; ++b) {
        DitherBand &band = own->band[b];
        if (band.ordered == nullptr || band.passThrough) {
            continue;
        }
        BandRec *out = &rt->emitter[b];
        ProcessBandLines(flo, rt, &rt->receptor[0].band[b], out,
                         [&](std::uint8_t *src, std::uint8_t *dst) {
                             band.ordered(src, dst, band, out->current);
                         });
    }
    return 1;
}

void ReleaseBands(ElementPtr element) {
    for (DitherBand &band : OwnOf(element)->band) {
        FreeBand(band);
    }
}

constexpr ElementOps DiffusionVector = ElementVector(
    CreateWithArea<DitherPrivate>, DitherInitializeErrorDiffusion, DitherActivateErrorDiffusion,
    ResetReleasing<ReleaseBands>, DestroyReleasing<ReleaseBands>);
constexpr ElementOps OrderedVector =
    ElementVector(CreateWithArea<DitherPrivate>, DitherInitializeOrdered, DitherActivateOrdered,
                  ResetReleasing<ReleaseBands>, DestroyReleasing<ReleaseBands>);

constexpr std::uint16_t TECHNIQUE_ERROR_DIFFUSION = 2;

// Doubles in their numeric order as integers, and back.
std::int64_t OrderKey(double value) {
    std::int64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits < 0 ? bits ^ INT64_MAX : bits;
}
double FromOrderKey(std::int64_t key) {
    const std::int64_t bits = key < 0 ? key ^ INT64_MAX : key;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Admits the double path when the step keeps h/2 and q h on the exact grid and every sum below
// its bound (see ExactRange), and for two levels finds the level-1 boundary.
template <typename In> void SetUpDoublePath(DitherBand &band) {
    using Range = ExactRange<In>;
    const double grid = std::ldexp(1.0, Range::GridBits + 3);
    const double bound = std::ldexp(1.0, Range::RangeBits + 1);
    const double step = band.step;
    const double scaled = step * grid;
    if (!(step > 0) || step > bound || step * band.outputMax >= bound ||
        scaled != static_cast<double>(static_cast<std::int64_t>(scaled))) {
        return;
    }
    if (band.outputMax == 1) {
        // Every sum of the double path lies inside (-limit, limit).
        const double limit = std::ldexp(1.0, 53 - Range::GridBits - 4);
        std::int64_t low = OrderKey(-limit);
        std::int64_t high = OrderKey(limit);
        if (ExtendedLevel(-limit, band) != 0 || ExtendedLevel(limit, band) != 1) {
            return;
        }
        // The keys span more than half the int64 range: halve the distance unsigned.
        while (static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low) > 1) {
            const std::int64_t middle =
                low + static_cast<std::int64_t>(
                          (static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low)) / 2);
            (ExtendedLevel(FromOrderKey(middle), band) == 1 ? high : low) = middle;
        }
        band.lowest = FromOrderKey(high);
    }
    band.doublePath = true;
}

} // namespace

bool SetUpDiffusionBand(DitherBand &band, const BandFormat &in, const BandFormat &out) {
    band = DitherBand{};
    band.diffusion = ChooseKernel(DiffusionKernels, out.pixelClass, in.pixelClass);
    if (band.diffusion == nullptr) {
        return false;
    }
    band.width = in.width;
    band.outputClass = out.pixelClass;
    band.outputPitchBytes = out.pitch / 8;
    const std::uint64_t inLevels = Levels64(in.levels);
    const std::uint64_t outLevels = Levels64(out.levels);
    if (outLevels <= 1) {
        // One output level: the step would divide by zero; every pixel is level 0.
        band.diffusion = DiffusionClear;
        return true;
    }
    band.step =
        static_cast<float>(static_cast<double>(inLevels - 1) / static_cast<double>(outLevels - 1));
    band.half = band.step / 2.0F;
    band.inverse = 1.0F / band.step;
    band.outputMax = static_cast<std::uint32_t>(outLevels - 1);
    band.passThrough = band.step == 1.0F;
    if (in.pixelClass == BYTE_PIXEL) {
        SetUpDoublePath<std::uint8_t>(band);
    } else if (in.pixelClass == PAIR_PIXEL) {
        SetUpDoublePath<std::uint16_t>(band);
    }
    if (band.doublePath && band.outputMax == 1 && band.width >= 4) {
        band.diffusionPair = ChooseKernel(TwoLineKernels, out.pixelClass, in.pixelClass);
    }
    return true;
}

void DiffuseLinePair(DitherBand &band, const std::uint8_t *in0, const std::uint8_t *in1,
                     std::uint8_t *out0, std::uint8_t *out1) {
    if (band.diffusionPair != nullptr && band.spare != nullptr && band.exactLine == band.previous &&
        band.diffusionPair(in0, in1, out0, out1, band)) {
        // The second line's errors are the previous line now; the old previous line is free.
        float *const first = band.current;
        band.current = band.previous;
        band.previous = band.spare;
        band.spare = first;
        band.exactLine = band.previous;
        return;
    }
    band.diffusion(in0, out0, band);
    std::swap(band.previous, band.current);
    band.diffusion(in1, out1, band);
    std::swap(band.previous, band.current);
}

int SetUpOrderedBand(DitherBand &band, const BandFormat &in, const BandFormat &out,
                     std::uint8_t order) {
    band = DitherBand{};
    band.ordered = ChooseKernel(OrderedKernels, out.pixelClass, in.pixelClass);
    if (band.ordered == nullptr) {
        return -1;
    }
    band.width = in.width;
    band.outputClass = out.pixelClass;
    band.outputPitchBytes = out.pitch / 8;
    band.shift = in.pixelClass == BYTE_PIXEL ? 22 : in.pixelClass == PAIR_PIXEL ? 14 : 6;
    const std::uint64_t unit = std::uint64_t{1} << band.shift;
    const std::uint64_t inLevels = Levels64(in.levels);
    const std::uint64_t outLevels = Levels64(out.levels);
    const XieExtended scale =
        inLevels <= 1 ? XieExtended{0}
                      : static_cast<XieExtended>(outLevels == 0 ? 0 : outLevels - 1) *
                            static_cast<XieExtended>(unit) / static_cast<XieExtended>(inLevels - 1);
    band.scale = SaturatingTruncate<std::uint32_t>(scale);
    if (band.scale == unit) {
        band.passThrough = true;
        return 1;
    }
    const std::uint32_t n = order >= 1 && order <= 7 ? order : 8;
    const StoredPattern &pattern = Patterns[n - 1];
    band.rows = pattern.rows;
    band.columns = pattern.columns;
    const std::size_t entries = std::size_t{pattern.rows} * pattern.columns;
    band.matrix = static_cast<std::uint32_t *>(XieMalloc(entries * 4));
    if (band.matrix == nullptr) {
        return 0;
    }
    for (std::size_t i = 0; i < entries; ++i) {
        band.matrix[i] = static_cast<std::uint32_t>((unit / 2 + unit * pattern.indices[i]) >> n);
    }
    // A stored pattern half as tall as wide serves a square matrix by starting its lower half
    // rows columns in: lines repeat every 2 x rows then.
    band.cycle = band.rows < band.columns ? 2 * band.rows : band.rows;
    const std::uint64_t largest = in.pixelClass == BYTE_PIXEL ? 255 : 65535;
    std::uint32_t topThreshold = 0;
    for (std::uint32_t line = 0; line < band.cycle; ++line) {
        const std::uint32_t row = line & (band.rows - 1);
        const std::uint32_t start =
            band.rows < band.columns && (line & band.rows) != 0 ? band.rows : 0;
        for (std::uint32_t i = 0; i < DitherPeriod; ++i) {
            const std::uint32_t t =
                band.matrix[std::size_t{row} * band.columns + (start + i) % band.columns];
            band.lineThresholds[line][i] = t;
            topThreshold = std::max(topThreshold, t);
        }
    }
    // Bit outputs of byte and pair samples: while k v + t cannot pass 2^32, the bit is set
    // exactly when k v + t >= 2^s, that is when v exceeds ceil((2^s - t) / k) - 1 (every
    // threshold is below 2^s, so that bound is at least 0).
    if (out.pixelClass == BIT_PIXEL && in.pixelClass != QUAD_PIXEL &&
        std::uint64_t{band.scale} * largest + topThreshold <= UINT32_MAX) {
        for (std::uint32_t line = 0; line < band.cycle; ++line) {
            for (std::uint32_t i = 0; i < DitherPeriod; ++i) {
                const std::uint64_t t = band.lineThresholds[line][i];
                const std::uint64_t least =
                    band.scale == 0 ? largest + 1 : (unit - t + band.scale - 1) / band.scale;
                const std::uint64_t bound = std::min(least - 1, largest);
                band.lineBounds[line][i] = static_cast<std::uint16_t>(bound);
                band.lineByteBounds[line][i] =
                    static_cast<std::uint8_t>(std::min<std::uint64_t>(bound, 255));
            }
        }
        band.bounded = true;
    }
    return 1;
}

void FreeDitherBand(DitherBand &band) {
    FreeBand(band);
}

int AnalyzeDither(PhotofloPtr, ElementPtr element) {
    const bool diffusion =
        element->technique != nullptr && element->technique->number == TECHNIQUE_ERROR_DIFFUSION;
    element->ops = diffusion ? DiffusionVector : OrderedVector;
    return 1;
}
