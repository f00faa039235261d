// BandExtract: one band made from the weighted sum of a triple-band image's three bands plus
// a bias. Float bands sum in extended precision; constrained bands sum in 6-bit fixed point
// through per-band tables of trunc(64 k c), or through shifts where a coefficient is a power
// of two, byte bands of one class four pixels a word when nothing can leave the range. Every
// table read is masked to the table's power-of-two size, so a sample above its band's levels
// never reads outside it; and when no band is read at all, the element still consumes its
// input and writes lines of the clipped bias.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "xie/elements/band_compare_blend.h"
#include "xie/elements/element_define.h"
#include "xie/elements/element_runtime.h"
#include "xie/numeric.h"
#include "xie/protocol/line_steps.h"

static_assert(std::endian::native == std::endian::little,
              "the packed-byte sum adds four byte lanes of a host word");

struct BandExtractRunPrivate;

namespace {

// A whole output line from the three input lines (null for a band not read).
using BandExtractLineAction = void (*)(std::uint8_t *out, const std::uint8_t *band0,
                                       const std::uint8_t *band1, const std::uint8_t *band2,
                                       std::uint32_t width, std::uint32_t top,
                                       const BandExtractRunPrivate &own);
// Adds one band's contribution to the accumulator line.
using BandExtractAccumulate = void (*)(std::int32_t *accumulator, const std::uint8_t *line,
                                       std::uint32_t width, std::uint32_t value,
                                       const std::int32_t *table);
// Stores the accumulator line as output samples.
using BandExtractStore = void (*)(std::uint8_t *out, const std::int32_t *accumulator,
                                  std::uint32_t width, std::uint32_t top, bool clip);

} // namespace

// The run-time private area: what initialize chose for this run.
struct BandExtractRunPrivate {
    std::int32_t integerBias; // 6-bit fixed point, or whole (shift path), or four byte lanes
    float floatBias;
    float coefficient[3];
    std::int32_t *table[3]; // 2^depth entries each, null when the band shifts or is not read
    std::int32_t *accumulator;
    BandExtractAccumulate accumulate[3];
    BandExtractLineAction action;
    BandExtractStore store;
    std::uint32_t value[3]; // table index mask, or left-shift count
    std::uint8_t clip;
    std::uint8_t shift;
    std::uint8_t readMask; // the input bands the run reads
};

namespace {

// Sums in 32 bits wrap, as fixed point does.
std::int32_t Add(std::int32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + b);
}

template <typename Out> Out Clipped(std::int32_t s, std::uint32_t top, bool clip, bool fixed) {
    if (clip) {
        if (s < 0) {
            return 0;
        }
        const std::uint32_t v = fixed ? static_cast<std::uint32_t>(s) >> 6 : s;
        return static_cast<Out>(std::min(v, top));
    }
    return static_cast<Out>(fixed ? s >> 6 : s);
}

template <typename Out, typename In>
void BandExtractSameClass(std::uint8_t *out, const std::uint8_t *band0, const std::uint8_t *band1,
                          const std::uint8_t *band2, std::uint32_t width, std::uint32_t top,
                          const BandExtractRunPrivate &own) {
    const auto *a = reinterpret_cast<const In *>(band0);
    const auto *b = reinterpret_cast<const In *>(band1);
    const auto *c = reinterpret_cast<const In *>(band2);
    auto *o = reinterpret_cast<Out *>(out);
    const bool clip = own.clip != 0;
    if (own.shift != 0) {
        const std::uint32_t sh0 = own.value[0];
        const std::uint32_t sh1 = own.value[1];
        const std::uint32_t sh2 = own.value[2];
        for (std::uint32_t i = 0; i < width; ++i) {
            const std::uint32_t s = static_cast<std::uint32_t>(own.integerBias) +
                                    (std::uint32_t{a[i]} << sh0) + (std::uint32_t{b[i]} << sh1) +
                                    (std::uint32_t{c[i]} << sh2);
            o[i] = Clipped<Out>(static_cast<std::int32_t>(s), top, clip, false);
        }
        return;
    }
    const std::int32_t *t0 = own.table[0];
    const std::int32_t *t1 = own.table[1];
    const std::int32_t *t2 = own.table[2];
    const std::uint32_t m0 = own.value[0];
    const std::uint32_t m1 = own.value[1];
    const std::uint32_t m2 = own.value[2];
    for (std::uint32_t i = 0; i < width; ++i) {
        const std::uint32_t s = static_cast<std::uint32_t>(own.integerBias) +
                                static_cast<std::uint32_t>(t0[a[i] & m0]) +
                                static_cast<std::uint32_t>(t1[b[i] & m1]) +
                                static_cast<std::uint32_t>(t2[c[i] & m2]);
        o[i] = Clipped<Out>(static_cast<std::int32_t>(s), top, clip, true);
    }
}

