// The client record and the client table.
#pragma once

#include <cstdint>

#include "wire/xproto_constants.h" // close-down modes (DestroyAll ...)

struct ClientConnection;
struct ClientRec;
struct DrawableHeader;
struct GCRecord;
struct WindowRecord;
struct AppGroupRec;

using ClientPtr = ClientRec *;
using XID = std::uint32_t;

// A request handler: returns 0 (Success) or the X error code; the offending value is left
// in the client's errorValue.
using RequestProc = int (*)(ClientPtr client);
// Reads the client's next request into its connection's buffer; see the OS layer.
using ReadRequestProc = int (*)(ClientPtr client);
// Writes a list of items of a swapped reply in the client's byte order.
using ReplySwapProc = void (*)(ClientPtr client, int size, void *data);

constexpr int MAXCLIENTS = 128;
constexpr int CLIENTOFFSET = 22;                     // bits 22..28 of an id hold the client index
constexpr std::uint32_t RESOURCE_ID_MASK = 0x3FFFFF; // the id within the client
constexpr int MAXSCREENS = 3;

// Client states.
constexpr int ClientStateInitial = 0;
constexpr int ClientStateRunning = 2;
constexpr int ClientStateRetained = 3;
constexpr int ClientStateGone = 4;

struct ClientRec {
    int index;                    // slot in clients (0 = serverClient)
    XID clientAsMask;             // resource-id base: index << CLIENTOFFSET
    std::uint8_t *requestBuffer;  // start of the current request
    ClientConnection *osPrivate;  // the connection; null for serverClient
    bool swapped;                 // the client's byte order is not the server's
    ReplySwapProc pSwapReplyFunc; // list swapper for the next swapped list write
    XID errorValue;               // bad value reported in the next error event
    int sequence;                 // requests read since set-up
    int closeDownMode;            // DestroyAll, RetainPermanent or RetainTemporary
    bool clientGone;              // connection closed; the record may stay (retained)
    int noClientException;        // 0, or -1: close at the next failure
    DrawableHeader *lastDrawable; // lookup cache
    XID lastDrawableID;
    GCRecord *lastGC; // lookup cache (null = none)
    XID lastGCID;
    WindowRecord **saveSet; // windows of the save set
    int numSaved;
    void *screenPrivate[MAXSCREENS];
    RequestProc *requestVector; // InitialVector, then ProcVector or SwappedProcVector
    std::uint32_t req_len;      // current request length in 4-byte units
    bool big_requests;          // the client enabled big requests
    int priority;
    int clientState;    // ClientState* above
    void **devPrivates; // client private pointers
    std::uint16_t xkbClientFlags;
    std::uint16_t mapNotifyMask;
    std::uint16_t newKeyboardNotifyMask;
    std::uint16_t vMajor; // keyboard-extension version the client asked for
    std::uint16_t vMinor;
    std::uint8_t minKC; // core keyboard's keycode range at creation
    std::uint8_t maxKC;
    ReadRequestProc readRequest; // ReadClientRequestStandard unless LBX replaces it
    std::uint32_t replyBytesRemaining;
    AppGroupRec *appgroup;
    void *fontResFunc; // optional per-client font resolution
};

// The client table: slot 0 is serverClient; a free slot is null.
extern ClientPtr clients[MAXCLIENTS];
extern ClientPtr serverClient;

// The client index encoded in a resource id.
constexpr int CLIENT_ID(XID id) {
    return static_cast<int>((id >> CLIENTOFFSET) & 0x7F);
}

// Forgets a freed resource id in every client's lookup caches: a cached drawable with the id
// becomes the first root window, a cached GC with the id is dropped. Called by the resource
// database whenever an entry of a cached type goes or changes value.
void FlushClientCaches(XID id);
// Marks the client to be closed at its next failure (its exception word becomes -1).
void MarkClientException(ClientPtr client);

// The client table's bookkeeping: the lowest slot that may be free (1 at the start of each
// dispatch phase, MAXCLIENTS when the table is full), one more than the highest slot in use,
// and the clients that reached the running state and are not closed.
extern int NextFreeClientIndex;
extern int ClientHighWater;
extern int RunningClientCount;

// The client of a new connection (its connection set-up pending), or null when the configured
// client limit is reached, the table is full or memory is short.
[[nodiscard]] ClientPtr NextAvailableClient(ClientConnection *connection, bool prefixRead = false);
// A client record in the next free slot, or null; NextAvailableClient's allocation.
// prefixRead: the connection's input already holds the request the connection prefix is read
// as (a connection carried over a server reset), so none is added.
[[nodiscard]] ClientPtr AllocateClient(ClientConnection *connection, bool prefixRead = false);
// Sets every field of a new client record (connection null for serverClient).
void InitClient(ClientPtr client, int index, ClientConnection *connection);
// Lays out the client's private area: behind the record, or (serverClient) a separate block.
// False when serverClient's block cannot be allocated.
[[nodiscard]] bool InitClientPrivates(ClientPtr client);
// Closes a client: its connection, grabs and selections; unless its close-down mode retains
// it, also its resources, slot and record. The last running client's departure resets or
// terminates the server.
void CloseDownClient(ClientPtr client);
// A connection that failed: CloseDownClient (which also ends the client's data-bridge session).
void ShutdownClient(ClientPtr client);
// CloseDownClient for every client but serverClient.
void CloseDownAllClients();
// RunningClientCount; IncrementClientCount adds one (clients set up by a proxy).
[[nodiscard]] int GetClientCount();
void IncrementClientCount();
// Runs the dispatch loop of a generation, then hands the display over when the server ends
// (the single-instance check).
void RunDispatch();

// The display's instance record, which the Windows side keeps for the single-instance check:
// it registers instanceHooks at start-up. Without it there is no record to mark.
struct InstanceHooks {
    void (*markTerminating)();
};
extern InstanceHooks instanceHooks;
// The server ends: the instance record says so, for a waiting server (nothing without one).
void MarkInstanceTerminating();
