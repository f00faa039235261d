#include "windows/host/message_loop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <initializer_list>

#include "core/input/input_check.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/log.h"
#include "os/wait.h"
#include "windows/gdi/colormap.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/gc_private.h"
#include "windows/host/edge_scroll.h"
#include "windows/host/host_chooser.h"
#include "windows/host/main_window.h"
#include "windows/host/winmain.h"

int IdlePollCount = 1000;
timeval ZeroPollTimeout = {0, 0};

namespace {

// Idle passes left before the queue is pumped even when no message was seen waiting.
int idleCountdown = 10;
int inPump = 0;
constexpr unsigned PollCountModulus = 1u << 28;
// Empty polls worth spinning for, whatever the idle-poll count, and the time they take at
// least: a client's next request that is on its way arrives within a few dozen polls or a
// couple of hundred microseconds (a client that has just taken in a long reply copies it before
// it asks again, and waking a server that waits costs as long again); past that, spinning only
// burns the processor (a thousand polls after each of xeyes' pointer queries cost 2% of a core).
constexpr unsigned SpinPollLimit = 32;
constexpr std::chrono::microseconds SpinTime{200};

// The window the notifications and timer 1001 go to (read by WakeMessageLoop, which may run in a
// signal handler), and the loop's own hidden window used until the main window exists.
HWND volatile notificationWindow = nullptr;
HWND ownWindow = nullptr;

LRESULT CALLBACK NotificationWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void CopySet(fd_set &to, const fd_set *from) {
    if (from != nullptr) {
        to = *from;
    } else {
        to.fd_count = 0;
    }
}

void RestoreSet(fd_set *to, const fd_set &from) {
    if (to != nullptr) {
        *to = from;
    }
}

// select with the poll time-out. Winsock refuses a select without any socket; with nothing to
// look at nothing is ready.
int PollSockets(int count, fd_set *readSet, fd_set *writeSet, fd_set *exceptSet, int &error) {
    bool any = false;
    for (fd_set *set : {readSet, writeSet, exceptSet}) {
        any |= set != nullptr && set->fd_count != 0;
    }
    if (!any) {
        error = 0;
        return 0;
    }
    int result = select(count, readSet, writeSet, exceptSet, &ZeroPollTimeout);
    error = result < 0 ? WSAGetLastError() : 0;
    return result;
}

void CancelNotification(const fd_set &set, HWND window) {
    for (u_int i = 0; i < set.fd_count; ++i) {
        (void)WSAAsyncSelect(set.fd_array[i], window, 0, 0);
    }
}

} // namespace

HWND SocketNotificationWindow() {
    // The main window takes the notifications and the timer once the window layer made it;
    // before that (start-up, unit tests) a hidden window of the loop's own stands in.
    if (mainWindowState.mainWindow != nullptr && IsWindow(mainWindowState.mainWindow)) {
        notificationWindow = mainWindowState.mainWindow;
        return notificationWindow;
    }
    if (ownWindow == nullptr || !IsWindow(ownWindow)) {
        static const char className[] = "TessellanSocketNotification";
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = NotificationWindowProc;
        windowClass.lpszClassName = className;
        (void)RegisterClassA(&windowClass);
        ownWindow = CreateWindowExA(0, className, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                    nullptr, nullptr);
    }
    notificationWindow = ownWindow;
    return notificationWindow;
}

void host::WakeMessageLoop() {
    HWND window = notificationWindow;
    if (window != nullptr) {
        PostMessageA(window, WM_NULL, 0, 0);
    }
}

void host::QuitMessageLoop() {
    // Posted to the thread, not to a window: the post is the one queue operation that is safe
    // in a signal handler, where PostQuitMessage is not.
    PostMessageA(nullptr, WM_QUIT, 0, 0);
}

int IsPumpingMessages() {
    return inPump;
}

void RegisterSocketNotification(int count, fd_set *readSet, fd_set *writeSet, fd_set *exceptSet) {
    HWND window = SocketNotificationWindow();
    fd_set none{};
    const fd_set &reads = readSet != nullptr ? *readSet : none;
    const fd_set &writes = writeSet != nullptr ? *writeSet : none;
    const fd_set &excepts = exceptSet != nullptr ? *exceptSet : none;
    for (u_int i = 0; i < reads.fd_count; ++i) {
        SOCKET socket = reads.fd_array[i];
        LONG events = FD_READ | FD_ACCEPT | FD_CLOSE;
        if (SocketSetContains(writes, socket)) {
            events |= FD_WRITE;
        }
        (void)WSAAsyncSelect(socket, window, SocketNotificationMessage, events);
    }
    for (u_int i = 0; i < writes.fd_count; ++i) {
        if (!SocketSetContains(reads, writes.fd_array[i])) {
            (void)WSAAsyncSelect(writes.fd_array[i], window, SocketNotificationMessage,
                                 FD_WRITE | FD_CLOSE);
        }
    }
    for (u_int i = 0; i < excepts.fd_count; ++i) {
        SOCKET socket = excepts.fd_array[i];
        if (!SocketSetContains(reads, socket) && !SocketSetContains(writes, socket)) {
            (void)WSAAsyncSelect(socket, window, SocketNotificationMessage, FD_CLOSE);
        }
    }
}

