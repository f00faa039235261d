// A bare server-style window for the input tests: its mouse and key messages go to the host's
// input translation, everything else to the default procedure.
#pragma once

#include <windows.h>

#include "windows/host/key_messages.h"
#include "windows/host/pointer_device.h"

inline LRESULT CALLBACK InputWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK) {
        return MouseMessage(hwnd, message, wParam, lParam, false);
    }
    if (message >= WM_KEYDOWN && message <= WM_SYSCHAR) {
        return KeyMessage(hwnd, message, wParam, lParam);
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Registers the class (once a name) and makes a pop-up window of it at 0,0; null on failure.
inline HWND CreateInputWindow(const char *className, int width, int height) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = InputWindowProc;
    windowClass.lpszClassName = className;
    (void)RegisterClassA(&windowClass);
    return CreateWindowExA(0, className, "", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                           nullptr, nullptr);
}
