// Client connections: the listening sockets, one ClientConnection per client, the socket sets
// the wait watches, the socket-to-client table, server grabs, suspended clients and grab
// immunity.
#pragma once

#include <cstdint>

#include <winsock.h>

#include "core/client.h"
#include "os/xtrans.h"

struct InputBuffer;
struct OutputBuffer;
struct LbxProxy;

// An ordered Winsock socket set: a count and up to 64 sockets in insertion order. The order
// matters: the wait returns ready clients in set order.
using SocketSet = fd_set;

constexpr unsigned SocketSetCapacity = 64;
// The pseudo-socket of input devices in a read set: ready while device input is queued.
inline const SOCKET InputPendingDescriptor = static_cast<SOCKET>(-1);

// Appends the socket unless present or the set is full (then silently not added).
void SocketSetAdd(SocketSet &set, SOCKET socket);
// Removes the first occurrence, moving later members down; an absent socket: nothing.
void SocketSetRemove(SocketSet &set, SOCKET socket);
[[nodiscard]] bool SocketSetContains(const SocketSet &set, SOCKET socket);
void SocketSetClear(SocketSet &set);
[[nodiscard]] inline bool SocketSetIsEmpty(const SocketSet &set) {
    return set.fd_count == 0;
}
// set := set + the members of other it lacks, in other's order.
void SocketSetUnion(SocketSet &set, const SocketSet &other);
// set := its members that are in other (order kept).
void SocketSetIntersect(SocketSet &set, const SocketSet &other);
// set := its members that are not in other (order kept).
void SocketSetDifference(SocketSet &set, const SocketSet &other);

// Writes the client's pending output followed by extra data (count bytes, padded to 4 with
// zeros): returns extraCount, or -1 when the connection failed.
using ConnectionFlushProc = int (*)(ClientPtr client, ClientConnection *connection,
                                    const void *extra, int extraCount);
// Called once when the connection closes.
using ConnectionCloseProc = void (*)(ClientPtr client);

// One per client, owned by the client record (ClientRec::osPrivate).
struct ClientConnection {
    SOCKET socket;                    // the client's socket (a proxied client: the proxy's)
    InputBuffer *input;               // null until the first read; may be lent away when empty
    OutputBuffer *output;             // head of the pending output chain; null when none
    XID authorizationId;              // id of the record that admitted the client; 0 = host list
    std::uint32_t connectTime;        // tick count at accept; 0 once authorized
    XtransConnInfo transport;         // null for proxied clients and after a failed write
    LbxProxy *proxy;                  // the low-bandwidth proxy the client is multiplexed over
    InputBuffer *extraInput;          // the low-bandwidth extension's further buffer
    ConnectionCloseProc closeRoutine; // CloseClientSocket for socket clients
    ConnectionFlushProc flushRoutine; // FlushClientOutput for socket clients
    XtransConnInfo brokenTransport;   // shut down after a failed write; closed with the rest
    bool endSeen;                     // ClientConnectionEnded found the peer's end
};

// Socket connections served at once; the 32nd is refused.
constexpr int MaximumConnections = 31;

// Settings from the command line (set before OpenListeningSockets).
extern char DisplayNumberText[16];      // the display number, "0" by default
extern bool PartialNetwork;             // "-pn": go on when only some listeners open
extern std::uint32_t ConnectionTimeOut; // "-to" in ms: a set-up not finished by then is closed

// The socket sets; all start empty.
extern SocketSet ListeningSockets;
extern SocketSet WatchedSockets; // listeners, device pseudo-sockets, served clients
extern SocketSet ServedClients;
extern SocketSet ClientsWithPendingInput; // served clients with a whole request buffered
extern SocketSet SuspendedClientsWithInput;
extern SocketSet GrabImmuneClients;
extern SocketSet WriteBlockedClients;
extern bool AnyWriteBlocked; // WriteBlockedClients is not empty
extern SocketSet OutputPendingClients;
// Clients whose unsent output passed OutputHoldLimit: their sockets are not read (their
// requests wait in the socket) until the output drains. Independent of the sets above: a held
// client stays served, suspended or grab-saved as it was. A proxy link is held as one client.
extern SocketSet ClientsHeldForOutput;
extern SocketSet DeviceSockets;
extern SocketSet ReadySockets; // the read set handed to the socket wait and returned by it
extern SocketSet GrabSavedWatchedSockets;
extern SocketSet GrabSavedServedClients;
extern SocketSet GrabSavedClientsWithInput;
// The client holding the server grab; 0 when none.
extern int GrabbingClient;

// Listeners for the display on every transport, once in the first generation. Fatal when none
// can be made (or some cannot without "-pn").
void OpenListeningSockets();
// Re-arms the listeners at a server reset.
void ReopenListeningSockets();
void CloseListeningSockets();
// Work procedure queued by the wait when a listener is readable: accepts the waiting
// connections. closure is the ready set (ReadySockets). Always done.
bool AcceptNewClients(ClientPtr client, void *closure);
// Answers the refused connections (server full) whose first byte is in ready, and closes those
// that sent nothing in time.
void ServeRefusedConnections(const SocketSet &ready);
// Lowers the wait's time-out to the nearest deadline of a refused connection.
void ShortenWaitForRefusedConnections(timeval **timeout);
// A connection record and a client for it, or null (server full, out of memory).
[[nodiscard]] ClientPtr NewClientConnection(XtransConnInfo transport, SOCKET socket,
                                            std::uint32_t connectTime,
                                            ConnectionFlushProc flushRoutine,
                                            ConnectionCloseProc closeRoutine, LbxProxy *proxy);
