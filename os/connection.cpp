#include "os/connection.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <windows.h>

#include "core/assert.h"
#include "core/callback.h"
#include "core/protocol/dispatch.h"
#include "os/access.h"
#include "os/alloc.h"
#include "os/auth.h"
#include "os/io.h"
#include "os/log.h"
#include "os/wait.h"
#include "os/xdmcp.h"
#include "wire/xproto.h"

char DisplayNumberText[16] = "0";
bool PartialNetwork = false;
std::uint32_t ConnectionTimeOut = 60000;

SocketSet ListeningSockets;
SocketSet WatchedSockets;
SocketSet ServedClients;
SocketSet ClientsWithPendingInput;
SocketSet SuspendedClientsWithInput;
SocketSet GrabImmuneClients;
SocketSet WriteBlockedClients;
bool AnyWriteBlocked = false;
SocketSet OutputPendingClients;
SocketSet ClientsHeldForOutput;
SocketSet DeviceSockets;
SocketSet ReadySockets;
SocketSet GrabSavedWatchedSockets;
SocketSet GrabSavedServedClients;
SocketSet GrabSavedClientsWithInput;
int GrabbingClient = 0;

namespace {

void AdmitNoClient(ClientPtr) {
}
AdmitClientHook admitClient = AdmitNoClient;

struct SocketClientPair {
    int clientIndex;
    SOCKET socket;
};

SocketClientPair socketClientTable[MaximumConnections];
int socketClientCount = 0;

// Connections accepted but not yet set up when a generation ended with a reset: the next
// generation takes them over. swapped: the connection prefix already read said the client's
// byte order is not the server's.
struct HeldConnection {
    ClientConnection *connection;
    bool swapped;
};
HeldConnection heldConnections[MaximumConnections];
int heldCount = 0;

void CloseConnectionTransport(ClientConnection *connection) {
    if (connection->transport != nullptr) {
        _XSERVTransDisconnect(connection->transport);
        _XSERVTransClose(connection->transport);
        connection->transport = nullptr;
    }
    if (connection->brokenTransport != nullptr) {
        _XSERVTransClose(connection->brokenTransport);
        connection->brokenTransport = nullptr;
    }
}

// The listening transport connections with their sockets (parallel arrays).
constexpr int MaximumListeners = 16;
XtransConnInfo listenerConnections[MaximumListeners];
SOCKET listenerSockets[MaximumListeners];
int listenerCount = 0;

void UnmapSocket(SOCKET socket) {
    for (int i = 0; i < socketClientCount; ++i) {
        if (socketClientTable[i].socket == socket) {
            for (int j = i + 1; j < socketClientCount; ++j) {
                socketClientTable[j - 1] = socketClientTable[j];
            }
            --socketClientCount;
            return;
        }
    }
}

void RemoveFromEverySet(SOCKET socket) {
    SocketSet *sets[] = {&WatchedSockets,
                         &ServedClients,
                         &ClientsWithPendingInput,
                         &SuspendedClientsWithInput,
                         &GrabImmuneClients,
                         &GrabSavedWatchedSockets,
                         &GrabSavedServedClients,
                         &GrabSavedClientsWithInput,
                         &WriteBlockedClients,
                         &OutputPendingClients,
                         &ClientsHeldForOutput,
                         &ReadySockets};
    for (SocketSet *set : sets) {
        SocketSetRemove(*set, socket);
    }
    if (SocketSetIsEmpty(WriteBlockedClients)) {
        AnyWriteBlocked = false;
    }
}

// Connections the server cannot take, waiting for their first byte so that the refusal can be
// written in the byte order the client asked for. They are watched by the wait, never read
// with a blocking call: a client that says nothing must not stall the others.
struct RefusedConnection {
    XtransConnInfo transport;
    SOCKET socket;
    std::uint32_t deadline; // tick count after which it is closed without an answer
};
constexpr int MaximumRefusedConnections = 8;
constexpr std::uint32_t RefusalWaitTime = 200;
RefusedConnection refusedConnections[MaximumRefusedConnections];
int refusedCount = 0;

void CloseRefusedConnection(int index) {
    RefusedConnection &refused = refusedConnections[index];
    SocketSetRemove(WatchedSockets, refused.socket);
    SocketSetRemove(GrabSavedWatchedSockets, refused.socket);
    SocketSetRemove(ReadySockets, refused.socket);
    // Closing with unread input would reset the connection and could discard the answer
    // before the client reads it: take what has already arrived first.
    char discard[4096];
    for (int i = 0; i < 16 && _XSERVTransRead(refused.transport, discard, sizeof discard) > 0;
         ++i) {
    }
    _XSERVTransClose(refused.transport);
    refusedConnections[index] = refusedConnections[--refusedCount];
}

// Answers with the protocol's failed set-up in the byte order the client's first byte names;
// any other byte, or none, gets no answer.
void AnswerRefusedConnection(XtransConnInfo transport, char order) {
    if (order != 'l' && order != 'B') {
        return;
    }
    static const char reason[] = "Maximum number of clients reached";
    constexpr std::uint16_t reasonLength = sizeof reason - 1;
    wire::xproto::SetupFailed prefix;
    prefix.status = 0;
    prefix.reason_len = reasonLength;
    prefix.protocol_major_version = 11;
    prefix.protocol_minor_version = 0;
    prefix.length = (reasonLength + 3) / 4;
    if ((order == 'B') != (std::endian::native == std::endian::big)) {
        wire::xproto::SetupFailed::Swap(&prefix);
    }
    static const std::uint8_t pad[3] = {0, 0, 0};
    TransportPiece pieces[3] = {
        {&prefix, sizeof prefix             },
        {reason,  reasonLength              },
        {pad,     (4 - reasonLength % 4) % 4}
    };
    (void)TransportWritev(transport, pieces, 3);
}

// Puts a connection the server cannot take among the refused ones (closed at once when too
// many already wait).
void RefuseConnection(XtransConnInfo transport, SOCKET socket, std::uint32_t now) {
    if (refusedCount == MaximumRefusedConnections || WatchedSockets.fd_count >= SocketSetCapacity) {
        _XSERVTransClose(transport);
        return;
    }
    refusedConnections[refusedCount++] = {transport, socket, now + RefusalWaitTime};
    SocketSetAdd(WatchedSockets, socket);
}

// The peer text of an audit line (at most 127 characters).
void FormatPeer(char *text, std::size_t size, int family, const unsigned char *address,
                int length) {
    if (length == 0 || family == 0) {
        std::snprintf(text, size, "local host");
        return;
    }
    if (family == AF_INET && length >= static_cast<int>(sizeof(sockaddr_in))) {
        sockaddr_in peer;
        std::memcpy(&peer, address, sizeof peer);
        std::snprintf(text, size, "IP %s port %d", inet_ntoa(peer.sin_addr),
                      static_cast<int>(ntohs(peer.sin_port)));
        return;
    }
    std::snprintf(text, size, "unknown address");
}

} // namespace

