// FIXME: the calibration request, the palette update and the device-context release around
// the dispatch phase come with the Windows windows behind X windows.
#include "windows/host/x_windows.h"

#include <windows.h>

#include "core/client.h"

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
