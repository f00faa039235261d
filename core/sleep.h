// Client sleep: a client whose request must wait (for a font server, say) stops being read
// until something signals it; its wake-up procedure then runs as work.
#pragma once

#include "core/client.h"
#include "core/work_queue.h"

struct SleepQueueRec {
    SleepQueueRec *next;
    ClientPtr client;
    WorkProcPtr function; // the wake-up procedure, queued as work by ClientSignal
    void *closure;
};

// Stops reading the client and puts it in front of the sleep queue. False when out of memory
// (the client is then still read).
[[nodiscard]] bool ClientSleep(ClientPtr client, WorkProcPtr function, void *closure);

// True when the client is asleep and its wake-up procedure was queued as work (with the client
// and closure), or already waits there from an earlier signal; false otherwise, and then
// nothing is queued.
bool ClientSignal(ClientPtr client);

// Takes the client out of the sleep queue and reads it again. A client that is gone is only
// taken out: the close-down that made it gone finishes it. Nothing for a client not asleep.
void ClientWakeup(ClientPtr client);

[[nodiscard]] bool ClientIsAsleep(ClientPtr client);
