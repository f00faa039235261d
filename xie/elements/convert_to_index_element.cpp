// ConvertToIndex: constrained gray or RGB images become pixels of a colormap. Each sample is
// first reduced to the colormap's bits per RGB value; each distinct reduced colour is allocated
// once per run and remembered: in a directly indexed table for gray and for RGB of at most 14
// index bits, in a hashed cache with linear probing above that, and in one small table per
// channel for decomposed colormaps, which take the whole image first and allocate one colour
// per step over the used values of all three channels. When the technique was defaulted, a
// full colormap gives the nearest cell instead of the fill pixel. At the end of the run the
// cells go to the element's colour list, and a ColorAlloc event reports a shortfall.
//
// Bounds kept here whatever the image holds: the colour cache's probe wraps round the cache and
// a cache with no empty entry left counts as a failed allocation (the fill pixel); the
// decomposed allocation never writes at or past the cell table's end; every reduced value is
// masked into its table; the colour list never receives more pixels than the run allocated.
#include <cstring>

#include "core/colormaps/color_alloc.h"
#include "core/colormaps/colormap.h"
#include "core/protocol/x_errors.h"
#include "core/resources/resource.h"
#include "xie/elements/convert_to_index.h"
#include "xie/elements/element_define.h"
#include "xie/elements/element_runtime.h"
#include "xie/elements/technique_params.h"
#include "xie/protocol/domains.h"
#include "xie/protocol/line_steps.h"
#include "xie/protocol/xie_codes.h"