void SocketSetAdd(SocketSet &set, SOCKET socket) {
    if (set.fd_count >= SocketSetCapacity || SocketSetContains(set, socket)) {
        return;
    }
    set.fd_array[set.fd_count++] = socket;
}

void SocketSetRemove(SocketSet &set, SOCKET socket) {
    for (unsigned i = 0; i < set.fd_count; ++i) {
        if (set.fd_array[i] == socket) {
            for (unsigned j = i + 1; j < set.fd_count; ++j) {
                set.fd_array[j - 1] = set.fd_array[j];
            }
            --set.fd_count;
            return;
        }
    }
}

bool SocketSetContains(const SocketSet &set, SOCKET socket) {
    for (unsigned i = 0; i < set.fd_count; ++i) {
        if (set.fd_array[i] == socket) {
            return true;
        }
    }
    return false;
}

void SocketSetClear(SocketSet &set) {
    set.fd_count = 0;
}

void SocketSetUnion(SocketSet &set, const SocketSet &other) {
    for (unsigned i = 0; i < other.fd_count; ++i) {
        SocketSetAdd(set, other.fd_array[i]);
    }
}

void SocketSetIntersect(SocketSet &set, const SocketSet &other) {
    unsigned kept = 0;
    for (unsigned i = 0; i < set.fd_count; ++i) {
        if (SocketSetContains(other, set.fd_array[i])) {
            set.fd_array[kept++] = set.fd_array[i];
        }
    }
    set.fd_count = kept;
}

void SocketSetDifference(SocketSet &set, const SocketSet &other) {
    unsigned kept = 0;
    for (unsigned i = 0; i < set.fd_count; ++i) {
        if (!SocketSetContains(other, set.fd_array[i])) {
            set.fd_array[kept++] = set.fd_array[i];
        }
    }
    set.fd_count = kept;
}

