// The GDI layer's area copy (the CopyArea operation of its GC operations).
#pragma once

#include <windows.h>

#include "core/regions/region.h"

struct DrawableHeader;
struct GCRecord;

// Copies the rectangle under the GC's function, plane mask, subwindow mode and composite clip.
// Pixels under other Windows windows are neither read nor written. Returns what graphics
// exposures report (the caller frees it), or null.
[[nodiscard]] Region *WCopyArea(DrawableHeader *source, DrawableHeader *destination, GCRecord *gc,
                                int sourceX, int sourceY, int width, int height, int destinationX,
                                int destinationY);

// Blits each box of the region (destination root or pixmap coordinates) from the source at
// (box + (dx, dy)) with the raster operation; boxes are ordered so that within one surface no
// box reads what an earlier one wrote. The brush for masked operations is selected by the
// caller. sameSurface: the two DCs draw into one surface.
void BlitRegionBoxes(HDC destinationDC, int destinationOffsetX, int destinationOffsetY,
                     HDC sourceDC, int sourceOffsetX, int sourceOffsetY, const Region *region,
                     int dx, int dy, DWORD rop, bool sameSurface);
