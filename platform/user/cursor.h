// The cursor's position, its clipping rectangle and the mouse capture, and the routing of
// mouse input that follows from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <windows.h>

namespace platform {

// Where a mouse message at a screen point goes, and as what.
struct MouseRoute {
    HWND hwnd;   // null or the desktop: no window takes it
    LRESULT hit; // the window's WM_NCHITTEST answer: HTCLIENT gets the client-area message
                 // (WM_MOUSEMOVE...), anything else the non-client one (WM_NCMOUSEMOVE...)
};

// The capture window (as HTCLIENT), unless no button is held and the point lies over a window
// of another program. Else the windows under the point are asked WM_NCHITTEST the deepest
// first (at each level the children from the top down, then their parent); one that answers
// HTTRANSPARENT passes the point on to the next such window of the same program.
MouseRoute RouteMouse(POINT screen, bool buttonHeld);

// Moves the cursor as the mouse would (kept inside the ClipCursor rectangle); returns where it
// ends.
POINT MoveCursorTo(POINT screen);

// SetCapture for the system's own modal loop (the frame's keyboard move and size): until the
// capture ends, the window gets the mouse wherever it is, with or without a button held.
void SetSystemCapture(HWND hwnd);

// Forgets the capture and the mouse tracking (TrackMouseEvent) of a destroyed window.
void ForgetCapture(HWND hwnd);

// The mouse now goes to this window's part (the route of the latest mouse input; a null or
// desktop window for none of the program's): a window that asked TrackMouseEvent for the part
// the cursor has left gets its WM_MOUSELEAVE or WM_NCMOUSELEAVE.
void NoteMouseRoute(const MouseRoute &route);

// What Windows does as the cursor moves over a window, before its mouse message: the window
// under it is sent WM_SETCURSOR (not while a window has the capture). Over the desktop or a
// window of another program, that program shows its arrow.
void SetCursorForRoute(const MouseRoute &route, UINT message);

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
// The name of a system cursor ("arrow", "cross", "wait", "size-we", "size-ns", "size-nwse",
// "size-nesw", "size-all"); null for any other handle.
[[nodiscard]] const char *SystemCursorName(HCURSOR cursor);

} // namespace platform
