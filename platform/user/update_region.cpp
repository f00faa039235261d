#include "platform/user/update_region.h"

#include <cstdint>

#include "platform/user/message_queue.h"
#include "platform/user/save_bits.h"
#include "platform/user/window.h"
#include "platform/user/window_model.h"

namespace platform {

namespace {

WindowRecord *PaintableWindow(HWND hwnd) {
    WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    }
    return window;
}

RECT ClientBox(HWND hwnd) {
    RECT client = ClientScreenRect(hwnd);
    return RECT{0, 0, client.right - client.left, client.bottom - client.top};
}

void Invalidate(WindowRecord *window, const RECT *rect, BOOL erase) {
    RECT box = ClientBox(window->hwnd);
    RECT area = rect != nullptr ? RectIntersection(*rect, box) : box;
    if (RectEmpty(area) || !IsWindowVisible(window->hwnd)) {
        return;
    }
    window->update.Add(area);
    NoteUpdateGrown(window->hwnd);
    window->erase = window->erase || erase != FALSE;
    NotePaintPending();
    NoteClientChangeUnderSavedBits(window->hwnd, RectSet(area));
}

void Validate(WindowRecord *window, const RECT *rect) {
    if (rect == nullptr) {
        window->update.Clear();
    } else {
        window->update.Subtract(*rect);
    }
    if (window->update.Empty()) {
        window->erase = false;
    }
}

} // namespace

namespace {

// The first window of a subtree, the root first and then its children newest first, that is
// visible and waits for paint (and matches the filter); invisible windows hide their subtrees.
HWND FirstToPaintIn(HWND root, HWND filter) {
    HWND desktop = GetDesktopWindow();
    auto waits = [&](HWND candidate, const WindowRecord *window) {
        return window != nullptr && candidate != desktop && IsWindowVisible(candidate);
    };
    const WindowRecord *rootWindow = LookupWindow(root);
    if (!waits(root, rootWindow)) {
        return nullptr;
    }
    if (!rootWindow->update.Empty() && MatchesWindowFilter(root, filter)) {
        return root;
    }
    // Most windows have no children: then nothing more is looked at or allocated.
    std::vector<HWND> pending = ChildWindows(root);
    while (!pending.empty()) {
        HWND candidate = pending.back();
        pending.pop_back();
        const WindowRecord *window = LookupWindow(candidate);
        if (!waits(candidate, window)) {
            continue;
        }
        if (!window->update.Empty() && MatchesWindowFilter(candidate, filter)) {
            return candidate;
        }
        for (HWND child : ChildWindows(candidate)) {
            pending.push_back(child);
        }
    }
    return nullptr;
}

} // namespace

HWND NextWindowToPaint(HWND filter) {
    if (filter == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1))) {
        return nullptr; // only thread messages pass this filter
    }
    if (filter != nullptr) {
        // One window and its descendants: the host asks so of every top-level window in turn,
        // which must not cost a search of all windows each.
        HWND top = TopLevelOf(filter);
        const WindowRecord *topWindow = LookupWindow(top);
        if (topWindow == nullptr || topWindow->parent != nullptr || top == GetDesktopWindow() ||
            !IsWindowVisible(filter)) {
            return nullptr;
        }
        return FirstToPaintIn(filter, filter);
    }
    // Every look at the queue asks; almost always nothing waits for paint, and the search
    // below walks the window tree.
    if (!AnyWindowNeedsPaint()) {
        return nullptr;
    }
    // Mostly the windows waiting all lie in one top-level window: then only it is searched.
    HWND onlyTop = nullptr;
    bool several = false;
    for (HWND waiting : WindowsWaitingForPaint()) {
        HWND top = TopLevelOf(waiting);
        several = several || (onlyTop != nullptr && top != onlyTop);
        onlyTop = top;
    }
    if (!several) {
        return FirstToPaintIn(onlyTop, nullptr);
    }
    for (HWND hwnd : TopLevelWindows()) {
        if (HWND found = FirstToPaintIn(hwnd, nullptr)) {
            return found;
        }
    }
    return nullptr;
}

