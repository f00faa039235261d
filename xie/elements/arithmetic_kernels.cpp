// The kernels of Arithmetic and Math: lookup tables for constrained bands with a constant
// operand (built once per link, read with the sample masked by the table's size so that a
// sample above the levels never reads outside it), direct single-precision kernels for
// unconstrained bands, and the saturating two-source kernels. Templates over the sample type
// fill the per-class tables [unconstrained, bit, byte, pair, quad].
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "xie/elements/arithmetic_logical.h"
#include "xie/elements/pixel_kernels.h"
#include "xie/numeric.h"
#include "xie/protocol/xie_protocol.h"

static_assert(std::endian::native == std::endian::little, "lines hold host-order samples");

namespace {

// The largest single, which e^x stands for past 86.7228394.
constexpr double LARGEST_SINGLE = 3.4028234663852886e38;
constexpr double EXP_LIMIT = 86.7228394;
constexpr double LOG2_E = 1.4426950408889634;
constexpr double LOG10_E = 0.4342944819032518;
// Quad bands never have more than 24 bits of depth; a table never exceeds that.
constexpr std::uint64_t LARGEST_TABLE = std::uint64_t{1} << 24;

// Levels as a count: 0 stands for 2^32.
constexpr std::uint64_t LevelCount(std::uint32_t levels) {
    return levels == 0 ? std::uint64_t{1} << 32 : levels;
}

// A double as a single, saturating at the largest finite single (a NaN stays a NaN).
float SingleOf(double value) {
    constexpr double most = std::numeric_limits<float>::max();
    if (value > most) {
        return std::numeric_limits<float>::max();
    }
    if (value < -most) {
        return -std::numeric_limits<float>::max();
    }
    return static_cast<float>(value);
}

// --- Table kernels ---------------------------------------------------------------------------

template <typename T>
void TableKernel(void *output, const void *source, std::uint32_t count, std::uint32_t x,
                 const ArithmeticBandPrivate *band) {
    const T *in = static_cast<const T *>(source) + x;
    T *out = static_cast<T *>(output) + x;
    const std::uint32_t *table = band->table;
    const std::uint32_t mask = band->tableSize - 1;
    std::uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const std::uint32_t a = table[in[i] & mask];
        const std::uint32_t b = table[in[i + 1] & mask];
        const std::uint32_t c = table[in[i + 2] & mask];
        const std::uint32_t d = table[in[i + 3] & mask];
        out[i] = static_cast<T>(a);
        out[i + 1] = static_cast<T>(b);
        out[i + 2] = static_cast<T>(c);
        out[i + 3] = static_cast<T>(d);
    }
    for (; i < count; ++i) {
        out[i] = static_cast<T>(table[in[i] & mask]);
    }
}

// Byte lines through the table's byte form, with the wide lookups.
void ByteTableKernel(void *output, const void *source, std::uint32_t count, std::uint32_t x,
                     const ArithmeticBandPrivate *band) {
    LookupByteTable(static_cast<const std::uint8_t *>(source) + x,
                    static_cast<std::uint8_t *>(output) + x, band->byteTable, count);
}

// Add, Sub, SubRev, Min and Max of an integer constant computed per sample, with exactly the
// table's values (the sample masked by the table size, 0 past the levels) but in lanes of the
// sample type, which the compiler turns into vector code.
template <typename T, std::uint8_t Op>
void IntegerConstantKernel(void *output, const void *source, std::uint32_t count, std::uint32_t x,
                           const ArithmeticBandPrivate *band) {
    const T *in = static_cast<const T *>(source) + x;
    T *out = static_cast<T *>(output) + x;
    const auto mask = static_cast<T>(band->tableSize - 1);
    const auto last = static_cast<T>(band->levels - 1);
    const auto ci = static_cast<T>(band->integerConstant);
    const auto room = static_cast<T>(last - ci); // ci never exceeds the last level
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto v = static_cast<T>(in[i] & mask);
        T r;
        if constexpr (Op == ARITH_ADD) {
            r = static_cast<T>(v > room ? last : v + ci);
        } else if constexpr (Op == ARITH_SUB) {
            r = static_cast<T>(v > ci ? v - ci : 0);
        } else if constexpr (Op == ARITH_SUB_REV) {
            r = static_cast<T>(v < ci ? ci - v : 0);
        } else if constexpr (Op == ARITH_MIN) {
            r = v < ci ? v : ci;
        } else {
            r = v > ci ? v : ci;
        }
        out[i] = v > last ? T{0} : r;
    }
}

