// Point: every pixel of the source mapped through a lookup table that arrives as data, in five
// layouts: band by band (with or without a process domain), one band through three tables
// (all bands, or some while the others pass through), and three bands combined into one index
// into a single table, with packed four-byte paths for byte data. A table is read once per run
// into an index-safe view: indexes are masked by a power-of-two table's size - 1 (else clamped
// to its last entry), so samples above the levels never read outside the table.
#include <bit>

#include "xie/elements/element_define.h"
#include "xie/elements/element_runtime.h"
#include "xie/elements/pixel_elements.h"
#include "xie/elements/pixel_kernels.h"
#include "xie/protocol/xie_codes.h"

namespace {

struct PointBandPrivate;
using PointLookupKernel = void (*)(const void *in, void *out, const PointBandPrivate &band,
                                   std::uint32_t width);
using PointRunKernel = void (*)(const void *in, void *out, const PointBandPrivate &band,
                                std::uint32_t count, std::uint32_t first);
using PointScaleRoutine = const std::uint32_t *(*)(const void *in, PointBandPrivate &band);

struct PointBandPrivate {
    PointLookupKernel kernel; // lookup kernel; in the three-to-one layout the index lookup
    PointRunKernel runKernel; // with a domain
    PointScaleRoutine scale;  // three-to-one general path
    std::uint32_t *buffer;    // the band's scaled line (general path), released at reset
    std::uint32_t multiplier;
    std::uint8_t powerOfTwo;
    std::uint8_t shift;
    std::uint8_t entrySize;  // bytes per table entry: 1, 2 or 4
    std::uint8_t tableReady; // the view below holds this run's table
    std::uint32_t width;     // the source band's width
    const std::uint8_t *table;
    std::uint32_t mask; // table size - 1 for a power-of-two table, else all ones
    std::uint32_t last; // the last entry's index
    std::uint32_t entry0;
    std::uint32_t entry1;
    // Entries 0 .. 255 through the index rule, in the output's sample width (bit outputs:
    // entry != 0): byte indexes read these with no test.
    alignas(8) std::uint8_t small[256 * 4];
};

using PointTripleRoutine = void (*)(const std::uint8_t *s0, const std::uint8_t *s1,
                                    const std::uint8_t *s2, void *out, PointBandPrivate *bands);

struct PointPrivate {
    PointBandPrivate band[3];
    PointTripleRoutine triple; // three-to-one line routine
};

// --- The table view -------------------------------------------------------------------------

inline std::uint32_t SafeIndex(const PointBandPrivate &band, std::uint32_t v) {
    const std::uint32_t index = v & band.mask;
    return index < band.last ? index : band.last;
}

inline std::uint32_t Entry(const PointBandPrivate &band, std::uint32_t index) {
    switch (band.entrySize) {
    case 1:
        return band.table[index];
    case 2: {
        std::uint16_t value;
        std::memcpy(&value, band.table + std::size_t{index} * 2, 2);
        return value;
    }
    default: {
        std::uint32_t value;
        std::memcpy(&value, band.table + std::size_t{index} * 4, 4);
        return value;
    }
    }
}

// An entry of the output's sample type.
template <typename Out> inline Out TableEntry(const PointBandPrivate &band, std::uint32_t index) {
    Out value;
    std::memcpy(&value, band.table + std::size_t{index} * sizeof(Out), sizeof(Out));
    return value;
}

const std::uint8_t ZeroEntry[4] = {};

// Takes the table's bytes for this run and builds the view: the table size is the bytes the
// LUT band holds divided by the entry size.
void SetTable(PointBandPrivate &band, const std::uint8_t *data, std::uint64_t bytes,
              bool bitOutput) {
    std::uint64_t entries = bytes / band.entrySize;
    if (data == nullptr || entries == 0) {
        data = ZeroEntry;
        entries = 1;
    }
    entries = entries > 0xFFFFFFFFU ? 0xFFFFFFFFU : entries;
    band.table = data;
    band.last = static_cast<std::uint32_t>(entries - 1);
    band.mask = std::has_single_bit(entries) ? band.last : 0xFFFFFFFFU;
    band.entry0 = Entry(band, 0);
    band.entry1 = Entry(band, SafeIndex(band, 1));
    for (std::uint32_t v = 0; v < 256; ++v) {
        std::uint32_t value = Entry(band, SafeIndex(band, v));
        if (bitOutput) {
            value = value != 0 ? 1 : 0;
        }
        switch (band.entrySize) {
        case 1:
            band.small[v] = static_cast<std::uint8_t>(value);
            break;
        case 2: {
            const auto pair = static_cast<std::uint16_t>(value);
            std::memcpy(band.small + v * 2, &pair, 2);
            break;
        }
        default:
            std::memcpy(band.small + v * 4, &value, 4);
            break;
        }
    }
    band.tableReady = 1;
}

// The table of LUT band lut for this run; false while it has not arrived.
bool TakeTable(PhotofloPtr flo, RuntimePtr rt, BandPtr lut, PointBandPrivate &band,
               bool bitOutput) {
    if (band.tableReady != 0) {
        return true;
    }
    const std::uint8_t *data = FirstSourceLine(flo, rt, lut);
    if (data == nullptr) {
        return false;
    }
    std::uint64_t bytes = lut->strip != nullptr ? std::uint64_t{lut->strip->end} + 1 : 0;
    if (bytes < lut->maxGlobal) {
        // The table came in more than one strip: make it contiguous.
        data = flo->stripVec->mapAvailableUnits(flo, rt, lut, lut->maxGlobal, false);
        if (data == nullptr) {
            return false;
        }
        bytes = lut->maxGlobal;
    }
    SetTable(band, data, bytes, bitOutput);
    return true;
}

// Consumes the whole table once the source has ended.
void ReleaseTable(PhotofloPtr flo, RuntimePtr rt, BandPtr lut, PointBandPrivate &band) {
    band.tableReady = 0;
    lut->current = lut->maxGlobal;
    flo->stripVec->freeInput(flo, rt, lut);
}

// --- Lookup kernels -------------------------------------------------------------------------

void LookupBytes(const void *in, void *out, const PointBandPrivate &band, std::uint32_t width) {
    LookupByteTable(static_cast<const std::uint8_t *>(in), static_cast<std::uint8_t *>(out),
                    band.small, width);
}

template <typename In, typename Out>
void LookupSamples(const void *in, void *out, const PointBandPrivate &band, std::uint32_t width) {
    const auto *s = static_cast<const In *>(in);
    auto *d = static_cast<Out *>(out);
    if constexpr (sizeof(In) == 1) {
        const auto *t = reinterpret_cast<const Out *>(band.small);
        for (std::uint32_t x = 0; x < width; ++x) {
            d[x] = t[s[x]];
        }
    } else {
        for (std::uint32_t x = 0; x < width; ++x) {
            d[x] = TableEntry<Out>(band, SafeIndex(band, s[x]));
        }
    }
}

// Bit output: bit = (entry != 0), 32 to a word, the bits past the width clear.
template <typename In>
void LookupToBits(const void *in, void *out, const PointBandPrivate &band, std::uint32_t width) {
    PackSamplesToBits<In>(in, out, width, [&](std::uint32_t v) -> std::uint32_t {
        return sizeof(In) == 1 ? band.small[v] : (band.table[SafeIndex(band, v)] != 0 ? 1U : 0U);
    });
}

// Bit source to a sample output: entry 1 where the bit is set, else entry 0.
template <typename Out>
void LookupFromBits(const void *in, void *out, const PointBandPrivate &band, std::uint32_t width) {
    ExpandBitsToSamples(static_cast<const std::uint32_t *>(in), static_cast<Out *>(out), width,
                        static_cast<Out>(band.entry0), static_cast<Out>(band.entry1));
}

void FillBitWords(std::uint32_t *words, std::uint32_t width, std::uint32_t value) {
    const std::uint32_t n = BitWords(width);
    for (std::uint32_t w = 0; w < n; ++w) {
        words[w] = value;
    }
    if (n != 0) {
        words[n - 1] &= LastWordMask(width);
    }
}

// Bit to bit: one whole-line operation chosen by the two entries.
void PointLookupBits(const void *in, void *out, const PointBandPrivate &band, std::uint32_t width) {
    const auto *s = static_cast<const std::uint32_t *>(in);
    auto *d = static_cast<std::uint32_t *>(out);
    const bool zero = band.entry0 != 0;
    const bool one = band.entry1 != 0;
    if (zero == one) {
        FillBitWords(d, width, zero ? 0xFFFFFFFFU : 0);
        return;
    }
    const std::uint32_t flip = zero ? 0xFFFFFFFFU : 0;
    const std::uint32_t n = BitWords(width);
    for (std::uint32_t w = 0; w < n; ++w) {
        d[w] = s[w] ^ flip;
    }
    if (n != 0) {
        d[n - 1] &= LastWordMask(width);
    }
}

void PointClearLine(const void *, void *out, const PointBandPrivate &, std::uint32_t width) {
    FillBitWords(static_cast<std::uint32_t *>(out), width, 0);
}

void PointFillFromEntry0(const void *, void *out, const PointBandPrivate &band,
                         std::uint32_t width) {
    FillBitWords(static_cast<std::uint32_t *>(out), width, band.entry0 != 0 ? 0xFFFFFFFFU : 0);
}

// [output class][source class]; the float row and column stay empty.
// clang-format off
constexpr PointLookupKernel LookupKernels[CLASS_COUNT][CLASS_COUNT] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, PointLookupBits, LookupToBits<std::uint8_t>, LookupToBits<std::uint16_t>,
     LookupToBits<std::uint32_t>},
    {nullptr, LookupFromBits<std::uint8_t>, LookupBytes,
     LookupSamples<std::uint16_t, std::uint8_t>, LookupSamples<std::uint32_t, std::uint8_t>},
    {nullptr, LookupFromBits<std::uint16_t>, LookupSamples<std::uint8_t, std::uint16_t>,
     LookupSamples<std::uint16_t, std::uint16_t>, LookupSamples<std::uint32_t, std::uint16_t>},
    {nullptr, LookupFromBits<std::uint32_t>, LookupSamples<std::uint8_t, std::uint32_t>,
     LookupSamples<std::uint16_t, std::uint32_t>, LookupSamples<std::uint32_t, std::uint32_t>},
};
// clang-format on

