#include "extensions/xtest_delay.h"

#include <windows.h>

#include "core/block_handler.h"
#include "core/resources/resource.h"
#include "os/alloc.h"
#include "os/connection.h"
#include "core/screen.h"
#include "os/wait.h"

namespace {

struct DelayedClient {
    DelayedClient *next;
    ClientPtr client;
    XID id;
    TimeStamp wakeUp;
    DelayNotifyProc notify;
    void *closure;
};

DelayedClient *delayedClients = nullptr; // earliest wake-up first
ResourceType delayType = 0;
unsigned long delayGeneration = 0;
bool handlersRegistered = false;

void ResumeUnlessGone(ClientPtr client, void *) {
    if (!client->clientGone) {
        ResumeClient(client);
    }
}

int FreeDelayedClient(void *value, XID) {
    auto *record = static_cast<DelayedClient *>(value);
    for (DelayedClient **link = &delayedClients; *link != nullptr; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            break;
        }
    }
    record->notify(record->client, record->closure);
    ServerFree(record);
    return 0;
}

// Now, in the server time's months: the tick count, a month on when it wrapped.
TimeStamp Now() {
    TimeStamp now{ServerCurrentTime.months, GetTickCount()};
    if (now.milliseconds < ServerCurrentTime.milliseconds) {
        ++now.months;
    }
    return now;
}

// Wakes every client whose time has come; true when any was woken.
bool WakeDue(TimeStamp now) {
    bool woke = false;
    while (delayedClients != nullptr &&
           CompareTimeStamps(delayedClients->wakeUp, now) != LATER) {
        FreeResource(delayedClients->id, RT_NONE);
        woke = true;
    }
    return woke;
}

void DelayBlockHandler(void *, timeval **timeout, void *) {
    if (delayedClients == nullptr) {
        return;
    }
    const TimeStamp now = Now();
    if (WakeDue(now)) {
        ShortenWaitTime(timeout, 0);
    }
    if (delayedClients != nullptr) {
        ShortenWaitTime(timeout, delayedClients->wakeUp.milliseconds - now.milliseconds);
    }
}

void DelayWakeupHandler(void *, int, void *) {
    (void)WakeDue(Now());
    if (delayedClients == nullptr && handlersRegistered) {
        RemoveBlockAndWakeupHandlers(DelayBlockHandler, DelayWakeupHandler, nullptr);
        handlersRegistered = false;
    }
}

} // namespace

bool DelayClientUntil(ClientPtr client, TimeStamp wakeUp, DelayNotifyProc notify,
                      void *closure) {
    if (delayGeneration != ServerGeneration || delayType == 0) {
        delayType = CreateNewResourceType(FreeDelayedClient);
        if (delayType == 0) {
            return false;
        }
        delayGeneration = ServerGeneration;
        handlersRegistered = false;
        delayedClients = nullptr;
    }
    auto *record = static_cast<DelayedClient *>(ServerAlloc(sizeof(DelayedClient)));
    if (record == nullptr) {
        return false;
    }
    record->next = nullptr;
    record->client = client;
    record->id = FakeClientID(client->index);
    record->wakeUp = wakeUp;
    record->closure = closure;
    if (!handlersRegistered) {
        if (!RegisterBlockAndWakeupHandlers(DelayBlockHandler, DelayWakeupHandler, nullptr)) {
            ServerFree(record);
            return false;
        }
        handlersRegistered = true;
    }
    // A failed entry is freed through the delete routine at once: the client is not asleep
    // yet, so nothing is notified then.
    record->notify = [](ClientPtr, void *) {};
    if (!AddResource(record->id, delayType, record)) {
        return false;
    }
    record->notify = notify != nullptr ? notify : ResumeUnlessGone;
    DelayedClient **link = &delayedClients;
    while (*link != nullptr && CompareTimeStamps((*link)->wakeUp, wakeUp) != LATER) {
        link = &(*link)->next;
    }
    record->next = *link;
    *link = record;
    SuspendClient(client);
    return true;
}

int DelayedClientCount() {
    int count = 0;
    for (DelayedClient *record = delayedClients; record != nullptr; record = record->next) {
        ++count;
    }
    return count;
}