namespace {

constexpr std::uint32_t FREE_ENTRY = 0xFFFFFFFFU; // direct table entry without a pixel
constexpr std::uint32_t LIST_FULL = 0xFFFFFFFFU;  // the cell list's closing word
constexpr std::uint32_t CACHE_BYTES_PER_CELL = 472;
constexpr std::uint8_t TRUE_COLOR = 4;

std::uint32_t Reduce(const ToIndexBand &band, std::uint32_t sample) {
    return (sample >> band.shift) & band.top;
}

// --- Use counts of the index colormaps -------------------------------------------------------

// Notes one more use of the pixel by the run. The colour list frees each listed pixel once, so
// a colormap reference taken again for a pixel the run already holds is given back at once.
void CountCell(ConvertToIndexRun *own, Pixel pixel) {
    if (pixel >= own->entries) {
        return;
    }
    if (own->cells[pixel] != 0) {
        Pixel extra = pixel;
        (void)FreeColors(own->colormap, own->client, 1, &extra, 0);
    }
    if (own->cells[pixel] != 0xFFFFFFFFU) {
        ++own->cells[pixel];
    }
}

// --- Allocation routines ---------------------------------------------------------------------

// The explicit technique: one AllocColor.
int AllocOnce(ColormapRecord *colormap, std::uint16_t *red, std::uint16_t *green,
              std::uint16_t *blue, Pixel *pixel, int client, ConvertToIndexRun *own) {
    const int result = AllocColor(colormap, red, green, blue, pixel, client);
    if (result == Success && own->mapClass < TRUE_COLOR) {
        CountCell(own, *pixel);
    }
    return result;
}

// The nearest cell's colour allocated for the client; Success or the X error.
int AllocNearest(ColormapRecord *colormap, std::uint16_t red, std::uint16_t green,
                 std::uint16_t blue, Pixel *pixel, int client, Pixel nearest) {
    ColorRGB colour{};
    const int queried = QueryColors(colormap, 1, &nearest, &colour);
    FreeTemporaryColor(colormap, nearest);
    if (queried != Success) {
        return BadAlloc;
    }
    red = colour.red;
    green = colour.green;
    blue = colour.blue;
    *pixel = nearest;
    return AllocColor(colormap, &red, &green, &blue, pixel, client);
}

Pixel TemporaryNearest(ColormapRecord *colormap, std::uint16_t red, std::uint16_t green,
                       std::uint16_t blue, Pixel hint) {
    ColorItem item{hint, red, green, blue, DoRed | DoGreen | DoBlue, 0};
    AllocTemporaryColor(colormap, &item);
    return item.pixel;
}

// Nearest-colour matching into an index colormap (gray and colour paths).
int MatchIndexed(ColormapRecord *colormap, std::uint16_t *red, std::uint16_t *green,
                 std::uint16_t *blue, Pixel *pixel, int client, ConvertToIndexRun *own,
                 bool colourPath) {
    const std::uint16_t r = *red;
    const std::uint16_t g = *green;
    const std::uint16_t b = *blue;
    const int first = AllocColor(colormap, red, green, blue, pixel, client);
    if (first == Success) {
        CountCell(own, *pixel);
        return Success;
    }
    const Pixel nearest = TemporaryNearest(colormap, r, g, b, 0);
    if (nearest >= own->entries) {
        FreeTemporaryColor(colormap, nearest);
        return first;
    }
    if (own->cells[nearest] != 0) {
        // A cell the run already holds: use it again without another reference. In the cache a
        // colour reused this way takes an entry of its own, so reuse is limited there.
        FreeTemporaryColor(colormap, nearest);
        if (colourPath && own->large != 0 &&
            std::uint64_t{16} * own->reuses >= std::uint64_t{own->cacheWords} * 4) {
            return first;
        }
        ++own->reuses;
        --own->cellCount; // the caller counts it again
        *pixel = nearest;
        return Success;
    }
    const int result = AllocNearest(colormap, r, g, b, pixel, client, nearest);
    if (result != Success) {
        return result;
    }
    ++own->substitutions;
    CountCell(own, *pixel);
    return Success;
}

int ConvertToIndexMatchGray(ColormapRecord *colormap, std::uint16_t *red, std::uint16_t *green,
                            std::uint16_t *blue, Pixel *pixel, int client, ConvertToIndexRun *own) {
    return MatchIndexed(colormap, red, green, blue, pixel, client, own, false);
}

int ConvertToIndexMatchColor(ColormapRecord *colormap, std::uint16_t *red, std::uint16_t *green,
                             std::uint16_t *blue, Pixel *pixel, int client,
                             ConvertToIndexRun *own) {
    return MatchIndexed(colormap, red, green, blue, pixel, client, own, true);
}

// Nearest-colour matching into a decomposed colormap: the allocated pixel, counting a
// substitution when the nearest cell's colour was taken.
int MatchDecomposed(ColormapRecord *colormap, std::uint16_t *red, std::uint16_t *green,
                    std::uint16_t *blue, Pixel *pixel, int client, ConvertToIndexRun *own) {
    const std::uint16_t r = *red;
    const std::uint16_t g = *green;
    const std::uint16_t b = *blue;
    const Pixel hint = *pixel;
    const int first = AllocColor(colormap, red, green, blue, pixel, client);
    if (first == Success) {
        return Success;
    }
    const Pixel nearest = TemporaryNearest(colormap, r, g, b, hint);
    const int result = AllocNearest(colormap, r, g, b, pixel, client, nearest);
    if (result == Success) {
        ++own->substitutions;
    }
    return result;
}

int ConvertToIndexMatchDecomposed(ColormapRecord *colormap, std::uint16_t *red,
                                  std::uint16_t *green, std::uint16_t *blue, Pixel *pixel,
                                  int client, ConvertToIndexRun *own) {
    return MatchDecomposed(colormap, red, green, blue, pixel, client, own);
}

// Gray into a decomposed colormap: the pixels go to the cell list in order, which closes with
// a LIST_FULL word at its end.
int ConvertToIndexMatchGrayDecomposed(ColormapRecord *colormap, std::uint16_t *red,
                                      std::uint16_t *green, std::uint16_t *blue, Pixel *pixel,
                                      int client, ConvertToIndexRun *own) {
    if (own->cellCount >= own->entries || own->cells[own->cellCount] == LIST_FULL) {
        return BadAlloc;
    }
    const int result = MatchDecomposed(colormap, red, green, blue, pixel, client, own);
    if (result == Success) {
        own->cells[own->cellCount] = *pixel;
    }
    return result;
}

// --- Gray and colour kernels -----------------------------------------------------------------

// The pixel of a colour not met before (the fill pixel once an allocation has failed); entry
// receives it on success.
template <typename Entry>
Pixel Allocate(ConvertToIndexRun *own, std::uint16_t red, std::uint16_t green, std::uint16_t blue,
               Entry *entry) {
    if (own->failed != 0) {
        return own->fill;
    }
    Pixel pixel = 0;
    own->failed = own->alloc(own->colormap, &red, &green, &blue, &pixel, own->client, own);
    if (own->failed != Success) {
        return own->fill;
    }
    ++own->cellCount;
    *entry = pixel;
    return pixel;
}

// Allocate for the colour of three reduced band values.
template <typename Entry>
Pixel AllocateColor(ConvertToIndexRun *own, const ToIndexBand *band, std::uint32_t c0,
                    std::uint32_t c1, std::uint32_t c2, Entry *entry) {
    return Allocate(own, ConvertToIndexComponent(band[0], c0), ConvertToIndexComponent(band[1], c1),
                    ConvertToIndexComponent(band[2], c2), entry);
}

// The three source lines of a colour kernel with their bands, kept in locals: byte outputs
// may alias the run's fields, which would be read again per pixel.
template <typename In> struct ThreeBandLine {
    const In *source[3];
    ToIndexBand band[3];

    ThreeBandLine(const ConvertToIndexRun *own, const void *const in[3])
        : source{static_cast<const In *>(in[0]), static_cast<const In *>(in[1]),
                 static_cast<const In *>(in[2])},
          band{own->band[0], own->band[1], own->band[2]} {}

    // Band `b`'s reduced value at pixel `x`.
    std::uint32_t Reduced(int b, std::uint32_t x) const { return Reduce(band[b], source[b][x]); }
};

template <typename In, typename Out>
void GrayKernel(ConvertToIndexRun *own, void *out, const void *const in[3]) {
    const auto *s = static_cast<const In *>(in[0]);
    auto *o = static_cast<Out *>(out);
    // Locals: byte outputs may alias the run's fields, which would be read again per pixel.
    const ToIndexBand band = own->band[0];
    std::uint32_t *const table = reinterpret_cast<std::uint32_t *>(own->direct);
    const std::uint32_t width = own->width;
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint32_t c = Reduce(band, s[x]);
        std::uint32_t pixel = table[c];
        if (pixel == FREE_ENTRY) [[unlikely]] {
            const std::uint16_t v = ConvertToIndexComponent(band, c);
            pixel = Allocate(own, v, v, v, &table[c]);
        }
        o[x] = static_cast<Out>(pixel);
    }
}

