// The window model: where windows are, which is on top, which is active and has the focus,
// and what of each shows. Every change of geometry, stacking or visibility goes through
// ApplyWindowPos, which compares what every window showed before and after and adds the newly
// uncovered parts to the update regions (the pixels of a window that moves go with it).
#include "platform/user/window_model.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "platform/gdi/display.h"
#include "platform/gdi/surface.h"
#include "platform/user/message_queue.h"
#include "platform/user/non_client.h"
#include "platform/user/window.h"
#include "platform/user/window_dc.h"

namespace platform {

namespace {

constexpr int kThickFrame = 4;
constexpr int kDialogFrame = 3;
constexpr int kBorder = 1;
constexpr int kCaption = 19;
constexpr int kScrollBar = 16;

std::vector<HWND> zOrder; // top-level windows, top first
HWND activeWindow = nullptr;
HWND focusWindow = nullptr;
std::set<HWND> hiddenWithOwner; // owned windows hidden because their owner was minimised
int defaultPlacements = 0;      // CW_USEDEFAULT windows placed so far, for the cascade

RECT ScreenRect() {
    DisplayMode mode = CurrentDisplayMode();
    return RECT{0, 0, mode.width, mode.height};
}

bool IsTopLevel(const WindowRecord *window) {
    return window->parent == nullptr;
}

bool IsMinimised(const WindowRecord *window) {
    return (window->style & WS_MINIMIZE) != 0;
}

// The border thickness without the caption: what a maximised window hides beyond the screen.
int BorderThickness(DWORD style) {
    if ((style & WS_THICKFRAME) != 0) {
        return kThickFrame;
    }
    if ((style & WS_DLGFRAME) != 0) {
        return kDialogFrame;
    }
    if ((style & WS_BORDER) != 0) {
        return kBorder;
    }
    return 0;
}

// The window's client rectangle relative to its window rectangle's corner.
RECT ClientInWindow(const WindowRecord *window) {
    int width = window->rect.right - window->rect.left;
    int height = window->rect.bottom - window->rect.top;
    if (IsTopLevel(window) && IsMinimised(window)) {
        return RECT{0, 0, 0, 0};
    }
    RECT insets = FrameInsets(window->style, window->exStyle);
    RECT client{insets.left, insets.top, width - insets.right, height - insets.bottom};
    if ((window->style & WS_VSCROLL) != 0) {
        client.right -= kScrollBar;
    }
    if ((window->style & WS_HSCROLL) != 0) {
        client.bottom -= kScrollBar;
    }
    client.right = std::max(client.right, client.left);
    client.bottom = std::max(client.bottom, client.top);
    return client;
}

// The screen position of the parent's client origin (0, 0 for a top-level window).
POINT ParentOrigin(const WindowRecord *window) {
    if (window->parent == nullptr) {
        return POINT{0, 0};
    }
    RECT parentClient = ClientScreenRect(window->parent);
    return POINT{parentClient.left, parentClient.top};
}

RECT Offset(RECT r, int dx, int dy) {
    return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

bool IsShown(HWND hwnd) {
    return IsWindowVisible(hwnd) != FALSE;
}

// The default maximised placement of a top-level window and its limits.
MINMAXINFO DefaultMinMax(const WindowRecord *window) {
    RECT screen = ScreenRect();
    int border = BorderThickness(window->style);
    MINMAXINFO info{};
    info.ptMaxSize = POINT{screen.right + 2 * border, screen.bottom + 2 * border};
    info.ptMaxPosition = POINT{-border, -border};
    RECT insets = FrameInsets(window->style, window->exStyle);
    info.ptMinTrackSize = POINT{insets.left + insets.right + 100, insets.top + insets.bottom};
    info.ptMaxTrackSize = POINT{screen.right + 2 * border + 12, screen.bottom + 2 * border + 12};
    return info;
}

MINMAXINFO AskMinMax(HWND hwnd) {
    WindowRecord *window = LookupWindow(hwnd);
    MINMAXINFO info = DefaultMinMax(window);
    SendMessageA(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    return info;
}

// What every shown window showed: its visible client area in client coordinates, and the
// visible part of its frame in window coordinates.
struct Shown {
    RectSet visible;
    RectSet frame;
};
using Snapshot = std::map<HWND, Shown>;

void SnapshotTree(HWND hwnd, const RectSet &inside, Snapshot &snapshot) {
    // inside: the screen area the window may show in (already cut by windows above).
    RECT client = ClientScreenRect(hwnd);
    RECT outer = WindowScreenRect(hwnd);
    RectSet frame = inside;
    frame.Subtract(client);
    frame.Offset(-outer.left, -outer.top);
    snapshot[hwnd].frame = std::move(frame);
    RectSet visible = inside;
    visible.Intersect(client);
    std::vector<HWND> children = ChildWindows(hwnd);
    // Children: newest on top; each is cut by the ones above it.
    RectSet covered;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (!IsShown(*it)) {
            continue;
        }
        RectSet childInside = visible;
        childInside.Subtract(covered);
        RECT childRect = WindowScreenRect(*it);
        childInside.Intersect(childRect);
        SnapshotTree(*it, childInside, snapshot);
        covered.Add(childRect);
    }
    const WindowRecord *window = LookupWindow(hwnd);
    RectSet own = visible;
    if (window != nullptr && (window->style & WS_CLIPCHILDREN) != 0) {
        own.Subtract(covered);
    }
    own.Offset(-client.left, -client.top);
    snapshot[hwnd].visible = std::move(own);
}

Snapshot TakeSnapshot() {
    Snapshot snapshot;
    RectSet covered;
    RECT screen = ScreenRect();
    for (HWND hwnd : zOrder) {
        if (!IsShown(hwnd)) {
            continue;
        }
        RectSet inside(screen);
        inside.Subtract(covered);
        RECT rect = WindowScreenRect(hwnd);
        inside.Intersect(rect);
        SnapshotTree(hwnd, inside, snapshot);
        covered.Add(rect);
    }
    RectSet desktop(screen);
    desktop.Subtract(covered);
    snapshot[GetDesktopWindow()].visible = std::move(desktop);
    return snapshot;
}

void AddToUpdate(HWND hwnd, const RectSet &area, bool erase) {
    WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr || area.Empty()) {
        return;
    }
    window->update.Add(area);
    window->erase = window->erase || erase;
    NotePaintPending();
}

// Adds to each window's update region what shows now and did not before, marks the frames
// that show more, and paints what the desktop shows more. Returns the windows that got any of
// it, top-level windows from the top down, each before its children.
std::vector<HWND> ExposeNewlyVisible(const Snapshot &before, const Snapshot &after) {
    HWND desktop = GetDesktopWindow();
    std::vector<HWND> exposed;
    for (const auto &[hwnd, shown] : after) {
        RectSet area = shown.visible;
        RectSet frame = shown.frame;
        auto old = before.find(hwnd);
        if (old != before.end()) {
            area.Subtract(old->second.visible);
            frame.Subtract(old->second.frame);
        }
        if (hwnd == desktop) {
            // The desktop belongs to the system, which paints it at once.
            PaintDesktop(area);
            continue;
        }
        WindowRecord *window = LookupWindow(hwnd);
        if (window == nullptr || (area.Empty() && frame.Empty())) {
            continue;
        }
        AddToUpdate(hwnd, area, true);
        window->frameUpdate = window->frameUpdate || !frame.Empty();
        exposed.push_back(hwnd);
    }
    // Windows paint from the top of the Z order down, a parent before its children.
    std::vector<HWND> order;
    std::vector<HWND> pending;
    for (auto it = zOrder.rbegin(); it != zOrder.rend(); ++it) {
        pending.push_back(*it);
    }
    while (!pending.empty()) {
        HWND hwnd = pending.back();
        pending.pop_back();
        if (std::find(exposed.begin(), exposed.end(), hwnd) != exposed.end()) {
            order.push_back(hwnd);
        }
        std::vector<HWND> children = ChildWindows(hwnd);
        pending.insert(pending.end(), children.begin(), children.end());
    }
    return order;
}

// What a window move does to the screen: the pixels of the part that showed go with the
// window, as far as they show at the new place.
void CarryPixels(const RectSet &shownBefore, const RectSet &shownAfter, int dx, int dy) {
    if ((dx == 0 && dy == 0) || shownBefore.Empty()) {
        return;
    }
    RectSet carried = shownBefore;
    carried.Offset(dx, dy);
    carried.Intersect(shownAfter);
    Surface &screen = ScreenSurface();
    carried.Intersect(RECT{0, 0, screen.width, screen.height});
    std::size_t pixelBytes = static_cast<std::size_t>(BytesPerPixel(screen.format));
    std::vector<std::uint8_t> copy;
    // Every piece is read before any is written, as the pieces may overlap their sources.
    for (const RECT &r : carried.Rects()) {
        std::size_t rowBytes = static_cast<std::size_t>(r.right - r.left) * pixelBytes;
        for (LONG y = r.top; y < r.bottom; ++y) {
            const std::uint8_t *from = screen.Row(y - dy) + (r.left - dx) * pixelBytes;
            copy.insert(copy.end(), from, from + rowBytes);
        }
    }
    std::size_t offset = 0;
    for (const RECT &r : carried.Rects()) {
        std::size_t rowBytes = static_cast<std::size_t>(r.right - r.left) * pixelBytes;
        for (LONG y = r.top; y < r.bottom; ++y) {
            std::memcpy(screen.Row(y) + r.left * pixelBytes, copy.data() + offset, rowBytes);
            offset += rowBytes;
        }
    }
}

// What Windows sends at once to the windows a change uncovered: WM_NCPAINT for a frame that
// shows more, then WM_ERASEBKGND for a client area that does. WM_PAINT follows from the queue.
void SendUncoveredPaints(const std::vector<HWND> &windows) {
    for (HWND hwnd : windows) {
        WindowRecord *window = LookupWindow(hwnd);
        if (window == nullptr || !IsShown(hwnd)) {
            continue;
        }
        if (window->frameUpdate) {
            SendMessageA(hwnd, WM_NCPAINT, 1, 0);
            if ((window = LookupWindow(hwnd)) == nullptr) {
                continue;
            }
            window->frameUpdate = false;
        }
        if (window->erase && !window->update.Empty()) {
            HDC dc = GetDC(hwnd);
            LRESULT erased = SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
            ReleaseDC(hwnd, dc);
            if (erased != 0 && (window = LookupWindow(hwnd)) != nullptr) {
                window->erase = false;
            }
        }
    }
}

// Owned windows stay above their owners; topmost windows above the others.
void SortZOrder() {
    std::stable_partition(zOrder.begin(), zOrder.end(), [](HWND hwnd) {
        const WindowRecord *window = LookupWindow(hwnd);
        return window != nullptr && (window->exStyle & WS_EX_TOPMOST) != 0;
    });
    for (std::size_t pass = 0; pass < zOrder.size() + 1; ++pass) {
        bool moved = false;
        for (std::size_t i = 0; i < zOrder.size(); ++i) {
            const WindowRecord *window = LookupWindow(zOrder[i]);
            if (window == nullptr || window->owner == nullptr) {
                continue;
            }
            auto owner = std::find(zOrder.begin(), zOrder.end(), window->owner);
            auto index = static_cast<std::size_t>(owner - zOrder.begin());
            if (owner != zOrder.end() && index < i) {
                HWND ownedWindow = zOrder[i];
                zOrder.erase(zOrder.begin() + static_cast<std::ptrdiff_t>(i));
                zOrder.insert(zOrder.begin() + static_cast<std::ptrdiff_t>(index), ownedWindow);
                moved = true;
            }
        }
        if (!moved) {
            break;
        }
    }
}

void Restack(HWND hwnd, HWND insertAfter) {
    auto it = std::find(zOrder.begin(), zOrder.end(), hwnd);
    if (it == zOrder.end()) {
        return;
    }
    zOrder.erase(it);
    WindowRecord *window = LookupWindow(hwnd);
    if (insertAfter == HWND_TOPMOST) {
        window->exStyle |= WS_EX_TOPMOST;
        zOrder.insert(zOrder.begin(), hwnd);
    } else if (insertAfter == HWND_NOTOPMOST) {
        window->exStyle &= ~WS_EX_TOPMOST;
        zOrder.insert(zOrder.begin(), hwnd);
    } else if (insertAfter == HWND_TOP) {
        zOrder.insert(zOrder.begin(), hwnd);
    } else if (insertAfter == HWND_BOTTOM) {
        window->exStyle &= ~WS_EX_TOPMOST;
        zOrder.push_back(hwnd);
    } else {
        auto after = std::find(zOrder.begin(), zOrder.end(), insertAfter);
        if (after == zOrder.end()) {
            zOrder.insert(zOrder.begin(), hwnd);
        } else {
            zOrder.insert(after + 1, hwnd);
        }
    }
    SortZOrder();
}

// The window to activate when the active one goes: the highest shown, enabled, not
// minimised top-level window other than the one going.
HWND NextToActivate(HWND going) {
    for (HWND hwnd : zOrder) {
        const WindowRecord *window = LookupWindow(hwnd);
        if (hwnd != going && window != nullptr && IsShown(hwnd) && !IsMinimised(window) &&
            (window->style & WS_DISABLED) == 0) {
            return hwnd;
        }
    }
    return nullptr;
}

void SendFocusChange(HWND from, HWND to) {
    focusWindow = to;
    if (from != nullptr && IsWindow(from)) {
        SendMessageA(from, WM_KILLFOCUS, reinterpret_cast<WPARAM>(to), 0);
    }
    if (to != nullptr && IsWindow(to) && focusWindow == to) {
        SendMessageA(to, WM_SETFOCUS, reinterpret_cast<WPARAM>(from), 0);
    }
}

int ProgramOf(HWND hwnd) {
    const WindowRecord *window = LookupWindow(hwnd);
    return window != nullptr ? window->program : -1;
}

void SendActivateApp(int program, BOOL active) {
    if (program < 0) {
        return;
    }
    for (HWND hwnd : std::vector<HWND>(zOrder)) {
        if (ProgramOf(hwnd) == program) {
            SendMessageA(hwnd, WM_ACTIVATEAPP, static_cast<WPARAM>(active), 0);
        }
    }
}

WPARAM SizeType(const WindowRecord *window) {
    if ((window->style & WS_MINIMIZE) != 0) {
        return SIZE_MINIMIZED;
    }
    if ((window->style & WS_MAXIMIZE) != 0) {
        return SIZE_MAXIMIZED;
    }
    return SIZE_RESTORED;
}

} // namespace

RECT FrameInsets(DWORD style, DWORD) {
    int border = BorderThickness(style);
    RECT insets{border, border, border, border};
    if ((style & WS_CAPTION) == WS_CAPTION) {
        insets.top += kCaption;
    }
    return insets;
}

RECT WindowScreenRect(HWND hwnd) {
    if (hwnd == GetDesktopWindow()) {
        return ScreenRect();
    }
    const WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr) {
        return RECT{0, 0, 0, 0};
    }
    POINT origin = ParentOrigin(window);
    return Offset(window->rect, origin.x, origin.y);
}

