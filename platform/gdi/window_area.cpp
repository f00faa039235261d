// The drawing area of a window DC: the window's visible part, from the window model.
#include "platform/gdi/window_area.h"

#include "platform/gdi/surface.h"
#include "platform/user/window_dc.h"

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
