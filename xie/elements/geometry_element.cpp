// Geometry: each selected band is resampled into an output band of the request's size. Output
// pixel (x, y) reads the source at u = a x + b y + tx, v = c x + d y + ty, by nearest neighbour,
// bilinear interpolation, an unweighted mean over the pixel's footprint (ANTIALIAS) or a
// Gaussian-weighted window (GAUSSIAN). Positions outside the source give the band's constant.
// Each output line is produced as soon as the source rows its positions reach have arrived
// (mapped by pointer, never copied), in order, each from additions of the coefficients only.
// Mappings without b and c take their source columns from a table built once per run.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "xie/elements/element_define.h"
#include "xie/elements/element_runtime.h"
#include "xie/elements/geometry.h"
#include "xie/elements/pixel_kernels.h"
#include "xie/elements/technique_params.h"
#include "xie/numeric.h"
#include "xie/protocol/xie_codes.h"

namespace {

constexpr std::uint16_t TECHNIQUE_ANTIALIAS = 2;
constexpr std::uint16_t TECHNIQUE_BILINEAR = 8;
constexpr std::uint16_t TECHNIQUE_GAUSSIAN = 10;

struct GeometryBand;
using GeometryLine = void (*)(GeometryBand &g, std::uint8_t *const *lines, std::uint8_t *out);

struct GeometryBand {
    GeometryLine kernel;
    double a, b, c, d, tx, ty;
    double lineV;                    // v of the current line's first pixel (mappings without b, c)
    double lowU, highU, lowV, highV; // window of the current line's first pixel (filters)
    std::int32_t *firstColumn;       // per output column: source column, or -1 (first of range)
    std::int32_t *lastColumn;        // per output column: last source column (filters)
    double *fraction;                // per output column: u minus its column (bilinear)
    std::uint32_t intConstant;
    float floatConstant;
    std::int32_t sourceWidth;
    std::int32_t sourceHeight;
    std::uint32_t outputWidth;
    std::uint32_t outputHeight;
    std::uint32_t levels; // of the output band, 0 for 2^32
    std::uint32_t linesDone;
    std::uint32_t mappedBegin; // source lines mappedBegin .. mappedEnd - 1 have line pointers
    std::uint32_t mappedEnd;
    // The reach of a line in source rows beyond its positions (kernels reading at positions)
    // or its windows (the averaging kernels).
    double reachBelow;
    double reachAbove;
    bool windowed;
    // GAUSSIAN
    double normalize;
    double factor; // exponent per squared distance
    std::int32_t radius;
    // ANTIALIAS without b and c: output columns 0 .. pairCount - 1 average source columns
    // pairFirst + 2j and the one after it (a reduction by 2).
    std::int32_t pairFirst;
    std::uint32_t pairCount;
    // Mappings without b and c: output columns firstValid .. endValid - 1 have source columns.
    std::uint32_t firstValid;
    std::uint32_t endValid;
    // Byte data: per block of eight output columns from firstValid, the source column of its
    // first and each column's offset from it, when the eight lie within 16 bytes of the
    // source (else the block's base is -1).
    std::int32_t *blockBase;
    std::uint8_t *blockOffsets;
    bool simple;
};

struct GeometryRun {
    GeometryBand *band[3];
};

// --- Samples ---------------------------------------------------------------------------------

struct BitSample {}; // lines of 32-bit words, 32 pixels each, lowest bit first

template <typename S> struct SampleOf {
    using Value = S;
    static Value Get(const std::uint8_t *line, std::int32_t x) {
        return reinterpret_cast<const S *>(line)[x];
    }
    static void Put(std::uint8_t *line, std::uint32_t x, Value v) {
        reinterpret_cast<S *>(line)[x] = v;
    }
    static void Clear(std::uint8_t *, std::uint32_t) {}
    static Value Constant(const GeometryBand &g) {
        if constexpr (std::is_same_v<S, float>) {
            return g.floatConstant;
        } else {
            return static_cast<S>(g.intConstant);
        }
    }
};
template <> struct SampleOf<BitSample> {
    using Value = std::uint32_t;
    static Value Get(const std::uint8_t *line, std::int32_t x) {
        return (reinterpret_cast<const std::uint32_t *>(line)[x >> 5] >> (x & 31)) & 1U;
    }
    static void Put(std::uint8_t *line, std::uint32_t x, Value v) {
        reinterpret_cast<std::uint32_t *>(line)[x >> 5] |= (v & 1U) << (x & 31);
    }
    static void Clear(std::uint8_t *line, std::uint32_t width) {
        std::memset(line, 0, std::size_t{BitWords(width)} * 4);
    }
    static Value Constant(const GeometryBand &g) { return g.intConstant != 0 ? 1U : 0U; }
};

// The index of position p when trunc(p) lies in 0 .. limit - 1 (positions between -1 and 0
// give 0); false for positions outside, NaN and those beyond any 32-bit index included.
bool IndexOf(double p, std::int32_t limit, std::int32_t &index) {
    if (!(p > -1.0 && p < static_cast<double>(limit))) {
        return false;
    }
    index = static_cast<std::int32_t>(p);
    return true;
}

// Truncation of a window bound, saturating at the 32-bit limits (far outside any image), so
// that a window's far end stays computable in 64 bits.
std::int64_t Bound(double p) {
    return SaturatingTruncate<std::int32_t>(p);
}

// Interpolated integer results add 0.5 and truncate; the conversion goes through 64 bits so that
// extrapolated values (positions between -1 and 0) stay defined.
template <typename S, typename F> S RoundInterpolated(F value) {
    if constexpr (std::is_same_v<S, float>) {
        return static_cast<float>(value);
    } else {
        return static_cast<S>(static_cast<std::uint64_t>(
            SaturatingTruncate<std::int64_t>(value + static_cast<F>(0.5))));
    }
}

template <typename S> void FillLine(GeometryBand &g, std::uint8_t *out) {
    using T = SampleOf<S>;
    T::Clear(out, g.outputWidth);
    const auto k = T::Constant(g);
    for (std::uint32_t x = 0; x < g.outputWidth; ++x) {
        T::Put(out, x, k);
    }
}

// --- Nearest neighbour -----------------------------------------------------------------------

#if defined(__x86_64__)
// Byte columns through the block tables: one 16-byte load and one byte shuffle per eight
// output columns. Returns the first column not done.
__attribute__((target("ssse3"))) std::uint32_t
NearestByteBlocks(const GeometryBand &g, const std::uint8_t *line, std::uint8_t *out) {
    std::uint32_t x = g.firstValid;
    for (std::uint32_t block = 0; x + 8 <= g.endValid; ++block, x += 8) {
        const std::int32_t base = g.blockBase[block];
        if (base < 0) {
            for (std::uint32_t i = 0; i < 8; ++i) {
                out[x + i] = line[g.firstColumn[x + i]];
            }
            continue;
        }
        const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + base));
        const __m128i offsets =
            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(g.blockOffsets + 8 * block));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + x), _mm_shuffle_epi8(source, offsets));
    }
    return x;
}

