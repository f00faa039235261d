// Test driver: mouse and keyboard input as a person gives it. Each call updates the cursor or
// key state and posts the message Windows would post to the window.
#pragma once

#include <windows.h>

namespace platform::testing {

// A mouse message (WM_MOUSEMOVE or a button message) at client position (x, y): the cursor
// moves there, the button changes state, and wParam carries the MK_ bits of the buttons held
// after the message.
void InjectMouseMessage(HWND hwnd, UINT message, int x, int y);

// A key message (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP) of the virtual key with its
// scan code, extended bit and repeat count; the previous-state and transition bits come from
// the key state.
void InjectKeyMessage(HWND hwnd, UINT message, int virtualKey, int scanCode, bool extended,
                      int repeat = 1);

// The window that gets the messages of keybd_event; null for none.
void SetKeyboardWindow(HWND hwnd);

// Forgets the key state, the cursor position and the clip.
void ResetInput();

} // namespace platform::testing
