// Solid fills straight into a DC's surface. USER's frames are dozens of small rectangles of the
// system colours; one resolution of the DC's drawing area serves them all, where a call per
// rectangle would work the area out (and copy its region) each time.
#pragma once

#include <cstdint>
#include <span>

#include <windows.h>

#include "platform/gdi/region.h"
#include "platform/gdi/surface.h"

namespace platform {

struct SolidRect {
    RECT rect;       // DC coordinates; empty rectangles fill nothing
    COLORREF colour; // as SetBkColor takes it
};

// Fills the rectangles in order, each as ExtTextOutA with ETO_OPAQUE would (inside the DC's
// drawing area and clip region). False for a DC that is not live or cannot draw (a printer DC,
// a window that is gone).
bool FillSolidRects(HDC hdc, std::span<const SolidRect> parts);

// Fills rect (DC coordinates) a column at a time: column rect.left + i takes columns[i] (the
// rectangle is as wide as the span). A frame's side bands are filled so, a row touched once.
bool FillColumns(HDC hdc, const RECT &rect, std::span<const COLORREF> columns);

// Fills box (surface coordinates, any size) with the device pixel inside the clip.
void FillBox(Surface &surface, const RegionData &clip, RECT box, std::uint32_t pixel);

} // namespace platform
