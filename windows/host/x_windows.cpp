// FIXME: the calibration request, the palette update and the device-context release around
// the dispatch phase come with the Windows windows behind X windows.
#include "windows/host/x_windows.h"

#include <windows.h>

#include "core/client.h"
#include "core/regions/region.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "drawing/mi_window.h"

namespace {

bool dispatchRunning = false;

} // namespace

void WRunDispatch() {
    dispatchRunning = true;
    RunDispatch();
    dispatchRunning = false;
}

bool DispatchRunning() {
    return dispatchRunning;
}

// FIXME: the maximised frame's client area (or the host window's) once the single-window frame
// exists; until then the X screen is the display in both modes.
void GetScreenPixelSize(int *width, int *height) {
    *width = GetSystemMetrics(SM_CXSCREEN);
    *height = GetSystemMetrics(SM_CYSCREEN);
}

// FIXME: nothing to destroy until the single-window frame exists.
void DestroyFrameWindow() {
}

void WShutdownHook() {
}

// FIXME: the Windows windows behind X windows come with the window modes; until then no X
// window has one, and these do the least the core relies on.
bool WCreateRootWindow(WindowRecord *) {
    return true;
}

bool WCreateWindow(WindowRecord *) {
    return true;
}

bool WDestroyWindow(WindowRecord *) {
    return true;
}

bool WPositionWindow(WindowRecord *, int, int) {
    return true;
}

bool WChangeWindowAttributes(WindowRecord *, std::uint32_t) {
    return true;
}

bool WRealizeWindow(WindowRecord *) {
    return true;
}

bool WUnrealizeWindow(WindowRecord *) {
    return true;
}

void WReparentWindow(WindowRecord *, WindowRecord *) {
}

void WChangeBorderWidth(WindowRecord *window, unsigned width) {
    miChangeBorderWidth(window, width);
    (void)WPositionWindow(window, window->drawable.x, window->drawable.y);
}

// Without Windows windows there are no pixels to move: only the region follows the window.
void WCopyWindow(WindowRecord *window, xPoint oldOrigin, Region *region) {
    RegionTranslateClamped(region, window->drawable.x - oldOrigin.x,
                           window->drawable.y - oldOrigin.y);
}

void WHandleExposures(WindowRecord *window) {
    ExposePendingPaints(window);
    miHandleValidatedExposures(window);
}

void WSetShape(WindowRecord *window) {
    DropTopLevelShape(window);
    FreeWindowOptionalIfDefault(window);
    miSetShape(window);
}

int WMapWindow(WindowRecord *window, ClientPtr client) {
    return MapWindow(window, client);
}

void RestackTopLevelHwnd(WindowRecord *, WindowRecord *, WindowRecord *) {
}

void ExposePendingPaints(WindowRecord *) {
}

void DropTopLevelShape(WindowRecord *) {
}
