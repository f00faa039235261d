#include "os/wait.h"

#include <cerrno>
#include <csignal>

#include <windows.h>

#include "core/block_handler.h"
#include "core/client.h"
#include "core/input/input_check.h"
#include "core/protocol/dispatch.h"
#include "core/work_queue.h"
#include "os/alloc.h"
#include "os/color_db.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/log.h"

bool XTest1PlaybackActive = false;

namespace {

void NoPlaybackBeforeWait(timeval **) {
}
void NoPlaybackAfterWait() {
}
WaitPlaybackBefore playbackBeforeWait = NoPlaybackBeforeWait;
WaitPlaybackAfter playbackAfterWait = NoPlaybackAfterWait;

// Sorted by expiry (tick order across the wrap); each timer at most once.
Timer *timers = nullptr;

// The clients with whole requests buffered that may be served now: not those held until their
// output drains.
SocketSet ServableClientsWithInput() {
    SocketSet servable = ClientsWithPendingInput;
    SocketSetDifference(servable, ClientsHeldForOutput);
    return servable;
}

// Error numbers of a failed wait: Winsock's and the host's.
constexpr int WsaBadDescriptor = 10009;
constexpr int WsaNotSocket = 10038;
constexpr int WsaInterrupted = 10004;

bool IsBadSocketError(int error) {
    return error == WsaBadDescriptor || error == WsaNotSocket || error == EBADF ||
           error == ENOTSOCK;
}

bool IsInterruptedError(int error) {
    return error == EINTR || error == WsaInterrupted;
}

void UnlinkTimer(Timer *timer) {
    for (Timer **link = &timers; *link != nullptr; link = &(*link)->next) {
        if (*link == timer) {
            *link = timer->next;
            timer->next = nullptr;
            return;
        }
    }
}

// In front of the first timer due at or after it, so equal expiries run newest first.
void InsertTimer(Timer *timer) {
    Timer **link = &timers;
    while (*link != nullptr && !TickIsAtOrBefore(timer->expiry, (*link)->expiry)) {
        link = &(*link)->next;
    }
    timer->next = *link;
    *link = timer;
}

void RunDueTimers() {
    std::uint32_t now = GetTickCount();
    while (timers != nullptr && TickIsAtOrBefore(timers->expiry, now)) {
        RunTimer(timers, now, &timers);
    }
}

// The ready clients of the highest priority among the ready sockets, in set order.
int PickReadyClients(const SocketSet &ready, int *clientsReady) {
    int count = 0;
    int bestPriority = 0;
    for (unsigned i = 0; i < ready.fd_count; ++i) {
        // A socket without a client would name serverClient's slot: never serve it.
        int index = ClientForSocket(ready.fd_array[i]);
        if (index <= 0 || index >= MAXCLIENTS || clients[index] == nullptr) {
            continue;
        }
        int priority = clients[index]->priority;
        if (count == 0 || priority > bestPriority) {
            bestPriority = priority;
            count = 0;
            clientsReady[count++] = index;
        } else if (priority == bestPriority) {
            if (count < MaximumConnections) {
                clientsReady[count++] = index;
            }
        }
    }
    return count;
}

} // namespace

Timer *ScheduleTimer(Timer *timer, int flags, std::uint32_t ms, TimerCallback callback,
                     void *argument) {
    std::uint32_t now = GetTickCount();
    if (timer != nullptr) {
        if (TimerIsPending(timer)) {
            UnlinkTimer(timer);
            if ((flags & TimerForceOld) != 0 && timer->callback != nullptr) {
                timer->callback(timer, now, timer->argument);
            }
        }
    } else {
        timer = static_cast<Timer *>(ServerAllocZeroed(sizeof(Timer)));
        if (timer == nullptr) {
            return nullptr;
        }
    }
    timer->next = nullptr;
    if (ms == 0 || callback == nullptr) {
        return timer;
    }
    timer->expiry = (flags & TimerAbsolute) != 0 ? ms : now + ms;
    timer->callback = callback;
    timer->argument = argument;
    if (TickIsAtOrBefore(timer->expiry, now)) {
        std::uint32_t again = callback(timer, now, argument);
        if (again == 0) {
            return timer;
        }
        timer->expiry = now + again;
    }
    InsertTimer(timer);
    return timer;
}

bool TimerIsPending(const Timer *timer) {
    for (const Timer *t = timers; t != nullptr; t = t->next) {
        if (t == timer) {
            return true;
        }
    }
    return false;
}

