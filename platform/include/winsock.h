// WINSOCK: Windows Sockets 1.1. Declarations only; defined in platform/winsock/.
//
// A SOCKET is the host's file descriptor, so a descriptor opened elsewhere in the process (for
// example by the transport library) can be passed to these calls, and a SOCKET to it.
// Errors are reported the Windows way: SOCKET_ERROR or INVALID_SOCKET, and the Winsock error
// number (WSAE...) through WSAGetLastError, which is the thread's GetLastError value.
//
// This header stands in for the host's socket headers: a source file includes either this one
// or <sys/socket.h>/<netinet/in.h>/<netdb.h>/<sys/ioctl.h>, never both.
#pragma once

// The C library declares its own fd_set, select, timeval and FD_* macros from <stdlib.h> on
// (and u_char, u_short, u_int, u_long from <sys/types.h>). Take them first, then replace the
// set type and its macros with Winsock's, and timeval and u_long (whose sizes differ on a
// 64-bit Linux) with Winsock's 32-bit ones; u_char, u_short and u_int are shared.
#include <sys/select.h>
#include <sys/types.h>

#include "windef.h"

#undef FD_SETSIZE
#undef FD_SET
#undef FD_CLR
#undef FD_ISSET
#undef FD_ZERO
#define fd_set WinsockFdSet
#define timeval WinsockTimeval
#define u_long WinsockULong

using WinsockULong = std::uint32_t;
struct WinsockTimeval {
    LONG tv_sec;
    LONG tv_usec;
};

using SOCKET = UINT_PTR;
constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
constexpr int SOCKET_ERROR = -1;

// A socket set: a count and up to FD_SETSIZE sockets in insertion order.
constexpr u_int FD_SETSIZE = 64;
struct WinsockFdSet {
    u_int fd_count;
    SOCKET fd_array[FD_SETSIZE];
};

int WINAPI __WSAFDIsSet(SOCKET fd, fd_set *set);

// Removes fd, moving the later members down by one.
inline void FD_CLR(SOCKET fd, fd_set *set) {
    for (u_int i = 0; i < set->fd_count; ++i) {
        if (set->fd_array[i] == fd) {
            for (u_int j = i + 1; j < set->fd_count; ++j) {
                set->fd_array[j - 1] = set->fd_array[j];
            }
            --set->fd_count;
            return;
        }
    }
}
// Appends fd unless it is a member already or the set is full.
inline void FD_SET(SOCKET fd, fd_set *set) {
    for (u_int i = 0; i < set->fd_count; ++i) {
        if (set->fd_array[i] == fd) {
            return;
        }
    }
    if (set->fd_count < FD_SETSIZE) {
        set->fd_array[set->fd_count++] = fd;
    }
}
inline void FD_ZERO(fd_set *set) {
    set->fd_count = 0;
}
inline int FD_ISSET(SOCKET fd, fd_set *set) {
    return __WSAFDIsSet(fd, set);
}

// Addresses. Layouts are those of the wire-compatible BSD structures.
constexpr int AF_UNSPEC = 0;
constexpr int AF_INET = 2;
constexpr int PF_UNSPEC = AF_UNSPEC;
constexpr int PF_INET = AF_INET;

struct in_addr {
    std::uint32_t s_addr; // network byte order
};
struct sockaddr {
    u_short sa_family;
    char sa_data[14];
};
struct sockaddr_in {
    short sin_family;
    u_short sin_port; // network byte order
    in_addr sin_addr;
    char sin_zero[8];
};
static_assert(sizeof(sockaddr) == 16 && sizeof(sockaddr_in) == 16);
using SOCKADDR = sockaddr;
using SOCKADDR_IN = sockaddr_in;
using LPSOCKADDR = sockaddr *;

constexpr u_long INADDR_ANY = 0x00000000;
constexpr u_long INADDR_LOOPBACK = 0x7F000001;
constexpr u_long INADDR_BROADCAST = 0xFFFFFFFF;
constexpr u_long INADDR_NONE = 0xFFFFFFFF;

struct hostent {
    char *h_name;
    char **h_aliases;
    short h_addrtype;
    short h_length;
    char **h_addr_list;
};
#define h_addr h_addr_list[0]
using HOSTENT = hostent;
using LPHOSTENT = hostent *;

struct linger {
    u_short l_onoff;
    u_short l_linger; // seconds
};

// Socket types and protocols.
constexpr int SOCK_STREAM = 1;
constexpr int SOCK_DGRAM = 2;
constexpr int SOCK_RAW = 3;
constexpr int IPPROTO_IP = 0;
constexpr int IPPROTO_ICMP = 1;
constexpr int IPPROTO_TCP = 6;
constexpr int IPPROTO_UDP = 17;

// Socket options.
constexpr int SOL_SOCKET = 0xFFFF;
constexpr int SO_DEBUG = 0x0001;
constexpr int SO_ACCEPTCONN = 0x0002;
constexpr int SO_REUSEADDR = 0x0004;
constexpr int SO_KEEPALIVE = 0x0008;
constexpr int SO_DONTROUTE = 0x0010;
constexpr int SO_BROADCAST = 0x0020;
constexpr int SO_LINGER = 0x0080;
constexpr int SO_OOBINLINE = 0x0100;
constexpr u_int SO_DONTLINGER = ~static_cast<u_int>(SO_LINGER);
constexpr int SO_SNDBUF = 0x1001;
constexpr int SO_RCVBUF = 0x1002;
constexpr int SO_SNDLOWAT = 0x1003;
constexpr int SO_RCVLOWAT = 0x1004;
constexpr int SO_SNDTIMEO = 0x1005; // DWORD milliseconds
constexpr int SO_RCVTIMEO = 0x1006; // DWORD milliseconds
constexpr int SO_ERROR = 0x1007;    // a Winsock error number
constexpr int SO_TYPE = 0x1008;
constexpr int TCP_NODELAY = 0x0001;
constexpr int SOMAXCONN = 5;

