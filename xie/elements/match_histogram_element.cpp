// MatchHistogram: the levels of a single-band image are remapped so that its histogram over the
// process domain approaches a flat, Gaussian or hyperbolic shape. The whole image is counted
// (its lines are held) before a mapping table is built; the held lines are then mapped.
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "xie/elements/element_define.h"
#include "xie/elements/element_runtime.h"
#include "xie/elements/histogram_match.h"
#include "xie/elements/paste_histogram_dither.h"
#include "xie/elements/pixel_kernels.h"
#include "xie/elements/technique_params.h"
#include "xie/protocol/domains.h"
#include "xie/protocol/xie_codes.h"

namespace {

using CountProc = void (*)(const std::uint8_t *line, std::uint32_t *table, std::uint32_t size,
                           std::uint32_t x, std::uint32_t n);
using MapProc = void (*)(std::uint8_t *line, const std::uint32_t *table, std::uint32_t size,
                         std::uint32_t x, std::uint32_t n);

template <typename Sample> struct Levels {
    static void Count(const std::uint8_t *line, std::uint32_t *table, std::uint32_t size,
                      std::uint32_t x, std::uint32_t n) {
        const auto *samples = reinterpret_cast<const Sample *>(line);
        for (std::uint32_t i = x; i < x + n; ++i) {
            ++table[samples[i] & (size - 1)];
        }
    }
    static void Map(std::uint8_t *line, const std::uint32_t *table, std::uint32_t size,
                    std::uint32_t x, std::uint32_t n) {
        auto *samples = reinterpret_cast<Sample *>(line);
        for (std::uint32_t i = x; i < x + n; ++i) {
            samples[i] = static_cast<Sample>(table[samples[i] & (size - 1)]);
        }
    }
};

constexpr ClassTable<CountProc> CountRoutines = {nullptr, nullptr, Levels<std::uint8_t>::Count,
                                                 Levels<std::uint16_t>::Count,
                                                 Levels<std::uint32_t>::Count};
constexpr ClassTable<MapProc> MapRoutines = {nullptr, nullptr, Levels<std::uint8_t>::Map,
                                             Levels<std::uint16_t>::Map,
                                             Levels<std::uint32_t>::Map};

struct MatchHistogramPrivate {
    std::uint32_t phase;
    std::uint64_t size;
    std::uint32_t *table;
    CountProc count;
    MapProc map;
};

MatchHistogramPrivate *OwnOf(ElementPtr element) {
    return static_cast<MatchHistogramPrivate *>(element->runtime->privateArea);
}

int MatchHistogramInitialize(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloMatchHistogram>(element);
    MatchHistogramPrivate *own = OwnOf(element);
    const BandFormat &format = element->inputs[0].format[0];
    own->count = ChooseByClass(CountRoutines, format.pixelClass);
    own->map = ChooseByClass(MapRoutines, format.pixelClass);
    if (own->count == nullptr || own->map == nullptr) {
        return RecordElementFloError(flo, element, xieErrNoFloImplementation);
    }
    own->phase = 1;
    const std::uint64_t levels = Levels64(format.levels);
    own->size = 2;
    while (own->size < levels) {
        own->size <<= 1;
    }
    own->table = own->size <= (std::uint64_t{1} << 28)
                     ? static_cast<std::uint32_t *>(XieCalloc(own->size * 4))
                     : nullptr;
    if (own->table == nullptr) {
        return RecordElementFloError(flo, element, xieErrNoFloAlloc);
    }
    ElementRuntime *rt = element->runtime;
    if (InitReceptor(flo, element, &rt->receptor[0], 0, 1, 1, 0) == 0 ||
        InitProcessDomain(flo, element, e.domainPhototag, e.domainOffsetX, e.domainOffsetY) == 0 ||
        InitEmitter(flo, element, 0, 0) == 0) {
        return 0;
    }
    return FloError(flo) ? 0 : 1;
}

bool BuildMapping(PhotofloPtr flo, ElementPtr element, MatchHistogramPrivate *own) {
    const auto n = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(Levels64(element->inputs[0].format[0].levels), own->size));
    std::vector<float> p;
    try {
        p.resize(n);
    } catch (const std::bad_alloc &) {
        return RecordElementFloError(flo, element, xieErrNoFloAlloc) != 0 && false;
    }
    const std::uint16_t technique = element->technique != nullptr ? element->technique->number : 2;
    double a = 0;
    double b = 0;
    std::uint32_t factor = 0;
    if (technique == 4 && element->techniqueParams != nullptr) {
        const auto *g = static_cast<const HistogramGaussianBlock *>(element->techniqueParams);
        a = g->mean;
        b = g->sigma;
    } else if (technique == 6 && element->techniqueParams != nullptr) {
        const auto *h = static_cast<const HistogramHyperbolicBlock *>(element->techniqueParams);
        a = h->constant;
        factor = h->shapeFactor;
    }
    HistogramShape(technique, a, b, factor, p.data(), n);
    MatchHistogramMatch(own->table, p.data(), n);
    for (std::uint64_t i = n; i < own->size; ++i) {
        own->table[i] = 0;
    }
    return true;
}

