// The run time of Logical: one of the sixteen boolean functions of the core protocol's GCs on
// the raw bits of each line, 32 bits at a time whatever the pixel class, with a constant
// repeated over a word or with a second source's line; inside a process domain only the bit
// ranges of the runs change, in the output's copy of the first source's line.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "xie/elements/arithmetic_logical.h"
#include "xie/elements/element_define.h"
#include "xie/elements/element_runtime.h"
#include "xie/elements/pixel_domain.h"
#include "xie/elements/pixel_kernels.h"
#include "xie/numeric.h"
#include "xie/protocol/domains.h"
#include "xie/protocol/line_steps.h"
#include "xie/protocol/xie_codes.h"

static_assert(std::endian::native == std::endian::little, "samples lie in words low first");

namespace {

// Line memory is reached as bytes elsewhere: words read and written here may alias it.
using LineWord = std::uint32_t __attribute__((__may_alias__));

// d: the first source's bits, c: the operand's.
template <int Op> constexpr std::uint32_t Apply(std::uint32_t c, std::uint32_t d) {
    if constexpr (Op == 0) {
        return 0;
    } else if constexpr (Op == 1) {
        return c & d;
    } else if constexpr (Op == 2) {
        return c & ~d;
    } else if constexpr (Op == 3) {
        return c;
    } else if constexpr (Op == 4) {
        return ~c & d;
    } else if constexpr (Op == 5) {
        return d;
    } else if constexpr (Op == 6) {
        return c ^ d;
    } else if constexpr (Op == 7) {
        return c | d;
    } else if constexpr (Op == 8) {
        return ~(c | d);
    } else if constexpr (Op == 9) {
        return ~d ^ c;
    } else if constexpr (Op == 10) {
        return ~d;
    } else if constexpr (Op == 11) {
        return c | ~d;
    } else if constexpr (Op == 12) {
        return ~c;
    } else if constexpr (Op == 13) {
        return ~c | d;
    } else if constexpr (Op == 14) {
        return ~(c & d);
    } else {
        return 0xFFFFFFFFU;
    }
}

// Whether the operator reads the operand at all (Clear, NoOp, Invert and Set do not).
constexpr bool ReadsOperand(int op) {
    return op != 0 && op != 5 && op != 10 && op != 15;
}

template <int Op, bool Sources>
void LineKernel(std::uint32_t *output, const std::uint32_t *source, const std::uint32_t *operand,
                std::uint32_t bits) {
    auto *out = reinterpret_cast<LineWord *>(output);
    const auto *in = reinterpret_cast<const LineWord *>(source);
    const auto *with = reinterpret_cast<const LineWord *>(operand);
    const std::uint64_t words = (std::uint64_t{bits} + 31) / 32;
    const std::uint32_t c = Sources ? 0 : with[0];
    std::uint64_t i = 0;
    for (; i + 4 <= words; i += 4) {
        const std::uint32_t d0 = in[i];
        const std::uint32_t d1 = in[i + 1];
        const std::uint32_t d2 = in[i + 2];
        const std::uint32_t d3 = in[i + 3];
        out[i] = Apply<Op>(Sources ? with[i] : c, d0);
        out[i + 1] = Apply<Op>(Sources ? with[i + 1] : c, d1);
        out[i + 2] = Apply<Op>(Sources ? with[i + 2] : c, d2);
        out[i + 3] = Apply<Op>(Sources ? with[i + 3] : c, d3);
    }
    for (; i < words; ++i) {
        out[i] = Apply<Op>(Sources ? with[i] : c, in[i]);
    }
}

template <int Op, bool Sources>
void RunKernel(std::uint32_t *line, const std::uint32_t *operand, std::uint32_t count,
               std::uint32_t first) {
    if (count == 0 || Op == 5) {
        return;
    }
    auto *words = reinterpret_cast<LineWord *>(line);
    const auto *with = reinterpret_cast<const LineWord *>(operand);
    const std::uint64_t end = std::uint64_t{first} + count;
    const std::uint64_t firstWord = first / 32;
    const std::uint64_t lastWord = (end - 1) / 32;
    auto change = [&](std::uint64_t w, std::uint32_t mask) {
        const std::uint32_t c = Sources ? with[w] : with[0];
        const std::uint32_t d = words[w];
        words[w] = (d & ~mask) | (Apply<Op>(c, d) & mask);
    };
    const std::uint32_t headMask = 0xFFFFFFFFU << (first % 32);
    const std::uint32_t tailMask =
        end % 32 == 0 ? 0xFFFFFFFFU : (1U << static_cast<std::uint32_t>(end % 32)) - 1U;
    if (firstWord == lastWord) {
        change(firstWord, headMask & tailMask);
        return;
    }
    change(firstWord, headMask);
    const std::uint32_t c = Sources ? 0 : with[0];
    for (std::uint64_t w = firstWord + 1; w < lastWord; ++w) {
        words[w] = Apply<Op>(Sources ? with[w] : c, words[w]);
    }
    change(lastWord, tailMask);
}

// Clear, NoOp, Invert and Set share one kernel of each kind between the two tables.
template <int Op, bool Sources> constexpr LogicalLineKernel LineEntry() {
    return LineKernel < Op, Sources && ReadsOperand(Op) > ;
}
template <int Op, bool Sources> constexpr LogicalRunKernel RunEntry() {
    return RunKernel < Op, Sources && ReadsOperand(Op) > ;
}

template <bool Sources, int... Ops>
constexpr std::array<LogicalLineKernel, 16> LineTable(std::integer_sequence<int, Ops...>) {
    return {LineEntry<Ops, Sources>()...};
}
template <bool Sources, int... Ops>
constexpr std::array<LogicalRunKernel, 16> RunTable(std::integer_sequence<int, Ops...>) {
    return {RunEntry<Ops, Sources>()...};
}

constexpr auto ConstantLineKernels = LineTable<false>(std::make_integer_sequence<int, 16>{});
constexpr auto SourcesLineKernels = LineTable<true>(std::make_integer_sequence<int, 16>{});
constexpr auto ConstantRunKernels = RunTable<false>(std::make_integer_sequence<int, 16>{});
constexpr auto SourcesRunKernels = RunTable<true>(std::make_integer_sequence<int, 16>{});

// --- The element -----------------------------------------------------------------------------

struct LogicalBandPrivate {
    LogicalLineKernel lineKernel; // without a domain
    LogicalRunKernel runKernel;   // with a domain
    bool tailCopy;                // the second source's lines are the shorter
    std::uint32_t operand;        // the constant repeated over a word
    std::uint32_t tailBits;
    std::uint32_t bitCount; // bits the line kernel takes (second source without a domain)
    std::uint32_t padWord;  // bit lines: the word holding the last pixel
    std::uint32_t padKeep;  // its bits that are pixels; 0: the line ends on a word
};

// Whole-word functions reach the pad bits after a bit line's last pixel; they stay 0, as the
// lines of every other element keep them and as the uncompressed export passes them on.
void ClearPadBits(std::uint8_t *line, const LogicalBandPrivate &band) {
    if (band.padKeep != 0) {
        auto *words = reinterpret_cast<LineWord *>(line);
        words[band.padWord] &= band.padKeep;
    }
}

LogicalBandPrivate *BandsOf(const ElementRuntime *rt) {
    return static_cast<LogicalBandPrivate *>(rt->privateArea);
}

std::uint32_t *Words(std::uint8_t *line) {
    return reinterpret_cast<std::uint32_t *>(line);
}

// log2 of the bits of a sample of the band's levels.
std::uint32_t SampleShift(std::uint32_t levels) {
    if (levels != 0 && levels <= 2) {
        return 0;
    }
    if (levels != 0 && levels <= 256) {
        return 3;
    }
    if (levels != 0 && levels <= 65536) {
        return 4;
    }
    return 5;
}

std::uint8_t BandMaskOf(const ElementDef *element) {
    return RawElement<wire::xie::FloArithmetic>(element).bandMask;
}

// Runs each(b, band) for every band (the first three) the element selects, stopping when it
// returns false; false when it stopped.
template <typename Each> bool ForSelectedBands(ElementPtr element, RuntimePtr rt, Each each) {
    const LogicalBandPrivate *bands = BandsOf(rt);
    const std::uint8_t mask = BandMaskOf(element);
    for (int b = 0; b < element->inputs[0].bands && b < 3; ++b) {
        if (BandSelected(mask, b) && !each(b, bands[b])) {
            return false;
        }
    }
    return true;
}

int LogicalActivateConstant(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    (void)ForSelectedBands(element, rt, [&](int b, const LogicalBandPrivate &band) {
        BandRec *in = &rt->receptor[0].band[b];
        const std::uint32_t bits = in->format->pitch;
        ProcessBandLines(flo, rt, in, &rt->emitter[b], [&](std::uint8_t *src, std::uint8_t *dst) {
            band.lineKernel(Words(dst), Words(src), &band.operand, bits);
            ClearPadBits(dst, band);
        });
        return true;
    });
    return 1;
}

int LogicalActivateSources(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    (void)ForSelectedBands(element, rt, [&](int b, const LogicalBandPrivate &band) {
        BandRec *in1 = &rt->receptor[0].band[b];
        BandRec *in2 = &rt->receptor[1].band[b];
        BandRec *out = &rt->emitter[b];
        const bool going = ProcessSourcesLines<false>(
            flo, element, rt, in1, in2, out,
            [&](std::uint8_t *dst, std::uint8_t *src1, std::uint8_t *src2) {
                band.lineKernel(Words(dst), Words(src1), Words(src2), band.bitCount);
                if (band.tailCopy) {
                    LogicalCopyBitTail(Words(dst), Words(src1), band.tailBits, band.bitCount);
                }
                ClearPadBits(dst, band);
            });
        return going;
    });
    return 1;
}

// One line of a domain: the first source's line in the output, then the runs inside changed in
// place; w bounds the runs by the second source's width.
void DomainRuns(PhotofloPtr flo, RuntimePtr rt, BandPtr out, const LogicalBandPrivate &band,
                std::uint8_t *dst, const std::uint32_t *operand, std::int64_t w) {
    const std::int64_t width = out->format->width;
    const std::uint32_t shift = SampleShift(out->format->levels);
    std::int64_t x = 0;
    for (std::int64_t run = rt->domain.nextRun(flo, rt, out); run != 0 && x < width;
         run = rt->domain.nextRun(flo, rt, out)) {
        const std::int64_t n = std::min(std::abs(run), width - x);
        if (run > 0) {
            const std::int64_t inside = std::min(n, w - x);
            if (inside > 0) {
                band.runKernel(Words(dst), operand, static_cast<std::uint32_t>(inside << shift),
                               static_cast<std::uint32_t>(x << shift));
            }
            if (inside < n) {
                return;
            }
        }
        x += n;
    }
}

int LogicalActivateDomain(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    const LogicalBandPrivate *bands = BandsOf(rt);
    const std::uint8_t mask = BandMaskOf(element);
    const bool sources = element->inputCount == 3;
    for (int b = 0; b < element->inputs[0].bands && b < 3; ++b) {
        if (!BandSelected(mask, b)) {
            continue;
        }
        const LogicalBandPrivate &band = bands[b];
        BandRec *in1 = &rt->receptor[0].band[b];
        BandRec *in2 = sources ? &rt->receptor[1].band[b] : nullptr;
        BandRec *out = &rt->emitter[b];
        const std::int64_t w = sources ? std::min(in1->format->width, in2->format->width)
                                       : std::int64_t{in1->format->width};
        std::uint8_t *src1 = CurrentSourceLine(flo, rt, in1);
        std::uint8_t *src2 = sources ? CurrentSourceLine(flo, rt, in2) : nullptr;
        const bool lines = src1 != nullptr && (!sources || src2 != nullptr);
        std::uint8_t *dst = lines ? CurrentOutputLine(flo, rt, out) : nullptr;
        if (lines && dst == nullptr) {
            continue;
        }
        if (!sources && src1 == nullptr) {
            continue;
        }
        const std::uint32_t bytes = out->format->pitch / 8;
        while (!FloError(flo) && src1 != nullptr && (!sources || src2 != nullptr)) {
            if (dst == nullptr || !DomainLineReady(flo, element, rt, out)) {
                break;
            }
            if (dst != src1) {
                std::memcpy(dst, src1, bytes);
            }
            DomainRuns(flo, rt, out, band, dst, sources ? Words(src2) : &band.operand, w);
            src1 = NextSourceLine(flo, rt, in1);
            if (sources) {
                src2 = NextSourceLine(flo, rt, in2);
            }
            dst = NextOutputLine(flo, rt, out);
        }
        if (FloError(flo)) {
            return 1;
        }
        if (sources) {
            EndSourcesBand(flo, rt, in1, in2, src1 != nullptr, src2 != nullptr);
        } else {
            flo->stripVec->freeInput(flo, rt, in1);
        }
    }
    ReleaseDomainLines(flo, element, rt);
    return 1;
}

int LogicalCreate(PhotofloPtr flo, ElementPtr element) {
    return AllocElementPrivate(flo, element, 3 * sizeof(LogicalBandPrivate), true, false);
}

int LogicalInitialize(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloArithmetic>(element);
    const double *constants = PrivateOf<ConstantsPrivate>(element)->constant;
    ElementRuntime *rt = element->runtime;
    const bool domain = e.domainPhototag != 0;
    const bool sources = e.src2 != 0;
    if (e.op >= LOGICAL_OPERATORS) {
        return RecordFloOperatorError(flo, element, e.op);
    }
    element->ops.activate = domain    ? LogicalActivateDomain
                            : sources ? LogicalActivateSources
                                      : LogicalActivateConstant;
    LogicalBandPrivate *bands = BandsOf(rt);
    for (int b = 0; b < element->inputs[0].bands && b < 3; ++b) {
        LogicalBandPrivate &band = bands[b];
        band = LogicalBandPrivate{};
        band.lineKernel = LogicalLineKernelFor(e.op, sources);
        band.runKernel = LogicalRunKernelFor(e.op, sources);
        const std::uint32_t outputPitch = element->format[b].pitch;
        const std::uint32_t width = element->format[b].width;
        if (SampleShift(element->format[b].levels) == 0 && width % 32 != 0) {
            band.padWord = width / 32;
            band.padKeep = (1U << (width % 32)) - 1U;
        }
        if (!sources) {
            band.operand = LogicalConstantWord(element->format[b].levels, constants[b]);
        } else if (!domain) {
            // The second source's pixels end at its width, not at its pitch: the pad bits of
            // its lines are no pixels, and past them the first source's pixels are the output's.
            const std::uint64_t secondBits = std::uint64_t{element->inputs[1].format[b].width}
                                             << SampleShift(element->format[b].levels);
            band.tailCopy = secondBits < outputPitch;
            band.bitCount = band.tailCopy ? static_cast<std::uint32_t>(secondBits) : outputPitch;
            band.tailBits = band.tailCopy ? outputPitch - band.bitCount : 0;
        }
    }
    if (domain) {
        rt->receptor[element->inputCount - 1].band[0].replicate = e.bandMask;
    }
    const auto bypass = static_cast<std::uint8_t>(~e.bandMask);
    if (InitReceptor(flo, element, &rt->receptor[0], 0, 1, e.bandMask, bypass) == 0) {
        return 0;
    }
    if (e.bandMask != 0 && sources &&
        InitReceptor(flo, element, &rt->receptor[1], 0, 1, e.bandMask, 0) == 0) {
        return 0;
    }
    if (domain &&
        InitProcessDomain(flo, element, e.domainPhototag, e.domainOffsetX, e.domainOffsetY) == 0) {
        return 0;
    }
    if (e.bandMask != 0 && InitEmitter(flo, element, 0, domain ? 0 : -1) == 0) {
        return 0;
    }
    return FloError(flo) ? 0 : 1;
}

} // namespace

