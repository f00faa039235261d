// The modal loops of the frame: each takes the mouse (SetCapture), reads the queue itself so
// that no mouse or key message reaches a window while the frame is dragged, dispatches every
// other message (painting, timers, sockets) as usual, and gives the mouse back when the button
// is let go (a move or size from the system menu: at Enter, Escape or a click). The window
// learns of each step through the messages SetWindowPos sends, exactly as when a program moves
// it.
#include "platform/user/move_size.h"

#include <algorithm>

#include "platform/user/cursor.h"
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

// The pixels an arrow key moves the frame, or the edge being sized.
constexpr int kKeyStep = 8;

// An arrow key's direction; (0, 0) for any other key.
POINT ArrowOf(WPARAM key) {
    switch (key) {
    case VK_LEFT:
        return POINT{-1, 0};
    case VK_RIGHT:
        return POINT{1, 0};
    case VK_UP:
        return POINT{0, -1};
    case VK_DOWN:
        return POINT{0, 1};
    default:
        return POINT{0, 0};
    }
}

// The edges a size moves, for each axis: 0 none, 1 the left (top) edge, 2 the right (bottom)
// one. The WMSZ_ codes count them so: horizontal + 3 x vertical.
struct Edges {
    int horizontal = 0;
    int vertical = 0;

    [[nodiscard]] WPARAM Code() const { return static_cast<WPARAM>(horizontal + 3 * vertical); }
};

Edges EdgesOf(WPARAM code) {
    if (code < WMSZ_LEFT || code > WMSZ_BOTTOMRIGHT) {
        return Edges{};
    }
    return Edges{static_cast<int>(code % 3), static_cast<int>(code / 3)};
}

// A keyboard size: an arrow along an axis that has no edge yet takes the edge it points to
// (the first arrow an edge, a second one across it a corner). True when it took one.
bool TakeEdge(Edges &edges, POINT arrow) {
    if (arrow.x != 0 && edges.horizontal == 0) {
        edges.horizontal = arrow.x < 0 ? 1 : 2;
        return true;
    }
    if (arrow.y != 0 && edges.vertical == 0) {
        edges.vertical = arrow.y < 0 ? 1 : 2;
        return true;
    }
    return false;
}

// A keyboard size followed by the mouse: an axis without an edge takes the edge of the frame
// the cursor went beyond. True when it took one.
bool CrossedEdges(Edges &edges, const RECT &frame, POINT cursor) {
    const Edges before = edges;
    if (edges.horizontal == 0) {
        edges.horizontal = cursor.x < frame.left ? 1 : cursor.x >= frame.right ? 2 : 0;
    }
    if (edges.vertical == 0) {
        edges.vertical = cursor.y < frame.top ? 1 : cursor.y >= frame.bottom ? 2 : 0;
    }
    return edges.horizontal != before.horizontal || edges.vertical != before.vertical;
}

// The point of the frame on its sized edges: an edge's middle, or a corner.
POINT PointOnEdges(const RECT &frame, const Edges &edges) {
    const LONG x = edges.horizontal == 1   ? frame.left
                   : edges.horizontal == 2 ? frame.right - 1
                                           : (frame.left + frame.right) / 2;
    const LONG y = edges.vertical == 1   ? frame.top
                   : edges.vertical == 2 ? frame.bottom - 1
                                         : (frame.top + frame.bottom) / 2;
    return POINT{x, y};
}

