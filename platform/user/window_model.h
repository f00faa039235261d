// The window model: geometry, Z order, showing, activation and focus, and the visible parts of
// windows. USER's calls build on it; the GDI side reads a window's visible region through
// window_dc.h.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

#include "platform/user/rect_set.h"

namespace platform {

// The frame around the client area of a window of this style (scroll bars not included).
RECT FrameInsets(DWORD style, DWORD exStyle);

// The window rectangle and the client rectangle in screen coordinates; empty for an invalid
// handle. The desktop's are the screen.
RECT WindowScreenRect(HWND hwnd);
RECT ClientScreenRect(HWND hwnd);

// The top-level windows from the top of the Z order down, hidden ones included.
const std::vector<HWND> &ZOrder();
// Whether any top-level window has an owner (a window's destruction looks for those it owns
// only then).
bool AnyOwnedWindow();

// The shown top-level windows whose rectangle holds a point (screen coordinates), from the top
// of the Z order down; found through an index of their rectangles, not by looking at all.
std::vector<HWND> TopLevelsAt(POINT point);

// The part of a window (the client area only, or the whole window) that shows on the screen:
// inside its ancestors' client areas, not covered by windows above it, and (for a client
// area) not covered by children when the window has WS_CLIPCHILDREN. Screen coordinates.
// The model keeps what each window shows between changes and works out again only what a
// change can alter.
RectSet VisibleScreenRegion(HWND hwnd, bool clientOnly);
// The same worked out from nothing, as a reference for tests and checks.
RectSet VisibleScreenRegionFromScratch(HWND hwnd, bool clientOnly);

// Tells the model that a window's style was set directly (SetWindowLong, scroll bars shown
// or hidden): what shows in its place is worked out again at the next use, exposing nothing.
void NoteWindowStyleChange(HWND hwnd);

// Creation and destruction hooks of the window records (window.cpp).
// A top-level window's place and size for CW_USEDEFAULT (each pair only when it is given so).
void ChooseDefaultPlacement(int *x, int *y, int *width, int *height);
void PlaceNewWindow(HWND hwnd);
// WM_GETMINMAXINFO as a new top-level window gets it before WM_NCCREATE.
MINMAXINFO SendCreationMinMax(HWND hwnd);
void FinishCreation(HWND hwnd, DWORD style);
void ForgetWindow(HWND hwnd);

// The showing, moving, sizing and restacking every call goes through, with the messages
// Windows sends; bRedraw false keeps the update regions as they are.
// newStyle (when given) replaces the style with the change: minimising, maximising, restoring.
BOOL ApplyWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags,
                    const DWORD *newStyle = nullptr);

// Makes a top-level window the active one (null: none), with WM_ACTIVATE, WM_NCACTIVATE and,
// when the program changes, WM_ACTIVATEAPP. how: WA_ACTIVE or WA_CLICKACTIVE.
void ActivateWindow(HWND hwnd, WORD how);

// Activates a top-level window (null: none) as Windows does for SetActiveWindow, a focus moved
// into an inactive window, or the window that takes over from the active one when it goes: a
// window not yet active comes first to the top of the Z order (among windows of its kind, its
// owned windows above it), with its WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED, so that it
// is on top when WM_NCACTIVATE, WM_ACTIVATE and WM_SETFOCUS reach it.
void ActivateOnTop(HWND hwnd, WORD how);

// The top-level window of hwnd (itself for a top-level window).
HWND TopLevelOf(HWND hwnd);

// Puts the model back to its first state (test driver only).
void ResetWindowModelForTest();
// Test driver: every change works out again what every window shows, not only what it
// touched, and sorts the whole Z order again (a reference to compare the kept parts, their
// exposures and the order with).
void ReworkWholeScreenForTest(bool on);
// Test driver: what is wrong with the model's indexes of the top-level windows (their keys in
// the Z order, the grid of their rectangles, the order's rules), or nothing.
std::string WindowModelIndexProblemForTest();

} // namespace platform
