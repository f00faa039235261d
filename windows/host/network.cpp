#include "windows/host/network.h"

#include <cstring>

#include <qlmcfg.h>
#include <windows.h>
#include <winsock.h>

#include "os/connection.h"
#include "os/log.h"
#include "windows/host/message_loop.h"
#include "windows/host/win32s_thunk.h"

namespace {

constexpr int NetworkTcp = 1;

int networkItem = 0;

constexpr WORD Version(int major, int minor) {
    return static_cast<WORD>(major | (minor << 8));
}

} // namespace

int StartNetwork() {
    networkItem = GetPondInt(CFG_NETWORK);
    if (networkItem == 0) {
        // No network configured at all would leave the server unreachable: TCP/IP is the
        // default.
        networkItem = NetworkTcp;
    }
    PartialNetwork = true;
    IdlePollCount = GetPondInt(CFG_IDLE_POLLS);
    if (IdlePollCount <= 0) {
        IdlePollCount = 1000;
    }
    if ((networkItem & NetworkTcp) != 0) {
        StartWinsock();
    }
    ZeroPollTimeout = {0, 0};
    static_cast<void>(StartWin32sThunk());
    return 0;
}

void StopNetwork() {
    CloseListeningSockets();
    if ((networkItem & NetworkTcp) != 0) {
        StopWinsock();
    }
}

void StartWinsock() {
    static const WORD versions[] = {Version(2, 2), Version(2, 1), Version(2, 0), Version(1, 1)};
    WSADATA data{};
    bool started = false;
    for (WORD version : versions) {
        if (WSAStartup(version, &data) == 0) {
            started = true;
            break;
        }
    }
    if (!started) {
        LogPrintf("WinSock could not be started (error %d)\n", WSAGetLastError());
        return;
    }
    LogPrintf("WinSock Started:\n");
    LogPrintf("   Highest version available: %d.%d\n", LOBYTE(data.wHighVersion),
              HIBYTE(data.wHighVersion));
    LogPrintf("   Using version            : %d.%d\n", LOBYTE(data.wVersion),
              HIBYTE(data.wVersion));
    if (data.iMaxSockets == 0) {
        LogPrintf("   Maximum number of sockets: unlimited\n");
    } else {
        LogPrintf("   Maximum number of sockets: %d\n", data.iMaxSockets);
    }
    if (data.iMaxUdpDg == 0) {
        LogPrintf("   Maximum datagram size    : unlimited\n");
    } else {
        LogPrintf("   Maximum datagram size    : %d\n", data.iMaxUdpDg);
    }
    LogPrintf("   Description: %s\n", data.szDescription);
    LogPrintf("\nTCP/IP Information:\n");
    char hostName[64] = {};
    if (gethostname(hostName, sizeof hostName - 1) != 0) {
        LogPrintf("   Hostname     : Unable to obtain hostname -- check tcp/ip configuration.\n");
        LogPrintf("   IP Address   : Unable to determine due to missing hostname.\n\n");
        return;
    }
    LogPrintf("   Hostname     : %s\n", hostName);
    hostent *host = gethostbyname(hostName);
    if (host == nullptr || host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr) {
        LogPrintf("   IP Address   : Unable to determine -- check tcp/ip configuration.\n\n");
        return;
    }
    in_addr address;
    std::memcpy(&address, host->h_addr_list[0], sizeof address);
    LogPrintf("   Host/Domain  : %s\n", host->h_name);
    LogPrintf("   IP Address   : %s\n\n", inet_ntoa(address));
}

void StopWinsock() {
    LogPrintf("Closing WinSock:\n");
    if (WSACleanup() == 0) {
        LogPrintf("   Winsock has been shutdown.\n");
        return;
    }
    int error = WSAGetLastError();
    switch (error) {
    case WSAEINPROGRESS: {
        LogPrintf("   There is a blocking socket call in progress.  Attempting to cancel.\n");
        if (WSACancelBlockingCall() == 0) {
            return;
        }
        int cancelError = WSAGetLastError();
        if (cancelError == WSAEINVAL) {
            LogPrintf("   Hmmm..., strange, no blocking call is in progress.\n");
        } else if (cancelError == WSAENETDOWN) {
            LogPrintf("   The network is down, cannot cancel blocking call.\n");
        } else if (cancelError == WSANOTINITIALISED) {
            LogPrintf("   Hmmm..., strange, WinSock suddenly seems to be not initialized.\n");
        } else {
            LogPrintf("   Unknown error (%ld) during WSACancelBlockingCall().\n",
                      static_cast<long>(cancelError));
        }
        if (WSACleanup() == 0) {
            LogPrintf("   WinSock has been shutdown.\n");
        } else {
            LogPrintf("   Second attempt to cleanup fails (%ld).\n",
                      static_cast<long>(WSAGetLastError()));
        }
        break;
    }
    case WSAENETDOWN:
        LogPrintf("   The network is down, no cleanup possible.\n");
        break;
    case WSANOTINITIALISED:
        LogPrintf("   WinSock not initialized, no cleanup necessary.\n");
        break;
    default:
        LogPrintf("   Unknown error (%ld) during cleanup.\n", static_cast<long>(error));
        break;
    }
}
