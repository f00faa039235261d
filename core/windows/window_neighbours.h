// What the window code needs of the sprite, the input code and the server's main function.
#pragma once

#include <cstdint>

#include "core/client.h"
#include "core/time.h"

struct WindowRecord;

// The sprite: re-checks the window under the pointer after the tree changed; re-confines the
// pointer after the window moved, was resized or reshaped.
void RecheckSpriteWindow();
void CheckCursorConfinement(WindowRecord *window);
// Shows the window's new cursor when it is the one under the pointer.
void WindowHasNewCursor(WindowRecord *window);

// The time of the last device event (the input code's).
extern TimeStamp LastDeviceEventTime;

// The root cursor of the generation (made by the server's main function from the cursor
// font).
struct CursorRecord;
extern CursorRecord *rootCursor;
