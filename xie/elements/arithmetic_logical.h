// The pixel kernels of the Arithmetic, Math and Logical elements, apart from their flo glue so
// that unit tests and benchmarks drive them on plain lines: the rounding of a real result into a
// band's levels, the per-band set-up that picks a kernel and builds a lookup table, and the
// sixteen boolean functions over 32-bit words and bit ranges.
#pragma once

#include <cstdint>

#include "xie/protocol/domains.h"

// Operators (protocol numbers).
enum ArithmeticOperator : std::uint8_t {
    ARITH_ADD = 1,
    ARITH_SUB = 2,
    ARITH_SUB_REV = 3,
    ARITH_MUL = 4,
    ARITH_DIV = 5,
    ARITH_DIV_REV = 6,
    ARITH_MIN = 7,
    ARITH_MAX = 8,
    ARITH_GAMMA = 9,
};
enum MathOperator : std::uint8_t {
    MATH_EXP = 1,
    MATH_LN = 2,
    MATH_LOG2 = 3,
    MATH_LOG10 = 4,
    MATH_SQUARE = 5,
    MATH_SQRT = 6,
};

struct ArithmeticBandPrivate;
// Writes pixels x .. x + count - 1 of the output line from the same pixels of the source line.
using ArithmeticKernel = void (*)(void *output, const void *source, std::uint32_t count,
                                  std::uint32_t x, const ArithmeticBandPrivate *band);
// The same from the same pixels of two source lines.
using ArithmeticSourcesKernel = void (*)(void *output, const void *source1, const void *source2,
                                         std::uint32_t count, std::uint32_t x,
                                         const ArithmeticBandPrivate *band);

// One band of an Arithmetic or Math element, chosen when the flo is linked and kept until it is
// destroyed. Exactly one of kernel and sourcesKernel is set for a band in the band mask.
struct ArithmeticBandPrivate {
    ArithmeticKernel kernel;
    ArithmeticSourcesKernel sourcesKernel;
    PassThroughProc copy;    // copies the pixels outside the process domain
    std::uint32_t *table;    // tableSize entries (table kernels only), XieMalloc'd
    std::uint32_t levels;    // of the first source's band (constrained classes)
    std::uint32_t tableSize; // a power of two, at least 2, not below levels
    std::uint32_t integerConstant;
    float floatConstant;
    // Byte bands: the table as bytes, every sample value's entry (the masking built in), for
    // the wide byte lookups.
    std::uint8_t byteTable[256];
};

enum class KernelSetup { Ready, NoMemory, NoKernel };

// R(t): t + 0.5 rounded to a single, clamped to 0 .. levels - 0.5 and truncated; a NaN gives 0.
// The result never exceeds levels - 1, also where levels - 0.5 rounds up to levels as a single.
[[nodiscard]] std::uint32_t RoundIntoLevels(double t, std::uint32_t levels);
// A client constant as an integer of the band: 0 at or below 0, else rounded half up and at
// most levels - 1.
[[nodiscard]] std::uint32_t ArithmeticIntegerConstant(double constant, std::uint32_t levels);

// Chooses the band's kernel for the operator: with sources the two-source kernel, else the
// direct kernel (unconstrained data) or the table kernel with its table built. levels is the
// first source band's (ignored for unconstrained data).
[[nodiscard]] KernelSetup SetupArithmeticBand(ArithmeticBandPrivate *band, std::uint8_t pixelClass,
                                              std::uint32_t levels, std::uint8_t op, bool sources,
                                              double constant);
[[nodiscard]] KernelSetup SetupMathBand(ArithmeticBandPrivate *band, std::uint8_t pixelClass,
                                        std::uint32_t levels, std::uint8_t op);
// Frees the band's table and clears the record.
void FreeArithmeticBand(ArithmeticBandPrivate *band);

// --- Logical ---------------------------------------------------------------------------------

// Operators 0 (Clear) to 15 (Set), the boolean functions of the core protocol's GCs.
constexpr std::uint8_t LOGICAL_OPERATORS = 16;

// Whole-line kernel: (bits + 31) / 32 words of output from the first source's words and the
// operand: one word (a constant, operand[0]) or the second source's line.
using LogicalLineKernel = void (*)(std::uint32_t *output, const std::uint32_t *source,
                                   const std::uint32_t *operand, std::uint32_t bits);
// Bit-run kernel: bits first .. first + count - 1 of the line, in place, from the operand's bits
// at the same places (the constant word repeats every 32 bits); no other bit changes.
using LogicalRunKernel = void (*)(std::uint32_t *line, const std::uint32_t *operand,
                                  std::uint32_t count, std::uint32_t first);

// The kernels of the operator (below 16) for a constant operand or a second source.
[[nodiscard]] LogicalLineKernel LogicalLineKernelFor(std::uint8_t op, bool sources);
[[nodiscard]] LogicalRunKernel LogicalRunKernelFor(std::uint8_t op, bool sources);
// The band's constant rounded into its levels and repeated over a 32-bit word by sample width.
[[nodiscard]] std::uint32_t LogicalConstantWord(std::uint32_t levels, double constant);
// Copies bits first .. first + count - 1 of the source line into the output line.
void LogicalCopyBitTail(std::uint32_t *output, const std::uint32_t *source, std::uint32_t count,
                        std::uint32_t first);

// The operation vectors that AnalyzeTable gives these elements.
extern const ElementOps ArithmeticVector;
extern const ElementOps MathVector;
extern const ElementOps LogicalVector;