void FreeTimer(Timer *timer) {
    if (timer == nullptr) {
        return;
    }
    UnlinkTimer(timer);
    ServerFree(timer);
}

void FreeAllTimers() {
    while (timers != nullptr) {
        Timer *timer = timers;
        timers = timer->next;
        ServerFree(timer);
    }
}

void RunTimer(Timer *timer, std::uint32_t now, Timer **link) {
    *link = timer->next;
    timer->next = nullptr;
    std::uint32_t again = timer->callback(timer, now, timer->argument);
    if (again != 0) {
        (void)ScheduleTimer(timer, 0, again, timer->callback, timer->argument);
    }
}

bool WaitSleepsAtOnce = false;

namespace {

// While clients have whole requests buffered, the wait serves them without looking at the
// sockets, but not for longer than this: a client whose buffer never empties (a proxy link
// sending without pause) must not keep the others' requests unread.
constexpr std::uint32_t BusyPollMilliseconds = 20;
std::uint32_t lastPollTick = 0;

} // namespace

void ShortenWaitTime(timeval **timeout, std::uint32_t ms) {
    static timeval shortened;
    if (*timeout == nullptr) {
        shortened.tv_sec = static_cast<long>(ms / 1000);
        shortened.tv_usec = static_cast<long>((ms % 1000) * 1000);
        *timeout = &shortened;
        return;
    }
    std::uint64_t current = static_cast<std::uint64_t>((*timeout)->tv_sec) * 1000u +
                            static_cast<std::uint64_t>((*timeout)->tv_usec) / 1000u;
    if (ms < current) {
        (*timeout)->tv_sec = static_cast<long>(ms / 1000);
        (*timeout)->tv_usec = static_cast<long>((ms % 1000) * 1000);
    }
}

int WaitForSomething(int *clientsReady) {
    SocketSet clientsWritable{};
    SocketSet ready{};
    for (;;) {
        if (WorkQueuePending()) {
            ProcessWorkQueue();
        }
        ready = ServableClientsWithInput();
        if (!SocketSetIsEmpty(ready) && GetTickCount() - lastPollTick < BusyPollMilliseconds) {
            // Whole requests are already buffered: serve them without waiting.
            break;
        }

        timeval waitTime{};
        timeval *timeout = nullptr;
        if (timers != nullptr) {
            std::uint32_t now = GetTickCount();
            while (timers != nullptr && TickIsAtOrBefore(timers->expiry, now)) {
                RunTimer(timers, now, &timers);
            }
            // A timer that queued device input must not leave it waiting while the server
            // sleeps.
            if (DeviceInputPending()) {
                return 0;
            }
            if (timers != nullptr) {
                std::uint32_t ms = timers->expiry - now;
                waitTime.tv_sec = static_cast<long>(ms / 1000);
                waitTime.tv_usec = static_cast<long>((ms % 1000) * 1000);
                timeout = &waitTime;
            }
        }

        ShortenWaitForRefusedConnections(&timeout);
        ReadySockets = WatchedSockets;
        WaitSleepsAtOnce = false;
        BlockHandler(&timeout, &ReadySockets);
        if (NewOutputPending) {
            FlushAllClients();
        }
        // A client held for its output is watched only for writing (it is write-blocked): its
        // socket stays readable while it sends, and watching that would wake the wait for
        // nothing. The flush above may have released one with whole requests buffered: it is
        // served after a wait that does not sleep.
        SocketSetDifference(ReadySockets, ClientsHeldForOutput);
        timeval noWait{0, 0};
        if (!SocketSetIsEmpty(ServableClientsWithInput())) {
            timeout = &noWait;
        }
        if (XTest1PlaybackActive) {
            playbackBeforeWait(&timeout);
        }

        int result;
        int errorNumber = 0;
        if (DispatchException != 0) {
            result = -1;
        } else if (AnyWriteBlocked) {
            clientsWritable = WriteBlockedClients;
            result = SelectWithMessageLoop(0, &ReadySockets, &clientsWritable, nullptr, timeout);
            errorNumber = errno;
        } else {
            result = SelectWithMessageLoop(0, &ReadySockets, nullptr, nullptr, timeout);
            errorNumber = errno;
        }

        lastPollTick = GetTickCount();
        WakeupHandler(result, &ReadySockets);
        if (XTest1PlaybackActive) {
            // A played action is device input: a timed-out wait hands it to the dispatcher.
            playbackAfterWait();
        }
        ServeRefusedConnections(result > 0 ? ReadySockets : SocketSet{});

        if (result <= 0) {
            if (DispatchException != 0) {
                return 0;
            }
            SocketSetClear(clientsWritable);
            if (result < 0) {
                if (IsBadSocketError(errorNumber)) {
                    DropBrokenSockets();
                    if (SocketSetIsEmpty(ServedClients)) {
                        return 0;
                    }
                } else if (!IsInterruptedError(errorNumber)) {
                    LogPrintf("WaitForSomething(): select: errno=%d\n", errorNumber);
                    LogPrintf("Unexpected network error received, terminating server.  Make "
                              "sure all network connections are working and restart the "
                              "server.\n");
                    DispatchException = DispatchException | DispatchTerminate;
                }
            }
            if (timers != nullptr) {
                RunDueTimers();
            }
            if (DeviceInputPending()) {
                return 0;
            }
            continue;
        }

        if (AnyWriteBlocked && !SocketSetIsEmpty(clientsWritable)) {
            NewOutputPending = true;
            SocketSetUnion(OutputPendingClients, clientsWritable);
            SocketSetDifference(WriteBlockedClients, clientsWritable);
            if (SocketSetIsEmpty(WriteBlockedClients)) {
                AnyWriteBlocked = false;
            }
        }

        SocketSet devicesReady = ReadySockets;
        SocketSetIntersect(devicesReady, DeviceSockets);
        ready = ReadySockets;
        SocketSetIntersect(ready, ServedClients);
        SocketSetDifference(ready, ClientsHeldForOutput);
        SocketSetUnion(ready, ServableClientsWithInput());
        SocketSet listenersReady = ReadySockets;
        SocketSetIntersect(listenersReady, ListeningSockets);
        if (!SocketSetIsEmpty(listenersReady)) {
            // Accepted at the start of the next pass, from the set this wait returned.
            (void)QueueWorkProc(AcceptNewClients, nullptr, &ReadySockets);
        }
        if (!SocketSetIsEmpty(devicesReady) || !SocketSetIsEmpty(ready)) {
            break;
        }
    }
    if (SocketSetIsEmpty(ready)) {
        return 0;
    }
    return PickReadyClients(ready, clientsReady);
}

