#include "drawing/visibility_hooks.h"

constinit VisibilityHooks visibilityHooks = {
    [] {},
    [](WindowRecord *, bool) -> Region * { return nullptr; },
};

void InvalidateVisibleRegionCache() {
    visibilityHooks.invalidateCache();
}

Region *GetHwndVisibleRegion(WindowRecord *window, bool force) {
    return visibilityHooks.hwndVisibleRegion(window, force);
}
