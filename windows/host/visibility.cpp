// Covered Windows windows: Windows tells which parts of an X window's Windows window show, and
// its paint requests become X exposures.
#include "windows/host/visibility.h"

#include <algorithm>
#include <vector>

#include "core/regions/region.h"
#include "core/screen.h"
#include "core/windows/child_index.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "windows/host/main_window.h"

namespace {

HWND cachedHwnd = nullptr;
Region *cachedRegion = nullptr; // null with a cached handle: fully visible
bool caching = false;

void ClearCache() {
    cachedHwnd = nullptr;
    RegionFree(cachedRegion);
    cachedRegion = nullptr;
}

Box BoxOf(const RECT &r) {
    auto clamp = [](LONG v) {
        return static_cast<std::int16_t>(v < -32767 ? -32767 : v > 32767 ? 32767 : v);
    };
    return Box{clamp(r.left), clamp(r.top), clamp(r.right), clamp(r.bottom)};
}

bool Meets(const RECT &a, const RECT &b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The scroll origin of the frame, or the DC origin in multi-window mode: what moves a client
// rectangle of the handle into root coordinates.
POINT RootOffset(HWND hwnd) {
    if (mainWindowState.frameWindow != nullptr && hwnd == mainWindowState.frameWindow) {
        LONG packed = GetWindowLongA(hwnd, 0);
        return POINT{static_cast<std::int16_t>(packed & 0xFFFF),
                     static_cast<std::int16_t>((packed >> 16) & 0xFFFF)};
    }
    std::uint32_t origin = GetDCOrigin(hwnd, nullptr);
    return POINT{static_cast<std::int16_t>(origin & 0xFFFF),
                 static_cast<std::int16_t>(origin >> 16)};
}

void MarkAndExpose(WindowRecord *window, const RECT &rect, POINT offset, bool handle) {
    RECT moved{rect.left + offset.x, rect.top + offset.y, rect.right + offset.x,
               rect.bottom + offset.y};
    Box box = BoxOf(moved);
    Region *region = RegionNew(&box, 1);
    TraverseTree(window, MarkExposedVisitor, region);
    RegionFree(region);
    if (handle && window->drawable.screen->HandleExposures != nullptr) {
        window->drawable.screen->HandleExposures(window);
    }
}

} // namespace

void host::InvalidateVisibleRegionCache() {
    ClearCache();
}

void SetVisibleRegionCaching(bool on) {
    caching = on;
    if (!on) {
        ClearCache();
    }
}

std::uint32_t GetDCOrigin(HWND hwnd, HDC) {
    int x = 0;
    int y = 0;
    WindowRecord *window = mainWindowState.frameWindow == nullptr ? FindWindowByHwnd(hwnd)
                                                                  : nullptr;
    if (window != nullptr && window->parent != nullptr) {
        // A popup's client area shows the X window with its border; a framed window's client
        // area shows only the inside (its frame stands where the border would be).
        int border = WinPriv(window)->framed != 0 ? 0 : window->borderWidth;
        x = window->drawable.x - border;
        y = window->drawable.y - border;
    } else if (window == nullptr || window->parent != nullptr) {
        POINT origin{0, 0};
        ClientToScreen(hwnd, &origin);
        x = origin.x;
        y = origin.y;
    }
    return (static_cast<std::uint32_t>(y) << 16) | (static_cast<std::uint32_t>(x) & 0xFFFF);
}

Region *host::GetHwndVisibleRegion(WindowRecord *window, bool force) {
    HWND hwnd = WinPriv(window)->hwnd;
    if (hwnd == nullptr) {
        return nullptr;
    }
    if (!caching) {
        ClearCache();
    }
    if (cachedHwnd != nullptr && cachedHwnd == hwnd) {
        if (cachedRegion != nullptr) {
            Region *copy = RegionNew(nullptr, 1);
            (void)RegionCopyFrom(copy, cachedRegion);
            return copy;
        }
        if (!force) {
            return nullptr;
        }
    }
    if (!IsWindowVisible(hwnd)) {
        return nullptr;
    }
    std::uint32_t origin = GetDCOrigin(hwnd, nullptr);
    int ox = static_cast<std::int16_t>(origin & 0xFFFF);
    int oy = static_cast<std::int16_t>(origin >> 16);
    RECT client{};
    GetClientRect(hwnd, &client);
    RECT r{ox, oy, ox + client.right, oy + client.bottom};
    RECT desktop{};
    GetClientRect(mainWindowState.desktopWindow, &desktop);
    RECT v{std::max(r.left, desktop.left), std::max(r.top, desktop.top),
           std::min(r.right, desktop.right), std::min(r.bottom, desktop.bottom)};
    bool whole = v.left == r.left && v.top == r.top && v.right == r.right && v.bottom == r.bottom;
    if (!force && mainWindowState.frameWindow == nullptr && whole) {
        bool covered = false;
        for (HWND above = GetWindow(hwnd, GW_HWNDPREV); above != nullptr;
             above = GetWindow(above, GW_HWNDPREV)) {
            RECT rect{};
            if (IsWindowVisible(above) && GetWindowRect(above, &rect) && Meets(rect, r)) {
                covered = true;
                break;
            }
        }
        if (!covered) {
            ClearCache();
            cachedHwnd = hwnd;
            return nullptr;
        }
    }
    Box box = BoxOf(v);
    Region *result = RegionNew(v.right > v.left && v.bottom > v.top ? &box : nullptr, 1);
    for (HWND above = GetWindow(hwnd, GW_HWNDPREV); above != nullptr;
         above = GetWindow(above, GW_HWNDPREV)) {
        RECT rect{};
        if (!IsWindowVisible(above) || !GetWindowRect(above, &rect) || !Meets(rect, v)) {
            continue;
        }
        Box cut = BoxOf(rect);
        Region cutRegion;
        RegionInitInPlace(&cutRegion, &cut, 1);
        (void)RegionSubtraction(result, result, &cutRegion);
        RegionUninit(&cutRegion);
    }
    if (mainWindowState.frameWindow != nullptr) {
        POINT scroll = RootOffset(hwnd);
        POINT clientOrigin{0, 0};
        ClientToScreen(hwnd, &clientOrigin);
        RegionTranslateClamped(result, scroll.x - clientOrigin.x, scroll.y - clientOrigin.y);
    }
    ClearCache();
    cachedHwnd = hwnd;
    cachedRegion = RegionNew(nullptr, 1);
    (void)RegionCopyFrom(cachedRegion, result);
    return result;
}

int MarkExposedVisitor(WindowRecord *window, void *data) {
    auto *region = static_cast<Region *>(data);
    const Box &a = window->borderClip.extents;
    const Box &b = region->extents;
    if (RegionNumRects(&window->borderClip) == 0 || RegionNumRects(region) == 0 ||
        a.x2 <= b.x1 || b.x2 <= a.x1 || a.y2 <= b.y1 || b.y2 <= a.y1) {
        return WT_DONTWALKCHILDREN;
    }
    if (!HasValidateRec(window)) {
        window->drawable.screen->MarkWindow(window);
    }
    if (!HasValidateRec(window)) {
        return WT_DONTWALKCHILDREN;
    }
    Region scratch;
    RegionInitInPlace(&scratch, nullptr, 1);
    (void)RegionSubtraction(&scratch, &window->borderClip, &window->winSize);
    (void)RegionIntersection(&scratch, &scratch, region);
    (void)RegionUnion(&window->valdata->borderExposed, &window->valdata->borderExposed, &scratch);
    (void)RegionIntersection(&scratch, &window->clipList, region);
    (void)RegionUnion(&window->valdata->exposed, &window->valdata->exposed, &scratch);
    RegionUninit(&scratch);
    return WT_WALKCHILDREN;
}

void ExposeFromPaint(HWND hwnd) {
    WindowRecord *window = FindWindowByHwnd(hwnd);
    RECT update{};
    GetUpdateRect(hwnd, &update, FALSE);
    PAINTSTRUCT paint{};
    BeginPaint(hwnd, &paint);
    EndPaint(hwnd, &paint);
    if (window == nullptr || update.right <= update.left || update.bottom <= update.top) {
        return;
    }
    MarkAndExpose(window, update, RootOffset(hwnd), true);
}

void ExposeUpdateRegion(UINT kind) {
    HWND desktop = mainWindowState.desktopWindow;
    WindowRecord *window = FindWindowByHwnd(desktop);
    if (window == nullptr) {
        return;
    }
    RECT update{};
    GetUpdateRect(desktop, &update, FALSE);
    if (kind == WM_PAINT) {
        PAINTSTRUCT paint{};
        BeginPaint(desktop, &paint);
        EndPaint(desktop, &paint);
    } else {
        ValidateRect(desktop, &update);
    }
    if (update.right <= update.left || update.bottom <= update.top) {
        return;
    }
    MarkAndExpose(window, update, POINT{0, 0}, true);
}

void ExposePendingPaints(WindowRecord *window) {
    MainWindowState &s = mainWindowState;
    auto expose = [&](WindowRecord *w) {
        HWND hwnd = WinPriv(w)->hwnd;
        // A minimised window's paint is its icon's, which its window procedure answers.
        if (hwnd == nullptr || hwnd == s.desktopWindow || IsIconic(hwnd)) {
            return;
        }
        // A window without children and with nothing to paint has no WM_PAINT waiting: the
        // root asks for each of its children at every map, and a look at the queue for each
        // of hundreds of windows cost more than the map.
        if (GetWindow(hwnd, GW_CHILD) == nullptr && !GetUpdateRect(hwnd, nullptr, FALSE)) {
            return;
        }
        MSG msg{};
        if (!PeekMessageA(&msg, hwnd, WM_PAINT, WM_PAINT, PM_REMOVE | PM_NOYIELD)) {
            return;
        }
        RECT update{};
        GetUpdateRect(hwnd, &update, FALSE);
        ValidateRect(hwnd, nullptr);
        if (update.right > update.left && update.bottom > update.top) {
            MarkAndExpose(w, update, RootOffset(hwnd), false);
        }
    };
    SetSelfChange(true);
    if (s.frameWindow != nullptr) {
        if (window->parent == nullptr) {
            expose(window);
        }
    } else if (window->parent == nullptr) {
        // Only the top-levels the clip pass marked can have been uncovered by the change that
        // led here; a paint any other one still waits for comes through the message loop.
        // The root's index names the marked ones without a walk over hundreds of children.
        if (HasChildIndex(window)) {
            std::vector<WindowRecord *> marked;
            NotedChildren(window, nullptr, &marked);
            for (WindowRecord *c : marked) {
                if (c->valdata != nullptr) {
                    expose(c);
                }
            }
        } else {
            for (WindowRecord *c = window->firstChild; c != nullptr; c = c->nextSib) {
                if (c->valdata != nullptr) {
                    expose(c);
                }
            }
        }
    } else if (IsTopLevelWindow(window)) {
        expose(window);
    }
    SetSelfChange(false);
}