int host::SelectWithMessageLoop(int count, fd_set *readSet, fd_set *writeSet, fd_set *exceptSet,
                          const timeval *timeout) {
    bool deviceInputAsked = false;
    if (readSet != nullptr && SocketSetContains(*readSet, InputPendingDescriptor)) {
        SocketSetRemove(*readSet, InputPendingDescriptor);
        deviceInputAsked = true;
        if (DeviceInputPending()) {
            LogPrintf("Select warning: previous inputs\n");
        }
    }

    fd_set savedRead;
    fd_set savedWrite;
    fd_set savedExcept;
    CopySet(savedRead, readSet);
    CopySet(savedWrite, writeSet);
    CopySet(savedExcept, exceptSet);
    auto restoreSets = [&] {
        RestoreSet(readSet, savedRead);
        RestoreSet(writeSet, savedWrite);
        RestoreSet(exceptSet, savedExcept);
    };

    HWND window = SocketNotificationWindow();
    bool pumped = false;
    bool blocking = false;
    bool dispatched = false;
    bool timerSet = false;
    int result = 0;
    int savedError = 0;
    unsigned pollCount = 0;
    std::chrono::steady_clock::time_point spinStart{};

    for (;;) {
        bool messageWaiting = false;
        if (!pumped && !blocking) {
            MSG peeked;
            messageWaiting =
                PeekMessageA(&peeked, nullptr, 0, 0, PM_NOREMOVE | PM_NOYIELD) != FALSE;
        }
        if (idleCountdown == 0 || messageWaiting || pumped || blocking) {
            idleCountdown = 10;
            if (!pumped) {
                // Window procedures may draw: hand the cached window DCs back first.
                ReleaseCachedDCs(1);
                pumped = true;
                if (Win32sPlatform) {
                    // 16-bit Windows shares one GDI heap among all programs: give back what the
                    // GC caches hold beyond their budget before anything else runs.
                    ReleaseGdiObjectsOverBudget();
                }
            }
            if (blocking) {
                WaitMessage();
            }
            inPump = 1;
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
                // The chooser's messages are its own: they do not count as dispatched.
                if (hostChooserDialog != nullptr &&
                    IsDialogMessageA(hostChooserDialog, &message) != FALSE) {
                    continue;
                }
                if (message.message == WM_QUIT) {
                    dispatched = true;
                } else if (message.message == SocketNotificationMessage) {
                    // A notification may be stale: look at the caller's whole sets again.
                    restoreSets();
                    result = PollSockets(count, readSet, writeSet, exceptSet, savedError);
                    if (result == 0) {
                        restoreSets();
                    }
                } else if (message.message == WM_TIMER && message.wParam == ServerTimeoutTimer) {
                    KillTimer(window, ServerTimeoutTimer);
                    timerSet = false;
                    dispatched = true;
                } else {
                    TranslateMessage(&message);
                    DispatchMessageA(&message);
                    dispatched = true;
                }
            }
            if (EdgeScrollingInProgress()) {
                ContinueEdgeScroll();
            }
            CheckSystemPalette();
            inPump = 0;
        } else if (!WindowsNT4Platform) {
            // Windows NT 4 keeps the countdown where it is.
            --idleCountdown;
        }

        if (!blocking) {
            if (dispatched) {
                break;
            }
            result = PollSockets(count, readSet, writeSet, exceptSet, savedError);
            if (result == 0) {
                restoreSets();
                if (pollCount == 0) {
                    spinStart = std::chrono::steady_clock::now();
                }
                if (pollCount == 0 && timeout != nullptr) {
                    long ms = timeout->tv_usec / 1000 + timeout->tv_sec * 1000;
                    if (ms <= 0) {
                        dispatched = true;
                    } else {
                        SetTimer(window, ServerTimeoutTimer, static_cast<UINT>(ms), nullptr);
                        timerSet = true;
                    }
                }
                pollCount = (pollCount + 1) % PollCountModulus;
                // Once the idle-poll count of empty polls has passed, wait on the sockets and
                // the message queue together. Spinning on until a second of idleness had
                // passed kept a core busy whenever a client asked something about once a
                // second (a ticking clock), since every request starts the count again.
                // A wait that leaves a link out while its input gathers sleeps at once.
                const bool spun = WaitSleepsAtOnce ||
                    pollCount >= static_cast<unsigned>(IdlePollCount) ||
                    (pollCount >= SpinPollLimit &&
                     std::chrono::steady_clock::now() - spinStart >= SpinTime);
                if (spun && !EdgeScrollingInProgress()) {
                    RegisterSocketNotification(count, readSet, writeSet, exceptSet);
                    blocking = true;
                }
            }
        }

        // A write-blocked client does not end the wait: its socket is in the write set, so
        // its becoming writable does. Leaving at once would make every wait a poll for as
        // long as some client does not read, keeping a core busy.
        if (dispatched || result != 0 || NewOutputPending) {
            break;
        }
    }

    if (result == 0) {
        for (fd_set *set : {readSet, writeSet, exceptSet}) {
            if (set != nullptr) {
                set->fd_count = 0;
            }
        }
    }
    if (result >= 0 && deviceInputAsked && DeviceInputPending() && readSet != nullptr &&
        !SocketSetContains(*readSet, InputPendingDescriptor) &&
        readSet->fd_count < SocketSetCapacity) {
        SocketSetAdd(*readSet, InputPendingDescriptor);
        ++result;
    }
    if (blocking) {
        CancelNotification(savedRead, window);
        CancelNotification(savedWrite, window);
        CancelNotification(savedExcept, window);
    }
    if (timerSet) {
        KillTimer(window, ServerTimeoutTimer);
    }
    if (pumped) {
        ReleaseCachedDCs(0);
    }
    errno = savedError;
    return result;
}
