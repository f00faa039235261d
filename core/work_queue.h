// The work queue: procedures run before each wait until they report that they are done.
#pragma once

#include "core/client.h"

// (client or null, closure) returns true when done: the entry is then dropped.
using WorkProcPtr = bool (*)(ClientPtr client, void *closure);

struct WorkQueueRec {
    WorkQueueRec *next;
    WorkProcPtr function;
    ClientPtr client; // null: the work belongs to no client
    void *closure;
    bool running; // its procedure is being called
    bool deleted; // done or abandoned; unlinked once no walk is running
};

// Appends an entry. False when out of memory.
[[nodiscard]] bool QueueWorkProc(WorkProcPtr function, ClientPtr client, void *closure);

// Calls every entry in order, entries queued meanwhile included; those returning true are
// dropped. Called by the wait before it looks at the sockets.
void ProcessWorkQueue();

// For each entry whose client is gone: its procedure is called once more and the entry is
// dropped whatever it returns. An entry whose procedure is running (the client went away from
// inside it) is dropped when that call returns, without a second call. Called when a client
// closes.
void ProcessWorkQueueZombies();

// Whether an entry for this procedure, client and closure waits to be called (not yet running).
[[nodiscard]] bool WorkProcWaiting(WorkProcPtr function, ClientPtr client, void *closure);
// Whether any work is queued.
[[nodiscard]] bool WorkQueuePending();
