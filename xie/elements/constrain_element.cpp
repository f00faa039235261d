// Constrain: an image of any class, floats included, becomes constrained bands of the levels
// the element gives, each band by HARD-CLIP (limit to the output range) or CLIP-SCALE (map an
// input interval linearly onto an output interval, clipping outside it). Integer input
// scales in 32-bit fixed point that wraps (uint32), float input in single precision with one
// truncation through the saturating conversions; every band gets its kernel once per run.
#include <algorithm>
#include <cmath>

#include "xie/elements/element_define.h"
#include "xie/elements/element_runtime.h"
#include "xie/elements/pixel_elements.h"
#include "xie/elements/pixel_kernels.h"
#include "xie/elements/technique_params.h"
#include "xie/numeric.h"
#include "xie/protocol/xie_codes.h"

namespace {

constexpr std::uint16_t TECHNIQUE_CLIP_SCALE = 2;
constexpr std::uint16_t TECHNIQUE_HARD_CLIP = 4;

struct ConstrainBandRecord;
using ConstrainKernel = void (*)(const void *in, void *out, const ConstrainBandRecord &band,
                                 std::uint32_t width);

struct ConstrainBandRecord {
    ConstrainKernel kernel; // null: the band's strips are passed on unchanged
    void *buffer;           // released at reset when set
    std::int64_t low;       // input low threshold, or the top (HARD-CLIP)
    std::int64_t high;      // input high threshold, or the midpoint (to a bit output)
    float floatLow;
    float floatHigh;
    std::uint32_t outLow;  // output low, or the output of a clear bit
    std::uint32_t outHigh; // output high, or the output of a set bit
    std::uint32_t slope;   // fixed point, two's complement
    std::uint32_t offset;
    float floatSlope;
    float floatOffset;
    std::uint8_t shift;  // fixed-point bits F
    std::uint8_t invert; // bit output: the high side is clear
};

struct ConstrainPrivate {
    ConstrainBandRecord band[3];
};

// --- Shared bit and zero kernels ------------------------------------------------------------

void ConstrainClearBits(const void *, void *out, const ConstrainBandRecord &, std::uint32_t width) {
    std::memset(out, 0, std::size_t{BitWords(width)} * 4);
}

void ConstrainSetBits(const void *, void *out, const ConstrainBandRecord &, std::uint32_t width) {
    auto *words = static_cast<std::uint32_t *>(out);
    const std::uint32_t n = BitWords(width);
    for (std::uint32_t w = 0; w < n; ++w) {
        words[w] = 0xFFFFFFFFU;
    }
    if (n != 0) {
        words[n - 1] &= LastWordMask(width);
    }
}

template <bool Invert>
void CopyBits(const void *in, void *out, const ConstrainBandRecord &, std::uint32_t width) {
    const auto *from = static_cast<const std::uint32_t *>(in);
    auto *to = static_cast<std::uint32_t *>(out);
    const std::uint32_t n = BitWords(width);
    for (std::uint32_t w = 0; w < n; ++w) {
        to[w] = Invert ? ~from[w] : from[w];
    }
    if (n != 0) {
        to[n - 1] &= LastWordMask(width);
    }
}
constexpr ConstrainKernel ConstrainCopyBits = CopyBits<false>;
constexpr ConstrainKernel ConstrainCopyInvertBits = CopyBits<true>;

template <typename Out>
void ZeroSamples(const void *, void *out, const ConstrainBandRecord &, std::uint32_t width) {
    std::memset(out, 0, std::size_t{width} * sizeof(Out));
}
constexpr ConstrainKernel ConstrainZeroBytes = ZeroSamples<std::uint8_t>;
constexpr ConstrainKernel ConstrainZeroPairs = ZeroSamples<std::uint16_t>;
constexpr ConstrainKernel ConstrainZeroQuads = ZeroSamples<std::uint32_t>;

void ConstrainNoOp(const void *, void *, const ConstrainBandRecord &, std::uint32_t) {
}

// Each set bit becomes outHigh, each clear bit outLow.
template <typename Out>
void ExpandBits(const void *in, void *out, const ConstrainBandRecord &band, std::uint32_t width) {
    ExpandBitsToSamples(static_cast<const std::uint32_t *>(in), static_cast<Out *>(out), width,
                        static_cast<Out>(band.outLow), static_cast<Out>(band.outHigh));
}

// --- HARD-CLIP ------------------------------------------------------------------------------

void HardClipBitsFromFloat(const void *in, void *out, const ConstrainBandRecord &,
                           std::uint32_t width) {
    PackSamplesToBits<float>(in, out, width, [](float x) { return x >= 1.0F; });
}

template <typename In>
void HardClipBitsFromInteger(const void *in, void *out, const ConstrainBandRecord &,
                             std::uint32_t width) {
    PackSamplesToBits<In>(in, out, width, [](In x) { return x != 0; });
}

// Float clip: above the top gives the top, below zero gives 0 (a NaN too), then truncation.
template <typename Out>
void HardClipFromFloat(const void *in, void *out, const ConstrainBandRecord &band,
                       std::uint32_t width) {
    const auto *samples = static_cast<const float *>(in);
    auto *to = static_cast<Out *>(out);
    const float top = band.floatHigh;
    for (std::uint32_t x = 0; x < width; ++x) {
        const float v = samples[x];
        to[x] = v > top ? static_cast<Out>(band.low)
                        : ClampedTruncate<Out>(v, Out{0}, static_cast<Out>(band.low));
    }
}

template <typename Out, typename In>
void HardClipFromInteger(const void *in, void *out, const ConstrainBandRecord &band,
                         std::uint32_t width) {
    const auto *samples = static_cast<const In *>(in);
    auto *to = static_cast<Out *>(out);
    const auto top = static_cast<std::uint32_t>(band.low);
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint32_t v = samples[x];
        to[x] = static_cast<Out>(v < top ? v : top);
    }
}

