// The window procedure of the Windows windows behind X windows and its helpers.
#pragma once

#include <cstdint>
#include <span>

#include <windows.h>

#include "core/client.h"
#include "core/input/input_hooks.h"

struct WindowRecord;

// The handler shared by every X window's Windows window while dispatch runs (window: the X
// window of the handle, or null).
LRESULT HandleXWindowMessage(WindowRecord *window, HWND hwnd, UINT message, WPARAM wParam,
                             LPARAM lParam);
// Moves the single-window frame's scroll origin back by (dx, dy), kept within the root.
void ScrollFrameTo(HWND frame, WindowRecord *root, int dx, int dy, const RECT &client);
// Configures an X top-level to its Windows window's client position (an edge move).
void MoveTopLevelToClientOrigin(HWND hwnd);
// ConfigureWindow for the X window manager: SubstructureRedirect of the parent is set aside
// for the call, so that the request is carried out instead of being redirected to it.
int ConfigureAsWindowManager(WindowRecord *window, std::uint32_t mask,
                             std::span<const std::uint32_t> values, ClientPtr client);
// WM_PAINTICON of a minimised top-level: its WM_HINTS icon pixmap stretched over the icon.
// True when painted.
bool PaintIconFromHints(HWND hwnd);

// Behind the hooks of core/input/input_hooks.h (RegisterHostHooks sets them).
namespace host {
// Whether a WM_MOVE was applied to an X top-level since the last call (cleared).
[[nodiscard]] bool TakeWindowsMoveFlag();
} // namespace host
