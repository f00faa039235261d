// Compare: every pixel of the first source against a constant or the second source's pixel,
// giving one bit plane per band, or with combining one plane that says where the selected bands
// of a three-band source all equal (EQ) or where any differs (every other operator). Pixels
// outside the process domain are 0; past a narrower second source, and below a shorter one,
// the planes are 0 too.
#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "xie/elements/band_compare_blend.h"
#include "xie/elements/element_define.h"
#include "xie/elements/element_runtime.h"
#include "xie/elements/pixel_domain.h"
#include "xie/elements/pixel_kernels.h"
#include "xie/protocol/domains.h"
#include "xie/protocol/line_steps.h"

namespace {

constexpr std::uint8_t OP_EQ = 3;

// Writes the output bits of pixels x .. x + count - 1; operand is the band's CompareBandPrivate
// for a constant, the second source's line otherwise.
using CompareKernel = void (*)(std::uint32_t *out, const std::uint8_t *source, const void *operand,
                               std::uint32_t count, std::uint32_t x);
// Clears, within the run, every output bit whose source pixel differs from the operand.
using CompareCombineKernel = CompareKernel;

struct CompareBandPrivate {
    std::uint32_t integerConstant;
    float floatConstant;
    CompareKernel kernel;
    std::uint32_t widthLimit;
    std::uint8_t done;
};

// --- kernels ---------------------------------------------------------------------------------

struct Lt {
    template <typename T> static bool Test(T a, T b) { return a < b; }
};
struct Le {
    template <typename T> static bool Test(T a, T b) { return a <= b; }
};
struct Eq {
    template <typename T> static bool Test(T a, T b) { return a == b; }
};
struct Ne {
    template <typename T> static bool Test(T a, T b) { return a != b; }
};
struct Gt {
    template <typename T> static bool Test(T a, T b) { return a > b; }
};
struct Ge {
    template <typename T> static bool Test(T a, T b) { return a >= b; }
};

// Calls word(index, first bit, mask) for each 32-bit output word the run covers: a partial
// first word, whole words (mask all ones) in a loop of their own, a partial last word.
template <typename Word> void ForRunWords(std::uint32_t count, std::uint32_t x, Word word) {
    if (count == 0) {
        return;
    }
    const std::uint64_t end = std::uint64_t{x} + count;
    std::uint64_t at = x;
    if (at % 32 != 0) {
        const std::uint64_t index = at / 32;
        const std::uint64_t upto = std::min<std::uint64_t>(end, (index + 1) * 32);
        const auto n = static_cast<std::uint32_t>(upto - at);
        const std::uint32_t mask = ((1U << n) - 1U) << (at % 32);
        word(static_cast<std::size_t>(index), static_cast<std::uint32_t>(index * 32), mask);
        at = upto;
    }
    for (; at + 32 <= end; at += 32) {
        word(static_cast<std::size_t>(at / 32), static_cast<std::uint32_t>(at), 0xFFFFFFFFU);
    }
    if (at < end) {
        const auto n = static_cast<std::uint32_t>(end - at);
        word(static_cast<std::size_t>(at / 32), static_cast<std::uint32_t>(at), (1U << n) - 1U);
    }
}

template <typename T> T ConstantOf(const void *operand) {
    const auto *band = static_cast<const CompareBandPrivate *>(operand);
    if constexpr (std::is_same_v<T, float>) {
        return band->floatConstant;
    } else {
        return static_cast<T>(band->integerConstant);
    }
}

#if defined(__SSE2__)
// 32 byte pixels at once: s <= t where min(s, t) = s, s >= t where max(s, t) = s, and the
// other three tests the complements of these three.
template <typename Op> std::uint32_t TestBytes(const std::uint8_t *s, const std::uint8_t *t) {
    std::uint32_t bits = 0;
    for (int half = 0; half < 2; ++half) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16 * half));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + 16 * half));
        __m128i same;
        if constexpr (std::is_same_v<Op, Le> || std::is_same_v<Op, Gt>) {
            same = _mm_cmpeq_epi8(_mm_min_epu8(a, b), a);
        } else if constexpr (std::is_same_v<Op, Ge> || std::is_same_v<Op, Lt>) {
            same = _mm_cmpeq_epi8(_mm_max_epu8(a, b), a);
        } else {
            same = _mm_cmpeq_epi8(a, b);
        }
        bits |= static_cast<std::uint32_t>(_mm_movemask_epi8(same)) << (16 * half);
    }
    if constexpr (std::is_same_v<Op, Gt> || std::is_same_v<Op, Lt> || std::is_same_v<Op, Ne>) {
        bits = ~bits;
    }
    return bits;
}
#endif

