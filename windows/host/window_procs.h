// The window procedure of the Windows windows behind X windows and its helpers.
#pragma once

#include <windows.h>

struct WindowRecord;

// The handler shared by every X window's Windows window while dispatch runs (window: the X
// window of the handle, or null).
LRESULT HandleXWindowMessage(WindowRecord *window, HWND hwnd, UINT message, WPARAM wParam,
                             LPARAM lParam);
// Moves the single-window frame's scroll origin back by (dx, dy), kept within the root.
void ScrollFrameTo(HWND frame, WindowRecord *root, int dx, int dy, const RECT &client);
// Whether a WM_MOVE was applied to an X top-level since the last call (cleared).
[[nodiscard]] bool TakeWindowsMoveFlag();
// Configures an X top-level to its Windows window's client position (an edge move).
void MoveTopLevelToClientOrigin(HWND hwnd);
