// ConvertFromIndex: colormap indexes become the colours the colormap holds for them. The
// colormap is queried once per run for its whole index space; each pixel then costs one table
// lookup per output band. Every index is masked into the table, so samples beyond the
// colormap's index space (left there by Blend, Geometry or a short level count) read a cell of
// the table, never past it.
#include <cstring>
#include <vector>

#include "core/colormaps/color_alloc.h"
#include "core/colormaps/colormap.h"
#include "xie/elements/element_define.h"
#include "xie/elements/element_runtime.h"
#include "xie/elements/pixel_elements.h"
#include "xie/elements/pixel_kernels.h"
#include "xie/protocol/xie_codes.h"

namespace {

// Per output band: the channel index of a pixel is ((p & mask) >> offset) & tableMask, and the
// band's value is component[that index].
struct FromIndexBand {
    std::uint32_t mask;
    std::uint8_t offset;
    const std::uint16_t *component;
};

struct ConvertFromIndexRun;
using FromIndexKernel = void (*)(const ConvertFromIndexRun *own, const void *index,
                                 void *const out[3], std::uint32_t width);

struct ConvertFromIndexRun {
    FromIndexKernel kernel;
    std::uint8_t outputBands;
    std::uint8_t bitInput;
    std::uint8_t bitOutput;
    std::uint32_t tableMask; // table entries - 1 (a power of two)
    FromIndexBand band[3];
    std::uint16_t *components; // red, green, blue: table entries each, shifted to the precision
    Pixel *pixels;
    std::uint8_t *inputBuffer;
    std::uint8_t *outputBuffer[3];
};

template <typename Index, typename Out>
void FromIndexLookup(const ConvertFromIndexRun *own, const void *index, void *const out[3],
                     std::uint32_t width) {
    const auto *p = static_cast<const Index *>(index);
    for (int b = 0; b < own->outputBands; ++b) {
        const FromIndexBand &band = own->band[b];
        const std::uint32_t tableMask = own->tableMask;
        auto *o = static_cast<Out *>(out[b]);
        for (std::uint32_t x = 0; x < width; ++x) {
            o[x] = static_cast<Out>(
                band.component[((std::uint32_t{p[x]} & band.mask) >> band.offset) & tableMask]);
        }
    }
}

template <typename Out> FromIndexKernel KernelFor(std::uint8_t indexClass) {
    switch (indexClass) {
    case BIT_PIXEL:
    case BYTE_PIXEL:
        return FromIndexLookup<std::uint8_t, Out>;
    case PAIR_PIXEL:
        return FromIndexLookup<std::uint16_t, Out>;
    case QUAD_PIXEL:
        return FromIndexLookup<std::uint32_t, Out>;
    default:
        return nullptr;
    }
}

// The kernel for the index and output classes; false for a combination (or a visual class)
// the element cannot serve.
bool ChooseKernel(ConvertFromIndexRun *own, const ConvertFromIndexPrivate *def,
                  std::uint8_t indexClass, std::uint8_t outputClass, std::uint8_t bands) {
    own->outputBands = bands;
    own->bitInput = indexClass == BIT_PIXEL ? 1 : 0;
    own->bitOutput = outputClass == BIT_PIXEL ? 1 : 0;
    own->kernel = nullptr;
    // A visual class beyond DirectColor has no table layout: it would leave the lines unwritten.
    if (def->mapClass <= 5 && (bands == 1 || bands == 3)) {
        if (outputClass == BIT_PIXEL || outputClass == BYTE_PIXEL) {
            own->kernel = KernelFor<std::uint8_t>(indexClass);
        } else if (outputClass == PAIR_PIXEL) {
            own->kernel = KernelFor<std::uint16_t>(indexClass);
        }
    }
    return own->kernel != nullptr;
}

// The components table (n entries a channel, n a power of two) from the queried colours, and
// each output band's channel.
void FillTable(ConvertFromIndexRun *own, const ConvertFromIndexPrivate *def,
               const ColorRGB *colours, std::uint32_t n) {
    own->tableMask = n - 1;
    std::uint16_t *red = own->components;
    std::uint16_t *green = red + n;
    std::uint16_t *blue = green + n;
    for (std::uint32_t j = 0; j < n; ++j) {
        red[j] = static_cast<std::uint16_t>(colours[j].red >> def->shift);
        green[j] = static_cast<std::uint16_t>(colours[j].green >> def->shift);
        blue[j] = static_cast<std::uint16_t>(colours[j].blue >> def->shift);
    }
    const bool decomposed = def->mapClass >= 4;
    const bool grayMap = def->mapClass <= 1;
    const std::uint32_t masks[3] = {def->redMask, def->greenMask, def->blueMask};
    const std::uint8_t offsets[3] = {def->redOffset, def->greenOffset, def->blueOffset};
    const std::uint16_t *components[3] = {red, green, blue};
    for (int b = 0; b < 3; ++b) {
        const int channel = own->outputBands == 1 || grayMap ? 0 : b;
        own->band[b].mask = decomposed ? masks[channel] : 0xFFFFFFFFU;
        own->band[b].offset = decomposed && offsets[channel] < 32 ? offsets[channel] : 0;
        own->band[b].component = components[channel];
    }
}

void FreeTables(ConvertFromIndexRun *own) {
    own->components = static_cast<std::uint16_t *>(XieFree(own->components));
    own->pixels = static_cast<Pixel *>(XieFree(own->pixels));
    own->inputBuffer = static_cast<std::uint8_t *>(XieFree(own->inputBuffer));
    for (auto &buffer : own->outputBuffer) {
        buffer = static_cast<std::uint8_t *>(XieFree(buffer));
    }
}

int ConvertFromIndexInitialize(PhotofloPtr flo, ElementPtr element) {
    auto *own = static_cast<ConvertFromIndexRun *>(element->runtime->privateArea);
    const auto *def = PrivateOf<ConvertFromIndexPrivate>(element);
    const BandFormat &in = element->inputs[0].format[0];
    const BandFormat &out = element->format[0];
    if (!ChooseKernel(own, def, in.pixelClass, out.pixelClass, element->bands)) {
        return RecordElementFloError(flo, element, xieErrNoFloImplementation);
    }
    const std::uint32_t width = out.width;
    if (own->bitInput != 0) {
        own->inputBuffer = static_cast<std::uint8_t *>(XieMalloc(std::size_t{width} + 7));
        if (own->inputBuffer == nullptr) {
            return RecordElementFloError(flo, element, xieErrNoFloAlloc);
        }
    }
    if (own->bitOutput != 0) {
        for (int b = 0; b < own->outputBands; ++b) {
            own->outputBuffer[b] = static_cast<std::uint8_t *>(XieMalloc(std::size_t{width} + 7));
            if (own->outputBuffer[b] == nullptr) {
                return RecordElementFloError(flo, element, xieErrNoFloAlloc);
            }
        }
    }
    std::uint32_t n = 1;
    while (n < def->entries) {
        n <<= 1;
    }
    own->pixels = static_cast<Pixel *>(XieMalloc(sizeof(Pixel) * n));
    auto *colours = static_cast<ColorRGB *>(XieMalloc(sizeof(ColorRGB) * n));
    own->components = static_cast<std::uint16_t *>(XieMalloc(sizeof(std::uint16_t) * 3 * n));
    if (own->pixels == nullptr || colours == nullptr || own->components == nullptr) {
        XieFree(colours);
        return RecordElementFloError(flo, element, xieErrNoFloAlloc);
    }
    for (std::uint32_t j = 0; j < n; ++j) {
        own->pixels[j] = def->redMask == 0 ? j
                                           : ((j << def->redOffset) & def->redMask) |
                                                 ((j << def->greenOffset) & def->greenMask) |
                                                 ((j << def->blueOffset) & def->blueMask);
    }
    if (QueryColors(def->colormap, static_cast<int>(n), own->pixels, colours) != 0) {
        XieFree(colours);
        const auto e = RawElement<wire::xie::FloConvertFromIndex>(element);
        return RecordFloResourceError(flo, element, xieErrNoFloColormap, e.colormap);
    }
    FillTable(own, def, colours, n);
    XieFree(colours);
    return InitReceptors(flo, element, 0, 1) != 0 && InitEmitter(flo, element, 0, -1) != 0 ? 1 : 0;
}

int ConvertFromIndexActivate(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    auto *own = static_cast<ConvertFromIndexRun *>(rt->privateArea);
    BandRec *in = &rt->receptor[0].band[0];
    const std::uint32_t width = in->format->width;
    std::uint8_t *src = CurrentSourceLine(flo, rt, in);
    std::uint8_t *dst[3] = {};
    bool ready = src != nullptr;
    for (int b = 0; ready && b < own->outputBands; ++b) {
        dst[b] = CurrentOutputLine(flo, rt, &rt->emitter[b]);
        ready = dst[b] != nullptr;
    }
    while (ready && !FloError(flo)) {
        const void *index = src;
        if (own->bitInput != 0) {
            ExpandBitsToBytes(reinterpret_cast<const std::uint32_t *>(src), own->inputBuffer, width,
                              0, 1);
            index = own->inputBuffer;
        }
        void *out[3] = {};
        for (int b = 0; b < own->outputBands; ++b) {
            out[b] = own->bitOutput != 0 ? static_cast<void *>(own->outputBuffer[b]) : dst[b];
        }
        own->kernel(own, index, out, width);
        if (own->bitOutput != 0) {
            for (int b = 0; b < own->outputBands; ++b) {
                ThresholdBytesToBits(own->outputBuffer[b],
                                     reinterpret_cast<std::uint32_t *>(dst[b]), width, 1);
            }
        }
        src = NextSourceLine(flo, rt, in);
        ready = src != nullptr;
        for (int b = 0; b < own->outputBands; ++b) {
            dst[b] = NextOutputLine(flo, rt, &rt->emitter[b]);
            ready = ready && dst[b] != nullptr;
        }
    }
    flo->stripVec->freeInput(flo, rt, in);
    (void)element;
    return 1;
}

void ReleaseTables(ElementPtr element) {
    FreeTables(static_cast<ConvertFromIndexRun *>(element->runtime->privateArea));
}

} // namespace

