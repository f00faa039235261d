// Which parts of the Windows windows behind X windows other Windows windows cover, the origin
// of their DCs in X root coordinates, and Windows paint requests turned into X exposures.
#pragma once

#include <cstdint>

#include <windows.h>

#include "drawing/visibility_hooks.h"

struct Region;
struct WindowRecord;

// Caching on while the server is the active application.
void SetVisibleRegionCaching(bool on);
// The screen position of the DC origin of a Windows window, packed (y << 16) | (x & 0xFFFF):
// for a known top-level in multi-window mode its X outer corner, else the client origin.
[[nodiscard]] std::uint32_t GetDCOrigin(HWND hwnd, HDC dc);
// Tree visitor: adds the region (root coordinates, data) to the windows' exposures.
int MarkExposedVisitor(WindowRecord *window, void *region);
// WM_PAINT of a Windows window: its update area becomes X exposures.
void ExposeFromPaint(HWND hwnd);
// The desktop's pending paint (the root in multi-window mode) becomes exposures.
void ExposeUpdateRegion(UINT kind);
// Pending Windows paints of the window (or of the root's children) join the exposures.
void ExposePendingPaints(WindowRecord *window);

// Behind the hooks of drawing/visibility_hooks.h (RegisterHostHooks sets them).
namespace host {
// Forgets the cached unobscured region of the last Windows window asked about.
void InvalidateVisibleRegionCache();
// The part of the window's Windows window that no other Windows window covers, in root
// coordinates; null when nothing covers it (unless force) or it has none. The caller frees it.
[[nodiscard]] Region *GetHwndVisibleRegion(WindowRecord *window, bool force);
} // namespace host