// The bits of the 32 pixels from base whose mask bits are set: 1 where the test holds.
template <typename T, typename Op, bool Second>
std::uint32_t TestWord(const T *s, const T *t, T c, std::uint32_t base, std::uint32_t mask) {
    std::uint32_t bits = 0;
#if defined(__SSE2__)
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        if (mask == 0xFFFFFFFFU) {
            if constexpr (Second) {
                return TestBytes<Op>(s + base, t + base);
            } else {
                std::uint8_t operand[32];
                std::memset(operand, c, sizeof operand);
                return TestBytes<Op>(s + base, operand);
            }
        }
    }
#endif
    if (mask == 0xFFFFFFFFU) {
        for (std::uint32_t i = 0; i < 32; ++i) {
            bits |= static_cast<std::uint32_t>(Op::Test(s[base + i], Second ? t[base + i] : c))
                    << i;
        }
        return bits;
    }
    for (std::uint32_t i = 0; i < 32; ++i) {
        if ((mask >> i) & 1U) {
            bits |= static_cast<std::uint32_t>(Op::Test(s[base + i], Second ? t[base + i] : c))
                    << i;
        }
    }
    return bits;
}

template <typename T, typename Op, bool Second>
void CompareSamples(std::uint32_t *out, const std::uint8_t *source, const void *operand,
                    std::uint32_t count, std::uint32_t x) {
    const auto *s = reinterpret_cast<const T *>(source);
    const T *t = Second ? static_cast<const T *>(operand) : nullptr;
    const T c = Second ? T{} : ConstantOf<T>(operand);
    ForRunWords(count, x, [&](std::size_t index, std::uint32_t base, std::uint32_t mask) {
        const std::uint32_t bits = TestWord<T, Op, Second>(s, t, c, base, mask);
        out[index] = (out[index] & ~mask) | bits;
    });
}

template <typename T, bool Second>
void CombineSamples(std::uint32_t *out, const std::uint8_t *source, const void *operand,
                    std::uint32_t count, std::uint32_t x) {
    const auto *s = reinterpret_cast<const T *>(source);
    const T *t = Second ? static_cast<const T *>(operand) : nullptr;
    const T c = Second ? T{} : ConstantOf<T>(operand);
    ForRunWords(count, x, [&](std::size_t index, std::uint32_t base, std::uint32_t mask) {
        out[index] &= ~TestWord<T, Ne, Second>(s, t, c, base, mask);
    });
}

// Bit lines compare 32 pixels a word: a constant is a word of all ones or all zeros.
template <typename Op> std::uint32_t BitWord(std::uint32_t s, std::uint32_t t) {
    if constexpr (std::is_same_v<Op, Lt>) {
        return ~s & t;
    } else if constexpr (std::is_same_v<Op, Le>) {
        return ~s | t;
    } else if constexpr (std::is_same_v<Op, Eq>) {
        return ~(s ^ t);
    } else if constexpr (std::is_same_v<Op, Ne>) {
        return s ^ t;
    } else if constexpr (std::is_same_v<Op, Gt>) {
        return s & ~t;
    } else {
        return s | ~t;
    }
}

