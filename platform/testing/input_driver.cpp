#include "platform/testing/input.h"

#include "platform/user/input_state.h"

namespace platform::testing {

namespace {

WPARAM HeldButtons() {
    WPARAM held = 0;
    held |= KeyIsDown(VK_LBUTTON) ? MK_LBUTTON : 0;
    held |= KeyIsDown(VK_RBUTTON) ? MK_RBUTTON : 0;
    held |= KeyIsDown(VK_MBUTTON) ? MK_MBUTTON : 0;
    held |= KeyIsDown(VK_SHIFT) ? MK_SHIFT : 0;
    held |= KeyIsDown(VK_CONTROL) ? MK_CONTROL : 0;
    return held;
}

} // namespace

void InjectMouseMessage(HWND hwnd, UINT message, int x, int y) {
    POINT where{x, y};
    (void)ClientToScreen(hwnd, &where);
    MoveCursorTo(where.x, where.y);
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        SetKeyDown(VK_LBUTTON, message == WM_LBUTTONDOWN);
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        SetKeyDown(VK_RBUTTON, message == WM_RBUTTONDOWN);
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        SetKeyDown(VK_MBUTTON, message == WM_MBUTTONDOWN);
        break;
    default:
        break;
    }
    const LPARAM position = static_cast<LPARAM>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) |
                                                static_cast<std::uint32_t>(x & 0xFFFF));
    (void)PostMessageA(hwnd, message, HeldButtons(), position);
}

void InjectKeyMessage(HWND hwnd, UINT message, int virtualKey, int scanCode, bool extended,
                      int repeat) {
    const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
    const bool wasDown = KeyIsDown(virtualKey);
    SetKeyDown(virtualKey, !up);
    const LPARAM lParam =
        KeyMessageData(message, repeat, (scanCode & 0xFF) | (extended ? 0x100 : 0), wasDown);
    (void)PostMessageA(hwnd, message, static_cast<WPARAM>(virtualKey), lParam);
}

void SetKeyboardWindow(HWND hwnd) {
    SetKeyboardTarget(hwnd);
}

void ResetInput() {
    ResetInputState();
}

}  // namespace platform::testing
