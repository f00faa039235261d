// Update regions: which windows need WM_PAINT, and what of them.
//
// The window model adds to a window's update region what becomes visible; InvalidateRect and
// friends add to it; validation (BeginPaint, ValidateRect, DefWindowProcA's WM_PAINT) removes
// from it. WM_PAINT is made up for a window while its region is not empty.
#pragma once

#include <windows.h>

namespace platform {

// A shown window passing the PeekMessageA window filter whose update region is non-empty, or
// null. The desktop window belongs to another program and is never offered.
HWND NextWindowToPaint(HWND filter);

// Empties the window's update region (DefWindowProcA's WM_PAINT, BeginPaint).
void ValidateWholeWindow(HWND hwnd);

} // namespace platform
