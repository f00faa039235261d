// The modal loops of the frame: each takes the mouse (SetCapture), reads the queue itself so
// that no mouse or key message reaches a window while the frame is dragged, dispatches every
// other message (painting, timers, sockets) as usual, and gives the mouse back when the button
// is let go. The window learns of each step through the messages SetWindowPos sends, exactly as
// when a program moves it.
#include "platform/user/move_size.h"

#include <algorithm>

#include "platform/user/menu.h"
#include "platform/user/menu_track.h"
#include "platform/user/mouse_input.h"
#include "platform/user/non_client.h"
#include "platform/user/window.h"
#include "platform/user/window_model.h"

namespace platform {

namespace {

bool IsMouseMessage(UINT message) {
    return (message >= WM_MOUSEFIRST && message <= WM_MBUTTONDBLCLK) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK);
}

bool IsKeyMessage(UINT message) {
    return message >= WM_KEYFIRST && message <= WM_KEYLAST;
}

bool IsLeftUp(UINT message) {
    return message == WM_LBUTTONUP || message == WM_NCLBUTTONUP;
}

bool IsMove(UINT message) {
    return message == WM_MOUSEMOVE || message == WM_NCMOUSEMOVE;
}

POINT PointOf(LPARAM where) {
    return POINT{static_cast<SHORT>(LOWORD(where)), static_cast<SHORT>(HIWORD(where))};
}

LPARAM Packed(POINT p) {
    return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
}

bool SameRect(const RECT &a, const RECT &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The outer rectangle the frame takes when the mouse has moved by (dx, dy) from where the
// drag started: moved whole, or with the dragged edges following within the tracking limits
// while the opposite edges stay.
RECT Track(const RECT &original, int dx, int dy, bool sizing, WPARAM edge,
           const MINMAXINFO &limits) {
    if (!sizing) {
        return RECT{original.left + dx, original.top + dy, original.right + dx,
                    original.bottom + dy};
    }
    const bool left = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
    const bool right = edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT;
    const bool top = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
    const bool bottom = edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;
    const int minWidth = std::max<int>(limits.ptMinTrackSize.x, 0);
    const int maxWidth = std::max<int>(limits.ptMaxTrackSize.x, minWidth);
    const int minHeight = std::max<int>(limits.ptMinTrackSize.y, 0);
    const int maxHeight = std::max<int>(limits.ptMaxTrackSize.y, minHeight);
    RECT r = original;
    if (left) {
        r.left = r.right - std::clamp<int>(original.right - (original.left + dx), minWidth,
                                           maxWidth);
    } else if (right) {
        r.right = r.left + std::clamp<int>(original.right + dx - original.left, minWidth,
                                           maxWidth);
    }
    if (top) {
        r.top = r.bottom - std::clamp<int>(original.bottom - (original.top + dy), minHeight,
                                           maxHeight);
    } else if (bottom) {
        r.bottom = r.top + std::clamp<int>(original.bottom + dy - original.top, minHeight,
                                           maxHeight);
    }
    return r;
}

// Places the frame where the loop has it, after the window saw (and may have changed) the
// rectangle in WM_MOVING or WM_SIZING.
void Place(HWND hwnd, RECT r, bool sizing, WPARAM edge) {
    SendMessageA(hwnd, sizing ? WM_SIZING : WM_MOVING, sizing ? edge : 0,
                 reinterpret_cast<LPARAM>(&r));
    if (!IsWindow(hwnd)) {
        return;
    }
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (!sizing) {
        flags |= SWP_NOSIZE;
    }
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, flags);
}

// The loop's look at the queue: mouse and key messages are the loop's own; everything else is
// dispatched. False when the loop must end without a message for it (WM_QUIT, put back).
bool NextInput(MSG &msg) {
    for (;;) {
        BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        if (got < 0) {
            return false;
        }
        if (IsMouseMessage(msg.message) || IsKeyMessage(msg.message)) {
            return true;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Whether the program disabled the command in the window's system menu: the frame's mouse does
// not give it then either. Items the menu shows greyed only because of the window's present
// state do not count: the frame's buttons act on the state the window is in now.
bool CommandDisabled(HWND hwnd, WPARAM command) {
    const WindowRecord *window = LookupWindow(hwnd);
    return window != nullptr && window->systemMenu != nullptr &&
           ProgramDisabled(window->systemMenu, static_cast<UINT>(command & 0xFFF0));
}

// Sends a system command that the mouse on the frame gives, unless the program disabled it.
void SendCommand(HWND hwnd, WPARAM command, LPARAM where) {
    if (!CommandDisabled(hwnd, command)) {
        SendMessageA(hwnd, WM_SYSCOMMAND, command, where);
    }
}

// The command a caption button gives when let go on it; 0 for a disabled button.
WPARAM ButtonCommand(HWND hwnd, WPARAM hit) {
    const WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr) {
        return 0;
    }
    switch (hit) {
    case HTCLOSE:
        return SC_CLOSE;
    case HTMINBUTTON:
        return (window->style & WS_MINIMIZEBOX) != 0 ? SC_MINIMIZE : 0;
    case HTMAXBUTTON:
        if ((window->style & WS_MAXIMIZEBOX) == 0) {
            return 0;
        }
        return (window->style & WS_MAXIMIZE) != 0 ? SC_RESTORE : SC_MAXIMIZE;
    default:
        return 0;
    }
}

// A press on a caption button: the mouse is followed until the button is let go; the command is
// sent only when it is let go on the same caption button.
void TrackCaptionButton(HWND hwnd, WPARAM hit, POINT where) {
    SetCapture(hwnd);
    bool over = true;
    MSG msg{};
    while (IsWindow(hwnd) && GetCapture() == hwnd && NextInput(msg)) {
        if (!IsMouseMessage(msg.message)) {
            continue;
        }
        where = msg.pt;
        if (IsMove(msg.message) || IsLeftUp(msg.message)) {
            over = SendMessageA(hwnd, WM_NCHITTEST, 0, Packed(where)) == static_cast<LRESULT>(hit);
        }
        if (IsLeftUp(msg.message)) {
            break;
        }
    }
    if (GetCapture() == hwnd) {
        ReleaseCapture();
    }
    QueueMouseMoveAtCursor();
    const WPARAM command = ButtonCommand(hwnd, hit);
    if (over && command != 0 && IsWindow(hwnd)) {
        SendCommand(hwnd, command, Packed(where));
    }
}

} // namespace

void NonClientLeftButton(HWND hwnd, UINT message, WPARAM hit, LPARAM where) {
    const WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr) {
        return;
    }
    const DWORD style = window->style;
    if (message == WM_NCLBUTTONDBLCLK) {
        if (hit == HTCAPTION) {
            if ((style & WS_MINIMIZE) != 0) {
                SendCommand(hwnd, SC_RESTORE, where);
            } else if ((style & WS_MAXIMIZEBOX) != 0) {
                SendCommand(hwnd, (style & WS_MAXIMIZE) != 0 ? SC_RESTORE : SC_MAXIMIZE, where);
            }
        } else if (hit == HTSYSMENU) {
            SendCommand(hwnd, SC_CLOSE, where);
        }
        return;
    }
    switch (hit) {
    case HTCAPTION:
        SendMessageA(hwnd, WM_SYSCOMMAND, SC_MOVE + HTCAPTION, where);
        break;
    case HTLEFT:
    case HTRIGHT:
    case HTTOP:
    case HTTOPLEFT:
    case HTTOPRIGHT:
    case HTBOTTOM:
    case HTBOTTOMLEFT:
    case HTBOTTOMRIGHT:
        // The WMSZ_ edges are in the order of the hit-test codes.
        SendMessageA(hwnd, WM_SYSCOMMAND,
                     SC_SIZE + static_cast<WPARAM>(hit - HTLEFT) + WMSZ_LEFT, where);
        break;
    case HTSYSMENU:
        SendMessageA(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU + HTSYSMENU, where);
        break;
    case HTCLOSE:
    case HTMINBUTTON:
    case HTMAXBUTTON:
        TrackCaptionButton(hwnd, hit, PointOf(where));
        break;
    default:
        break;
    }
}

void MoveSizeLoop(HWND hwnd, WPARAM command, LPARAM where) {
    const WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr || window->parent != nullptr) {
        return;
    }
    const bool sizing = (command & 0xFFF0) == SC_SIZE;
    const WPARAM edge = command & 0x000F;
    const DWORD style = window->style;
    const bool minimised = (style & WS_MINIMIZE) != 0;
    if ((style & WS_MAXIMIZE) != 0 ||
        (sizing && (minimised || (style & WS_THICKFRAME) == 0 || edge < WMSZ_LEFT ||
                    edge > WMSZ_BOTTOMRIGHT))) {
        return;
    }
    POINT start{};
    if ((command & 0x000F) != 0) {
        start = PointOf(where);
    } else {
        (void)GetCursorPos(&start);
    }
    SetCapture(hwnd);
    const MINMAXINFO limits = SendCreationMinMax(hwnd);
    if (!IsWindow(hwnd)) {
        return;
    }
    SendMessageA(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    const RECT original = WindowScreenRect(hwnd);
    RECT placed = original;
    bool moved = false;
    MSG msg{};
    while (IsWindow(hwnd) && GetCapture() == hwnd && NextInput(msg)) {
        if (IsKeyMessage(msg.message)) {
            if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
                if (msg.wParam == VK_ESCAPE) {
                    if (!SameRect(placed, original)) {
                        Place(hwnd, original, sizing, edge);
                    }
                    break;
                }
                if (msg.wParam == VK_RETURN) {
                    break;
                }
            }
            continue;
        }
        if (IsMove(msg.message) || IsLeftUp(msg.message)) {
            RECT target =
                Track(original, msg.pt.x - start.x, msg.pt.y - start.y, sizing, edge, limits);
            if (!SameRect(target, placed)) {
                Place(hwnd, target, sizing, edge);
                placed = target;
                moved = true;
            }
        }
        if (IsLeftUp(msg.message)) {
            break;
        }
    }
    if (GetCapture() == hwnd) {
        ReleaseCapture();
    }
    if (!IsWindow(hwnd)) {
        return;
    }
    SendMessageA(hwnd, WM_EXITSIZEMOVE, 0, 0);
    QueueMouseMoveAtCursor();
    if (minimised && !moved && IsWindow(hwnd)) {
        // A click on a minimised window opens its system menu.
        SendMessageA(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU, Packed(start));
    }
}

