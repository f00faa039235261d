// The layer's own interface to the thread's message queue: what other parts of the platform
// (Winsock notifications, the window model, the test driver) plug into it.
#pragma once

#include <vector>

#include <poll.h>

#include <windows.h>

namespace platform {

// Something besides posted messages that can wake WaitMessage: a set of descriptors whose
// readiness lets the source post messages (WSAAsyncSelect sockets, the test driver's control
// channel). Both functions run on the queue's thread.
struct MessageWaitSource {
    // Looks at the source without blocking and posts whatever is ready. Runs before every
    // examination of the queue (PeekMessageA, GetMessageA, WaitMessage).
    void (*check)(void *context);
    // Appends the descriptors (and poll events) whose readiness would give check() something
    // to post; WaitMessage blocks in one poll() over these, the timers and posted messages.
    void (*collect)(std::vector<pollfd> &fds, void *context);
    void *context;
};

// Adds or removes a source; the source must stay valid while it is added.
void AddMessageWaitSource(const MessageWaitSource *source);
void RemoveMessageWaitSource(const MessageWaitSource *source);

// Tells the queue that a window's update region became non-empty, so that a waiting
// WaitMessage returns and WM_PAINT is looked for (the window model calls it).
void NotePaintPending();

// Puts a message at the head of the queue, before everything waiting: input that a modal loop
// took and hands back to be routed as if it had never been taken.
void PutBackFirst(const MSG &msg);

// The cursor position stamped on posted messages (the input model keeps it current).
void SetMessageCursorPosition(POINT pt);

// Whether hwnd passes the window filter of PeekMessageA/GetMessageA: null takes every
// message, (HWND)-1 only messages without a window, a window itself and its descendants.
bool MatchesWindowFilter(HWND hwnd, HWND filter);

// Empties the queue, the quit state, the timers and the wait sources (test driver only).
void ResetMessageQueueForTest();

} // namespace platform