RECT ClientScreenRect(HWND hwnd) {
    if (hwnd == GetDesktopWindow()) {
        return ScreenRect();
    }
    const WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr) {
        return RECT{0, 0, 0, 0};
    }
    RECT rect = WindowScreenRect(hwnd);
    RECT client = ClientInWindow(window);
    return Offset(client, rect.left, rect.top);
}

const std::vector<HWND> &ZOrder() {
    return zOrder;
}

HWND TopLevelOf(HWND hwnd) {
    const WindowRecord *window = LookupWindow(hwnd);
    while (window != nullptr && window->parent != nullptr) {
        hwnd = window->parent;
        window = LookupWindow(hwnd);
    }
    return hwnd;
}

RectSet VisibleScreenRegion(HWND hwnd, bool clientOnly) {
    if (hwnd == GetDesktopWindow()) {
        Snapshot snapshot = TakeSnapshot();
        return snapshot[hwnd].visible;
    }
    if (!IsShown(hwnd)) {
        return RectSet();
    }
    RectSet region(ScreenRect());
    region.Intersect(clientOnly ? ClientScreenRect(hwnd) : WindowScreenRect(hwnd));
    // Ancestors' client areas, and whatever lies above each level.
    HWND level = hwnd;
    for (;;) {
        const WindowRecord *window = LookupWindow(level);
        if (window == nullptr) {
            return RectSet();
        }
        if (window->parent == nullptr) {
            for (HWND above : zOrder) {
                if (above == level) {
                    break;
                }
                if (IsShown(above)) {
                    region.Subtract(WindowScreenRect(above));
                }
            }
            break;
        }
        region.Intersect(ClientScreenRect(window->parent));
        std::vector<HWND> siblings = ChildWindows(window->parent);
        auto self = std::find(siblings.begin(), siblings.end(), level);
        for (auto it = self + 1; it < siblings.end(); ++it) {
            if (IsShown(*it)) {
                region.Subtract(WindowScreenRect(*it));
            }
        }
        level = window->parent;
    }
    const WindowRecord *window = LookupWindow(hwnd);
    if (clientOnly && (window->style & WS_CLIPCHILDREN) != 0) {
        for (HWND child : ChildWindows(hwnd)) {
            if (IsShown(child)) {
                region.Subtract(WindowScreenRect(child));
            }
        }
    }
    return region;
}