// --- CLIP-SCALE -----------------------------------------------------------------------------

// The linear part in fixed point: (offset + slope x) mod 2^32, shifted right by F.
inline std::uint32_t FixedLinear(const ConstrainBandRecord &band, std::uint32_t x) {
    return (band.offset + band.slope * x) >> band.shift;
}

// Ascending input interval (low < high): at or above high gives outHigh, at or below low
// outLow, between them the linear value.
template <typename Out, typename In>
void ClipScaleUp(const void *in, void *out, const ConstrainBandRecord &band, std::uint32_t width) {
    const auto *samples = static_cast<const In *>(in);
    auto *to = static_cast<Out *>(out);
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::int64_t v = samples[x];
        to[x] = static_cast<Out>(v >= band.high  ? band.outHigh
                                 : v <= band.low ? band.outLow
                                                 : FixedLinear(band, samples[x]));
    }
}

// Descending input interval (high < low).
template <typename Out, typename In>
void ClipScaleDown(const void *in, void *out, const ConstrainBandRecord &band,
                   std::uint32_t width) {
    const auto *samples = static_cast<const In *>(in);
    auto *to = static_cast<Out *>(out);
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::int64_t v = samples[x];
        to[x] = static_cast<Out>(v >= band.low    ? band.outLow
                                 : v <= band.high ? band.outHigh
                                                  : FixedLinear(band, samples[x]));
    }
}

// The linear part for float input, computed wider and truncated once, kept between the two
// outputs so that rounding at the ends never leaves the range.
template <typename Out> Out FloatLinear(const ConstrainBandRecord &band, float x) {
    const XieExtended v = static_cast<XieExtended>(band.floatSlope) * x + band.floatOffset;
    const auto lowest = static_cast<Out>(std::min(band.outLow, band.outHigh));
    const auto highest = static_cast<Out>(std::max(band.outLow, band.outHigh));
    return ClampedTruncate<Out>(v, lowest, highest);
}

template <typename Out>
void ClipScaleFloatUp(const void *in, void *out, const ConstrainBandRecord &band,
                      std::uint32_t width) {
    const auto *samples = static_cast<const float *>(in);
    auto *to = static_cast<Out *>(out);
    for (std::uint32_t x = 0; x < width; ++x) {
        const float v = samples[x];
        to[x] = v >= band.floatHigh  ? static_cast<Out>(band.outHigh)
                : v <= band.floatLow ? static_cast<Out>(band.outLow)
                                     : FloatLinear<Out>(band, v);
    }
}