int MatchHistogramActivate(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    MatchHistogramPrivate *own = OwnOf(element);
    BandRec *in = &rt->receptor[0].band[0];
    BandRec *out = &rt->emitter[0];
    if (own->phase == 1) {
        std::uint8_t *src = CurrentSourceLine(flo, rt, in);
        while (!FloError(flo) && src != nullptr) {
            const std::uint8_t *line = src;
            const bool accepted = ForEachDomainRun(
                flo, element, rt, in,
                [&](std::uint32_t count, std::uint32_t first) {
                    own->count(line, own->table, static_cast<std::uint32_t>(own->size), first,
                               count);
                },
                [](std::uint32_t, std::uint32_t) {});
            if (!accepted) {
                break;
            }
            ++in->current;
            src = flo->stripVec->mapAvailableUnits(flo, rt, in, 1, false);
        }
        if (FloError(flo)) {
            return 0;
        }
        if (src != nullptr || in->final == 0 || in->current < in->maxGlobal) {
            // Wait for the next line, keeping every line held.
            in->threshold = in->current - in->minGlobal + 1;
            const bool ready = in->available >= in->threshold;
            rt->receptor[0].ready = static_cast<std::uint8_t>(ready ? rt->receptor[0].ready | 1U
                                                                    : rt->receptor[0].ready & ~1U);
            return 1;
        }
        own->phase = 2;
    }
    if (own->phase == 2) {
        if (!BuildMapping(flo, element, own)) {
            return 0;
        }
        in->threshold = 1;
        (void)FirstSourceLine(flo, rt, in);
        own->phase = 3;
    }
    std::uint8_t *src = CurrentSourceLine(flo, rt, in);
    std::uint8_t *dst = src != nullptr ? CurrentOutputLine(flo, rt, out) : nullptr;
    const std::uint32_t pitch = out->format->pitch / 8;
    while (!FloError(flo) && src != nullptr && dst != nullptr) {
        if (dst != src) {
            std::memcpy(dst, src, pitch);
        }
        std::uint8_t *line = dst;
        const bool accepted = ForEachDomainRun(
            flo, element, rt, out,
            [&](std::uint32_t count, std::uint32_t first) {
                own->map(line, own->table, static_cast<std::uint32_t>(own->size), first, count);
            },
            [](std::uint32_t, std::uint32_t) {});
        if (!accepted) {
            break;
        }
        src = NextSourceLine(flo, rt, in);
        dst = NextOutputLine(flo, rt, out);
    }
    flo->stripVec->freeInput(flo, rt, in);
    return FloError(flo) ? 0 : 1;
}

void FreeTable(ElementPtr element) {
    MatchHistogramPrivate *own = OwnOf(element);
    XieFree(own->table);
    own->table = nullptr;
}

} // namespace

constexpr ElementOps MatchHistogramVector = ElementVector(
    CreateWithArea<MatchHistogramPrivate, true, false>, MatchHistogramInitialize,
    MatchHistogramActivate, ResetReleasingWithDomain<FreeTable>, DestroyReleasing<FreeTable>);

void HistogramShape(std::uint16_t technique, double a, double b, std::uint32_t factor, float *p,
                    std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        double weight = 0;
        if (technique == 4) {
            const double d = static_cast<double>(i) - a;
            weight = std::exp(-(d * d) / (2.0 * b * b)) / std::sqrt(2.0 * std::numbers::pi);
        } else if (technique == 6) {
            const double d = factor != 0 ? static_cast<double>(n - 1 - i) : static_cast<double>(i);
            weight = 1.0 / ((d + a) * std::log(1.0 + 1.0 / a));
        } else {
            weight = 1.0 / static_cast<double>(n);
        }
        // A constant that meets a level (d + c = 0) gives no usable weight there.
        p[i] = std::isfinite(weight) ? static_cast<float>(weight) : 0.0F;
        if (!std::isfinite(p[i])) {
            p[i] = 0.0F;
        }
    }
}

void MatchHistogramMatch(std::uint32_t *table, const float *p, std::uint32_t n) {
    double s = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        s += p[i];
    }
    if (s == 0) {
        s = 1;
    }
    std::vector<float> cumulative(n);
    double running = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        running += p[i];
        cumulative[i] = static_cast<float>(running / s);
    }
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        total += table[i];
    }
    if (total == 0) {
        total = 1;
    }
    std::uint64_t e = 0;
    std::uint32_t j = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        e += table[k];
        const auto f = static_cast<float>(static_cast<double>(e) / static_cast<double>(total));
        float g = 99.0F;
        std::uint32_t result = n - 1;
        while (j < n) {
            const float h = std::fabs(f - cumulative[j]);
            if (h == 0.0F) {
                result = j;
                break;
            }
            if (h < g) {
                g = h;
                ++j;
            } else if (h == g) {
                ++j;
            } else {
                // Larger, or unordered (a NaN): the previous level was the nearest.
                result = j > 0 ? j - 1 : 0;
                break;
            }
        }
        table[k] = result;
        j = result;
    }
}