template <bool Second> std::uint32_t OperandWord(const void *operand, std::size_t index) {
    if constexpr (Second) {
        return static_cast<const std::uint32_t *>(operand)[index];
    } else {
        return static_cast<const CompareBandPrivate *>(operand)->integerConstant != 0 ? 0xFFFFFFFFU
                                                                                      : 0;
    }
}

template <typename Op, bool Second>
void CompareBits(std::uint32_t *out, const std::uint8_t *source, const void *operand,
                 std::uint32_t count, std::uint32_t x) {
    const auto *s = reinterpret_cast<const std::uint32_t *>(source);
    ForRunWords(count, x, [&](std::size_t index, std::uint32_t, std::uint32_t mask) {
        const std::uint32_t bits = BitWord<Op>(s[index], OperandWord<Second>(operand, index));
        out[index] = (out[index] & ~mask) | (bits & mask);
    });
}

template <bool Second>
void CombineBits(std::uint32_t *out, const std::uint8_t *source, const void *operand,
                 std::uint32_t count, std::uint32_t x) {
    const auto *s = reinterpret_cast<const std::uint32_t *>(source);
    ForRunWords(count, x, [&](std::size_t index, std::uint32_t, std::uint32_t mask) {
        out[index] &= ~((s[index] ^ OperandWord<Second>(operand, index)) & mask);
    });
}

template <typename T, bool Second> constexpr std::array<CompareKernel, 6> SampleRow() {
    return {CompareSamples<T, Lt, Second>, CompareSamples<T, Le, Second>,
            CompareSamples<T, Eq, Second>, CompareSamples<T, Ne, Second>,
            CompareSamples<T, Gt, Second>, CompareSamples<T, Ge, Second>};
}
template <bool Second> constexpr std::array<CompareKernel, 6> BitRow() {
    return {CompareBits<Lt, Second>, CompareBits<Le, Second>, CompareBits<Eq, Second>,
            CompareBits<Ne, Second>, CompareBits<Gt, Second>, CompareBits<Ge, Second>};
}
template <bool Second> constexpr std::array<CompareKernel, 30> KernelTable() {
    const std::array<std::array<CompareKernel, 6>, 5> rows = {
        SampleRow<float, Second>(), BitRow<Second>(), SampleRow<std::uint8_t, Second>(),
        SampleRow<std::uint16_t, Second>(), SampleRow<std::uint32_t, Second>()};
    std::array<CompareKernel, 30> table{};
    for (std::size_t row = 0; row < 5; ++row) {
        for (std::size_t op = 0; op < 6; ++op) {
            table[row * 6 + op] = rows[row][op];
        }
    }
    return table;
}

// Indexed [constant, second source][class index x 6 + operator - 1], the class index being
// unconstrained 0, bit 1, byte 2, pair 3, quad 4.
constexpr std::array<CompareKernel, 30> CompareKernelTable[2] = {KernelTable<false>(),
                                                                 KernelTable<true>()};
constexpr CompareCombineKernel CompareCombineTable[2][5] = {
    {CombineSamples<float, false>, CombineBits<false>, CombineSamples<std::uint8_t, false>,
     CombineSamples<std::uint16_t, false>, CombineSamples<std::uint32_t, false>},
    {CombineSamples<float, true>,  CombineBits<true>,  CombineSamples<std::uint8_t, true>,
     CombineSamples<std::uint16_t, true>,  CombineSamples<std::uint32_t, true> },
};

std::uint8_t Bit(int band) {
    return static_cast<std::uint8_t>(1U << band);
}

CompareBandPrivate *Bands(RuntimePtr rt) {
    return static_cast<CompareBandPrivate *>(rt->privateArea);
}

std::uint32_t *Bits(std::uint8_t *line) {
    return reinterpret_cast<std::uint32_t *>(line);
}

