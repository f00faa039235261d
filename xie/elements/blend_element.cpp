// Blend: the first source mixed band by band with a constant or a second source, weighted by
// one alpha constant or by an alpha plane over that constant, inside the process domain.
// Pixels outside the domain, past the narrowest input and in unselected bands keep the first
// source's values. Integer results are truncated toward zero and keep the low bits of the
// sample (weights of an alpha plane may lie outside 0 to 1); float results are single
// precision.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "xie/elements/band_compare_blend.h"
#include "xie/elements/element_define.h"
#include "xie/elements/element_runtime.h"
#include "xie/elements/pixel_domain.h"
#include "xie/elements/pixel_kernels.h"
#include "xie/numeric.h"
#include "xie/protocol/domains.h"
#include "xie/protocol/line_steps.h"

template <typename Sample> Sample BlendStore(double value) {
    return static_cast<Sample>(static_cast<std::uint64_t>(SaturatingTruncate<std::int64_t>(value)));
}
template std::uint8_t BlendStore<std::uint8_t>(double value);
template std::uint16_t BlendStore<std::uint16_t>(double value);
template std::uint32_t BlendStore<std::uint32_t>(double value);

namespace {

// value rounded to single precision, as a double. The weights are rounded so on purpose; an
// optimiser that vectorises two such conversions side by side (GCC 12 at -O2 without the
// sanitizers) may drop the narrowing and widening pair and keep the double, which changes
// pixels. The store to a volatile single-precision variable cannot be left out.
double SingleRounded(double value) {
    volatile float single = static_cast<float>(value);
    return single;
}

// A band's weights: w and k (constant operand), w and alpha (second source), d and k (alpha
// plane with a constant), d (alpha plane with a second source).
struct BlendWeights {
    double w;
    double k;
    double alpha;
    double d;
};

// Computes pixels x .. x + n - 1 of the output line; second and alpha are null when the
// element has none.
using BlendKernel = void (*)(std::uint32_t x, std::uint32_t n, const std::uint8_t *first,
                             const std::uint8_t *second, const std::uint8_t *alpha,
                             std::uint8_t *output, const BlendWeights &weights);
using BlendConstantKernel = BlendKernel;
using BlendSourcesKernel = BlendKernel;
using BlendAlphaConstantKernel = BlendKernel;
using BlendAlphaSourcesKernel = BlendKernel;

struct BlendBandPrivate {
    BlendKernel kernel;
    BlendWeights weights;
};

// The largest sample of the class, as a double (for the bound of a run's results).
template <typename T> constexpr double Largest() {
    if constexpr (std::is_same_v<T, float>) {
        return 0.0;
    } else {
        return static_cast<double>(std::numeric_limits<T>::max());
    }
}

// Stores value(i) for i < n: floats rounded to single precision; integers truncated through
// 64 bits with their low bits kept. When bound (the largest magnitude any result can have)
// lies well inside 64 bits the plain conversion is exact; otherwise (huge constants, or NaN
// and infinite weights) each result saturates on its way.
template <typename T, typename Value>
void StoreRun(T *out, std::uint32_t n, double bound, Value value) {
    if constexpr (std::is_same_v<T, float>) {
        for (std::uint32_t i = 0; i < n; ++i) {
            out[i] = static_cast<float>(value(i));
        }
    } else {
        if (bound < 0x1p30) {
            // The narrow conversion vectorises; its low bits are the same.
            for (std::uint32_t i = 0; i < n; ++i) {
                out[i] =
                    static_cast<T>(static_cast<std::uint32_t>(static_cast<std::int32_t>(value(i))));
            }
            return;
        }
        if (bound < 0x1p62) {
            for (std::uint32_t i = 0; i < n; ++i) {
                out[i] =
                    static_cast<T>(static_cast<std::uint64_t>(static_cast<std::int64_t>(value(i))));
            }
            return;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            out[i] = BlendStore<T>(value(i));
        }
    }
}

// Runs of at least this many byte pixels go through a table of the 256 results.
constexpr std::uint32_t BYTE_TABLE_RUN = 512;

template <typename T>
void BlendConstant(std::uint32_t x, std::uint32_t n, const std::uint8_t *first,
                   const std::uint8_t *, const std::uint8_t *, std::uint8_t *output,
                   const BlendWeights &weights) {
    const auto *s = reinterpret_cast<const T *>(first) + x;
    auto *out = reinterpret_cast<T *>(output) + x;
    const double w = weights.w;
    const double k = weights.k;
    const double bound = std::fabs(w) * Largest<T>() + std::fabs(k);
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        // A byte's result depends on its value alone: on long runs, the 256 results once and a
        // table lookup per pixel.
        if (n >= BYTE_TABLE_RUN) {
            std::uint8_t table[256];
            StoreRun(table, 256, bound,
                     [&](std::uint32_t v) { return static_cast<double>(v) * w + k; });
            LookupByteTable(s, out, table, n);
            return;
        }
    }
    StoreRun(out, n, bound, [&](std::uint32_t i) { return static_cast<double>(s[i]) * w + k; });
}