bool HasByteShuffle() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

template <typename S>
void NearestScale(GeometryBand &g, std::uint8_t *const *lines, std::uint8_t *out) {
    using T = SampleOf<S>;
    std::int32_t row = 0;
    if (!IndexOf(g.lineV, g.sourceHeight, row)) {
        FillLine<S>(g, out);
        return;
    }
    T::Clear(out, g.outputWidth);
    const std::uint8_t *line = lines[row];
    const auto k = T::Constant(g);
    // The columns with a source column form one interval (the map is monotonic).
    const std::uint32_t first = g.firstValid;
    const std::uint32_t end = g.endValid;
    for (std::uint32_t x = 0; x < first; ++x) {
        T::Put(out, x, k);
    }
    const std::int32_t *columns = g.firstColumn;
    std::uint32_t x = first;
    if constexpr (std::is_same_v<S, std::uint8_t>) {
#if defined(__x86_64__)
        if (g.blockBase != nullptr) {
            x = NearestByteBlocks(g, line, out);
        }
#endif
        for (; x + 4 <= end; x += 4) {
            const std::uint8_t p0 = line[columns[x]];
            const std::uint8_t p1 = line[columns[x + 1]];
            const std::uint8_t p2 = line[columns[x + 2]];
            const std::uint8_t p3 = line[columns[x + 3]];
            out[x] = p0;
            out[x + 1] = p1;
            out[x + 2] = p2;
            out[x + 3] = p3;
        }
    }
    for (; x < end; ++x) {
        T::Put(out, x, T::Get(line, columns[x]));
    }
    for (x = std::max(first, end); x < g.outputWidth; ++x) {
        T::Put(out, x, k);
    }
}

// A position p stepped by additions of a: while its magnitude stays inside one binade
// [2^(e-1), 2^e), away from both ends, every sum rounds to the binade's spacing 2^(e-53) in the
// same way (unless a is an odd number of half spacings, a tie), so the positions are
// p + j s exactly, s being a rounded to the spacing. A run of such steps is walked in whole
// spacings (64-bit integers), whose index is a shift: the same truncations as the additions
// give, without their chain of rounding.
struct PositionRun {
    std::int64_t spacings; // |p| in spacings
    std::int64_t step;     // change of |p| per step, in spacings
    double spacing;
    double sign;
    int shift;          // index = spacings >> shift (stepping)
    std::int32_t index; // the index of the whole run when not stepping, -1 outside
    bool stepping;

    // The position after m steps of the run, exactly as the additions give it.
    [[nodiscard]] double After(std::uint32_t m) const {
        return sign * static_cast<double>(spacings + step * std::int64_t{m}) * spacing;
    }

    // Narrows first .. end - 1 (steps of a run of m) to those whose index is inside
    // 0 .. limit - 1; a run that does not step becomes one whose spacings are its index.
    void Inside(std::int32_t limit, std::uint32_t m, std::uint32_t &first, std::uint32_t &end) {
        if (!stepping) {
            if (index < 0 || index >= limit) {
                end = 0;
            }
            spacings = index < 0 ? 0 : index;
            step = 0;
            shift = 0;
            return;
        }
        // Inside while spacings < limit 2^shift (spacings are at least 2^52, the index at
        // least 1).
        if (limit <= 0) {
            end = 0;
            return;
        }
        // Positions are below 2^(53 - shift): a limit at least that is never reached.
        const std::int64_t bound = std::int64_t{limit} >= (std::int64_t{1} << (53 - shift))
                                       ? INT64_MAX
                                       : std::int64_t{limit} << shift;
        const std::int64_t steps = std::int64_t{m} + 1;
        std::int64_t low = 0;
        std::int64_t high = steps;
        const std::int64_t last = spacings + step * std::int64_t{m};
        if (step == 0 || (spacings < bound && last < bound)) {
            high = spacings < bound ? steps : 0;
        } else if (spacings >= bound && last >= bound) {
            high = 0;
        } else if (step > 0) {
            high = spacings < bound ? (bound - spacings + step - 1) / step : 0;
        } else {
            low = spacings < bound ? 0 : (spacings - bound) / -step + 1;
        }
        first = static_cast<std::uint32_t>(std::max<std::int64_t>(first, std::min(low, steps)));
        end = static_cast<std::uint32_t>(std::min<std::int64_t>(end, std::min(high, steps)));
    }
};

