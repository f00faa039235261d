// The device contexts of copies and images, and the clip they draw through.
//
// Coordinates inside the copy and image operations are root coordinates for windows and pixmap
// coordinates for pixmaps; a DC's offsets turn them into DC coordinates.
#pragma once

#include <windows.h>

#include "core/regions/region.h"

struct DrawableHeader;
struct GCRecord;

// The DC of a drawable for a copy: a window's cached DC (the desktop's whole-screen DC under
// IncludeInferiors outside single-window mode), its offsets minus the Windows window's packed
// origin; with resetClip its clip region removed. A pixmap's memory DC clipped to its bitmap,
// offsets 0. Null when the window has no Windows window or no DC can be had. On a palette
// display the server's palette (the monochrome one for depth 1) is selected.
[[nodiscard]] HDC GetCopyDC(DrawableHeader *drawable, int *offsetX, int *offsetY,
                            bool includeInferiors, bool resetClip);
// Gives the DC back (null is ignored).
void ReleaseCopyDC(DrawableHeader *drawable, HDC dc);

// The GC's composite clip for the drawable as a new region (root coordinates for a window: its
// clip list, or everything not clipped by children under IncludeInferiors; pixmap coordinates
// for a pixmap: its box), cut by a client clip region. The caller frees it; null without
// memory.
[[nodiscard]] Region *NewCompositeClip(DrawableHeader *drawable, GCRecord *gc);
// A GDI region of the region's boxes moved by (dx, dy), or null. The caller deletes it.
[[nodiscard]] HRGN RegionToGdiRegion(const Region *region, int dx, int dy);

// The GDI colour of a pixel of a GC of the depth: black or white below depth 2, the palette
// index on a palette display, else the pixel itself.
[[nodiscard]] COLORREF CopyPixelColour(std::uint32_t pixel, int depth);
// The pixel bits of a depth (all 24 colour bits from depth 24 up).
[[nodiscard]] std::uint32_t DepthBits(int depth);
// The raster operation applying the GC function to source and destination; under a partial
// plane mask the masked form, where the selected brush (the plane mask as a colour) is set.
[[nodiscard]] DWORD SourceRop3(int function);
[[nodiscard]] DWORD MaskedSourceRop(int function);
