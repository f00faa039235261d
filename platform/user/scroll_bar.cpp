// The standard scroll bars of a window: a range and a position each. A bar whose range is
// empty (minimum equal to maximum) is hidden, and the client area takes its room.
#include <algorithm>

#include <windows.h>

#include "platform/user/non_client.h"
#include "platform/user/window.h"
#include "platform/user/window_model.h"

namespace {

platform::WindowRecord::ScrollBar *Bar(HWND hwnd, int bar) {
    platform::WindowRecord *window = platform::LookupWindow(hwnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (bar != SB_HORZ && bar != SB_VERT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return &window->scrollBars[bar];
}

// Shows or hides the bar through the style bit; the frame change resizes the client area.
void ShowBar(HWND hwnd, int bar, bool show) {
    platform::WindowRecord *window = platform::LookupWindow(hwnd);
    DWORD bit = bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL;
    bool shown = (window->style & bit) != 0;
    if (shown == show) {
        return;
    }
    window->style = show ? window->style | bit : window->style & ~bit;
    platform::NoteWindowStyleChange(hwnd);
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

} // namespace

int WINAPI SetScrollPos(HWND hWnd, int nBar, int nPos, BOOL bRedraw) {
    platform::WindowRecord::ScrollBar *bar = Bar(hWnd, nBar);
    if (bar == nullptr) {
        return 0;
    }
    int previous = bar->position;
    bar->position = std::clamp(nPos, std::min(bar->minimum, bar->maximum),
                               std::max(bar->minimum, bar->maximum));
    if (bRedraw && bar->position != previous) {
        platform::PaintFrame(hWnd);
    }
    return previous;
}

int WINAPI GetScrollPos(HWND hWnd, int nBar) {
    platform::WindowRecord::ScrollBar *bar = Bar(hWnd, nBar);
    return bar != nullptr ? bar->position : 0;
}

BOOL WINAPI SetScrollRange(HWND hWnd, int nBar, int nMinPos, int nMaxPos, BOOL bRedraw) {
    platform::WindowRecord::ScrollBar *bar = Bar(hWnd, nBar);
    if (bar == nullptr) {
        return FALSE;
    }
    bar->minimum = nMinPos;
    bar->maximum = nMaxPos;
    bar->position = std::clamp(bar->position, std::min(nMinPos, nMaxPos), std::max(nMinPos, nMaxPos));
    ShowBar(hWnd, nBar, nMinPos != nMaxPos);
    if (bRedraw) {
        platform::PaintFrame(hWnd);
    }
    return TRUE;
}

BOOL WINAPI GetScrollRange(HWND hWnd, int nBar, LPINT lpMinPos, LPINT lpMaxPos) {
    platform::WindowRecord::ScrollBar *bar = Bar(hWnd, nBar);
    if (bar == nullptr || lpMinPos == nullptr || lpMaxPos == nullptr) {
        return FALSE;
    }
    *lpMinPos = bar->minimum;
    *lpMaxPos = bar->maximum;
    return TRUE;
}
