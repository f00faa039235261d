// The GC request handlers and their swapped entries (FreeGC's swapped entry is
// SProcResourceReq).
#pragma once

#include "core/client.h"

int ProcCreateGC(ClientPtr client);
int ProcChangeGC(ClientPtr client);
int ProcCopyGC(ClientPtr client);
int ProcSetDashes(ClientPtr client);
int ProcSetClipRectangles(ClientPtr client);
int ProcFreeGC(ClientPtr client);
