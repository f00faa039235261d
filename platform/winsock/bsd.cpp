#include "platform/winsock/bsd.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform::bsd {

// The Winsock numbers the callers pass through unchanged.
static_assert(AF_INET == 2 && AF_UNSPEC == 0);
static_assert(SOCK_STREAM == 1 && SOCK_DGRAM == 2 && SOCK_RAW == 3);
static_assert(IPPROTO_TCP == 6 && IPPROTO_UDP == 17 && IPPROTO_IP == 0);
static_assert(MSG_OOB == 1 && MSG_PEEK == 2 && MSG_DONTROUTE == 4);
static_assert(SHUT_RD == 0 && SHUT_WR == 1 && SHUT_RDWR == 2);
static_assert(sizeof(sockaddr_in) == 16 && offsetof(sockaddr_in, sin_port) == 2 &&
              offsetof(sockaddr_in, sin_addr) == 4);

namespace {

int Result(int value) {
    return value < 0 ? -errno : value;
}

long Result(ssize_t value) {
    return value < 0 ? -errno : static_cast<long>(value);
}

bool HostOption(SocketOption option, int *level, int *name) {
    *level = SOL_SOCKET;
    switch (option) {
    case SocketOption::Debug:
        *name = SO_DEBUG;
        return true;
    case SocketOption::AcceptConn:
        *name = SO_ACCEPTCONN;
        return true;
    case SocketOption::ReuseAddr:
        *name = SO_REUSEADDR;
        return true;
    case SocketOption::KeepAlive:
        *name = SO_KEEPALIVE;
        return true;
    case SocketOption::DontRoute:
        *name = SO_DONTROUTE;
        return true;
    case SocketOption::Broadcast:
        *name = SO_BROADCAST;
        return true;
    case SocketOption::OobInline:
        *name = SO_OOBINLINE;
        return true;
    case SocketOption::SendBuffer:
        *name = SO_SNDBUF;
        return true;
    case SocketOption::ReceiveBuffer:
        *name = SO_RCVBUF;
        return true;
    case SocketOption::SendLowWater:
        *name = SO_SNDLOWAT;
        return true;
    case SocketOption::ReceiveLowWater:
        *name = SO_RCVLOWAT;
        return true;
    case SocketOption::Type:
        *name = SO_TYPE;
        return true;
    case SocketOption::TcpNoDelay:
        *level = IPPROTO_TCP;
        *name = TCP_NODELAY;
        return true;
    }
    return false;
}

LookupResult FromAddrInfoError(int error) {
    switch (error) {
    case EAI_NONAME:
        return LookupResult::NotFound;
    case EAI_AGAIN:
        return LookupResult::TryAgain;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return LookupResult::NoData;
    default:
        return LookupResult::NoRecovery;
    }
}

} // namespace

int Socket(int family, int type, int protocol) {
    return Result(socket(family, type | SOCK_CLOEXEC, protocol));
}

int Bind(int fd, const void *address, std::uint32_t length) {
    return Result(bind(fd, static_cast<const sockaddr *>(address), length));
}

int Listen(int fd, int backlog) {
    return Result(listen(fd, backlog));
}

int Accept(int fd, void *address, std::uint32_t *length) {
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof(peer);
    int result = accept4(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength, SOCK_CLOEXEC);
    if (result < 0) {
        return -errno;
    }
    if (address != nullptr && length != nullptr) {
        std::memcpy(address, &peer, std::min<std::size_t>(*length, peerLength));
        *length = peerLength;
    }
    return result;
}

int Connect(int fd, const void *address, std::uint32_t length) {
    return Result(connect(fd, static_cast<const sockaddr *>(address), length));
}

long Recv(int fd, void *buffer, std::size_t length, int flags) {
    return Result(recv(fd, buffer, length, flags));
}

long RecvFrom(int fd, void *buffer, std::size_t length, int flags, void *from,
              std::uint32_t *fromLength) {
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof(peer);
    ssize_t result =
        recvfrom(fd, buffer, length, flags, reinterpret_cast<sockaddr *>(&peer), &peerLength);
    if (result < 0) {
        return -errno;
    }
    if (from != nullptr && fromLength != nullptr) {
        std::memcpy(from, &peer, std::min<std::size_t>(*fromLength, peerLength));
        *fromLength = peerLength;
    }
    return static_cast<long>(result);
}

long Send(int fd, const void *buffer, std::size_t length, int flags) {
    return Result(send(fd, buffer, length, flags | MSG_NOSIGNAL));
}

long SendTo(int fd, const void *buffer, std::size_t length, int flags, const void *to,
            std::uint32_t toLength) {
    return Result(sendto(fd, buffer, length, flags | MSG_NOSIGNAL,
                         static_cast<const sockaddr *>(to), toLength));
}

int Shutdown(int fd, int how) {
    return Result(shutdown(fd, how));
}

int Close(int fd) {
    // The descriptor is gone even when close reports an interruption: never retry.
    int result = close(fd);
    return result < 0 && errno != EINTR ? -errno : 0;
}

int GetSockName(int fd, void *address, std::uint32_t *length) {
    socklen_t size = *length;
    int result = getsockname(fd, static_cast<sockaddr *>(address), &size);
    *length = size;
    return Result(result);
}