void ChooseDefaultPlacement(int *x, int *y, int *width, int *height) {
    // A cascade of places, three quarters of the screen in size.
    RECT screen = ScreenRect();
    if (*x == CW_USEDEFAULT) {
        int step = 26 * (defaultPlacements++ % 8);
        *x = step;
        *y = step;
    }
    if (*width == CW_USEDEFAULT) {
        *width = screen.right * 3 / 4;
        *height = screen.bottom * 3 / 4;
    }
}

void PlaceNewWindow(HWND hwnd) {
    WindowRecord *window = LookupWindow(hwnd);
    window->program = 0;
    window->erase = false;
    window->frameUpdate = false;
    window->captionActive = false;
    window->scrollBars[0] = {0, 100, 0};
    window->scrollBars[1] = {0, 100, 0};
    window->systemMenu = nullptr;
    window->normalRect = window->rect;
    NoteWindowLayoutChange();
    if (IsTopLevel(window)) {
        zOrder.insert(zOrder.begin(), hwnd);
        SortZOrder();
    }
}

MINMAXINFO SendCreationMinMax(HWND hwnd) {
    return AskMinMax(hwnd);
}

void FinishCreation(HWND hwnd, DWORD style) {
    WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr) {
        return;
    }
    if (IsTopLevel(window) && (style & (WS_MINIMIZE | WS_MAXIMIZE)) != 0) {
        window->normalRect = window->rect;
        if ((style & WS_MINIMIZE) != 0) {
            window->style = (window->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
            window->rect = IconicPlace(hwnd);
        } else {
            MINMAXINFO info = AskMinMax(hwnd);
            if ((window = LookupWindow(hwnd)) == nullptr) {
                return;
            }
            window->rect = RECT{info.ptMaxPosition.x, info.ptMaxPosition.y,
                                info.ptMaxPosition.x + info.ptMaxSize.x,
                                info.ptMaxPosition.y + info.ptMaxSize.y};
        }
    }
    NoteWindowLayoutChange();
    RECT client = ClientInWindow(window);
    SendMessageA(hwnd, WM_SIZE, SizeType(window),
                 MAKELPARAM(static_cast<WORD>(client.right - client.left),
                            static_cast<WORD>(client.bottom - client.top)));
    if ((window = LookupWindow(hwnd)) == nullptr) {
        return;
    }
    client = ClientInWindow(window);
    SendMessageA(hwnd, WM_MOVE, 0,
                 MAKELPARAM(static_cast<WORD>(window->rect.left + client.left),
                            static_cast<WORD>(window->rect.top + client.top)));
    if ((style & WS_VISIBLE) != 0 && IsWindow(hwnd)) {
        ShowWindow(hwnd, (style & WS_MINIMIZE) != 0   ? SW_SHOWMINIMIZED
                         : (style & WS_MAXIMIZE) != 0 ? SW_SHOWMAXIMIZED
                                                      : SW_SHOW);
    }
}