// A client multiplexed over the link client's proxy: it shares the link's socket and writes
// and closes through the proxy. Null when the client table is full or memory is short.
[[nodiscard]] ClientPtr NewProxyClient(ClientPtr linkClient, LbxProxy *proxy);
// Makes the client's connection a proxy link: its output is flushed, then the proxy's flush
// and close routines take over and the proxy is given the input already buffered.
void SwitchClientToProxy(ClientPtr client, LbxProxy *proxy);
// Gives a former link its socket routines back (after the proxy ended without closing it).
void UnbindClientFromProxy(ClientPtr client);

// The low-bandwidth extension's part of the connections, which it registers at start-up. Only
// a connection with a proxy, or a client multiplexed over one, reaches them; the defaults
// behave as for a client with no proxy.
struct ProxyConnectionHooks {
    // The write and close routines of a client multiplexed over a proxy.
    ConnectionFlushProc flushOutput;
    ConnectionCloseProc closeConnection;
    // Hands the proxy the input already buffered on a connection that becomes its link.
    void (*primeStreamInput)(ClientPtr client, LbxProxy *proxy);
    // The proxy's own (link) client, or null.
    ClientPtr (*linkClient)(const LbxProxy *proxy);
    // Reads a compressed link's unpacked bytes into the block (the error in WSAGetLastError);
    // false when the link is not stream-compressed, for the socket to be read instead.
    bool (*readStream)(LbxProxy *proxy, std::uint8_t *into, int wanted, int *got);
    // For a client multiplexed over a proxy: holds / releases its requests (true), false for
    // any other client.
    bool (*suspendClient)(ClientPtr client);
    bool (*resumeClient)(ClientPtr client);
    // For a client multiplexed over a proxy: queues its turn on the link again and, when its
    // current request lies in the link's input, keeps a copy as its own (true: nothing more to
    // rewind). False for any other client and when the request is in its own input.
    bool (*rewindRequest)(ClientPtr client);
    // For a connection of a proxy: the byte length of the request at request (available bytes
    // of it held) when the proxy's framing gives it otherwise than its 16-bit length field;
    // 0 when that field holds; -1 when its lengths cannot be taken (the connection ends).
    // When more bytes than available are needed to tell, *needed is raised to their count.
    long (*requestBytes)(ClientPtr client, const std::uint8_t *request, long available,
                         long *needed);
};
extern ProxyConnectionHooks proxyConnectionHooks;
// Null when the client is admitted, else the refusal text. An admitted client is handed to the
// admission hook (XC-APPGROUP registers one at its start-up that takes the clients a proxy
// connects into their application group; by default it does nothing).
[[nodiscard]] const char *AuthorizeNewClient(ClientPtr client, unsigned nameLength,
                                             const char *name, unsigned dataLength,
                                             const char *data);
using AdmitClientHook = void (*)(ClientPtr client);
void RegisterAdmitClient(AdmitClientHook hook);
// An audit line for a connection accepted or rejected. address: a socket address of length
// addressLength (0 = local host).
void AuditConnection(ClientPtr client, bool accepted, int family, const unsigned char *address,
                     int addressLength, unsigned nameLength, const char *name, XID authId);
// Called by CloseDownClient: flushes, closes and frees the connection.
void CloseClientConnection(ClientPtr client);
// The default close routine: closes the socket and removes it from every set.
void CloseClientSocket(ClientPtr client);
// At the end of a generation that resets: a client whose connection set-up has not run yet (it
// connected while the last client was leaving) keeps its connection, which leaves the client
// (true) and is served by the next generation. False: the client is closed as the others.
[[nodiscard]] bool HoldConnectionAcrossReset(ClientPtr client);
// At the start of a generation's dispatch: a client for every connection held at the reset.
void AdoptHeldConnections();
// Closes the connections still held (the server ends instead of resetting).
void CloseHeldConnections();
// Closes the clients whose sockets fail a zero-time-out select.
void DropBrokenSockets();
void AddDeviceSocket(SOCKET socket);
// Server grab: serve only the grabbing client and the grab-immune ones.
void ServeOnlyGrabbingClient(ClientPtr client);
void ServeAllClients();
// Stop and restart reading a client's requests.
void SuspendClient(ClientPtr client);
void ResumeClient(ClientPtr client);
// Served, or no longer served, during other clients' server grabs.
void SetClientGrabImmune(ClientPtr client);
void ClearClientGrabImmune(ClientPtr client);

// 0 without a connection.
[[nodiscard]] XID ClientAuthorizationId(ClientPtr client);
// The connection's socket; INVALID_SOCKET without a connection.
[[nodiscard]] SOCKET ClientConnectionSocket(ClientPtr client);
[[nodiscard]] SOCKET TraceClientSocket(ClientPtr client);
// Whether the peer has closed the client's connection, for a suspended client whose socket is
// not being read (held while a long run of its request goes on): what the socket holds is read
// into the client's input buffer (served when it is resumed), so that an end behind requests it
// sent before it went shows too (the buffer grows for them, up to HeldInputLimit; the request
// being served stays whole at client->requestBuffer). False for a client on a proxy link, which
// the proxy ends.
[[nodiscard]] bool ClientConnectionEnded(ClientPtr client);
// Whether the server has already seen the client's end (ClientConnectionEnded said so, or a
// write to it failed) while requests it sent before it went are still being served. Reads
// nothing: callable in the middle of a request.
[[nodiscard]] bool ClientEndSeen(ClientPtr client);

// Updates the pair of that socket, or appends one while fewer than MaximumConnections exist.
void MapSocketToClient(int clientIndex, SOCKET socket);
// The client index of the socket's pair; 0 when it has none.
[[nodiscard]] int ClientForSocket(SOCKET socket);