void MapSocketToClient(int clientIndex, SOCKET socket) {
    for (int i = 0; i < socketClientCount; ++i) {
        if (socketClientTable[i].socket == socket) {
            socketClientTable[i].clientIndex = clientIndex;
            return;
        }
    }
    if (socketClientCount < MaximumConnections) {
        socketClientTable[socketClientCount++] = {clientIndex, socket};
    }
}

int ClientForSocket(SOCKET socket) {
    for (int i = 0; i < socketClientCount; ++i) {
        if (socketClientTable[i].socket == socket) {
            return socketClientTable[i].clientIndex;
        }
    }
    return 0;
}

void OpenListeningSockets() {
    SocketSetClear(WatchedSockets);
    SocketSetClear(ServedClients);
    SocketSetClear(ReadySockets);
    SocketSetClear(ClientsWithPendingInput);
    SocketSetClear(ListeningSockets);
    socketClientCount = 0;
    TransportIgnoreBrokenPipes();

    // The display's TCP port is 6000 plus its number; a number past the last port would
    // otherwise fail every listener and be blamed on a running server.
    constexpr unsigned long long kBasePort = 6000;
    constexpr unsigned long long kLastPort = 65535;
    errno = 0;
    char *end = nullptr;
    const unsigned long long number = std::strtoull(DisplayNumberText, &end, 10);
    if (errno != 0 || end == DisplayNumberText || *end != '\0' || DisplayNumberText[0] == '-' ||
        number > kLastPort - kBasePort) {
        ReportFatalServerError("Display number %s has no TCP port: 6000 plus the display "
                               "number must be at most 65535 (display :59535 at most)",
                               DisplayNumberText);
    }
    char port[16];
    std::snprintf(port, sizeof port, "%llu", number);
    int partial = 0;
    int count = 0;
    XtransConnInfo *connections = nullptr;
    if (_XSERVTransMakeAllCOTSServerListeners(port, &partial, &count, &connections) >= 0 &&
        count > 0) {
        if (partial != 0 && !PartialNetwork) {
            ReportFatalServerError("Failed to establish all listening sockets");
        }
        for (int i = 0; i < count; ++i) {
            if (listenerCount == MaximumListeners) {
                _XSERVTransClose(connections[i]);
                continue;
            }
            SOCKET socket = static_cast<SOCKET>(_XSERVTransGetConnectionNumber(connections[i]));
            // A connection that went away between readiness and accept must not block.
            (void)_XSERVTransSetOption(connections[i], TRANS_NONBLOCKING, 1);
            listenerConnections[listenerCount] = connections[i];
            listenerSockets[listenerCount] = socket;
            ++listenerCount;
            SocketSetAdd(ListeningSockets, socket);
            if (!_XSERVTransIsLocal(connections[i])) {
                CollectOwnAddresses(socket);
            }
        }
    }
    std::free(connections);
    if (SocketSetIsEmpty(ListeningSockets)) {
        ReportFatalServerError("Cannot establish any listening sockets - Make sure an X server "
                               "isn't already running");
    }
    InstallServerSignalHandlers();
    WatchedSockets = ListeningSockets;
    ReloadHostList(DisplayNumberText);
    StartXdmcp();
}

void ReopenListeningSockets() {
    FreeSpareBuffers();
    for (int i = 0; i < listenerCount;) {
        switch (_XSERVTransResetListener(listenerConnections[i])) {
        case TRANS_RESET_NEW_FD: {
            SocketSetRemove(ListeningSockets, listenerSockets[i]);
            SocketSetRemove(WatchedSockets, listenerSockets[i]);
            listenerSockets[i] =
                static_cast<SOCKET>(_XSERVTransGetConnectionNumber(listenerConnections[i]));
            SocketSetAdd(ListeningSockets, listenerSockets[i]);
            SocketSetAdd(WatchedSockets, listenerSockets[i]);
            ++i;
            break;
        }
        case TRANS_RESET_FAILURE:
            SocketSetRemove(ListeningSockets, listenerSockets[i]);
            SocketSetRemove(WatchedSockets, listenerSockets[i]);
            --listenerCount;
            listenerConnections[i] = listenerConnections[listenerCount];
            listenerSockets[i] = listenerSockets[listenerCount];
            break;
        default:
            ++i;
            break;
        }
    }
    ResetAuthorizationProtocols();
    ReloadHostList(DisplayNumberText);
    RestartXdmcp();
}