void ForgetWindow(HWND hwnd) {
    NoteWindowLayoutChange();
    std::erase(zOrder, hwnd);
    hiddenWithOwner.erase(hwnd);
    if (focusWindow == hwnd) {
        focusWindow = nullptr;
    }
    if (activeWindow == hwnd) {
        activeWindow = nullptr;
    }
}

BOOL ApplyWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags,
                    const DWORD *newStyle) {
    WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr || hwnd == GetDesktopWindow()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    bool wasShown = IsShown(hwnd);
    RECT oldClient = ClientInWindow(window);
    RECT oldRect = window->rect;
    DWORD oldStyle = window->style;
    if ((flags & SWP_SHOWWINDOW) != 0 && (window->style & WS_VISIBLE) == 0) {
        SendMessageA(hwnd, WM_SHOWWINDOW, TRUE, 0);
    } else if ((flags & SWP_HIDEWINDOW) != 0 && (window->style & WS_VISIBLE) != 0) {
        SendMessageA(hwnd, WM_SHOWWINDOW, FALSE, 0);
    }
    if ((window = LookupWindow(hwnd)) == nullptr) {
        return FALSE;
    }
    // The window sees the change first and may alter it.
    WINDOWPOS change{hwnd, insertAfter, x, y, cx, cy, flags};
    if ((flags & SWP_NOMOVE) != 0) {
        change.x = window->rect.left;
        change.y = window->rect.top;
    }
    if ((flags & SWP_NOSIZE) != 0) {
        change.cx = window->rect.right - window->rect.left;
        change.cy = window->rect.bottom - window->rect.top;
    }
    SendMessageA(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&change));
    if ((window = LookupWindow(hwnd)) == nullptr) {
        return FALSE;
    }
    x = change.x;
    y = change.y;
    cx = change.cx;
    cy = change.cy;
    flags = change.flags;
    insertAfter = change.hwndInsertAfter;
    Snapshot before = TakeSnapshot();
    RectSet shownBefore = VisibleScreenRegion(hwnd, false);
    RECT outerBefore = WindowScreenRect(hwnd);
    RECT rect = window->rect;
    if ((flags & SWP_NOMOVE) == 0) {
        rect = Offset(rect, x - rect.left, y - rect.top);
    }
    if ((flags & SWP_NOSIZE) == 0) {
        rect.right = rect.left + std::max(cx, 0);
        rect.bottom = rect.top + std::max(cy, 0);
    }
    window->rect = rect;
    NoteWindowLayoutChange();
    if (newStyle != nullptr) {
        window->style = (*newStyle & ~WS_VISIBLE) | (window->style & WS_VISIBLE);
    }
    if ((flags & SWP_SHOWWINDOW) != 0) {
        window->style |= WS_VISIBLE;
    } else if ((flags & SWP_HIDEWINDOW) != 0) {
        window->style &= ~WS_VISIBLE;
    }
    if ((flags & SWP_NOZORDER) == 0 && IsTopLevel(window)) {
        Restack(hwnd, insertAfter);
    }
    NoteWindowLayoutChange();
    std::vector<HWND> uncovered;
    if ((flags & SWP_NOREDRAW) == 0) {
        if ((flags & SWP_NOCOPYBITS) == 0) {
            RECT outerAfter = WindowScreenRect(hwnd);
            CarryPixels(shownBefore, VisibleScreenRegion(hwnd, false),
                        outerAfter.left - outerBefore.left, outerAfter.top - outerBefore.top);
        }
        Snapshot after = TakeSnapshot();
        // Pixels of a resized window's client area are not kept: a window that grows or whose
        // frame changed paints the whole of it again.
        RECT newClient = ClientInWindow(window);
        bool resized = (newClient.right - newClient.left) != (oldClient.right - oldClient.left) ||
                       (newClient.bottom - newClient.top) != (oldClient.bottom - oldClient.top) ||
                       window->style != oldStyle;
        bool reframed = resized || (flags & SWP_FRAMECHANGED) != 0 ||
                        (window->rect.right - window->rect.left) != (oldRect.right - oldRect.left) ||
                        (window->rect.bottom - window->rect.top) != (oldRect.bottom - oldRect.top);
        if (resized && after.count(hwnd) != 0) {
            before.erase(hwnd);
        } else if (reframed && before.count(hwnd) != 0) {
            before[hwnd].frame.Clear();
        }
        uncovered = ExposeNewlyVisible(before, after);
    }
    bool shown = IsShown(hwnd);
    if (wasShown && !shown) {
        // A hidden window keeps no update region; its focus and activation move on.
        window->update.Clear();
        window->frameUpdate = false;
        if (focusWindow != nullptr &&
            (focusWindow == hwnd || IsDescendantWindow(hwnd, focusWindow))) {
            SendFocusChange(focusWindow, nullptr);
        }
        if (activeWindow == hwnd) {
            ActivateWindow(NextToActivate(hwnd), WA_ACTIVE);
        }
    }
    SendUncoveredPaints(uncovered);
    if ((window = LookupWindow(hwnd)) == nullptr) {
        return TRUE;
    }
    WINDOWPOS changed{hwnd,
                      insertAfter,
                      window->rect.left,
                      window->rect.top,
                      window->rect.right - window->rect.left,
                      window->rect.bottom - window->rect.top,
                      flags};
    SendMessageA(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&changed));
    if ((window = LookupWindow(hwnd)) == nullptr) {
        return TRUE;
    }
    RECT newClient = ClientInWindow(window);
    if (window->rect.left + newClient.left != oldRect.left + oldClient.left ||
        window->rect.top + newClient.top != oldRect.top + oldClient.top) {
        SendMessageA(hwnd, WM_MOVE, 0,
                     MAKELPARAM(static_cast<WORD>(window->rect.left + newClient.left),
                                static_cast<WORD>(window->rect.top + newClient.top)));
        if ((window = LookupWindow(hwnd)) == nullptr) {
            return TRUE;
        }
    }
    newClient = ClientInWindow(window);
    if ((newClient.right - newClient.left) != (oldClient.right - oldClient.left) ||
        (newClient.bottom - newClient.top) != (oldClient.bottom - oldClient.top) ||
        (window->style & (WS_MINIMIZE | WS_MAXIMIZE)) != (oldStyle & (WS_MINIMIZE | WS_MAXIMIZE))) {
        SendMessageA(hwnd, WM_SIZE, SizeType(window),
                     MAKELPARAM(static_cast<WORD>(newClient.right - newClient.left),
                                static_cast<WORD>(newClient.bottom - newClient.top)));
        if ((window = LookupWindow(hwnd)) == nullptr) {
            return TRUE;
        }
    }
    if ((flags & SWP_NOACTIVATE) == 0 && IsTopLevel(window) && IsShown(hwnd) &&
        !IsMinimised(window) && (window->style & WS_DISABLED) == 0 &&
        ((flags & SWP_NOZORDER) == 0 || (flags & SWP_SHOWWINDOW) != 0)) {
        ActivateWindow(hwnd, WA_ACTIVE);
    }
    return TRUE;
}

