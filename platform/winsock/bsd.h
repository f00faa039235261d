// The host's BSD socket calls, behind types that do not clash with Winsock's: the Winsock
// sources include <winsock.h>, which cannot share a source file with the host's socket headers.
//
// Every call returns its result (>= 0) or -errno. Address families, socket types, protocols,
// message flags and shutdown directions are given in their Winsock numbers, which are the
// host's for everything this layer passes on (checked where the calls are made). Addresses are
// socket addresses in the layout both share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::bsd {

int Socket(int family, int type, int protocol);
int Bind(int fd, const void *address, std::uint32_t length);
int Listen(int fd, int backlog);
// length: in, the room at address; out, the address's size.
int Accept(int fd, void *address, std::uint32_t *length);
int Connect(int fd, const void *address, std::uint32_t length);
long Recv(int fd, void *buffer, std::size_t length, int flags);
long RecvFrom(int fd, void *buffer, std::size_t length, int flags, void *from,
              std::uint32_t *fromLength);
// Never raises SIGPIPE.
long Send(int fd, const void *buffer, std::size_t length, int flags);
long SendTo(int fd, const void *buffer, std::size_t length, int flags, const void *to,
            std::uint32_t toLength);
int Shutdown(int fd, int how);
int Close(int fd);
int GetSockName(int fd, void *address, std::uint32_t *length);
int GetPeerName(int fd, void *address, std::uint32_t *length);

// 1 when fd is a socket, 0 when it is another kind of descriptor.
int IsSocket(int fd);
int SetNonBlocking(int fd, bool nonBlocking);
// Bytes that a read could take now (for a datagram socket: the size of the next datagram).
int BytesReadable(int fd);
// 1 when fd listens for connections.
int IsListening(int fd);
// 1 for a stream socket, 0 for another type.
int IsStream(int fd);
// The pending error of the socket (an errno value, 0 for none); reading it clears it.
int TakePendingError(int fd);

// Socket options, as this layer knows them; each maps to the host's own.
enum class SocketOption {
    Debug,
    AcceptConn,
    ReuseAddr,
    KeepAlive,
    DontRoute,
    Broadcast,
    OobInline,
    SendBuffer,
    ReceiveBuffer,
    SendLowWater,
    ReceiveLowWater,
    Type,
    TcpNoDelay,
};
int SetIntOption(int fd, SocketOption option, int value);
int GetIntOption(int fd, SocketOption option, int *value);
int SetLinger(int fd, bool on, int seconds);
int GetLinger(int fd, bool *on, int *seconds);
// Send (true) or receive time-outs in ms; 0 is none.
int SetTimeout(int fd, bool send, std::uint32_t ms);
int GetTimeout(int fd, bool send, std::uint32_t *ms);

int GetHostName(char *name, std::size_t length);

enum class LookupResult {
    Found,
    NotFound,   // the name or address is unknown
    TryAgain,   // a temporary failure of the resolver
    NoRecovery, // a permanent failure of the resolver
    NoData,     // the name is known but has no IPv4 address
};
struct HostInfo {
    std::string officialName;
    std::vector<std::string> aliases;
    std::vector<std::uint32_t> addresses; // IPv4, network byte order, without repeats
};
LookupResult LookupHostByName(const char *name, HostInfo &info);
LookupResult LookupHostByAddress(std::uint32_t address, HostInfo &info);

// Dotted IPv4 text in any of the classic forms (a.b.c.d, a.b.c, a.b, a; each part decimal,
// octal or hexadecimal) to a network-order address.
bool ParseIPv4(const char *text, std::uint32_t *address);
// Dotted decimal text of a network-order address into 16 bytes.
void FormatIPv4(std::uint32_t address, char text[16]);

// The soft limit on open descriptors.
std::uint64_t DescriptorLimit();
// SIGPIPE ignored for the whole process.
void IgnoreBrokenPipeSignal();

} // namespace platform::bsd