// The number of further steps (at most most) in the run that starts at p, with the index
// rule for positions below limit; 0 when there is no such run (the general rule applies).
std::uint32_t ExactRun(double p, double a, std::int32_t limit, std::uint32_t most,
                       PositionRun &run) {
    // The binade from the bits: |p| = spacings 2^(e - 53), spacings of 53 bits.
    const auto bits = std::bit_cast<std::uint64_t>(p);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const int e = biased - 1022;
    if (biased == 0x7FF || e < -960 || !std::isfinite(a)) {
        return 0; // not a number, or spacings near the smallest doubles (zero included)
    }
    const auto power = [](int exponent) {
        return std::bit_cast<double>(static_cast<std::uint64_t>(exponent + 1023) << 52);
    };
    run.spacing = power(e - 53);
    run.spacings = static_cast<std::int64_t>((bits & ((std::uint64_t{1} << 52) - 1)) |
                                             (std::uint64_t{1} << 52));
    const double units = a * power(53 - e); // exact: a power of two
    if (!(std::fabs(units) < 0x1p51)) {
        return 0;
    }
    std::int64_t whole = static_cast<std::int64_t>(units); // truncated, exactly
    const double fraction = units - static_cast<double>(whole);
    if (std::fabs(fraction) == 0.5) {
        return 0; // a tie: the rounding depends on the position
    }
    whole += fraction > 0.5 ? 1 : fraction < -0.5 ? -1 : 0;
    run.sign = p > 0.0 ? 1.0 : -1.0;
    run.step = p > 0.0 ? whole : -whole;
    // Every end stays at least one spacing inside the binade, so that the exact sums (within
    // half a spacing of them) round in it.
    constexpr std::int64_t Low = (std::int64_t{1} << 52) + 1;
    constexpr std::int64_t High = (std::int64_t{1} << 53) - 1;
    std::int64_t steps = most;
    const std::int64_t last = run.spacings + run.step * std::int64_t{most};
    if (last >= Low && last <= High) {
        // Every step of the line's rest stays in the binade.
    } else if (run.step > 0) {
        steps = std::max<std::int64_t>(High - run.spacings, 0) / run.step;
    } else if (run.step < 0) {
        steps = std::max<std::int64_t>(run.spacings - Low, 0) / -run.step;
    }
    const auto m = static_cast<std::uint32_t>(std::min<std::int64_t>(steps, most));
    run.stepping = false;
    if (e <= 0) {
        run.index = limit > 0 ? 0 : -1; // -1 < p < 1
    } else if (p < 0.0 || e > 31) {
        run.index = -1; // p <= -1, or p >= 2^31 > limit
    } else {
        run.stepping = true;
        run.shift = 53 - e;
        run.index = 0;
    }
    return m;
}

// Pixels begin .. end - 1 of the line get the constant k.
template <typename S>
void FillRange(std::uint8_t *out, std::uint32_t begin, std::uint32_t end,
               typename SampleOf<S>::Value k) {
    if constexpr (std::is_same_v<S, std::uint8_t>) {
        if (end > begin) {
            std::memset(out + begin, k, end - begin);
        }
    } else {
        for (std::uint32_t j = begin; j < end; ++j) {
            SampleOf<S>::Put(out, j, k);
        }
    }
}

template <typename S> void Nearest(GeometryBand &g, std::uint8_t *const *lines, std::uint8_t *out) {
    using T = SampleOf<S>;
    T::Clear(out, g.outputWidth);
    const auto k = T::Constant(g);
    double u = g.b * g.linesDone + g.tx;
    double v = g.d * g.linesDone + g.ty;
    const std::uint32_t width = g.outputWidth;
    std::uint32_t x = 0;
    while (x < width) {
        PositionRun ru{};
        PositionRun rv{};
        std::uint32_t m = ExactRun(u, g.a, g.sourceWidth, width - 1 - x, ru);
        if (m > 0) {
            m = ExactRun(v, g.c, g.sourceHeight, m, rv);
        }
        if (m == 0) {
            std::int32_t row = 0;
            std::int32_t column = 0;
            const bool inside =
                IndexOf(v, g.sourceHeight, row) && IndexOf(u, g.sourceWidth, column);
            T::Put(out, x, inside ? T::Get(lines[row], column) : k);
            u += g.a;
            v += g.c;
            ++x;
            continue;
        }
        // Pixels x .. x + m: the constant outside, the source inside (an interval of the run,
        // the indexes being monotonic).
        const double nextU = ru.After(m) + g.a;
        const double nextV = rv.After(m) + g.c;
        std::uint32_t first = 0;
        std::uint32_t end = m + 1;
        ru.Inside(g.sourceWidth, m, first, end);
        rv.Inside(g.sourceHeight, m, first, end);
        end = std::max(first, end);
        FillRange<S>(out, x, x + first, k);
        FillRange<S>(out, x + end, x + m + 1, k);
        std::int64_t nu = ru.spacings + ru.step * std::int64_t{first};
        std::int64_t nv = rv.spacings + rv.step * std::int64_t{first};
        const std::int64_t su = ru.step;
        const std::int64_t sv = rv.step;
        const int hu = ru.shift;
        const int hv = rv.shift;
        std::uint32_t j = first;
        if constexpr (std::is_same_v<S, std::uint8_t>) {
            // Two pixels a step, their loads independent of each other.
            std::uint8_t *to = out + x;
            for (; j + 2 <= end; j += 2) {
                const std::int64_t nu1 = nu + su;
                const std::int64_t nv1 = nv + sv;
                const std::uint8_t p0 = lines[nv >> hv][nu >> hu];
                const std::uint8_t p1 = lines[nv1 >> hv][nu1 >> hu];
                to[j] = p0;
                to[j + 1] = p1;
                nu = nu1 + su;
                nv = nv1 + sv;
            }
        }
        for (; j < end; ++j, nu += su, nv += sv) {
            T::Put(out, x + j, T::Get(lines[nv >> hv], static_cast<std::int32_t>(nu >> hu)));
        }
        u = nextU;
        v = nextV;
        x += m + 1;
    }
}

// --- Bilinear --------------------------------------------------------------------------------

template <typename S, typename F>
typename SampleOf<S>::Value Interpolate(const std::uint8_t *r0, const std::uint8_t *r1,
                                        std::int32_t e, F fx, F fy) {
    using T = SampleOf<S>;
    const F h = fx * fy;
    const F w00 = F{1} - fx - fy + h;
    const F w10 = fx - h;
    const F w01 = fy - h;
    if constexpr (std::is_same_v<S, BitSample>) {
        const F sum = (T::Get(r0, e) != 0 ? w00 : F{0}) + (T::Get(r0, e + 1) != 0 ? w10 : F{0}) +
                      (T::Get(r1, e) != 0 ? w01 : F{0}) + (T::Get(r1, e + 1) != 0 ? h : F{0});
        return sum > F{0.5} ? 1U : 0U;
    } else {
        const F value = w00 * static_cast<F>(T::Get(r0, e)) +
                        w10 * static_cast<F>(T::Get(r0, e + 1)) +
                        w01 * static_cast<F>(T::Get(r1, e)) + h * static_cast<F>(T::Get(r1, e + 1));
        return RoundInterpolated<S>(value);
    }
}

