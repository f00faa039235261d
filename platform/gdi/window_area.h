// The part of the screen a window DC draws into.
//
// This is the one place that knows how a window maps to the screen for drawing: the origin of
// its DC and the region the window may draw into: the part of the window (or of its client area)
// that shows, inside its ancestors and not covered by windows above it. What a program draws
// under another window is lost, as on Windows: whoever wants it back keeps a copy.
#pragma once

#include <optional>

#include <windows.h>

#include "platform/gdi/region.h"

namespace platform {

struct WindowDrawArea {
    POINT origin;       // screen position of the DC's (0, 0)
    RegionData visible; // screen coordinates
};

// The desktop (null or GetDesktopWindow()) is the whole screen. Nothing for a window that is
// gone.
std::optional<WindowDrawArea> WindowDrawingArea(HWND hwnd, bool wholeWindow);

} // namespace platform