void CloseListeningSockets() {
    CloseHeldConnections();
    for (int i = 0; i < listenerCount; ++i) {
        SocketSetRemove(ListeningSockets, listenerSockets[i]);
        SocketSetRemove(WatchedSockets, listenerSockets[i]);
        SocketSetRemove(ReadySockets, listenerSockets[i]);
        _XSERVTransClose(listenerConnections[i]);
    }
    listenerCount = 0;
}

bool AcceptNewClients(ClientPtr client, void *closure) {
    SocketSet ready = *static_cast<SocketSet *>(closure);
    SocketSetIntersect(ready, ListeningSockets);
    if (SocketSetIsEmpty(ready)) {
        return true;
    }

    // Connections that never finished their set-up in time.
    std::uint32_t now = GetTickCount();
    for (int i = 1; i < MAXCLIENTS; ++i) {
        ClientPtr old = clients[i];
        if (old != nullptr && !old->clientGone && old->osPrivate != nullptr &&
            old->osPrivate->connectTime != 0 &&
            now - old->osPrivate->connectTime >= ConnectionTimeOut) {
            ShutdownClient(old);
        }
    }

    for (unsigned r = 0; r < ready.fd_count; ++r) {
        int listener = 0;
        while (listener < listenerCount && listenerSockets[listener] != ready.fd_array[r]) {
            ++listener;
        }
        if (listener == listenerCount) {
            continue;
        }
        int status = 0;
        XtransConnInfo transport = _XSERVTransAccept(listenerConnections[listener], &status);
        if (transport == nullptr) {
            continue;
        }
        auto socket = static_cast<SOCKET>(_XSERVTransGetConnectionNumber(transport));
        (void)_XSERVTransSetOption(transport, TRANS_NONBLOCKING, 1);
        if (NewClientConnection(transport, socket, now, FlushClientOutput, CloseClientSocket,
                                nullptr) == nullptr) {
            RefuseConnection(transport, socket, now);
        }
    }
    return true;
}

void ServeRefusedConnections(const SocketSet &ready) {
    std::uint32_t now = GetTickCount();
    for (int i = 0; i < refusedCount;) {
        RefusedConnection &refused = refusedConnections[i];
        if (SocketSetContains(ready, refused.socket)) {
            char order = 0;
            int got = _XSERVTransRead(refused.transport, &order, 1);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                ++i;
                continue;
            }
            if (got == 1) {
                AnswerRefusedConnection(refused.transport, order);
            }
            CloseRefusedConnection(i);
        } else if (TickIsAtOrBefore(refused.deadline, now)) {
            CloseRefusedConnection(i);
        } else {
            ++i;
        }
    }
}

void ShortenWaitForRefusedConnections(timeval **timeout) {
    if (refusedCount == 0) {
        return;
    }
    std::uint32_t now = GetTickCount();
    std::uint32_t soonest = RefusalWaitTime;
    for (int i = 0; i < refusedCount; ++i) {
        std::uint32_t left = TickIsAtOrBefore(refusedConnections[i].deadline, now)
                                 ? 0
                                 : refusedConnections[i].deadline - now;
        if (left < soonest) {
            soonest = left;
        }
    }
    ShortenWaitTime(timeout, soonest);
}

namespace {

void NoStreamInput(ClientPtr, LbxProxy *) {
}

ClientPtr NoLinkClient(const LbxProxy *) {
    return nullptr;
}

bool NoStream(LbxProxy *, std::uint8_t *, int, int *) {
    return false;
}

bool NotProxied(ClientPtr) {
    return false;
}

long FramedByHeader(ClientPtr, const std::uint8_t *, long, long *) {
    return 0;
}

} // namespace

constinit ProxyConnectionHooks proxyConnectionHooks = {
    FlushClientOutput, CloseClientSocket, NoStreamInput, NoLinkClient,   NoStream,
    NotProxied,        NotProxied,        NotProxied,    FramedByHeader,
};

ClientPtr NewClientConnection(XtransConnInfo transport, SOCKET socket, std::uint32_t connectTime,
                              ConnectionFlushProc flushRoutine, ConnectionCloseProc closeRoutine,
                              LbxProxy *proxy) {
    if (transport != nullptr &&
        (ServedClients.fd_count >= MaximumConnections || socketClientCount >= MaximumConnections)) {
        return nullptr;
    }
    auto *connection = static_cast<ClientConnection *>(ServerAllocZeroed(sizeof(ClientConnection)));
    if (connection == nullptr) {
        return nullptr;
    }
    connection->socket = socket;
    connection->connectTime = connectTime;
    connection->transport = transport;
    connection->proxy = proxy;
    connection->flushRoutine = flushRoutine;
    connection->closeRoutine = closeRoutine;

    ClientPtr client = NextAvailableClient(connection);
    if (client == nullptr) {
        FreeConnectionBuffers(connection);
        ServerFree(connection);
        return nullptr;
    }
    if (transport == nullptr) {
        return client;
    }
    MapSocketToClient(client->index, socket);
    if (GrabbingClient != 0) {
        SocketSetAdd(GrabSavedServedClients, socket);
        SocketSetAdd(GrabSavedWatchedSockets, socket);
    } else {
        SocketSetAdd(ServedClients, socket);
        SocketSetAdd(WatchedSockets, socket);
    }
    return client;
}