// --- Domain kernels (runs inside the domain; the rest is the source) ------------------------

template <typename Sample>
void LookupRun(const void *in, void *out, const PointBandPrivate &band, std::uint32_t count,
               std::uint32_t first) {
    const auto *s = static_cast<const Sample *>(in);
    auto *d = static_cast<Sample *>(out);
    for (std::uint32_t x = first; x < first + count; ++x) {
        if constexpr (sizeof(Sample) == 1) {
            d[x] = band.small[s[x]];
        } else {
            d[x] = TableEntry<Sample>(band, SafeIndex(band, s[x]));
        }
    }
}

void PointRunBits(const void *in, void *out, const PointBandPrivate &band, std::uint32_t count,
                  std::uint32_t first) {
    auto *d = static_cast<std::uint32_t *>(out);
    const bool zero = band.entry0 != 0;
    const bool one = band.entry1 != 0;
    if (zero && one) {
        SetBitRun(d, count, first);
    } else if (!zero && !one) {
        ClearBitRun(d, count, first);
    } else {
        if (in != out) {
            CopyBitRun(d, in, count, first);
        }
        if (zero) {
            InvertBitRun(d, count, first);
        }
    }
}

void PointRunClear(const void *, void *out, const PointBandPrivate &, std::uint32_t count,
                   std::uint32_t first) {
    ClearBitRun(static_cast<std::uint32_t *>(out), count, first);
}

