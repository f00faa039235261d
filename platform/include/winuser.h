// USER: windows, messages, message boxes. Declarations only; defined in platform/user/.
#pragma once

#include "windef.h"

// ---------------------------------------------------------------------------------------------
// Display device contexts and system metrics (served with the display in platform/gdi/).

// A DC on the display: null or the desktop window gives the whole screen; a window's DC draws
// into the screen clipped to the window. Every DC from GetDC must be given back with
// ReleaseDC (1 when released, 0 for a DC that is not a GetDC one or belongs to another window).
HDC WINAPI GetDC(HWND hWnd);
HDC WINAPI GetWindowDC(HWND hWnd);
int WINAPI ReleaseDC(HWND hWnd, HDC hDC);

// GetSystemMetrics indexes.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;

// The metric of the display or of window decoration; 0 for an index the layer does not know.
int WINAPI GetSystemMetrics(int nIndex);
