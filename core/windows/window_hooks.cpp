#include "core/windows/window_hooks.h"

#include "core/windows/window_ops.h"

constinit WindowHooks windowHooks = {
    RunDispatch,
    [](WindowRecord *) { return true; },
    MapWindow,
    [](WindowRecord *, WindowRecord *, WindowRecord *) {},
    [](WindowRecord *, std::uint32_t, ClientPtr) {},
    [](ClientPtr) {},
    [](WindowRecord *) -> CursorRecord * { return nullptr; },
    [](WindowRecord *, const ProtocolEvent *, int) {},
    [](WindowRecord *) {},
};

void WRunDispatch() {
    windowHooks.runDispatch();
}

bool WCreateRootWindow(WindowRecord *root) {
    return windowHooks.createRootWindow(root);
}

int WMapWindow(WindowRecord *window, ClientPtr client) {
    return windowHooks.mapWindow(window, client);
}

void RestackTopLevelHwnd(WindowRecord *window, WindowRecord *next, WindowRecord *parent) {
    windowHooks.restackTopLevel(window, next, parent);
}

void XWindowManagerStarted(WindowRecord *root, std::uint32_t mask, ClientPtr client) {
    windowHooks.windowManagerStarted(root, mask, client);
}

void XWindowManagerGone(ClientPtr client) {
    windowHooks.windowManagerGone(client);
}

CursorRecord *GetTopLevelNoneCursor(WindowRecord *window) {
    return windowHooks.topLevelNoneCursor(window);
}

void UpdateWmState(WindowRecord *window, const ProtocolEvent *event, int state) {
    windowHooks.updateWmState(window, event, state);
}

void IconifyTopLevel(WindowRecord *window) {
    windowHooks.iconifyTopLevel(window);
}