template <typename S>
void BilinearScale(GeometryBand &g, std::uint8_t *const *lines, std::uint8_t *out) {
    using T = SampleOf<S>;
    // Rows: the line's v truncated (at least 0) and the next one, the last line twice.
    if (!(g.lineV > -2.0 && g.lineV < static_cast<double>(g.sourceHeight))) {
        FillLine<S>(g, out);
        return;
    }
    const double whole = std::trunc(g.lineV);
    const auto row = std::max<std::int32_t>(static_cast<std::int32_t>(whole), 0);
    if (std::is_same_v<S, BitSample> && row >= g.sourceHeight - 1) {
        FillLine<S>(g, out);
        return;
    }
    const std::uint8_t *r0 = lines[row];
    const std::uint8_t *r1 = lines[row < g.sourceHeight - 1 ? row + 1 : row];
    const double fy = g.lineV - whole;
    T::Clear(out, g.outputWidth);
    const auto k = T::Constant(g);
    for (std::uint32_t x = 0; x < g.outputWidth; ++x) {
        const std::int32_t e = g.firstColumn[x];
        T::Put(out, x,
               e >= 0 && e < g.sourceWidth - 1
                   ? Interpolate<S, double>(r0, r1, e, g.fraction[x], fy)
                   : k);
    }
}

template <typename S>
void Bilinear(GeometryBand &g, std::uint8_t *const *lines, std::uint8_t *out) {
    using T = SampleOf<S>;
    T::Clear(out, g.outputWidth);
    const auto k = T::Constant(g);
    double u = g.b * g.linesDone + g.tx;
    double v = g.d * g.linesDone + g.ty;
    for (std::uint32_t x = 0; x < g.outputWidth; ++x, u += g.a, v += g.c) {
        std::int32_t r = 0;
        std::int32_t e = 0;
        if (IndexOf(v, g.sourceHeight - 1, r) && IndexOf(u, g.sourceWidth - 1, e)) {
            const auto fx = static_cast<float>(u - e);
            const auto fy = static_cast<float>(v - r);
            T::Put(out, x, Interpolate<S, float>(lines[r], lines[r + 1], e, fx, fy));
        } else {
            T::Put(out, x, k);
        }
    }
}

// --- ANTIALIAS -------------------------------------------------------------------------------

// The mean of rows r0 .. r1 and columns c0 .. c1 (a non-empty window); integer sums take 64
// bits, so that no reduction can overflow them.
template <typename S>
typename SampleOf<S>::Value WindowMean(std::uint8_t *const *lines, std::int64_t r0, std::int64_t r1,
                                       std::int64_t c0, std::int64_t c1) {
    using T = SampleOf<S>;
    const std::uint64_t count = static_cast<std::uint64_t>((r1 - r0 + 1) * (c1 - c0 + 1));
    if constexpr (std::is_same_v<S, float>) {
        double sum = 0.0;
        for (std::int64_t r = r0; r <= r1; ++r) {
            for (std::int64_t c = c0; c <= c1; ++c) {
                sum += T::Get(lines[r], static_cast<std::int32_t>(c));
            }
        }
        return static_cast<float>(sum) / static_cast<float>(count);
    } else {
        std::uint64_t sum = 0;
        for (std::int64_t r = r0; r <= r1; ++r) {
            for (std::int64_t c = c0; c <= c1; ++c) {
                sum += T::Get(lines[r], static_cast<std::int32_t>(c));
            }
        }
        if constexpr (std::is_same_v<S, BitSample>) {
            return 8 * sum / 7 >= count ? 1U : 0U;
        } else if (sum <= 0xFFFFFFFFU && count <= 0xFFFFFFFFU) {
            // The narrower division where the sum allows it: the common case, and much faster.
            return static_cast<S>(static_cast<std::uint32_t>(sum) /
                                  static_cast<std::uint32_t>(count));
        } else {
            return static_cast<S>(sum / count);
        }
    }
}

// The byte means of the output columns whose windows are column pairs, over rows r0 .. r1 (at
// most 128, so that 16-bit sums hold them) when the window's pixel count is a power of two:
// the sums are exact and the division a shift, as the general kernel's. The count of output
// columns done (from 0); 0 when the rule does not apply.
std::uint32_t AntialiasBytePairs(const GeometryBand &g, std::uint8_t *const *lines, std::int64_t r0,
                                 std::int64_t r1, std::uint8_t *out) {
    const std::int64_t rows = r1 - r0 + 1;
    if (g.pairCount == 0 || rows > 128 || (rows & (rows - 1)) != 0) {
        return 0;
    }
    int shift = 1;
    while ((std::int64_t{1} << (shift - 1)) < rows) {
        ++shift;
    }
    const std::uint32_t count = g.pairCount;
    std::uint32_t j = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i bits = _mm_cvtsi32_si128(shift);
    for (; j + 8 <= count; j += 8) {
        __m128i low = zero;
        __m128i high = zero;
        for (std::int64_t r = r0; r <= r1; ++r) {
            const __m128i v =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(lines[r] + g.pairFirst + 2 * j));
            low = _mm_add_epi16(low, _mm_unpacklo_epi8(v, zero));
            high = _mm_add_epi16(high, _mm_unpackhi_epi8(v, zero));
        }
        const __m128i a = _mm_srl_epi32(_mm_madd_epi16(low, ones), bits);
        const __m128i b = _mm_srl_epi32(_mm_madd_epi16(high, ones), bits);
        const __m128i words = _mm_packs_epi32(a, b);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + j), _mm_packus_epi16(words, words));
    }
