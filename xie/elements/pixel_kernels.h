// The pieces the per-pixel process elements share: per-class routine tables indexed
// [unconstrained, bit, byte, pair, quad] with the sample type of each class, the band-mask
// and bypass masks, the line loop that takes every line an input band holds through a kernel,
// and the walk over a process domain's runs that passes the pixels outside it through.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "xie/elements/pixel_domain.h"
#include "xie/protocol/domains.h"
#include "xie/protocol/line_steps.h"
#include "xie/protocol/xie_flo.h"
#include "xie/protocol/xie_protocol.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "packed byte lanes and canonical lines assume a little-endian host");

// --- Per-class tables -----------------------------------------------------------------------

// Index of a pixel class in the per-class tables.
constexpr int CLASS_FLOAT = 0;
constexpr int CLASS_BIT = 1;
constexpr int CLASS_BYTE = 2;
constexpr int CLASS_PAIR = 3;
constexpr int CLASS_QUAD = 4;
constexpr int CLASS_COUNT = 5;

// The table index of a pixel class, or -1 for data that is not pixels.
[[nodiscard]] constexpr int ClassIndex(std::uint8_t pixelClass) {
    switch (pixelClass) {
    case UNCONSTRAINED:
        return CLASS_FLOAT;
    case BIT_PIXEL:
        return CLASS_BIT;
    case BYTE_PIXEL:
        return CLASS_BYTE;
    case PAIR_PIXEL:
        return CLASS_PAIR;
    case QUAD_PIXEL:
        return CLASS_QUAD;
    default:
        return -1;
    }
}

// One routine per class; a null entry is a combination the element does not serve.
template <typename Proc> using ClassTable = std::array<Proc, CLASS_COUNT>;

// The entry of a table for a pixel class; null for non-pixel data or an empty entry.
template <typename Proc>
[[nodiscard]] constexpr Proc ChooseByClass(const ClassTable<Proc> &table, std::uint8_t pixelClass) {
    const int index = ClassIndex(pixelClass);
    return index < 0 ? nullptr : table[index];
}

// A table whose sample classes (unconstrained, byte, pair, quad) are Kernel<Sample>::Run of the
// class's sample type; bit lines are packed words and get their own routine (or null).
template <typename Proc, template <typename> class Kernel>
[[nodiscard]] constexpr ClassTable<Proc> SampleClassTable(Proc bitEntry) {
    return {Kernel<float>::Run, bitEntry, Kernel<std::uint8_t>::Run, Kernel<std::uint16_t>::Run,
            Kernel<std::uint32_t>::Run};
}

// The sample type of a sample class: float, uint8_t, uint16_t, uint32_t (bit lines: uint32_t
// words of 32 pixels, lowest bit first).
template <int Index> struct ClassSample;
template <> struct ClassSample<CLASS_FLOAT> { using Type = float; };
template <> struct ClassSample<CLASS_BIT> { using Type = std::uint32_t; };
template <> struct ClassSample<CLASS_BYTE> { using Type = std::uint8_t; };
template <> struct ClassSample<CLASS_PAIR> { using Type = std::uint16_t; };
template <> struct ClassSample<CLASS_QUAD> { using Type = std::uint32_t; };

// --- Band masks -----------------------------------------------------------------------------

[[nodiscard]] constexpr std::uint8_t BandBit(int band) {
    return static_cast<std::uint8_t>(1U << band);
}
// The mask of the first count bands.
[[nodiscard]] constexpr std::uint8_t BandsOf(int count) {
    return static_cast<std::uint8_t>((1U << count) - 1U);
}
// The bands an element leaves to the strip manager to pass on unchanged: those of the input
// outside the band mask.
[[nodiscard]] constexpr std::uint8_t BypassMaskOf(std::uint8_t bandMask, int bands) {
    return static_cast<std::uint8_t>(~bandMask & BandsOf(bands));
}

// --- Bit lines ------------------------------------------------------------------------------

// Words of a bit line of width pixels.
[[nodiscard]] constexpr std::uint32_t BitWords(std::uint32_t width) {
    return static_cast<std::uint32_t>((std::uint64_t{width} + 31) / 32);
}
// The valid bits of the last word of a bit line (all ones when the width fills it).
[[nodiscard]] constexpr std::uint32_t LastWordMask(std::uint32_t width) {
    return width % 32 == 0 ? 0xFFFFFFFFU : (1U << (width % 32)) - 1U;
}