// send/recv flags.
constexpr int MSG_OOB = 0x1;
constexpr int MSG_PEEK = 0x2;
constexpr int MSG_DONTROUTE = 0x4;

// ioctlsocket commands.
// Unsigned, as Windows makes them; ioctlsocket takes them as LONG.
constexpr u_long FIONREAD = 0x4004667FU;
constexpr u_long FIONBIO = 0x8004667EU;
constexpr u_long SIOCATMARK = 0x40047307U;

// WSAAsyncSelect events; the message's lParam is WSAMAKESELECTREPLY(event, error).
constexpr LONG FD_READ = 0x01;
constexpr LONG FD_WRITE = 0x02;
constexpr LONG FD_OOB = 0x04;
constexpr LONG FD_ACCEPT = 0x08;
constexpr LONG FD_CONNECT = 0x10;
constexpr LONG FD_CLOSE = 0x20;
constexpr LPARAM WSAMAKESELECTREPLY(WORD event, WORD error) {
    return MAKELPARAM(event, error);
}
constexpr WORD WSAGETSELECTEVENT(LPARAM lParam) {
    return LOWORD(static_cast<DWORD_PTR>(lParam));
}
constexpr WORD WSAGETSELECTERROR(LPARAM lParam) {
    return HIWORD(static_cast<DWORD_PTR>(lParam));
}

// Winsock error numbers.
constexpr int WSABASEERR = 10000;
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETOOMANYREFS = 10059;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAELOOP = 10062;
constexpr int WSAENAMETOOLONG = 10063;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAENOTEMPTY = 10066;
constexpr int WSAEPROCLIM = 10067;
constexpr int WSAEUSERS = 10068;
constexpr int WSAEDQUOT = 10069;
constexpr int WSAESTALE = 10070;
constexpr int WSAEREMOTE = 10071;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAEDISCON = 10101;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

// Start-up.
constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;
// The 64-bit layout: the counts and the vendor pointer come before the texts.
struct WSADATA {
    WORD wVersion;              // the version the caller is to use
    WORD wHighVersion;          // the highest version this layer supports
    unsigned short iMaxSockets; // 0: no fixed limit
    unsigned short iMaxUdpDg;   // bytes; 0: no fixed limit
    char *lpVendorInfo;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
};
using LPWSADATA = WSADATA *;

int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
int WINAPI WSACleanup();
int WINAPI WSAGetLastError();
void WINAPI WSASetLastError(int iError);
BOOL WINAPI WSAIsBlocking();
int WINAPI WSACancelBlockingCall();

// Sockets.
SOCKET WINAPI socket(int af, int type, int protocol);
int WINAPI bind(SOCKET s, const sockaddr *name, int namelen);
int WINAPI listen(SOCKET s, int backlog);
SOCKET WINAPI accept(SOCKET s, sockaddr *addr, int *addrlen);
int WINAPI connect(SOCKET s, const sockaddr *name, int namelen);
int WINAPI recv(SOCKET s, char *buf, int len, int flags);
int WINAPI recvfrom(SOCKET s, char *buf, int len, int flags, sockaddr *from, int *fromlen);
int WINAPI send(SOCKET s, const char *buf, int len, int flags);
int WINAPI sendto(SOCKET s, const char *buf, int len, int flags, const sockaddr *to, int tolen);
int WINAPI closesocket(SOCKET s);
int WINAPI shutdown(SOCKET s, int how);
int WINAPI ioctlsocket(SOCKET s, LONG cmd, u_long *argp);
int WINAPI setsockopt(SOCKET s, int level, int optname, const char *optval, int optlen);
int WINAPI getsockopt(SOCKET s, int level, int optname, char *optval, int *optlen);
int WINAPI getpeername(SOCKET s, sockaddr *name, int *namelen);
int WINAPI getsockname(SOCKET s, sockaddr *name, int *namelen);

// Waits until a member of a set is ready or the time-out (null: none) passes; returns the
// number of ready memberships and leaves only the ready members in each set. nfds is ignored.
// The time-out is not const, as the MinGW-w64 headers declare it (callers compile with both).
int WINAPI select(int nfds, fd_set *readfds, fd_set *writefds, fd_set *exceptfds,
                  timeval *timeout);

// Posts wMsg to hWnd (wParam = s, lParam = WSAMAKESELECTREPLY(event, error)) when one of the
// lEvent events happens, also when it holds already; 0 cancels. Makes the socket non-blocking.
int WINAPI WSAAsyncSelect(SOCKET s, HWND hWnd, u_int wMsg, LONG lEvent);

// Names and addresses. The returned structures and strings belong to the thread and are
// overwritten by its next call of the same kind.
int WINAPI gethostname(char *name, int namelen);
hostent *WINAPI gethostbyname(const char *name);
hostent *WINAPI gethostbyaddr(const char *addr, int len, int type);
u_long WINAPI inet_addr(const char *cp);
char *WINAPI inet_ntoa(in_addr in);
u_long WINAPI htonl(u_long hostlong);
u_short WINAPI htons(u_short hostshort);
u_long WINAPI ntohl(u_long netlong);
u_short WINAPI ntohs(u_short netshort);