// Byte bands into a byte band four pixels a word: only chosen when no sum can leave 0 .. top,
// so that no byte lane carries into the next.
void BandExtractPackedBytes(std::uint8_t *out, const std::uint8_t *band0, const std::uint8_t *band1,
                            const std::uint8_t *band2, std::uint32_t width, std::uint32_t,
                            const BandExtractRunPrivate &own) {
    const auto *w0 = reinterpret_cast<const std::uint32_t *>(band0);
    const auto *w1 = reinterpret_cast<const std::uint32_t *>(band1);
    const auto *w2 = reinterpret_cast<const std::uint32_t *>(band2);
    auto *o = reinterpret_cast<std::uint32_t *>(out);
    const std::uint32_t sh0 = own.value[0];
    const std::uint32_t sh1 = own.value[1];
    const std::uint32_t sh2 = own.value[2];
    const auto bias = static_cast<std::uint32_t>(own.integerBias);
    const std::uint32_t words = (width + 3) / 4;
    for (std::uint32_t i = 0; i < words; ++i) {
        o[i] = (w0[i] << sh0) + (w1[i] << sh1) + (w2[i] << sh2) + bias;
    }
}

void BandExtractFloat(std::uint8_t *out, const std::uint8_t *band0, const std::uint8_t *band1,
                      const std::uint8_t *band2, std::uint32_t width, std::uint32_t,
                      const BandExtractRunPrivate &own) {
    const auto *s0 = reinterpret_cast<const float *>(band0);
    const auto *s1 = reinterpret_cast<const float *>(band1);
    const auto *s2 = reinterpret_cast<const float *>(band2);
    auto *o = reinterpret_cast<float *>(out);
    const XieExtended bias = own.floatBias;
    const XieExtended c0 = own.coefficient[0];
    const XieExtended c1 = own.coefficient[1];
    const XieExtended c2 = own.coefficient[2];
    for (std::uint32_t i = 0; i < width; ++i) {
        o[i] = static_cast<float>(bias + c0 * s0[i] + c1 * s1[i] + c2 * s2[i]);
    }
}

void BandExtractAddBits(std::int32_t *accumulator, const std::uint8_t *line, std::uint32_t width,
                        std::uint32_t, const std::int32_t *table) {
    const auto *bits = reinterpret_cast<const std::uint32_t *>(line);
    const auto one = static_cast<std::uint32_t>(table[1]);
    for (std::uint32_t x = 0; x < width; ++x) {
        if (((bits[x / 32] >> (x % 32)) & 1U) != 0) {
            accumulator[x] = Add(accumulator[x], one);
        }
    }
}

template <typename In>
void BandExtractAddSamples(std::int32_t *accumulator, const std::uint8_t *line, std::uint32_t width,
                           std::uint32_t value, const std::int32_t *table) {
    const auto *s = reinterpret_cast<const In *>(line);
    if (table != nullptr) {
        for (std::uint32_t x = 0; x < width; ++x) {
            accumulator[x] = Add(accumulator[x], static_cast<std::uint32_t>(table[s[x] & value]));
        }
        return;
    }
    for (std::uint32_t x = 0; x < width; ++x) {
        accumulator[x] = Add(accumulator[x], std::uint32_t{s[x]} << value);
    }
}

void BandExtractStoreBits(std::uint8_t *out, const std::int32_t *accumulator, std::uint32_t width,
                          std::uint32_t, bool) {
    auto *bits = reinterpret_cast<std::uint32_t *>(out);
    for (std::uint32_t word = 0; word * 32 < width; ++word) {
        std::uint32_t value = 0;
        const std::uint32_t n = std::min<std::uint32_t>(32, width - word * 32);
        for (std::uint32_t i = 0; i < n; ++i) {
            value |= static_cast<std::uint32_t>(accumulator[word * 32 + i] > 0) << i;
        }
        bits[word] = value;
    }
}