template <typename Out>
void ClipScaleFloatDown(const void *in, void *out, const ConstrainBandRecord &band,
                        std::uint32_t width) {
    const auto *samples = static_cast<const float *>(in);
    auto *to = static_cast<Out *>(out);
    for (std::uint32_t x = 0; x < width; ++x) {
        const float v = samples[x];
        to[x] = v >= band.floatLow    ? static_cast<Out>(band.outLow)
                : v <= band.floatHigh ? static_cast<Out>(band.outHigh)
                                      : FloatLinear<Out>(band, v);
    }
}

// To a bit output: the side of the midpoint towards the input high gets the output high.
template <typename In>
void ClipScaleBitsUp(const void *in, void *out, const ConstrainBandRecord &band,
                     std::uint32_t width) {
    const bool invert = band.invert != 0;
    if constexpr (std::is_floating_point_v<In>) {
        PackSamplesToBits<In>(in, out, width, [&](In x) { return (x > band.floatHigh) != invert; });
    } else {
        PackSamplesToBits<In>(in, out, width, [&](In x) {
            return (static_cast<std::int64_t>(x) > band.high) != invert;
        });
    }
}

template <typename In>
void ClipScaleBitsDown(const void *in, void *out, const ConstrainBandRecord &band,
                       std::uint32_t width) {
    const bool invert = band.invert != 0;
    if constexpr (std::is_floating_point_v<In>) {
        PackSamplesToBits<In>(in, out, width,
                              [&](In x) { return (x <= band.floatHigh) != invert; });
    } else {
        PackSamplesToBits<In>(in, out, width, [&](In x) {
            return (static_cast<std::int64_t>(x) <= band.high) != invert;
        });
    }
}

// Byte and pair input: the outputs of every input value, tabulated once per run from the
// fixed-point kernel (buffer), then one read per pixel and no branch on the data.
template <typename Out, typename In>
void ClipScaleTable(const void *in, void *out, const ConstrainBandRecord &band,
                    std::uint32_t width) {
    const auto *samples = static_cast<const In *>(in);
    auto *to = static_cast<Out *>(out);
    const auto *table = static_cast<const Out *>(band.buffer);
    if constexpr (sizeof(In) == 1 && sizeof(Out) == 1) {
        LookupByteTable(samples, to, table, width);
    } else {
        for (std::uint32_t x = 0; x < width; ++x) {
            to[x] = table[samples[x]];
        }
    }
}

template <typename Out, typename In>
ConstrainKernel Tabulate(ConstrainKernel kernel, ConstrainBandRecord &band) {
    constexpr std::uint32_t values = 1U << (8 * sizeof(In));
    auto *table = static_cast<Out *>(XieMalloc(std::size_t{values} * sizeof(Out)));
    if (table == nullptr) {
        return kernel; // the direct kernel gives the same results
    }
    In ramp[256];
    for (std::uint32_t first = 0; first < values; first += 256) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            ramp[i] = static_cast<In>(first + i);
        }
        kernel(ramp, table + first, band, 256);
    }
    band.buffer = table;
    return ClipScaleTable<Out, In>;
}

template <typename Out>
ConstrainKernel TabulateByInput(ConstrainKernel kernel, int inClass, ConstrainBandRecord &band) {
    return inClass == CLASS_BYTE   ? Tabulate<Out, std::uint8_t>(kernel, band)
           : inClass == CLASS_PAIR ? Tabulate<Out, std::uint16_t>(kernel, band)
                                   : kernel;
}

// Replaces an integer CLIP-SCALE kernel of byte or pair input by its table when one can be had.
ConstrainKernel TabulateClipScale(ConstrainKernel kernel, int inClass, int outClass,
                                  ConstrainBandRecord &band) {
    switch (outClass) {
    case CLASS_BYTE:
        return TabulateByInput<std::uint8_t>(kernel, inClass, band);
    case CLASS_PAIR:
        return TabulateByInput<std::uint16_t>(kernel, inClass, band);
    case CLASS_QUAD:
        return TabulateByInput<std::uint32_t>(kernel, inClass, band);
    default:
        return kernel;
    }
}

// --- Set-up ---------------------------------------------------------------------------------

