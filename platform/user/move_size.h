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

// Whether the program disabled the command (SC_CLOSE...) in the window's system menu: neither
// the frame's mouse nor the keys give it then. Items greyed only for the window's present
// state do not count.
[[nodiscard]] bool SystemCommandDisabled(HWND hwnd, WPARAM command);

// WM_SYSCOMMAND SC_MOVE and SC_SIZE: the modal loop that follows the mouse with the mouse
// captured (WM_ENTERSIZEMOVE; WM_GETMINMAXINFO; for each move WM_MOVING or WM_SIZING and then
// SetWindowPos; WM_EXITSIZEMOVE) until the button is let go, Return is pressed, or Escape puts
// the window back. Other messages are dispatched meanwhile; the loop ends when one of them
// destroys the window or gives the capture to another window, and WM_QUIT (put back) cancels it
// as Escape does. A minimised window clicked without being moved opens its system menu.
// A command without a hit-test code (the system menu's Move and Size, by key or mouse) is
// driven by the keys: the cursor goes to the middle of the caption (of the window, to size)
// and each arrow moves it and the frame by 8 pixels; to size, the first arrow takes the edge
// it points to and a second one across it makes that a corner, the later arrows size. The
// mouse moves the frame (and takes the edges it crosses) as well; a click ends the loop. The
// cursor is the four-headed arrow until a size has its edge, then that edge's (corner's) arrow.
void MoveSizeLoop(HWND hwnd, WPARAM command, LPARAM where);

// WM_SYSCOMMAND SC_MOUSEMENU and SC_KEYMENU: the system menu opens under the caption's icon
// (above a minimised window) and is tracked until it closes; its standard items are greyed for
// the window's state as it is at each moment, and WM_INITMENU and WM_INITMENUPOPUP let the
// program change it first. The chosen item comes as a posted WM_SYSCOMMAND. A press on the
// icon (on a minimised window's caption) soon after the click that opened the menu is a double
// click: the window closes (is restored). By the keyboard the first item is highlighted at once.
void OpenSystemMenu(HWND hwnd, WPARAM command);

// The window whose system menu is open (null: none); CloseSystemMenu closes it without a
// command, as picking an item through the test driver does.
[[nodiscard]] HWND OpenSystemMenuWindow();
void CloseSystemMenu();

} // namespace platform