template <typename Out>
void BandExtractStoreSamples(std::uint8_t *out, const std::int32_t *accumulator,
                             std::uint32_t width, std::uint32_t top, bool clip) {
    auto *o = reinterpret_cast<Out *>(out);
    for (std::uint32_t x = 0; x < width; ++x) {
        o[x] = Clipped<Out>(accumulator[x], top, clip, true);
    }
}

// Three-band line actions by [output class - byte][input class - byte].
constexpr BandExtractLineAction SameClassTable[3][2] = {
    {BandExtractSameClass<std::uint8_t,  std::uint8_t>,
     BandExtractSameClass<std::uint8_t,  std::uint16_t>},
    {BandExtractSameClass<std::uint16_t, std::uint8_t>,
     BandExtractSameClass<std::uint16_t, std::uint16_t>},
    {BandExtractSameClass<std::uint32_t, std::uint8_t>,
     BandExtractSameClass<std::uint32_t, std::uint16_t>},
};
constexpr BandExtractStore StoreTable[4] = {
    BandExtractStoreBits, BandExtractStoreSamples<std::uint8_t>,
    BandExtractStoreSamples<std::uint16_t>, BandExtractStoreSamples<std::uint32_t>};

BandExtractRunPrivate *Own(RuntimePtr rt) {
    return static_cast<BandExtractRunPrivate *>(rt->privateArea);
}

void FreeChoices(BandExtractRunPrivate *own) {
    for (std::int32_t *&table : own->table) {
        table = static_cast<std::int32_t *>(XieFree(table));
    }
    own->accumulator = static_cast<std::int32_t *>(XieFree(own->accumulator));
    *own = BandExtractRunPrivate{};
}

// Whether the single cf is a whole power of two; log2 of it in *exponent.
bool PowerOfTwo(float cf, int *exponent) {
    if (!(cf > 0.0f) || std::trunc(cf) != cf || !std::isfinite(cf)) {
        return false;
    }
    int e = 0;
    const float mantissa = std::frexp(cf, &e);
    *exponent = e - 1;
    return mantissa == 0.5f;
}