template <typename In, typename Out>
void ColorTableKernel(ConvertToIndexRun *own, void *out, const void *const in[3]) {
    const ThreeBandLine<In> line(own, in);
    const ToIndexBand *const band = line.band;
    auto *o = static_cast<Out *>(out);
    std::uint32_t *const table = reinterpret_cast<std::uint32_t *>(own->direct);
    const std::uint32_t width = own->width;
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint32_t c0 = line.Reduced(0, x);
        const std::uint32_t c1 = line.Reduced(1, x);
        const std::uint32_t c2 = line.Reduced(2, x);
        const std::uint32_t index = (c2 << band[2].offset) | (c1 << band[1].offset) | c0;
        std::uint32_t pixel = table[index];
        if (pixel == FREE_ENTRY) [[unlikely]] {
            pixel = AllocateColor(own, band, c0, c1, c2, &table[index]);
        }
        o[x] = static_cast<Out>(pixel);
    }
}

// The cache key of three byte values: never 0.
constexpr std::uint32_t CacheKey(std::uint32_t c0, std::uint32_t c1, std::uint32_t c2) {
    return c0 | c1 << 8 | c2 << 16 | 1U << 24;
}

// The colour cache: 2-word entries {key, pixel}, key 0 empty. The probe starts at a word
// spread by the three values, steps entry by entry and wraps at the cache's end; after one
// full round without the key or an empty entry the colour cannot be kept and counts as a
// failed allocation.
Pixel CacheLookup(ConvertToIndexRun *own, std::uint32_t c0, std::uint32_t c1, std::uint32_t c2) {
    const std::uint32_t key = CacheKey(c0, c1, c2);
    const std::uint32_t words = own->cacheWords;
    std::uint32_t at = 38 * c0 + 46 * c1 + 34 * c2;
    if (at >= words) [[unlikely]] {
        at %= words; // a colormap of fewer than 255 entries
    }
    for (std::uint32_t probes = words / 2; probes != 0; --probes) {
        std::uint32_t *entry = own->cache + at;
        if (entry[0] == key) {
            return entry[1];
        }
        if (entry[0] == 0) {
            const Pixel pixel = AllocateColor(own, own->band, c0, c1, c2, &entry[1]);
            if (own->failed == Success) {
                entry[0] = key;
            }
            return pixel;
        }
        at += 2;
        if (at >= words) {
            at = 0;
        }
    }
    if (own->failed == Success) {
        own->failed = BadAlloc;
    }
    return own->fill;
}

template <typename In, typename Out>
void ColorCacheKernel(ConvertToIndexRun *own, void *out, const void *const in[3]) {
    const ThreeBandLine<In> line(own, in);
    auto *o = static_cast<Out *>(out);
    const std::uint32_t width = own->width;
    // Neighbouring pixels often share a colour: the last one found is kept.
    std::uint32_t lastKey = 0;
    Pixel lastPixel = 0;
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint32_t c0 = line.Reduced(0, x) & 0xFF;
        const std::uint32_t c1 = line.Reduced(1, x) & 0xFF;
        const std::uint32_t c2 = line.Reduced(2, x) & 0xFF;
        const std::uint32_t key = CacheKey(c0, c1, c2);
        if (key != lastKey) {
            // Its answer cannot change: entries stay, and so does a failure.
            lastPixel = CacheLookup(own, c0, c1, c2);
            lastKey = key;
        }
        o[x] = static_cast<Out>(lastPixel);
    }
}

// --- Decomposed kernels ----------------------------------------------------------------------

template <typename In> void MarkKernel(ConvertToIndexRun *own, const void *line, int b) {
    const auto *s = static_cast<const In *>(line);
    const ToIndexBand band = own->band[b];
    const std::uint32_t width = own->width;
    for (std::uint32_t x = 0; x < width; ++x) {
        band.table[Reduce(band, s[x])] = 1;
    }
}

template <typename In, typename Out>
void CombineKernel(ConvertToIndexRun *own, void *out, const void *const in[3]) {
    const ThreeBandLine<In> line(own, in);
    const ToIndexBand *const band = line.band;
    auto *o = static_cast<Out *>(out);
    const std::uint32_t width = own->width;
    for (std::uint32_t x = 0; x < width; ++x) {
        o[x] =
            static_cast<Out>(band[0].table[line.Reduced(0, x)] | band[1].table[line.Reduced(1, x)] |
                             band[2].table[line.Reduced(2, x)]);
    }
}

