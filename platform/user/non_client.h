// What USER draws itself: the frame of a window (borders, caption with its text and buttons,
// the standard scroll bars), the parts of it a point falls on, the system colours, and the
// desktop's background.
#pragma once

#include <windows.h>

#include "platform/user/rect_set.h"

namespace platform {

// Draws the window's frame for its style through a DC of the whole window, in the active or
// inactive caption colours as the window's last WM_NCACTIVATE left them; the client area is
// left alone. Nothing for a hidden or minimised window.
void PaintFrame(HWND hwnd);

// The WM_NCHITTEST answer (HTCLIENT, HTCAPTION, HTCLOSE...) for a point in screen coordinates.
LRESULT FrameHitTest(HWND hwnd, POINT screen);

// Fills the part of the screen (screen coordinates) with the desktop's colour.
void PaintDesktop(const RectSet &area);

} // namespace platform