template <typename T>
constexpr ArithmeticKernel IntegerConstantRow[10] = {
    nullptr,
    IntegerConstantKernel<T, ARITH_ADD>,
    IntegerConstantKernel<T, ARITH_SUB>,
    IntegerConstantKernel<T, ARITH_SUB_REV>,
    nullptr, // Mul, Div, DivRev and Gamma read their tables
    nullptr,
    nullptr,
    IntegerConstantKernel<T, ARITH_MIN>,
    IntegerConstantKernel<T, ARITH_MAX>,
    nullptr,
};

// Direct integer kernels by class index and operator.
const ArithmeticKernel *const IntegerConstantKernels[5] = {
    nullptr, nullptr, IntegerConstantRow<std::uint8_t>, IntegerConstantRow<std::uint16_t>,
    IntegerConstantRow<std::uint32_t>};

// --- Direct single-precision kernels (computed wider, rounded once) ---------------------------

using Wide = XieExtended;

float ConstantResult(std::uint8_t op, float s, float cf) {
    switch (op) {
    case ARITH_ADD:
        return static_cast<float>(Wide{s} + cf);
    case ARITH_SUB:
        return static_cast<float>(Wide{s} - cf);
    case ARITH_SUB_REV:
        return static_cast<float>(Wide{cf} - s);
    case ARITH_MUL:
        return static_cast<float>(Wide{s} * cf);
    case ARITH_DIV:
        return static_cast<float>(Wide{s} / cf);
    case ARITH_DIV_REV:
        return s == 0.0F || std::isnan(s) ? cf : static_cast<float>(Wide{cf} / s);
    case ARITH_MIN:
        return cf < s ? cf : s;
    case ARITH_MAX:
        return cf <= s ? s : cf;
    default:
        return static_cast<float>(std::pow(double{s}, double{cf}));
    }
}

template <std::uint8_t Op>
void FloatConstantKernel(void *output, const void *source, std::uint32_t count, std::uint32_t x,
                         const ArithmeticBandPrivate *band) {
    const float *in = static_cast<const float *>(source) + x;
    float *out = static_cast<float *>(output) + x;
    const float cf = band->floatConstant;
    for (std::uint32_t i = 0; i < count; ++i) {
        out[i] = ConstantResult(Op, in[i], cf);
    }
}

float MathResult(std::uint8_t op, float v) {
    const double x = v;
    switch (op) {
    case MATH_EXP:
        return x <= EXP_LIMIT ? static_cast<float>(std::exp(Wide{x})) : SingleOf(LARGEST_SINGLE);
    case MATH_LN:
        return x > 0.0 ? static_cast<float>(std::log(Wide{x})) : 0.0F;
    case MATH_LOG2:
        return x > 0.0 ? static_cast<float>(std::log(Wide{x}) * LOG2_E) : 0.0F;
    case MATH_LOG10:
        return x > 0.0 ? static_cast<float>(std::log(Wide{x}) * LOG10_E) : 0.0F;
    case MATH_SQUARE:
        return static_cast<float>(Wide{x} * x);
    default:
        return x >= 0.0 ? static_cast<float>(std::sqrt(Wide{x})) : 0.0F;
    }
}

template <std::uint8_t Op>
void FloatMathKernel(void *output, const void *source, std::uint32_t count, std::uint32_t x,
                     const ArithmeticBandPrivate *) {
    const float *in = static_cast<const float *>(source) + x;
    float *out = static_cast<float *>(output) + x;
    for (std::uint32_t i = 0; i < count; ++i) {
        out[i] = MathResult(Op, in[i]);
    }
}