using std::uint16_t;
using std::uint32_t;
using std::uint8_t;

constexpr ToIndexMarkProc ConvertToIndexMarkBytes = MarkKernel<uint8_t>;
constexpr ToIndexMarkProc ConvertToIndexMarkPairs = MarkKernel<uint16_t>;

// Kernels by output class (byte, pair, quad) and common class (byte, pair).
constexpr ToIndexKernel GrayKernels[3][2] = {
    {GrayKernel<uint8_t, uint8_t>,  GrayKernel<uint16_t, uint8_t> },
    {GrayKernel<uint8_t, uint16_t>, GrayKernel<uint16_t, uint16_t>},
    {GrayKernel<uint8_t, uint32_t>, GrayKernel<uint16_t, uint32_t>}
};
constexpr ToIndexCombineProc CombineKernels[3][2] = {
    {CombineKernel<uint8_t, uint8_t>,  CombineKernel<uint16_t, uint8_t> },
    {CombineKernel<uint8_t, uint16_t>, CombineKernel<uint16_t, uint16_t>},
    {CombineKernel<uint8_t, uint32_t>, CombineKernel<uint16_t, uint32_t>}
};
// The colour kernels write no quad output.
constexpr ToIndexKernel ColorTableKernels[3][2] = {
    {ColorTableKernel<uint8_t, uint8_t>,                   ColorTableKernel<uint16_t, uint8_t>},
    {ColorTableKernel<uint8_t,                uint16_t>,                                          ColorTableKernel<uint16_t, uint16_t>},
    {nullptr,nullptr}
};
constexpr ToIndexKernel ColorCacheKernels[3][2] = {
    {ColorCacheKernel<uint8_t, uint8_t>,                   ColorCacheKernel<uint16_t, uint8_t>},
    {ColorCacheKernel<uint8_t,                uint16_t>,                                          ColorCacheKernel<uint16_t, uint16_t>},
    {nullptr,nullptr}
};

// The row of an output class in the tables above; -1 for a class without kernels.
int OutputRow(std::uint8_t outputClass) {
    switch (outputClass) {
    case BYTE_PIXEL:
        return 0;
    case PAIR_PIXEL:
        return 1;
    case QUAD_PIXEL:
        return 2;
    default:
        return -1;
    }
}

// The band's line in the common class: the line itself, or the band's buffer filled from it.
const void *ConvertToIndexWiden(const void *line, ConvertToIndexRun *own, int b) {
    ToIndexBand &band = own->band[b];
    if (band.buffer == nullptr) {
        return line;
    }
    const std::uint32_t width = own->width;
    if (band.pixelClass == BIT_PIXEL) {
        ExpandBitsToBytes(static_cast<const std::uint32_t *>(line), band.buffer, width, 0, 1);
        if (own->common == BYTE_PIXEL) {
            return band.buffer;
        }
        // Bytes to pairs from the end, so that the bytes are read before they are overwritten.
        auto *pairs = reinterpret_cast<std::uint16_t *>(band.buffer);
        for (std::uint32_t x = width; x-- > 0;) {
            pairs[x] = band.buffer[x];
        }
        return band.buffer;
    }
    const auto *bytes = static_cast<const std::uint8_t *>(line);
    auto *pairs = reinterpret_cast<std::uint16_t *>(band.buffer);
    for (std::uint32_t x = 0; x < width; ++x) {
        pairs[x] = bytes[x];
    }
    return band.buffer;
}

std::uint32_t BitsOf(std::uint32_t top) {
    std::uint32_t bits = 0;
    while (bits < 32 && (top >> bits) != 0) {
        ++bits;
    }
    return bits;
}

} // namespace

// --- Set-up, lines and hand-over -------------------------------------------------------------

std::uint16_t ConvertToIndexComponent(const ToIndexBand &band, std::uint32_t c) {
    const float v = band.scale * static_cast<float>(c);
    // A sample beyond the band's levels (Blend and Geometry can leave one) gives the brightest.
    return v >= 65535.0F ? std::uint16_t{65535} : static_cast<std::uint16_t>(v);
}