constexpr ElementOps LogicalVector =
    ElementVector(LogicalCreate, LogicalInitialize, LogicalActivateConstant, ResetWithDomain);

LogicalLineKernel LogicalLineKernelFor(std::uint8_t op, bool sources) {
    if (op >= LOGICAL_OPERATORS) {
        return nullptr;
    }
    return sources ? SourcesLineKernels[op] : ConstantLineKernels[op];
}

LogicalRunKernel LogicalRunKernelFor(std::uint8_t op, bool sources) {
    if (op >= LOGICAL_OPERATORS) {
        return nullptr;
    }
    return sources ? SourcesRunKernels[op] : ConstantRunKernels[op];
}

std::uint32_t LogicalConstantWord(std::uint32_t levels, double constant) {
    const std::uint32_t v = ArithmeticIntegerConstant(constant, levels);
    if (levels != 0 && levels <= 2) {
        return levels == 2 && (v & 1U) != 0 ? 0xFFFFFFFFU : 0;
    }
    if (levels != 0 && levels <= 256) {
        return (v & 0xFFU) * 0x01010101U;
    }
    if (levels != 0 && levels <= 65536) {
        return (v & 0xFFFFU) * 0x00010001U;
    }
    return v & 0xFFFFFFU;
}

void LogicalCopyBitTail(std::uint32_t *output, const std::uint32_t *source, std::uint32_t count,
                        std::uint32_t first) {
    CopyBitRun(output, source, count, first);
}