#endif
    for (; j < count; ++j) {
        std::uint32_t sum = 0;
        for (std::int64_t r = r0; r <= r1; ++r) {
            const std::uint8_t *p = lines[r] + g.pairFirst + 2 * j;
            sum += std::uint32_t{p[0]} + p[1];
        }
        out[j] = static_cast<std::uint8_t>(sum >> shift);
    }
    return count;
}

template <typename S>
void AntialiasScale(GeometryBand &g, std::uint8_t *const *lines, std::uint8_t *out) {
    using T = SampleOf<S>;
    T::Clear(out, g.outputWidth);
    const auto k = T::Constant(g);
    const std::int64_t r0 = std::max<std::int64_t>(Bound(g.lowV), 0);
    std::int64_t r1 = std::min<std::int64_t>(Bound(g.highV), g.sourceHeight - 1);
    if (r1 > r0) {
        --r1;
    }
    std::uint32_t x = 0;
    if constexpr (std::is_same_v<S, std::uint8_t>) {
        if (r1 >= r0) {
            x = AntialiasBytePairs(g, lines, r0, r1, out);
        }
    }
    for (; x < g.outputWidth; ++x) {
        const std::int64_t c0 = g.firstColumn[x];
        const std::int64_t c1 = g.lastColumn[x];
        T::Put(out, x, r1 < r0 || c1 < c0 ? k : WindowMean<S>(lines, r0, r1, c0, c1));
    }
}

template <typename S>
void Antialias(GeometryBand &g, std::uint8_t *const *lines, std::uint8_t *out) {
    using T = SampleOf<S>;
    T::Clear(out, g.outputWidth);
    const auto k = T::Constant(g);
    const std::int64_t lastColumn = g.sourceWidth - 1;
    const std::int64_t lastRow = g.sourceHeight - 1;
    double lowU = g.lowU;
    double highU = g.highU;
    double lowV = g.lowV;
    double highV = g.highV;
    // The first pixel's bounds are not lowered by one.
    std::int64_t c0 = std::max<std::int64_t>(Bound(lowU), 0);
    std::int64_t c1 = std::min<std::int64_t>(Bound(highU), lastColumn);
    std::int64_t r0 = std::max<std::int64_t>(Bound(lowV), 0);
    std::int64_t r1 = std::min<std::int64_t>(Bound(highV), lastRow);
    for (std::uint32_t x = 0; x < g.outputWidth; ++x) {
        T::Put(out, x, r1 < r0 || c1 < c0 ? k : WindowMean<S>(lines, r0, r1, c0, c1));
        lowU += g.a;
        highU += g.a;
        c0 = std::max<std::int64_t>(Bound(lowU), 0);
        c1 = std::min<std::int64_t>(Bound(highU), lastColumn);
        if (c1 > c0) {
            --c1;
        }
        if (g.c != 0.0) {
            lowV += g.c;
            highV += g.c;
            r0 = std::max<std::int64_t>(Bound(lowV), 0);
            r1 = std::min<std::int64_t>(Bound(highV), lastRow);
            if (r1 > r0) {
                --r1;
            }
        }
    }
}

// --- GAUSSIAN --------------------------------------------------------------------------------

template <typename S>
void Gaussian(GeometryBand &g, std::uint8_t *const *lines, std::uint8_t *out) {
    using T = SampleOf<S>;
    const auto k = T::Constant(g);
    double u = g.b * g.linesDone + g.tx;
    double v = g.d * g.linesDone + g.ty;
    const double top = g.levels == 0 ? 4294967295.0 : static_cast<double>(g.levels - 1);
    for (std::uint32_t x = 0; x < g.outputWidth; ++x, u += g.a, v += g.c) {
        const std::int64_t rowStart = Bound(v + 1.0 - g.radius);
        const std::int64_t columnStart = Bound(u + 1.0 - g.radius);
        const std::int64_t r0 = std::max<std::int64_t>(rowStart, 0);
        const std::int64_t r1 =
            std::min<std::int64_t>(rowStart + 2 * std::int64_t{g.radius} - 1, g.sourceHeight - 1);
        const std::int64_t c0 = std::max<std::int64_t>(columnStart, 0);
        const std::int64_t c1 =
            std::min<std::int64_t>(columnStart + 2 * std::int64_t{g.radius} - 1, g.sourceWidth - 1);
        if (r1 < r0 || c1 < c0) {
            T::Put(out, x, k);
            continue;
        }
        double sum = 0.0;
        for (std::int64_t i = r0; i <= r1; ++i) {
            const double dv = static_cast<double>(i) - v;
            for (std::int64_t j = c0; j <= c1; ++j) {
                const double du = static_cast<double>(j) - u;
                const double s = g.factor * (dv * dv + du * du);
                const double weight = g.simple ? std::pow(2.0, s) : std::exp(s);
                sum += weight * static_cast<double>(T::Get(lines[i], static_cast<std::int32_t>(j)));
            }
        }
        const double value = g.normalize * sum;
        if constexpr (std::is_same_v<S, float>) {
            T::Put(out, x, static_cast<float>(value));
        } else {
            T::Put(out, x,
                   static_cast<S>(ClampedTruncate<std::uint32_t>(std::min(value, top), 0U,
                                                                 static_cast<std::uint32_t>(top))));
        }
    }
}

// --- Tables ----------------------------------------------------------------------------------

template <template <typename> class K> constexpr ClassTable<GeometryLine> Family() {
    return {K<float>::Run, K<BitSample>::Run, K<std::uint8_t>::Run, K<std::uint16_t>::Run,
            K<std::uint32_t>::Run};
}
#define GEOMETRY_FAMILY(name)                                                                      \
    template <typename S> struct name##Kernel { static constexpr GeometryLine Run = name<S>; };    \
    constexpr ClassTable<GeometryLine> name##Table = Family<name##Kernel>();
GEOMETRY_FAMILY(NearestScale)
GEOMETRY_FAMILY(Nearest)
GEOMETRY_FAMILY(BilinearScale)
GEOMETRY_FAMILY(Bilinear)
GEOMETRY_FAMILY(AntialiasScale)
GEOMETRY_FAMILY(Antialias)
#undef GEOMETRY_FAMILY
// Bit data is averaged under GAUSSIAN too, over the Gaussian-sized window.
constexpr ClassTable<GeometryLine> GaussianTable = {Gaussian<float>, Antialias<BitSample>,
                                                    Gaussian<std::uint8_t>, Gaussian<std::uint16_t>,
                                                    Gaussian<std::uint32_t>};