bool ConvertToIndexSetup(ConvertToIndexRun *own, const ConvertToIndexPrivate &def,
                         const BandFormat *in, std::uint8_t bands, std::uint8_t outputClass,
                         bool defaulted, Pixel fill, int client, int *failure) {
    const std::uint32_t yields = own->yields;
    *own = ConvertToIndexRun{};
    own->yields = yields;
    own->colormap = def.colormap;
    own->mapClass = def.mapClass;
    own->entries = def.entries;
    own->fill = fill;
    own->client = client;
    own->width = in[0].width;
    own->bands = bands;
    own->defaulted = defaulted ? 1 : 0;
    own->outputClass = outputClass;
    own->masks[0] = def.redMask;
    own->masks[1] = def.greenMask;
    own->masks[2] = def.blueMask;
    *failure = xieErrNoFloImplementation;
    if (bands != 1 && bands != 3) {
        return false;
    }
    std::uint8_t common = BYTE_PIXEL;
    for (int b = 0; b < bands; ++b) {
        if (in[b].pixelClass > PAIR_PIXEL || in[b].pixelClass < BIT_PIXEL) {
            return false;
        }
        if (in[b].pixelClass == PAIR_PIXEL) {
            common = PAIR_PIXEL;
        }
    }
    own->common = common;
    const int row = OutputRow(outputClass);
    const int column = common == BYTE_PIXEL ? 0 : 1;
    const bool decomposed = bands == 3 && def.mapClass >= TRUE_COLOR;
    if (row < 0) {
        return false;
    }
    if (bands == 1) {
        own->path = ToIndexPath::Gray;
        own->kernel = GrayKernels[row][column];
    } else if (decomposed) {
        own->path = ToIndexPath::Decomposed;
        own->mark = common == BYTE_PIXEL ? ConvertToIndexMarkBytes : ConvertToIndexMarkPairs;
        own->combine = CombineKernels[row][column];
        if (own->combine == nullptr) {
            return false;
        }
    } else {
        own->path = ToIndexPath::ColorTable; // or the cache, by the index bits below
    }
    *failure = xieErrNoFloAlloc;
    own->cells = static_cast<std::uint32_t *>(
        XieCalloc((std::size_t{own->entries} + 1) * sizeof(std::uint32_t)));
    if (own->cells == nullptr) {
        return false;
    }
    const std::size_t elementSize = common == BYTE_PIXEL ? 1 : 2;
    std::uint32_t totalBits = 0;
    for (int b = 0; b < bands; ++b) {
        ToIndexBand &band = own->band[b];
        band.pixelClass = in[b].pixelClass;
        if (band.pixelClass != common) {
            band.buffer =
                static_cast<std::uint8_t *>(XieMalloc((std::size_t{own->width} + 7) * elementSize));
            if (band.buffer == nullptr) {
                return false;
            }
        }
        const std::uint32_t depth = in[b].pixelClass == BIT_PIXEL ? 1 : in[b].depth;
        band.shift = static_cast<std::uint8_t>(depth > def.bitsPerRGB ? depth - def.bitsPerRGB : 0);
        const std::uint32_t bits = depth - band.shift;
        band.top = bits >= 32 ? 0xFFFFFFFFU : (1U << bits) - 1;
        const std::uint64_t levels = in[b].levels == 0 ? std::uint64_t{1} << 32 : in[b].levels;
        const std::uint64_t reduced = levels >> band.shift;
        band.scale = reduced > 1 ? 65535.0F / static_cast<float>(reduced - 1) : 0.0F;
        band.offset = static_cast<std::uint8_t>(totalBits);
        totalBits += BitsOf(band.top);
    }
    if (own->path == ToIndexPath::Gray) {
        own->directSize = own->band[0].top + 1;
    } else if (own->path == ToIndexPath::Decomposed) {
        for (int b = 0; b < 3; ++b) {
            ToIndexBand &band = own->band[b];
            band.tableSize = band.top + 1;
            band.table = static_cast<std::uint32_t *>(
                XieCalloc(std::size_t{band.tableSize} * sizeof(std::uint32_t)));
            if (band.table == nullptr) {
                return false;
            }
        }
    } else if (totalBits > 14) {
        own->path = ToIndexPath::ColorCache;
        own->large = 1;
        own->kernel = ColorCacheKernels[row][column];
        own->cacheWords = (own->entries + 1) * (CACHE_BYTES_PER_CELL / 4);
        own->cache = static_cast<std::uint32_t *>(
            XieCalloc(std::size_t{own->cacheWords} * sizeof(std::uint32_t)));
        if (own->cache == nullptr) {
            return false;
        }
    } else {
        own->path = ToIndexPath::ColorTable;
        own->kernel = ColorTableKernels[row][column];
        own->directSize = 1U << totalBits;
    }
    if (own->directSize != 0) {
        own->direct = static_cast<std::int32_t *>(
            XieMalloc(std::size_t{own->directSize} * sizeof(std::int32_t)));
        if (own->direct == nullptr) {
            return false;
        }
        std::memset(own->direct, 0xFF, std::size_t{own->directSize} * sizeof(std::int32_t));
    }
    if (own->path != ToIndexPath::Decomposed && own->kernel == nullptr) {
        *failure = xieErrNoFloImplementation;
        return false;
    }
    if (!defaulted) {
        own->alloc = AllocOnce;
    } else if (own->path == ToIndexPath::Gray) {
        if (def.mapClass < TRUE_COLOR) {
            own->alloc = ConvertToIndexMatchGray;
        } else {
            own->alloc = ConvertToIndexMatchGrayDecomposed;
            own->cells[own->entries] = LIST_FULL;
        }
    } else if (own->path == ToIndexPath::Decomposed) {
        own->alloc = ConvertToIndexMatchDecomposed;
    } else {
        own->alloc = ConvertToIndexMatchColor;
    }
    *failure = 0;
    return true;
}

