// XKEYBOARD: the keyboard extension's registration, its event and request codes, and the
// resource type of a client's interest in a keyboard.
#pragma once

#include <cstdint>

#include "core/client.h"
#include "core/resources/resource.h"

// The extension's numbers of this generation (0 before XkbExtensionInit).
extern int XkbEventBase; // every XKB event goes out with this code
extern int XkbReqCode;   // the major opcode
// The resource type of interest records; its delete procedure is XkbClientGone.
extern ResourceType RTXkbClient;

// Registers XKEYBOARD (1 event, 1 error).
void XkbExtensionInit();
// The delete procedure of RTXkbClient: removes the client's interest record of the device
// (logging when there is none); returns 1.
int XkbClientGone(void *data, XID id);
