// XKEYBOARD's request dispatch: the minor opcode picks the handler; clients of the other byte
// order have the request's fixed fields swapped first. Each handler checks the length, that the
// client was accepted by UseExtension and the device, then its own fields, in that order.
#pragma once

#include "core/client.h"

// Both return an X error code, 0 for success.
int ProcXkbDispatch(ClientPtr client);
int SProcXkbDispatch(ClientPtr client);

// The extension's only error, Keyboard, is firstError of its entry (0 before registration).
extern int XkbErrorBase;
