// What the window code needs of modules that are not built yet. Each has a least form in
// core/windows/window_neighbours.cpp (a weak definition) that the real module replaces.
#pragma once

#include <cstdint>

#include "core/client.h"
#include "core/time.h"

struct WindowRecord;

// The sprite: re-checks the window under the pointer after the tree changed; re-confines the
// pointer after the window moved, was resized or reshaped. Least form: nothing.
void RecheckSpriteWindow();
void CheckCursorConfinement(WindowRecord *window);
// Shows the window's new cursor when it is the one under the pointer. Least form: nothing.
void WindowHasNewCursor(WindowRecord *window);

// Whether the colormap is installed on the window's screen. Least form: false.
[[nodiscard]] bool IsMapInstalled(XID colormap, WindowRecord *window);

// The time of the last device event (the input code's). Least form: a plain variable.
extern TimeStamp LastDeviceEventTime;

// The root cursor of the generation (made by the server's main function from the cursor
// font). Least form: null.
struct CursorRecord;
extern CursorRecord *rootCursor;