void ConvertToIndexLine(ConvertToIndexRun *own, void *out, const void *const lines[3]) {
    const void *in[3] = {};
    for (int b = 0; b < own->bands; ++b) {
        in[b] = ConvertToIndexWiden(lines[b], own, b);
    }
    own->kernel(own, out, in);
}

void ConvertToIndexMarkLine(ConvertToIndexRun *own, const void *line, int band) {
    own->mark(own, ConvertToIndexWiden(line, own, band), band);
}

void ConvertToIndexCombineLine(ConvertToIndexRun *own, void *out, const void *const lines[3]) {
    const void *in[3] = {};
    for (int b = 0; b < 3; ++b) {
        in[b] = ConvertToIndexWiden(lines[b], own, b);
    }
    own->combine(own, out, in);
}

// One colour per step from the next used value of every channel at once; the channel tables
// then hold each used value's part of the pixel. The pixels go to the cell table in order; once
// it holds entries + 1 of them the run counts as failed and later steps take the fill pixel.
void ConvertToIndexAllocateTables(ConvertToIndexRun *own) {
    std::uint32_t position[3];
    std::uint16_t component[3] = {};
    bool finished[3];
    auto next = [own](int b, std::uint32_t from) {
        const ToIndexBand &band = own->band[b];
        while (from < band.tableSize && band.table[from] == 0) {
            ++from;
        }
        return from;
    };
    for (int b = 0; b < 3; ++b) {
        position[b] = next(b, 0);
        finished[b] = position[b] >= own->band[b].tableSize;
    }
    while (!finished[0] || !finished[1] || !finished[2]) {
        for (int b = 0; b < 3; ++b) {
            if (!finished[b]) {
                component[b] = ConvertToIndexComponent(own->band[b], position[b]);
            }
        }
        Pixel word = own->fill;
        if (own->failed == Success && own->cellCount > own->entries) {
            own->failed = BadAlloc;
        }
        if (own->failed == Success) {
            std::uint16_t red = component[0];
            std::uint16_t green = component[1];
            std::uint16_t blue = component[2];
            Pixel pixel = 0;
            own->failed = own->alloc(own->colormap, &red, &green, &blue, &pixel, own->client, own);
            if (own->failed == Success) {
                own->cells[own->cellCount++] = pixel;
                word = pixel;
                if (own->cellCount > own->entries) {
                    own->failed = BadAlloc;
                }
            }
        }
        for (int b = 0; b < 3; ++b) {
            if (!finished[b]) {
                ToIndexBand &band = own->band[b];
                band.table[position[b]] = word & own->masks[b];
                position[b] = next(b, position[b] + 1);
                finished[b] = position[b] >= band.tableSize;
            }
        }
    }
}

void ConvertToIndexTakeCells(ConvertToIndexRun *own, std::uint32_t **cells, std::uint32_t *count) {
    *cells = nullptr;
    *count = 0;
    if (own->cells == nullptr) {
        return;
    }
    std::uint32_t n = 0;
    if (own->mapClass < TRUE_COLOR) {
        for (std::uint32_t pixel = 0; pixel < own->entries; ++pixel) {
            if (own->cells[pixel] != 0) {
                own->cells[n++] = pixel;
            }
        }
    } else if (own->path == ToIndexPath::Gray && own->defaulted == 0) {
        // The direct table holds the pixels; the list is made to their number.
        const auto *table = reinterpret_cast<const std::uint32_t *>(own->direct);
        std::uint32_t held = 0;
        for (std::uint32_t i = 0; i < own->directSize; ++i) {
            held += table[i] != FREE_ENTRY ? 1 : 0;
        }
        if (held > own->entries + 1) {
            auto *bigger =
                static_cast<std::uint32_t *>(XieRealloc(own->cells, std::size_t{held} * 4));
            if (bigger == nullptr) {
                // Without room the cells cannot be listed; they go back now.
                for (std::uint32_t i = 0; i < own->directSize; ++i) {
                    Pixel pixel = table[i];
                    if (pixel != FREE_ENTRY) {
                        (void)FreeColors(own->colormap, own->client, 1, &pixel, 0);
                    }
                }
                held = 0;
            } else {
                own->cells = bigger;
            }
        }
        for (std::uint32_t i = 0; i < own->directSize && n < held; ++i) {
            if (table[i] != FREE_ENTRY) {
                own->cells[n++] = table[i];
            }
        }
    } else {
        n = own->cellCount < own->entries + 1 ? own->cellCount : own->entries + 1;
    }
    if (n != 0) {
        *cells = own->cells;
        *count = n;
    } else {
        XieFree(own->cells);
    }
    own->cells = nullptr;
}

void ConvertToIndexFreeTables(ConvertToIndexRun *own) {
    own->cells = static_cast<std::uint32_t *>(XieFree(own->cells));
    own->direct = static_cast<std::int32_t *>(XieFree(own->direct));
    own->cache = static_cast<std::uint32_t *>(XieFree(own->cache));
    for (ToIndexBand &band : own->band) {
        band.table = static_cast<std::uint32_t *>(XieFree(band.table));
        band.buffer = static_cast<std::uint8_t *>(XieFree(band.buffer));
    }
}

