// Proxy links and the clients multiplexed over them: the LbxProxy and LbxClient records and
// the routines the extension's files share (set-up, input, output, re-encoding).
#pragma once

#include <cstdint>

#include <winsock.h>

#include "core/client.h"
#include "lbx/delta.h"
#include "lbx/options.h"

struct ClientConnection;
struct OutputBuffer;
struct LbxProxy;

// A proxy has at most this many clients, its link client included.
constexpr int LbxMaximumProxyClients = MAXCLIENTS;
// Proxy indexes run from 1 to this (the tag store keeps one bit per proxy, bit 0 unused).
constexpr int LbxMaximumProxies = 63;
// Entries of each per-client resource cache of the compact requests.
constexpr int LbxResourceCacheSize = 15;

// What is left of a large request the server refused: its pieces and its end are dropped as
// they come (a proxy sends them all before it can learn of the refusal).
enum class LbxLargeRefusal : std::uint8_t {
    None,
    // Refused at its start: its error goes out once its pieces have named the request.
    Pending,
    // Its client has had its one error.
    Answered,
};

// A proxied client that ended, as its proxy may still name it: its id and whether it spoke
// the other byte order than the server (the fields of what is still sent for it are in its
// order).
struct LbxEndedClient {
    std::uint32_t id; // 0: an empty entry
    bool swapped;
};

// The close event of a client the server ended: the proxy must not hear of the end while it
// may still be reading or sending that client's request. It is held until the link's input has
// been read (a large request of the client begun there holds it on), while a large request of
// the client, or of any client of the link, is open, and for a settling time after the end and
// after the link's last large-request piece; that of a client that enabled BIG-REQUESTS also
// until the proxy has sent something of it after its end (the proxy reads a large request
// whole before it sends any of it, for as long as its client takes to write it).
struct LbxHeldClose {
    std::uint32_t id;
    // A large request of the client is open: its pieces still come.
    bool open;
    // The client had enabled BIG-REQUESTS: it may have been writing a large request.
    bool bigRequests;
    // The proxy sent something of the client after its end.
    bool heard;
    // A large request of the client began after its end.
    bool begunAfterEnd;
    // When the client ended, and when the proxy last sent something of it, or the client
    // ended (steady clock, microseconds).
    std::int64_t endedAt;
    std::int64_t progressAt;
};

// One client on a link.
struct LbxClient {
    std::uint32_t id; // within the proxy; 0 for the link's own client
    ClientPtr client;
    LbxProxy *proxy;
    bool inputBlocked; // LbxAwaitUnblock is queued for it
    int reqsWaiting;   // re-queued requests held in its own input buffer
    bool ignored;      // suspended by the core: its requests are held
    // The reply being passed through the output queue: its size and the bytes of it still
    // to come in later buffers.
    std::uint32_t replySize;
    std::uint32_t bytesRemaining;
    XID drawableCache[LbxResourceCacheSize];
    XID gcCache[LbxResourceCacheSize];
    std::uint8_t *textScratch; // rebuilt text requests
    int textScratchSize;
    // A large request being assembled (LbxBeginLargeRequest) or just handed over.
    std::uint8_t *largeData;
    std::uint64_t largeCount;    // bytes held
    std::uint64_t largeExpected; // bytes announced; 0: no assembly open
    std::uint8_t *largeDone;     // an assembled request being dispatched, freed at next read
    LbxLargeRefusal largeRefusal;
    // The first bytes of the request the large request's pieces carry, as they came: its
    // error names that request.
    std::uint8_t largeHead[4];
    std::uint8_t largeHeadBytes;
    // The proxy asked for its end (LbxCloseClient): its close event is not held.
    bool closeAsked;
    // The link's own client only: its requests held while the core has it suspended, in
    // arrival order, each as its byte length (32 bits) and its bytes. Its input is the link's,
    // which is read on meanwhile (the value it waits for comes there), so they are kept apart.
    std::uint8_t *ownHeld;
    long ownHeldSize;  // of the block
    long ownHeldStart; // the first record
    long ownHeldEnd;   // behind the last
    long ownHeldTaken; // the first record's size while it is the request being run, else 0
    int ownHeldRun;    // held requests run since its turn last ended for the others
    // Counted requests of the link's own client run while it was held (a new client, a
    // client's close), in front of held ones that came before them: its sequence number
    // takes them in once the held ones have run.
    std::uint32_t ownSequenceOwed;
};

// A tag given to a proxy (its reply, or the tag of a value it set, written to the link). Until
// the proxy answers something sent after it, the server cannot tell whether the proxy has taken
// the tag in (and given older ones up to make room).
struct LbxTagGrant {
    std::uint32_t tid;
    std::uint64_t serial; // the proxy's grant count at the grant
};
// The grants a proxy may have outstanding that are tracked one by one.
constexpr int LbxTrackedTagGrants = 256;

