// FIXME: the window-manager conventions come with multi-window mode; until then no client is
// ever the X window manager.
#include "windows/host/window_manager.h"

void XWindowManagerGone(ClientPtr client) {
}

void XWindowManagerStarted(WindowRecord *root, std::uint32_t mask, ClientPtr client) {
}

CursorRecord *GetTopLevelNoneCursor(WindowRecord *window) {
    return nullptr;
}
