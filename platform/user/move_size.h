// What DefWindowProc does with the mouse on a window's frame: the modal loops that move and
// size a window while a button is held, the caption buttons, double clicks on the caption and
// the system menu.
#pragma once

#include <windows.h>

namespace platform {

// WM_NCLBUTTONDOWN and WM_NCLBUTTONDBLCLK: a press on the caption starts SC_MOVE, on a sizing
// border SC_SIZE with its WMSZ_ edge, on the system-menu icon SC_MOUSEMENU; a press on a caption
// button follows the mouse until it is let go and sends the button's command only when it is
// let go on the button. A double click on the caption maximises or restores (a minimised
// window: restores), on the system-menu icon closes. A command the program disabled in the
// window's system menu is not given.
void NonClientLeftButton(HWND hwnd, UINT message, WPARAM hit, LPARAM where);

// WM_SYSCOMMAND SC_MOVE and SC_SIZE: the modal loop that follows the mouse with the mouse
// captured (WM_ENTERSIZEMOVE; WM_GETMINMAXINFO; for each move WM_MOVING or WM_SIZING and then
// SetWindowPos; WM_EXITSIZEMOVE) until the button is let go, Return is pressed, or Escape puts
// the window back. Other messages are dispatched meanwhile. A minimised window clicked
// without being moved opens its system menu.
void MoveSizeLoop(HWND hwnd, WPARAM command, LPARAM where);

// WM_SYSCOMMAND SC_MOUSEMENU and SC_KEYMENU: the system menu opens: its standard items are
// enabled or greyed for the window's state (items the program disabled stay so), and
// WM_INITMENU and WM_INITMENUPOPUP let the program change it. A user picks an item through the
// test driver's menu verbs.
void OpenSystemMenu(HWND hwnd);

// The window whose system menu was opened last and is still open (null: none); picking an item
// or opening another closes it.
[[nodiscard]] HWND OpenSystemMenuWindow();
void CloseSystemMenu();

} // namespace platform