void ActivateWindow(HWND hwnd, WORD how) {
    if (hwnd != nullptr) {
        hwnd = TopLevelOf(hwnd);
    }
    HWND previous = activeWindow;
    if (previous == hwnd) {
        return;
    }
    if (previous != nullptr && !IsWindow(previous)) {
        previous = nullptr;
    }
    activeWindow = hwnd;
    int oldProgram = previous != nullptr ? ProgramOf(previous) : -1;
    int newProgram = hwnd != nullptr ? ProgramOf(hwnd) : -1;
    if (previous != nullptr) {
        SendMessageA(previous, WM_NCACTIVATE, FALSE, 0);
        SendMessageA(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0),
                     reinterpret_cast<LPARAM>(hwnd));
    }
    if (oldProgram != newProgram) {
        SendActivateApp(oldProgram, FALSE);
        SendActivateApp(newProgram, TRUE);
    }
    if (hwnd == nullptr || activeWindow != hwnd || !IsWindow(hwnd)) {
        if (hwnd == nullptr && focusWindow != nullptr) {
            SendFocusChange(focusWindow, nullptr);
        }
        return;
    }
    const WindowRecord *window = LookupWindow(hwnd);
    SendMessageA(hwnd, WM_NCACTIVATE, TRUE, 0);
    SendMessageA(hwnd, WM_ACTIVATE, MAKEWPARAM(how, IsMinimised(window) ? 1 : 0),
                 reinterpret_cast<LPARAM>(previous));
}

