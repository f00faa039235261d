// The virtual machine's mouse and keyboard state, for the input injection of platform/testing.
#pragma once

#include <windows.h>

namespace platform {

// Marks the virtual key down (a press toggles it) or up.
void SetKeyDown(int virtualKey, bool down);
[[nodiscard]] bool KeyIsDown(int virtualKey);
// The key data (lParam) of a key message (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP): the
// repeat count, the scan code (bit 8: an extended key), for a system key while an Alt key is
// down the Alt context code, and the previous-state (wasDown, or a release) and transition
// bits.
[[nodiscard]] LPARAM KeyMessageData(UINT message, int repeat, int scanCode, bool wasDown);
// Moves the cursor as the mouse would, within the clip rectangle.
void MoveCursorTo(int x, int y);
// The window that receives the key messages of keybd_event (null: none).
void SetKeyboardTarget(HWND hwnd);
[[nodiscard]] HWND KeyboardTarget();
// Forgets every key, the cursor position and the clip.
void ResetInputState();

} // namespace platform
