// The keyboard state of the virtual machine: the down and toggle state of every virtual key,
// kept in step with the input a test or the control socket injects (the cursor is cursor.cpp's).
#include "platform/user/input_state.h"

#include <algorithm>
#include <cstring>

#include <windows.h>

#include "platform/user/cursor.h"
#include "platform/user/message_queue.h"

namespace platform {

namespace {

struct InputState {
    BYTE keys[256] = {};
    HWND keyboardTarget = nullptr;
};

InputState &State() {
    static InputState state;
    return state;
}

} // namespace

void SetKeyDown(int virtualKey, bool down) {
    BYTE &entry = State().keys[virtualKey & 0xFF];
    if (down) {
        if ((entry & 0x80) == 0) {
            entry ^= 0x01; // a press toggles
        }
        entry |= 0x80;
    } else {
        entry &= static_cast<BYTE>(~0x80);
    }
}

bool KeyIsDown(int virtualKey) {
    return (State().keys[virtualKey & 0xFF] & 0x80) != 0;
}

LPARAM KeyMessageData(UINT message, int repeat, int scanCode, bool wasDown) {
    const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
    LPARAM lParam =
        static_cast<LPARAM>(repeat & 0xFFFF) | (static_cast<LPARAM>(scanCode & 0x1FF) << 16);
    // Alt held gives system keys their context code, as Alt+F4 needs.
    if ((message == WM_SYSKEYDOWN || message == WM_SYSKEYUP) && KeyIsDown(VK_MENU)) {
        lParam |= static_cast<LPARAM>(KF_ALTDOWN) << 16;
    }
    if (wasDown || up) {
        lParam |= LPARAM{1} << 30;
    }
    if (up) {
        lParam |= LPARAM{1} << 31;
    }
    return lParam;
}

void MoveCursorTo(int x, int y) {
    (void)MoveCursorTo(POINT{x, y});
}

void SetKeyboardTarget(HWND hwnd) {
    State().keyboardTarget = hwnd;
}

HWND KeyboardTarget() {
    return State().keyboardTarget;
}

void ResetInputState() {
    State() = InputState{};
    ResetCursorForTest();
}

} // namespace platform

SHORT WINAPI GetKeyState(int nVirtKey) {
    const BYTE entry = platform::State().keys[nVirtKey & 0xFF];
    return static_cast<SHORT>(((entry & 0x80) != 0 ? 0x8000 : 0) | (entry & 0x01));
}

SHORT WINAPI GetAsyncKeyState(int vKey) {
    return static_cast<SHORT>(platform::KeyIsDown(vKey) ? 0x8000 : 0);
}

BOOL WINAPI GetKeyboardState(PBYTE lpKeyState) {
    if (lpKeyState == nullptr) {
        return FALSE;
    }
    std::memcpy(lpKeyState, platform::State().keys, 256);
    return TRUE;
}

BOOL WINAPI SetKeyboardState(LPBYTE lpKeyState) {
    if (lpKeyState == nullptr) {
        return FALSE;
    }
    std::memcpy(platform::State().keys, lpKeyState, 256);
    return TRUE;
}

// As a person's keystroke: the key state changes and the key message is posted to the window
// with the keyboard (when there is one).
void WINAPI keybd_event(BYTE bVk, BYTE bScan, DWORD dwFlags, ULONG_PTR) {
    const bool up = (dwFlags & KEYEVENTF_KEYUP) != 0;
    const bool wasDown = platform::KeyIsDown(bVk);
    platform::SetKeyDown(bVk, !up);
    HWND target = platform::KeyboardTarget();
    if (target == nullptr) {
        return;
    }
    const UINT message = up ? WM_KEYUP : WM_KEYDOWN;
    const int extended = (dwFlags & KEYEVENTF_EXTENDEDKEY) != 0 ? 0x100 : 0;
    (void)PostMessageA(target, message, bVk,
                       platform::KeyMessageData(message, 1, bScan | extended, wasDown));
}
