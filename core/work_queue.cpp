#include "core/work_queue.h"

#include "os/alloc.h"

namespace {

WorkQueueRec *workQueue = nullptr;
WorkQueueRec **workQueueLast = &workQueue; // the next field of the last entry
int walking = 0;                           // walks of the queue in progress

// Unlinks and frees the dropped entries; entries stay put while a walk holds pointers to them.
void PurgeWorkQueue() {
    if (walking > 0) {
        return;
    }
    workQueueLast = FreeDeletedEntries(&workQueue);
}

// Calls the entry's procedure; a true result (or the entry being abandoned meanwhile) drops it.
void RunWorkProc(WorkQueueRec *entry) {
    entry->running = true;
    bool done = entry->function(entry->client, entry->closure);
    entry->running = false;
    if (done) {
        entry->deleted = true;
    }
}

} // namespace

bool QueueWorkProc(WorkProcPtr function, ClientPtr client, void *closure) {
    auto *entry = static_cast<WorkQueueRec *>(ServerAlloc(sizeof(WorkQueueRec)));
    if (entry == nullptr) {
        return false;
    }
    *entry = {nullptr, function, client, closure, false, false};
    *workQueueLast = entry;
    workQueueLast = &entry->next;
    return true;
}

void ProcessWorkQueue() {
    ++walking;
    for (WorkQueueRec *entry = workQueue; entry != nullptr; entry = entry->next) {
        if (!entry->deleted && !entry->running) {
            RunWorkProc(entry);
        }
    }
    --walking;
    PurgeWorkQueue();
}

void ProcessWorkQueueZombies() {
    ++walking;
    for (WorkQueueRec *entry = workQueue; entry != nullptr; entry = entry->next) {
        if (entry->deleted || entry->client == nullptr || !entry->client->clientGone) {
            continue;
        }
        if (entry->running) {
            entry->deleted = true;
            continue;
        }
        entry->deleted = true;
        entry->running = true;
        (void)entry->function(entry->client, entry->closure);
        entry->running = false;
    }
    --walking;
    PurgeWorkQueue();
}

bool WorkProcWaiting(WorkProcPtr function, ClientPtr client, void *closure) {
    for (WorkQueueRec *entry = workQueue; entry != nullptr; entry = entry->next) {
        if (!entry->deleted && !entry->running && entry->function == function &&
            entry->client == client && entry->closure == closure) {
            return true;
        }
    }
    return false;
}

bool WorkQueuePending() {
    for (WorkQueueRec *entry = workQueue; entry != nullptr; entry = entry->next) {
        if (!entry->deleted) {
            return true;
        }
    }
    return false;
}
