// What USER draws itself: the frame of a window (borders, caption with its text and buttons,
// the standard scroll bars), the parts of it a point falls on, the system colours, and the
// desktop's background.
#pragma once

#include <windows.h>

#include "platform/user/rect_set.h"

namespace platform {

// Draws the window's frame for its style through a DC of the whole window, in the active or
// inactive caption colours as the window's last WM_NCACTIVATE left them; the client area is
// left alone. A minimised window is a small caption with its icon and title. Nothing for a
// hidden window.
void PaintFrame(HWND hwnd);

// Draws the window's caption box (HTCLOSE, HTMINBUTTON, HTMAXBUTTON) pushed in while the mouse
// holds it; 0 lets it out again. A greyed box is never drawn pushed.
void PressCaptionBox(HWND hwnd, LRESULT box);

// The command of the window's maximise box: SC_RESTORE on a maximised window whenever its
// system menu's Restore can be chosen (the WS_MAXIMIZEBOX style bit aside), SC_MAXIMIZE on
// another with WS_MAXIMIZEBOX; 0 when the box is greyed and does nothing.
[[nodiscard]] UINT MaximiseBoxCommand(HWND hwnd);

// The WM_NCHITTEST answer (HTCLIENT, HTCAPTION, HTCLOSE...) for a point in screen coordinates.
LRESULT FrameHitTest(HWND hwnd, POINT screen);

// What DefWindowProc does for WM_SETCURSOR (lParam: the hit-test code, the mouse message): a
// child window's parent decides first; the sizing border shows the sizing arrow of its edge or
// corner, the rest of the frame (caption, buttons, menu, plain border) the arrow, the client
// area the class's cursor. False when nothing was set (a client area whose class has no cursor).
bool DefaultSetCursor(HWND hwnd, LPARAM lParam);

// Where a top-level window goes when it is minimised: the first place of the iconic
// arrangement (from the bottom-left corner of the screen rightwards, then a row higher) that
// no other minimised top-level window takes. Screen coordinates.
RECT IconicPlace(HWND hwnd);
// The place of that number in the arrangement (0: the bottom-left corner).
RECT IconicSlot(int index);

// A minimised top-level window's icon: the 16 x 16 square at the left of its small caption,
// in window coordinates (empty when the window is too small). It is the window's client area
// while it is minimised, which WM_PAINTICON paints.
RECT IconicIconSquare(int width, int height);
// What DefWindowProc does for WM_PAINTICON and for WM_ERASEBKGND of a minimised window: the
// standard small icon, and the caption's colour behind it, through a DC of its client area.
void PaintDefaultIcon(HDC dc);
void EraseIconBackground(HWND hwnd, HDC dc);

// The sans-serif font of captions (FW_BOLD) and menus (FW_NORMAL), 11 pixels high, made once
// for each weight; the caller does not delete it.
HFONT FrameFont(LONG weight);

// Fills the part of the screen (screen coordinates) with the desktop's colour.
void PaintDesktop(const RectSet &area);

} // namespace platform
