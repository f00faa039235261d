#include "platform/testing/desktop_driver.h"

#include <algorithm>
#include <map>

#include "platform/testing/control_socket.h"
#include "platform/user/cursor.h"
#include "platform/user/input_state.h"
#include "platform/user/mouse_input.h"
#include "platform/user/window.h"
#include "platform/user/window_model.h"

namespace platform::testing {

namespace {

constexpr char kForeignClass[] = "TessellanForeignWindow";
constexpr int kForeignProgram = 1;
WPARAM buttonState = 0; // MK_ bits held

void AppendTree(HWND hwnd, std::vector<WindowInfo> &list) {
    const WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr) {
        return;
    }
    WindowInfo info{};
    info.hwnd = hwnd;
    info.className = window->windowClass->name;
    info.title = window->title;
    info.rect = WindowScreenRect(hwnd);
    info.client = ClientScreenRect(hwnd);
    info.owner = window->owner;
    info.parent = window->parent;
    info.program = window->program;
    info.visible = IsWindowVisible(hwnd) != FALSE;
    info.minimized = (window->style & WS_MINIMIZE) != 0;
    info.maximized = (window->style & WS_MAXIMIZE) != 0;
    info.active = GetForegroundWindow() == hwnd;
    info.focused = GetFocus() == hwnd;
    list.push_back(info);
    std::vector<HWND> children = ChildWindows(hwnd);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        AppendTree(*it, list);
    }
}

std::map<HWND, std::vector<ForeignMessage>> &ForeignMessages() {
    static std::map<HWND, std::vector<ForeignMessage>> messages;
    return messages;
}

// Another program's window procedure: it keeps what it was sent or posted.
LRESULT CALLBACK ForeignWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCDESTROY) {
        ForeignMessages().erase(hwnd);
    } else {
        ForeignMessages()[hwnd].push_back({message, wParam, lParam});
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

bool EnsureForeignClass() {
    if (FindWindowClass(kForeignClass) != nullptr) {
        return true;
    }
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = ForeignWindowProc;
    windowClass.lpszClassName = kForeignClass;
    return RegisterClassA(&windowClass) != 0;
}

bool IsForeign(HWND hwnd) {
    const WindowRecord *window = LookupWindow(hwnd);
    return window != nullptr && window->program > 0;
}

} // namespace

std::vector<WindowInfo> ListWindows() {
    std::vector<WindowInfo> list;
    for (HWND hwnd : ZOrder()) {
        const WindowRecord *window = LookupWindow(hwnd);
        if (window != nullptr && window->program == kDriverProgram) {
            continue;
        }
        AppendTree(hwnd, list);
    }
    return list;
}

bool UserActivate(HWND hwnd) {
    if (LookupWindow(hwnd) == nullptr) {
        return false;
    }
    return SetForegroundWindow(TopLevelOf(hwnd)) != FALSE;
}

bool UserMoveWindow(HWND hwnd, int x, int y) {
    WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr || window->parent != nullptr || (window->style & WS_MINIMIZE) != 0) {
        return false;
    }
    UserActivate(hwnd);
    return SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) !=
           FALSE;
}

bool UserSizeWindow(HWND hwnd, int width, int height) {
    WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr || window->parent != nullptr || (window->style & WS_MINIMIZE) != 0) {
        return false;
    }
    UserActivate(hwnd);
    // The limits the program gives for tracking.
    MINMAXINFO info{};
    RECT screen = WindowScreenRect(GetDesktopWindow());
    info.ptMaxSize = POINT{screen.right, screen.bottom};
    info.ptMaxTrackSize = POINT{screen.right + 12, screen.bottom + 12};
    info.ptMinTrackSize = POINT{1, 1};
    SendMessageA(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    width = std::clamp<int>(width, info.ptMinTrackSize.x,
                            std::max(info.ptMinTrackSize.x, info.ptMaxTrackSize.x));
    height = std::clamp<int>(height, info.ptMinTrackSize.y,
                             std::max(info.ptMinTrackSize.y, info.ptMaxTrackSize.y));
    if (!IsWindow(hwnd)) {
        return false;
    }
    return SetWindowPos(hwnd, nullptr, 0, 0, width, height,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
}

bool UserCommand(HWND hwnd, WPARAM command) {
    if (LookupWindow(hwnd) == nullptr) {
        return false;
    }
    return PostMessageA(hwnd, WM_SYSCOMMAND, command, 0) != FALSE;
}

std::vector<ForeignMessage> ForeignWindowMessages(HWND hwnd) {
    auto it = ForeignMessages().find(hwnd);
    return it == ForeignMessages().end() ? std::vector<ForeignMessage>{} : it->second;
}

HWND CreateForeignWindow(int x, int y, int width, int height, const std::string &title) {
    if (!EnsureForeignClass()) {
        return nullptr;
    }
    HWND hwnd = CreateWindowExA(0, kForeignClass, title.c_str(), WS_POPUP, x, y, width, height,
                                nullptr, nullptr, nullptr, nullptr);
    WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr) {
        return nullptr;
    }
    window->program = kForeignProgram;
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    return hwnd;
}

bool MoveForeignWindow(HWND hwnd, int x, int y, int width, int height) {
    if (!IsForeign(hwnd)) {
        return false;
    }
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
}

bool DestroyForeignWindow(HWND hwnd) {
    if (!IsForeign(hwnd)) {
        return false;
    }
    return DestroyWindow(hwnd) != FALSE;
}

void InjectMouse(POINT screen, int button, bool down) {
    static constexpr WPARAM kButtonBits[4] = {0, MK_LBUTTON, MK_MBUTTON, MK_RBUTTON};
    static constexpr UINT kDown[4] = {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN};
    static constexpr UINT kUp[4] = {WM_MOUSEMOVE, WM_LBUTTONUP, WM_MBUTTONUP, WM_RBUTTONUP};
    button = std::clamp(button, 0, 3);
    POINT from{};
    (void)GetCursorPos(&from);
    if (button != 0 && (from.x != screen.x || from.y != screen.y)) {
        // A hand moves the mouse to the place before it presses or lets go there.
        InjectMouse(screen, 0, false);
    }
    screen = MoveCursorTo(screen);
    bool held = buttonState != 0;
    if (button != 0) {
        buttonState = down ? buttonState | kButtonBits[button] : buttonState & ~kButtonBits[button];
        // The key state (GetAsyncKeyState, GetKeyState) knows the buttons as a person's would.
        static constexpr int kButtonKeys[4] = {0, VK_LBUTTON, VK_MBUTTON, VK_RBUTTON};
        SetKeyDown(kButtonKeys[button], down);
    }
    // The window it goes to is settled when the program takes it from its queue.
    UINT message = button == 0 ? WM_MOUSEMOVE : down ? kDown[button] : kUp[button];
    QueueMouseInput(screen, message, buttonState, held);
}

bool InjectKey(UINT virtualKey, UINT scanCode, bool down, bool system) {
    HWND target = GetFocus();
    if (target == nullptr) {
        target = GetActiveWindow();
    }
    if (target == nullptr) {
        return false;
    }
    // The Alt keys are held as a hand holds them: the system key messages typed meanwhile say
    // so (the context code of their key data).
    if (virtualKey == VK_MENU || virtualKey == VK_LMENU || virtualKey == VK_RMENU) {
        SetKeyDown(VK_MENU, down);
    }
    UINT message = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    return PostMessageA(target, message, virtualKey,
                        KeyMessageData(message, 1, static_cast<int>(scanCode), false)) != FALSE;
}

} // namespace platform::testing