// The last motion event sent to a proxy, for motion deltas.
struct LbxMotionRecord {
    bool valid;
    bool swapped; // its identity fields are stored in the other byte order
    std::uint8_t detail;
    std::uint16_t sequenceNumber;
    std::uint32_t time;
    std::uint32_t root;
    std::uint32_t event;
    std::uint32_t child;
    std::int16_t rootX;
    std::int16_t rootY;
    std::int16_t eventX;
    std::int16_t eventY;
    std::uint16_t state;
    std::uint8_t sameScreen;
};

struct LbxProxy {
    LbxProxy *next;
    LbxClient *lbxClients[LbxMaximumProxyClients]; // slot 0: the link's own client
    LbxClient *curRecv;                            // announced by the last LbxSwitch, or null
    LbxClient *curDix;                             // whose read routine currently owns the socket
    SOCKET fd;                                     // the link's socket
    int pid;                                       // 1 to LbxMaximumProxies
    std::uint32_t serial;                          // the serial counter at creation
    int numClients;
    int maxIndex;     // highest slot in use
    int grabClient;   // the server-grab client announced by LbxListenToOne; 0 when none
    void *compHandle; // the stream layer's handle; null: not stream-compressed
    bool dosquishing;
    bool useTags;           // negotiated: without tags every tag-cached reply carries its data
    std::uint64_t tagBytes; // the data of the tags this proxy holds, as the server counts it
    std::uint64_t tagCount; // those tags
    // The most tag data the proxy has been seen to keep at once (see LbxProxyTakesTag).
    std::uint64_t tagShown;
    // Tags it was given that it may not have taken in yet, oldest first (see LbxTagGrant).
    std::uint64_t tagGrantSerial; // grants made to it so far
    LbxTagGrant tagGrants[LbxTrackedTagGrants];
    int tagGrantCount;
    // The newest grant the list had no room for; 0: none.
    std::uint64_t untrackedGrantsThrough;
    LbxDeltaCache indeltas;     // requests from the proxy
    LbxDeltaCache outdeltas;    // replies and events to it
    int tempBufferSize;         // of each of the three scratch buffers
    std::uint8_t *tempDeltaBuf; // a rebuilt delta request
    std::uint8_t *tempJoinBuf;  // a reply split across output buffers, joined
    std::uint8_t *tempEventBuf; // an encoded delta event
    OutputBuffer *outputQueue;  // first of the queue, null when empty
    OutputBuffer *outputQueueTail;
    std::uint32_t curSwitchedId; // client id of the last switch event queued
    LbxStreamOps streamOpts;
    int numBitmapCompMethods;
    std::uint8_t bitmapCompMethods[LbxMaximumOfferedMethods];
    int numPixmapCompMethods;
    void *grabbedCmaps; // the colormaps this proxy holds (colormap grabs)
    std::uint32_t motionAllowed;
    LbxMotionRecord lastMotion;
    char identification[64]; // the link's peer, for audit lines of its clients
    // While a large request arrives in pieces: until when (steady clock, microseconds; 0:
    // not gathering) the wait leaves the link's socket alone so that its pieces gather.
    std::int64_t gatherUntil;
    // The bytes of a refused request (one longer than the server takes) still to be dropped
    // from the link's input as they come.
    std::uint64_t discardBytes;
    // When the discard last dropped bytes (steady clock, microseconds).
    std::int64_t discardProgressAt;
    // The client the last LbxSwitch named is gone: what the link brings until the next
    // LbxSwitch is that client's and is dropped.
    bool strayInput;
    LbxEndedClient strayClient; // whose it is
    // The proxy's clients that ended, newest last in a ring: the proxy may still switch to one
    // and send what it had for it before it learnt of the end, which is dropped as the input
    // of a gone client. (A switch finds a live client that took an ended id again before it
    // looks here.)
    LbxEndedClient endedClients[LbxMaximumProxyClients];
    int endedNext; // the ring's next entry to fill
    // Close events of clients the server ended, held while the proxy may still send their
    // requests.
    LbxHeldClose heldCloses[LbxMaximumProxyClients];
    int heldCloseCount;
    // When the link last brought a piece of any large request (steady clock, microseconds).
    std::int64_t largeProgressAt;
};

// The extension's numbers for this generation.
extern int LbxReqCode;
extern int LbxEventCode;
extern int LbxErrorCode;
// The proxies, newest first.
extern LbxProxy *LbxProxyList;

// The extension's error for a request from a client that is not on a link (or not the one
// the request needs).
[[nodiscard]] int LbxBadClient();
// The link client record of a core client, or null when it is not on a link.
[[nodiscard]] LbxClient *LbxClientOf(ClientPtr client);
// Whether the link client's byte order differs from this client's.
[[nodiscard]] bool LbxLinkOrderDiffers(const LbxProxy *proxy, ClientPtr client);
// The link's own client (slot 0), or null once it is gone.
[[nodiscard]] ClientPtr LbxLinkClient(const LbxProxy *proxy);

