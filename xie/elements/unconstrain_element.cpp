// Unconstrain: every band of a constrained image becomes 32-bit floats of the same values, so
// that later elements can compute in floating point. The pattern the other per-pixel elements
// follow: a kernel per band chosen once per run from a per-class table, then a line loop.
#include "xie/elements/element_runtime.h"
#include "xie/elements/pixel_elements.h"
#include "xie/elements/pixel_kernels.h"
#include "xie/protocol/xie_codes.h"

namespace {

using UnconstrainKernel = void (*)(const void *in, float *out, std::uint32_t width);

struct UnconstrainPrivate {
    UnconstrainKernel kernel[3];
};

void UnconstrainZeroFill(const void *, float *out, std::uint32_t width) {
    std::memset(out, 0, std::size_t{width} * sizeof(float));
}

void UnconstrainBitToFloat(const void *in, float *out, std::uint32_t width) {
    const auto *words = static_cast<const std::uint32_t *>(in);
    std::uint32_t x = 0;
    for (std::uint32_t w = 0; x < width; ++w) {
        const std::uint32_t word = words[w];
        const std::uint32_t n = width - x < 32 ? width - x : 32;
        for (std::uint32_t i = 0; i < n; ++i) {
            out[x + i] = static_cast<float>((word >> i) & 1U);
        }
        x += n;
    }
}

// Integer samples to the nearest float (quads are unsigned, so 2^32 - 1 gives 2^32).
template <typename Sample> struct ToFloat {
    static void Run(const void *in, float *out, std::uint32_t width) {
        const auto *samples = static_cast<const Sample *>(in);
        for (std::uint32_t x = 0; x < width; ++x) {
            out[x] = static_cast<float>(samples[x]);
        }
    }
};
// Float input has no kernel: the element refuses it.
template <> struct ToFloat<float> { static constexpr UnconstrainKernel Run = nullptr; };

constexpr ClassTable<UnconstrainKernel> UnconstrainKernels =
    SampleClassTable<UnconstrainKernel, ToFloat>(UnconstrainBitToFloat);

// The kernel of a band of the format; null for input the element refuses.
UnconstrainKernel ChooseKernel(const BandFormat &format) {
    return format.pixelClass == BIT_PIXEL && format.levels == 1
               ? UnconstrainZeroFill
               : ChooseByClass(UnconstrainKernels, format.pixelClass);
}

int UnconstrainInitialize(PhotofloPtr flo, ElementPtr element) {
    auto *own = static_cast<UnconstrainPrivate *>(element->runtime->privateArea);
    const int ok =
        InitReceptors(flo, element, 0, 1) != 0 && InitEmitter(flo, element, 0, -1) != 0 ? 1 : 0;
    const ElementInput &in = element->inputs[0];
    for (int b = 0; b < in.bands && b < 3; ++b) {
        const BandFormat &format = in.format[b];
        own->kernel[b] = ChooseKernel(format);
        if (own->kernel[b] == nullptr) {
            return RecordElementFloError(flo, element, xieErrNoFloImplementation);
        }
    }
    return ok;
}

int UnconstrainActivate(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    auto *own = static_cast<UnconstrainPrivate *>(rt->privateArea);
    for (int b = 0; b < element->inputs[0].bands && b < 3; ++b) {
        BandRec *in = &rt->receptor[0].band[b];
        const UnconstrainKernel kernel = own->kernel[b];
        const std::uint32_t width = in->format->width;
        ProcessBandLines(flo, rt, in, &rt->emitter[b], [&](std::uint8_t *src, std::uint8_t *dst) {
            kernel(src, reinterpret_cast<float *>(dst), width);
        });
    }
    return 1;
}

} // namespace

constexpr ElementOps UnconstrainVector =
    ElementVector(CreateWithArea<UnconstrainPrivate>, UnconstrainInitialize, UnconstrainActivate,
                  ResetReceptorsAndEmitter);

bool UnconstrainLines(const BandFormat &input, const void *in, float *out) {
    const UnconstrainKernel kernel = ChooseKernel(input);
    if (kernel == nullptr) {
        return false;
    }
    const auto *from = static_cast<const std::uint8_t *>(in);
    for (std::uint32_t y = 0; y < input.height; ++y) {
        kernel(from + std::size_t{y} * (input.pitch / 8), out + std::size_t{y} * input.width,
               input.width);
    }
    return true;
}
