// Putting a client to sleep until a time: its requests are not read until then, and a notify
// routine (by default: resume the client) runs when the time comes or the client goes.
#pragma once

#include "core/client.h"
#include "core/time.h"

using DelayNotifyProc = void (*)(ClientPtr client, void *closure);

// Suspends the client until the wake-up time; notify (null: resume the client unless it has
// gone) runs then, or when the client's resources are freed first. False when the sleep could
// not be arranged (nothing changed).
[[nodiscard]] bool DelayClientUntil(ClientPtr client, TimeStamp wakeUp, DelayNotifyProc notify,
                                    void *closure);

// The number of clients asleep (tests).
[[nodiscard]] int DelayedClientCount();
