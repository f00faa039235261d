// An X window manager in multi-window mode.
#pragma once

#include <cstdint>

#include "core/client.h"

struct CursorRecord;
struct WindowRecord;

// Called for every closing client: when it acted as the X window manager the Windows side
// forgets it and re-creates the Windows windows of all top-levels.
void XWindowManagerGone(ClientPtr client);
// Called before a client's event mask containing SubstructureRedirect is applied to a root: in
// multi-window mode the client becomes the X window manager (or, with the setting off, the
// root's own mask makes the selection fail).
void XWindowManagerStarted(WindowRecord *root, std::uint32_t mask, ClientPtr client);
// The cursor a top-level window shows when its cursor is set to None (in multi-window mode
// without an X window manager the server's default cursor), or null.
[[nodiscard]] CursorRecord *GetTopLevelNoneCursor(WindowRecord *window);
