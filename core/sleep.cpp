#include "core/sleep.h"

#include "os/alloc.h"
#include "os/connection.h"

namespace {

SleepQueueRec *sleepQueue = nullptr;

SleepQueueRec *FindSleeper(ClientPtr client) {
    for (SleepQueueRec *entry = sleepQueue; entry != nullptr; entry = entry->next) {
        if (entry->client == client) {
            return entry;
        }
    }
    return nullptr;
}

} // namespace

bool ClientSleep(ClientPtr client, WorkProcPtr function, void *closure) {
    auto *entry = static_cast<SleepQueueRec *>(ServerAlloc(sizeof(SleepQueueRec)));
    if (entry == nullptr) {
        return false;
    }
    SuspendClient(client);
    *entry = {sleepQueue, client, function, closure};
    sleepQueue = entry;
    return true;
}

bool ClientSignal(ClientPtr client) {
    SleepQueueRec *entry = FindSleeper(client);
    if (entry == nullptr) {
        return false;
    }
    // A second signal before the first has run (a font server answered, then the client
    // closed) must not queue the procedure twice: the first call finishes the request and
    // frees its closure, and the second would read it.
    if (WorkProcWaiting(entry->function, entry->client, entry->closure)) {
        return true;
    }
    return QueueWorkProc(entry->function, entry->client, entry->closure);
}

void ClientWakeup(ClientPtr client) {
    for (SleepQueueRec **link = &sleepQueue; *link != nullptr; link = &(*link)->next) {
        SleepQueueRec *entry = *link;
        if (entry->client != client) {
            continue;
        }
        *link = entry->next;
        ServerFree(entry);
        // A gone client was signalled by its own close-down, which runs its wake-up procedure
        // and then frees or retains the record; closing it from here as well would free it
        // under that close-down (or free resources its close-down mode keeps).
        if (!client->clientGone) {
            ResumeClient(client);
        }
        return;
    }
}

bool ClientIsAsleep(ClientPtr client) {
    return FindSleeper(client) != nullptr;
}
