// FIXME: least forms of the block and wakeup handler lists and the work queue until the
// server utilities land: no handlers are registered, the work queue runs in order.
#include "core/client.h"
#include "os/alloc.h"

void BlockHandler(void *timeout, void *readmask) {
}

void WakeupHandler(int result, void *readmask) {
}

namespace {

struct WorkQueueRec {
    WorkQueueRec *next;
    bool (*function)(ClientPtr client, void *closure);
    ClientPtr client;
    void *closure;
};

WorkQueueRec *workQueue = nullptr;
WorkQueueRec **workQueueLast = &workQueue;

} // namespace

bool QueueWorkProc(bool (*function)(ClientPtr client, void *closure), ClientPtr client,
                   void *closure) {
    auto *work = static_cast<WorkQueueRec *>(ServerAlloc(sizeof(WorkQueueRec)));
    if (work == nullptr) {
        return false;
    }
    *work = WorkQueueRec{nullptr, function, client, closure};
    *workQueueLast = work;
    workQueueLast = &work->next;
    return true;
}

void ProcessWorkQueue() {
    WorkQueueRec **link = &workQueue;
    while (*link != nullptr) {
        WorkQueueRec *work = *link;
        if (work->function(work->client, work->closure)) {
            *link = work->next;
            ServerFree(work);
        } else {
            link = &work->next;
        }
    }
    workQueueLast = link;
}

void ProcessWorkQueueZombies() {
    WorkQueueRec **link = &workQueue;
    while (*link != nullptr) {
        WorkQueueRec *work = *link;
        if (work->client != nullptr && work->client->clientGone) {
            (void)work->function(work->client, work->closure);
            *link = work->next;
            ServerFree(work);
        } else {
            link = &work->next;
        }
    }
    workQueueLast = link;
}