// Kernels of a sample output class, by input class [float, bit, byte, pair, quad].
template <typename Out> struct OutputKernels {
    static constexpr ClassTable<ConstrainKernel> HardClip = {
        HardClipFromFloat<Out>, ExpandBits<Out>, HardClipFromInteger<Out, std::uint8_t>,
        HardClipFromInteger<Out, std::uint16_t>, HardClipFromInteger<Out, std::uint32_t>};
    static constexpr ClassTable<ConstrainKernel> Up = {
        ClipScaleFloatUp<Out>, ExpandBits<Out>, ClipScaleUp<Out, std::uint8_t>,
        ClipScaleUp<Out, std::uint16_t>, ClipScaleUp<Out, std::uint32_t>};
    static constexpr ClassTable<ConstrainKernel> Down = {
        ClipScaleFloatDown<Out>, ExpandBits<Out>, ClipScaleDown<Out, std::uint8_t>,
        ClipScaleDown<Out, std::uint16_t>, ClipScaleDown<Out, std::uint32_t>};
};
constexpr ClassTable<ConstrainKernel> HardClipBits = {
    HardClipBitsFromFloat, ConstrainCopyBits, HardClipBitsFromInteger<std::uint8_t>,
    HardClipBitsFromInteger<std::uint16_t>, HardClipBitsFromInteger<std::uint32_t>};
constexpr ClassTable<ConstrainKernel> ClipScaleBitsUpTable = {
    ClipScaleBitsUp<float>, nullptr, ClipScaleBitsUp<std::uint8_t>, ClipScaleBitsUp<std::uint16_t>,
    ClipScaleBitsUp<std::uint32_t>};
constexpr ClassTable<ConstrainKernel> ClipScaleBitsDownTable = {
    ClipScaleBitsDown<float>, nullptr, ClipScaleBitsDown<std::uint8_t>,
    ClipScaleBitsDown<std::uint16_t>, ClipScaleBitsDown<std::uint32_t>};

// Per output class [float, bit, byte, pair, quad]: the kernel tables by input class.
struct ConstrainTables {
    const ClassTable<ConstrainKernel> *hardClip;
    const ClassTable<ConstrainKernel> *up;
    const ClassTable<ConstrainKernel> *down;
    ConstrainKernel zero;
    std::uint8_t shift; // fixed-point bits
};
// clang-format off
constexpr ConstrainTables OutputTables[CLASS_COUNT] = {
    // never an output of this element
    {nullptr, nullptr, nullptr, ConstrainNoOp, 0},
    {&HardClipBits, &ClipScaleBitsUpTable, &ClipScaleBitsDownTable, ConstrainClearBits, 0},
    {&OutputKernels<std::uint8_t>::HardClip, &OutputKernels<std::uint8_t>::Up,
     &OutputKernels<std::uint8_t>::Down, ConstrainZeroBytes, 22},
    {&OutputKernels<std::uint16_t>::HardClip, &OutputKernels<std::uint16_t>::Up,
     &OutputKernels<std::uint16_t>::Down, ConstrainZeroPairs, 14},
    {&OutputKernels<std::uint32_t>::HardClip, &OutputKernels<std::uint32_t>::Up,
     &OutputKernels<std::uint32_t>::Down, ConstrainZeroQuads, 6},
};
// clang-format on

std::uint64_t TopOf(const BandFormat &format) {
    return Levels64(format.levels) - 1;
}

ConstrainKernel HardClipSetup(const BandFormat &in, const BandFormat &out, int inClass,
                              int outClass, ConstrainBandRecord &band) {
    const ConstrainTables &tables = OutputTables[outClass];
    const std::uint64_t top = TopOf(out);
    band.low = static_cast<std::int64_t>(top);
    band.floatHigh = static_cast<float>(top);
    band.outLow = 0;
    band.outHigh = 1;
    if (outClass == CLASS_BIT) {
        const bool oneLevel = out.levels == 1 || (inClass == CLASS_BIT && in.levels == 1);
        return oneLevel ? ConstrainClearBits : (*tables.hardClip)[inClass];
    }
    if (inClass == CLASS_BIT && in.levels == 1) {
        return tables.zero;
    }
    if (inClass == outClass && TopOf(in) < top) {
        return nullptr; // the input's range fits: its strips serve as the output
    }
    return (*tables.hardClip)[inClass];
}

