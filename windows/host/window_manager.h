// An X window manager in multi-window mode.
#pragma once

#include "core/client.h"

// Called for every closing client: when it acted as the X window manager the Windows side
// forgets it and re-creates the Windows windows of all top-levels.
void XWindowManagerGone(ClientPtr client);
