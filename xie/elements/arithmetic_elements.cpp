// The run time of Arithmetic (a constant or a second source combined with each pixel) and Math
// (a one-argument function of each pixel): kernels and tables chosen when the flo is linked,
// then line by line through the process domain, pixels outside it copied from the first
// source unless the output line is that line itself, and unselected bands passed through.
#include <algorithm>
#include <cstdlib>

#include "xie/elements/arithmetic_logical.h"
#include "xie/elements/element_define.h"
#include "xie/elements/element_runtime.h"
#include "xie/elements/pixel_domain.h"
#include "xie/elements/pixel_kernels.h"
#include "xie/protocol/domains.h"
#include "xie/protocol/line_steps.h"
#include "xie/protocol/xie_codes.h"

namespace {

// The parameters both element types share.
struct ArithmeticParams {
    std::uint16_t src2; // 0: constant operand
    std::int32_t offsetX;
    std::int32_t offsetY;
    std::uint16_t domainPhototag;
    std::uint8_t op;
    std::uint8_t bandMask;
};

// The element type of Math; Arithmetic is 9.
constexpr std::uint16_t MATH_ELEMENT = 25;

bool IsMath(const ElementDef *element) {
    return ElementType(element) == MATH_ELEMENT;
}

ArithmeticParams ParamsOf(const ElementDef *element) {
    if (IsMath(element)) {
        const auto e = RawElement<wire::xie::FloMath>(element);
        return {0, e.domainOffsetX, e.domainOffsetY, e.domainPhototag, e.op, e.bandMask};
    }
    const auto e = RawElement<wire::xie::FloArithmetic>(element);
    return {e.src2, e.domainOffsetX, e.domainOffsetY, e.domainPhototag, e.op, e.bandMask};
}

std::uint8_t Bit(int band) {
    return static_cast<std::uint8_t>(1U << band);
}

ArithmeticBandPrivate *BandsOf(const ElementRuntime *rt) {
    return static_cast<ArithmeticBandPrivate *>(rt->privateArea);
}

// One line through the domain's runs with one source.
void ConstantLine(PhotofloPtr flo, RuntimePtr rt, BandPtr out, const ArithmeticBandPrivate &band,
                  std::uint8_t *dst, const std::uint8_t *src) {
    const std::int64_t width = out->format->width;
    std::int64_t x = 0;
    for (std::int64_t run = rt->domain.nextRun(flo, rt, out); run != 0 && x < width;
         run = rt->domain.nextRun(flo, rt, out)) {
        const auto n = static_cast<std::uint32_t>(std::min(std::abs(run), width - x));
        if (run > 0) {
            band.kernel(dst, src, n, static_cast<std::uint32_t>(x), &band);
        } else if (dst != src) {
            band.copy(dst, src, n, static_cast<std::uint32_t>(x));
        }
        x += n;
    }
}

// One line through the domain's runs with two sources; past the narrower source's width w the
// first source's pixels are the output's.
void SourcesLine(PhotofloPtr flo, RuntimePtr rt, BandPtr out, const ArithmeticBandPrivate &band,
                 std::uint8_t *dst, const std::uint8_t *src1, const std::uint8_t *src2,
                 std::int64_t w) {
    const std::int64_t width = out->format->width;
    std::int64_t x = 0;
    for (std::int64_t run = rt->domain.nextRun(flo, rt, out); run != 0 && x < width;
         run = rt->domain.nextRun(flo, rt, out)) {
        const std::int64_t n = std::min(std::abs(run), width - x);
        if (run < 0) {
            if (dst != src1) {
                band.copy(dst, src1, static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(x));
            }
        } else if (x + n <= w) {
            band.sourcesKernel(dst, src1, src2, static_cast<std::uint32_t>(n),
                               static_cast<std::uint32_t>(x), &band);
        } else {
            if (x < w) {
                band.sourcesKernel(dst, src1, src2, static_cast<std::uint32_t>(w - x),
                                   static_cast<std::uint32_t>(x), &band);
            }
            const std::int64_t from = std::max(x, w);
            if (dst != src1 && from < width) {
                band.copy(dst, src1, static_cast<std::uint32_t>(width - from),
                          static_cast<std::uint32_t>(from));
            }
            return;
        }
        x += n;
    }
}

// Sets up the kernel of each band the mask selects through setup(band, format, index);
// FloAlloc or FloImplementation when it cannot.
template <typename Setup> int SetupSelectedBands(PhotofloPtr flo, ElementPtr element, Setup setup) {
    const std::uint8_t mask = ParamsOf(element).bandMask;
    ArithmeticBandPrivate *bands = BandsOf(element->runtime);
    const ElementInput &in = element->inputs[0];
    for (int b = 0; b < in.bands && b < 3; ++b) {
        if (!BandSelected(mask, b)) {
            continue;
        }
        const KernelSetup result = setup(&bands[b], in.format[b], b);
        if (result == KernelSetup::NoMemory) {
            return RecordElementFloError(flo, element, xieErrNoFloAlloc);
        }
        if (result == KernelSetup::NoKernel) {
            return RecordElementFloError(flo, element, xieErrNoFloImplementation);
        }
    }
    return 1;
}

int ArithmeticSetupKernels(PhotofloPtr flo, ElementPtr element) {
    const ArithmeticParams p = ParamsOf(element);
    const double *constants = PrivateOf<ConstantsPrivate>(element)->constant;
    return SetupSelectedBands(
        flo, element, [&](ArithmeticBandPrivate *band, const BandFormat &format, int b) {
            return SetupArithmeticBand(band, format.pixelClass, format.levels, p.op, p.src2 != 0,
                                       p.src2 != 0 ? 0.0 : constants[b]);
        });
}

int MathSetupKernels(PhotofloPtr flo, ElementPtr element) {
    const ArithmeticParams p = ParamsOf(element);
    return SetupSelectedBands(
        flo, element, [&](ArithmeticBandPrivate *band, const BandFormat &format, int) {
            return SetupMathBand(band, format.pixelClass, format.levels, p.op);
        });
}

int ArithmeticCreate(PhotofloPtr flo, ElementPtr element) {
    if (AllocElementPrivate(flo, element, 3 * sizeof(ArithmeticBandPrivate), true, false) == 0) {
        return 0;
    }
    return ArithmeticSetupKernels(flo, element);
}

int MathCreate(PhotofloPtr flo, ElementPtr element) {
    if (AllocElementPrivate(flo, element, 3 * sizeof(ArithmeticBandPrivate), true, false) == 0) {
        return 0;
    }
    return MathSetupKernels(flo, element);
}

int ArithmeticActivateConstant(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    const ArithmeticBandPrivate *bands = BandsOf(rt);
    Receptor *receptor = &rt->receptor[0];
    for (int b = 0; b < element->inputs[0].bands && b < 3; ++b) {
        const ArithmeticBandPrivate &band = bands[b];
        if ((rt->scheduled & Bit(b)) == 0 || band.kernel == nullptr) {
            continue;
        }
        BandRec *out = &rt->emitter[b];
        ProcessReadyLines(flo, element, rt, &receptor->band[b], out,
                          [&](std::uint8_t *src, std::uint8_t *dst) {
                              ConstantLine(flo, rt, out, band, dst, src);
                          });
    }
    ReleaseDomainLines(flo, element, rt);
    return 1;
}

int ArithmeticActivateSources(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    const ArithmeticBandPrivate *bands = BandsOf(rt);
    for (int b = 0; b < element->inputs[0].bands && b < 3; ++b) {
        const ArithmeticBandPrivate &band = bands[b];
        if ((rt->scheduled & Bit(b)) == 0 || band.sourcesKernel == nullptr) {
            continue;
        }
        BandRec *in1 = &rt->receptor[0].band[b];
        BandRec *in2 = &rt->receptor[1].band[b];
        BandRec *out = &rt->emitter[b];
        const std::int64_t w = std::min(in1->format->width, in2->format->width);
        const bool going = ProcessSourcesLines<true>(
            flo, element, rt, in1, in2, out,
            [&](std::uint8_t *dst, std::uint8_t *src1, std::uint8_t *src2) {
                SourcesLine(flo, rt, out, band, dst, src1, src2, w);
            });
        if (!going) {
            return 1;
        }
    }
    ReleaseDomainLines(flo, element, rt);
    return 1;
}

int ArithmeticInitialize(PhotofloPtr flo, ElementPtr element) {
    const ArithmeticParams p = ParamsOf(element);
    ElementRuntime *rt = element->runtime;
    element->ops.activate = p.src2 != 0 ? ArithmeticActivateSources : ArithmeticActivateConstant;
    if (p.domainPhototag != 0) {
        rt->receptor[element->inputCount - 1].band[0].replicate = p.bandMask;
    }
    const auto bypass = static_cast<std::uint8_t>(~p.bandMask);
    if (InitReceptor(flo, element, &rt->receptor[0], 0, 1, p.bandMask, bypass) == 0) {
        return 0;
    }
    if (p.src2 != 0 && InitReceptor(flo, element, &rt->receptor[1], 0, 1, p.bandMask, 0) == 0) {
        return 0;
    }
    if (InitProcessDomain(flo, element, p.domainPhototag, p.offsetX, p.offsetY) == 0 ||
        InitEmitter(flo, element, 0, 0) == 0) {
        return 0;
    }
    // Every pixel of a line is written (by the kernel or copied from the source), so new
    // output strips need no clearing first.
    for (BandRec &out : rt->emitter) {
        out.fillsLines = 1;
    }
    return FloError(flo) ? 0 : 1;
}

void ArithmeticFreeTables(ElementPtr element) {
    ArithmeticBandPrivate *bands = BandsOf(element->runtime);
    for (int b = 0; b < 3; ++b) {
        FreeArithmeticBand(&bands[b]);
    }
}

} // namespace

constexpr ElementOps ArithmeticVector =
    ElementVector(ArithmeticCreate, ArithmeticInitialize, nullptr, ResetWithDomain,
                  DestroyReleasing<ArithmeticFreeTables>);

constexpr ElementOps MathVector =
    ElementVector(MathCreate, ArithmeticInitialize, ArithmeticActivateConstant, ResetWithDomain,
                  DestroyReleasing<ArithmeticFreeTables>);