constexpr ClassTable<GeometryLine> GaussianScaleTable = {
    Gaussian<float>, AntialiasScale<BitSample>, Gaussian<std::uint8_t>, Gaussian<std::uint16_t>,
    Gaussian<std::uint32_t>};

void FreeBand(GeometryBand *g) {
    if (g == nullptr) {
        return;
    }
    XieFree(g->firstColumn);
    XieFree(g->lastColumn);
    XieFree(g->fraction);
    XieFree(g->blockBase);
    XieFree(g->blockOffsets);
    XieFree(g);
}

std::uint32_t IntegerConstant(double k, std::uint32_t levels) {
    const double top = levels == 0 ? 4294967295.0 : static_cast<double>(levels - 1);
    if (!(k > 0.0)) {
        return 0;
    }
    if (k >= top + 1.0) {
        return static_cast<std::uint32_t>(top);
    }
    return static_cast<std::uint32_t>(std::min(std::trunc(k + 0.5), top));
}

} // namespace

// Sets a band record up for one run: constant, kernel, column tables and the first line's
// position or window. Null when memory runs out.
static GeometryBand *NewGeometryBand(const GeometrySetup &setup, const BandFormat &source,
                                     const BandFormat &output) {
    auto *g = static_cast<GeometryBand *>(XieCalloc(sizeof(GeometryBand)));
    if (g == nullptr) {
        return nullptr;
    }
    const double *m = setup.coefficients;
    g->a = m[0];
    g->b = m[1];
    g->c = m[2];
    g->d = m[3];
    g->tx = m[4];
    g->ty = m[5];
    g->lineV = g->ty;
    g->floatConstant = static_cast<float>(setup.constant);
    g->levels = output.levels;
    g->intConstant = IntegerConstant(setup.constant, output.levels);
    g->sourceWidth = static_cast<std::int32_t>(std::min<std::uint32_t>(source.width, INT32_MAX));
    g->sourceHeight = static_cast<std::int32_t>(std::min<std::uint32_t>(source.height, INT32_MAX));
    g->outputWidth = output.width;
    g->outputHeight = output.height;
    const bool scaleOnly = g->b == 0.0 && g->c == 0.0;
    const std::size_t columns = std::max<std::size_t>(output.width, 1);
    const auto table = [&](std::size_t bytes) { return XieMalloc(columns * bytes); };
    const std::uint16_t technique = setup.technique;
    if (technique == TECHNIQUE_ANTIALIAS || technique == TECHNIQUE_GAUSSIAN) {
        const double W = output.width;
        if (technique == TECHNIQUE_ANTIALIAS) {
            g->lowU = g->tx + std::min(g->a, 0.0) + std::min(g->b, 0.0);
            g->highU = g->tx + std::max(g->a, 0.0) + std::max(g->b, 0.0);
            g->lowV = g->ty + std::min(g->c, 0.0) + std::min(g->d, 0.0);
            g->highV = g->ty + std::max(g->c, 0.0) + std::max(g->d, 0.0);
            g->kernel =
                ChooseByClass(scaleOnly ? AntialiasScaleTable : AntialiasTable, source.pixelClass);
            g->windowed = true;
        } else {
            const double R = setup.radius;
            g->radius = static_cast<std::int32_t>(setup.radius);
            g->normalize = setup.normalize;
            g->simple = setup.simple;
            g->factor = (setup.simple ? -1.0 : -0.5) / (setup.sigma * setup.sigma);
            g->lowU = g->tx - (R + 1.00001);
            g->highU = g->tx + (R + 1.99999);
            g->lowV = g->ty - (R + 1.00001);
            g->highV = g->ty + (R + 1.99999);
            g->kernel =
                ChooseByClass(scaleOnly ? GaussianScaleTable : GaussianTable, source.pixelClass);
            // Bit data is averaged over the window; the others read rows v + 1 - R .. v + R.
            g->windowed = source.pixelClass == BIT_PIXEL;
            g->reachBelow = R - 1.0;
            g->reachAbove = R;
        }
        (void)W;
        if (scaleOnly) {
            g->firstColumn = static_cast<std::int32_t *>(table(sizeof(std::int32_t)));
            g->lastColumn = static_cast<std::int32_t *>(table(sizeof(std::int32_t)));
            if (g->firstColumn == nullptr || g->lastColumn == nullptr) {
                FreeBand(g);
                return nullptr;
            }
            double x0 = g->lowU;
            double x1 = g->highU;
            for (std::uint32_t j = 0; j < output.width; ++j, x0 += g->a, x1 += g->a) {
                const std::int64_t first = std::max<std::int64_t>(Bound(x0), 0);
                std::int64_t last = std::min<std::int64_t>(Bound(x1), g->sourceWidth - 1);
                if (last > first) {
                    --last;
                }
                // An empty range is any last below first.
                g->firstColumn[j] =
                    static_cast<std::int32_t>(std::min<std::int64_t>(first, INT32_MAX));
                g->lastColumn[j] = static_cast<std::int32_t>(std::max<std::int64_t>(last, -1));
            }
            if (technique == TECHNIQUE_ANTIALIAS && output.width > 0 && g->firstColumn[0] >= 0) {
                const std::int32_t first = g->firstColumn[0];
                std::uint32_t j = 0;
                while (j < output.width && g->firstColumn[j] == first + 2 * std::int64_t{j} &&
                       g->lastColumn[j] == std::int64_t{g->firstColumn[j]} + 1) {
                    ++j;
                }
                g->pairFirst = first;
                g->pairCount = j;
            }
        }
    } else {
        const bool bilinear = technique == TECHNIQUE_BILINEAR;
        g->reachAbove = bilinear ? 1.0 : 0.0;
        if (scaleOnly) {
            g->kernel =
                ChooseByClass(bilinear ? BilinearScaleTable : NearestScaleTable, source.pixelClass);
            g->firstColumn = static_cast<std::int32_t *>(table(sizeof(std::int32_t)));
            g->fraction = bilinear ? static_cast<double *>(table(sizeof(double))) : nullptr;
            if (g->firstColumn == nullptr || (bilinear && g->fraction == nullptr)) {
                FreeBand(g);
                return nullptr;
            }
            double X = g->tx;
            g->firstValid = output.width;
            g->endValid = 0;
            for (std::uint32_t j = 0; j < output.width; ++j, X += g->a) {
                std::int32_t column = -1;
                if (!IndexOf(X, g->sourceWidth, column)) {
                    column = -1;
                }
                g->firstColumn[j] = column;
                if (bilinear) {
                    g->fraction[j] = column >= 0 ? X - column : 0.0;
                }
                if (column >= 0) {
                    g->firstValid = std::min(g->firstValid, j);
                    g->endValid = j + 1;
                }
            }
            // The sums X step one way (rounding is monotonic; a NaN or infinite a leaves no
            // column after the first), so no column inside the interval lacks a source column.
#if defined(__x86_64__)
            if (!bilinear && source.pixelClass == BYTE_PIXEL && HasByteShuffle() &&
                g->endValid >= g->firstValid + 8) {
                const std::uint32_t blocks = (g->endValid - g->firstValid) / 8;
                g->blockBase =
                    static_cast<std::int32_t *>(XieMalloc(blocks * sizeof(std::int32_t)));
                g->blockOffsets = static_cast<std::uint8_t *>(XieMalloc(blocks * 8));
                if (g->blockBase == nullptr || g->blockOffsets == nullptr) {
                    FreeBand(g);
                    return nullptr;
                }
                for (std::uint32_t block = 0; block < blocks; ++block) {
                    const std::int32_t *columns = g->firstColumn + g->firstValid + 8 * block;
                    const std::int32_t low = *std::min_element(columns, columns + 8);
                    const std::int32_t high = *std::max_element(columns, columns + 8);
                    const bool fits = high - low < 16 && std::int64_t{low} + 16 <= g->sourceWidth;
                    g->blockBase[block] = fits ? low : -1;
                    for (std::uint32_t i = 0; i < 8; ++i) {
                        g->blockOffsets[8 * block + i] =
                            static_cast<std::uint8_t>(fits ? columns[i] - low : 0);
                    }
                }
            }
#endif
        } else {
            g->kernel = ChooseByClass(bilinear ? BilinearTable : NearestTable, source.pixelClass);
        }
    }
    return g;
}

