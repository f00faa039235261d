#include "platform/user/cursor.h"

#include <algorithm>

#include "platform/gdi/display.h"
#include "platform/user/message_queue.h"
#include "platform/user/window.h"
#include "platform/user/window_model.h"

namespace platform {

namespace {

POINT cursor{0, 0};
bool clipped = false;
RECT clip{0, 0, 0, 0};
HWND capture = nullptr;

RECT CursorLimits() {
    DisplayMode mode = CurrentDisplayMode();
    RECT screen{0, 0, mode.width, mode.height};
    return clipped ? RectIntersection(clip, screen) : screen;
}

bool Inside(const RECT &r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

} // namespace

POINT MoveCursorTo(POINT screen) {
    RECT limits = CursorLimits();
    if (!RectEmpty(limits)) {
        screen.x = std::clamp<LONG>(screen.x, limits.left, limits.right - 1);
        screen.y = std::clamp<LONG>(screen.y, limits.top, limits.bottom - 1);
    }
    cursor = screen;
    SetMessageCursorPosition(cursor);
    return cursor;
}

HWND MouseTarget(POINT screen, bool buttonHeld, bool *client) {
    HWND under = WindowFromPoint(screen);
    const WindowRecord *underWindow = LookupWindow(under);
    bool foreign = under == GetDesktopWindow() || (underWindow != nullptr && underWindow->program != 0);
    if (capture != nullptr && IsWindow(capture) && (buttonHeld || !foreign)) {
        *client = true;
        return capture;
    }
    *client = Inside(ClientScreenRect(under), screen);
    return under;
}

void ForgetCapture(HWND hwnd) {
    if (capture == hwnd) {
        capture = nullptr;
    }
}

void ResetCursorForTest() {
    cursor = POINT{0, 0};
    clipped = false;
    capture = nullptr;
    SetMessageCursorPosition(cursor);
}

} // namespace platform

BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
    if (lpPoint == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpPoint = platform::cursor;
    return TRUE;
}

BOOL WINAPI SetCursorPos(int X, int Y) {
    platform::MoveCursorTo(POINT{X, Y});
    return TRUE;
}

BOOL WINAPI ClipCursor(const RECT *lpRect) {
    if (lpRect == nullptr) {
        platform::clipped = false;
    } else {
        platform::clipped = true;
        platform::clip = *lpRect;
        platform::MoveCursorTo(platform::cursor);
    }
    return TRUE;
}

BOOL WINAPI GetClipCursor(LPRECT lpRect) {
    if (lpRect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpRect = platform::CursorLimits();
    return TRUE;
}

HWND WINAPI SetCapture(HWND hWnd) {
    HWND previous = platform::capture;
    if (hWnd != nullptr && !IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    platform::capture = hWnd;
    if (previous != nullptr && previous != hWnd && IsWindow(previous)) {
        SendMessageA(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd));
    }
    return previous;
}

BOOL WINAPI ReleaseCapture() {
    HWND previous = platform::capture;
    platform::capture = nullptr;
    if (previous != nullptr && IsWindow(previous)) {
        SendMessageA(previous, WM_CAPTURECHANGED, 0, 0);
    }
    return TRUE;
}

HWND WINAPI GetCapture() {
    return platform::capture;
}
