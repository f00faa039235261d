// What the screen shows of a window beside the X tree's clip: other Windows windows may cover
// a top-level's Windows window. The Windows side registers visibilityHooks at start-up; without
// it nothing covers a window (no region, no cache).
#pragma once

struct Region;
struct WindowRecord;

struct VisibilityHooks {
    void (*invalidateCache)();
    Region *(*hwndVisibleRegion)(WindowRecord *window, bool force);
};
extern VisibilityHooks visibilityHooks;

// Forgets the cached visible region (the Windows windows may have moved).
void InvalidateVisibleRegionCache();
// A new region (the caller frees it) of what the screen shows of the window's Windows window,
// in screen coordinates; null when the window has none.
[[nodiscard]] Region *GetHwndVisibleRegion(WindowRecord *window, bool force);