// Where a loop driven by the keys puts the cursor: a move holds the window by the middle of
// its caption (of a minimised window's small caption), a size from the middle of the window.
POINT KeyboardStartPoint(const RECT &frame, DWORD style, DWORD exStyle, bool sizing) {
    const LONG middleX = (frame.left + frame.right) / 2;
    if (sizing || (style & WS_MINIMIZE) != 0 || (style & WS_CAPTION) != WS_CAPTION) {
        return POINT{middleX, (frame.top + frame.bottom) / 2};
    }
    // The caption is the frame's top inset less the sizing border above it, about as high.
    const RECT insets = FrameInsets(style, exStyle);
    return POINT{middleX, frame.top + std::max<LONG>(insets.top / 2, 1)};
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

// What the loop's look at the queue found.
enum class Look {
    Input, // a mouse or key message, the loop's own
    Gone,  // the window went, or another window took the mouse: the loop ends there
    Quit,  // WM_QUIT (put back for the loop outside): the loop ends as Escape ends it
};

// The loop's look at the queue: mouse and key messages are the loop's own; everything else is
// dispatched. A dispatched message may destroy the window or take the mouse from it; the loop
// then has nothing left to wait for, as Windows ends it when its window loses the capture.
Look NextInput(HWND hwnd, MSG &msg) {
    for (;;) {
        if (!IsWindow(hwnd) || GetCapture() != hwnd) {
            return Look::Gone;
        }
        BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return Look::Quit;
        }
        if (got < 0) {
            return Look::Gone;
        }
        if (IsMouseMessage(msg.message) || IsKeyMessage(msg.message)) {
            return Look::Input;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// The cursor of a keyboard loop: the four-headed arrow while it moves the window or has no
// edge yet, then the arrow of the edge or corner it sizes.
void ShowLoopCursor(const Edges &edges) {
    LPCSTR shape = IDC_SIZEALL;
    if (edges.horizontal != 0 && edges.vertical != 0) {
        shape = edges.horizontal == edges.vertical ? IDC_SIZENWSE : IDC_SIZENESW;
    } else if (edges.horizontal != 0) {
        shape = IDC_SIZEWE;
    } else if (edges.vertical != 0) {
        shape = IDC_SIZENS;
    }
    (void)SetCursor(LoadCursorA(nullptr, shape));
}

// Sends a system command that the mouse on the frame gives, unless the program disabled it.
void SendCommand(HWND hwnd, WPARAM command, LPARAM where) {
    if (!SystemCommandDisabled(hwnd, command)) {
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
        return MaximiseBoxCommand(hwnd);
    default:
        return 0;
    }
}

// A press on a caption button: the mouse is followed until the button is let go; the command is
// sent only when it is let go on the same caption button.
void TrackCaptionButton(HWND hwnd, WPARAM hit, POINT where) {
    SetCapture(hwnd);
    bool over = true;
    // The box shows pushed in while the mouse holds it over the box, raised when it leaves.
    PressCaptionBox(hwnd, static_cast<LRESULT>(hit));
    MSG msg{};
    while (NextInput(hwnd, msg) == Look::Input) {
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
        PressCaptionBox(hwnd, over ? static_cast<LRESULT>(hit) : 0);
    }
    PressCaptionBox(hwnd, 0);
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

bool SystemCommandDisabled(HWND hwnd, WPARAM command) {
    const WindowRecord *window = LookupWindow(hwnd);
    return window != nullptr && window->systemMenu != nullptr &&
           ProgramDisabled(window->systemMenu, static_cast<UINT>(command & 0xFFF0));
}

void NonClientLeftButton(HWND hwnd, UINT message, WPARAM hit, LPARAM where) {
    const WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr) {
        return;
    }
    const DWORD style = window->style;
    if (message == WM_NCLBUTTONDBLCLK) {
        if (hit == HTCAPTION) {
            // A minimised window is restored; another does what its maximise (restore) box
            // does, nothing when that is greyed.
            const UINT command = (style & WS_MINIMIZE) != 0 ? SC_RESTORE : MaximiseBoxCommand(hwnd);
            if (command != 0) {
                SendCommand(hwnd, command, where);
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
        TrackCaptionButton(hwnd, hit, PointOf(where));
        break;
    case HTMINBUTTON:
    case HTMAXBUTTON:
        // A box drawn greyed (its style bit missing) is not followed at all.
        if (ButtonCommand(hwnd, hit) != 0) {
            TrackCaptionButton(hwnd, hit, PointOf(where));
        }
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
    // Without a hit-test code the command came from the system menu or a program: the keys
    // drive the loop (and the mouse as well), from where the loop puts the cursor.
    const bool byKeys = (command & 0x000F) == 0;
    WPARAM edge = byKeys ? 0 : command & 0x000F;
    const DWORD style = window->style;
    const bool minimised = (style & WS_MINIMIZE) != 0;
    if ((style & WS_MAXIMIZE) != 0 ||
        (sizing && (minimised || (style & WS_THICKFRAME) == 0 ||
                    (!byKeys && (edge < WMSZ_LEFT || edge > WMSZ_BOTTOMRIGHT))))) {
        return;
    }
    POINT start{};
    if (!byKeys) {
        start = PointOf(where);
    } else {
        const POINT at = KeyboardStartPoint(WindowScreenRect(hwnd), style, window->exStyle, sizing);
        SetCursorPos(at.x, at.y);
        (void)GetCursorPos(&start);
    }
    if (byKeys) {
        // No button holds the mouse here: the loop takes it wherever it goes.
        SetSystemCapture(hwnd);
    } else {
        SetCapture(hwnd);
    }
    const MINMAXINFO limits = SendCreationMinMax(hwnd);
    if (!IsWindow(hwnd)) {
        return;
    }
    SendMessageA(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    const RECT original = WindowScreenRect(hwnd);
    RECT placed = original;
    // The frame follows the cursor's way from the anchor point, starting from the anchor
    // rectangle; a keyboard size starts afresh from where the frame is whenever it takes an edge.
    RECT anchorRect = original;
    POINT anchorPoint = start;
    POINT followed = start; // the cursor position that `placed` came from
    Edges edges = EdgesOf(edge);
    bool moved = false;
    auto follow = [&](POINT cursor) {
        followed = cursor;
        RECT target = Track(anchorRect, cursor.x - anchorPoint.x, cursor.y - anchorPoint.y, sizing,
                            edge, limits);
        if (!SameRect(target, placed)) {
            Place(hwnd, target, sizing, edge);
            placed = target;
            moved = true;
        }
    };
    auto putBack = [&] {
        if (IsWindow(hwnd) && !SameRect(placed, original)) {
            Place(hwnd, original, sizing, edge);
        }
    };
    if (byKeys) {
        ShowLoopCursor(edges);
    }
    MSG msg{};
    for (;;) {
        const Look look = NextInput(hwnd, msg);
        if (look == Look::Quit) {
            // The program is ending (a termination signal, say): the loop is cancelled.
            putBack();
            break;
        }
        if (look == Look::Gone) {
            break;
        }
        if (IsKeyMessage(msg.message)) {
            if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) {
                continue;
            }
            if (msg.wParam == VK_ESCAPE) {
                putBack();
                break;
            }
            if (msg.wParam == VK_RETURN) {
                break;
            }
            const POINT arrow = ArrowOf(msg.wParam);
            if (!byKeys || (arrow.x == 0 && arrow.y == 0)) {
                continue;
            }
            if (sizing && TakeEdge(edges, arrow)) {
                // The cursor goes to the edge (or corner) taken; the next arrows move it.
                edge = edges.Code();
                ShowLoopCursor(edges);
                const POINT on = PointOnEdges(placed, edges);
                SetCursorPos(on.x, on.y);
                (void)GetCursorPos(&anchorPoint);
                anchorRect = placed;
                followed = anchorPoint;
            } else if (!sizing || edge != 0) {
                POINT cursor{};
                (void)GetCursorPos(&cursor);
                SetCursorPos(cursor.x + kKeyStep * arrow.x, cursor.y + kKeyStep * arrow.y);
                (void)GetCursorPos(&cursor);
                follow(cursor);
            }
            continue;
        }
        if (byKeys && sizing && IsMove(msg.message)) {
            // The mouse takes the edges it crosses, which then follow it.
            const Edges before = edges;
            if (CrossedEdges(edges, placed, msg.pt)) {
                edge = edges.Code();
                ShowLoopCursor(edges);
                anchorRect = placed;
                anchorPoint = followed;
                if (before.horizontal == 0 && edges.horizontal != 0) {
                    anchorPoint.x = edges.horizontal == 1 ? placed.left : placed.right - 1;
                }
                if (before.vertical == 0 && edges.vertical != 0) {
                    anchorPoint.y = edges.vertical == 1 ? placed.top : placed.bottom - 1;
                }
            }
        }
        if ((IsMove(msg.message) || IsLeftUp(msg.message)) && (!sizing || edge != 0)) {
            follow(msg.pt);
        }
        if (IsLeftUp(msg.message)) {
            break;
        }
    }
    if (GetCapture() == hwnd) {
        ReleaseCapture();
    }
    if (!IsWindow(hwnd)) {
        // The window under the cursor gives it its shape again.
        QueueMouseMoveAtCursor();
        return;
    }
    SendMessageA(hwnd, WM_EXITSIZEMOVE, 0, 0);
    QueueMouseMoveAtCursor();
    if (minimised && !moved && !byKeys && IsWindow(hwnd)) {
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
