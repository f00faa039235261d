// Brushes realised for a DC's destination.
#pragma once

#include <windows.h>

#include "platform/gdi/dc.h"
#include "platform/gdi/raster.h"

namespace platform {

// The DC's brush as pixels of the format, with the DC's colours and background mode; false
// when the brush cannot be realised (no memory).
[[nodiscard]] bool RealizeBrush(HBRUSH handle, const DCState &state, PixelFormat format,
                                RealizedBrush &out);

// A solid "brush" of one pixel (pens, SetPixel).
RealizedBrush SolidPixel(std::uint32_t pixel);

} // namespace platform
