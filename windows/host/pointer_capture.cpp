#include "windows/host/pointer_capture.h"

#include <cstring>

#include "windows/host/main_window.h"
#include "windows/host/startup.h"
#include "windows/host/window_procs.h"
#include "windows/host/x_windows.h"

namespace {

constexpr UINT_PTR kGrabFollowTimer = 1002;
constexpr char kGrabClass[] = "XWGrabClass";

int captureState = 0; // 0 none, 1 captured, 2 captured and following
HWND grabWindow = nullptr;
UINT_PTR grabTimer = 0;

// Keeps the 1 x 1 window under the pointer unless the pointer is over an X window.
void PlaceGrabWindow() {
    if (grabWindow == nullptr) {
        return;
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    HWND under = WindowFromPoint(cursor);
    char name[32] = {};
    if (under != nullptr && under != grabWindow) {
        GetClassNameA(under, name, sizeof name);
    }
    if (std::strcmp(name, "XWClass") == 0) {
        SetWindowPos(grabWindow, nullptr, 0, 0, 1, 1,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    MoveWindow(grabWindow, cursor.x, cursor.y, 1, 1, FALSE);
    SetWindowPos(grabWindow, HWND_TOPMOST, cursor.x, cursor.y, 1, 1,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

} // namespace

bool RegisterGrabWindowClass(HINSTANCE instance) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = GrabWindowProc;
    windowClass.cbWndExtra = 4;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kGrabClass;
    if (RegisterClassA(&windowClass) == 0) {
        return false;
    }
    grabWindow = CreateWindowExA(0, kGrabClass, "x", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance,
                                 nullptr);
    return true;
}

void host::BeginPointerCapture(bool automatic) {
    if (captureState == 0) {
        captureState = 1;
        if (mainWindowState.frameWindow != nullptr) {
            SetCapture(mainWindowState.frameWindow);
        } else if (HWND active = GetActiveWindow();
                   active != nullptr && FindWindowByHwnd(active) != nullptr) {
            SetCapture(active);
        }
    }
    if (hostConfiguration.grabFollowsPointer != 0 && mainWindowState.frameWindow == nullptr &&
        captureState != 2 && !automatic && grabWindow != nullptr) {
        captureState = 2;
        PlaceGrabWindow();
        grabTimer = SetTimer(grabWindow, kGrabFollowTimer, 10, nullptr);
    }
}

int host::EndPointerCapture() {
    if (captureState == 0) {
        return 0;
    }
    ReleaseCapture();
    if (captureState == 2) {
        if (grabTimer != 0) {
            KillTimer(grabWindow, kGrabFollowTimer);
            grabTimer = 0;
        }
        SetWindowPos(grabWindow, nullptr, 0, 0, 1, 1,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    captureState = 0;
    return 0;
}

void GrabFollowTimer(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (wParam != kGrabFollowTimer) {
        DefWindowProcA(hwnd, message, wParam, lParam);
        return;
    }
    PlaceGrabWindow();
}

void host::GetPointerRootPosition(int *x, int *y) {
    POINT cursor{};
    GetCursorPos(&cursor);
    *x = cursor.x;
    *y = cursor.y;
    if (mainWindowState.frameWindow != nullptr) {
        LONG packed = GetWindowLongA(mainWindowState.frameWindow, 0);
        *x += static_cast<std::int16_t>(packed & 0xFFFF);
        *y += static_cast<std::int16_t>((packed >> 16) & 0xFFFF);
    }
}

int host::GetColormapFocusPolicy() {
    if (mainWindowState.frameWindow != nullptr || mainWindowState.windowManagerClient != nullptr) {
        return -1;
    }
    return hostConfiguration.focusFollowsActivation;
}

LRESULT CALLBACK GrabWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (DispatchRunning()) {
        return HandleXWindowMessage(nullptr, hwnd, message, wParam, lParam);
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