#if defined(__x86_64__)
// Two byte sources with results well inside 32 bits: the same double arithmetic as below, in
// AVX2 vectors where the processor has them. The operations and their order are the same, so
// are the results; the target has no fused multiply-add, which would round differently.
__attribute__((target("avx2"))) void BlendByteSourcesWide(const std::uint8_t *s,
                                                          const std::uint8_t *t, std::uint8_t *out,
                                                          std::uint32_t n, double w, double alpha) {
    for (std::uint32_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(
            w * static_cast<double>(s[i]) + alpha * static_cast<double>(t[i]))));
    }
}

bool HasWideByteSources() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

template <typename T>
void BlendSources(std::uint32_t x, std::uint32_t n, const std::uint8_t *first,
                  const std::uint8_t *second, const std::uint8_t *, std::uint8_t *output,
                  const BlendWeights &weights) {
    const auto *s = reinterpret_cast<const T *>(first) + x;
    const auto *t = reinterpret_cast<const T *>(second) + x;
    auto *out = reinterpret_cast<T *>(output) + x;
    const double w = weights.w;
    const double alpha = weights.alpha;
    const double bound = (std::fabs(w) + std::fabs(alpha)) * Largest<T>();
#if defined(__x86_64__)
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        if (bound < 0x1p30 && HasWideByteSources()) {
            BlendByteSourcesWide(s, t, out, n, w, alpha);
            return;
        }
    }
#endif
    StoreRun(out, n, bound, [&](std::uint32_t i) {
        return w * static_cast<double>(s[i]) + alpha * static_cast<double>(t[i]);
    });
}

template <typename T, typename A>
void BlendAlphaConstant(std::uint32_t x, std::uint32_t n, const std::uint8_t *first,
                        const std::uint8_t *, const std::uint8_t *alpha, std::uint8_t *output,
                        const BlendWeights &weights) {
    const auto *s = reinterpret_cast<const T *>(first) + x;
    const auto *a = reinterpret_cast<const A *>(alpha) + x;
    auto *out = reinterpret_cast<T *>(output) + x;
    const double d = weights.d;
    const double k = weights.k;
    const double top = Largest<A>();
    const double bound = (1.0 + top * std::fabs(d)) * Largest<T>() + top * std::fabs(k);
    StoreRun(out, n, bound, [&](std::uint32_t i) {
        const double ai = static_cast<double>(a[i]);
        return (1.0 - ai * d) * static_cast<double>(s[i]) + ai * k;
    });
}

template <typename T, typename A>
void BlendAlphaSources(std::uint32_t x, std::uint32_t n, const std::uint8_t *first,
                       const std::uint8_t *second, const std::uint8_t *alpha, std::uint8_t *output,
                       const BlendWeights &weights) {
    const auto *s = reinterpret_cast<const T *>(first) + x;
    const auto *u = reinterpret_cast<const T *>(second) + x;
    const auto *a = reinterpret_cast<const A *>(alpha) + x;
    auto *out = reinterpret_cast<T *>(output) + x;
    const double d = weights.d;
    const double bound = (1.0 + 2.0 * Largest<A>() * std::fabs(d)) * Largest<T>();
    StoreRun(out, n, bound, [&](std::uint32_t i) {
        const double t = static_cast<double>(a[i]) * d;
        return (1.0 - t) * static_cast<double>(s[i]) + t * static_cast<double>(u[i]);
    });
}

// Kernels by source class index (unconstrained 0, byte 2, pair 3, quad 4; bit has none) and,
// for the alpha families, alpha class index (byte 2, pair 3, quad 4).
constexpr BlendKernel BlendConstantTable[5] = {
    BlendConstant<float>, nullptr, BlendConstant<std::uint8_t>, BlendConstant<std::uint16_t>,
    BlendConstant<std::uint32_t>};
