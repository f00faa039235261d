// The cursor's position, its clipping rectangle and the mouse capture, and the routing of
// mouse input that follows from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <windows.h>

namespace platform {

// The window a mouse message at this screen point goes to: the capture window, unless no
// button is held and the point lies over a window of another program; else the window under
// the point. *client is true when the point lies in that window's client area (or the window
// has the capture).
HWND MouseTarget(POINT screen, bool buttonHeld, bool *client);

// Moves the cursor as the mouse would (kept inside the ClipCursor rectangle); returns where it
// ends.
POINT MoveCursorTo(POINT screen);

// Forgets the capture of a destroyed window.
void ForgetCapture(HWND hwnd);

void ResetCursorForTest();

// A cursor shape as CreateCursor received it.
struct CursorShape {
    int hotX;
    int hotY;
    int width;
    int height;
    std::vector<std::uint8_t> andPlane; // rows of ((width + 15) / 16) * 2 bytes
    std::vector<std::uint8_t> xorPlane;
    // A colour cursor (CreateIconIndirect with a colour bitmap): the XOR image's colours, rows
    // of width pixels; empty for a monochrome cursor, whose XOR image is xorPlane.
    std::vector<COLORREF> colours;
};

// The shape SetCursor shows now; null when none is shown.
[[nodiscard]] const CursorShape *ShownCursorShape();
// Whether the handle names a cursor shape alive now.
[[nodiscard]] bool IsLiveCursor(HCURSOR cursor);
// The number of cursor shapes alive (made and not destroyed).
[[nodiscard]] std::size_t LiveCursorShapes();

// The cursors SetCursor showed (each change, none included) since the last call, oldest
// first; at most the last 256 are kept.
[[nodiscard]] std::vector<HCURSOR> TakeShownCursors();
// "arrow", "cross" or "wait" for the system's cursors; null for any other handle.
[[nodiscard]] const char *SystemCursorName(HCURSOR cursor);

} // namespace platform