int GetPeerName(int fd, void *address, std::uint32_t *length) {
    socklen_t size = *length;
    int result = getpeername(fd, static_cast<sockaddr *>(address), &size);
    *length = size;
    return Result(result);
}

int IsSocket(int fd) {
    struct stat status {};
    if (fstat(fd, &status) < 0) {
        return -errno;
    }
    return S_ISSOCK(status.st_mode) ? 1 : 0;
}

int SetNonBlocking(int fd, bool nonBlocking) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        return -errno;
    }
    flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return Result(fcntl(fd, F_SETFL, flags));
}

int BytesReadable(int fd) {
    int count = 0;
    if (ioctl(fd, FIONREAD, &count) < 0) {
        return -errno;
    }
    return count;
}

int IsListening(int fd) {
    int value = 0;
    socklen_t size = sizeof(value);
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &value, &size) < 0) {
        return -errno;
    }
    return value != 0 ? 1 : 0;
}

int IsStream(int fd) {
    int value = 0;
    socklen_t size = sizeof(value);
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &value, &size) < 0) {
        return -errno;
    }
    return value == SOCK_STREAM ? 1 : 0;
}

int TakePendingError(int fd) {
    int value = 0;
    socklen_t size = sizeof(value);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &value, &size) < 0) {
        return -errno;
    }
    return value;
}

int SetIntOption(int fd, SocketOption option, int value) {
    int level = 0;
    int name = 0;
    if (!HostOption(option, &level, &name)) {
        return -ENOPROTOOPT;
    }
    return Result(setsockopt(fd, level, name, &value, sizeof(value)));
}

int GetIntOption(int fd, SocketOption option, int *value) {
    int level = 0;
    int name = 0;
    if (!HostOption(option, &level, &name)) {
        return -ENOPROTOOPT;
    }
    socklen_t size = sizeof(*value);
    return Result(getsockopt(fd, level, name, value, &size));
}

int SetLinger(int fd, bool on, int seconds) {
    linger value{on ? 1 : 0, seconds};
    return Result(setsockopt(fd, SOL_SOCKET, SO_LINGER, &value, sizeof(value)));
}

int GetLinger(int fd, bool *on, int *seconds) {
    linger value{};
    socklen_t size = sizeof(value);
    if (getsockopt(fd, SOL_SOCKET, SO_LINGER, &value, &size) < 0) {
        return -errno;
    }
    *on = value.l_onoff != 0;
    *seconds = value.l_linger;
    return 0;
}

int SetTimeout(int fd, bool send, std::uint32_t ms) {
    timeval value{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
    return Result(
        setsockopt(fd, SOL_SOCKET, send ? SO_SNDTIMEO : SO_RCVTIMEO, &value, sizeof(value)));
}

int GetTimeout(int fd, bool send, std::uint32_t *ms) {
    timeval value{};
    socklen_t size = sizeof(value);
    if (getsockopt(fd, SOL_SOCKET, send ? SO_SNDTIMEO : SO_RCVTIMEO, &value, &size) < 0) {
        return -errno;
    }
    *ms = static_cast<std::uint32_t>(value.tv_sec * 1000 + value.tv_usec / 1000);
    return 0;
}

int GetHostName(char *name, std::size_t length) {
    return Result(gethostname(name, length));
}

LookupResult LookupHostByName(const char *name, HostInfo &info) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo *list = nullptr;
    int error = getaddrinfo(name, nullptr, &hints, &list);
    if (error != 0) {
        return FromAddrInfoError(error);
    }
    info = HostInfo{};
    info.officialName = list->ai_canonname != nullptr ? list->ai_canonname : name;
    for (const addrinfo *entry = list; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(sockaddr_in)) {
            continue;
        }
        std::uint32_t address =
            reinterpret_cast<const sockaddr_in *>(entry->ai_addr)->sin_addr.s_addr;
        if (std::find(info.addresses.begin(), info.addresses.end(), address) ==
            info.addresses.end()) {
            info.addresses.push_back(address);
        }
    }
    freeaddrinfo(list);
    if (std::strcmp(info.officialName.c_str(), name) != 0) {
        info.aliases.push_back(name);
    }
    return info.addresses.empty() ? LookupResult::NoData : LookupResult::Found;
}

LookupResult LookupHostByAddress(std::uint32_t address, HostInfo &info) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = address;
    char host[NI_MAXHOST];
    int error = getnameinfo(reinterpret_cast<const sockaddr *>(&peer), sizeof(peer), host,
                            sizeof(host), nullptr, 0, NI_NAMEREQD);
    if (error != 0) {
        return FromAddrInfoError(error);
    }
    info = HostInfo{};
    info.officialName = host;
    info.addresses.push_back(address);
    return LookupResult::Found;
}

bool ParseIPv4(const char *text, std::uint32_t *address) {
    in_addr parsed{};
    if (inet_aton(text, &parsed) == 0) {
        return false;
    }
    *address = parsed.s_addr;
    return true;
}

void FormatIPv4(std::uint32_t address, char text[16]) {
    in_addr value{};
    value.s_addr = address;
    if (inet_ntop(AF_INET, &value, text, 16) == nullptr) {
        std::strcpy(text, "0.0.0.0");
    }
}

std::uint64_t DescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) < 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 0;
    }
    return limit.rlim_cur;
}

void IgnoreBrokenPipeSignal() {
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace platform::bsd
