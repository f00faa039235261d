// XC-MISC: free resource ids of the client's id space.
#pragma once

#include "core/client.h"

// Registers XC-MISC (no events, no errors).
void XCMiscExtensionInit();
int ProcXCMiscDispatch(ClientPtr client);
int ProcXCMiscDispatchSwapped(ClientPtr client);
