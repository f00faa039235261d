// The Windows side's part in the core's window operations: a top-level X window is also a
// Windows window, the main window stands for the root, and a window manager among the
// clients changes what the Windows side does. The Windows side registers windowHooks at
// start-up; the defaults do what the core does without it (a map is the core's map, nothing
// else happens), and the core calls the operations by their names below.
#pragma once

#include <cstdint>

#include "core/client.h"

struct CursorRecord;
struct ProtocolEvent;
struct WindowRecord;

struct WindowHooks {
    void (*runDispatch)();
    bool (*createRootWindow)(WindowRecord *root);
    int (*mapWindow)(WindowRecord *window, ClientPtr client);
    void (*restackTopLevel)(WindowRecord *window, WindowRecord *next, WindowRecord *parent);
    void (*windowManagerStarted)(WindowRecord *root, std::uint32_t mask, ClientPtr client);
    void (*windowManagerGone)(ClientPtr client);
    CursorRecord *(*topLevelNoneCursor)(WindowRecord *window);
    void (*updateWmState)(WindowRecord *window, const ProtocolEvent *event, int state);
    void (*iconifyTopLevel)(WindowRecord *window);
};
extern WindowHooks windowHooks;

// Runs the dispatch loop of one generation (RunDispatch, with the Windows side's preparations
// around it).
void WRunDispatch();
// Creates the root's Windows window in place of the screen's window creation; true when made.
[[nodiscard]] bool WCreateRootWindow(WindowRecord *root);
// Maps a window: MapWindow, and what the Windows side does for a top-level.
int WMapWindow(WindowRecord *window, ClientPtr client);
// Follows a restack of a top-level X window with its Windows window.
void RestackTopLevelHwnd(WindowRecord *window, WindowRecord *next, WindowRecord *parent);
// A client selected SubstructureRedirect on a root (mask), or a window manager left.
void XWindowManagerStarted(WindowRecord *root, std::uint32_t mask, ClientPtr client);
void XWindowManagerGone(ClientPtr client);
// The cursor a top-level with cursor None shows; null for the parent's.
[[nodiscard]] CursorRecord *GetTopLevelNoneCursor(WindowRecord *window);
// Keeps WM_STATE of a top-level in step with an unmap sent to the root.
void UpdateWmState(WindowRecord *window, const ProtocolEvent *event, int state);
// A WM_CHANGE_STATE to IconicState: the Windows window is minimised.
void IconifyTopLevel(WindowRecord *window);
