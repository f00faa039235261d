// The drawing area of a window DC: the window's visible part, from the window model.
#include "platform/gdi/window_area.h"

#include "platform/gdi/surface.h"
#include "platform/user/window.h"
#include "platform/user/window_dc.h"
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
    WindowDCGeometry geometry{};
    if (!GetWindowDCGeometry(hwnd, wholeWindow, &geometry)) {
        return std::nullopt;
    }
    if (!wholeWindow) {
        // FIXME: a client-area DC still draws under the windows above it (only its ancestors
        // cut it), as the server's handling of another program's cover expects: what it draws
        // there is read back from the screen. Clip it like a whole-window DC once that drawing
        // goes to the backing store instead.
        geometry.visible = RectSet(ClientScreenRect(hwnd));
        for (const WindowRecord *window = LookupWindow(hwnd);
             window != nullptr && window->parent != nullptr;
             window = LookupWindow(window->parent)) {
            geometry.visible.Intersect(ClientScreenRect(window->parent));
        }
    }
    WindowDrawArea area{geometry.origin, {}};
    // The model's rectangles are disjoint; the union puts them into GDI's banded form.
    for (const RECT &rect : geometry.visible.Rects()) {
        area.visible = CombineRegions(
            area.visible, RectRegion(rect.left, rect.top, rect.right, rect.bottom), RGN_OR);
    }
    area.visible = CombineRegions(area.visible, screenRegion, RGN_AND);
    return area;
}

} // namespace platform