void ResetWindowModelForTest() {
    NoteWindowLayoutChange();
    zOrder.clear();
    activeWindow = nullptr;
    focusWindow = nullptr;
    hiddenWithOwner.clear();
    defaultPlacements = 0;
}

} // namespace platform

using platform::LookupWindow;
using platform::WindowRecord;

BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL, DWORD dwExStyle) {
    if (lpRect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT insets = platform::FrameInsets(dwStyle, dwExStyle);
    lpRect->left -= insets.left;
    lpRect->top -= insets.top;
    lpRect->right += insets.right;
    lpRect->bottom += insets.bottom;
    return TRUE;
}

BOOL WINAPI AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu) {
    return AdjustWindowRectEx(lpRect, dwStyle, bMenu, 0);
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
    if (lpRect == nullptr || (hWnd != GetDesktopWindow() && LookupWindow(hWnd) == nullptr)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *lpRect = platform::WindowScreenRect(hWnd);
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
    if (lpRect == nullptr || (hWnd != GetDesktopWindow() && LookupWindow(hWnd) == nullptr)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT client = platform::ClientScreenRect(hWnd);
    *lpRect = RECT{0, 0, client.right - client.left, client.bottom - client.top};
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
    if (lpPoint == nullptr || (hWnd != GetDesktopWindow() && LookupWindow(hWnd) == nullptr)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT client = platform::ClientScreenRect(hWnd);
    lpPoint->x += client.left;
    lpPoint->y += client.top;
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
    if (lpPoint == nullptr || (hWnd != GetDesktopWindow() && LookupWindow(hWnd) == nullptr)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT client = platform::ClientScreenRect(hWnd);
    lpPoint->x -= client.left;
    lpPoint->y -= client.top;
    return TRUE;
}

BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy,
                         UINT uFlags) {
    return platform::ApplyWindowPos(hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags);
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (!bRepaint) {
        flags |= SWP_NOREDRAW;
    }
    return platform::ApplyWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, flags);
}

BOOL WINAPI BringWindowToTop(HWND hWnd) {
    return platform::ApplyWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL WINAPI SetForegroundWindow(HWND hWnd) {
    HWND top = platform::TopLevelOf(hWnd);
    if (LookupWindow(top) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    platform::ApplyWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    platform::ActivateWindow(top, WA_ACTIVE);
    return TRUE;
}

HWND WINAPI GetForegroundWindow() {
    return platform::activeWindow;
}

HWND WINAPI GetActiveWindow() {
    // Only the program's own windows are its active window.
    HWND active = platform::activeWindow;
    return active != nullptr && platform::ProgramOf(active) == 0 ? active : nullptr;
}

HWND WINAPI SetActiveWindow(HWND hWnd) {
    HWND previous = GetActiveWindow();
    if (hWnd != nullptr && LookupWindow(hWnd) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    platform::ActivateWindow(hWnd, WA_ACTIVE);
    return previous;
}

HWND WINAPI SetFocus(HWND hWnd) {
    HWND previous = platform::focusWindow;
    if (hWnd != nullptr) {
        const WindowRecord *window = LookupWindow(hWnd);
        if (window == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if ((window->style & WS_DISABLED) != 0) {
            return nullptr;
        }
        HWND top = platform::TopLevelOf(hWnd);
        if (top != platform::activeWindow) {
            platform::ActivateWindow(top, WA_ACTIVE);
        }
    }
    if (previous != hWnd) {
        platform::SendFocusChange(previous, hWnd);
    }
    return previous;
}

HWND WINAPI GetFocus() {
    return platform::focusWindow;
}

BOOL WINAPI IsIconic(HWND hWnd) {
    const WindowRecord *window = LookupWindow(hWnd);
    return window != nullptr && (window->style & WS_MINIMIZE) != 0 ? TRUE : FALSE;
}

BOOL WINAPI IsZoomed(HWND hWnd) {
    const WindowRecord *window = LookupWindow(hWnd);
    return window != nullptr && (window->style & WS_MAXIMIZE) != 0 ? TRUE : FALSE;
}

BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
    WindowRecord *window = LookupWindow(hWnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    BOOL wasDisabled = (window->style & WS_DISABLED) != 0 ? TRUE : FALSE;
    if (bEnable) {
        window->style &= ~WS_DISABLED;
    } else {
        window->style |= WS_DISABLED;
    }
    if (wasDisabled != (bEnable ? FALSE : TRUE)) {
        SendMessageA(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    }
    return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd) {
    const WindowRecord *window = LookupWindow(hWnd);
    return window != nullptr && (window->style & WS_DISABLED) == 0 ? TRUE : FALSE;
}

BOOL WINAPI GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT *lpwndpl) {
    const WindowRecord *window = LookupWindow(hWnd);
    if (window == nullptr || lpwndpl == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *lpwndpl = WINDOWPLACEMENT{};
    lpwndpl->length = sizeof(WINDOWPLACEMENT);
    lpwndpl->showCmd = (window->style & WS_MINIMIZE) != 0   ? SW_SHOWMINIMIZED
                       : (window->style & WS_MAXIMIZE) != 0 ? SW_SHOWMAXIMIZED
                                                            : SW_SHOWNORMAL;
    lpwndpl->ptMinPosition = POINT{-1, -1};
    lpwndpl->ptMaxPosition = POINT{-1, -1};
    bool special = (window->style & (WS_MINIMIZE | WS_MAXIMIZE)) != 0;
    lpwndpl->rcNormalPosition = special ? window->normalRect : window->rect;
    return TRUE;
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    WindowRecord *window = LookupWindow(hWnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    BOOL wasVisible = (window->style & WS_VISIBLE) != 0 ? TRUE : FALSE;
    bool topLevel = window->parent == nullptr;
    bool minimised = (window->style & WS_MINIMIZE) != 0;
    bool maximised = (window->style & WS_MAXIMIZE) != 0;
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    DWORD style = window->style;
    RECT target = window->rect;
    bool activate = false;
    bool becomesMinimised = false;
    bool leavesMinimised = false;
    switch (nCmdShow) {
    case SW_HIDE:
        flags |= SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE;
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        flags |= SWP_SHOWWINDOW;
        if (topLevel && !minimised) {
            if (!maximised) {
                window->normalRect = window->rect;
            }
            style = (style | WS_MINIMIZE) & ~WS_MAXIMIZE;
            target = platform::IconicPlace(hWnd);
            becomesMinimised = true;
        }
        activate = nCmdShow == SW_SHOWMINIMIZED;
        break;
    case SW_SHOWMAXIMIZED:
        flags |= SWP_SHOWWINDOW;
        activate = true;
        if (topLevel && !maximised) {
            if (!minimised) {
                window->normalRect = window->rect;
            }
            leavesMinimised = minimised;
            MINMAXINFO info = platform::AskMinMax(hWnd);
            if ((window = LookupWindow(hWnd)) == nullptr) {
                return wasVisible;
            }
            style = (style | WS_MAXIMIZE) & ~WS_MINIMIZE;
            target = RECT{info.ptMaxPosition.x, info.ptMaxPosition.y,
                          info.ptMaxPosition.x + info.ptMaxSize.x,
                          info.ptMaxPosition.y + info.ptMaxSize.y};
        }
        break;
    case SW_SHOWNORMAL:
    case SW_SHOWNOACTIVATE:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
        flags |= SWP_SHOWWINDOW;
        activate = nCmdShow != SW_SHOWNOACTIVATE;
        if (topLevel && (minimised || maximised)) {
            style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
            target = window->normalRect;
            leavesMinimised = minimised;
        }
        break;
    case SW_SHOW:
        flags |= SWP_SHOWWINDOW;
        activate = true;
        break;
    case SW_SHOWNA:
        flags |= SWP_SHOWWINDOW;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    window->lastShowCommand = nCmdShow;
    platform::ApplyWindowPos(hWnd, nullptr, target.left, target.top, target.right - target.left,
                             target.bottom - target.top, flags, &style);
    if (!IsWindow(hWnd)) {
        return wasVisible;
    }
    if (topLevel && (becomesMinimised || leavesMinimised)) {
        // Owned windows go and come back with their owner.
        for (HWND owned : std::vector<HWND>(platform::zOrder)) {
            const WindowRecord *ownedWindow = LookupWindow(owned);
            if (ownedWindow == nullptr || ownedWindow->owner != hWnd) {
                continue;
            }
            if (becomesMinimised && (ownedWindow->style & WS_VISIBLE) != 0) {
                platform::hiddenWithOwner.insert(owned);
                ShowWindow(owned, SW_HIDE);
            } else if (leavesMinimised && platform::hiddenWithOwner.erase(owned) != 0) {
                ShowWindow(owned, SW_SHOWNA);
            }
        }
    }
    if (topLevel && becomesMinimised && platform::activeWindow == hWnd) {
        platform::ActivateWindow(platform::NextToActivate(hWnd), WA_ACTIVE);
    } else if (topLevel && activate && IsWindowVisible(hWnd)) {
        if (nCmdShow != SW_SHOWMINIMIZED) {
            platform::ApplyWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0,
                                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        platform::ActivateWindow(hWnd, WA_ACTIVE);
    }
    return wasVisible;
}

BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString) {
    if (LookupWindow(hWnd) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return SendMessageA(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) != 0 ? TRUE
                                                                                       : FALSE;
}

int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
    if (LookupWindow(hWnd) == nullptr || lpString == nullptr || nMaxCount <= 0) {
        return 0;
    }
    return static_cast<int>(SendMessageA(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount),
                                         reinterpret_cast<LPARAM>(lpString)));
}

HWND WINAPI GetParent(HWND hWnd) {
    const WindowRecord *window = LookupWindow(hWnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return window->parent != nullptr ? window->parent : window->owner;
}

HWND WINAPI GetWindow(HWND hWnd, UINT uCmd) {
    const WindowRecord *window = LookupWindow(hWnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (uCmd == GW_OWNER) {
        return window->owner;
    }
    if (uCmd == GW_CHILD) {
        std::vector<HWND> children = platform::ChildWindows(hWnd);
        return children.empty() ? nullptr : children.back();
    }
    // Siblings from the top down: the Z order, or the parent's children newest first.
    std::vector<HWND> siblings;
    if (window->parent == nullptr) {
        siblings = platform::zOrder;
    } else {
        siblings = platform::ChildWindows(window->parent);
        std::reverse(siblings.begin(), siblings.end());
    }
    auto self = std::find(siblings.begin(), siblings.end(), hWnd);
    switch (uCmd) {
    case GW_HWNDFIRST:
        return siblings.empty() ? nullptr : siblings.front();
    case GW_HWNDLAST:
        return siblings.empty() ? nullptr : siblings.back();
    case GW_HWNDNEXT:
        return self == siblings.end() || self + 1 == siblings.end() ? nullptr : *(self + 1);
    case GW_HWNDPREV:
        return self == siblings.end() || self == siblings.begin() ? nullptr : *(self - 1);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

HWND WINAPI WindowFromPoint(POINT Point) {
    auto contains = [](const RECT &r, POINT p) {
        return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
    };
    for (HWND hwnd : platform::zOrder) {
        const WindowRecord *window = LookupWindow(hwnd);
        if (window == nullptr || !platform::IsShown(hwnd) ||
            !contains(platform::WindowScreenRect(hwnd), Point)) {
            continue;
        }
        // The deepest shown child under the point.
        HWND found = hwnd;
        for (bool deeper = true; deeper;) {
            deeper = false;
            if (!contains(platform::ClientScreenRect(found), Point)) {
                break;
            }
            std::vector<HWND> children = platform::ChildWindows(found);
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                if (platform::IsShown(*it) && contains(platform::WindowScreenRect(*it), Point)) {
                    found = *it;
                    deeper = true;
                    break;
                }
            }
        }
        return found;
    }
    return GetDesktopWindow();
}

int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount) {
    const WindowRecord *window = LookupWindow(hWnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (lpClassName == nullptr || nMaxCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string &name = window->windowClass->name;
    std::size_t count = std::min<std::size_t>(name.size(), static_cast<std::size_t>(nMaxCount - 1));
    name.copy(lpClassName, count);
    lpClassName[count] = '\0';
    return static_cast<int>(count);
}