// The element's source bands as the run uses them: a one-band source without combining is
// always read, whatever its band mask says.
std::uint8_t SelectedBands(ElementPtr element) {
    const auto e = RawElement<wire::xie::FloCompare>(element);
    const std::uint8_t bands = element->inputs[0].bands;
    const bool combining = e.combine != 0 && bands == 3;
    if (!combining) {
        return static_cast<std::uint8_t>((1U << bands) - 1U);
    }
    return static_cast<std::uint8_t>(e.bandMask & 7U);
}

// Walks one output line through the domain: outside runs cleared, inside runs handed to
// inside(x, n); with a width limit, the line from the limit on is cleared and no more runs
// are taken.
template <typename Inside>
void WalkLine(PhotofloPtr flo, RuntimePtr rt, BandPtr out, std::uint8_t *line, std::uint32_t limit,
              Inside inside) {
    const std::uint32_t width = out->format->width;
    std::uint32_t x = 0;
    for (std::int32_t run = rt->domain.nextRun(flo, rt, out); run != 0;
         run = rt->domain.nextRun(flo, rt, out)) {
        const std::uint32_t n = run < 0 ? static_cast<std::uint32_t>(-std::int64_t{run})
                                        : static_cast<std::uint32_t>(run);
        if (run < 0) {
            ClearBitRun(Bits(line), n, x);
            x += n;
            continue;
        }
        if (std::uint64_t{x} + n > limit) {
            if (x < limit) {
                inside(x, limit - x);
            }
            const std::uint32_t from = std::max(x, limit);
            if (from < width) {
                ClearBitRun(Bits(line), width - from, from);
            }
            return;
        }
        inside(x, n);
        x += n;
    }
}

// The band's last line has been taken and no more will come.
bool Ended(const BandRec &band) {
    return band.final != 0 && band.current >= band.maxGlobal;
}

// Writes the band's remaining output lines as zeros.
void ZeroRemainingLines(PhotofloPtr flo, RuntimePtr rt, BandPtr out) {
    for (std::uint8_t *line = out->current < out->format->height ? CurrentOutputLine(flo, rt, out)
                                                                 : nullptr;
         line != nullptr && !FloError(flo); line = NextOutputLine(flo, rt, out)) {
        std::memset(line, 0, out->pitch);
    }
}

// --- activation --------------------------------------------------------------------------------

int CompareActivateConstant(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    CompareBandPrivate *bands = Bands(rt);
    Receptor *receptor = &rt->receptor[0];
    for (std::uint8_t b = 0; b < element->bands && b < 3; ++b) {
        BandRec *out = &rt->emitter[b];
        const CompareBandPrivate &band = bands[b];
        ProcessReadyLines(flo, element, rt, &receptor->band[b], out,
                          [&](std::uint8_t *src, std::uint8_t *dst) {
                              WalkLine(flo, rt, out, dst, out->format->width,
                                       [&](std::uint32_t x, std::uint32_t n) {
                                           band.kernel(Bits(dst), src, &band, n, x);
                                       });
                          });
    }
    ReleaseDomainLines(flo, element, rt);
    return 1;
}

