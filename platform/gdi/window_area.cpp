// The drawing area of a window DC, from the window's rectangle or its client area.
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
    // FIXME: the visible region (covering siblings, clipped children) once windows keep one;
    // until then the window's rectangle, or its client area inside the frame for a client DC,
    // cut by the client area of every ancestor.
    RECT rect = wholeWindow ? WindowScreenRect(hwnd) : ClientScreenRect(hwnd);
    RECT clip = rect;
    for (HWND parent = window->parent; parent != nullptr;) {
        WindowRecord *p = LookupWindow(parent);
        if (p == nullptr) {
            return std::nullopt;
        }
        if (!IntersectRects(clip, ClientScreenRect(parent), clip)) {
            clip = {0, 0, 0, 0};
        }
        parent = p->parent;
    }
    WindowDrawArea area{
        {rect.left, rect.top},
        {         }
    };
    area.visible = IntersectRegionRect(screenRegion, clip);
    return area;
}

} // namespace platform