// Produces the band's next output line and steps the positions to the line after it.
static void GeometryNextLine(GeometryBand *g, std::uint8_t *const *lines, std::uint8_t *out) {
    g->kernel(*g, lines, out);
    g->lineV += g->d;
    g->lowU += g->b;
    g->highU += g->b;
    g->lowV += g->d;
    g->highV += g->d;
    ++g->linesDone;
}

// The source rows the band's current output line may read, first .. last (none when last is
// below first; first is the source height when the line and all below it are past the
// source's last row). The positions are stepped by additions along the line and down the
// lines, so the rows are widened by one, and by a millionth of the positions' size for their
// rounding. Positions that are not numbers need every row.
static void NeededRows(const GeometryBand *g, std::int64_t &first, std::int64_t &last) {
    const double width = g->outputWidth > 0 ? g->outputWidth : 1;
    const double spread = g->c == 0.0 ? 0.0 : g->c * (width - 1.0);
    double low = g->lowV;
    double high = g->highV;
    if (!g->windowed) {
        const double v = g->d * g->linesDone + g->ty;
        low = std::min(v, g->lineV);
        high = std::max(v, g->lineV);
    }
    low += std::min(spread, 0.0) - g->reachBelow;
    high += std::max(spread, 0.0) + g->reachAbove;
    const double slack = 1.0 + (std::fabs(low) + std::fabs(high)) * 1e-6;
    low -= slack;
    high += slack;
    const std::int64_t height = g->sourceHeight;
    if (!(low <= high)) {
        first = 0;
        last = height - 1;
    } else if (low > static_cast<double>(height - 1)) {
        first = height;
        last = height - 1;
    } else if (high < 0.0) {
        first = 0;
        last = -1;
    } else {
        first = low <= 0.0 ? 0 : static_cast<std::int64_t>(std::floor(low));
        last = high >= static_cast<double>(height - 1)
                   ? height - 1
                   : static_cast<std::int64_t>(std::floor(high));
    }
}

bool GeometryLines(const GeometrySetup &setup, const BandFormat &source, const BandFormat &output,
                   const void *in, void *out) {
    if (ClassIndex(source.pixelClass) < 0 || source.height == 0) {
        return false;
    }
    GeometryBand *g = NewGeometryBand(setup, source, output);
    if (g == nullptr) {
        return false;
    }
    auto **lines = static_cast<std::uint8_t **>(
        XieMalloc(std::size_t{source.height} * sizeof(std::uint8_t *)));
    if (lines == nullptr) {
        FreeBand(g);
        return false;
    }
    auto *from = static_cast<std::uint8_t *>(const_cast<void *>(in));
    for (std::uint32_t y = 0; y < source.height; ++y) {
        lines[y] = from + std::size_t{y} * (source.pitch / 8);
    }
    auto *to = static_cast<std::uint8_t *>(out);
    for (std::uint32_t y = 0; y < output.height; ++y) {
        GeometryNextLine(g, lines, to + std::size_t{y} * (output.pitch / 8));
    }
    XieFree(lines);
    FreeBand(g);
    return true;
}