int CompareActivateSources(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    CompareBandPrivate *bands = Bands(rt);
    for (std::uint8_t b = 0; b < element->bands && b < 3; ++b) {
        BandRec *in1 = &rt->receptor[0].band[b];
        BandRec *in2 = &rt->receptor[1].band[b];
        BandRec *out = &rt->emitter[b];
        std::uint8_t *s1 = CurrentSourceLine(flo, rt, in1);
        std::uint8_t *s2 = s1 != nullptr ? CurrentSourceLine(flo, rt, in2) : nullptr;
        std::uint8_t *dst = s2 != nullptr ? CurrentOutputLine(flo, rt, out) : nullptr;
        const CompareBandPrivate &band = bands[b];
        if (s1 != nullptr && s2 != nullptr && dst != nullptr) {
            while (!FloError(flo) && s1 != nullptr) {
                if (s2 == nullptr || dst == nullptr || !DomainLineReady(flo, element, rt, out)) {
                    break;
                }
                WalkLine(flo, rt, out, dst, band.widthLimit, [&](std::uint32_t x, std::uint32_t n) {
                    band.kernel(Bits(dst), s1, s2, n, x);
                });
                s1 = NextSourceLine(flo, rt, in1);
                s2 = NextSourceLine(flo, rt, in2);
                dst = NextOutputLine(flo, rt, out);
            }
        } else if (s1 != nullptr) {
            s2 = CurrentSourceLine(flo, rt, in2);
        }
        if (s1 == nullptr && in1->final != 0) {
            flo->stripVec->disableInputBand(flo, rt, in2, true);
        } else if (s2 == nullptr && in2->final != 0) {
            // The second source has ended: the first's remaining lines compare with nothing.
            flo->stripVec->disableInputBand(flo, rt, in1, true);
        } else {
            flo->stripVec->freeInput(flo, rt, in1);
            flo->stripVec->freeInput(flo, rt, in2);
        }
        if ((s1 == nullptr || s2 == nullptr) && in1->final != 0 && in2->final != 0) {
            ZeroRemainingLines(flo, rt, out);
        }
    }
    ReleaseDomainLines(flo, element, rt);
    return 1;
}

// One line of a combined comparison: set the inside runs, let each selected band clear the
// pixels that differ, and invert for every operator but EQ.
template <typename Operand>
void CombineLine(PhotofloPtr flo, RuntimePtr rt, BandPtr out, std::uint8_t *dst,
                 std::uint8_t selected, std::uint8_t op, const CompareBandPrivate *bands,
                 std::uint8_t *const *src, std::uint32_t limit, Operand operand) {
    WalkLine(flo, rt, out, dst, limit, [&](std::uint32_t x, std::uint32_t n) {
        SetBitRun(Bits(dst), n, x);
        for (int b = 0; b < 3; ++b) {
            if ((selected & Bit(b)) != 0) {
                bands[b].kernel(Bits(dst), src[b], operand(b), n, x);
            }
        }
        if (op != OP_EQ) {
            InvertBitRun(Bits(dst), n, x);
        }
    });
}

int CompareActivateCombineConstant(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    const auto e = RawElement<wire::xie::FloCompare>(element);
    const std::uint8_t selected = SelectedBands(element);
    CompareBandPrivate *bands = Bands(rt);
    Receptor *receptor = &rt->receptor[0];
    BandRec *out = &rt->emitter[0];
    std::uint8_t *src[3] = {};
    for (int b = 0; b < 3; ++b) {
        if ((selected & Bit(b)) != 0) {
            src[b] = CurrentSourceLine(flo, rt, &receptor->band[b]);
            if (src[b] == nullptr) {
                return 1;
            }
        }
    }
    std::uint8_t *dst = CurrentOutputLine(flo, rt, out);
    if (dst == nullptr) {
        return 1;
    }
    auto linesPresent = [&]() {
        for (int b = 0; b < 3; ++b) {
            if ((selected & Bit(b)) != 0 && src[b] == nullptr) {
                return false;
            }
        }
        return dst != nullptr;
    };
    while (!FloError(flo) && linesPresent() && DomainLineReady(flo, element, rt, out)) {
        CombineLine(flo, rt, out, dst, selected, e.op, bands, src, bands[0].widthLimit,
                    [&](int b) -> const void * { return &bands[b]; });
        for (int b = 0; b < 3; ++b) {
            if ((selected & Bit(b)) != 0) {
                src[b] = NextSourceLine(flo, rt, &receptor->band[b]);
            }
        }
        dst = NextOutputLine(flo, rt, out);
    }
    bool ended = false;
    for (int b = 0; b < 3; ++b) {
        if ((selected & Bit(b)) != 0) {
            flo->stripVec->freeInput(flo, rt, &receptor->band[b]);
            ended = ended || Ended(receptor->band[b]);
        }
    }
    if (ended && out->current < out->format->height) {
        // A selected band shorter than the plane: below it nothing can be said equal.
        for (int b = 0; b < 3; ++b) {
            if ((selected & Bit(b)) != 0) {
                flo->stripVec->disableInputBand(flo, rt, &receptor->band[b], true);
            }
        }
        ZeroRemainingLines(flo, rt, out);
    }
    ReleaseDomainLines(flo, element, rt);
    return 1;
}

