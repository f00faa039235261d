#include "windows/host/edge_scroll.h"

#include <algorithm>
#include <cstdint>

#include "core/windows/window.h"
#include "windows/gdi/dc_cache.h"
#include "windows/host/main_window.h"
#include "windows/host/startup.h"
#include "windows/host/window_procs.h"

namespace {

constexpr int kStep = 5;
constexpr DWORD kFirstStepDelay = 200;

bool edgeScrolling = false;
HWND edgeWindow = nullptr;
DWORD edgeTime = 0; // the tick count before which the next step waits; 0: no step pending
bool edgeMoved = false;

bool ButtonHeld() {
    return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0 ||
           (GetAsyncKeyState(VK_RBUTTON) & 0x8000) != 0;
}

// The step toward the inside when the coordinate lies in a margin of [0, limit].
int MarginStep(int value, int limit, int margin) {
    if (value >= 0 && value <= margin) {
        return kStep;
    }
    if (value >= limit - margin && value <= limit) {
        return -kStep;
    }
    return 0;
}

// Whether the step is due now. The first call of a rest in the margin starts the pause; after
// it every call takes a step.
bool StepDue(HWND hwnd) {
    edgeWindow = hwnd;
    edgeScrolling = true;
    DWORD now = GetTickCount();
    if (edgeTime == 0) {
        edgeTime = now + kFirstStepDelay;
        if (edgeTime == 0) {
            edgeTime = 1;
        }
        return false;
    }
    if (static_cast<std::int32_t>(now - edgeTime) < 0) {
        return false;
    }
    edgeTime = now != 0 ? now : 1;
    return true;
}

void ScrollFrame(HWND frame, LPARAM point) {
    edgeScrolling = false;
    RECT client{};
    GetClientRect(frame, &client);
    const int x = static_cast<std::uint16_t>(point & 0xFFFF);
    const int y = static_cast<std::uint16_t>((point >> 16) & 0xFFFF);
    const int margin = mainWindowState.edgeZoneX;
    const int dx = MarginStep(x, client.right, margin);
    const int dy = MarginStep(y, client.bottom, margin);
    if (dx == 0 && dy == 0) {
        edgeTime = 0;
        return;
    }
    if (ButtonHeld() || !StepDue(frame)) {
        return;
    }
    WindowRecord *root = FindWindowByHwnd(frame);
    if (root == nullptr) {
        return;
    }
    SetSelfChange(true);
    ScrollFrameTo(frame, root, dx, dy, client);
    SetSelfChange(false);
}

// The step that brings [low, high] toward [first, last]: positive when the low end lies
// before first, negative when the high end lies beyond last; at most kStep.
int MoveStep(int low, int high, int first, int last, bool atLow, bool atHigh) {
    if (atLow && low < first) {
        return std::min(kStep, first - low);
    }
    if (atHigh && high > last) {
        return -std::min(kStep, high - last);
    }
    return 0;
}

} // namespace

void EdgeScroll(HWND hwnd, LPARAM point, UINT message) {
    const MainWindowState &s = mainWindowState;
    if (s.frameWindow != nullptr) {
        if ((hostConfiguration.edgeScroll & 1) != 0 && hwnd == s.frameWindow &&
            message == WM_MOUSEMOVE) {
            ScrollFrame(hwnd, point);
        }
        return;
    }
    if ((hostConfiguration.edgeScroll & 2) != 0) {
        EdgeMoveTopLevel(hwnd, point, message);
    }
}

void EdgeMoveTopLevel(HWND hwnd, LPARAM point, UINT message) {
    edgeScrolling = false;
    if (IsZoomed(hwnd)) {
        return;
    }
    const MainWindowState &s = mainWindowState;
    POINT where{static_cast<std::int16_t>(point & 0xFFFF),
                static_cast<std::int16_t>((point >> 16) & 0xFFFF)};
    if (message == WM_MOUSEMOVE) {
        ClientToScreen(hwnd, &where);
    }
    int width = GetSystemMetrics(SM_CXMAXIMIZED) - s.framed.extraWidth;
    if (GetSystemMetrics(SM_CXMAXIMIZED) == 0) {
        width = GetSystemMetrics(SM_CXFULLSCREEN);
    }
    int height = GetSystemMetrics(SM_CYMAXIMIZED) - s.framed.extraHeight - 3;
    if (GetSystemMetrics(SM_CYMAXIMIZED) == 0) {
        height = GetSystemMetrics(SM_CYFULLSCREEN) - 3;
    }
    const int marginX = s.maxLeft != 0 ? s.framed.leftInset : 0;
    const int marginY = s.maxTop != 0 ? s.framed.leftInset : 0;
    const int zone = s.edgeZoneY;
    const bool atLeft = where.x <= s.maxLeft + zone;
    const bool atRight = where.x >= s.maxLeft + width - zone;
    const bool atTop = where.y <= s.maxTop + zone;
    const bool atBottom = where.y >= s.maxTop + height - zone;
    if (!atLeft && !atRight && !atTop && !atBottom) {
        return;
    }
    WindowRecord *window = FindWindowByHwnd(hwnd);
    if (window == nullptr || !IsTopLevelWindow(window)) {
        return;
    }
    RECT r{};
    GetWindowRect(hwnd, &r);
    const int dx = MoveStep(r.left, r.right, s.maxLeft + marginX, s.maxLeft + width + marginX,
                            atLeft, atRight);
    const int dy = MoveStep(r.top, r.bottom, s.maxTop + marginY,
                            s.maxTop + height + marginY + s.framed.topInset, atTop, atBottom);
    if (dx == 0 && dy == 0) {
        edgeTime = 0;
        return;
    }
    if (ButtonHeld() || !StepDue(hwnd)) {
        return;
    }
    SetSelfChange(true);
    MoveWindow(hwnd, r.left + dx, r.top + dy, r.right - r.left, r.bottom - r.top, TRUE);
    MoveTopLevelToClientOrigin(hwnd);
    SetSelfChange(false);
    edgeMoved = true;
    ResetAllClipRgns();
}

bool EdgeScrollingInProgress() {
    return edgeScrolling;
}

void ContinueEdgeScroll() {
    if (!edgeScrolling || edgeWindow == nullptr || !IsWindow(edgeWindow)) {
        edgeScrolling = false;
        return;
    }
    POINT where{};
    GetCursorPos(&where);
    ScreenToClient(edgeWindow, &where);
    const LPARAM point = static_cast<LPARAM>(
        (static_cast<std::uint32_t>(where.y & 0xFFFF) << 16) |
        (static_cast<std::uint32_t>(where.x) & 0xFFFF));
    EdgeScroll(edgeWindow, point, WM_MOUSEMOVE);
}

void StopEdgeScrolling() {
    edgeScrolling = false;
}

void EndEdgeStepWait() {
    edgeTime = 0;
}

bool TakeEdgeMoved() {
    bool moved = edgeMoved;
    edgeMoved = false;
    return moved;
}