namespace {

GeometryRun *RunOf(RuntimePtr rt) {
    return static_cast<GeometryRun *>(rt->privateArea);
}

void FreeBands(GeometryRun *run) {
    for (GeometryBand *&g : run->band) {
        FreeBand(g);
        g = nullptr;
    }
}

int GeometryInitialize(PhotofloPtr flo, ElementPtr element) {
    GeometryRun *run = RunOf(element->runtime);
    const auto *own = PrivateOf<GeometryPrivate>(element);
    const ElementInput &in = element->inputs[0];
    GeometrySetup setup{};
    std::copy(std::begin(own->coefficients), std::end(own->coefficients), setup.coefficients);
    setup.technique = element->technique != nullptr ? element->technique->number : 12;
    if (setup.technique == TECHNIQUE_GAUSSIAN && element->techniqueParams != nullptr) {
        auto *params = static_cast<GeometryGaussianBlock *>(element->techniqueParams);
        if (params->radius < 1) {
            params->radius = 2;
        }
        setup.sigma = params->sigma;
        setup.normalize = params->normalize;
        setup.radius = params->radius;
        setup.simple = params->simple != 0;
    }
    std::uint8_t selected = 0;
    std::uint32_t height = 1;
    for (int b = 0; b < in.bands && b < 3; ++b) {
        if (own->bandFlags[b] == 0) {
            continue;
        }
        setup.constant = own->constant[b];
        run->band[b] = NewGeometryBand(setup, in.format[b], element->format[b]);
        if (run->band[b] == nullptr || run->band[b]->kernel == nullptr) {
            const bool memory = run->band[b] == nullptr;
            FreeBands(run);
            return RecordElementFloError(flo, element,
                                         memory ? xieErrNoFloAlloc : xieErrNoFloImplementation);
        }
        selected |= BandBit(b);
        height = std::max(height, in.format[b].height);
    }
    if (selected == 0) {
        return InitReceptor(flo, element, &element->runtime->receptor[0], 0, 1, 0,
                            BandsOf(in.bands));
    }
    Receptor *receptor = &element->runtime->receptor[0];
    if (InitReceptor(flo, element, receptor, 0, 1, 0, BypassMaskOf(selected, in.bands)) == 0) {
        return 0;
    }
    for (int b = 0; b < in.bands && b < 3; ++b) {
        if ((selected & BandBit(b)) == 0) {
            continue;
        }
        // Ready once the rows of the first output line are here.
        std::int64_t first = 0;
        std::int64_t last = 0;
        NeededRows(run->band[b], first, last);
        const std::uint32_t rows = std::max(in.format[b].height, 1U);
        const auto threshold =
            static_cast<std::uint32_t>(std::clamp<std::int64_t>(last + 1, 1, rows));
        if (InitBand(flo, element, &receptor->band[b], rows, threshold, -1) == 0) {
            return 0;
        }
    }
    return InitEmitter(flo, element, 0, -1);
}

// Sets the line pointers of source rows first .. last, mapping only those not yet mapped;
// the band's current line is left where it was. False when the rows are not all there.
bool MapRows(PhotofloPtr flo, RuntimePtr rt, BandRec *in, GeometryBand *g, std::uint32_t first,
             std::uint32_t last) {
    const std::uint32_t keep = in->current;
    auto map = [&](std::uint32_t from, std::uint32_t to) {
        return flo->stripVec->mapBandLines(flo, rt, in, from, from, to - from + 1, false) != 0;
    };
    bool ok = true;
    if (g->mappedBegin >= g->mappedEnd || std::uint64_t{last} + 1 < g->mappedBegin ||
        first > g->mappedEnd) {
        ok = map(first, last);
        g->mappedBegin = first;
        g->mappedEnd = last + 1;
    } else {
        if (first < g->mappedBegin) {
            ok = map(first, g->mappedBegin - 1);
            g->mappedBegin = first;
        }
        if (ok && last >= g->mappedEnd) {
            ok = map(g->mappedEnd, last);
            g->mappedEnd = last + 1;
        }
    }
    in->current = keep;
    return ok;
}

int GeometryActivate(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    GeometryRun *run = RunOf(rt);
    for (int b = 0; b < 3; ++b) {
        GeometryBand *g = run->band[b];
        if (g == nullptr || (rt->scheduled & BandBit(b)) == 0) {
            continue;
        }
        BandRec *in = &rt->receptor[0].band[b];
        BandRec *out = &rt->emitter[b];
        // Output lines follow the source: each is produced once the rows it reads have
        // arrived. While the lines move down the source (d not negative) the rows above the
        // next line's reach are released; otherwise every row is kept for the lines to come.
        const bool descending = g->d >= 0.0;
        out->fillsLines = 1;
        std::uint8_t *dst = CurrentOutputLine(flo, rt, out);
        while (dst != nullptr && !FloError(flo)) {
            std::int64_t first = 0;
            std::int64_t last = 0;
            NeededRows(g, first, last);
            if (first <= last) {
                if (in->maxGlobal <= last && in->final == 0) {
                    break;
                }
                if (!MapRows(flo, rt, in, g, static_cast<std::uint32_t>(first),
                             static_cast<std::uint32_t>(last))) {
                    return RecordElementFloError(flo, element, xieErrNoFloImplementation);
                }
            }
            GeometryNextLine(g, in->linePointers, dst);
            dst = NextOutputLine(flo, rt, out);
        }
        if (g->linesDone >= g->outputHeight) {
            flo->stripVec->disableInputBand(flo, rt, in, true);
        } else if (!FloError(flo)) {
            std::int64_t first = 0;
            std::int64_t last = 0;
            NeededRows(g, first, last);
            if (descending) {
                const std::int64_t keep =
                    std::clamp<std::int64_t>(first, in->current, in->maxGlobal);
                in->current = static_cast<std::uint32_t>(keep);
                g->mappedBegin = std::max(g->mappedBegin, in->current);
            }
            in->threshold = static_cast<std::uint32_t>(
                std::max<std::int64_t>(last + 1 - std::int64_t{in->current}, 1));
            flo->stripVec->freeInput(flo, rt, in);
        }
    }
    return 1;
}

void ReleaseBands(ElementPtr element) {
    FreeBands(RunOf(element->runtime));
}

} // namespace

constexpr ElementOps GeometryVector =
    ElementVector(CreateWithArea<GeometryRun>, GeometryInitialize, GeometryActivate,
                  ResetReleasing<ReleaseBands>, DestroyReleasing<ReleaseBands>);
