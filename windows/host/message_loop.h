// The Windows message loop merged with the socket wait: the server's one place of sleep.
#pragma once

#include <windows.h>
#include <winsock.h>

#include "os/wait.h"

// Socket notification (WSAAsyncSelect) to the main window.
constexpr UINT SocketNotificationMessage = 1077;
// The timer on the main window that stands for the server's time-out.
constexpr UINT_PTR ServerTimeoutTimer = 1001;
// Empty polls before the loop may block (configuration item 104; 0 there means 1000).
extern int IdlePollCount;
// The time-out of a poll (0 s, 0 µs; set by the network start).
extern timeval ZeroPollTimeout;

// Registers every socket of the sets for notification message 1077 to the main window.
void RegisterSocketNotification(int count, fd_set *readSet, fd_set *writeSet, fd_set *exceptSet);
// Nonzero while the loop removes and dispatches messages (window procedures run between
// requests).
[[nodiscard]] int IsPumpingMessages();

// The window that receives notification 1077 and timer 1001: the main window once the window
// layer made it, before that a hidden window of the loop's own.
[[nodiscard]] HWND SocketNotificationWindow();

// Behind the hooks of os/wait.h (RegisterHostHooks sets them).
namespace host {
// Stands in for select and pumps the message queue while it waits: returns the number of
// ready sockets (the sets reduced to their ready members), 0 when nothing is ready (the sets
// emptied), or a negative value with the Winsock error number in errno. count is passed on.
// Any set and the time-out may be null (no time-out: no limit). INVALID_SOCKET (the device
// pseudo-socket -1) in the read set asks for a report of pending device input.
int SelectWithMessageLoop(int count, fd_set *readSet, fd_set *writeSet, fd_set *exceptSet,
                          const timeval *timeout);
// Makes a blocked loop return (it posts an empty message). Safe in a signal handler: a
// termination request must not wait for the next client or timer.
void WakeMessageLoop();
// A termination: posts WM_QUIT, which ends an open menu or a move or size loop as its cancel
// (each puts it back for the loop outside, as Windows' modal loops do) and then counts as a
// dispatched message here, so that the wait returns. Safe in a signal handler.
void QuitMessageLoop();
} // namespace host