ClientPtr NewProxyClient(ClientPtr linkClient, LbxProxy *proxy) {
    ClientConnection *link = linkClient->osPrivate;
    return NewClientConnection(nullptr, link->socket, GetTickCount(),
                               proxyConnectionHooks.flushOutput,
                               proxyConnectionHooks.closeConnection, proxy);
}

void SwitchClientToProxy(ClientPtr client, LbxProxy *proxy) {
    ClientConnection *connection = client->osPrivate;
    if (connection->output != nullptr && connection->output->byteCount > 0) {
        (void)connection->flushRoutine(client, connection, nullptr, 0);
    }
    connection->proxy = proxy;
    connection->flushRoutine = proxyConnectionHooks.flushOutput;
    connection->closeRoutine = proxyConnectionHooks.closeConnection;
    proxyConnectionHooks.primeStreamInput(client, proxy);
}

void UnbindClientFromProxy(ClientPtr client) {
    ClientConnection *connection = client->osPrivate;
    if (connection == nullptr) {
        return;
    }
    connection->proxy = nullptr;
    connection->flushRoutine = FlushClientOutput;
    connection->closeRoutine = CloseClientSocket;
}

const char *AuthorizeNewClient(ClientPtr client, unsigned nameLength, const char *name,
                               unsigned dataLength, const char *data) {
    ClientConnection *connection = client->osPrivate;
    const char *reason = nullptr;
    int id = CheckClientAuthorization(nameLength, name, dataLength, data, client, &reason);

    // A client multiplexed over a proxy comes from wherever the proxy took it in: the proxy's
    // own address says nothing of it, so the host list never admits it. It is admitted by its
    // own authorization data, or, while access control is off, with the authorization of the
    // proxy's own client. The proxy's connection only names the peer in the audit lines.
    XtransConnInfo transport = connection->transport;
    ClientPtr linkClient = nullptr;
    if (transport == nullptr && connection->proxy != nullptr) {
        linkClient = proxyConnectionHooks.linkClient(connection->proxy);
        if (linkClient != nullptr && linkClient->osPrivate != nullptr) {
            transport = linkClient->osPrivate->transport;
        }
        if (id == -1 && !AccessControlEnabled() && linkClient != nullptr &&
            linkClient->osPrivate != nullptr) {
            id = static_cast<int>(linkClient->osPrivate->authorizationId);
        }
    }

    int family = 0;
    int length = 0;
    unsigned char *address = nullptr;
    bool havePeer =
        transport != nullptr && TransportGetPeerAddress(transport, &family, &length, &address) == 0;
    if (id == -1) {
        if (havePeer) {
            if (connection->proxy != nullptr || HostIsRefused(address, length)) {
                // Rejections are audited at every level.
                AuditConnection(client, false, family, address, length, nameLength, name, 0);
            } else {
                id = 0;
                if (AuditTrailLevel > 1) {
                    AuditConnection(client, true, family, address, length, nameLength, name, 0);
                }
            }
        }
    } else if (AuditTrailLevel > 1 && havePeer) {
        AuditConnection(client, true, family, address, length, nameLength, name,
                        static_cast<XID>(id));
    }
    if (address != nullptr) {
        TransportFreeAddress(address);
    }
    if (id == -1) {
        return reason != nullptr ? reason : "Client is not authorized to connect to Server";
    }
    connection->authorizationId = static_cast<XID>(id);
    connection->connectTime = 0;
    XdmcpClientConnected(connection->socket);
    admitClient(client);
    return nullptr;
}

