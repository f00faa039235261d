// Edge scrolling: with the pointer resting in a margin of the display and no button held, the
// single-window frame scrolls its view of the root, or (multi-window mode) a top-level that
// lies partly beyond the display moves back into it, 5 pixels a step after a first pause of
// 200 ms.
#pragma once

#include <windows.h>

// One pointer position over the window (packed as a mouse message's lParam: client
// coordinates for WM_MOUSEMOVE, screen coordinates for WM_NCMOUSEMOVE).
void EdgeScroll(HWND hwnd, LPARAM point, UINT message);
// Multi-window mode's form of edge scrolling: moves the top-level toward the display.
void EdgeMoveTopLevel(HWND hwnd, LPARAM point, UINT message);

// Whether edge scrolling is in progress (the message loop then keeps calling
// ContinueEdgeScroll and never blocks).
[[nodiscard]] bool EdgeScrollingInProgress();
// One more step with the pointer where it rests now (the message loop, after each pump).
void ContinueEdgeScroll();
// Ends the scrolling (the origin cannot move further).
void StopEdgeScrolling();
// Drops the pending step's time (activation changed): the next step waits 200 ms again.
void EndEdgeStepWait();
// Whether an edge move happened since the last call (cleared): the next WM_MOVE then
// configures the X window even when its position already matches.
[[nodiscard]] bool TakeEdgeMoved();