constexpr ElementOps ConvertFromIndexVector = ElementVector(
    CreateWithArea<ConvertFromIndexRun>, ConvertFromIndexInitialize, ConvertFromIndexActivate,
    ResetReleasing<ReleaseTables>, DestroyReleasing<ReleaseTables>);

bool ConvertFromIndexLines(const ConvertFromIndexPrivate &def, const ColorRGB *colours,
                           std::uint32_t n, const BandFormat &in, const BandFormat &out,
                           std::uint8_t bands, const void *src, void *const dst[3]) {
    ConvertFromIndexRun own{};
    if (!ChooseKernel(&own, &def, in.pixelClass, out.pixelClass, bands) || n == 0 ||
        (n & (n - 1)) != 0) {
        return false;
    }
    std::vector<std::uint16_t> components(std::size_t{3} * n);
    own.components = components.data();
    FillTable(&own, &def, colours, n);
    std::vector<std::uint8_t> index(std::size_t{in.width} + 7);
    std::vector<std::uint8_t> bytes[3];
    for (std::uint32_t y = 0; y < in.height; ++y) {
        const auto *line = static_cast<const std::uint8_t *>(src) + std::size_t{y} * (in.pitch / 8);
        const void *from = line;
        if (own.bitInput != 0) {
            ExpandBitsToBytes(reinterpret_cast<const std::uint32_t *>(line), index.data(), in.width,
                              0, 1);
            from = index.data();
        }
        void *to[3] = {};
        for (int b = 0; b < bands; ++b) {
            auto *row = static_cast<std::uint8_t *>(dst[b]) + std::size_t{y} * (out.pitch / 8);
            if (own.bitOutput != 0) {
                bytes[b].resize(std::size_t{in.width} + 7);
                to[b] = bytes[b].data();
            } else {
                to[b] = row;
            }
        }
        own.kernel(&own, from, to, in.width);
        for (int b = 0; b < bands && own.bitOutput != 0; ++b) {
            ThresholdBytesToBits(
                bytes[b].data(),
                reinterpret_cast<std::uint32_t *>(static_cast<std::uint8_t *>(dst[b]) +
                                                  std::size_t{y} * (out.pitch / 8)),
                in.width, 1);
        }
    }
    return true;
}