void RequestServerTermination(int signalNumber) {
    TimeToYield = 1;
    DispatchException = DispatchException | DispatchTerminate;
    QuitMessageLoop();
}

void RequestServerReset(int) {
    TimeToYield = 1;
    DispatchException = DispatchException | DispatchReset;
    WakeMessageLoop();
}

void InstallSignalHandler(int signalNumber, void (*handler)(int)) {
    std::signal(signalNumber, handler);
}

void InstallServerSignalHandlers() {
    InstallSignalHandler(SIGINT, RequestServerTermination);
    InstallSignalHandler(SIGTERM, RequestServerTermination);
#ifdef SIGHUP
    InstallSignalHandler(SIGHUP, RequestServerReset);
#endif
    // The user signals end a process by default, which would leave the instance record and the
    // control socket behind; as X servers do, the server ignores them.
#ifdef SIGUSR1
    InstallSignalHandler(SIGUSR1, SIG_IGN);
#endif
#ifdef SIGUSR2
    InstallSignalHandler(SIGUSR2, SIG_IGN);
#endif
}

void InitOsLayer() {
    FreeAllTimers();
    ResetAllocator();
    // A missing file is logged by the loader and tried again at the next generation.
    static_cast<void>(LoadColourDatabase());
}

void RegisterWaitPlayback(WaitPlaybackBefore before, WaitPlaybackAfter after) {
    playbackBeforeWait = before != nullptr ? before : NoPlaybackBeforeWait;
    playbackAfterWait = after != nullptr ? after : NoPlaybackAfterWait;
}

namespace {

int PlainSelect(int count, fd_set *readSet, fd_set *writeSet, fd_set *exceptSet,
                const timeval *timeout) {
    timeval left{};
    if (timeout != nullptr) {
        left = *timeout;
    }
    return select(count, readSet, writeSet, exceptSet, timeout != nullptr ? &left : nullptr);
}

} // namespace

constinit WaitHooks waitHooks = {
    PlainSelect,
    [] {},
    [] {},
};

int SelectWithMessageLoop(int count, fd_set *readSet, fd_set *writeSet, fd_set *exceptSet,
                          const timeval *timeout) {
    return waitHooks.selectWithMessageLoop(count, readSet, writeSet, exceptSet, timeout);
}

void WakeMessageLoop() {
    waitHooks.wakeMessageLoop();
}

void QuitMessageLoop() {
    waitHooks.quitMessageLoop();
}