void ValidateWholeWindow(HWND hwnd) {
    if (WindowRecord *window = LookupWindow(hwnd)) {
        Validate(window, nullptr);
    }
}

} // namespace platform

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT *lpRect, BOOL bErase) {
    platform::WindowRecord *window = platform::PaintableWindow(hWnd);
    if (window == nullptr) {
        return FALSE;
    }
    platform::Invalidate(window, lpRect, bErase);
    return TRUE;
}

BOOL WINAPI InvalidateRgn(HWND hWnd, HRGN hRgn, BOOL bErase) {
    if (hRgn != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return InvalidateRect(hWnd, nullptr, bErase);
}

BOOL WINAPI ValidateRect(HWND hWnd, const RECT *lpRect) {
    platform::WindowRecord *window = platform::PaintableWindow(hWnd);
    if (window == nullptr) {
        return FALSE;
    }
    platform::Validate(window, lpRect);
    return TRUE;
}

BOOL WINAPI ValidateRgn(HWND hWnd, HRGN hRgn) {
    if (hRgn != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ValidateRect(hWnd, nullptr);
}

BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase) {
    platform::WindowRecord *window = platform::PaintableWindow(hWnd);
    if (window == nullptr) {
        return FALSE;
    }
    RECT bounds = window->update.Bounds();
    if (lpRect != nullptr) {
        *lpRect = bounds;
    }
    bool empty = window->update.Empty();
    if (bErase && !empty && window->erase) {
        window->erase = false;
        SendMessageA(hWnd, WM_ERASEBKGND, 0, 0);
    }
    return empty ? FALSE : TRUE;
}

HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
    platform::WindowRecord *window = platform::PaintableWindow(hWnd);
    if (window == nullptr || lpPaint == nullptr) {
        return nullptr;
    }
    if (window->frameUpdate) {
        // The frame is painted before the background and the client area.
        window->frameUpdate = false;
        SendMessageA(hWnd, WM_NCPAINT, 1, 0);
        if ((window = platform::PaintableWindow(hWnd)) == nullptr) {
            return nullptr;
        }
    }
    *lpPaint = PAINTSTRUCT{};
    lpPaint->rcPaint = window->update.Bounds();
    lpPaint->fErase = window->erase ? TRUE : FALSE;
    bool erase = window->erase;
    platform::Validate(window, nullptr);
    HDC dc = GetDC(hWnd);
    lpPaint->hdc = dc;
    if (erase && dc != nullptr) {
        lpPaint->fErase = SendMessageA(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) != 0
                              ? FALSE
                              : TRUE;
    }
    return dc;
}

BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT *lpPaint) {
    if (lpPaint == nullptr) {
        return FALSE;
    }
    if (lpPaint->hdc != nullptr) {
        ReleaseDC(hWnd, lpPaint->hdc);
    }
    return TRUE;
}

// The pixels of the client area are kept by the display: what scrolls in is painted again,
// and so is everything the scroll would carry from a covered part, which this model does not
// know the pixels of. Scrolling therefore invalidates the scrolled area.
BOOL WINAPI ScrollWindow(HWND hWnd, int XAmount, int YAmount, const RECT *lpRect,
                         const RECT *lpClipRect) {
    platform::WindowRecord *window = platform::PaintableWindow(hWnd);
    if (window == nullptr) {
        return FALSE;
    }
    RECT box = platform::ClientBox(hWnd);
    RECT area = lpRect != nullptr ? platform::RectIntersection(*lpRect, box) : box;
    if (lpClipRect != nullptr) {
        area = platform::RectIntersection(area, *lpClipRect);
    }
    // A pending update moves with the contents.
    window->update.Offset(XAmount, YAmount);
    platform::Invalidate(window, &area, TRUE);
    return TRUE;
}
