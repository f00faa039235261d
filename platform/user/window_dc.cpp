#include "platform/user/window_dc.h"

#include "platform/user/window.h"
#include "platform/user/window_model.h"

namespace platform {

namespace {

std::uint64_t layoutGeneration = 1;

} // namespace

std::uint64_t WindowLayoutGeneration() {
    return layoutGeneration;
}

void NoteWindowLayoutChange() {
    ++layoutGeneration;
}

bool GetWindowDCGeometry(HWND hwnd, bool wholeWindow, WindowDCGeometry *geometry) {
    if (hwnd == nullptr || hwnd == GetDesktopWindow()) {
        RECT screen = WindowScreenRect(GetDesktopWindow());
        geometry->origin = POINT{0, 0};
        geometry->visible = RectSet(screen);
        return true;
    }
    if (LookupWindow(hwnd) == nullptr) {
        return false;
    }
    RECT box = wholeWindow ? WindowScreenRect(hwnd) : ClientScreenRect(hwnd);
    geometry->origin = POINT{box.left, box.top};
    geometry->visible = VisibleScreenRegion(hwnd, !wholeWindow);
    return true;
}

} // namespace platform