void AuditConnection(ClientPtr client, bool accepted, int family, const unsigned char *address,
                     int addressLength, unsigned nameLength, const char *name, XID authId) {
    // At most 127 characters.
    char text[128];
    ClientConnection *connection = client->osPrivate;
    std::size_t prefix = 0;
    if (connection != nullptr && connection->proxy != nullptr && connection->transport == nullptr) {
        prefix = static_cast<std::size_t>(std::snprintf(text, sizeof text, "LBX proxy at "));
    }
    FormatPeer(text + prefix, sizeof text - prefix, family, address, addressLength);
    AuditPrintf(accepted ? "client %d connected from %s\n" : "client %d rejected from %s\n",
                client->index, text);
    if (nameLength != 0) {
        AuditPrintf("  Auth name: %.*s ID: %d\n", static_cast<int>(nameLength), name,
                    static_cast<int>(authId));
    }
}

void CloseClientConnection(ClientPtr client) {
    ClientConnection *connection = client->osPrivate;
    if (connection == nullptr) {
        return;
    }
    if (connection->output != nullptr && connection->output->byteCount > 0) {
        (void)connection->flushRoutine(client, connection, nullptr, 0);
    }
    XdmcpClientClosed(connection->socket);
    connection->closeRoutine(client);
    FreeConnectionBuffers(connection);
    ServerFree(connection);
    client->osPrivate = nullptr;
    if (AuditTrailLevel > 1) {
        AuditPrintf("client %d disconnected\n", client->index);
    }
}

void CloseClientSocket(ClientPtr client) {
    ClientConnection *connection = client->osPrivate;
    CloseConnectionTransport(connection);
    // The descriptor is free for the next connection: nothing of this one may stay behind.
    UnmapSocket(connection->socket);
    RemoveFromEverySet(connection->socket);
}

bool HoldConnectionAcrossReset(ClientPtr client) {
    ClientConnection *connection = client->osPrivate;
    if (connection == nullptr || client->clientGone || client->clientState != ClientStateInitial ||
        connection->transport == nullptr || connection->brokenTransport != nullptr ||
        connection->proxy != nullptr || heldCount == MaximumConnections) {
        return false;
    }
    UnmapSocket(connection->socket);
    RemoveFromEverySet(connection->socket);
    heldConnections[heldCount++] = {connection, client->swapped};
    client->osPrivate = nullptr;
    return true;
}

void AdoptHeldConnections() {
    const int count = heldCount;
    heldCount = 0;
    for (int i = 0; i < count; ++i) {
        ClientConnection *connection = heldConnections[i].connection;
        ClientPtr client = NextAvailableClient(connection, true);
        if (client == nullptr) {
            CloseConnectionTransport(connection);
            FreeConnectionBuffers(connection);
            ServerFree(connection);
            continue;
        }
        client->swapped = heldConnections[i].swapped;
        MapSocketToClient(client->index, connection->socket);
        SocketSetAdd(ServedClients, connection->socket);
        SocketSetAdd(WatchedSockets, connection->socket);
        // What it sent may be buffered already: it is read at once rather than when more comes.
        SocketSetAdd(ClientsWithPendingInput, connection->socket);
    }
}

void CloseHeldConnections() {
    for (int i = 0; i < heldCount; ++i) {
        CloseConnectionTransport(heldConnections[i].connection);
        FreeConnectionBuffers(heldConnections[i].connection);
        ServerFree(heldConnections[i].connection);
    }
    heldCount = 0;
}

void DropBrokenSockets() {
    SocketSet served = ServedClients;
    for (unsigned i = 0; i < served.fd_count; ++i) {
        SocketSet alone{};
        SocketSetAdd(alone, served.fd_array[i]);
        timeval zero{0, 0};
        if (select(0, &alone, nullptr, nullptr, &zero) < 0) {
            int index = ClientForSocket(served.fd_array[i]);
            if (index > 0 && clients[index] != nullptr) {
                ShutdownClient(clients[index]);
            }
        }
    }
}

void AddDeviceSocket(SOCKET socket) {
    SocketSetAdd(DeviceSockets, socket);
    SocketSetAdd(WatchedSockets, socket);
}

void ServeOnlyGrabbingClient(ClientPtr client) {
    if (GrabbingClient != 0) {
        return;
    }
    SOCKET socket = client->osPrivate->socket;
    GrabSavedClientsWithInput = ClientsWithPendingInput;
    SocketSetIntersect(ClientsWithPendingInput, GrabImmuneClients);
    if (SocketSetContains(GrabSavedClientsWithInput, socket)) {
        SocketSetRemove(GrabSavedClientsWithInput, socket);
        SocketSetAdd(ClientsWithPendingInput, socket);
    }
    SocketSetDifference(GrabSavedClientsWithInput, GrabImmuneClients);

    GrabSavedWatchedSockets = WatchedSockets;
    GrabSavedServedClients = ServedClients;
    SocketSetDifference(WatchedSockets, ServedClients);
    SocketSetIntersect(ServedClients, GrabImmuneClients);
    SocketSetAdd(ServedClients, socket);
    SocketSetUnion(WatchedSockets, ServedClients);
    GrabbingClient = client->index;
}