constexpr BlendKernel BlendSourcesTable[5] = {
    BlendSources<float>, nullptr, BlendSources<std::uint8_t>, BlendSources<std::uint16_t>,
    BlendSources<std::uint32_t>};
template <template <typename, typename> class K> struct AlphaTable {
    template <typename T> static constexpr std::array<BlendKernel, 5> Row() {
        return {nullptr, nullptr, K<T, std::uint8_t>::Run, K<T, std::uint16_t>::Run,
                K<T, std::uint32_t>::Run};
    }
};
template <typename T, typename A> struct AlphaConstantKernel {
    static constexpr BlendKernel Run = BlendAlphaConstant<T, A>;
};
template <typename T, typename A> struct AlphaSourcesKernel {
    static constexpr BlendKernel Run = BlendAlphaSources<T, A>;
};
template <template <typename, typename> class K>
constexpr std::array<std::array<BlendKernel, 5>, 5> MakeAlphaTable() {
    using Table = AlphaTable<K>;
    return {Table::template Row<float>(), std::array<BlendKernel, 5>{},
            Table::template Row<std::uint8_t>(), Table::template Row<std::uint16_t>(),
            Table::template Row<std::uint32_t>()};
}
constexpr auto BlendAlphaConstantTable = MakeAlphaTable<AlphaConstantKernel>();
constexpr auto BlendAlphaSourcesTable = MakeAlphaTable<AlphaSourcesKernel>();

std::uint8_t Bit(int band) {
    return static_cast<std::uint8_t>(1U << band);
}

std::uint8_t BlendClassIndex(std::uint8_t pixelClass) {
    return pixelClass == UNCONSTRAINED ? 0 : pixelClass <= QUAD_PIXEL ? pixelClass : 1;
}

BlendBandPrivate *Bands(RuntimePtr rt) {
    return static_cast<BlendBandPrivate *>(rt->privateArea);
}

// The bands the run blends: those of the band mask the source has.
std::uint8_t SelectedBands(ElementPtr element) {
    const auto e = RawElement<wire::xie::FloBlend>(element);
    const std::uint8_t bands = element->inputs[0].bands;
    return static_cast<std::uint8_t>(e.bandMask & ((1U << bands) - 1U));
}

// --- activation --------------------------------------------------------------------------------

template <bool Second, bool Alpha>
int BlendActivate(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    const auto *own = PrivateOf<BlendPrivate>(element);
    const BlendBandPrivate *bands = Bands(rt);
    const std::uint8_t selected = SelectedBands(element);
    const std::uint8_t sourceBands = element->inputs[0].bands;
    for (std::uint8_t b = 0; b < sourceBands && b < 3; ++b) {
        if ((rt->scheduled & selected & Bit(b)) == 0 || (rt->receptor[0].bypass & Bit(b)) != 0) {
            continue;
        }
        BandRec *in1 = &rt->receptor[0].band[b];
        BandRec *in2 = Second ? &rt->receptor[1].band[b] : nullptr;
        BandRec *al =
            Alpha ? &rt->receptor[own->alphaIndex].band[sourceBands == 3 ? b : 0] : nullptr;
        BandRec *out = &rt->emitter[b];
        const bool limited = Second || Alpha;
        std::uint32_t limit = in1->format->width;
        if (Second) {
            limit = std::min(limit, in2->format->width);
        }
        if (Alpha) {
            limit = std::min(limit, al->format->width);
        }
        std::uint8_t *s1 = CurrentSourceLine(flo, rt, in1);
        std::uint8_t *s2 = Second ? CurrentSourceLine(flo, rt, in2) : nullptr;
        std::uint8_t *a = Alpha ? CurrentSourceLine(flo, rt, al) : nullptr;
        std::uint8_t *dst = CurrentOutputLine(flo, rt, out);
        const BlendBandPrivate &band = bands[b];
        while (!FloError(flo) && s1 != nullptr) {
            if ((Second && s2 == nullptr) || (Alpha && a == nullptr) || dst == nullptr ||
                !DomainLineReady(flo, element, rt, out)) {
                break;
            }
            if (dst != s1) {
                std::memcpy(dst, s1, out->pitch);
            }
            std::uint32_t x = 0;
            while (!limited || x < limit) {
                const std::int32_t run = rt->domain.nextRun(flo, rt, out);
                if (run == 0) {
                    break;
                }
                if (run < 0) {
                    x += static_cast<std::uint32_t>(-std::int64_t{run});
                    continue;
                }
                std::uint32_t n = static_cast<std::uint32_t>(run);
                if (limited && std::uint64_t{x} + n > limit) {
                    n = limit - x;
                }
                band.kernel(x, n, s1, s2, a, dst, band.weights);
                x += n;
            }
            s1 = NextSourceLine(flo, rt, in1);
            if (Second) {
                s2 = NextSourceLine(flo, rt, in2);
            }
            if (Alpha) {
                a = NextSourceLine(flo, rt, al);
            }
            dst = NextOutputLine(flo, rt, out);
        }
        const bool firstEnded = s1 == nullptr && in1->final != 0;
        const bool secondEnded = Second && s2 == nullptr && in2->final != 0;
        const bool alphaEnded = Alpha && a == nullptr && al->final != 0;
        if (firstEnded) {
            flo->stripVec->freeInput(flo, rt, in1);
            if (Second) {
                flo->stripVec->disableInputBand(flo, rt, in2, true);
            }
            if (Alpha) {
                flo->stripVec->freeInput(flo, rt, al);
            }
        } else if (secondEnded || alphaEnded) {
            // A shorter operand: the first source's remaining lines pass unchanged.
            rt->inputSync = 0;
            if (Second) {
                flo->stripVec->disableInputBand(flo, rt, in2, true);
            }
            if (Alpha) {
                flo->stripVec->disableInputBand(flo, rt, al, true);
            }
            flo->stripVec->bypassBand(flo, rt, in1);
        } else {
            flo->stripVec->freeInput(flo, rt, in1);
            if (Second) {
                flo->stripVec->freeInput(flo, rt, in2);
            }
            if (Alpha) {
                flo->stripVec->freeInput(flo, rt, al);
            }
        }
    }
    ReleaseDomainLines(flo, element, rt);
    return 1;
}