// --- Byte tables -----------------------------------------------------------------------------

// out[x] = table[in[x]] for width bytes through a table of 256 bytes: the kernel of every byte
// to byte mapping (lookups, tabulated scalings), with wide paths where the processor has them.
void LookupByteTable(const std::uint8_t *in, std::uint8_t *out, const std::uint8_t *table,
                     std::uint32_t width);

// The paths of LookupByteTable, each faster than the one before: 64-bit words (every
// processor), 32-bit gathers (AVX2), byte permutes (AVX-512 VBMI). It takes the fastest the
// processor has, at most the limit (the last path by default): benchmarks and tests lower the
// limit to measure and check the others.
enum class ByteLookupPath : std::uint8_t { Words, Gather, Permute };
void LimitByteLookup(ByteLookupPath limit);
[[nodiscard]] ByteLookupPath ByteLookupInUse();

// --- Line loops -----------------------------------------------------------------------------

// Takes every line the input band holds and the output band can take through
// line(source, output) until it returns false, then releases the consumed input. Without a
// first source line or a first output line the band is left as it is (the element runs again
// when more arrives) and the result is false.
template <typename LineFn>
bool WalkBandLines(PhotofloPtr flo, RuntimePtr rt, BandPtr in, BandPtr out, LineFn line) {
    std::uint8_t *src = CurrentSourceLine(flo, rt, in);
    if (src == nullptr) {
        return false;
    }
    std::uint8_t *dst = CurrentOutputLine(flo, rt, out);
    if (dst == nullptr) {
        return false;
    }
    while (!FloError(flo) && src != nullptr && dst != nullptr && line(src, dst)) {
        src = NextSourceLine(flo, rt, in);
        dst = NextOutputLine(flo, rt, out);
    }
    flo->stripVec->freeInput(flo, rt, in);
    return true;
}

// WalkBandLines over every line: line(source, output) returns nothing.
template <typename LineFn>
void ProcessBandLines(PhotofloPtr flo, RuntimePtr rt, BandPtr in, BandPtr out, LineFn line) {
    (void)WalkBandLines(flo, rt, in, out, [&](std::uint8_t *src, std::uint8_t *dst) {
        line(src, dst);
        return true;
    });
}

// WalkBandLines for an element with a process domain: each line waits until the domain has it
// (DomainLineReady) before line(source, output) runs.
template <typename LineFn>
void ProcessReadyLines(PhotofloPtr flo, ElementPtr element, RuntimePtr rt, BandPtr in, BandPtr out,
                       LineFn line) {
    (void)WalkBandLines(flo, rt, in, out, [&](std::uint8_t *src, std::uint8_t *dst) {
        if (!DomainLineReady(flo, element, rt, out)) {
            return false;
        }
        line(src, dst);
        return true;
    });
}

// Walks the element's process domain over the output band's current line: outside(count,
// first) for each run outside it, inside(count, first) for each run inside; the runs cover the
// line from 0 to its width. False when the domain refuses the line (its data has not arrived):
// the caller stops the band there and releases the plane's lines with ReleaseDomainLines
// (pixel_domain.h) at the end of its activation, which makes the element wait for the line.
template <typename Inside, typename Outside>
bool ForEachDomainRun(PhotofloPtr flo, ElementPtr element, RuntimePtr rt, BandPtr out,
                      Inside inside, Outside outside) {
    if (!DomainLineReady(flo, element, rt, out)) {
        return false;
    }
    const std::uint32_t width = out->format->width;
    std::uint32_t x = 0;
    for (;;) {
        const std::int32_t run = rt->domain.nextRun(flo, rt, out);
        if (run == 0 || x >= width || FloError(flo)) {
            break;
        }
        const std::uint32_t length =
            run < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(run))
                    : static_cast<std::uint32_t>(run);
        // Never past the line, whatever the domain says.
        const std::uint32_t count = length < width - x ? length : width - x;
        if (run < 0) {
            outside(count, x);
        } else {
            inside(count, x);
        }
        x += count;
    }
    return true;
}

