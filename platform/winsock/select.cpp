// select over Winsock socket sets, with one poll() so that any descriptor number works.
#include <array>
#include <cerrno>

#include <poll.h>

#include <windows.h>
#include <winsock.h>

#include "platform/winsock/socket_state.h"

namespace platform {

namespace {

constexpr std::size_t kSetCount = 3; // read, write, exception

struct PolledSocket {
    pollfd entry;
    bool connecting; // a non-blocking connect made here is under way
};

short WantedEvents(std::size_t set) {
    switch (set) {
    case 0:
        return POLLIN | POLLRDHUP;
    case 1:
        return POLLOUT;
    default:
        return POLLPRI;
    }
}

// Whether a member of the given set is ready. A connect under way is ready for writing when it
// succeeds and exceptional when it fails; a closed or failed connection is readable (recv
// reports it) and writable (send reports it).
bool Ready(std::size_t set, const PolledSocket &polled) {
    short revents = polled.entry.revents;
    bool connectDone = (revents & (POLLOUT | POLLERR | POLLHUP)) != 0;
    switch (set) {
    case 0:
        return (revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0;
    case 1:
        if (polled.connecting) {
            return connectDone && (revents & POLLERR) == 0;
        }
        return (revents & (POLLOUT | POLLHUP | POLLERR)) != 0;
    default:
        return (revents & POLLPRI) != 0 ||
               (polled.connecting && connectDone && (revents & POLLERR) != 0);
    }
}

} // namespace

} // namespace platform

int WINAPI __WSAFDIsSet(SOCKET fd, fd_set *set) {
    if (set == nullptr) {
        return 0;
    }
    for (u_int i = 0; i < set->fd_count && i < FD_SETSIZE; ++i) {
        if (set->fd_array[i] == fd) {
            return 1;
        }
    }
    return 0;
}

int WINAPI select(int, fd_set *readfds, fd_set *writefds, fd_set *exceptfds,
                  timeval *timeout) {
    using platform::PolledSocket;
    std::array<fd_set *, platform::kSetCount> sets{readfds, writefds, exceptfds};
    u_int members = 0;
    for (fd_set *set : sets) {
        if (set != nullptr) {
            if (set->fd_count > FD_SETSIZE) {
                return platform::FailWithWinsockError(WSAEINVAL);
            }
            members += set->fd_count;
        }
    }
    if (members == 0 || (timeout != nullptr && (timeout->tv_sec < 0 || timeout->tv_usec < 0))) {
        return platform::FailWithWinsockError(WSAEINVAL);
    }

    // One entry per distinct socket; slot[k][i] is the entry of member i of set k.
    std::array<pollfd, platform::kSetCount * FD_SETSIZE> entries{};
    std::array<PolledSocket, platform::kSetCount * FD_SETSIZE> polled{};
    std::array<std::array<std::size_t, FD_SETSIZE>, platform::kSetCount> slot{};
    std::size_t count = 0;
    for (std::size_t k = 0; k < platform::kSetCount; ++k) {
        if (sets[k] == nullptr) {
            continue;
        }
        for (u_int i = 0; i < sets[k]->fd_count; ++i) {
            std::optional<int> fd = platform::SocketDescriptor(sets[k]->fd_array[i]);
            if (!fd) {
                return platform::FailWithWinsockError(WSAENOTSOCK);
            }
            std::size_t at = 0;
            while (at < count && entries[at].fd != *fd) {
                ++at;
            }
            if (at == count) {
                entries[count++] = pollfd{*fd, 0, 0};
            }
            entries[at].events |= platform::WantedEvents(k);
            slot[k][i] = at;
        }
    }
    for (std::size_t at = 0; at < count; ++at) {
        const platform::SocketState *state = platform::FindSocketState(entries[at].fd);
        polled[at].connecting = state != nullptr && state->connecting;
        if (polled[at].connecting) {
            entries[at].events |= POLLOUT;
        }
    }

    timespec wait{};
    if (timeout != nullptr) {
        wait.tv_sec = timeout->tv_sec + timeout->tv_usec / 1000000;
        wait.tv_nsec = (timeout->tv_usec % 1000000) * 1000;
    }
    int result = ppoll(entries.data(), count, timeout != nullptr ? &wait : nullptr, nullptr);
    if (result < 0) {
        return platform::FailSocketCall(-errno);
    }
    for (std::size_t at = 0; at < count; ++at) {
        if ((entries[at].revents & POLLNVAL) != 0) {
            return platform::FailWithWinsockError(WSAENOTSOCK);
        }
        polled[at].entry = entries[at];
    }

    int ready = 0;
    for (std::size_t k = 0; k < platform::kSetCount; ++k) {
        fd_set *set = sets[k];
        if (set == nullptr) {
            continue;
        }
        u_int kept = 0;
        for (u_int i = 0; i < set->fd_count; ++i) {
            if (platform::Ready(k, polled[slot[k][i]])) {
                set->fd_array[kept++] = set->fd_array[i];
            }
        }
        set->fd_count = kept;
        ready += static_cast<int>(kept);
    }
    // A finished connect stops being special unless notifications still wait for its end.
    for (std::size_t at = 0; at < count; ++at) {
        platform::SocketState *state = platform::FindSocketState(entries[at].fd);
        if (polled[at].connecting && state != nullptr && state->events == 0 &&
            (entries[at].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            state->connecting = false;
        }
    }
    return ready;
}