// Pair and quad Square: R(v^2) per pixel, where a table would be too large.
template <typename T>
void SquareKernel(void *output, const void *source, std::uint32_t count, std::uint32_t x,
                  const ArithmeticBandPrivate *band) {
    const T *in = static_cast<const T *>(source) + x;
    T *out = static_cast<T *>(output) + x;
    for (std::uint32_t i = 0; i < count; ++i) {
        const double v = in[i];
        out[i] = static_cast<T>(RoundIntoLevels(v * v, band->levels));
    }
}

// --- Two-source kernels ----------------------------------------------------------------------

template <typename T, std::uint8_t Op>
void SourcesKernel(void *output, const void *source1, const void *source2, std::uint32_t count,
                   std::uint32_t x, const ArithmeticBandPrivate *band) {
    const T *a = static_cast<const T *>(source1) + x;
    const T *b = static_cast<const T *>(source2) + x;
    T *out = static_cast<T *>(output) + x;
    if constexpr (std::is_floating_point_v<T>) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const T s1 = a[i];
            const T s2 = b[i];
            if constexpr (Op == ARITH_ADD) {
                out[i] = static_cast<T>(Wide{s1} + s2);
            } else if constexpr (Op == ARITH_SUB) {
                out[i] = static_cast<T>(Wide{s1} - s2);
            } else if constexpr (Op == ARITH_SUB_REV) {
                out[i] = static_cast<T>(Wide{s2} - s1);
            } else if constexpr (Op == ARITH_MIN) {
                out[i] = s1 > s2 ? s2 : s1;
            } else {
                out[i] = s1 >= s2 ? s1 : s2;
            }
        }
    } else {
        // The sum is taken wide enough never to wrap before it saturates at levels - 1.
        const auto top = static_cast<T>(band->levels - 1);
        for (std::uint32_t i = 0; i < count; ++i) {
            const T s1 = a[i];
            const T s2 = b[i];
            if constexpr (Op == ARITH_ADD) {
                // A sum that wraps in the sample type was above every level.
                const auto sum = static_cast<T>(s1 + s2);
                out[i] = sum < s1 || sum > top ? top : sum;
            } else if constexpr (Op == ARITH_SUB) {
                out[i] = static_cast<T>(s2 < s1 ? s1 - s2 : 0);
            } else if constexpr (Op == ARITH_SUB_REV) {
                out[i] = static_cast<T>(s1 < s2 ? s2 - s1 : 0);
            } else if constexpr (Op == ARITH_MIN) {
                out[i] = s1 < s2 ? s1 : s2;
            } else {
                out[i] = s1 > s2 ? s1 : s2;
            }
        }
    }
}

template <typename T>
constexpr ArithmeticSourcesKernel SourcesRow[10] = {
    nullptr,
    SourcesKernel<T, ARITH_ADD>,
    SourcesKernel<T, ARITH_SUB>,
    SourcesKernel<T, ARITH_SUB_REV>,
    nullptr, // Mul, Div, DivRev: constants only
    nullptr,
    nullptr,
    SourcesKernel<T, ARITH_MIN>,
    SourcesKernel<T, ARITH_MAX>,
    nullptr, // Gamma
};

// Two-source kernels by class index and operator.
const ArithmeticSourcesKernel *const SourcesKernels[5] = {
    SourcesRow<float>, nullptr, SourcesRow<std::uint8_t>, SourcesRow<std::uint16_t>,
    SourcesRow<std::uint32_t>};

constexpr ArithmeticKernel FloatConstantKernels[10] = {
    nullptr,
    FloatConstantKernel<ARITH_ADD>,
    FloatConstantKernel<ARITH_SUB>,
    FloatConstantKernel<ARITH_SUB_REV>,
    FloatConstantKernel<ARITH_MUL>,
    FloatConstantKernel<ARITH_DIV>,
    FloatConstantKernel<ARITH_DIV_REV>,
    FloatConstantKernel<ARITH_MIN>,
    FloatConstantKernel<ARITH_MAX>,
    FloatConstantKernel<ARITH_GAMMA>,
};

constexpr ArithmeticKernel FloatMathKernels[7] = {
    nullptr,
    FloatMathKernel<MATH_EXP>,
    FloatMathKernel<MATH_LN>,
    FloatMathKernel<MATH_LOG2>,
    FloatMathKernel<MATH_LOG10>,
    FloatMathKernel<MATH_SQUARE>,
    FloatMathKernel<MATH_SQRT>,
};