// The outputs of input samples 0 and 1, computed in single precision.
void TwoLevelOutputs(const ClipScaleBlock &p, int i, ConstrainBandRecord &band) {
    const float lo = static_cast<float>(p.inputLow[i]);
    const float hi = static_cast<float>(p.inputHigh[i]);
    const auto oL = static_cast<float>(p.outputLow[i]);
    const auto oH = static_cast<float>(p.outputHigh[i]);
    const float slope = (oH - oL) / (static_cast<float>(p.inputHigh[i]) - lo);
    const float offset = oL - slope * lo;
    const std::uint32_t lowest = std::min(p.outputLow[i], p.outputHigh[i]);
    const std::uint32_t highest = std::max(p.outputLow[i], p.outputHigh[i]);
    std::uint32_t result[2];
    for (int x = 0; x < 2; ++x) {
        const auto fx = static_cast<float>(x);
        const bool toLow = hi > lo ? fx <= lo : fx >= lo;
        const bool toHigh = hi > lo ? fx >= hi : fx <= hi;
        result[x] =
            toLow    ? p.outputLow[i]
            : toHigh ? p.outputHigh[i]
                     : ClampedTruncate<std::uint32_t>(offset + slope * fx + 0.5F, lowest, highest);
    }
    band.outLow = result[0];
    band.outHigh = result[1];
}

ConstrainKernel ClipScaleSetup(const BandFormat &in, const BandFormat &out, int inClass,
                               int outClass, const ClipScaleBlock &p, int i,
                               ConstrainBandRecord &band) {
    const ConstrainTables &tables = OutputTables[outClass];
    const double iL = p.inputLow[i];
    const double iH = p.inputHigh[i];
    const std::uint32_t oL = p.outputLow[i];
    const std::uint32_t oH = p.outputHigh[i];
    // The kernel follows the order of the input interval; the outputs may run either way, so a
    // descending output range (oL > oH) inverts.
    const bool ascending = iH > iL;
    if (inClass == CLASS_BIT) {
        TwoLevelOutputs(p, i, band);
        if (outClass != CLASS_BIT) {
            return (*tables.up)[CLASS_BIT];
        }
        if (out.levels == 1 || in.levels == 1) {
            return ConstrainClearBits;
        }
        if (band.outLow == band.outHigh) {
            return band.outLow != 0 ? ConstrainSetBits : ConstrainClearBits;
        }
        return band.outLow != 0 ? ConstrainCopyInvertBits : ConstrainCopyBits;
    }
    if (outClass == CLASS_BIT) {
        if (oL == oH) {
            return oL != 0 ? ConstrainSetBits : ConstrainClearBits;
        }
        const double middle = (iL + iH) * 0.5;
        band.high = SaturatingTruncate<std::int64_t>(middle);
        band.floatHigh = static_cast<float>(middle);
        band.invert = oH == 0 ? 1 : 0;
        return ascending ? ClipScaleBitsUpTable[inClass] : ClipScaleBitsDownTable[inClass];
    }
    band.outLow = oL;
    band.outHigh = oH;
    if (inClass == CLASS_FLOAT) {
        band.floatLow = static_cast<float>(iL);
        band.floatHigh = static_cast<float>(iH);
        band.floatSlope = static_cast<float>((static_cast<double>(oH) - oL) / (iH - iL));
        band.floatOffset = static_cast<float>(oL - static_cast<double>(band.floatSlope) * iL);
    } else {
        const int shift = tables.shift;
        band.shift = static_cast<std::uint8_t>(shift);
        band.low = SaturatingTruncate<std::int64_t>(iL + 0.5);
        band.high = SaturatingTruncate<std::int64_t>(iH + 0.5);
        const double scaled = (static_cast<double>(oH) - oL) * std::ldexp(1.0, shift) / (iH - iL);
        const auto slope = SaturatingTruncate<std::int32_t>(scaled);
        band.slope = static_cast<std::uint32_t>(slope);
        // Wraps at 2^32 as the kernels do; the half rounds the shifted value to nearest.
        const auto start = static_cast<std::uint32_t>(SaturatingTruncate<std::int64_t>(iL));
        band.offset = (oL << shift) - band.slope * start + (1U << (shift - 1));
        return TabulateClipScale(ascending ? (*tables.up)[inClass] : (*tables.down)[inClass],
                                 inClass, outClass, band);
    }
    return ascending ? (*tables.up)[inClass] : (*tables.down)[inClass];
}

