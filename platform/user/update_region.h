// Update regions: the window model's answer to "which window needs WM_PAINT".
//
// Update regions come with the window model and the GDI surfaces. Until then no window has
// one: WM_PAINT is never made up and validation has nothing to clear. The window model fills
// these functions in and calls NotePaintPending (message_queue.h) when a region becomes
// non-empty.
#pragma once

#include <windows.h>

namespace platform {

// A window passing the PeekMessageA window filter whose update region is non-empty, or null.
HWND NextWindowToPaint(HWND filter);

// Empties the window's update region (DefWindowProcA's WM_PAINT, BeginPaint).
void ValidateWholeWindow(HWND hwnd);

} // namespace platform