// Table kernels by class index.
constexpr ArithmeticKernel TableKernels[5] = {
    nullptr, nullptr, ByteTableKernel, TableKernel<std::uint16_t>, TableKernel<std::uint32_t>};

// --- Tables ----------------------------------------------------------------------------------

// The levels of a constrained band as a table size; false when too large.
bool SizeTable(ArithmeticBandPrivate *band, std::uint32_t levels) {
    const std::uint64_t count = LevelCount(levels);
    std::uint64_t size = 2;
    while (size < count) {
        size <<= 1;
    }
    if (size > LARGEST_TABLE) {
        return false;
    }
    band->levels = levels;
    band->tableSize = static_cast<std::uint32_t>(size);
    return true;
}

// A zeroed table of the band's size; false without memory.
bool AllocateTable(ArithmeticBandPrivate *band) {
    band->table = static_cast<std::uint32_t *>(
        XieCalloc(std::size_t{band->tableSize} * sizeof(std::uint32_t)));
    return band->table != nullptr;
}

void BuildArithmeticTable(ArithmeticBandPrivate *band, std::uint8_t op) {
    const std::uint32_t levels = band->levels;
    const std::uint64_t top = LevelCount(levels) - 1;
    const std::uint64_t ci = band->integerConstant;
    const double cf = band->floatConstant;
    const float divisor = static_cast<float>(static_cast<double>(top));
    for (std::uint64_t v = 0; v <= top && v < band->tableSize; ++v) {
        std::uint32_t entry = 0;
        const double value = static_cast<double>(v);
        switch (op) {
        case ARITH_ADD:
            entry = static_cast<std::uint32_t>(std::min(v + ci, top));
            break;
        case ARITH_SUB:
            entry = static_cast<std::uint32_t>(v > ci ? v - ci : 0);
            break;
        case ARITH_SUB_REV:
            entry = static_cast<std::uint32_t>(v < ci ? ci - v : 0);
            break;
        case ARITH_MIN:
            entry = static_cast<std::uint32_t>(std::min(v, ci));
            break;
        case ARITH_MAX:
            entry = static_cast<std::uint32_t>(std::max(v, ci));
            break;
        case ARITH_MUL:
            entry = RoundIntoLevels(cf * value, levels);
            break;
        case ARITH_DIV:
            entry = RoundIntoLevels(value / cf, levels);
            break;
        case ARITH_DIV_REV:
            entry = RoundIntoLevels(v == 0 ? cf : cf / value, levels);
            break;
        default: // Gamma
            entry = RoundIntoLevels(std::pow(value / divisor, cf) * divisor, levels);
            break;
        }
        band->table[v] = entry;
    }
}

void BuildMathTable(ArithmeticBandPrivate *band, std::uint8_t op) {
    const std::uint32_t levels = band->levels;
    const std::uint64_t top = LevelCount(levels) - 1;
    for (std::uint64_t v = 0; v <= top && v < band->tableSize; ++v) {
        const double value = static_cast<double>(v);
        double t = 0.0;
        switch (op) {
        case MATH_EXP:
            t = value > EXP_LIMIT ? LARGEST_SINGLE : std::exp(value);
            break;
        case MATH_LN:
            t = v == 0 ? 0.0 : std::log(value);
            break;
        case MATH_LOG2:
            t = v == 0 ? 0.0 : std::log(value) * LOG2_E;
            break;
        case MATH_LOG10:
            t = v == 0 ? 0.0 : std::log(value) * LOG10_E;
            break;
        case MATH_SQUARE:
            t = value * value;
            break;
        default:
            t = std::sqrt(value);
            break;
        }
        band->table[v] = RoundIntoLevels(t, levels);
    }
}

// The byte form of a byte band's table: entry v for every sample value v, read as the table
// kernels read it (v masked by the table's size).
void FillByteTable(ArithmeticBandPrivate *band) {
    if (band->tableSize > 256) {
        return;
    }
    const std::uint32_t mask = band->tableSize - 1;
    for (std::uint32_t v = 0; v < 256; ++v) {
        band->byteTable[v] = static_cast<std::uint8_t>(band->table[v & mask]);
    }
}

} // namespace

