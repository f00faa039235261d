// What the keyboard extension does to the core events it sees on their way to a client.
#pragma once

#include "core/client.h"

struct ProtocolEvent;

// Called for every write of events while the extension is enabled: may adjust the state of
// key, button, motion and crossing events for the client in place; 0 when the events must not
// reach that client (a key release suppressed under detectable auto-repeat).
int XkbAdjustEventsForClient(ClientPtr client, int count, ProtocolEvent *events);
