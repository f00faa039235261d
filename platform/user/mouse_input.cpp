#include "platform/user/mouse_input.h"

#include <cstdlib>

#include "platform/user/cursor.h"
#include "platform/user/input_state.h"
#include "platform/user/message_queue.h"
#include "platform/user/window.h"
#include "platform/user/window_model.h"

namespace platform {

namespace {

// Waiting input is a thread message whose number no window message has (they fit in 16 bits):
// the mouse message in the low bits, the buttons in wParam (bit 16: held before) and the screen
// point in lParam.
constexpr UINT kRawMouseFlag = 0x40000000u;
constexpr WPARAM kHeldBefore = 0x10000;
constexpr UINT kDoubleClickTime = 500; // milliseconds

// The last press, for double clicks.
struct LastPress {
    UINT message = 0;
    HWND hwnd = nullptr;
    bool client = false;
    DWORD time = 0;
    POINT where{0, 0};
};
LastPress lastPress;

bool IsButtonDown(UINT message) {
    return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
}

bool IsDoubleClick(UINT message, HWND hwnd, bool client, DWORD time, POINT where) {
    if (lastPress.message != message || lastPress.hwnd != hwnd || lastPress.client != client) {
        return false;
    }
    if (static_cast<DWORD>(time - lastPress.time) > GetDoubleClickTime()) {
        return false;
    }
    return std::abs(where.x - lastPress.where.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
           std::abs(where.y - lastPress.where.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
}

} // namespace

void QueueMouseInput(POINT screen, UINT message, WPARAM buttons, bool heldBefore) {
    const LPARAM where = MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y));
    (void)PostMessageA(nullptr, kRawMouseFlag | message,
                       (buttons & 0xFFFF) | (heldBefore ? kHeldBefore : 0), where);
}

bool IsRawMouseInput(const MSG &msg) {
    return msg.hwnd == nullptr && (msg.message & kRawMouseFlag) != 0;
}

bool CookMouseInput(MSG &msg) {
    UINT message = msg.message & 0xFFFF;
    const WPARAM buttons = msg.wParam & 0xFFFF;
    const bool heldBefore = (msg.wParam & kHeldBefore) != 0;
    const POINT screen{static_cast<SHORT>(LOWORD(msg.lParam)),
                       static_cast<SHORT>(HIWORD(msg.lParam))};
    const bool held = heldBefore || (buttons & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) != 0;
    MouseRoute route = RouteMouse(screen, held);
    NoteMouseRoute(route);
    SetCursorForRoute(route, message);
    HWND target = route.hwnd;
    if (target == nullptr || target == GetDesktopWindow() || !IsWindow(target)) {
        return false;
    }
    if (IsButtonDown(message) && GetCapture() == nullptr) {
        // A click brings the window it falls on to the top and activates it.
        HWND top = TopLevelOf(target);
        if (top != GetForegroundWindow()) {
            SetWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            ActivateWindow(top, WA_CLICKACTIVE);
        }
        if (!IsWindow(target)) {
            return false;
        }
    }
    const bool client = route.hit == HTCLIENT;
    if (IsButtonDown(message)) {
        const WindowRecord *window = LookupWindow(target);
        const bool wanted = !client || (window != nullptr &&
                                        (window->windowClass->style & CS_DBLCLKS) != 0);
        if (IsDoubleClick(message, target, client, msg.time, screen)) {
            lastPress = LastPress{};
            if (wanted) {
                message += WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
            }
        } else {
            lastPress = LastPress{message, target, client, msg.time, screen};
        }
    }
    msg.hwnd = target;
    if (client) {
        POINT point = screen;
        ScreenToClient(target, &point);
        msg.message = message;
        msg.wParam = buttons;
        msg.lParam = MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y));
    } else {
        // Elsewhere in the window: the non-client message with the hit-test code, in screen
        // coordinates.
        msg.message = message - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
        msg.wParam = static_cast<WPARAM>(route.hit);
        msg.lParam = MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y));
    }
    return true;
}

void PutBackMouseInput(const MSG &taken, POINT screen) {
    UINT message = taken.message & 0xFFFF;
    const bool client = message >= WM_MOUSEFIRST && message <= WM_MBUTTONDBLCLK;
    if (!client) {
        message = message - WM_NCMOUSEMOVE + WM_MOUSEMOVE;
    }
    // A double click is made again when the press is routed.
    if (message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDBLCLK) {
        message -= WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
    }
    const WPARAM own = message == WM_LBUTTONDOWN   ? MK_LBUTTON
                       : message == WM_RBUTTONDOWN ? MK_RBUTTON
                       : message == WM_MBUTTONDOWN ? MK_MBUTTON
                                                   : 0;
    constexpr WPARAM kAll = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON;
    // A client message carries the buttons held after it; a non-client one its hit code.
    const WPARAM buttons = ((client ? taken.wParam : 0) & kAll) | own;
    MSG raw = taken;
    raw.hwnd = nullptr;
    raw.message = kRawMouseFlag | message;
    raw.wParam = buttons | ((buttons & ~own) != 0 ? kHeldBefore : 0);
    raw.lParam = MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y));
    raw.pt = screen;
    PutBackFirst(raw);
}

void QueueMouseMoveAtCursor() {
    POINT cursor{};
    (void)GetCursorPos(&cursor);
    WPARAM buttons = 0;
    buttons |= KeyIsDown(VK_LBUTTON) ? MK_LBUTTON : 0;
    buttons |= KeyIsDown(VK_RBUTTON) ? MK_RBUTTON : 0;
    buttons |= KeyIsDown(VK_MBUTTON) ? MK_MBUTTON : 0;
    QueueMouseInput(cursor, WM_MOUSEMOVE, buttons, buttons != 0);
}

void ResetMouseInputForTest() {
    lastPress = LastPress{};
}

} // namespace platform

UINT WINAPI GetDoubleClickTime() {
    return platform::kDoubleClickTime;
}