std::uint32_t RoundIntoLevels(double t, std::uint32_t levels) {
    const double top = static_cast<double>(LevelCount(levels) - 1);
    const double limit = static_cast<float>(top + 0.5);
    const double u = t + 0.5;
    if (std::isnan(u) || u < 0.0) {
        return 0;
    }
    // Rounded to a single only inside 0 .. limit, where the conversion is exact or rounds.
    const float single = static_cast<float>(std::min(u, limit));
    const auto entry = SaturatingTruncate<std::uint32_t>(single);
    return static_cast<double>(entry) > top ? static_cast<std::uint32_t>(top) : entry;
}

std::uint32_t ArithmeticIntegerConstant(double constant, std::uint32_t levels) {
    const std::uint64_t count = LevelCount(levels);
    if (!(constant > 0.0)) {
        return 0;
    }
    if (constant >= static_cast<double>(count)) {
        return static_cast<std::uint32_t>(count - 1);
    }
    // Below the levels, c + 0.5 may still round to the levels themselves.
    const auto value = SaturatingTruncate<std::uint32_t>(constant + 0.5);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, count - 1));
}

KernelSetup SetupArithmeticBand(ArithmeticBandPrivate *band, std::uint8_t pixelClass,
                                std::uint32_t levels, std::uint8_t op, bool sources,
                                double constant) {
    *band = ArithmeticBandPrivate{};
    const int k = ClassIndex(pixelClass);
    if (k < 0 || k == 1 || op < ARITH_ADD || op > ARITH_GAMMA) {
        return KernelSetup::NoKernel;
    }
    band->copy = PassThroughCopyTable[k];
    if (k != 0 && !SizeTable(band, levels)) {
        return KernelSetup::NoMemory;
    }
    if (sources) {
        band->sourcesKernel = SourcesKernels[k][op];
        return band->sourcesKernel != nullptr ? KernelSetup::Ready : KernelSetup::NoKernel;
    }
    band->floatConstant = SingleOf(constant);
    if (op == ARITH_DIV && band->floatConstant == 0.0F) {
        band->floatConstant = 1.0F;
    }
    if (k == 0) {
        band->kernel = FloatConstantKernels[op];
        return KernelSetup::Ready;
    }
    band->integerConstant = ArithmeticIntegerConstant(constant, levels);
    if (IntegerConstantKernels[k][op] != nullptr) {
        band->kernel = IntegerConstantKernels[k][op];
        return KernelSetup::Ready;
    }
    if (!AllocateTable(band)) {
        return KernelSetup::NoMemory;
    }
    BuildArithmeticTable(band, op);
    FillByteTable(band);
    band->kernel = TableKernels[k];
    return KernelSetup::Ready;
}

KernelSetup SetupMathBand(ArithmeticBandPrivate *band, std::uint8_t pixelClass,
                          std::uint32_t levels, std::uint8_t op) {
    *band = ArithmeticBandPrivate{};
    const int k = ClassIndex(pixelClass);
    if (k < 0 || k == 1 || op < MATH_EXP || op > MATH_SQRT) {
        return KernelSetup::NoKernel;
    }
    band->copy = PassThroughCopyTable[k];
    if (k == 0) {
        band->kernel = FloatMathKernels[op];
        return KernelSetup::Ready;
    }
    band->levels = levels;
    if (op == MATH_SQUARE && k >= 3) {
        band->kernel = k == 3 ? SquareKernel<std::uint16_t> : SquareKernel<std::uint32_t>;
        return KernelSetup::Ready;
    }
    if (!SizeTable(band, levels) || !AllocateTable(band)) {
        return KernelSetup::NoMemory;
    }
    BuildMathTable(band, op);
    FillByteTable(band);
    band->kernel = TableKernels[k];
    return KernelSetup::Ready;
}

void FreeArithmeticBand(ArithmeticBandPrivate *band) {
    (void)XieFree(band->table);
    *band = ArithmeticBandPrivate{};
}