void OpenSystemMenu(HWND hwnd, WPARAM command) {
    const WindowRecord *window = LookupWindow(hwnd);
    HMENU menu = GetSystemMenu(hwnd, FALSE);
    if (window == nullptr || menu == nullptr) {
        return;
    }
    // Under the caption's icon, inside the frame; above a minimised window's small caption.
    const RECT outer = WindowScreenRect(hwnd);
    const bool minimised = IsIconic(hwnd);
    const RECT insets = FrameInsets(window->style, window->exStyle);
    const POINT at = minimised ? POINT{outer.left, outer.top}
                               : POINT{outer.left + insets.left, outer.top + insets.top};
    const bool keyboard = (command & 0xFFF0) == SC_KEYMENU;
    MenuOutcome outcome;
    if (!TrackMenu(hwnd, menu, at, minimised, true, keyboard, outcome) || !IsWindow(hwnd)) {
        return;
    }
    if (outcome.chosen != 0) {
        const POINT where = outcome.where;
        PostMessageA(hwnd, WM_SYSCOMMAND, outcome.chosen, outcome.byMouse ? Packed(where) : 0);
    } else if (outcome.doubleClickHit == HTSYSMENU) {
        // The icon double-clicked: the first click opened the menu, the second closes the window.
        SendCommand(hwnd, SC_CLOSE, 0);
    } else if (outcome.doubleClickHit == HTCAPTION) {
        SendCommand(hwnd, SC_RESTORE, 0);
    }
}

HWND OpenSystemMenuWindow() {
    bool system = false;
    HWND owner = OpenMenuOwner(&system);
    return system ? owner : nullptr;
}

void CloseSystemMenu() {
    CloseOpenMenu();
}

} // namespace platform