// --- The element -----------------------------------------------------------------------------

namespace {

ConvertToIndexRun *RunOf(ElementPtr element) {
    return static_cast<ConvertToIndexRun *>(element->runtime->privateArea);
}

// Between runs of the scheduler the colormap may have been freed (or the flo's client gone);
// each resumed run checks it again before any cell is allocated.
bool ColormapCheck(PhotofloPtr flo, ElementPtr element, ConvertToIndexRun *own) {
    const std::uint32_t yields = flo->floTex->yields;
    if (yields == own->yields) {
        return true;
    }
    own->yields = yields;
    if (LiveClient(flo->runClient) &&
        LookupIDByType(own->colormapID, RT_COLORMAP) == static_cast<void *>(own->colormap)) {
        return true;
    }
    (void)RecordFloResourceError(flo, element, xieErrNoFloColormap, own->colormapID);
    return false;
}

int ConvertToIndexActivateLines(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    ConvertToIndexRun *own = RunOf(element);
    if (!ColormapCheck(flo, element, own)) {
        return 0;
    }
    BandRec *in = rt->receptor[0].band;
    BandRec *out = &rt->emitter[0];
    std::uint8_t *dst = CurrentOutputLine(flo, rt, out);
    const void *src[3] = {};
    bool ready = dst != nullptr;
    for (int b = 0; b < own->bands && ready; ++b) {
        src[b] = CurrentSourceLine(flo, rt, &in[b]);
        ready = src[b] != nullptr;
    }
    while (ready && !FloError(flo)) {
        ConvertToIndexLine(own, dst, src);
        dst = NextOutputLine(flo, rt, out);
        ready = dst != nullptr;
        for (int b = 0; b < own->bands; ++b) {
            src[b] = NextSourceLine(flo, rt, &in[b]);
            ready = ready && src[b] != nullptr;
        }
    }
    for (int b = 0; b < own->bands; ++b) {
        flo->stripVec->freeInput(flo, rt, &in[b]);
    }
    return FloError(flo) ? 0 : 1;
}

// Stops the scheduler from waking the element for a band whose lines it has all seen.
void WaitForLine(RuntimePtr rt, BandRec *in, int b, std::uint32_t threshold) {
    in->threshold = threshold;
    const auto bit = static_cast<std::uint8_t>(1U << b);
    Receptor &receptor = rt->receptor[0];
    receptor.ready = static_cast<std::uint8_t>(in->available >= threshold ? receptor.ready | bit
                                                                          : receptor.ready & ~bit);
}

int ConvertToIndexActivateDecomposed(PhotofloPtr flo, ElementPtr element, RuntimePtr rt) {
    ConvertToIndexRun *own = RunOf(element);
    BandRec *in = rt->receptor[0].band;
    if (own->mark != nullptr) {
        bool all = true;
        for (int b = 0; b < 3; ++b) {
            if (own->band[b].marked != 0) {
                continue;
            }
            BandRec *band = &in[b];
            std::uint8_t *src = CurrentSourceLine(flo, rt, band);
            while (src != nullptr) {
                ConvertToIndexMarkLine(own, src, b);
                ++band->current;
                src = flo->stripVec->mapAvailableUnits(flo, rt, band, 1, false);
            }
            if (FloError(flo)) {
                return 0;
            }
            if (band->final != 0 && band->current >= band->maxGlobal) {
                own->band[b].marked = 1;
                WaitForLine(rt, band, b, band->available + 1);
            } else {
                WaitForLine(rt, band, b, band->current - band->minGlobal + 1);
                all = false;
            }
        }
        if (!all) {
            return 1;
        }
        own->mark = nullptr;
        if (!ColormapCheck(flo, element, own)) {
            return 0;
        }
        ConvertToIndexAllocateTables(own);
        for (int b = 0; b < 3; ++b) {
            in[b].threshold = 1;
            (void)FirstSourceLine(flo, rt, &in[b]);
        }
    }
    BandRec *out = &rt->emitter[0];
    std::uint8_t *dst = CurrentOutputLine(flo, rt, out);
    const void *src[3] = {};
    bool ready = dst != nullptr;
    for (int b = 0; b < 3 && ready; ++b) {
        src[b] = CurrentSourceLine(flo, rt, &in[b]);
        ready = src[b] != nullptr;
    }
    while (ready && !FloError(flo)) {
        ConvertToIndexCombineLine(own, dst, src);
        dst = NextOutputLine(flo, rt, out);
        ready = dst != nullptr;
        for (int b = 0; b < 3; ++b) {
            src[b] = NextSourceLine(flo, rt, &in[b]);
            ready = ready && src[b] != nullptr;
        }
    }
    for (int b = 0; b < 3; ++b) {
        flo->stripVec->freeInput(flo, rt, &in[b]);
    }
    return FloError(flo) ? 0 : 1;
}

int ConvertToIndexCreate(PhotofloPtr flo, ElementPtr element) {
    const auto *def = PrivateOf<ConvertToIndexPrivate>(element);
    const bool decomposed = element->inputs[0].bands == 3 && def->mapClass >= TRUE_COLOR;
    // The decomposed path marks whichever band has lines; the others take lines of all bands.
    return AllocElementPrivate(flo, element, sizeof(ConvertToIndexRun), false, !decomposed);
}

int ConvertToIndexInitialize(PhotofloPtr flo, ElementPtr element) {
    ConvertToIndexRun *own = RunOf(element);
    const auto *def = PrivateOf<ConvertToIndexPrivate>(element);
    const auto *params = static_cast<const ColorAllocAllBlock *>(element->techniqueParams);
    const ClientPtr client =
        def->list != nullptr && def->list->client != nullptr ? def->list->client : flo->runClient;
    own->yields = flo->floTex->yields;
    int failure = 0;
    const bool ok = ConvertToIndexSetup(
        own, *def, element->inputs[0].format, element->inputs[0].bands,
        element->format[0].pixelClass, params == nullptr || params->defaulted != 0,
        params != nullptr ? params->fill : 0, client->index, &failure);
    own->colormapID = RawElement<wire::xie::FloConvertToIndex>(element).colormap;
    if (!ok) {
        return RecordElementFloError(flo, element, failure);
    }
    element->ops.activate = own->path == ToIndexPath::Decomposed ? ConvertToIndexActivateDecomposed
                                                                 : ConvertToIndexActivateLines;
    return InitReceptors(flo, element, 0, 1) != 0 && InitEmitter(flo, element, 0, -1) != 0 ? 1 : 0;
}

void SendColorAlloc(PhotofloPtr flo, ElementPtr element, const ConvertToIndexRun *own,
                    XID colormap) {
    wire::xie::ColorAllocEvent event{};
    event.colormap = colormap;
    event.colorAllocTechnique = RawElement<wire::xie::FloConvertToIndex>(element).colorAlloc;
    event.data = own->cellCount - own->substitutions;
    if (own->failed == Success) {
        event.data += (own->reuses + own->substitutions) << 16;
    }
    SendElementEvent(flo, element, xieEvnOffColorAlloc, event);
}

int ConvertToIndexReset(PhotofloPtr flo, ElementPtr element) {
    if (element->runtime == nullptr || element->runtime->privateArea == nullptr) {
        return 1;
    }
    ConvertToIndexRun *own = RunOf(element);
    auto *def = PrivateOf<ConvertToIndexPrivate>(element);
    ColorListRec *list = def->list;
    XID colormap = own->colormapID;
    if (list != nullptr && own->cells != nullptr) {
        // A colormap freed (or replaced) meanwhile took the cells with it.
        const bool alive =
            LookupIDByType(own->colormapID, RT_COLORMAP) == static_cast<void *>(own->colormap) &&
            list->map == own->colormap;
        if (alive) {
            list->cells = static_cast<std::uint32_t *>(XieFree(list->cells));
            ConvertToIndexTakeCells(own, &list->cells, &list->cellCount);
            colormap = list->mapID;
        } else {
            list->cells = static_cast<std::uint32_t *>(XieFree(list->cells));
            list->cellCount = 0;
            list->map = nullptr;
            list->mapID = 0;
        }
    }
    const auto notify = RawElement<wire::xie::FloConvertToIndex>(element).notify;
    if (notify != 0 && !FloError(flo) && (flo->flags & FLO_ABORTED) == 0 &&
        (own->failed != Success || own->substitutions != 0 || own->reuses != 0)) {
        SendColorAlloc(flo, element, own, colormap);
    }
    if (list == nullptr && own->cells != nullptr && own->mapClass < TRUE_COLOR &&
        LookupIDByType(own->colormapID, RT_COLORMAP) == static_cast<void *>(own->colormap)) {
        // No list to take the cells: they go back to the colormap.
        std::uint32_t *cells = nullptr;
        std::uint32_t count = 0;
        ConvertToIndexTakeCells(own, &cells, &count);
        (void)FreeColors(own->colormap, own->client, static_cast<int>(count), cells, 0);
        XieFree(cells);
    }
    ConvertToIndexFreeTables(own);
    own->cellCount = 0;
    own->failed = Success;
    own->substitutions = 0;
    own->reuses = 0;
    ResetReceptors(element);
    ResetEmitter(element);
    return 1;
}

void ReleaseTables(ElementPtr element) {
    ConvertToIndexFreeTables(RunOf(element));
}

constexpr ElementOps ConvertToIndexVector =
    ElementVector(ConvertToIndexCreate, ConvertToIndexInitialize, nullptr, ConvertToIndexReset,
                  DestroyReleasing<ReleaseTables>);

} // namespace

int AnalyzeConvertToIndex(PhotofloPtr flo, ElementPtr element) {
    const auto e = RawElement<wire::xie::FloConvertToIndex>(element);
    if (element->technique == nullptr || element->technique->number != 2) {
        return RecordFloTechniqueError(flo, element, 2, e.colorAlloc, e.lenParams);
    }
    return AnalyzeWith<ConvertToIndexVector>(flo, element);
}