int CompareActivateCombineSources(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    const auto e = RawElement<wire::xie::FloCompare>(element);
    const std::uint8_t selected = SelectedBands(element);
    CompareBandPrivate *bands = Bands(rt);
    Receptor *first = &rt->receptor[0];
    Receptor *second = &rt->receptor[1];
    BandRec *out = &rt->emitter[0];
    if (bands[0].done != 0) {
        ZeroRemainingLines(flo, rt, out);
        return 1;
    }
    std::uint8_t *s1[3] = {};
    std::uint8_t *s2[3] = {};
    for (int b = 0; b < 3; ++b) {
        if ((selected & Bit(b)) != 0) {
            s1[b] = CurrentSourceLine(flo, rt, &first->band[b]);
            s2[b] = CurrentSourceLine(flo, rt, &second->band[b]);
        }
    }
    std::uint8_t *dst = CurrentOutputLine(flo, rt, out);
    auto linesPresent = [&]() {
        for (int b = 0; b < 3; ++b) {
            if ((selected & Bit(b)) != 0 && (s1[b] == nullptr || s2[b] == nullptr)) {
                return false;
            }
        }
        return dst != nullptr;
    };
    while (!FloError(flo) && linesPresent() && DomainLineReady(flo, element, rt, out)) {
        CombineLine(flo, rt, out, dst, selected, e.op, bands, s1, bands[0].widthLimit,
                    [&](int b) -> const void * { return s2[b]; });
        for (int b = 0; b < 3; ++b) {
            if ((selected & Bit(b)) != 0) {
                s1[b] = NextSourceLine(flo, rt, &first->band[b]);
                s2[b] = NextSourceLine(flo, rt, &second->band[b]);
            }
        }
        dst = NextOutputLine(flo, rt, out);
    }
    bool ended = false;
    for (int b = 0; b < 3; ++b) {
        if ((selected & Bit(b)) != 0) {
            flo->stripVec->freeInput(flo, rt, &first->band[b]);
            flo->stripVec->freeInput(flo, rt, &second->band[b]);
            ended = ended || Ended(first->band[b]) || Ended(second->band[b]);
        }
    }
    const std::uint32_t secondHeight = second->band[0].format->height;
    if (out->current >= out->format->height) {
        for (int b = 0; b < 3; ++b) {
            if ((selected & Bit(b)) != 0) {
                flo->stripVec->disableInputBand(flo, rt, &second->band[b], true);
            }
        }
    } else if (out->current >= secondHeight || ended) {
        // The second source has ended: the rest of the plane is 0, the first's lines are dropped.
        for (int b = 0; b < 3; ++b) {
            if ((selected & Bit(b)) != 0) {
                flo->stripVec->disableInputBand(flo, rt, &first->band[b], true);
                flo->stripVec->disableInputBand(flo, rt, &second->band[b], true);
            }
        }
        bands[0].done = 1;
        ZeroRemainingLines(flo, rt, out);
    }
    ReleaseDomainLines(flo, element, rt);
    return 1;
}

// --- set-up ----------------------------------------------------------------------------------

int CompareCreate(PhotofloPtr flo, ElementPtr element) {
    return AllocElementPrivate(flo, element, 3 * sizeof(CompareBandPrivate), true, false);
}

int CompareInitialize(PhotofloPtr flo, ElementPtr element);

