// Mouse input as the hardware gives it: queued with the cursor's place and the buttons, and
// given its window and message only when the program takes it from the queue. Capture taken
// while an earlier message was handled (a frame being dragged) decides where later input
// already waiting goes, as on Windows.
#pragma once

#include <windows.h>

namespace platform {

// Queues a mouse event at a screen point: message is WM_MOUSEMOVE or a button message,
// buttons the MK_ bits held after it, heldBefore whether a button was held before it.
void QueueMouseInput(POINT screen, UINT message, WPARAM buttons, bool heldBefore);

// Whether a queued message is mouse input still waiting for its window.
[[nodiscard]] bool IsRawMouseInput(const MSG &msg);

// Turns waiting input into the message its window gets: routed through capture and
// WM_NCHITTEST, a press activating the window it falls on, a second press soon after and
// near the first on the same window a double click (in the client area only for classes with
// CS_DBLCLKS). False when no window of the program takes it.
[[nodiscard]] bool CookMouseInput(MSG &msg);

// Hands a press that a modal loop took (a click outside an open menu) back to the head of the
// queue as waiting input at its screen point, to be routed anew where it landed.
void PutBackMouseInput(const MSG &taken, POINT screen);

// A mouse move where the cursor is, as Windows makes one when capture ends or windows moved
// under the cursor, so that the window now under it learns.
void QueueMouseMoveAtCursor();

void ResetMouseInputForTest();

} // namespace platform