// The band loop of an element with a process domain: per line, pixels outside the domain are
// copied from the source with copy (unless the output line is the source line itself, in
// place) and each run inside goes to inside(source, output, count, first). Then the consumed
// input and the control-plane lines no band needs are released. Without a domain the whole
// line is one inside run.
template <typename Inside>
void ProcessDomainLines(PhotofloPtr flo, ElementPtr element, RuntimePtr rt, BandPtr in, BandPtr out,
                        PassThroughProc copy, Inside inside) {
    const bool walked = WalkBandLines(flo, rt, in, out, [&](std::uint8_t *src, std::uint8_t *dst) {
        return ForEachDomainRun(
            flo, element, rt, out,
            [&](std::uint32_t count, std::uint32_t first) { inside(src, dst, count, first); },
            [&](std::uint32_t count, std::uint32_t first) {
                if (dst != src) {
                    copy(dst, src, count, first);
                }
            });
    });
    if (walked) {
        ReleaseDomainLines(flo, element, rt);
    }
}

// The end of a band of two sources: a first source used up and final needs no more of the
// second; a second source used up first leaves the rest of the first to pass through.
inline void EndSourcesBand(PhotofloPtr flo, RuntimePtr rt, BandPtr in1, BandPtr in2, bool more1,
                           bool more2) {
    if (!more1 && in1->final != 0) {
        flo->stripVec->freeInput(flo, rt, in1);
        flo->stripVec->disableInputBand(flo, rt, in2, true);
    } else if (more2 || in2->final == 0) {
        flo->stripVec->freeInput(flo, rt, in1);
        flo->stripVec->freeInput(flo, rt, in2);
    } else {
        flo->stripVec->freeInput(flo, rt, in2);
        flo->stripVec->bypassBand(flo, rt, in1);
    }
}

// The band loop of an element of two sources: line(output, source1, source2) on every line the
// three bands have (with Ready, once the process domain has it: DomainLineReady), then the end
// of the band (EndSourcesBand). Without an output line for lines both sources have, the band is
// left as it is. False when the flo failed: the caller returns at once.
template <bool Ready, typename LineFn>
bool ProcessSourcesLines(PhotofloPtr flo, ElementPtr element, RuntimePtr rt, BandPtr in1,
                         BandPtr in2, BandPtr out, LineFn line) {
    std::uint8_t *src1 = CurrentSourceLine(flo, rt, in1);
    std::uint8_t *src2 = CurrentSourceLine(flo, rt, in2);
    std::uint8_t *dst =
        src1 != nullptr && src2 != nullptr ? CurrentOutputLine(flo, rt, out) : nullptr;
    if (src1 != nullptr && src2 != nullptr && dst == nullptr) {
        return true;
    }
    while (!FloError(flo) && src1 != nullptr && src2 != nullptr && dst != nullptr &&
           (!Ready || DomainLineReady(flo, element, rt, out))) {
        line(dst, src1, src2);
        src1 = NextSourceLine(flo, rt, in1);
        src2 = NextSourceLine(flo, rt, in2);
        dst = NextOutputLine(flo, rt, out);
    }
    if (FloError(flo)) {
        return false;
    }
    EndSourcesBand(flo, rt, in1, in2, src1 != nullptr, src2 != nullptr);
    return true;
}

// --- Bit lines ------------------------------------------------------------------------------

// Each set bit of a bit line becomes set, each clear bit clear, in a line of samples.
template <typename Out>
void ExpandBitsToSamples(const std::uint32_t *words, Out *samples, std::uint32_t width, Out clear,
                         Out set) {
    if constexpr (sizeof(Out) == 1) {
        ExpandBitsToBytes(words, samples, width, clear, set);
    } else {
        for (std::uint32_t x = 0; x < width; ++x) {
            samples[x] = ((words[x / 32] >> (x % 32)) & 1U) != 0 ? set : clear;
        }
    }
}

// Packs test(sample) of every sample of a line into a bit line, 32 to a word, the bits past the
// width clear.
template <typename In, typename Test>
void PackSamplesToBits(const void *in, void *out, std::uint32_t width, Test test) {
    const auto *samples = static_cast<const In *>(in);
    auto *words = static_cast<std::uint32_t *>(out);
    std::uint32_t x = 0;
    for (std::uint32_t w = 0; x < width; ++w) {
        const std::uint32_t n = width - x < 32 ? width - x : 32;
        std::uint32_t word = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            word |= static_cast<std::uint32_t>(test(samples[x + i])) << i;
        }
        words[w] = word;
        x += n;
    }
}

// Passes the strips an input band holds on to the output band of the same number unchanged
// (the band's data needs no work). 0 when a strip cannot be passed on.
int ForwardBandStrips(PhotofloPtr flo, RuntimePtr rt, BandPtr in, BandPtr out);
