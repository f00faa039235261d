// The device contexts of copies and image reads.
//
// Coordinates inside the copy and image operations are root coordinates for windows and pixmap
// coordinates for pixmaps; a DC's offsets turn them into DC coordinates.
#pragma once

#include <windows.h>

struct DrawableHeader;

// The DC of a drawable for a copy: a window's cached DC (the desktop's whole-screen DC under
// IncludeInferiors outside single-window mode), its offsets minus the Windows window's packed
// origin; with resetClip its clip region removed. A pixmap's memory DC clipped to its bitmap,
// offsets 0. Null when the window has no Windows window or no DC can be had. On a palette
// display the server's palette (the monochrome one for depth 1) is selected.
[[nodiscard]] HDC GetCopyDC(DrawableHeader *drawable, int *offsetX, int *offsetY,
                            bool includeInferiors, bool resetClip);
// Gives the DC back (null is ignored).
void ReleaseCopyDC(DrawableHeader *drawable, HDC dc);
