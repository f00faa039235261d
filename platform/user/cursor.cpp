#include "platform/user/cursor.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>

#include "platform/gdi/display.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/surface.h"
#include "platform/user/message_queue.h"
#include "platform/user/window.h"
#include "platform/user/window_model.h"

namespace platform {

namespace {

POINT cursor{0, 0};
bool clipped = false;
RECT clip{0, 0, 0, 0};
HWND capture = nullptr;
// Set while the capture is the system's own (the frame's keyboard move and size): it holds the
// mouse wherever it goes, button or not.
bool systemCapture = false;

// TrackMouseEvent: the window waiting for the cursor to leave its client area (or, with
// TME_NONCLIENT, its non-client area).
HWND tracked = nullptr;
DWORD trackedFlags = 0;

// Cursor shapes by handle value; handles count up from 1 and are never reused.
std::map<std::uintptr_t, std::unique_ptr<CursorShape>> shapes;
std::uintptr_t nextShape = 1;
HCURSOR shown = nullptr;
std::vector<HCURSOR> shownHistory; // changes of `shown`, for the test driver
constexpr std::size_t kShownHistoryLength = 256;

RECT CursorLimits() {
    DisplayMode mode = CurrentDisplayMode();
    RECT screen{0, 0, mode.width, mode.height};
    return clipped ? RectIntersection(clip, screen) : screen;
}

bool Inside(const RECT &r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The shown windows of a tree under the point, the deepest first: the children (from the top
// of their order down) under the point inside the client area, then the window. A disabled
// window hides its children.
void CollectUnderPoint(HWND hwnd, POINT p, std::vector<HWND> &out) {
    if (IsWindowEnabled(hwnd) && Inside(ClientScreenRect(hwnd), p)) {
        std::vector<HWND> children = ChildWindows(hwnd);
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (IsWindowVisible(*it) && Inside(WindowScreenRect(*it), p)) {
                CollectUnderPoint(*it, p, out);
            }
        }
    }
    out.push_back(hwnd);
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

MouseRoute RouteMouse(POINT screen, bool buttonHeld) {
    HWND under = WindowFromPoint(screen);
    const WindowRecord *underWindow = LookupWindow(under);
    bool foreign =
        under == GetDesktopWindow() || (underWindow != nullptr && underWindow->program != 0);
    if (capture != nullptr && IsWindow(capture) && (buttonHeld || !foreign || systemCapture)) {
        return MouseRoute{capture, HTCLIENT};
    }
    std::vector<HWND> candidates;
    for (HWND hwnd : TopLevelsAt(screen)) {
        CollectUnderPoint(hwnd, screen, candidates);
    }
    const LPARAM where = MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y));
    int transparentProgram = -1;
    for (HWND hwnd : candidates) {
        const WindowRecord *window = LookupWindow(hwnd);
        if (window == nullptr ||
            (transparentProgram >= 0 && window->program != transparentProgram)) {
            continue;
        }
        if (!IsWindowEnabled(hwnd)) {
            // A disabled window takes no mouse input, and none passes through it.
            return MouseRoute{nullptr, HTERROR};
        }
        // The answer may destroy windows: only handles are kept across it.
        const int program = window->program;
        LRESULT hit = SendMessageA(hwnd, WM_NCHITTEST, 0, where);
        if (!IsWindow(hwnd)) {
            continue;
        }
        if (hit != HTTRANSPARENT) {
            return MouseRoute{hwnd, hit};
        }
        transparentProgram = program;
    }
    return MouseRoute{GetDesktopWindow(), HTNOWHERE};
}

void SetSystemCapture(HWND hwnd) {
    SetCapture(hwnd);
    systemCapture = capture == hwnd && hwnd != nullptr;
}

void ForgetCapture(HWND hwnd) {
    if (capture == hwnd) {
        capture = nullptr;
        systemCapture = false;
    }
    if (tracked == hwnd) {
        tracked = nullptr;
        trackedFlags = 0;
    }
}

void NoteMouseRoute(const MouseRoute &route) {
    if (tracked == nullptr) {
        return;
    }
    const bool nonClient = (trackedFlags & TME_NONCLIENT) != 0;
    const bool inside = route.hwnd == tracked && (route.hit == HTCLIENT) != nonClient;
    if (inside) {
        return;
    }
    HWND left = tracked;
    tracked = nullptr;
    trackedFlags = 0;
    if (IsWindow(left)) {
        (void)PostMessageA(left, nonClient ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0);
    }
}

void SetCursorForRoute(const MouseRoute &route, UINT message) {
    if (capture != nullptr && IsWindow(capture)) {
        return;
    }
    const WindowRecord *window = route.hwnd != nullptr ? LookupWindow(route.hwnd) : nullptr;
    if (window == nullptr || route.hwnd == GetDesktopWindow() || window->program != 0) {
        (void)SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        return;
    }
    (void)SendMessageA(route.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(route.hwnd),
                       MAKELPARAM(static_cast<WORD>(route.hit), static_cast<WORD>(message)));
}

void ResetCursorForTest() {
    cursor = POINT{0, 0};
    clipped = false;
    capture = nullptr;
    systemCapture = false;
    tracked = nullptr;
    trackedFlags = 0;
    shown = nullptr;
    shownHistory.clear();
    shapes.clear();
    SetMessageCursorPosition(cursor);
}

bool IsLiveCursor(HCURSOR cursor) {
    return shapes.count(reinterpret_cast<std::uintptr_t>(cursor)) != 0;
}

const CursorShape *ShownCursorShape() {
    auto found = shapes.find(reinterpret_cast<std::uintptr_t>(shown));
    return found != shapes.end() ? found->second.get() : nullptr;
}

std::size_t LiveCursorShapes() {
    return shapes.size();
}

std::vector<HCURSOR> TakeShownCursors() {
    std::vector<HCURSOR> taken;
    taken.swap(shownHistory);
    return taken;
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
    platform::systemCapture = false;
    if (previous != nullptr && previous != hWnd && IsWindow(previous)) {
        SendMessageA(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd));
    }
    return previous;
}

BOOL WINAPI ReleaseCapture() {
    HWND previous = platform::capture;
    platform::capture = nullptr;
    platform::systemCapture = false;
    if (previous != nullptr && IsWindow(previous)) {
        SendMessageA(previous, WM_CAPTURECHANGED, 0, 0);
    }
    return TRUE;
}

HWND WINAPI GetCapture() {
    return platform::capture;
}

BOOL WINAPI TrackMouseEvent(LPTRACKMOUSEEVENT lpEventTrack) {
    if (lpEventTrack == nullptr || lpEventTrack->cbSize != sizeof(TRACKMOUSEEVENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if ((lpEventTrack->dwFlags & TME_QUERY) != 0) {
        lpEventTrack->dwFlags = platform::trackedFlags;
        lpEventTrack->hwndTrack = platform::tracked;
        lpEventTrack->dwHoverTime = 0;
        return TRUE;
    }
    if (lpEventTrack->hwndTrack == nullptr || !IsWindow(lpEventTrack->hwndTrack)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if ((lpEventTrack->dwFlags & TME_CANCEL) != 0) {
        if (platform::tracked == lpEventTrack->hwndTrack) {
            platform::tracked = nullptr;
            platform::trackedFlags = 0;
        }
        return TRUE;
    }
    if ((lpEventTrack->dwFlags & TME_LEAVE) != 0) {
        // One window is tracked at a time: the one the cursor is over.
        platform::tracked = lpEventTrack->hwndTrack;
        platform::trackedFlags = lpEventTrack->dwFlags & (TME_LEAVE | TME_NONCLIENT);
    }
    return TRUE;
}

HCURSOR WINAPI CreateCursor(HINSTANCE, int xHotSpot, int yHotSpot, int nWidth, int nHeight,
                            const void *pvANDPlane, const void *pvXORPlane) {
    // Windows makes cursors of at most a few hundred pixels a side; larger asks are refused
    // before any size arithmetic.
    constexpr int kLargest = 256;
    if (nWidth <= 0 || nHeight <= 0 || nWidth > kLargest || nHeight > kLargest ||
        pvANDPlane == nullptr || pvXORPlane == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto shape = std::make_unique<platform::CursorShape>();
    shape->hotX = xHotSpot;
    shape->hotY = yHotSpot;
    shape->width = nWidth;
    shape->height = nHeight;
    const std::size_t bytes =
        static_cast<std::size_t>((nWidth + 15) / 16) * 2 * static_cast<std::size_t>(nHeight);
    const auto *andBytes = static_cast<const std::uint8_t *>(pvANDPlane);
    const auto *xorBytes = static_cast<const std::uint8_t *>(pvXORPlane);
    shape->andPlane.assign(andBytes, andBytes + bytes);
    shape->xorPlane.assign(xorBytes, xorBytes + bytes);
    const std::uintptr_t handle = platform::nextShape++;
    platform::shapes[handle] = std::move(shape);
    return reinterpret_cast<HCURSOR>(handle);
}

HICON WINAPI CreateIconIndirect(PICONINFO piconinfo) {
    constexpr int kLargest = 256;
    auto *mask = piconinfo != nullptr
                     ? platform::LookupObjectOf<platform::BitmapObject>(piconinfo->hbmMask)
                     : nullptr;
    auto *colour = piconinfo != nullptr && piconinfo->hbmColor != nullptr
                       ? platform::LookupObjectOf<platform::BitmapObject>(piconinfo->hbmColor)
                       : nullptr;
    if (mask == nullptr || mask->surface.format != platform::PixelFormat::Mono ||
        (piconinfo->hbmColor != nullptr && colour == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const platform::Surface &andSurface = mask->surface;
    const int width = andSurface.width;
    const int height = colour != nullptr ? andSurface.height : andSurface.height / 2;
    if (width <= 0 || height <= 0 || width > kLargest || height > kLargest ||
        (colour != nullptr && (colour->surface.width < width || colour->surface.height < height))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto shape = std::make_unique<platform::CursorShape>();
    shape->hotX = piconinfo->fIcon ? width / 2 : static_cast<int>(piconinfo->xHotspot);
    shape->hotY = piconinfo->fIcon ? height / 2 : static_cast<int>(piconinfo->yHotspot);
    shape->width = width;
    shape->height = height;
    const std::size_t stride = static_cast<std::size_t>((width + 15) / 16) * 2;
    shape->andPlane.assign(stride * static_cast<std::size_t>(height), 0);
    shape->xorPlane.assign(stride * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at =
                static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x / 8);
            const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
            if (platform::SurfacePixel(andSurface, x, y) != 0) {
                shape->andPlane[at] |= bit;
            }
            if (colour == nullptr && platform::SurfacePixel(andSurface, x, y + height) != 0) {
                shape->xorPlane[at] |= bit;
            }
        }
    }
    if (colour != nullptr) {
        // The colours the display shows for the image's pixels now.
        const platform::Surface &image = colour->surface;
        shape->colours.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::uint32_t pixel = platform::SurfacePixel(image, x, y);
                const COLORREF shown = platform::PixelColour(pixel, image.format);
                shape->colours[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(x)] = shown;
                if (shown != RGB(0, 0, 0)) {
                    shape->xorPlane[static_cast<std::size_t>(y) * stride +
                                    static_cast<std::size_t>(x / 8)] |=
                        static_cast<std::uint8_t>(0x80 >> (x % 8));
                }
            }
        }
    }
    const std::uintptr_t handle = platform::nextShape++;
    platform::shapes[handle] = std::move(shape);
    return reinterpret_cast<HICON>(handle);
}

BOOL WINAPI DestroyCursor(HCURSOR hCursor) {
    auto found = platform::shapes.find(reinterpret_cast<std::uintptr_t>(hCursor));
    if (found == platform::shapes.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A shown cursor stays shown as long as Windows keeps it; its shape goes with the handle.
    if (platform::shown == hCursor) {
        platform::shown = nullptr;
    }
    platform::shapes.erase(found);
    return TRUE;
}

HCURSOR WINAPI SetCursor(HCURSOR hCursor) {
    HCURSOR previous = platform::shown;
    if (hCursor != nullptr &&
        platform::shapes.count(reinterpret_cast<std::uintptr_t>(hCursor)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return previous;
    }
    if (hCursor != previous) {
        if (platform::shownHistory.size() == platform::kShownHistoryLength) {
            platform::shownHistory.erase(platform::shownHistory.begin());
        }
        platform::shownHistory.push_back(hCursor);
    }
    platform::shown = hCursor;
    return previous;
}

HCURSOR WINAPI GetCursor() {
    return platform::shown;
}
