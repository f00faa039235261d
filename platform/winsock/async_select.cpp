// WSAAsyncSelect: socket events posted to a window as messages, and the table of what the
// layer knows about each socket.
//
// Before every look at the message queue the registered sockets are polled without blocking.
// An event whose condition holds and which is enabled is posted, then disabled until the call
// that re-enables it on Windows (recv for FD_READ, accept for FD_ACCEPT, a send that would
// block for FD_WRITE, connect for FD_CONNECT). An event is also enabled again when its
// condition is seen false: that stands in for those calls when a descriptor is read or
// written past this layer, as the transport library does with its own. FD_CLOSE and
// FD_CONNECT are posted once. While WaitMessage blocks, only enabled events are watched, so a
// condition that stays true never wakes it twice.
#include <unordered_map>
#include <vector>

#include <poll.h>

#include <windows.h>
#include <winsock.h>

#include "platform/user/message_queue.h"
#include "platform/winsock/bsd.h"
#include "platform/winsock/socket_state.h"

namespace platform {

namespace {

constexpr LONG kAllEvents = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

std::unordered_map<int, SocketState> sockets;

bool PeerConnected(int fd) {
    sockaddr address{};
    std::uint32_t length = sizeof(address);
    return bsd::GetPeerName(fd, &address, &length) == 0;
}

void Post(int fd, const SocketState &state, LONG event, int error) {
    PostMessageA(state.notifyWindow, state.notifyMessage, static_cast<WPARAM>(fd),
                 WSAMAKESELECTREPLY(static_cast<WORD>(event), static_cast<WORD>(error)));
}

int WinsockPendingError(int fd) {
    int error = bsd::TakePendingError(fd);
    return error > 0 ? WinsockErrorFromErrno(error) : 0;
}

// Posts the enabled events whose conditions the poll result shows, and re-enables those whose
// conditions are false.
void Evaluate(int fd, SocketState &state, short revents) {
    auto fire = [&](LONG event, int error) {
        if ((state.enabled & event) != 0) {
            state.enabled &= ~event;
            Post(fd, state, event, error);
        }
    };
    auto rearm = [&](LONG event) { state.enabled |= state.events & event; };

    if (state.stream && (state.fresh || state.connectFailed)) {
        return; // nothing can happen before connect or listen, or after a failed connect
    }
    if (state.listening) {
        if ((revents & POLLIN) != 0) {
            fire(FD_ACCEPT, 0);
        } else {
            rearm(FD_ACCEPT);
        }
        return;
    }
    if (state.connecting) {
        if ((revents & (POLLOUT | POLLERR | POLLHUP)) == 0) {
            return;
        }
        state.connecting = false;
        int error = WinsockPendingError(fd);
        fire(FD_CONNECT, error);
        if (error != 0) {
            state.connectFailed = true;
            return;
        }
    }
    bool readable = false;
    if ((revents & POLLIN) != 0) {
        readable = !state.stream || bsd::BytesReadable(fd) > 0;
    }
    if (readable) {
        fire(FD_READ, 0);
    } else {
        rearm(FD_READ);
    }
    if ((revents & POLLPRI) != 0) {
        fire(FD_OOB, 0);
    } else {
        rearm(FD_OOB);
    }
    if ((revents & POLLOUT) != 0) {
        fire(FD_WRITE, 0);
    } else {
        rearm(FD_WRITE);
    }
    if (state.stream && (revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
        int error = 0;
        if ((revents & POLLERR) != 0) {
            error = WinsockPendingError(fd);
            if (error == 0) {
                error = WSAECONNRESET;
            }
        }
        fire(FD_CLOSE, error);
        state.peerClosed = true;
    }
    if ((revents & (POLLHUP | POLLERR)) != 0) {
        state.terminal = true;
    }
}

void CheckSockets(const std::vector<int> &fds) {
    std::vector<pollfd> polled;
    for (int fd : fds) {
        polled.push_back(pollfd{fd, POLLIN | POLLPRI | POLLOUT | POLLRDHUP, 0});
    }
    if (polled.empty() || poll(polled.data(), polled.size(), 0) < 0) {
        return; // an interruption: the next look at the queue polls again
    }
    for (const pollfd &entry : polled) {
        auto it = sockets.find(entry.fd);
        if (it == sockets.end() || it->second.events == 0) {
            continue;
        }
        if ((entry.revents & POLLNVAL) != 0) {
            sockets.erase(it); // closed past this layer
            continue;
        }
        Evaluate(entry.fd, it->second, entry.revents);
    }
}

void CheckRegistrations(void *) {
    std::vector<int> fds;
    for (const auto &[fd, state] : sockets) {
        if (state.events != 0) {
            fds.push_back(fd);
        }
    }
    CheckSockets(fds);
}

void CollectRegistrations(std::vector<pollfd> &fds, void *) {
    for (const auto &[fd, state] : sockets) {
        if (state.events == 0 || state.terminal ||
            (state.stream && (state.fresh || state.connectFailed))) {
            continue;
        }
        short events = 0;
        if (state.listening) {
            events = (state.enabled & FD_ACCEPT) != 0 ? POLLIN : 0;
        } else if (state.connecting) {
            events = POLLOUT;
        } else {
            if (!state.peerClosed) {
                events |= (state.enabled & FD_READ) != 0 ? POLLIN : 0;
                events |= (state.enabled & FD_CLOSE) != 0 ? POLLRDHUP : 0;
            }
            events |= (state.enabled & FD_OOB) != 0 ? POLLPRI : 0;
            events |= (state.enabled & FD_WRITE) != 0 ? POLLOUT : 0;
        }
        if (events != 0) {
            fds.push_back(pollfd{fd, events, 0});
        }
    }
}

const MessageWaitSource notificationSource{CheckRegistrations, CollectRegistrations, nullptr};

void Register(int fd, HWND hwnd, UINT message, LONG events) {
    SocketState &state = SocketStateFor(fd);
    state.notifyWindow = hwnd;
    state.notifyMessage = message;
    state.events = events;
    state.enabled = events;
    state.listening = bsd::IsListening(fd) == 1;
    state.stream = bsd::IsStream(fd) == 1;
    state.peerClosed = false;
    state.terminal = false;
    // The number may have been reused past this layer since the state was made.
    if ((state.fresh || state.connecting) && (state.listening || PeerConnected(fd))) {
        state.fresh = false;
        state.connecting = false;
    }
    AddMessageWaitSource(&notificationSource);
    CheckSockets({fd});
}

} // namespace

SocketState *FindSocketState(int fd) {
    auto it = sockets.find(fd);
    return it != sockets.end() ? &it->second : nullptr;
}

SocketState &SocketStateFor(int fd) {
    return sockets[fd];
}

void ForgetSocket(int fd) {
    sockets.erase(fd);
}

void ReenableSocketEvents(int fd, LONG events) {
    if (SocketState *state = FindSocketState(fd)) {
        state->enabled |= state->events & events;
    }
}

void InheritRegistration(int listener, int accepted) {
    const SocketState *state = FindSocketState(listener);
    if (state == nullptr || state->events == 0) {
        return;
    }
    if (bsd::SetNonBlocking(accepted, true) < 0) {
        return;
    }
    Register(accepted, state->notifyWindow, state->notifyMessage, state->events);
}

void ResetSocketsForTest() {
    sockets.clear();
    RemoveMessageWaitSource(&notificationSource);
}

} // namespace platform

int WINAPI WSAAsyncSelect(SOCKET s, HWND hWnd, u_int wMsg, LONG lEvent) {
    std::optional<int> fd = platform::SocketOrFail(s);
    if (!fd) {
        return SOCKET_ERROR;
    }
    if ((lEvent & ~platform::kAllEvents) != 0 || (lEvent != 0 && !IsWindow(hWnd))) {
        return platform::FailWithWinsockError(WSAEINVAL);
    }
    int result = platform::bsd::SetNonBlocking(*fd, true);
    if (result < 0) {
        return platform::FailSocketCall(result);
    }
    if (lEvent == 0) {
        if (platform::SocketState *state = platform::FindSocketState(*fd)) {
            state->events = 0;
            state->enabled = 0;
        }
        return 0;
    }
    platform::Register(*fd, hWnd, wMsg, lEvent);
    return 0;
}