constexpr PointRunKernel RunKernels[CLASS_COUNT] = {nullptr, PointRunBits, LookupRun<std::uint8_t>,
                                                    LookupRun<std::uint16_t>,
                                                    LookupRun<std::uint32_t>};

// --- Three bands to one ---------------------------------------------------------------------

inline std::uint32_t LoadWord(const std::uint8_t *p) {
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

// The output word of four byte indexes, each lane looked up through band 0's byte view.
inline std::uint32_t LookupLanes(const std::uint8_t *t, std::uint32_t c) {
    return std::uint32_t{t[c & 0xFF]} | std::uint32_t{t[(c >> 8) & 0xFF]} << 8 |
           std::uint32_t{t[(c >> 16) & 0xFF]} << 16 | std::uint32_t{t[c >> 24]} << 24;
}

// Byte bands and a byte output with N <= 256: four pixels per 32-bit word; every lane's sum
// stays below 256 for samples within the levels, so no carry crosses lanes.
void PointCombineBytesShift(const std::uint8_t *s0, const std::uint8_t *s1, const std::uint8_t *s2,
                            void *out, PointBandPrivate *bands) {
    const PointBandPrivate &b0 = bands[0];
    auto *d = static_cast<std::uint8_t *>(out);
    const unsigned k0 = bands[0].shift;
    const unsigned k1 = bands[1].shift;
    const unsigned k2 = bands[2].shift;
    const std::uint32_t words = (b0.width + 3) / 4;
    for (std::uint32_t w = 0; w < words; ++w) {
        const std::uint32_t c = (LoadWord(s0 + w * 4) << k0) + (LoadWord(s1 + w * 4) << k1) +
                                (LoadWord(s2 + w * 4) << k2);
        const std::uint32_t word = LookupLanes(b0.small, c);
        std::memcpy(d + w * 4, &word, 4);
    }
}

void PointCombineBytesMultiply(const std::uint8_t *s0, const std::uint8_t *s1,
                               const std::uint8_t *s2, void *out, PointBandPrivate *bands) {
    const PointBandPrivate &b0 = bands[0];
    auto *d = static_cast<std::uint8_t *>(out);
    const std::uint32_t m0 = bands[0].multiplier;
    const std::uint32_t m1 = bands[1].multiplier;
    const std::uint32_t m2 = bands[2].multiplier;
    const std::uint32_t words = (b0.width + 3) / 4;
    for (std::uint32_t w = 0; w < words; ++w) {
        const std::uint32_t c =
            LoadWord(s0 + w * 4) * m0 + LoadWord(s1 + w * 4) * m1 + LoadWord(s2 + w * 4) * m2;
        const std::uint32_t word = LookupLanes(b0.small, c);
        std::memcpy(d + w * 4, &word, 4);
    }
}

// Scale routines of the general path: the band's samples times its multiplier (a shift for a
// power of two) as 32-bit index terms in its buffer.
const std::uint32_t *ScaleBits(const void *in, PointBandPrivate &band) {
    const auto *words = static_cast<const std::uint32_t *>(in);
    for (std::uint32_t x = 0; x < band.width; ++x) {
        band.buffer[x] = ((words[x / 32] >> (x % 32)) & 1U) != 0 ? band.multiplier : 0;
    }
    return band.buffer;
}

template <typename In> const std::uint32_t *ScaleSamples(const void *in, PointBandPrivate &band) {
    const auto *s = static_cast<const In *>(in);
    if (band.powerOfTwo != 0) {
        for (std::uint32_t x = 0; x < band.width; ++x) {
            band.buffer[x] = std::uint32_t{s[x]} << band.shift;
        }
    } else {
        for (std::uint32_t x = 0; x < band.width; ++x) {
            band.buffer[x] = std::uint32_t{s[x]} * band.multiplier;
        }
    }
    return band.buffer;
}

// A quad-class band has no scale routine: such a flo is refused at initialize.
constexpr PointScaleRoutine ScaleRoutines[CLASS_COUNT] = {
    nullptr, ScaleBits, ScaleSamples<std::uint8_t>, ScaleSamples<std::uint16_t>, nullptr};

// Scales the three bands, adds them into band 0's buffer (the index line, 32 bits a pixel)
// and looks the indexes up with band 0's index lookup kernel.
void PointCombineGeneral(const std::uint8_t *s0, const std::uint8_t *s1, const std::uint8_t *s2,
                         void *out, PointBandPrivate *bands) {
    const std::uint32_t *t0 = bands[0].scale(s0, bands[0]);
    const std::uint32_t *t1 = bands[1].scale(s1, bands[1]);
    const std::uint32_t *t2 = bands[2].scale(s2, bands[2]);
    std::uint32_t *index = bands[0].buffer;
    const std::uint32_t width = bands[0].width;
    for (std::uint32_t x = 0; x < width; ++x) {
        index[x] = t0[x] + t1[x] + t2[x];
    }
    bands[0].kernel(index, out, bands[0], width);
}

// --- Initialize -----------------------------------------------------------------------------

enum class PointLayout { TripleToSingle, SingleToTriple, SingleToTriplePartial, Domain, Bands };

std::uint8_t EntrySizeOf(int outClass) {
    return outClass == CLASS_PAIR ? 2 : outClass == CLASS_QUAD ? 4 : 1;
}

PointLookupKernel ChooseLookup(const BandFormat &src, const BandFormat &out) {
    if (out.levels == 1) {
        return PointClearLine;
    }
    if (src.levels == 1 && out.pixelClass == BIT_PIXEL) {
        return PointFillFromEntry0;
    }
    const int o = ClassIndex(out.pixelClass);
    const int s = ClassIndex(src.pixelClass);
    return o < 0 || s < 0 ? nullptr : LookupKernels[o][s];
}

// The three-to-one set-up; 0 after recording a flo error.
int SetUpTripleToSingle(PhotofloPtr flo, ElementPtr element, PointPrivate *own) {
    const ElementInput &src = element->inputs[0];
    const BandFormat &out = element->format[0];
    const bool lsFirst = element->inputs[1].format[0].width == 1;
    std::uint64_t levels[3];
    for (int b = 0; b < 3; ++b) {
        levels[b] = Levels64(src.format[b].levels);
    }
    const std::uint64_t m[3] = {lsFirst ? 1 : levels[1] * levels[2],
                                lsFirst ? levels[0] : levels[2],
                                lsFirst ? levels[0] * levels[1] : 1};
    const std::uint64_t n = levels[0] * levels[1] * levels[2];
    bool allBytes = out.pixelClass == BYTE_PIXEL && n <= 256;
    bool allShifts = true;
    for (int b = 0; b < 3; ++b) {
        PointBandPrivate &band = own->band[b];
        // The definition bounds the product by the table's length (32 bits).
        band.multiplier = static_cast<std::uint32_t>(m[b]);
        band.powerOfTwo = std::has_single_bit(m[b]) ? 1 : 0;
        band.shift = static_cast<std::uint8_t>(std::countr_zero(m[b]));
        band.width = src.format[0].width;
        allShifts = allShifts && band.powerOfTwo != 0;
        allBytes = allBytes && src.format[b].pixelClass == BYTE_PIXEL;
    }
    own->band[0].entrySize = EntrySizeOf(ClassIndex(out.pixelClass));
    if (allBytes) {
        own->triple = allShifts ? PointCombineBytesShift : PointCombineBytesMultiply;
        return 1;
    }
    own->triple = PointCombineGeneral;
    BandFormat index = src.format[0];
    index.pixelClass = QUAD_PIXEL;
    index.levels = 0;
    own->band[0].kernel = ChooseLookup(index, out);
    for (int b = 0; b < 3; ++b) {
        PointBandPrivate &band = own->band[b];
        band.scale = ScaleRoutines[ClassIndex(src.format[b].pixelClass)];
        if (band.scale == nullptr) {
            // More than 65536 levels in a band cannot be combined into one index.
            return RecordElementFloError(flo, element, xieErrNoFloImplementation);
        }
        band.buffer = static_cast<std::uint32_t *>(
            XieMalloc(std::size_t{band.width} * sizeof(std::uint32_t) + 4));
        if (band.buffer == nullptr) {
            return RecordElementFloError(flo, element, xieErrNoFloAlloc);
        }
    }
    return 1;
}

int PointActivate(PhotofloPtr flo, ElementPtr element, RuntimePtr rt);
int PointActivateDomain(PhotofloPtr flo, ElementPtr element, RuntimePtr rt);
int PointActivateTripleToSingle(PhotofloPtr flo, ElementPtr element, RuntimePtr rt);
int PointActivateSingleToTriple(PhotofloPtr flo, ElementPtr element, RuntimePtr rt);
int PointActivateSingleToTriplePartial(PhotofloPtr flo, ElementPtr element, RuntimePtr rt);

int PointInitialize(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloPoint>(element);
    ElementRuntime *rt = element->runtime;
    auto *own = static_cast<PointPrivate *>(rt->privateArea);
    for (PointBandPrivate &band : own->band) {
        band.buffer = static_cast<std::uint32_t *>(XieFree(band.buffer));
        band = PointBandPrivate{};
    }
    own->triple = nullptr;
    const ElementInput &src = element->inputs[0];
    const ElementInput &lut = element->inputs[1];
    const std::uint8_t mask = e.bandMask & 7;
    PointLayout layout = PointLayout::Bands;
    if (src.bands == 3 && lut.bands == 1) {
        layout = PointLayout::TripleToSingle;
    } else if (src.bands == 1 && lut.bands == 3) {
        layout = mask == 7 ? PointLayout::SingleToTriple : PointLayout::SingleToTriplePartial;
    } else if (e.domainPhototag != 0) {
        layout = PointLayout::Domain;
    }
    std::uint8_t srcMask = 1;
    std::uint8_t lutMask = 1;
    std::uint8_t bypass = 0;
    rt->bandSync = 0;
    switch (layout) {
    case PointLayout::TripleToSingle:
        element->ops.activate = PointActivateTripleToSingle;
        srcMask = 7;
        rt->bandSync = 1;
        if (SetUpTripleToSingle(flo, element, own) == 0) {
            return 0;
        }
        break;
    case PointLayout::SingleToTriple:
    case PointLayout::SingleToTriplePartial:
        element->ops.activate = layout == PointLayout::SingleToTriple
                                    ? PointActivateSingleToTriple
                                    : PointActivateSingleToTriplePartial;
        lutMask = layout == PointLayout::SingleToTriple ? 7 : mask;
        rt->bandSync = layout == PointLayout::SingleToTriple ? 1 : 0;
        if (layout == PointLayout::SingleToTriplePartial) {
            rt->receptor[0].band[0].replicate = 6;
        }
        for (int b = 0; b < 3; ++b) {
            own->band[b].entrySize = EntrySizeOf(ClassIndex(element->format[b].pixelClass));
            own->band[b].kernel = ChooseLookup(src.format[0], element->format[b]);
        }
        break;
    case PointLayout::Domain:
    case PointLayout::Bands:
        element->ops.activate = layout == PointLayout::Domain ? PointActivateDomain : PointActivate;
        srcMask = lutMask = static_cast<std::uint8_t>(mask & BandsOf(src.bands));
        bypass = BypassMaskOf(mask, src.bands);
        for (int b = 0; b < src.bands && b < 3; ++b) {
            PointBandPrivate &band = own->band[b];
            const BandFormat &out = element->format[b];
            band.entrySize = EntrySizeOf(ClassIndex(out.pixelClass));
            band.kernel = ChooseLookup(src.format[b], out);
            band.runKernel =
                out.levels == 1 ? PointRunClear : RunKernels[ClassIndex(out.pixelClass)];
        }
        if (layout == PointLayout::Domain) {
            rt->receptor[element->inputCount - 1].band[0].replicate = srcMask;
        }
        break;
    }
    if (InitReceptor(flo, element, &rt->receptor[0], 0, 1, srcMask, bypass) == 0 ||
        InitReceptor(flo, element, &rt->receptor[1], 0, 1, lutMask, 0) == 0) {
        return 0;
    }
    if (layout == PointLayout::Domain &&
        InitProcessDomain(flo, element, e.domainPhototag, e.domainOffsetX, e.domainOffsetY) == 0) {
        return 0;
    }
    return InitEmitter(flo, element, 0, layout == PointLayout::Domain ? 0 : -1);
}

// --- Activate -------------------------------------------------------------------------------

bool BitOutput(const BandRec *out) {
    return out->format->pixelClass == BIT_PIXEL;
}

// Band i of the source through LUT band i into output band i, lines with kernel or, with a
// domain, runs with the run kernel.
void LookupBand(PhotofloPtr flo, ElementPtr element, RuntimePtr rt, int i, bool domain) {
    auto *own = static_cast<PointPrivate *>(rt->privateArea);
    PointBandPrivate &band = own->band[i];
    BandRec *in = &rt->receptor[0].band[i];
    BandRec *lut = &rt->receptor[1].band[i];
    BandRec *out = &rt->emitter[i];
    if (!TakeTable(flo, rt, lut, band, BitOutput(out))) {
        return;
    }
    const std::uint32_t width = in->format->width;
    if (domain) {
        const PassThroughProc copy = PassThroughCopyTable[ClassIndex(out->format->pixelClass)];
        ProcessDomainLines(
            flo, element, rt, in, out, copy,
            [&](std::uint8_t *src, std::uint8_t *dst, std::uint32_t count, std::uint32_t first) {
                band.runKernel(src, dst, band, count, first);
            });
    } else {
        ProcessBandLines(flo, rt, in, out, [&](std::uint8_t *src, std::uint8_t *dst) {
            band.kernel(src, dst, band, width);
        });
    }
    if (in->final != 0 && in->current >= in->maxGlobal) {
        ReleaseTable(flo, rt, lut, band);
    }
}

int PointActivate(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    for (int i = 0; i < element->inputs[1].bands && i < 3; ++i) {
        if ((rt->receptor[0].attend & BandBit(i)) != 0) {
            LookupBand(flo, element, rt, i, false);
        }
    }
    return 1;
}

int PointActivateDomain(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    for (int i = 0; i < element->inputs[1].bands && i < 3; ++i) {
        if ((rt->receptor[0].attend & BandBit(i)) != 0) {
            LookupBand(flo, element, rt, i, true);
        }
    }
    return 1;
}

int PointActivateTripleToSingle(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    auto *own = static_cast<PointPrivate *>(rt->privateArea);
    BandRec *lut = &rt->receptor[1].band[0];
    BandRec *out = &rt->emitter[0];
    if (!TakeTable(flo, rt, lut, own->band[0], BitOutput(out))) {
        return 0; // nothing recorded: the element waits for its table
    }
    BandRec *in[3] = {&rt->receptor[0].band[0], &rt->receptor[0].band[1], &rt->receptor[0].band[2]};
    std::uint8_t *dst = CurrentOutputLine(flo, rt, out);
    std::uint8_t *src[3];
    for (int b = 0; b < 3; ++b) {
        src[b] = CurrentSourceLine(flo, rt, in[b]);
    }
    while (!FloError(flo) && dst != nullptr) {
        if (src[0] == nullptr || src[1] == nullptr || src[2] == nullptr) {
            break;
        }
        own->triple(src[0], src[1], src[2], dst, own->band);
        dst = NextOutputLine(flo, rt, out);
        for (int b = 0; b < 3; ++b) {
            src[b] = NextSourceLine(flo, rt, in[b]);
        }
    }
    for (BandRec *band : in) {
        flo->stripVec->freeInput(flo, rt, band);
    }
    if (in[2]->final != 0 && in[2]->current >= in[2]->maxGlobal) {
        ReleaseTable(flo, rt, lut, own->band[0]);
    }
    return 1;
}

int PointActivateSingleToTriple(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    auto *own = static_cast<PointPrivate *>(rt->privateArea);
    for (int i = 0; i < 3; ++i) {
        if (!TakeTable(flo, rt, &rt->receptor[1].band[i], own->band[i],
                       BitOutput(&rt->emitter[i]))) {
            return RecordElementFloError(flo, element, xieErrNoFloImplementation);
        }
    }
    BandRec *in = &rt->receptor[0].band[0];
    const std::uint32_t width = in->format->width;
    std::uint8_t *src = CurrentSourceLine(flo, rt, in);
    std::uint8_t *dst[3];
    for (int i = 0; i < 3; ++i) {
        dst[i] = CurrentOutputLine(flo, rt, &rt->emitter[i]);
    }
    while (!FloError(flo) && src != nullptr) {
        if (dst[0] == nullptr || dst[1] == nullptr || dst[2] == nullptr) {
            break;
        }
        for (int i = 0; i < 3; ++i) {
            own->band[i].kernel(src, dst[i], own->band[i], width);
        }
        src = NextSourceLine(flo, rt, in);
        for (int i = 0; i < 3; ++i) {
            dst[i] = NextOutputLine(flo, rt, &rt->emitter[i]);
        }
    }
    flo->stripVec->freeInput(flo, rt, in);
    if (in->final != 0 && in->current >= in->maxGlobal) {
        for (int i = 2; i >= 0; --i) {
            ReleaseTable(flo, rt, &rt->receptor[1].band[i], own->band[i]);
        }
    }
    return 1;
}

int PointActivateSingleToTriplePartial(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    const auto e = RawElement<wire::xie::FloPoint>(element);
    for (int i = 0; i < 3; ++i) {
        if ((rt->receptor[0].attend & BandBit(i)) == 0) {
            continue;
        }
        if (BandSelected(e.bandMask, i)) {
            LookupBand(flo, element, rt, i, false);
        } else if (ForwardBandStrips(flo, rt, &rt->receptor[0].band[i], &rt->emitter[i]) == 0) {
            return 0;
        }
    }
    return 1;
}

int PointReset(PhotofloPtr, ElementPtr element) {
    auto *own = static_cast<PointPrivate *>(element->runtime->privateArea);
    for (PointBandPrivate &band : own->band) {
        band.buffer = static_cast<std::uint32_t *>(XieFree(band.buffer));
        band.tableReady = 0;
    }
    ResetReceptors(element);
    ResetProcessDomain(element);
    ResetEmitter(element);
    return 1;
}

} // namespace

constexpr ElementOps PointVector = ElementVector(CreateWithArea<PointPrivate, true, false>,
                                                 PointInitialize, PointActivate, PointReset);

void PointLookupLines(const BandFormat &source, const BandFormat &output, const std::uint8_t *table,
                      std::uint64_t tableBytes, const void *in, void *out) {
    PointBandPrivate band{};
    band.entrySize = EntrySizeOf(ClassIndex(output.pixelClass));
    SetTable(band, table, tableBytes, output.pixelClass == BIT_PIXEL);
    const PointLookupKernel kernel = ChooseLookup(source, output);
    if (kernel == nullptr) {
        return;
    }
    const auto *from = static_cast<const std::uint8_t *>(in);
    auto *to = static_cast<std::uint8_t *>(out);
    for (std::uint32_t y = 0; y < source.height; ++y) {
        kernel(from + std::size_t{y} * (source.pitch / 8), to + std::size_t{y} * (output.pitch / 8),
               band, source.width);
    }
}
