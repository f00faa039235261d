// Colour cells: allocation (read-only cells, writable cells and planes, temporary colours),
// freeing, storing and querying, per visual class, and the colormap-entry resource that
// releases a client's cells in a colormap it does not own. Every colour passes through the
// screen's ResolveColor; every cell change reaches the device through ScreenStoreColors.
#pragma once

#include <cstdint>

#include "core/client.h"
#include "core/colormaps/colormap.h"

// The RT_CMAPENTRY record: the client holds cells in the colormap mid.
struct ColormapEntryResource {
    XID mid;
    int client;
};

// One 16-bit colour of a query.
struct ColorRGB {
    std::uint16_t red;
    std::uint16_t green;
    std::uint16_t blue;
    std::uint16_t pad;
};

using ColorMatchProc = bool (*)(const ColorEntry *cell, const ColorItem *colour);
[[nodiscard]] bool MatchAllChannels(const ColorEntry *cell, const ColorItem *colour);
[[nodiscard]] bool MatchRedChannel(const ColorEntry *cell, const ColorItem *colour);
[[nodiscard]] bool MatchGreenChannel(const ColorEntry *cell, const ColorItem *colour);
[[nodiscard]] bool MatchBlueChannel(const ColorEntry *cell, const ColorItem *colour);

// The index of the cell of cells[0..count) nearest to the colour (exact sum of squared
// differences of the channel's components); the lowest index of equally near ones; 0 without
// cells.
[[nodiscard]] Pixel FindBestPixel(const ColorEntry *cells, int count, const ColorItem *colour,
                                  ColorChannel channel);
// A read-only cell of the colour (an existing one the predicate accepts, else a free one),
// searched from *pixel (a table index) with wrap-around; *pixel becomes the pixel (shifted to
// the channel's place). client -1 takes a temporary cell. Success or BadAlloc.
[[nodiscard]] int FindColor(ColormapRecord *colormap, ColorEntry *cells, int count,
                            const ColorItem *colour, Pixel *pixel, ColorChannel channel,
                            int client, ColorMatchProc match);

// AllocColor: a read-only cell nearest to (or exactly of) the colour; the components come back
// as the cell's colour, *pixel in is the search hint. Success or BadAlloc.
[[nodiscard]] int AllocColor(ColormapRecord *colormap, std::uint16_t *red, std::uint16_t *green,
                             std::uint16_t *blue, Pixel *pixel, int client);
// A temporary cell (no client holds it) of the item's colour, or the nearest cell; sets the
// item's pixel. FreeTemporaryColor frees the temporary cells the pixel addresses.
void AllocTemporaryColor(ColormapRecord *colormap, ColorItem *item);
void FreeTemporaryColor(ColormapRecord *colormap, Pixel pixel);

// colors writable cells times 2^planes: pixels gets colors entries, masks planes entries.
// Success or BadAlloc.
[[nodiscard]] int AllocColorCells(int client, ColormapRecord *colormap, int colors, int planes,
                                  bool contiguous, Pixel *pixels, Pixel *masks);
// colors writable cells with red, green and blue planes: pixels gets colors entries. Success
// or BadAlloc.
[[nodiscard]] int AllocColorPlanes(int client, ColormapRecord *colormap, int colors, int red,
                                   int green, int blue, bool contiguous, Pixel *pixels,
                                   Pixel *redMask, Pixel *greenMask, Pixel *blueMask);

// Frees the client's cells pixels[i] | every combination of mask's bits. Success, BadAccess
// or BadValue (the last error met; the others are still freed), value in serverErrorValue.
// While a proxy holds the colormap the pixels are sorted in place.
[[nodiscard]] int FreeColors(ColormapRecord *colormap, int client, int count, Pixel *pixels,
                             Pixel mask);
// Stores the items' flagged components into writable cells. The list is rewritten: the
// accepted items, resolved and completed, move to its front. Success, BadAccess or BadValue
// (the last error; the other items are still stored), value in serverErrorValue.
[[nodiscard]] int StoreColors(ColormapRecord *colormap, int count, ColorItem *items);
// The colours of the pixels into colours[0..count). Success or BadValue (the last error; the
// other pixels are still answered), value in serverErrorValue.
[[nodiscard]] int QueryColors(ColormapRecord *colormap, int count, const Pixel *pixels,
                              ColorRGB *colours);

// Releases every cell the client holds in the colormap and empties its lists.
void ReleaseClientPixels(ColormapRecord *colormap, int client);
// Drops one reference of the cell (freeing it at the last).
void ReleaseCell(ColormapRecord *colormap, Pixel index, ColorChannel channel);
// The delete function of RT_CMAPENTRY (declared in core/resources/resource.h).
int DeleteColormapEntryResource(void *value, XID id);