int BlendActivateConstant(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    return BlendActivate<false, false>(flo, element, rt);
}
int BlendActivateSources(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    return BlendActivate<true, false>(flo, element, rt);
}
int BlendActivateAlphaConstant(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    return BlendActivate<false, true>(flo, element, rt);
}
int BlendActivateAlphaSources(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    return BlendActivate<true, true>(flo, element, rt);
}

// --- set-up ----------------------------------------------------------------------------------

// The receptors, domain and emitter of every variant; 0 after a flo error.
int BlendInitializeInputs(PhotofloPtr flo, ElementPtr element, bool second, bool alpha) {
    const auto e = RawElement<wire::xie::FloBlend>(element);
    const auto *own = PrivateOf<BlendPrivate>(element);
    ElementRuntime *rt = element->runtime;
    const std::uint8_t selected = SelectedBands(element);
    const std::uint8_t sourceBands = element->inputs[0].bands;
    const auto all = static_cast<std::uint8_t>((1U << sourceBands) - 1U);
    if (selected == 0) {
        // Nothing to blend: the source passes whole, and no other input is waited for.
        return InitReceptor(flo, element, &rt->receptor[0], 0, 1, 0, all) != 0 &&
                       InitProcessDomain(flo, element, 0, 0, 0) != 0 &&
                       InitEmitter(flo, element, 0, 0) != 0
                   ? 1
                   : 0;
    }
    if (e.domainPhototag != 0) {
        rt->receptor[element->inputCount - 1].band[0].replicate = selected;
    }
    // One alpha band serves every selected band of a three-band source.
    if (alpha && sourceBands == 3) {
        rt->receptor[own->alphaIndex].band[0].replicate = selected;
    }
    if (InitReceptor(flo, element, &rt->receptor[0], 0, 1, selected,
                     static_cast<std::uint8_t>(all & ~selected)) == 0) {
        return 0;
    }
    if (second && InitReceptor(flo, element, &rt->receptor[1], 0, 1, selected, 0) == 0) {
        return 0;
    }
    if (alpha && InitReceptor(flo, element, &rt->receptor[own->alphaIndex], 0, 1, 1, 0) == 0) {
        return 0;
    }
    if (InitProcessDomain(flo, element, e.domainPhototag, e.domainOffsetX, e.domainOffsetY) == 0) {
        return 0;
    }
    return InitEmitter(flo, element, 0, 0);
}