// The band record and kernel of one band; false when the technique or classes are not served.
bool SetUpBand(std::uint16_t technique, const BandFormat &in, const BandFormat &out,
               const ClipScaleBlock *params, int b, ConstrainBandRecord &band) {
    const int inClass = ClassIndex(in.pixelClass);
    const int outClass = ClassIndex(out.pixelClass);
    if (inClass < 0 || outClass < 0) {
        return false;
    }
    if (outClass == CLASS_FLOAT) {
        band.kernel = ConstrainNoOp;
    } else if (technique == TECHNIQUE_HARD_CLIP) {
        band.kernel = HardClipSetup(in, out, inClass, outClass, band);
    } else if (technique == TECHNIQUE_CLIP_SCALE && params != nullptr) {
        band.kernel = ClipScaleSetup(in, out, inClass, outClass, *params, b, band);
    } else {
        return false;
    }
    return true;
}

// --- Element routines -----------------------------------------------------------------------

int ConstrainInitialize(PhotofloPtr flo, ElementPtr element) {
    auto *own = static_cast<ConstrainPrivate *>(element->runtime->privateArea);
    const int ok =
        InitReceptors(flo, element, 0, 1) != 0 && InitEmitter(flo, element, 0, -1) != 0 ? 1 : 0;
    const std::uint16_t technique = element->technique != nullptr ? element->technique->number : 0;
    const auto *params = static_cast<const ClipScaleBlock *>(element->techniqueParams);
    const ElementInput &input = element->inputs[0];
    for (int b = 0; b < input.bands && b < 3; ++b) {
        ConstrainBandRecord &band = own->band[b];
        (void)XieFree(band.buffer);
        band = ConstrainBandRecord{};
        const BandFormat &in = input.format[b];
        const BandFormat &out = element->format[b];
        if (!SetUpBand(technique, in, out, params, b, band)) {
            return RecordElementFloError(flo, element, xieErrNoFloImplementation);
        }
    }
    return ok;
}

int ConstrainActivate(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    auto *own = static_cast<ConstrainPrivate *>(rt->privateArea);
    for (int b = 0; b < element->inputs[0].bands && b < 3; ++b) {
        BandRec *in = &rt->receptor[0].band[b];
        BandRec *out = &rt->emitter[b];
        const ConstrainBandRecord &band = own->band[b];
        if (band.kernel == nullptr) {
            if (ForwardBandStrips(flo, rt, in, out) == 0) {
                return 0;
            }
            continue;
        }
        const std::uint32_t width = in->format->width;
        ProcessBandLines(flo, rt, in, out, [&](std::uint8_t *src, std::uint8_t *dst) {
            band.kernel(src, dst, band, width);
        });
    }
    return 1;
}

void ReleaseBuffers(ElementPtr element) {
    auto *own = static_cast<ConstrainPrivate *>(element->runtime->privateArea);
    for (ConstrainBandRecord &band : own->band) {
        band.buffer = XieFree(band.buffer);
    }
}

constexpr ElementOps ConstrainVector =
    ElementVector(CreateWithArea<ConstrainPrivate>, ConstrainInitialize, ConstrainActivate,
                  ResetReleasing<ReleaseBuffers>);

} // namespace

bool ConstrainLines(std::uint16_t technique, const BandFormat &input, const BandFormat &output,
                    const ClipScaleBlock *params, int band, const void *in, void *out) {
    ConstrainBandRecord record{};
    const bool ok = SetUpBand(technique, input, output, params, band, record);
    if (!ok || record.kernel == nullptr) {
        (void)XieFree(record.buffer);
        return false;
    }
    const auto *from = static_cast<const std::uint8_t *>(in);
    auto *to = static_cast<std::uint8_t *>(out);
    for (std::uint32_t y = 0; y < input.height; ++y) {
        record.kernel(from + std::size_t{y} * (input.pitch / 8),
                      to + std::size_t{y} * (output.pitch / 8), record, input.width);
    }
    (void)XieFree(record.buffer);
    return true;
}

int AnalyzeConstrain(PhotofloPtr flo, ElementPtr element) {
    const std::uint16_t technique = element->technique != nullptr ? element->technique->number : 0;
    if (technique != TECHNIQUE_CLIP_SCALE && technique != TECHNIQUE_HARD_CLIP) {
        return RecordElementFloError(flo, element, xieErrNoFloImplementation);
    }
    return AnalyzeWith<ConstrainVector>(flo, element);
}
