// The mouse and keyboard state of the virtual machine: the cursor position and its clip
// rectangle, and the down and toggle state of every virtual key, kept in step with the input
// a test or the control socket injects.
#include "platform/user/input_state.h"

#include <algorithm>
#include <cstring>

#include <windows.h>

#include "platform/user/message_queue.h"

namespace platform {

namespace {

struct InputState {
    bool placed = false;
    POINT cursor{0, 0};
    bool clipped = false;
    RECT clip{0, 0, 0, 0};
    BYTE keys[256] = {};
    HWND keyboardTarget = nullptr;
};

InputState &State() {
    static InputState state;
    return state;
}

// The rectangle the cursor may occupy: the screen, narrowed by the clip.
RECT CursorArea() {
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    InputState &state = State();
    if (state.clipped) {
        area.left = std::max(area.left, state.clip.left);
        area.top = std::max(area.top, state.clip.top);
        area.right = std::min(area.right, state.clip.right);
        area.bottom = std::min(area.bottom, state.clip.bottom);
    }
    return area;
}

void PlaceCursor(int x, int y) {
    InputState &state = State();
    RECT area = CursorArea();
    if (area.right > area.left) {
        x = std::clamp<int>(x, area.left, area.right - 1);
    }
    if (area.bottom > area.top) {
        y = std::clamp<int>(y, area.top, area.bottom - 1);
    }
    state.cursor = POINT{x, y};
    state.placed = true;
    SetMessageCursorPosition(state.cursor);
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

void MoveCursorTo(int x, int y) {
    PlaceCursor(x, y);
}

void SetKeyboardTarget(HWND hwnd) {
    State().keyboardTarget = hwnd;
}

HWND KeyboardTarget() {
    return State().keyboardTarget;
}

void ResetInputState() {
    State() = InputState{};
}

} // namespace platform

BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
    if (lpPoint == nullptr) {
        return FALSE;
    }
    platform::InputState &state = platform::State();
    if (!state.placed) {
        platform::PlaceCursor(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2);
    }
    *lpPoint = state.cursor;
    return TRUE;
}

BOOL WINAPI SetCursorPos(int X, int Y) {
    platform::PlaceCursor(X, Y);
    return TRUE;
}

BOOL WINAPI ClipCursor(const RECT *lpRect) {
    platform::InputState &state = platform::State();
    state.clipped = lpRect != nullptr;
    if (lpRect != nullptr) {
        state.clip = *lpRect;
        POINT where{};
        (void)GetCursorPos(&where);
        platform::PlaceCursor(where.x, where.y);
    }
    return TRUE;
}

// Every window of the virtual machine has its client area at the screen origin until windows
// carry positions.
BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
    return IsWindow(hWnd) && lpPoint != nullptr ? TRUE : FALSE;
}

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
    LPARAM lParam = 1 | (static_cast<LPARAM>(bScan) << 16);
    if ((dwFlags & KEYEVENTF_EXTENDEDKEY) != 0) {
        lParam |= LPARAM{1} << 24;
    }
    if (wasDown) {
        lParam |= LPARAM{1} << 30;
    }
    if (up) {
        lParam |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
    }
    (void)PostMessageA(target, up ? WM_KEYUP : WM_KEYDOWN, bVk, lParam);
}