// Chooses the run's path, flags, tables and accumulator for input bands in and output band
// output; 0, or the flo error code (FloValue with *value, FloImplementation, FloAlloc).
int PlanBandExtract(const BandFormat *inFormats, const BandFormat &output,
                    const double *coefficient, double bias, BandExtractRunPrivate *own,
                    std::uint32_t *value) {
    if (inFormats[0].pixelClass == UNCONSTRAINED) {
        for (int i = 0; i < 3; ++i) {
            if (inFormats[i].pixelClass != UNCONSTRAINED) {
                return xieErrNoFloImplementation;
            }
            own->coefficient[i] = static_cast<float>(coefficient[i]);
        }
        own->floatBias = static_cast<float>(bias);
        own->action = BandExtractFloat;
        own->readMask = 7;
    } else {
        float low = static_cast<float>(bias);
        float high = low;
        int v[3] = {};
        int exponent[3] = {};
        for (int i = 0; i < 3; ++i) {
            const BandFormat &f = inFormats[i];
            if (f.pixelClass != BIT_PIXEL && f.pixelClass != BYTE_PIXEL &&
                f.pixelClass != PAIR_PIXEL) {
                return xieErrNoFloImplementation;
            }
            const float cf = static_cast<float>(coefficient[i]);
            const std::uint64_t levels = Levels64(f.levels);
            const float product = cf * static_cast<float>(levels - 1);
            if (cf < 0.0f) {
                low += product;
            } else {
                high += product;
            }
            if (levels < 2) {
                v[i] = -1;
            } else if (levels == 2) {
                v[i] = cf != 0.0f ? 0 : -1;
            } else if (PowerOfTwo(cf, &exponent[i])) {
                v[i] = exponent[i] <= 1 ? 1 : exponent[i];
            } else {
                v[i] = cf != 0.0f ? 0 : -1;
            }
        }
        constexpr float limit = 33554432.0f;
        if (!(high < limit)) {
            *value = SaturatingTruncate<std::uint32_t>(high);
            return xieErrNoFloValue;
        }
        if (!(low > -limit)) {
            *value = static_cast<std::uint32_t>(SaturatingTruncate<std::int32_t>(low));
            return xieErrNoFloValue;
        }
        const bool sameClass = inFormats[1].pixelClass == inFormats[0].pixelClass &&
                               inFormats[2].pixelClass == inFormats[0].pixelClass;
        const std::uint8_t inClass = inFormats[0].pixelClass;
        const std::uint8_t outClass = output.pixelClass;
        if (sameClass && inClass >= BYTE_PIXEL && outClass >= BYTE_PIXEL &&
            outClass <= QUAD_PIXEL) {
            own->action = SameClassTable[outClass - BYTE_PIXEL][inClass - BYTE_PIXEL];
            own->readMask = 7;
        }
        if (own->action == nullptr) {
            if (outClass < BIT_PIXEL || outClass > QUAD_PIXEL) {
                return xieErrNoFloImplementation;
            }
            own->accumulator =
                static_cast<std::int32_t *>(XieMalloc(std::size_t{output.width} * 4 + 4));
            if (own->accumulator == nullptr) {
                return xieErrNoFloAlloc;
            }
            own->store = StoreTable[outClass - BIT_PIXEL];
        }
        own->clip = low < 0.0f || static_cast<float>(Levels64(output.levels)) <= high ? 1 : 0;
        own->shift = own->action != nullptr && v[0] > 0 && v[1] > 0 && v[2] > 0 ? 1 : 0;
        own->integerBias = SaturatingTruncate<std::int32_t>(bias * (own->shift != 0 ? 1.0 : 64.0));
        if (own->shift != 0 && own->clip == 0 &&
            own->action == BandExtractSameClass<std::uint8_t, std::uint8_t>) {
            own->action = BandExtractPackedBytes;
            const auto b = static_cast<std::uint32_t>(own->integerBias);
            own->integerBias = static_cast<std::int32_t>(b | b << 8 | b << 16 | b << 24);
        }
        for (int i = 0; i < 3; ++i) {
            const BandFormat &f = inFormats[i];
            const bool table = own->action != nullptr ? own->shift == 0 : v[i] == 0;
            if (own->shift != 0) {
                own->value[i] = static_cast<std::uint32_t>(exponent[i]);
            } else if (own->action == nullptr && v[i] > 0) {
                own->value[i] = static_cast<std::uint32_t>(exponent[i]) + 6;
            }
            if (table) {
                const std::uint32_t entries = 1U << f.depth;
                own->table[i] = static_cast<std::int32_t *>(XieCalloc(std::size_t{entries} * 4));
                if (own->table[i] == nullptr) {
                    return xieErrNoFloAlloc;
                }
                const std::uint64_t levels = Levels64(f.levels);
                for (std::uint32_t k = 0; k < entries && k < levels; ++k) {
                    own->table[i][k] = BandExtractTableEntry(k, coefficient[i]);
                }
                own->value[i] = entries - 1;
            }
            if (own->action == nullptr && v[i] >= 0) {
                own->accumulate[i] = f.pixelClass == BIT_PIXEL ? BandExtractAddBits
                                     : f.pixelClass == BYTE_PIXEL
                                         ? BandExtractAddSamples<std::uint8_t>
                                         : BandExtractAddSamples<std::uint16_t>;
                own->readMask |= static_cast<std::uint8_t>(1U << i);
            }
        }
        if (own->readMask == 0) {
            // No band weighs anything: the input is still taken line by line, and every
            // output line is the clipped bias.
            own->readMask = 7;
        }
    }
    return 0;
}

int BandExtractInitialize(PhotofloPtr flo, ElementPtr element) {
    ElementRuntime *rt = element->runtime;
    BandExtractRunPrivate *own = Own(rt);
    FreeChoices(own);
    const auto *params = PrivateOf<BandExtractPrivate>(element);
    std::uint32_t value = 0;
    const int code = PlanBandExtract(element->inputs[0].format, element->format[0],
                                     params->coefficient, params->bias, own, &value);
    if (code == xieErrNoFloValue) {
        return RecordFloValueError(flo, element, value);
    }
    if (code != 0) {
        return RecordElementFloError(flo, element, code);
    }
    if (InitReceptor(flo, element, &rt->receptor[0], 0, 1, own->readMask, 0) == 0) {
        return 0;
    }
    return InitEmitter(flo, element, 0, -1);
}