// Chooses each band's kernel and weights; 0 after FloImplementation.
int BlendChooseKernels(PhotofloPtr flo, ElementPtr element, bool second, bool alpha) {
    const auto *own = PrivateOf<BlendPrivate>(element);
    BlendBandPrivate *bands = Bands(element->runtime);
    const ElementInput &in = element->inputs[0];
    std::uint8_t alphaIndex = 0;
    if (alpha) {
        const std::uint8_t alphaClass = element->inputs[own->alphaIndex].format[0].pixelClass;
        alphaIndex = alphaClass >= BYTE_PIXEL && alphaClass <= QUAD_PIXEL ? alphaClass : 0;
        if (alphaIndex == 0) {
            return RecordElementFloError(flo, element, xieErrNoFloImplementation);
        }
    }
    const double a = own->alphaConstant;
    const double w = SingleRounded(1.0 - a);
    const double d = alpha ? SingleRounded(1.0 / a) : 0.0;
    for (std::uint8_t b = 0; b < in.bands && b < 3; ++b) {
        BlendBandPrivate &band = bands[b];
        band = BlendBandPrivate{};
        const std::uint8_t index = BlendClassIndex(in.format[b].pixelClass);
        if (index == 1) {
            return RecordElementFloError(flo, element, xieErrNoFloImplementation);
        }
        if (alpha) {
            band.kernel = second ? BlendAlphaSourcesTable[index][alphaIndex]
                                 : BlendAlphaConstantTable[index][alphaIndex];
        } else {
            band.kernel = second ? BlendSourcesTable[index] : BlendConstantTable[index];
        }
        band.weights.w = w;
        band.weights.alpha = a;
        band.weights.d = d;
        if (!second) {
            const double kb = own->constant[b];
            band.weights.k = alpha ? SingleRounded(d * kb) : SingleRounded(SingleRounded(a) * kb);
        }
    }
    return 1;
}

template <bool Second, bool Alpha> int BlendInitialize(PhotofloPtr flo, ElementPtr element) {
    if (BlendInitializeInputs(flo, element, Second, Alpha) == 0) {
        return 0;
    }
    return BlendChooseKernels(flo, element, Second, Alpha);
}

int BlendInitializeConstant(PhotofloPtr flo, ElementPtr element) {
    return BlendInitialize<false, false>(flo, element);
}
int BlendInitializeSources(PhotofloPtr flo, ElementPtr element) {
    return BlendInitialize<true, false>(flo, element);
}
int BlendInitializeAlphaConstant(PhotofloPtr flo, ElementPtr element) {
    return BlendInitialize<false, true>(flo, element);
}
int BlendInitializeAlphaSources(PhotofloPtr flo, ElementPtr element) {
    return BlendInitialize<true, true>(flo, element);
}

int BlendCreate(PhotofloPtr flo, ElementPtr element) {
    return AllocElementPrivate(flo, element, 3 * sizeof(BlendBandPrivate), true, false);
}

int BlendReset(PhotofloPtr, ElementPtr element) {
    ResetReceptors(element);
    ResetProcessDomain(element);
    ResetEmitter(element);
    element->runtime->inputSync = 1;
    return 1;
}

constexpr ElementOps BlendOps =
    ElementVector(BlendCreate, BlendInitializeConstant, BlendActivateConstant, BlendReset);

} // namespace

int AnalyzeBlend(PhotofloPtr, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloBlend>(element);
    const bool alpha = PrivateOf<BlendPrivate>(element)->alphaIndex != 0;
    const bool second = e.src2 != 0;
    element->ops = BlendOps;
    if (alpha) {
        element->ops.initialize =
            second ? BlendInitializeAlphaSources : BlendInitializeAlphaConstant;
        element->ops.activate = second ? BlendActivateAlphaSources : BlendActivateAlphaConstant;
    } else {
        element->ops.initialize = second ? BlendInitializeSources : BlendInitializeConstant;
        element->ops.activate = second ? BlendActivateSources : BlendActivateConstant;
    }
    return 1;
}

void BlendConstantLine(std::uint8_t pixelClass, double alpha, double constant,
                       const std::uint8_t *source, std::uint8_t *out, std::uint32_t width) {
    BlendWeights weights{};
    weights.w = SingleRounded(1.0 - alpha);
    weights.k = SingleRounded(SingleRounded(alpha) * constant);
    BlendConstantTable[BlendClassIndex(pixelClass)](0, width, source, nullptr, nullptr, out,
                                                    weights);
}

void BlendSourcesLine(std::uint8_t pixelClass, double alpha, const std::uint8_t *first,
                      const std::uint8_t *second, std::uint8_t *out, std::uint32_t width) {
    BlendWeights weights{};
    weights.w = SingleRounded(1.0 - alpha);
    weights.alpha = alpha;
    BlendSourcesTable[BlendClassIndex(pixelClass)](0, width, first, second, nullptr, out, weights);
}
