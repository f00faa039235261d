// Winsock 1.1 start-up, errors and socket calls over the host's BSD sockets.
//
// A SOCKET is the host descriptor. Calls check what Winsock checks (null buffers, short
// address lengths, unknown flags and options) before the host sees them, translate option
// numbers and formats, and report host errno values as Winsock error numbers.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <windows.h>
#include <winsock.h>

#include "platform/testing/socket_faults.h"
#include "platform/winsock/bsd.h"
#include "platform/winsock/socket_state.h"

namespace platform {

namespace {

constexpr WORD kWinsockVersion = 0x0101; // 1.1: major in the low byte
constexpr unsigned short kMaxUdpDatagram = 65507;
constexpr int kKnownSendRecvFlags = MSG_OOB | MSG_PEEK | MSG_DONTROUTE;

int startCount = 0; // successful WSAStartup calls not yet matched by WSACleanup

struct ErrnoMapping {
    int host;
    int winsock;
};
// EBADF is a stale or closed handle, which Winsock reports as "not a socket".
constexpr ErrnoMapping kErrnoMappings[] = {
    {EINTR,           WSAEINTR          },
    {EBADF,           WSAENOTSOCK       },
    {EACCES,          WSAEACCES         },
    {EPERM,           WSAEACCES         },
    {EFAULT,          WSAEFAULT         },
    {EINVAL,          WSAEINVAL         },
    {EMFILE,          WSAEMFILE         },
    {ENFILE,          WSAEMFILE         },
    {EAGAIN,          WSAEWOULDBLOCK    },
    {EINPROGRESS,     WSAEWOULDBLOCK    },
    {EALREADY,        WSAEALREADY       },
    {ENOTSOCK,        WSAENOTSOCK       },
    {EDESTADDRREQ,    WSAEDESTADDRREQ   },
    {EMSGSIZE,        WSAEMSGSIZE       },
    {EPROTOTYPE,      WSAEPROTOTYPE     },
    {ENOPROTOOPT,     WSAENOPROTOOPT    },
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
    {EOPNOTSUPP,      WSAEOPNOTSUPP     },
    {EPFNOSUPPORT,    WSAEPFNOSUPPORT   },
    {EAFNOSUPPORT,    WSAEAFNOSUPPORT   },
    {EADDRINUSE,      WSAEADDRINUSE     },
    {EADDRNOTAVAIL,   WSAEADDRNOTAVAIL  },
    {ENETDOWN,        WSAENETDOWN       },
    {ENETUNREACH,     WSAENETUNREACH    },
    {ENETRESET,       WSAENETRESET      },
    {ECONNABORTED,    WSAECONNABORTED   },
    {ECONNRESET,      WSAECONNRESET     },
    {EPIPE,           WSAECONNRESET     },
    {ENOBUFS,         WSAENOBUFS        },
    {ENOMEM,          WSAENOBUFS        },
    {EISCONN,         WSAEISCONN        },
    {ENOTCONN,        WSAENOTCONN       },
    {ESHUTDOWN,       WSAESHUTDOWN      },
    {ETOOMANYREFS,    WSAETOOMANYREFS   },
    {ETIMEDOUT,       WSAETIMEDOUT      },
    {ECONNREFUSED,    WSAECONNREFUSED   },
    {ELOOP,           WSAELOOP          },
    {ENAMETOOLONG,    WSAENAMETOOLONG   },
    {EHOSTDOWN,       WSAEHOSTDOWN      },
    {EHOSTUNREACH,    WSAEHOSTUNREACH   },
    {ENOTEMPTY,       WSAENOTEMPTY      },
    {EUSERS,          WSAEUSERS         },
    {EDQUOT,          WSAEDQUOT         },
    {ESTALE,          WSAESTALE         },
    {EREMOTE,         WSAEREMOTE        },
};

// The descriptor of s for calls the host itself rejects on other descriptors.
std::optional<int> DescriptorOrFail(SOCKET s) {
    std::optional<int> fd = SocketDescriptor(s);
    if (!fd) {
        FailWithWinsockError(WSAENOTSOCK);
    }
    return fd;
}

bool ValidBuffer(const char *buffer, int length) {
    return length >= 0 && (buffer != nullptr || length == 0);
}

// A BOOL or int option value; Winsock also takes a single byte for a BOOL.
bool ReadIntOption(const char *value, int length, int *result) {
    if (value == nullptr || length < 1) {
        return false;
    }
    if (length >= static_cast<int>(sizeof(int))) {
        std::memcpy(result, value, sizeof(int));
    } else {
        *result = static_cast<unsigned char>(value[0]);
    }
    return true;
}

bool WriteOption(char *value, int *length, const void *data, int size) {
    if (value == nullptr || length == nullptr || *length < size) {
        return false;
    }
    std::memcpy(value, data, static_cast<std::size_t>(size));
    *length = size;
    return true;
}

std::optional<bsd::SocketOption> PlainOption(int level, int name) {
    if (level == IPPROTO_TCP) {
        return name == TCP_NODELAY ? std::optional(bsd::SocketOption::TcpNoDelay) : std::nullopt;
    }
    switch (name) {
    case SO_DEBUG:
        return bsd::SocketOption::Debug;
    case SO_ACCEPTCONN:
        return bsd::SocketOption::AcceptConn;
    case SO_REUSEADDR:
        return bsd::SocketOption::ReuseAddr;
    case SO_KEEPALIVE:
        return bsd::SocketOption::KeepAlive;
    case SO_DONTROUTE:
        return bsd::SocketOption::DontRoute;
    case SO_BROADCAST:
        return bsd::SocketOption::Broadcast;
    case SO_OOBINLINE:
        return bsd::SocketOption::OobInline;
    case SO_SNDBUF:
        return bsd::SocketOption::SendBuffer;
    case SO_RCVBUF:
        return bsd::SocketOption::ReceiveBuffer;
    case SO_SNDLOWAT:
        return bsd::SocketOption::SendLowWater;
    case SO_RCVLOWAT:
        return bsd::SocketOption::ReceiveLowWater;
    case SO_TYPE:
        return bsd::SocketOption::Type;
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<int> SocketDescriptor(SOCKET s) {
    if (s > static_cast<SOCKET>(INT_MAX)) {
        return std::nullopt;
    }
    return static_cast<int>(s);
}

std::optional<int> SocketOrFail(SOCKET s) {
    std::optional<int> fd = SocketDescriptor(s);
    if (fd && bsd::IsSocket(*fd) == 1) {
        return fd;
    }
    if (fd) {
        // Closed past this layer: what it knew of the number no longer holds.
        ForgetSocket(*fd);
    }
    FailWithWinsockError(WSAENOTSOCK);
    return std::nullopt;
}

int WinsockErrorFromErrno(int error) {
    for (const ErrnoMapping &mapping : kErrnoMappings) {
        if (mapping.host == error) {
            return mapping.winsock;
        }
    }
    std::fprintf(stderr, "Winsock: unexpected host error %d (%s)\n", error, std::strerror(error));
    return WSAEINVAL;
}

int FailWithWinsockError(int error) {
    WSASetLastError(error);
    return SOCKET_ERROR;
}

int FailSocketCall(int negativeErrno) {
    return FailWithWinsockError(WinsockErrorFromErrno(-negativeErrno));
}

} // namespace platform

using platform::FailSocketCall;
using platform::FailWithWinsockError;
namespace bsd = platform::bsd;

int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
    if (lpWSAData == nullptr) {
        return WSAEFAULT;
    }
    std::memset(lpWSAData, 0, sizeof(*lpWSAData));
    lpWSAData->wVersion = platform::kWinsockVersion;
    lpWSAData->wHighVersion = platform::kWinsockVersion;
    // Any version from 1.1 up is answered with 1.1, which the caller may accept or refuse.
    BYTE major = LOBYTE(wVersionRequested);
    BYTE minor = HIBYTE(wVersionRequested);
    if (major < 1 || (major == 1 && minor < 1)) {
        return WSAVERNOTSUPPORTED;
    }
    std::strcpy(lpWSAData->szDescription, "Tessellan Winsock 1.1 over BSD sockets");
    std::strcpy(lpWSAData->szSystemStatus, "Running");
    std::uint64_t limit = bsd::DescriptorLimit();
    lpWSAData->iMaxSockets = limit <= 0xFFFF ? static_cast<unsigned short>(limit) : 0;
    lpWSAData->iMaxUdpDg = platform::kMaxUdpDatagram;
    // A peer closing its end must show as an error on write, never end the process.
    bsd::IgnoreBrokenPipeSignal();
    ++platform::startCount;
    return 0;
}

int WINAPI WSACleanup() {
    if (platform::startCount == 0) {
        return FailWithWinsockError(WSANOTINITIALISED);
    }
    --platform::startCount;
    return 0;
}

int WINAPI WSAGetLastError() {
    return static_cast<int>(GetLastError());
}

void WINAPI WSASetLastError(int iError) {
    SetLastError(static_cast<DWORD>(iError));
}

BOOL WINAPI WSAIsBlocking() {
    return FALSE;
}

int WINAPI WSACancelBlockingCall() {
    // Blocking calls never pump messages here, so none can be under way on this thread.
    return FailWithWinsockError(WSAEINVAL);
}

SOCKET WINAPI socket(int af, int type, int protocol) {
    if (af != AF_INET) {
        FailWithWinsockError(WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    int fd = bsd::Socket(af, type, protocol);
    if (fd < 0) {
        FailSocketCall(fd);
        return INVALID_SOCKET;
    }
    platform::ForgetSocket(fd);
    if (type == SOCK_STREAM) {
        platform::SocketStateFor(fd).fresh = true;
    }
    return static_cast<SOCKET>(fd);
}

int WINAPI bind(SOCKET s, const sockaddr *name, int namelen) {
    std::optional<int> fd = platform::DescriptorOrFail(s);
    if (!fd) {
        return SOCKET_ERROR;
    }
    if (name == nullptr || namelen < static_cast<int>(sizeof(sockaddr))) {
        return FailWithWinsockError(WSAEFAULT);
    }
    int result = bsd::Bind(*fd, name, static_cast<std::uint32_t>(namelen));
    return result < 0 ? FailSocketCall(result) : 0;
}

int WINAPI listen(SOCKET s, int backlog) {
    std::optional<int> fd = platform::DescriptorOrFail(s);
    if (!fd) {
        return SOCKET_ERROR;
    }
    int result = bsd::Listen(*fd, backlog);
    if (result < 0) {
        return FailSocketCall(result);
    }
    if (platform::SocketState *state = platform::FindSocketState(*fd)) {
        state->fresh = false;
        state->listening = true;
    }
    return 0;
}

SOCKET WINAPI accept(SOCKET s, sockaddr *addr, int *addrlen) {
    std::optional<int> fd = platform::DescriptorOrFail(s);
    if (!fd) {
        return INVALID_SOCKET;
    }
    if (addr != nullptr && (addrlen == nullptr || *addrlen < static_cast<int>(sizeof(sockaddr)))) {
        FailWithWinsockError(WSAEFAULT);
        return INVALID_SOCKET;
    }
    std::uint32_t length = addr != nullptr ? static_cast<std::uint32_t>(*addrlen) : 0;
    int accepted = bsd::Accept(*fd, addr, addr != nullptr ? &length : nullptr);
    platform::ReenableSocketEvents(*fd, FD_ACCEPT);
    if (accepted < 0) {
        FailSocketCall(accepted);
        return INVALID_SOCKET;
    }
    if (addr != nullptr) {
        *addrlen = static_cast<int>(std::min<std::uint32_t>(length, *addrlen));
    }
    platform::ForgetSocket(accepted);
    platform::InheritRegistration(*fd, accepted);
    return static_cast<SOCKET>(accepted);
}

int WINAPI connect(SOCKET s, const sockaddr *name, int namelen) {
    std::optional<int> fd = platform::DescriptorOrFail(s);
    if (!fd) {
        return SOCKET_ERROR;
    }
    if (name == nullptr || namelen < static_cast<int>(sizeof(sockaddr))) {
        return FailWithWinsockError(WSAEFAULT);
    }
    if (platform::SocketState *state = platform::FindSocketState(*fd)) {
        state->connectFailed = false;
    }
    int result = bsd::Connect(*fd, name, static_cast<std::uint32_t>(namelen));
    platform::ReenableSocketEvents(*fd, FD_CONNECT);
    if (result == -EINPROGRESS) {
        platform::SocketState &state = platform::SocketStateFor(*fd);
        state.connecting = true;
        state.fresh = false;
    } else if (platform::SocketState *state = platform::FindSocketState(*fd)) {
        state->connecting = false;
        state->fresh = state->fresh && result < 0;
    }
    return result < 0 ? FailSocketCall(result) : 0;
}

int WINAPI recv(SOCKET s, char *buf, int len, int flags) {
    std::optional<int> fd = platform::DescriptorOrFail(s);
    if (!fd) {
        return SOCKET_ERROR;
    }
    if (!platform::ValidBuffer(buf, len)) {
        return FailWithWinsockError(WSAEFAULT);
    }
    if ((flags & ~platform::kKnownSendRecvFlags) != 0) {
        return FailWithWinsockError(WSAEOPNOTSUPP);
    }
    long result = bsd::Recv(*fd, buf, static_cast<std::size_t>(len), flags);
    platform::ReenableSocketEvents(*fd, (flags & MSG_OOB) != 0 ? FD_OOB : FD_READ);
    return result < 0 ? FailSocketCall(static_cast<int>(result)) : static_cast<int>(result);
}

int WINAPI recvfrom(SOCKET s, char *buf, int len, int flags, sockaddr *from, int *fromlen) {
    std::optional<int> fd = platform::DescriptorOrFail(s);
    if (!fd) {
        return SOCKET_ERROR;
    }
    if (!platform::ValidBuffer(buf, len) ||
        (from != nullptr &&
         (fromlen == nullptr || *fromlen < static_cast<int>(sizeof(sockaddr))))) {
        return FailWithWinsockError(WSAEFAULT);
    }
    if ((flags & ~platform::kKnownSendRecvFlags) != 0) {
        return FailWithWinsockError(WSAEOPNOTSUPP);
    }
    std::uint32_t length = from != nullptr ? static_cast<std::uint32_t>(*fromlen) : 0;
    long result = bsd::RecvFrom(*fd, buf, static_cast<std::size_t>(len), flags, from,
                                from != nullptr ? &length : nullptr);
    platform::ReenableSocketEvents(*fd, (flags & MSG_OOB) != 0 ? FD_OOB : FD_READ);
    if (result < 0) {
        return FailSocketCall(static_cast<int>(result));
    }
    if (from != nullptr) {
        *fromlen = static_cast<int>(std::min<std::uint32_t>(length, *fromlen));
    }
    return static_cast<int>(result);
}

int WINAPI send(SOCKET s, const char *buf, int len, int flags) {
    std::optional<int> fd = platform::DescriptorOrFail(s);
    if (!fd) {
        return SOCKET_ERROR;
    }
    if (!platform::ValidBuffer(buf, len)) {
        return FailWithWinsockError(WSAEFAULT);
    }
    if ((flags & ~(MSG_OOB | MSG_DONTROUTE)) != 0) {
        return FailWithWinsockError(WSAEOPNOTSUPP);
    }
    int faultError = 0;
    int byteLimit = 0;
    if (platform::testing::TakeSendFault(s, len, &faultError, &byteLimit)) {
        if (faultError != 0) {
            return FailWithWinsockError(faultError);
        }
        len = std::min(len, byteLimit);
    }
    long result = bsd::Send(*fd, buf, static_cast<std::size_t>(len), flags);
    if (result == -EAGAIN) {
        platform::ReenableSocketEvents(*fd, FD_WRITE);
    }
    return result < 0 ? FailSocketCall(static_cast<int>(result)) : static_cast<int>(result);
}

int WINAPI sendto(SOCKET s, const char *buf, int len, int flags, const sockaddr *to, int tolen) {
    std::optional<int> fd = platform::DescriptorOrFail(s);
    if (!fd) {
        return SOCKET_ERROR;
    }
    if (!platform::ValidBuffer(buf, len) ||
        (to != nullptr && tolen < static_cast<int>(sizeof(sockaddr)))) {
        return FailWithWinsockError(WSAEFAULT);
    }
    if ((flags & ~(MSG_OOB | MSG_DONTROUTE)) != 0) {
        return FailWithWinsockError(WSAEOPNOTSUPP);
    }
    long result = bsd::SendTo(*fd, buf, static_cast<std::size_t>(len), flags, to,
                              to != nullptr ? static_cast<std::uint32_t>(tolen) : 0);
    if (result == -EAGAIN) {
        platform::ReenableSocketEvents(*fd, FD_WRITE);
    }
    return result < 0 ? FailSocketCall(static_cast<int>(result)) : static_cast<int>(result);
}

int WINAPI closesocket(SOCKET s) {
    // Only sockets: a bad SOCKET value must not close some other descriptor of the process.
    std::optional<int> fd = platform::SocketOrFail(s);
    if (!fd) {
        return SOCKET_ERROR;
    }
    platform::ForgetSocket(*fd);
    int result = bsd::Close(*fd);
    return result < 0 ? FailSocketCall(result) : 0;
}

int WINAPI shutdown(SOCKET s, int how) {
    std::optional<int> fd = platform::DescriptorOrFail(s);
    if (!fd) {
        return SOCKET_ERROR;
    }
    // The directions 0 (receive), 1 (send) and 2 (both); Winsock 1.1 names none of them.
    if (how != 0 && how != 1 && how != 2) {
        return FailWithWinsockError(WSAEINVAL);
    }
    int result = bsd::Shutdown(*fd, how);
    return result < 0 ? FailSocketCall(result) : 0;
}

int WINAPI ioctlsocket(SOCKET s, LONG cmd, u_long *argp) {
    std::optional<int> fd = platform::SocketOrFail(s);
    if (!fd) {
        return SOCKET_ERROR;
    }
    if (argp == nullptr) {
        return FailWithWinsockError(WSAEFAULT);
    }
    // The commands are unsigned values passed as a LONG.
    auto command = static_cast<u_long>(cmd);
    if (command == FIONBIO) {
        // A socket with notifications stays non-blocking until they are cancelled.
        const platform::SocketState *state = platform::FindSocketState(*fd);
        if (*argp == 0 && state != nullptr && state->events != 0) {
            return FailWithWinsockError(WSAEINVAL);
        }
        int result = bsd::SetNonBlocking(*fd, *argp != 0);
        return result < 0 ? FailSocketCall(result) : 0;
    }
    if (command == FIONREAD) {
        int count = bsd::BytesReadable(*fd);
        if (count < 0) {
            return FailSocketCall(count);
        }
        *argp = static_cast<u_long>(count);
        return 0;
    }
    return FailWithWinsockError(WSAEINVAL);
}

int WINAPI setsockopt(SOCKET s, int level, int optname, const char *optval, int optlen) {
    std::optional<int> fd = platform::DescriptorOrFail(s);
    if (!fd) {
        return SOCKET_ERROR;
    }
    if (level != SOL_SOCKET && level != IPPROTO_TCP) {
        return FailWithWinsockError(WSAEINVAL);
    }
    if (optval == nullptr || optlen < 1) {
        return FailWithWinsockError(WSAEFAULT);
    }
    int result = 0;
    if (level == SOL_SOCKET && optname == SO_LINGER) {
        linger value{};
        if (optlen < static_cast<int>(sizeof(value))) {
            return FailWithWinsockError(WSAEFAULT);
        }
        std::memcpy(&value, optval, sizeof(value));
        result = bsd::SetLinger(*fd, value.l_onoff != 0, value.l_linger);
    } else if (level == SOL_SOCKET && optname == static_cast<int>(SO_DONTLINGER)) {
        int dontLinger = 0;
        bool on = false;
        int seconds = 0;
        platform::ReadIntOption(optval, optlen, &dontLinger);
        result = bsd::GetLinger(*fd, &on, &seconds);
        if (result == 0) {
            result = bsd::SetLinger(*fd, dontLinger == 0, seconds);
        }
    } else if (level == SOL_SOCKET && (optname == SO_SNDTIMEO || optname == SO_RCVTIMEO)) {
        DWORD ms = 0;
        if (optlen < static_cast<int>(sizeof(ms))) {
            return FailWithWinsockError(WSAEFAULT);
        }
        std::memcpy(&ms, optval, sizeof(ms));
        result = bsd::SetTimeout(*fd, optname == SO_SNDTIMEO, ms);
    } else {
        std::optional<bsd::SocketOption> option = platform::PlainOption(level, optname);
        if (!option || optname == SO_ACCEPTCONN || (level == SOL_SOCKET && optname == SO_TYPE)) {
            return FailWithWinsockError(WSAENOPROTOOPT);
        }
        int value = 0;
        platform::ReadIntOption(optval, optlen, &value);
        result = bsd::SetIntOption(*fd, *option, value);
    }
    return result < 0 ? FailSocketCall(result) : 0;
}

int WINAPI getsockopt(SOCKET s, int level, int optname, char *optval, int *optlen) {
    std::optional<int> fd = platform::DescriptorOrFail(s);
    if (!fd) {
        return SOCKET_ERROR;
    }
    if (level != SOL_SOCKET && level != IPPROTO_TCP) {
        return FailWithWinsockError(WSAEINVAL);
    }
    if (optval == nullptr || optlen == nullptr) {
        return FailWithWinsockError(WSAEFAULT);
    }
    int result = 0;
    bool written = false;
    if (level == SOL_SOCKET &&
        (optname == SO_LINGER || optname == static_cast<int>(SO_DONTLINGER))) {
        bool on = false;
        int seconds = 0;
        result = bsd::GetLinger(*fd, &on, &seconds);
        if (result == 0 && optname == SO_LINGER) {
            linger value{static_cast<u_short>(on), static_cast<u_short>(seconds)};
            written = platform::WriteOption(optval, optlen, &value, sizeof(value));
        } else if (result == 0) {
            BOOL value = on ? FALSE : TRUE;
            written = platform::WriteOption(optval, optlen, &value, sizeof(value));
        }
    } else if (level == SOL_SOCKET && (optname == SO_SNDTIMEO || optname == SO_RCVTIMEO)) {
        std::uint32_t ms = 0;
        result = bsd::GetTimeout(*fd, optname == SO_SNDTIMEO, &ms);
        DWORD value = ms;
        written = result == 0 && platform::WriteOption(optval, optlen, &value, sizeof(value));
    } else if (level == SOL_SOCKET && optname == SO_ERROR) {
        result = bsd::TakePendingError(*fd);
        int value = result > 0 ? platform::WinsockErrorFromErrno(result) : 0;
        result = result > 0 ? 0 : result;
        written = result == 0 && platform::WriteOption(optval, optlen, &value, sizeof(value));
    } else {
        std::optional<bsd::SocketOption> option = platform::PlainOption(level, optname);
        if (!option) {
            return FailWithWinsockError(WSAENOPROTOOPT);
        }
        int value = 0;
        result = bsd::GetIntOption(*fd, *option, &value);
        written = result == 0 && platform::WriteOption(optval, optlen, &value, sizeof(value));
    }
    if (result < 0) {
        return FailSocketCall(result);
    }
    return written ? 0 : FailWithWinsockError(WSAEFAULT);
}

namespace {

int NameCall(SOCKET s, sockaddr *name, int *namelen, int (*call)(int, void *, std::uint32_t *)) {
    std::optional<int> fd = platform::DescriptorOrFail(s);
    if (!fd) {
        return SOCKET_ERROR;
    }
    if (name == nullptr || namelen == nullptr || *namelen < static_cast<int>(sizeof(sockaddr))) {
        return FailWithWinsockError(WSAEFAULT);
    }
    std::uint32_t length = static_cast<std::uint32_t>(*namelen);
    int result = call(*fd, name, &length);
    if (result < 0) {
        return FailSocketCall(result);
    }
    *namelen = static_cast<int>(std::min<std::uint32_t>(length, *namelen));
    return 0;
}

} // namespace

int WINAPI getpeername(SOCKET s, sockaddr *name, int *namelen) {
    return NameCall(s, name, namelen, bsd::GetPeerName);
}

int WINAPI getsockname(SOCKET s, sockaddr *name, int *namelen) {
    return NameCall(s, name, namelen, bsd::GetSockName);
}