// Records and lifetime (extension.cpp).
[[nodiscard]] LbxClient *LbxAddClient(LbxProxy *proxy, ClientPtr client, std::uint32_t id);
void LbxRemoveClient(LbxClient *lbxClient);
void LbxEndProxy(LbxProxy *proxy);
void LbxDisposeProxy(LbxProxy *proxy);
// The close routine of links and proxied clients.
void LbxCloseClientConnection(ClientPtr client);
// The request tables and dispatchers.
int LbxDispatchRequest(ClientPtr client);
int LbxDispatchSwappedRequest(ClientPtr client);
extern RequestProc LbxProxiedInitialVector[3];
int LbxAcceptProxiedClient(ClientPtr client);
// Sends the set-up answer of a proxied client (refused with reason, else the change block);
// returns the client's exception word.
int LbxWriteSetupChange(ClientPtr client, const char *reason);
// Sends a 32-byte LBX event to the link client and forces the proxy's output.
void LbxSendLinkEvent(LbxProxy *proxy, void *event);
// Tells the proxy that its client with the id ended (nothing once the link's client is gone).
void LbxSendCloseEvent(LbxProxy *proxy, std::uint32_t id);

// Request input (input.cpp).
int LbxReadLinkRequest(ClientPtr client);
void LbxBindLinkInput(LbxClient *lbxClient, bool pending);
void LbxMarkLinkReadable(ClientPtr client);
// Before the wait: a link gathering the rest of a large request is left out of the sockets
// waited on (and the wait ends when its gathering time is over); a link dropping a refused
// request is read again when the time that discard may stall is up.
void LbxGatherBeforeWait(LbxProxy *proxy, timeval **timeout, void *readySockets);
void LbxPrimeStreamInput(ClientPtr client, LbxProxy *proxy);
// Appends bytes to the client's own input buffer: 1, or 0 when memory is short.
[[nodiscard]] int LbxAppendClientInput(ClientPtr client, const void *data, int count);
void LbxQueueInputSwitch(LbxClient *lbxClient);
// Keeps a request of the link's own client among its held ones: last, or first (a request it
// ran that waits again, put back in front of those that came after it). False when memory is
// short.
[[nodiscard]] bool LbxHoldLinkRequest(LbxClient *lbxClient, const std::uint8_t *request,
                                      long bytes, bool first);
// A resumed client with held requests gets its turn on the link again; nothing is counted.
void LbxResumeLinkInput(LbxClient *lbxClient);
int ProcLbxSwitch(ClientPtr client);
int ProcLbxBeginLargeRequest(ClientPtr client);
int ProcLbxLargeRequestData(ClientPtr client);
int ProcLbxEndLargeRequest(ClientPtr client);
// Frees a client's large-request state (a refusal in progress included).
void LbxFreeLargeRequest(LbxClient *lbxClient);
// At the end of a proxied client the server ended (not one the proxy closed): true when its
// close event is held (see LbxHeldClose); it is then recorded as held.
[[nodiscard]] bool LbxHoldCloseEvent(LbxClient *lbxClient);
// A client the proxy takes the id of an ended one for: that id's held close is forgotten.
void LbxForgetHeldClose(LbxProxy *proxy, std::uint32_t id);
// Whether the fields of the request the client's input brings now are in the other byte order
// than the server's: those of the client it is for.
[[nodiscard]] bool LbxInputFieldsSwapped(const LbxClient *lbxClient);

// Output queue (output.cpp).
int LbxFlushClientOutput(ClientPtr client, ClientConnection *connection, const void *extra,
                         int extraCount);
void LbxPushClientOutput(LbxProxy *proxy);
[[nodiscard]] bool LbxQueueReencoded(LbxProxy *proxy, ClientPtr client, OutputBuffer *buffer);
int LbxQueueClientOutput(ClientPtr client, ClientConnection *connection, const void *data,
                         int count, bool raw);
// Writes count bytes on the link: bytes written (0 or more), or -1 on a hard error.
[[nodiscard]] long LbxWriteBuffer(LbxProxy *proxy, const std::uint8_t *data, long count);
void LbxFreeOutputQueue(LbxProxy *proxy);

// Output re-encoding (reencode.cpp).
void LbxZeroReplyPads(struct CallbackListRec **list, void *data, void *callData);
// Rewrites a client's output buffer in place; may change *count and *previousCount.
void LbxRewriteOutput(LbxClient *lbxClient, std::uint8_t *previous, long *previousCount,
                      std::uint8_t *data, long *count);
// The delta event for message (length bytes) written to out: its length, or 0 when not
// encoded. The message is stored in the output cache either way.
int LbxDeltaEncodeMessage(LbxProxy *proxy, const std::uint8_t *message, int length,
                          std::uint8_t *out);
// Squishes a 32-byte core event in place: the bytes dropped from its front.
int LbxCompactEvent(std::uint8_t *event);
void LbxAddMotionAllowance(LbxProxy *proxy, std::uint32_t count);
