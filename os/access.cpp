// FIXME: the least host access control until the host list comes: every peer is admitted, and
// only loopback peers count as this host.
#include "os/access.h"

#include <cstring>

#include "os/connection.h"
#include "os/xtrans.h"

bool LocalHostAllowed = false;
bool XdmcpManagesAccess = false;

void UseXdmcpForLocalAccess() {
    XdmcpManagesAccess = true;
    LocalHostAllowed = false;
}

void CollectOwnAddresses(std::uintptr_t listener) {
}

void ReloadHostList(const char *displayNumberText) {
}

int HostIsRefused(const unsigned char *address, int length) {
    return 0;
}

bool AccessControlEnabled() {
    return true;
}

bool ClientIsLocal(ClientPtr client) {
    ClientConnection *connection = client->osPrivate;
    if (connection == nullptr || connection->transport == nullptr) {
        return false;
    }
    int family = 0;
    int length = 0;
    unsigned char *address = nullptr;
    if (TransportGetPeerAddress(connection->transport, &family, &length, &address) != 0) {
        return false;
    }
    bool local = false;
    if (family == AF_INET && length >= static_cast<int>(sizeof(sockaddr_in))) {
        sockaddr_in peer;
        std::memcpy(&peer, address, sizeof peer);
        // 127.0.0.0/8, whatever the host's byte order.
        local = reinterpret_cast<const unsigned char *>(&peer.sin_addr)[0] == 127;
    }
    TransportFreeAddress(address);
    return local;
}
