// The wait for input (the only place the server sleeps) and the server timers.
#pragma once

#include <cstdint>

#include <winsock.h>

// One entry of the timer list, sorted by expiry. Made by ScheduleTimer and owned by its user,
// who frees it with FreeTimer.
struct Timer;
// Runs a due timer: returns 0, or a new delay in ms from now to run again.
using TimerCallback = std::uint32_t (*)(Timer *timer, std::uint32_t now, void *argument);
struct Timer {
    Timer *next;          // next in expiry order
    std::uint32_t expiry; // tick count (ms) at which it is due
    TimerCallback callback;
    void *argument;
};

// ScheduleTimer flags.
constexpr int TimerAbsolute = 1; // the milliseconds are an expiry tick
constexpr int TimerForceOld = 2; // a pending timer has its callback run once before re-arming

// Whether tick a is at or before tick b, across the wrap of the 32-bit tick counter (valid
// while the two lie less than 2^31 ms apart).
[[nodiscard]] constexpr bool TickIsAtOrBefore(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(a - b) <= 0;
}

// Arms timer (or a new one when null) to run callback after ms (or at tick ms with
// TimerAbsolute). ms 0 or no callback: the timer is returned unqueued. A time already passed
// runs the callback at once. Null only when a new timer cannot be allocated.
[[nodiscard]] Timer *ScheduleTimer(Timer *timer, int flags, std::uint32_t ms,
                                   TimerCallback callback, void *argument);
// Unlinks and frees; null allowed.
void FreeTimer(Timer *timer);
// Frees every listed timer.
void FreeAllTimers();
// Runs one due timer; link is the pointer that refers to it in the list.
void RunTimer(Timer *timer, std::uint32_t now, Timer **link);
// Whether the timer is in the list (armed).
[[nodiscard]] bool TimerIsPending(const Timer *timer);

// XTestExtension1's playback of actions around the wait: while XTest1PlaybackActive is set the
// wait calls the first hook before it sleeps (it may shorten the time-out to the next action)
// and the second after it wakes (a due action becomes device input). The extension registers
// them at its start-up; by default neither does anything.
extern bool XTest1PlaybackActive;
using WaitPlaybackBefore = void (*)(timeval **timeout);
using WaitPlaybackAfter = void (*)();
void RegisterWaitPlayback(WaitPlaybackBefore before, WaitPlaybackAfter after);

// Lowers the wait's time-out to at most ms; with no time-out (*timeout null) it points
// *timeout at a static one of ms.
void ShortenWaitTime(timeval **timeout, std::uint32_t ms);
// Set by a block handler that leaves a socket out of the wait on purpose, so that what it
// waits for gathers (cleared before the handlers run): the message loop then sleeps at its
// first empty poll instead of spinning first, which would cost the very wake-ups the
// gathering saves.
extern bool WaitSleepsAtOnce;

// Fills clientsReady with the indices of the clients to serve (the ready ones of the highest
// priority, in socket order) and returns their number: 0 when device input should be processed
// first, or after an error or a termination request.
int WaitForSomething(int *clientsReady);

// Signal handler for interrupt and termination: asks the dispatch loop to end the server.
// Both handlers only set flags and post a message (which is safe in a signal handler), so
// the wait returns and the loop acts.
void RequestServerTermination(int signalNumber);
// Signal handler for the hang-up signal, where the system has one: asks the dispatch loop to
// end the generation (every client is closed) and start the next one.
void RequestServerReset(int signalNumber);
void InstallSignalHandler(int signalNumber, void (*handler)(int));
// Installs the handlers of the interrupt, termination and (where it exists) hang-up signals.
void InstallServerSignalHandlers();
// Per generation: frees the timers, resets the allocator (and loads the colour database).
void InitOsLayer();

// The Windows side's message loop, which the wait sleeps in: it registers waitHooks at
// start-up. Without it the wait is a plain select and nothing needs waking.
struct WaitHooks {
    int (*selectWithMessageLoop)(int count, fd_set *readSet, fd_set *writeSet, fd_set *exceptSet,
                                 const timeval *timeout);
    void (*wakeMessageLoop)();
    // A termination: makes a sleeping wait return as wakeMessageLoop does, and ends whatever
    // modal loop the message loop is in (an open menu, a window moved or sized by the keys) as
    // its cancel, so that the end waits for no key. Safe in a signal handler.
    void (*quitMessageLoop)();
};
extern WaitHooks waitHooks;

// select() over the sets while the Windows messages are handled; the sets keep the ready ones.
int SelectWithMessageLoop(int count, fd_set *readSet, fd_set *writeSet, fd_set *exceptSet,
                          const timeval *timeout);
// Makes a sleeping wait return soon (safe in a signal handler).
void WakeMessageLoop();
// The same for a termination, which also ends an open menu or move (safe in a signal handler).
void QuitMessageLoop();