void ServeAllClients() {
    if (GrabbingClient == 0) {
        return;
    }
    SocketSetUnion(WatchedSockets, GrabSavedWatchedSockets);
    SocketSetUnion(ServedClients, GrabSavedServedClients);
    SocketSetUnion(ClientsWithPendingInput, GrabSavedClientsWithInput);
    SocketSetClear(GrabSavedWatchedSockets);
    SocketSetClear(GrabSavedServedClients);
    SocketSetClear(GrabSavedClientsWithInput);
    GrabbingClient = 0;
}

void SuspendClient(ClientPtr client) {
    TimeToYield = 1;
    ClientConnection *connection = client->osPrivate;
    if (connection == nullptr) {
        return;
    }
    // The link's socket serves other clients too: only a proxied client's requests are held.
    if (proxyConnectionHooks.suspendClient(client)) {
        return;
    }
    SOCKET socket = connection->socket;
    if (GrabbingClient == 0 || SocketSetContains(ServedClients, socket)) {
        if (SocketSetContains(ClientsWithPendingInput, socket)) {
            SocketSetAdd(SuspendedClientsWithInput, socket);
        } else {
            SocketSetRemove(SuspendedClientsWithInput, socket);
        }
        SocketSetRemove(ClientsWithPendingInput, socket);
        SocketSetRemove(WatchedSockets, socket);
        SocketSetRemove(ServedClients, socket);
        SocketSetRemove(ReadySockets, socket);
        // A client served during a grab is also among the sets saved when the grab began;
        // the end of the grab must not serve it again while it is suspended.
        SocketSetRemove(GrabSavedClientsWithInput, socket);
        SocketSetRemove(GrabSavedWatchedSockets, socket);
        SocketSetRemove(GrabSavedServedClients, socket);
    } else {
        if (SocketSetContains(GrabSavedClientsWithInput, socket)) {
            SocketSetAdd(SuspendedClientsWithInput, socket);
        } else {
            SocketSetRemove(SuspendedClientsWithInput, socket);
        }
        SocketSetRemove(GrabSavedClientsWithInput, socket);
        SocketSetRemove(GrabSavedWatchedSockets, socket);
        SocketSetRemove(GrabSavedServedClients, socket);
    }
}

void ResumeClient(ClientPtr client) {
    ClientConnection *connection = client->osPrivate;
    if (connection == nullptr) {
        return;
    }
    // A proxied client's held requests were counted when they were held: only their turn is
    // asked for.
    if (proxyConnectionHooks.resumeClient(client)) {
        return;
    }
    SOCKET socket = connection->socket;
    bool hadInput = SocketSetContains(SuspendedClientsWithInput, socket);
    SocketSetRemove(SuspendedClientsWithInput, socket);
    if (GrabbingClient == 0 || GrabbingClient == client->index ||
        SocketSetContains(GrabImmuneClients, socket)) {
        SocketSetAdd(ServedClients, socket);
        SocketSetAdd(WatchedSockets, socket);
        SocketSetAdd(ReadySockets, socket);
        if (hadInput) {
            SocketSetAdd(ClientsWithPendingInput, socket);
        }
    } else {
        SocketSetAdd(GrabSavedServedClients, socket);
        SocketSetAdd(GrabSavedWatchedSockets, socket);
        if (hadInput) {
            SocketSetAdd(GrabSavedClientsWithInput, socket);
        }
    }
}

void SetClientGrabImmune(ClientPtr client) {
    SocketSetAdd(GrabImmuneClients, client->osPrivate->socket);
    if (ServerGrabCallback != nullptr) {
        ServerGrabInfoRec info{client, ClientImpervious};
        CallCallbacks(&ServerGrabCallback, &info);
    }
}

