// Pointer grabs and Windows mouse capture, and the grab-follow window that keeps mouse
// messages coming while an explicit grab is active and the pointer is over another program.
#pragma once

#include <windows.h>

#include "core/input/input_hooks.h"

// Registers "XWGrabClass" and makes the grab-follow window; true when registered.
[[nodiscard]] bool RegisterGrabWindowClass(HINSTANCE instance);
// WM_TIMER of the window procedures: timer 1002 moves the grab-follow window.
void GrabFollowTimer(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The window procedure of the grab-follow window.
LRESULT CALLBACK GrabWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Behind the hooks of core/input/input_hooks.h (RegisterHostHooks sets them).
namespace host {
// The colormap focus policy: -1 in single-window mode or with an X window manager, else the
// focus-follows-activation setting.
[[nodiscard]] int GetColormapFocusPolicy();
// The pointer's root position (the cursor, plus the frame's scroll origin).
void GetPointerRootPosition(int *x, int *y);
// The core activated a pointer grab (automatic: the grab of a button press).
void BeginPointerCapture(bool automatic);
// The core ended a pointer grab. Returns 0.
int EndPointerCapture();
} // namespace host
