// Plane copies: CopyPlane (a GC operation), the copy of a bitmap drawn in the GC's foreground
// and background, and the extraction of a drawable's pixels or one plane into a pixmap.
#pragma once

#include <cstdint>

#include <windows.h>

#include "core/regions/region.h"

struct DrawableHeader;
struct GCRecord;
struct PixmapRecord;

// The CopyPlane operation: set bits of the source's plane draw the GC's foreground, clear bits
// its background. Returns what graphics exposures report, or null.
[[nodiscard]] Region *WCopyPlane(DrawableHeader *source, DrawableHeader *destination,
                                 GCRecord *gc, int sourceX, int sourceY, int width, int height,
                                 int destinationX, int destinationY, std::uint32_t plane);
// Draws a rectangle of a depth-1 pixmap into the destination in the GC's colours, function,
// plane mask and composite clip; with handleExposures returns the copy's exposures.
[[nodiscard]] Region *CopyPlaneFromBitmap(PixmapRecord *source, DrawableHeader *destination,
                                          GCRecord *gc, int sourceX, int sourceY, int width,
                                          int height, int destinationX, int destinationY,
                                          std::uint32_t plane, bool handleExposures);
// Copies the rectangle (x, y relative to the source drawable) into the pixmap at (0, 0): with
// a plane, as a depth-1 image of that plane; with plane 0, the pixels, where the planes outside
// planeMask come out 0. Windows are read with their inferiors. False when no DC could be had.
bool CopyAreaToPixmap(DrawableHeader *source, std::uint32_t plane, int x, int y, int width,
                      int height, PixmapRecord *destination, std::uint32_t planeMask);
// The bitmap plane extraction keeps for the next extraction of the same depth and size; null
// when none is kept.
[[nodiscard]] HBITMAP PlaneScratchBitmap();
