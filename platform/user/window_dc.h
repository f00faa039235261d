// What a window's device context needs from USER: where its origin lies on the screen and
// which part of the screen it may draw on. The GDI side calls this for every window DC.
#pragma once

#include <cstdint>

#include <windows.h>

#include "platform/user/rect_set.h"

namespace platform {

struct WindowDCGeometry {
    POINT origin;    // screen position of the DC's (0, 0): the client origin, or the window's
                     // corner for a DC of the whole window
    RectSet visible; // screen coordinates: the part of the window shown and not covered
};

// The geometry of a DC of the window (GetDC: client area; GetWindowDC: the whole window). The
// desktop window (or null) gives the whole screen. False for an invalid handle.
bool GetWindowDCGeometry(HWND hwnd, bool wholeWindow, WindowDCGeometry *geometry);

// Whether a window keeps the screen's pixels under it (CS_SAVEBITS): only then need drawing be
// told with NoteDrawnOn.
bool AnyPixelsSaved();
// A DC of the window (as for GetWindowDCGeometry) draws within clip (screen coordinates; null:
// anywhere in the window). Drawing that windows above cut away counts too: what lies under a
// window that keeps the pixels under it is no longer what it kept.
void NoteDrawnOn(HWND hwnd, bool wholeWindow, const RECT *clip);

// A number that changes whenever a window's place, size, style, stacking or showing may have
// changed: a DC's geometry worked out at one value holds until it changes.
std::uint64_t WindowLayoutGeneration();
// Counts a change of the window layout (the window records and the model call it).
void NoteWindowLayoutChange();

} // namespace platform
