// The drawing area of a window DC, from the window's rectangle.
#include "platform/gdi/window_area.h"

#include "platform/gdi/surface.h"
#include "platform/user/window.h"
#include "platform/user/window_model.h"

namespace platform {

std::optional<WindowDrawArea> WindowDrawingArea(HWND hwnd, bool wholeWindow) {
    Surface &screen = ScreenSurface();
    RegionData screenRegion = RectRegion(0, 0, screen.width, screen.height);
    if (hwnd == nullptr || hwnd == GetDesktopWindow()) {
        return WindowDrawArea{
            {0, 0},
            screenRegion
        };
    }
    WindowRecord *window = LookupWindow(hwnd);
    if (window == nullptr) {
        return std::nullopt;
    }
    // FIXME: the visible region (covering siblings, clipped children, the client area inside
    // the frame) once windows keep one; until then the window's whole rectangle.
    // A child's rectangle is in its parent's client coordinates: move it out to the screen,
    // cutting it by every ancestor on the way.
    RECT rect = window->rect;
    RECT clip = rect;
    for (HWND parent = window->parent; parent != nullptr;) {
        WindowRecord *p = LookupWindow(parent);
        if (p == nullptr) {
            return std::nullopt;
        }
        LONG dx = p->rect.left;
        LONG dy = p->rect.top;
        rect = {rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
        clip = {clip.left + dx, clip.top + dy, clip.right + dx, clip.bottom + dy};
        if (!IntersectRects(clip, p->rect, clip)) {
            clip = {0, 0, 0, 0};
        }
        parent = p->parent;
    }
    if (!wholeWindow) {
        // A window DC draws in the client area: its origin is the client area's corner and it
        // never paints over the frame.
        const RECT client = ClientScreenRect(hwnd);
        rect = client;
        if (!IntersectRects(clip, client, clip)) {
            clip = {0, 0, 0, 0};
        }
    }
    WindowDrawArea area{
        {rect.left, rect.top},
        {         }
    };
    area.visible = IntersectRegionRect(screenRegion, clip);
    return area;
}

} // namespace platform