void ClearClientGrabImmune(ClientPtr client) {
    SOCKET socket = client->osPrivate->socket;
    SocketSetRemove(GrabImmuneClients, socket);
    if (GrabbingClient != 0 && GrabbingClient != client->index) {
        if (SocketSetContains(ClientsWithPendingInput, socket)) {
            SocketSetRemove(ClientsWithPendingInput, socket);
            SocketSetAdd(GrabSavedClientsWithInput, socket);
        }
        if (SocketSetContains(ServedClients, socket)) {
            // Served again when the grab ends.
            SocketSetAdd(GrabSavedServedClients, socket);
            SocketSetAdd(GrabSavedWatchedSockets, socket);
        }
        SocketSetRemove(WatchedSockets, socket);
        SocketSetRemove(ServedClients, socket);
        TimeToYield = 1;
    }
    if (ServerGrabCallback != nullptr) {
        ServerGrabInfoRec info{client, ClientPervious};
        CallCallbacks(&ServerGrabCallback, &info);
    }
}

XID ClientAuthorizationId(ClientPtr client) {
    return client->osPrivate != nullptr ? client->osPrivate->authorizationId : 0;
}

SOCKET ClientConnectionSocket(ClientPtr client) {
    return client->osPrivate != nullptr ? client->osPrivate->socket : INVALID_SOCKET;
}

SOCKET TraceClientSocket(ClientPtr client) {
    return ClientConnectionSocket(client);
}

bool ClientConnectionEnded(ClientPtr client) {
    ClientConnection *connection = client->osPrivate;
    if (connection == nullptr || connection->proxy != nullptr) {
        return false;
    }
    if (connection->transport == nullptr) {
        // A write to it failed (a reply to a client that has gone): it is read and written no
        // more, so it has ended as surely as one whose end was read.
        return connection->brokenTransport != nullptr;
    }
    // A client that went while held has usually sent its next request already, and that
    // request lies in the socket in front of the end: a peek would see its bytes, never the
    // end. So what the socket holds is read into the client's input buffer, where the next
    // read takes it when the client is resumed, until the socket says it would block (the
    // client is there) or has ended.
    if (connection->input == nullptr) {
        connection->input = TakeInputBuffer();
    }
    InputBuffer *buffer = connection->input;
    if (buffer == nullptr) {
        return false;
    }
    ForgetReleasableConnection(connection); // its bytes must stay with it
    // The request being served stays where the client record finds it, whole: the work it
    // started may still answer it (an error naming its opcodes) when the work ends. It moves,
    // with what follows it, to the start of the block, so that the room behind is free.
    const long held = buffer->byteCount - (buffer->current - buffer->data);
    if (buffer->current != buffer->data) {
        if (held > 0) {
            std::memmove(buffer->data, buffer->current, static_cast<std::size_t>(held));
        }
        buffer->current = buffer->data;
        buffer->byteCount = held;
    }
    client->requestBuffer = buffer->current;
    bool ended = false;
    bool read = false;
    for (;;) {
        if (buffer->byteCount == buffer->size && buffer->size < HeldInputLimit &&
            ResizeInputBuffer(buffer, std::min(2 * buffer->size, HeldInputLimit))) {
            // The end may lie behind many small requests: they are taken in as a big request
            // would be, so that it shows before they are served.
            client->requestBuffer = buffer->current;
        }
        const long room = buffer->size - buffer->byteCount;
        char byte = 0;
        // With no room left a peek still tells an end with nothing in front of it.
        char *into = room > 0 ? reinterpret_cast<char *>(buffer->data + buffer->byteCount) : &byte;
        const int got = recv(connection->socket, into, room > 0 ? static_cast<int>(room) : 1,
                             room > 0 ? 0 : MSG_PEEK);
        if (got < 0) {
            const int error = WSAGetLastError();
            ended = error != WSAEWOULDBLOCK && error != WSAEINTR;
            break;
        }
        if (got == 0) {
            ended = true;
            break;
        }
        if (room == 0) {
            break;
        }
        buffer->byteCount += got;
        read = true;
    }
    if (read && ClientInputHasWholeRequest(client)) {
        // Served when the client is resumed, as if it had been found in the socket.
        SocketSetAdd(SocketSetContains(ServedClients, connection->socket)
                         ? ClientsWithPendingInput
                         : SuspendedClientsWithInput,
                     connection->socket);
    }
    connection->endSeen = connection->endSeen || ended;
    return ended;
}

bool ClientEndSeen(ClientPtr client) {
    const ClientConnection *connection = client->osPrivate;
    if (connection == nullptr || connection->proxy != nullptr) {
        return false;
    }
    return connection->endSeen ||
           (connection->transport == nullptr && connection->brokenTransport != nullptr);
}

void RegisterAdmitClient(AdmitClientHook hook) {
    admitClient = hook != nullptr ? hook : AdmitNoClient;
}