int CompareInitialize(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloCompare>(element);
    ElementRuntime *rt = element->runtime;
    CompareBandPrivate *bands = Bands(rt);
    const ElementInput &in = element->inputs[0];
    const bool second = e.src2 != 0;
    const bool combining = e.combine != 0 && in.bands == 3;
    const std::uint8_t selected = SelectedBands(element);
    element->ops.activate =
        combining ? (second ? CompareActivateCombineSources : CompareActivateCombineConstant)
        : second  ? CompareActivateSources
                  : CompareActivateConstant;
    const auto *constants = PrivateOf<ConstantsPrivate>(element);
    for (std::uint8_t b = 0; b < in.bands && b < 3; ++b) {
        CompareBandPrivate &band = bands[b];
        band = CompareBandPrivate{};
        const BandFormat &format = in.format[b];
        if (!IsPixelClass(format.pixelClass) ||
            (format.pixelClass != UNCONSTRAINED && format.pixelClass > QUAD_PIXEL)) {
            if ((selected & Bit(b)) != 0) {
                return RecordElementFloError(flo, element, xieErrNoFloImplementation);
            }
            continue;
        }
        const int index = ClassIndex(format.pixelClass);
        band.widthLimit = format.width;
        if (second) {
            band.widthLimit = std::min(band.widthLimit, element->inputs[1].format[b].width);
        }
        band.kernel = combining ? CompareCombineTable[second ? 1 : 0][index]
                                : CompareKernelTable[second ? 1 : 0][index * 6 + (e.op - 1) % 6];
        if (!second) {
            const double c = constants->constant[b];
            band.floatConstant = static_cast<float>(c);
            band.integerConstant = CompareIntegerConstant(c, format.levels);
        }
    }
    if (combining) {
        // The plane is as wide as band 0; no selected band of either source is read past its
        // own width.
        std::uint32_t limit = in.format[0].width;
        for (std::uint8_t b = 0; b < 3; ++b) {
            if ((selected & Bit(b)) != 0) {
                limit = std::min(limit, bands[b].widthLimit);
            }
        }
        bands[0].widthLimit = limit;
    }
    const std::uint16_t domainInput = element->inputCount - 1;
    if (e.domainPhototag != 0 && !combining) {
        rt->receptor[domainInput].band[0].replicate = selected;
    }
    if (InitReceptor(flo, element, &rt->receptor[0], 0, 1, selected, 0) == 0) {
        return 0;
    }
    if (second && InitReceptor(flo, element, &rt->receptor[1], 0, 1, selected, 0) == 0) {
        return 0;
    }
    if (InitProcessDomain(flo, element, e.domainPhototag, e.domainOffsetX, e.domainOffsetY) == 0) {
        return 0;
    }
    if (InitEmitter(flo, element, 0, -1) == 0) {
        return 0;
    }
    rt->bandSync = combining ? 1 : 0;
    return FloError(flo) ? 0 : 1;
}

} // namespace

constexpr ElementOps CompareVector =
    ElementVector(CompareCreate, CompareInitialize, CompareActivateConstant, ResetWithDomain);

std::uint32_t CompareIntegerConstant(double constant, std::uint32_t levels) {
    const std::uint64_t count = Levels64(levels);
    if (!(constant > 0.0)) {
        return 0;
    }
    if (constant >= static_cast<double>(count)) {
        return static_cast<std::uint32_t>(count - 1);
    }
    const auto rounded = static_cast<std::uint64_t>(constant + 0.5);
    return static_cast<std::uint32_t>(std::min(rounded, count - 1));
}

void CompareConstantLine(std::uint8_t pixelClass, std::uint8_t op, std::uint32_t levels,
                         double constant, const std::uint8_t *source, std::uint32_t *out,
                         std::uint32_t width) {
    CompareBandPrivate band{};
    band.floatConstant = static_cast<float>(constant);
    band.integerConstant = CompareIntegerConstant(constant, levels);
    CompareKernelTable[0][ClassIndex(pixelClass) * 6 + (op - 1) % 6](out, source, &band, width, 0);
}