int BandExtractActivate(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    BandExtractRunPrivate *own = Own(rt);
    Receptor *receptor = &rt->receptor[0];
    BandRec *out = &rt->emitter[0];
    const std::uint32_t width = out->format->width;
    const std::uint32_t top = static_cast<std::uint32_t>(Levels64(out->format->levels) - 1);
    std::uint8_t *lines[3] = {};
    auto present = [&]() {
        for (int b = 0; b < 3; ++b) {
            if ((own->readMask & (1U << b)) != 0 && lines[b] == nullptr) {
                return false;
            }
        }
        return true;
    };
    for (int b = 0; b < 3; ++b) {
        if ((own->readMask & (1U << b)) != 0) {
            lines[b] = CurrentSourceLine(flo, rt, &receptor->band[b]);
        }
    }
    std::uint8_t *dst = present() ? CurrentOutputLine(flo, rt, out) : nullptr;
    while (dst != nullptr && present() && !FloError(flo)) {
        if (own->action != nullptr) {
            own->action(dst, lines[0], lines[1], lines[2], width, top, *own);
        } else {
            std::fill_n(own->accumulator, width, own->integerBias);
            for (int b = 0; b < 3; ++b) {
                if (own->accumulate[b] != nullptr) {
                    own->accumulate[b](own->accumulator, lines[b], width, own->value[b],
                                       own->table[b]);
                }
            }
            own->store(dst, own->accumulator, width, top, own->clip != 0);
        }
        for (int b = 0; b < 3; ++b) {
            if ((own->readMask & (1U << b)) != 0) {
                lines[b] = NextSourceLine(flo, rt, &receptor->band[b]);
            }
        }
        dst = NextOutputLine(flo, rt, out);
    }
    for (int b = 0; b < 3; ++b) {
        if ((own->readMask & (1U << b)) != 0) {
            flo->stripVec->freeInput(flo, rt, &receptor->band[b]);
        }
    }
    return FloError(flo) ? 0 : 1;
}

void ReleaseChoices(ElementPtr element) {
    FreeChoices(Own(element->runtime));
}

} // namespace

constexpr ElementOps BandExtractVector = ElementVector(
    CreateWithArea<BandExtractRunPrivate, false, true>, BandExtractInitialize, BandExtractActivate,
    ResetReleasing<ReleaseChoices>, DestroyReleasing<ReleaseChoices>);

std::int32_t BandExtractTableEntry(std::uint32_t k, double coefficient) {
    return SaturatingTruncate<std::int32_t>(64.0 * k * coefficient);
}

BandExtractRunPrivate *NewBandExtractPlan(const BandFormat *input, const BandFormat &output,
                                          const double *coefficient, double bias) {
    auto *plan = static_cast<BandExtractRunPrivate *>(XieCalloc(sizeof(BandExtractRunPrivate)));
    if (plan == nullptr) {
        return nullptr;
    }
    std::uint32_t value = 0;
    if (PlanBandExtract(input, output, coefficient, bias, plan, &value) != 0) {
        FreeBandExtractPlan(plan);
        return nullptr;
    }
    return plan;
}

void BandExtractPlanLine(const BandExtractRunPrivate *plan, std::uint8_t *out,
                         const std::uint8_t *const *lines, std::uint32_t width, std::uint32_t top) {
    if (plan->action != nullptr) {
        plan->action(out, lines[0], lines[1], lines[2], width, top, *plan);
        return;
    }
    std::fill_n(plan->accumulator, width, plan->integerBias);
    for (int b = 0; b < 3; ++b) {
        if (plan->accumulate[b] != nullptr) {
            plan->accumulate[b](plan->accumulator, lines[b], width, plan->value[b], plan->table[b]);
        }
    }
    plan->store(out, plan->accumulator, width, top, plan->clip != 0);
}

bool BandExtractPlanPacked(const BandExtractRunPrivate *plan) {
    return plan->action == BandExtractPackedBytes;
}

void FreeBandExtractPlan(BandExtractRunPrivate *plan) {
    if (plan != nullptr) {
        FreeChoices(plan);
        (void)XieFree(plan);
    }
}
