// ConvertToIndex: gray or RGB images become colormap pixels, one cell allocated per distinct
// reduced colour. The run-time state is declared here so that the kernels, the colour cache and
// the decomposed allocation can be driven line by line with an allocation routine of a test's
// own (a colormap class this server does not offer, a cache that fills).
#pragma once

#include <cstdint>

#include "core/colormaps/colormap.h"
#include "xie/protocol/xie_flo.h"

struct ConvertToIndexPrivate;
struct ConvertToIndexRun;

// (colormap, red, green, blue in and out, pixel out, client index, run) -> Success or an X
// error code. *pixel comes in as the search hint.
using ToIndexAllocProc = int (*)(ColormapRecord *colormap, std::uint16_t *red, std::uint16_t *green,
                                 std::uint16_t *blue, Pixel *pixel, int client,
                                 ConvertToIndexRun *own);
// Gray and colour paths: one output line from the band lines (already widened).
using ToIndexKernel = void (*)(ConvertToIndexRun *own, void *out, const void *const in[3]);
// Decomposed path: marks the reduced values of one band line.
using ToIndexMarkProc = void (*)(ConvertToIndexRun *own, const void *line, int band);
// Decomposed path: one output line as the OR of the three channel tables.
using ToIndexCombineProc = void (*)(ConvertToIndexRun *own, void *out, const void *const in[3]);

struct ToIndexBand {
    std::uint8_t shift;  // input precision beyond the colormap's bits per RGB value
    std::uint8_t offset; // bit offset within the packed colour (colour table)
    std::uint8_t pixelClass;
    std::uint32_t top;       // largest reduced value: 2^(depth - shift) - 1
    float scale;             // 65535 / ((levels >> shift) - 1)
    std::uint32_t tableSize; // entries of the decomposed channel table
    std::uint32_t *table;    // decomposed channel table
    std::uint8_t *buffer;    // widening buffer, when the band's class is not the common one
    std::uint8_t marked;     // decomposed: every line of the band has been marked
};

enum class ToIndexPath : std::uint8_t { Gray, ColorTable, ColorCache, Decomposed };

struct ConvertToIndexRun {
    ToIndexKernel kernel;       // gray and colour paths
    ToIndexMarkProc mark;       // decomposed path, null once the marking pass is over
    ToIndexCombineProc combine; // decomposed path
    ColormapRecord *colormap;
    XID colormapID;
    int failed; // non-zero (the X error) once an allocation has failed in this run
    int client; // index of the client the cells are allocated for
    ToIndexAllocProc alloc;
    std::uint32_t *cells; // entries + 1 words: use counts, or allocated pixels in order
    std::uint32_t cellCount;
    std::uint32_t entries;
    std::uint32_t substitutions; // nearest-colour cells newly allocated
    std::uint32_t reuses;        // nearest-colour cells the element already held
    std::uint32_t width;
    Pixel fill;
    std::uint32_t masks[3]; // decomposed: red, green, blue masks of the visual
    std::int32_t *direct;   // gray and colour table: reduced colour -> pixel, -1 free
    std::uint32_t directSize;
    std::uint32_t *cache; // colour cache: {key, pixel} pairs
    std::uint32_t cacheWords;
    ToIndexBand band[3];
    ToIndexPath path;
    std::uint8_t bands;
    std::uint8_t mapClass;
    std::uint8_t defaulted;
    std::uint8_t large;
    std::uint8_t common; // BYTE_PIXEL or PAIR_PIXEL
    std::uint8_t outputClass;
    std::uint32_t yields; // the flo's yield count at the last colormap check
};

// The kernels' and tables' set-up of initialize for the definition, input formats (bands 1 or
// 3), output class and technique (defaulted: nearest-colour matching), with allocations for the
// given client. False with failure set to the flo error (FloImplementation or FloAlloc) it
// records. Frees nothing on failure: ConvertToIndexFreeTables does.
bool ConvertToIndexSetup(ConvertToIndexRun *own, const ConvertToIndexPrivate &def,
                         const BandFormat *in, std::uint8_t bands, std::uint8_t outputClass,
                         bool defaulted, Pixel fill, int client, int *failure);
// One output line from one line of each band, widening as the element does.
void ConvertToIndexLine(ConvertToIndexRun *own, void *out, const void *const lines[3]);
// Decomposed path: marking of one band line; the allocation over the marked values; a
// combined output line.
void ConvertToIndexMarkLine(ConvertToIndexRun *own, const void *line, int band);
void ConvertToIndexAllocateTables(ConvertToIndexRun *own);
void ConvertToIndexCombineLine(ConvertToIndexRun *own, void *out, const void *const lines[3]);
// The cells the colour list takes (pixels, in order) into *cells (the run lets go of them) and
// their count; the run's own cell count is left as it was.
void ConvertToIndexTakeCells(ConvertToIndexRun *own, std::uint32_t **cells, std::uint32_t *count);
// Frees every table and buffer of the run (the cell table too, unless taken).
void ConvertToIndexFreeTables(ConvertToIndexRun *own);
// The 16-bit colour component of a reduced value: trunc(scale * c), at most 65535.
[[nodiscard]] std::uint16_t ConvertToIndexComponent(const ToIndexBand &band, std::uint32_t c);
