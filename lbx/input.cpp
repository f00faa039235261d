// Request input on a proxy link: one socket, many clients. The read routine of every client on
// a link takes the next request from the link's input and hands it to the client LbxSwitch
// named, expanding delta requests, assembling large ones and holding the requests of clients
// that may not run yet in their own input buffers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/client.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/extension.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "core/work_queue.h"
#include "lbx/property.h"
#include "lbx/protocol.h"
#include "lbx/proxy.h"
#include "os/alloc.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/log.h"
#include "os/wait.h"
#include "wire/header.h"

using namespace lbx_protocol;

namespace {

// The cacheable LBX requests by minor opcode: the proxy's input mirror keeps exactly these.
constexpr bool LbxDeltaCacheableMinors[LbxNumberReqs] = {
    false, false, true,  false, false, true,  true,  false, true,  false, // 0-9
    true,  false, true,  true,  true,  true,  true,  true,  true,  true,  // 10-19
    true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  // 20-29
    true,  true,  false, true,  true,  false, false, false, false, true,  // 30-39
    true,  true,  true,  true,                                            // 40-43
};

// A client on a link may not take requests while another client holds the server grab
// (the link's own client always may), nor while the core has it suspended.
bool LbxClientBlocked(const LbxClient *lbxClient) {
    if (lbxClient->ignored) {
        return true;
    }
    return GrabbingClient != 0 && GrabbingClient != lbxClient->client->index && lbxClient->id != 0;
}

bool Usable(const LbxClient *lbxClient) {
    return lbxClient != nullptr && !lbxClient->client->clientGone;
}

bool LbxAwaitUnblock(ClientPtr client, void *) {
    LbxClient *lbxClient = LbxClientOf(client);
    if (client->clientGone || lbxClient == nullptr) {
        return true;
    }
    if (LbxClientBlocked(lbxClient)) {
        return false;
    }
    LbxProxy *proxy = lbxClient->proxy;
    LbxClient *reading = proxy->curDix;
    if (reading != nullptr && reading != lbxClient && reading->reqsWaiting > 0 &&
        !LbxClientBlocked(reading)) {
        return false;
    }
    lbxClient->inputBlocked = false;
    LbxBindLinkInput(lbxClient, true);
    proxy->curDix = lbxClient;
    return true;
}

bool LbxAwaitGrabEnd(ClientPtr client, void *) {
    LbxClient *lbxClient = LbxClientOf(client);
    if (client->clientGone || lbxClient == nullptr) {
        return true;
    }
    if (GrabbingClient != 0) {
        return false;
    }
    LbxProxy *proxy = lbxClient->proxy;
    proxy->grabClient = 0;
    xLbxListenToAllEvent event{};
    event.type = static_cast<std::uint8_t>(LbxEventCode);
    event.lbxType = LbxListenToAll;
    event.sequenceNumber = static_cast<std::uint16_t>(client->sequence);
    LbxSendLinkEvent(proxy, &event);
    return true;
}

// Tells the link a server grab began: whose requests alone the server takes now.
void AnnounceServerGrab(LbxProxy *proxy, ClientPtr link) {
    xLbxListenToOneEvent event{};
    event.type = static_cast<std::uint8_t>(LbxEventCode);
    event.lbxType = LbxListenToOne;
    event.sequenceNumber = static_cast<std::uint16_t>(link->sequence);
    event.client = 0xFFFFFFFF;
    for (int slot = 0; slot <= proxy->maxIndex; ++slot) {
        LbxClient *candidate = proxy->lbxClients[slot];
        if (candidate != nullptr && candidate->client->index == GrabbingClient) {
            event.client = candidate->id;
        }
    }
    if (proxy->grabClient == 0) {
        (void)QueueWorkProc(LbxAwaitGrabEnd, link, nullptr);
    }
    proxy->grabClient = GrabbingClient;
    LbxSendLinkEvent(proxy, &event);
}

// Switches the link's input to the client with the id; false when the proxy has none.
bool LbxSwitchTo(LbxProxy *proxy, std::uint32_t id) {
    proxy->strayInput = false;
    LbxClient *link = proxy->lbxClients[0];
    for (int slot = 0; slot <= proxy->maxIndex; ++slot) {
        LbxClient *candidate = proxy->lbxClients[slot];
        if (candidate != nullptr && candidate->id == id) {
            proxy->curRecv = candidate;
            LbxClient *bound = Usable(candidate) ? candidate : link;
            if (bound != nullptr) {
                LbxBindLinkInput(bound, false);
            }
            proxy->curDix = bound;
            return true;
        }
    }
    proxy->curRecv = nullptr;
    if (link != nullptr) {
        LbxBindLinkInput(link, false);
        proxy->curDix = link;
    }
    // A client that ended: what follows is what the proxy still had for it. (The newest
    // entry of an id counts: a later client with the id may have had the other byte order.)
    for (int back = 1; back <= LbxMaximumProxyClients && id != 0; ++back) {
        const LbxEndedClient &ended =
            proxy->endedClients[(proxy->endedNext - back + LbxMaximumProxyClients) %
                                LbxMaximumProxyClients];
        if (ended.id == id) {
            proxy->strayInput = true;
            proxy->strayClient = ended;
            break;
        }
    }
    return false;
}

// The delta request at the link's current request, rebuilt from the input mirror into the
// scratch buffer: its byte length, or -1 when it names what the cache does not hold (nothing
// in the cache changes then).
long LbxExpandDeltaRequest(ClientPtr client, ClientPtr link, long length) {
    LbxProxy *proxy = LbxClientOf(client)->proxy;
    LbxDeltaCache *cache = &proxy->indeltas;
    xLbxDeltaReq request;
    if (length < static_cast<long>(sizeof request) || cache->entryCount == 0) {
        return -1;
    }
    std::memcpy(&request, link->requestBuffer, sizeof request);
    const long needed = static_cast<long>(sizeof request) + 2L * request.diffs;
    if (needed > length || request.cindex >= cache->entryCount) {
        return -1;
    }
    const int entryLength = cache->entries[request.cindex].length;
    if (entryLength == 0) {
        return -1;
    }
    LbxDeltaPair pairs[255];
    std::memcpy(pairs, link->requestBuffer + sizeof request, 2 * std::size_t{request.diffs});
    for (int i = 0; i < request.diffs; ++i) {
        if (pairs[i].offset >= entryLength) {
            return -1;
        }
    }
    std::uint8_t *rebuilt = nullptr;
    const int rebuiltLength = LbxDeltaDecode(cache, pairs, request.diffs, request.cindex, &rebuilt);
    std::memcpy(proxy->tempDeltaBuf, rebuilt, static_cast<std::size_t>(rebuiltLength));
    client->requestBuffer = proxy->tempDeltaBuf;
    client->req_len = static_cast<std::uint32_t>(rebuiltLength / 4);
    return rebuiltLength;
}

// A malformed delta request: the link client hears of it, the link goes on.
void RefuseDeltaRequest(LbxProxy *proxy, ClientPtr link) {
    xError error{};
    error.type = 0;
    error.errorCode = BadValue;
    error.sequenceNumber = static_cast<std::uint16_t>(link->sequence);
    error.minorCode = X_LbxDelta;
    error.majorCode = static_cast<std::uint8_t>(LbxReqCode);
    if (link->swapped) {
        error.sequenceNumber = ByteSwap16(error.sequenceNumber);
        error.minorCode = ByteSwap16(error.minorCode);
    }
    (void)WriteClientOutput(link, sizeof error, &error);
    LbxPushClientOutput(proxy);
}

// The length of a request assembled from pieces, taken as the reader takes a request's
// length: a 16-bit length of 0 starts a big request (of a client that enabled big requests),
// whose 32-bit length word is taken out so that the handler sees an ordinary 4-byte header
// and then the data; an LbxTagData may be taken by its value's length instead. Its length
// must be the size assembled. A length that disagrees, or the big form from a client that did
// not enable big requests, leaves the request a length of 0, which its handler refuses with
// BadLength as it refuses any request of that length. Returns the byte length of the request
// now current.
long TakeAssembledLength(ClientPtr client, std::uint8_t *block, std::uint64_t bytes) {
    client->requestBuffer = block;
    client->req_len = 0;
    const auto header = wire::header::Request::Read(block);
    const std::uint16_t units = client->swapped ? ByteSwap16(header.length) : header.length;
    if (units != 0 || !client->big_requests) {
        long needed = 0;
        if (std::uint64_t{units} * 4 == bytes ||
            LbxFramedRequestBytes(client, block, static_cast<long>(bytes), &needed) ==
                static_cast<long>(bytes)) {
            client->req_len = static_cast<std::uint32_t>(bytes / 4);
        }
        return static_cast<long>(bytes);
    }
    constexpr long extra = wire::header::BigRequest::kSize - wire::header::Request::kSize;
    if (bytes < wire::header::BigRequest::kSize) {
        return static_cast<long>(bytes);
    }
    const auto big = wire::header::BigRequest::Read(block);
    const std::uint32_t bigUnits = client->swapped ? ByteSwap32(big.length) : big.length;
    if (std::uint64_t{bigUnits} * 4 != bytes) {
        return static_cast<long>(bytes);
    }
    std::memmove(block + extra, block, wire::header::Request::kSize);
    client->requestBuffer = block + extra;
    client->req_len = bigUnits - extra / 4;
    return static_cast<long>(bytes) - extra;
}

// Drops what has been assembled of the client's large request; its refusal state stays.
void DropLargeData(LbxClient *lbxClient) {
    ServerFree(lbxClient->largeData);
    lbxClient->largeData = nullptr;
    lbxClient->largeCount = 0;
    lbxClient->largeExpected = 0;
}

// The end of a large request (its own data, if any, is the last chunk): the assembled request
// becomes the client's current one and its length is returned; when it does not complete the
// announced length, the assembly is dropped and the end request itself goes on (it fails).
// assembled (when given): set when the request now current is the assembled one.
long LbxFinishLargeAssembly(LbxClient *lbxClient, long endLength, bool *assembled = nullptr) {
    ClientPtr client = lbxClient->client;
    if (assembled != nullptr) {
        *assembled = false;
    }
    if (lbxClient->largeExpected == 0) {
        return endLength;
    }
    const std::uint64_t chunk = endLength > 4 ? static_cast<std::uint64_t>(endLength - 4) : 0;
    if (lbxClient->largeCount + chunk != lbxClient->largeExpected) {
        // Short of its announced length: the end request goes on and answers the refusal.
        DropLargeData(lbxClient);
        lbxClient->largeRefusal = LbxLargeRefusal::Pending;
        return endLength;
    }
    std::memcpy(lbxClient->largeData + lbxClient->largeCount, client->requestBuffer + 4, chunk);
    lbxClient->largeDone = lbxClient->largeData;
    const std::uint64_t bytes = lbxClient->largeExpected;
    lbxClient->largeData = nullptr;
    lbxClient->largeCount = 0;
    lbxClient->largeExpected = 0;
    if (assembled != nullptr) {
        *assembled = true;
    }
    return TakeAssembledLength(client, lbxClient->largeDone, bytes);
}

// A request this much short of whole, whose last read brought less than a trickle's worth of
// it, waits for its pieces to gather rather than waking the server for each: a proxy sends a
// large request as it compresses it, in packets of a few bytes each, and a wake per packet
// costs the server many times the request's own work. A link that brings more per read is
// fast enough to be read as it comes (gathering would only delay it).
constexpr long LbxGatherMinimumBytes = 1024;
constexpr long LbxGatherTrickleBytes = 4096;
// How long the link's socket is left alone while a request gathers: its rest is read then,
// gathered or not, and the next piece begins another such time.
constexpr std::int64_t LbxGatherMicroseconds = 1000;

std::int64_t SteadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A refused request's bytes are dropped as they come, on the word of its length field. When
// that length was wrong (a proxy that spoilt it), the bytes it announces never come and the
// link, whose every later byte the discard would take, serves nobody again. A discard that
// drops nothing for this long ends the link.
constexpr std::int64_t LbxDiscardStallSeconds = 10;
constexpr std::int64_t LbxDiscardStallMicroseconds = LbxDiscardStallSeconds * 1000000;

// The most bytes of a refused request dropped in one turn of the link.
constexpr std::uint64_t LbxDiscardBytesPerTurn = 1 << 20;
// The most requests of the link held for their clients or dropped in one turn.
constexpr int LbxLinkRequestsPerTurn = 64;

void NoteStrayRequest(LbxProxy *proxy, const std::uint8_t *request);

// Drops what has come of the refused request; as DiscardClientInput answers, but -1 also
// when the discard has stalled past its limit (the link is to end: that is logged here).
int DiscardRefusedInput(LbxProxy *proxy, ClientPtr link) {
    const std::uint64_t before = proxy->discardBytes;
    // At most a turn's share: the other clients are served between the shares.
    std::uint64_t share = std::min(before, LbxDiscardBytesPerTurn);
    int dropped = DiscardClientInput(link, &share);
    proxy->discardBytes = before - std::min(before, LbxDiscardBytesPerTurn) + share;
    if (dropped > 0 && proxy->discardBytes > 0) {
        SocketSetAdd(ClientsWithPendingInput, proxy->fd);
        YieldClientTurn();
        dropped = 0;
    }
    const std::int64_t now = SteadyMicroseconds();
    if (proxy->discardBytes != before) {
        // A request too long for the server is a large request too: the proxy is sending it
        // (for an ended client, whose it is, when the request ended it).
        proxy->discardProgressAt = now;
        proxy->largeProgressAt = now;
        if (proxy->strayInput) {
            NoteStrayRequest(proxy, nullptr);
        }
    }
    if (dropped == 0 && now - proxy->discardProgressAt >= LbxDiscardStallMicroseconds) {
        LogPrintf("LBX: proxy %d sent none of the %llu bytes still owed of a refused request "
                  "for %lld s: the link is closed\n",
                  proxy->pid, static_cast<unsigned long long>(proxy->discardBytes),
                  static_cast<long long>(LbxDiscardStallSeconds));
        return -1;
    }
    return dropped;
}

// After a read of the link (heldBefore: the bytes of the begun request held before it): a
// request left far from whole by a trickle begins a gathering time, and one still far from
// whole after a gathering time (however much that brought) begins another; anything else ends
// it.
void GatherLinkInput(LbxProxy *proxy, ClientPtr link, long length, long heldBefore) {
    const bool gathered = proxy->gatherUntil != 0;
    proxy->gatherUntil = 0;
    long held = 0;
    if (length == 0 && proxy->compHandle != nullptr &&
        ClientInputMissingBytes(link, &held) >= LbxGatherMinimumBytes &&
        (gathered || held - heldBefore < LbxGatherTrickleBytes)) {
        proxy->gatherUntil = SteadyMicroseconds() + LbxGatherMicroseconds;
    }
}

// The link itself failed (the proxy closed it, the socket broke or its input was bad): it
// ends now with every client on it, as when it fails reading for itself. Closing only the
// reading client would leave the link until the next wait, and a connection accepted there
// would be dropped by the reset the link's close then brings. The close ends the reading
// client too (it may be freed): the turn ends without another look at it.
int LbxLinkFailed(ClientPtr client, ClientPtr link) {
    if (client == link) {
        return -1;
    }
    ShutdownClient(link);
    return 0;
}

// How long a close event waits, at most, for the rest of the large requests of the link: a
// proxy that sends nothing more of them (or of its ended client's, or nothing at all of a
// client that may have been writing one) for this long is told of the end anyway.
constexpr std::int64_t LbxHeldCloseMicroseconds = LbxDiscardStallMicroseconds;
// How long the close of a client the server ended waits, at least, after the client ended and
// after the last piece of any large request on the link: a proxy reads a client's large
// request whole before it sends the request's start, and one told of the client's end while it
// still reads or sends it fails. Nothing on the link shows that reading, which lasts as long as
// the client takes to write the request (several 4 MiB requests written at once took over 2 s
// under load): the close of a client that may have been writing one also waits until the
// proxy has sent something of it since its end. A late close costs nothing but the wait, a
// proxy that fails loses all its clients.
constexpr std::int64_t LbxCloseSettleMicroseconds = 2000000;

bool IsLbxRequest(const std::uint8_t *request, int minor) {
    const auto header = wire::header::Request::Read(request);
    return LbxReqCode != 0 && header.major_opcode == LbxReqCode && header.data == minor;
}

bool IsLargeRequestPart(const std::uint8_t *request) {
    return IsLbxRequest(request, X_LbxBeginLargeRequest) ||
           IsLbxRequest(request, X_LbxLargeRequestData) ||
           IsLbxRequest(request, X_LbxEndLargeRequest);
}

bool LargeRequestOpen(const LbxClient *lbxClient);

// Whether a large request of any client of the link is open (a refused plain request whose
// bytes still come counts as one): the proxy is sending it, and a close then may cut in.
bool LinkLargeRequestOpen(const LbxProxy *proxy) {
    if (proxy->discardBytes > 0) {
        return true;
    }
    // (The link's own input is the link's: only its own assembly counts for its client.)
    if (const LbxClient *link = proxy->lbxClients[0];
        link != nullptr &&
        (link->largeExpected != 0 || link->largeRefusal != LbxLargeRefusal::None)) {
        return true;
    }
    for (int slot = 1; slot <= proxy->maxIndex; ++slot) {
        const LbxClient *lbxClient = proxy->lbxClients[slot];
        if (lbxClient != nullptr && !lbxClient->client->clientGone && LargeRequestOpen(lbxClient)) {
            return true;
        }
    }
    return std::any_of(proxy->heldCloses, proxy->heldCloses + proxy->heldCloseCount,
                       [](const LbxHeldClose &held) { return held.open; });
}

// Whether everything the link has sent has been read: no request, whole or begun, waits in its
// input, its socket has no bytes and its stream holds none.
bool LinkInputRead(const LbxProxy *proxy) {
    ClientPtr link = LbxLinkClient(proxy);
    if (link == nullptr || link->clientGone) {
        return true;
    }
    if (ClientInputHasWholeRequest(link) || ClientInputMissingBytes(link) > 0) {
        return false;
    }
    u_long waiting = 0;
    if (ioctlsocket(proxy->fd, static_cast<LONG>(FIONREAD), &waiting) == 0 && waiting > 0) {
        return false;
    }
    return proxy->compHandle == nullptr || proxy->streamOpts.inputPending == nullptr ||
           !proxy->streamOpts.inputPending(proxy->compHandle);
}

// Why a held close is sent.
enum class LbxCloseRule {
    ProxyClosed,   // the proxy asked for the client's end itself
    Settled,       // the link's input is read and its large requests settled
    ClientStalled, // the client's large request brought nothing for the limit
    LinkStalled,   // the link's large requests or input brought nothing for the limit
    Unheard,       // the proxy sent nothing of the client for the limit
};

// Seconds from then to now, for a log line ("never" when then is 0).
void FormatSecondsSince(char *text, std::size_t size, std::int64_t then, std::int64_t now) {
    if (then == 0) {
        std::snprintf(text, size, "never");
    } else {
        std::snprintf(text, size, "%.2f s ago", static_cast<double>(now - then) / 1e6);
    }
}

// The log line of a held close sent: its rule and the times that rule weighed.
void LogHeldCloseRelease(const LbxProxy *proxy, const LbxHeldClose &held, LbxCloseRule rule) {
    static constexpr const char *rules[] = {
        "the proxy closed it",
        "the link settled",
        "its large request stalled for 10 s",
        "the link stalled for 10 s",
        "nothing of it came for 10 s",
    };
    const std::int64_t now = SteadyMicroseconds();
    char piece[32];
    char request[32];
    FormatSecondsSince(piece, sizeof piece, proxy->largeProgressAt, now);
    FormatSecondsSince(request, sizeof request, held.heard ? held.progressAt : 0, now);
    LogPrintf("LBX: the close of client %u of proxy %d is sent (%s) %.2f s after its end; the "
              "link's last large-request piece %s, its last request since its end %s%s\n",
              held.id, proxy->pid, rules[static_cast<int>(rule)],
              static_cast<double>(now - held.endedAt) / 1e6, piece, request,
              held.begunAfterEnd ? "; its large request began after its end" : "");
}

// Sends the close event held at that index, logging why.
void ReleaseHeldClose(LbxProxy *proxy, int index, LbxCloseRule rule) {
    const std::uint32_t id = proxy->heldCloses[index].id;
    LogHeldCloseRelease(proxy, proxy->heldCloses[index], rule);
    std::copy(proxy->heldCloses + index + 1, proxy->heldCloses + proxy->heldCloseCount,
              proxy->heldCloses + index);
    --proxy->heldCloseCount;
    LbxSendCloseEvent(proxy, id);
}

// A request the proxy still sent for an ended client whose close is held (a refused request
// too long for the server counts): a large request of it begins or ends, and the proxy is still
// sending; its LbxCloseClient (the proxy is done with it) is answered with the close at once,
// as a live client's is.
void NoteStrayRequest(LbxProxy *proxy, const std::uint8_t *request) {
    for (int index = 0; index < proxy->heldCloseCount; ++index) {
        LbxHeldClose &held = proxy->heldCloses[index];
        if (held.id != proxy->strayClient.id) {
            continue;
        }
        if (request != nullptr && IsLbxRequest(request, X_LbxCloseClient)) {
            ReleaseHeldClose(proxy, index, LbxCloseRule::ProxyClosed);
            return;
        }
        if (request != nullptr && IsLbxRequest(request, X_LbxBeginLargeRequest)) {
            held.open = true;
            held.begunAfterEnd = true;
        } else if (request != nullptr && IsLbxRequest(request, X_LbxEndLargeRequest)) {
            held.open = false;
        }
        held.heard = true;
        held.progressAt = SteadyMicroseconds();
        return;
    }
}

// Sends the held close events the proxy may hear of now: each once the link's input is read,
// no large request of the link is open, neither the link's large requests nor the ended client
// have brought anything for a settling time, and (for a client that may have been writing a
// large request, which the proxy reads whole before it sends any of it) the proxy has sent
// something of the client since its end; and each whose wait has stalled past its limit (its
// client's large request, or else the link's and the client's, brought nothing for that long).
// The wait ends in time for the next of these.
void ReleaseHeldCloses(LbxProxy *proxy, timeval **timeout) {
    if (proxy->heldCloseCount == 0) {
        return;
    }
    const bool quiet = !LinkLargeRequestOpen(proxy) && LinkInputRead(proxy);
    const std::int64_t now = SteadyMicroseconds();
    for (int index = 0; index < proxy->heldCloseCount;) {
        const LbxHeldClose &held = proxy->heldCloses[index];
        const std::int64_t quietSince = std::max(held.progressAt, proxy->largeProgressAt);
        const std::int64_t settled = quietSince + LbxCloseSettleMicroseconds - now;
        const bool settles = quiet && (held.heard || !held.bigRequests);
        if (settles && settled <= 0) {
            ReleaseHeldClose(proxy, index, LbxCloseRule::Settled);
            continue;
        }
        const std::int64_t progressAt = held.open ? held.progressAt : quietSince;
        std::int64_t left = progressAt + LbxHeldCloseMicroseconds - now;
        if (left > 0) {
            left = settles ? std::min(left, settled) : left;
            ShortenWaitTime(timeout, static_cast<std::uint32_t>((left + 999) / 1000));
            ++index;
            continue;
        }
        // (A quiet link past the limit leaves only a client the proxy sent nothing of.)
        ReleaseHeldClose(proxy, index,
                         held.open ? LbxCloseRule::ClientStalled
                         : quiet   ? LbxCloseRule::Unheard
                                   : LbxCloseRule::LinkStalled);
    }
}

// The log line of a proxied client ended for a request longer than the server takes.
void LogOversizedRequest(const LbxClient *lbxClient, std::uint64_t bytes) {
    LogPrintf("LBX: client %u of proxy %d sent a request of %llu bytes, longer than any the "
              "server reads (%ld): the client (resource base %#x) is closed\n",
              lbxClient->id, lbxClient->proxy->pid, static_cast<unsigned long long>(bytes),
              MaximumRequestBytes, static_cast<unsigned>(lbxClient->client->clientAsMask));
}

// The log line of a link ended for a request whose length the server cannot take; none when
// the link ended otherwise (its proxy went, or its socket failed).
void LogRefusedLength(const LbxProxy *proxy, ClientPtr link) {
    long held = 0;
    const std::uint8_t *request = ClientInputRefusedRequest(link, &held);
    if (request == nullptr) {
        return;
    }
    LbxTagDataLengths lengths{};
    if (!LbxReadTagDataLengths(link, request, held, &lengths)) {
        const auto big = wire::header::BigRequest::Read(request);
        LogPrintf("LBX: proxy %d sent a request whose big-request length (%u units) is less "
                  "than its header: the link is closed\n",
                  proxy->pid, link->swapped ? ByteSwap32(big.length) : big.length);
    } else if (lengths.units * 4 > static_cast<std::uint64_t>(MaximumRequestBytes)) {
        LogPrintf("LBX: proxy %d sent an LbxTagData of %u value bytes, longer than any request "
                  "the server reads (%ld): the link is closed\n",
                  proxy->pid, lengths.valueBytes, MaximumRequestBytes);
    } else {
        LogPrintf("LBX: proxy %d sent an LbxTagData of %u value bytes (%llu units) whose "
                  "request length says %u units: the link is closed\n",
                  proxy->pid, lengths.valueBytes, static_cast<unsigned long long>(lengths.units),
                  lengths.requestUnits);
    }
}

// A request on the link longer than the server takes from any client: it ends the client it
// belongs to, not the link, and its bytes are dropped as they come. Returns what the read
// routine returns (-1: the reading client is closed), or 1 when the request was a gone
// client's and the read goes on.
int RefuseOversizedRequest(LbxClient *lbxClient, ClientPtr link, std::uint64_t bytes) {
    LbxProxy *proxy = lbxClient->proxy;
    ClientPtr client = lbxClient->client;
    if (lbxClient->id == 0 && !proxy->strayInput) {
        LogPrintf("LBX: proxy %d sent a request of %llu bytes, longer than any the server "
                  "reads (%ld): the link is closed\n",
                  proxy->pid, static_cast<unsigned long long>(bytes), MaximumRequestBytes);
        return LbxLinkFailed(client, link);
    }
    proxy->discardBytes = bytes;
    proxy->discardProgressAt = SteadyMicroseconds();
    if (DiscardRefusedInput(proxy, link) < 0) {
        proxy->discardBytes = 0;
        return LbxLinkFailed(client, link);
    }
    if (proxy->strayInput) {
        NoteStrayRequest(proxy, nullptr);
        return proxy->discardBytes == 0 ? 1 : 0;
    }
    LogOversizedRequest(lbxClient, bytes);
    return -1;
}

// Whether a large request of the client is open as far as the link has brought it: begun at
// the server and not ended, or begun or ended by the requests held in its own input (those of
// a client that may not run yet, in arrival order).
bool LargeRequestOpen(const LbxClient *lbxClient) {
    bool open = lbxClient->largeExpected != 0 || lbxClient->largeRefusal != LbxLargeRefusal::None;
    ClientPtr client = lbxClient->client;
    const InputBuffer *buffer = client->osPrivate != nullptr ? client->osPrivate->input : nullptr;
    if (buffer == nullptr || client->clientState != ClientStateRunning) {
        return open;
    }
    const std::uint8_t *request = buffer->current + buffer->lastRequestLength;
    const std::uint8_t *end = buffer->data + buffer->byteCount;
    while (end - request >= static_cast<long>(wire::header::Request::kSize)) {
        const auto header = wire::header::Request::Read(request);
        std::uint64_t bytes = 4ULL * (client->swapped ? ByteSwap16(header.length) : header.length);
        if (bytes == 0 && client->big_requests &&
            end - request >= static_cast<long>(wire::header::BigRequest::kSize)) {
            const std::uint32_t units = wire::header::BigRequest::Read(request).length;
            bytes = 4ULL * (client->swapped ? ByteSwap32(units) : units);
        }
        if (bytes < wire::header::Request::kSize ||
            bytes > static_cast<std::uint64_t>(end - request)) {
            break;
        }
        if (LbxReqCode != 0 && header.major_opcode == LbxReqCode) {
            open = header.data == X_LbxBeginLargeRequest ||
                   (open && header.data != X_LbxEndLargeRequest);
        }
        request += bytes;
    }
    return open;
}

// Keeps the first bytes of the request a large request's pieces carry.
void NoteLargeHead(LbxClient *lbxClient, const std::uint8_t *data, std::uint64_t count) {
    for (std::uint64_t index = 0;
         index < count && lbxClient->largeHeadBytes < sizeof lbxClient->largeHead; ++index) {
        lbxClient->largeHead[lbxClient->largeHeadBytes++] = data[index];
    }
}

// The one error of a refused large request, BadAlloc, as one request of its client (the proxy
// counted it so): with that request's sequence number, and the major and minor opcodes of the
// request the pieces carry (of the LBX request at hand when none of it came). Called from the
// handler of an uncounted LBX request.
void AnswerRefusedLargeRequest(LbxClient *lbxClient) {
    ClientPtr client = lbxClient->client;
    ++client->sequence;
    unsigned major = RequestMajorOpcode(client);
    unsigned minor = MinorOpcodeOfRequest(client);
    if (lbxClient->largeHeadBytes > 0) {
        std::uint8_t head[sizeof lbxClient->largeHead] = {};
        std::memcpy(head, lbxClient->largeHead, lbxClient->largeHeadBytes);
        std::uint8_t *current = client->requestBuffer;
        client->requestBuffer = head;
        major = RequestMajorOpcode(client);
        minor = MinorOpcodeOfRequest(client);
        client->requestBuffer = current;
    }
    SendErrorToClient(client, major, minor, 0, BadAlloc);
    lbxClient->largeRefusal = LbxLargeRefusal::Answered;
}

// Held requests of the link's own client: each record is the request's byte length, then
// its bytes.
constexpr long LinkRecordHeader = sizeof(std::uint32_t);

// The held request the link's own client ran last is done with: it read on since.
void DropTakenLinkRequest(LbxClient *lbxClient) {
    lbxClient->ownHeldStart += lbxClient->ownHeldTaken;
    lbxClient->ownHeldTaken = 0;
    if (lbxClient->ownHeldStart == lbxClient->ownHeldEnd) {
        lbxClient->ownHeldStart = 0;
        lbxClient->ownHeldEnd = 0;
    }
}

// The first held request of the link's own client made its current one: its byte length, or
// 0 when none is held.
long TakeHeldLinkRequest(LbxClient *lbxClient) {
    if (lbxClient->ownHeldEnd - lbxClient->ownHeldStart < LinkRecordHeader) {
        return 0;
    }
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, lbxClient->ownHeld + lbxClient->ownHeldStart, sizeof bytes);
    ClientPtr client = lbxClient->client;
    client->requestBuffer = lbxClient->ownHeld + lbxClient->ownHeldStart + LinkRecordHeader;
    client->req_len = bytes / 4;
    lbxClient->ownHeldTaken = LinkRecordHeader + static_cast<long>(bytes);
    if (lbxClient->ownHeldStart + lbxClient->ownHeldTaken < lbxClient->ownHeldEnd) {
        // The next held one is served without waiting for the socket.
        SocketSetAdd(ClientsWithPendingInput, lbxClient->proxy->fd);
    }
    return static_cast<long>(bytes);
}

// Whether a request the link brings for its own client while the core has that client
// suspended is taken at once rather than held: what the client may be waiting for (the value
// a tag names, in a request of its own or assembled from large-request pieces), what only
// keeps the link's state (a given-up tag, motion allowance), and what the link's later bytes
// are read by (a new client, whose requests follow; a client's close, whose id may come
// again), none of it answered. Everything else waits, in order, for the client to run again.
// counted: set when the request counts in the client's sequence.
bool TakenWhileLinkHeld(const std::uint8_t *request, bool assembled, bool *counted) {
    *counted = false;
    const auto header = wire::header::Request::Read(request);
    if (LbxReqCode == 0 || header.major_opcode != LbxReqCode) {
        return false;
    }
    switch (header.data) {
    case X_LbxNewClient:
    case X_LbxCloseClient:
        *counted = true;
        return true;
    case X_LbxTagData:
    case X_LbxInvalidateTag:
    case X_LbxAllowMotion:
    case X_LbxBeginLargeRequest:
    case X_LbxLargeRequestData:
        return true;
    case X_LbxEndLargeRequest:
        // One that completed no assembly goes on as itself (it answers its refusal).
        return !assembled;
    default:
        return false;
    }
}

} // namespace

bool LbxHoldLinkRequest(LbxClient *lbxClient, const std::uint8_t *request, long bytes,
                        bool first) {
    if (first && lbxClient->ownHeldTaken == LinkRecordHeader + bytes &&
        request == lbxClient->ownHeld + lbxClient->ownHeldStart + LinkRecordHeader) {
        // The held request it ran waits again, as it stands (swapped back in place).
        lbxClient->ownHeldTaken = 0;
        return true;
    }
    if (first) {
        // It stands for the held one it ran, now in another form (an assembled request).
        DropTakenLinkRequest(lbxClient);
    }
    if (bytes < 0 || static_cast<std::uint64_t>(bytes) > UINT32_MAX) {
        return false;
    }
    const auto length = static_cast<std::uint32_t>(bytes);
    const long record = LinkRecordHeader + bytes;
    const long held = lbxClient->ownHeldEnd - lbxClient->ownHeldStart;
    if (!first && lbxClient->ownHeldEnd + record <= lbxClient->ownHeldSize) {
        std::memcpy(lbxClient->ownHeld + lbxClient->ownHeldEnd, &length, sizeof length);
        std::memcpy(lbxClient->ownHeld + lbxClient->ownHeldEnd + LinkRecordHeader, request,
                    static_cast<std::size_t>(bytes));
        lbxClient->ownHeldEnd += record;
        return true;
    }
    // A new block: grown by half at least (held requests come one by one), the records moved
    // to its start. The request is copied before the old block goes (it may lie in it).
    const long size = held + record <= lbxClient->ownHeldSize
                          ? lbxClient->ownHeldSize
                          : std::max({held + record,
                                      lbxClient->ownHeldSize + lbxClient->ownHeldSize / 2,
                                      static_cast<long>(BufferSize)});
    auto *block = static_cast<std::uint8_t *>(ServerAlloc(size));
    if (block == nullptr) {
        return false;
    }
    long at = 0;
    auto put = [&] {
        std::memcpy(block + at, &length, sizeof length);
        std::memcpy(block + at + LinkRecordHeader, request, static_cast<std::size_t>(bytes));
        at += record;
    };
    if (first) {
        put();
    }
    if (held > 0) {
        std::memcpy(block + at, lbxClient->ownHeld + lbxClient->ownHeldStart,
                    static_cast<std::size_t>(held));
        at += held;
    }
    if (!first) {
        put();
    }
    ServerFree(lbxClient->ownHeld);
    lbxClient->ownHeld = block;
    lbxClient->ownHeldSize = size;
    lbxClient->ownHeldStart = 0;
    lbxClient->ownHeldEnd = at;
    return true;
}

void LbxFreeLargeRequest(LbxClient *lbxClient) {
    DropLargeData(lbxClient);
    ServerFree(lbxClient->largeDone);
    lbxClient->largeDone = nullptr;
    lbxClient->largeRefusal = LbxLargeRefusal::None;
    lbxClient->largeHeadBytes = 0;
}

int LbxReadLinkRequest(ClientPtr client) {
    LbxClient *lbxClient = LbxClientOf(client);
    if (lbxClient == nullptr) {
        return ReadClientRequestStandard(client);
    }
    LbxProxy *proxy = lbxClient->proxy;
    ClientPtr link = LbxLinkClient(proxy);
    if (link == nullptr) {
        return -1;
    }
    // The assembled large request handed over last time has been dispatched, and so has the
    // held request of the link's own client.
    ServerFree(lbxClient->largeDone);
    lbxClient->largeDone = nullptr;
    DropTakenLinkRequest(lbxClient);
    if (lbxClient->ownSequenceOwed != 0 && !lbxClient->ignored &&
        lbxClient->ownHeldEnd == lbxClient->ownHeldStart) {
        // Its held requests have run with the numbers they came with: the counted ones run
        // while it was held take theirs now.
        client->sequence += lbxClient->ownSequenceOwed;
        lbxClient->ownSequenceOwed = 0;
    }

    if (GrabbingClient != 0 && GrabbingClient != proxy->grabClient) {
        AnnounceServerGrab(proxy, link);
    }

    if (lbxClient->id == 0 && lbxClient->reqsWaiting > 0 &&
        lbxClient->ownHeldEnd == lbxClient->ownHeldStart) {
        // (Its held requests were lost to a lack of memory: its link is closed.)
        lbxClient->reqsWaiting = 0;
    }
    if (lbxClient->reqsWaiting > 0 && !LbxClientBlocked(lbxClient)) {
        if (lbxClient->id == 0 && ++lbxClient->ownHeldRun > LbxLinkRequestsPerTurn) {
            // Its held requests are run in shares, as the link's are read: a turn that ran
            // them all (a client repeating one request keeps its turn) would leave the other
            // clients unread for as long.
            lbxClient->ownHeldRun = 0;
            SocketSetAdd(ClientsWithPendingInput, proxy->fd);
            YieldClientTurn();
            return 0;
        }
        long length = lbxClient->id == 0 ? TakeHeldLinkRequest(lbxClient)
                                         : ReadClientRequestStandard(client);
        if (length > 0 && IsLbxRequest(client->requestBuffer, X_LbxEndLargeRequest)) {
            length = LbxFinishLargeAssembly(lbxClient, length);
        }
        if (length > 0 && --lbxClient->reqsWaiting == 0 && lbxClient != proxy->curRecv) {
            LbxClient *next = Usable(proxy->curRecv) ? proxy->curRecv : proxy->lbxClients[0];
            if (next != nullptr) {
                LbxBindLinkInput(next, false);
            }
            proxy->curDix = next;
        }
        return static_cast<int>(length);
    }

    // What the link brings next belongs to the client the last LbxSwitch named. A client that
    // was given the link to replay its held requests and is held again (a replayed request
    // waits for a proxy's data once more) must not take it: the data it waits for may be next
    // on the link, for another client. The link goes back to the one it belongs to.
    if (LbxClient *reader = Usable(proxy->curRecv) ? proxy->curRecv : proxy->lbxClients[0];
        reader != nullptr && reader != lbxClient) {
        LbxBindLinkInput(reader, false);
        proxy->curDix = reader;
        return 0;
    }

    int taken = 0; // requests taken in this turn without one being returned
    for (;;) {
        if (taken++ == LbxLinkRequestsPerTurn) {
            // Held and dropped requests are work too: the other clients have their turns
            // before the link is read on.
            SocketSetAdd(ClientsWithPendingInput, proxy->fd);
            YieldClientTurn();
            return 0;
        }
        if (proxy->discardBytes > 0) {
            const int dropped = DiscardRefusedInput(proxy, link);
            if (dropped == 0) {
                return 0;
            }
            if (dropped < 0) {
                proxy->discardBytes = 0;
                return LbxLinkFailed(client, link);
            }
        }
        long heldBefore = 0;
        (void)ClientInputMissingBytes(link, &heldBefore);
        long length = ReadClientRequestStandard(link);
        GatherLinkInput(proxy, link, length, heldBefore);
        if (length < 0) {
            const std::uint64_t bytes = ClientInputOversizedRequest(link);
            if (bytes == 0) {
                LogRefusedLength(proxy, link);
                return LbxLinkFailed(client, link);
            }
            const int refused = RefuseOversizedRequest(lbxClient, link, bytes);
            if (refused > 0) {
                continue;
            }
            return refused;
        }
        if (length <= 0) {
            return static_cast<int>(length);
        }
        // The request is used in place while this client runs it: the link's buffer must not
        // be lent to another connection meanwhile.
        ForgetReleasableConnection(link->osPrivate);
        client->requestBuffer = link->requestBuffer;
        client->req_len = link->req_len;
        std::uint8_t *request = link->requestBuffer;
        bool cacheable = true;
        bool assembled = false;
        const auto header = wire::header::Request::Read(request);
        if (IsLargeRequestPart(request)) {
            proxy->largeProgressAt = SteadyMicroseconds();
        }
        if (LbxReqCode != 0 && header.major_opcode == LbxReqCode) {
            const int minor = header.data;
            cacheable = minor >= LbxNumberReqs || LbxDeltaCacheableMinors[minor];
            if (minor == X_LbxSwitch) {
                // Taken here whatever the client's state: it is the link's own framing.
                xLbxSwitchReq switchRequest;
                if (length == static_cast<long>(sizeof switchRequest)) {
                    std::memcpy(&switchRequest, request, sizeof switchRequest);
                    if (link->swapped) {
                        switchRequest.client = ByteSwap32(switchRequest.client);
                    }
                    (void)LbxSwitchTo(proxy, switchRequest.client);
                }
                return 0;
            }
        }
        if (client->clientState == ClientStateRunning && header.major_opcode == LbxReqCode &&
            LbxReqCode != 0) {
            const int minor = header.data;
            if (minor == X_LbxDelta) {
                length = LbxExpandDeltaRequest(client, link, length);
                if (length < 0) {
                    RefuseDeltaRequest(proxy, link);
                    continue;
                }
            } else if (minor == X_LbxEndLargeRequest && !proxy->strayInput &&
                       (!LbxClientBlocked(lbxClient) || lbxClient->id == 0)) {
                // (Stray input is a gone client's: it finishes no assembly of the client
                // reading for it. The link's own client assembles while held: the value it
                // waits for may come in pieces.)
                length = LbxFinishLargeAssembly(lbxClient, length, &assembled);
            }
        }
        if (client->clientState == ClientStateRunning && cacheable && length > 8 &&
            length <= proxy->indeltas.maximumLength && proxy->indeltas.entryCount != 0) {
            LbxDeltaAddIn(&proxy->indeltas, client->requestBuffer, static_cast<int>(length));
        }
        if (proxy->strayInput) {
            // Its client is gone; the input mirror has kept it, as the proxy's has.
            NoteStrayRequest(proxy, client->requestBuffer);
            continue;
        }
        // An assembled request is in the client's own byte order already.
        if (LbxLinkOrderDiffers(proxy, client) && length >= 4 && !assembled) {
            SwapCard16At(client->requestBuffer, 2);
        }
        if (!LbxClientBlocked(lbxClient)) {
            return static_cast<int>(length);
        }
        if (bool counted = false;
            lbxClient->id == 0 && TakenWhileLinkHeld(client->requestBuffer, assembled, &counted)) {
            if (counted) {
                // Run ahead of the held requests, which keep their numbers: it is counted
                // after them.
                --client->sequence;
                ++lbxClient->ownSequenceOwed;
            }
            return static_cast<int>(length);
        }
        // Held in arrival order until the client may run (the link's own client's apart from
        // the link's input, which is its input).
        if (lbxClient->id == 0
                ? !LbxHoldLinkRequest(lbxClient, client->requestBuffer, length, false)
                : LbxAppendClientInput(client, client->requestBuffer, static_cast<int>(length)) ==
                      0) {
            if (lbxClient->id == 0) {
                LogPrintf("LBX: no memory to hold a request of the link client of proxy %d: "
                          "the link is closed\n",
                          proxy->pid);
            }
            return -1;
        }
        ServerFree(lbxClient->largeDone);
        lbxClient->largeDone = nullptr;
        LbxQueueInputSwitch(lbxClient);
    }
}

void LbxBindLinkInput(LbxClient *lbxClient, bool pending) {
    LbxProxy *proxy = lbxClient->proxy;
    MapSocketToClient(lbxClient->client->index, proxy->fd);
    if (pending) {
        SocketSetAdd(ClientsWithPendingInput, proxy->fd);
        return;
    }
    YieldClientTurn();
    // Requests already buffered on the link are served without waiting for more bytes.
    ClientPtr link = LbxLinkClient(proxy);
    if (link != nullptr && ClientInputHasWholeRequest(link)) {
        SocketSetAdd(ClientsWithPendingInput, proxy->fd);
    }
}

void LbxGatherBeforeWait(LbxProxy *proxy, timeval **timeout, void *readySockets) {
    ReleaseHeldCloses(proxy, timeout);
    // The link is read again when the discard's time is up, whatever comes meanwhile (not
    // while it is held for its output: it is not read then, and the drain wakes the wait).
    if (ClientPtr link = LbxLinkClient(proxy);
        proxy->discardBytes > 0 && link != nullptr && !ClientHeldForOutput(link)) {
        const std::int64_t left =
            proxy->discardProgressAt + LbxDiscardStallMicroseconds - SteadyMicroseconds();
        if (left <= 0) {
            SocketSetAdd(ClientsWithPendingInput, proxy->fd);
            ShortenWaitTime(timeout, 0);
        } else {
            ShortenWaitTime(timeout, static_cast<std::uint32_t>((left + 999) / 1000));
        }
    }
    if (proxy->gatherUntil == 0) {
        return;
    }
    const std::int64_t left = proxy->gatherUntil - SteadyMicroseconds();
    if (left <= 0) {
        return;
    }
    SocketSetRemove(*static_cast<SocketSet *>(readySockets), proxy->fd);
    WaitSleepsAtOnce = true;
    ShortenWaitTime(timeout, static_cast<std::uint32_t>((left + 999) / 1000));
}

void LbxMarkLinkReadable(ClientPtr client) {
    SOCKET socket = ClientConnectionSocket(client);
    if (SocketSetContains(WatchedSockets, socket)) {
        SocketSetAdd(ClientsWithPendingInput, socket);
    }
}

void LbxPrimeStreamInput(ClientPtr client, LbxProxy *proxy) {
    ClientConnection *connection = client->osPrivate;
    InputBuffer *buffer = connection->input;
    if (buffer == nullptr || proxy->compHandle == nullptr || proxy->streamOpts.preload == nullptr) {
        return;
    }
    std::uint8_t *rest = buffer->current + buffer->lastRequestLength;
    const long count = buffer->byteCount - (rest - buffer->data);
    if (count > 0 && !proxy->streamOpts.preload(proxy->compHandle, rest, static_cast<int>(count))) {
        // Bytes the stream cannot take would be lost: the link ends.
        LogPrintf("LBX: proxy %d sent %ld bytes after LbxStartProxy, more than its stream takes "
                  "at its start: the link is closed\n",
                  proxy->pid, count);
        MarkClientException(client);
    }
    buffer->byteCount -= count;
}

int LbxAppendClientInput(ClientPtr client, const void *data, int count) {
    ClientConnection *connection = client->osPrivate;
    if (connection->input == nullptr) {
        connection->input = TakeInputBuffer();
        if (connection->input == nullptr) {
            return 0;
        }
    }
    ForgetReleasableConnection(connection);
    InputBuffer *buffer = connection->input;
    buffer->current += buffer->lastRequestLength;
    buffer->lastRequestLength = 0;
    const long held = buffer->byteCount - (buffer->current - buffer->data);
    if (buffer->byteCount + count > buffer->size) {
        std::memmove(buffer->data, buffer->current, static_cast<std::size_t>(held));
        buffer->current = buffer->data;
        buffer->byteCount = held;
    }
    if (held + count > buffer->size) {
        // Grown by half at least: a held client's requests come one by one, and a block grown
        // by each would be copied whole for each.
        const long size = std::max(held + count, buffer->size + buffer->size / 2);
        auto *block = static_cast<std::uint8_t *>(ServerRealloc(buffer->data, size));
        if (block == nullptr) {
            return 0;
        }
        buffer->data = block;
        buffer->current = block;
        buffer->size = size;
    }
    std::memcpy(buffer->data + buffer->byteCount, data, static_cast<std::size_t>(count));
    buffer->byteCount += count;
    const long whole = held + count;
    if (whole >= 4) {
        std::uint16_t units = wire::header::Request::Read(buffer->current).length;
        if (client->swapped) {
            units = ByteSwap16(units);
        }
        if (static_cast<long>(units) * 4 <= whole) {
            SocketSetAdd(ClientsWithPendingInput, connection->socket);
            return 1;
        }
    }
    YieldClientTurn();
    SocketSetRemove(ClientsWithPendingInput, connection->socket);
    return 1;
}

void LbxQueueInputSwitch(LbxClient *lbxClient) {
    ++lbxClient->reqsWaiting;
    if (!lbxClient->inputBlocked) {
        lbxClient->inputBlocked = true;
        if (!QueueWorkProc(LbxAwaitUnblock, lbxClient->client, nullptr)) {
            lbxClient->inputBlocked = false;
        }
    }
}

void LbxResumeLinkInput(LbxClient *lbxClient) {
    if (lbxClient->reqsWaiting == 0 || lbxClient->inputBlocked) {
        // Nothing held, or LbxAwaitUnblock is queued already and now lets it run.
        return;
    }
    lbxClient->inputBlocked = true;
    if (!QueueWorkProc(LbxAwaitUnblock, lbxClient->client, nullptr)) {
        lbxClient->inputBlocked = false;
    }
}

int ProcLbxSwitch(ClientPtr client) {
    xLbxSwitchReq request;
    if (!ReadLbxRequest(client, &request) || client->req_len != 2) {
        return BadLength;
    }
    LbxClient *lbxClient = LbxClientOf(client);
    if (lbxClient == nullptr || !LbxSwitchTo(lbxClient->proxy, request.client)) {
        return LbxBadClient();
    }
    return Success;
}

int ProcLbxBeginLargeRequest(ClientPtr client) {
    xLbxBeginLargeRequestReq request;
    if (!ReadLbxRequest(client, &request) || client->req_len != 2) {
        return BadLength;
    }
    LbxClient *lbxClient = LbxClientOf(client);
    if (lbxClient == nullptr) {
        return LbxBadClient();
    }
    LbxFreeLargeRequest(lbxClient);
    // No request, large or not, exceeds what the server takes from any client. One announced
    // longer is refused as one the server cannot hold: its client is kept (ending it would
    // tell the proxy while it still sends the pieces, and the next request's after them).
    const std::uint64_t bytes = std::uint64_t{request.largeReqLength} * 4;
    if (bytes > static_cast<std::uint64_t>(MaximumRequestBytes)) {
        LogPrintf("LBX: client %u of proxy %d began a large request of %llu bytes, longer "
                  "than any the server reads (%ld): it is refused, the client (resource base "
                  "%#x) is kept\n",
                  lbxClient->id, lbxClient->proxy->pid, static_cast<unsigned long long>(bytes),
                  MaximumRequestBytes, static_cast<unsigned>(lbxClient->client->clientAsMask));
    } else if (bytes >= 4) {
        lbxClient->largeData = static_cast<std::uint8_t *>(ServerAlloc(static_cast<long>(bytes)));
    }
    if (lbxClient->largeData == nullptr) {
        // One error for the request its pieces carry, once they have named it; they and its
        // end are dropped.
        lbxClient->largeRefusal = LbxLargeRefusal::Pending;
        return Success;
    }
    lbxClient->largeExpected = bytes;
    lbxClient->largeCount = 0;
    return Success;
}

int ProcLbxLargeRequestData(ClientPtr client) {
    xLbxLargeRequestDataReq request;
    if (!ReadLbxRequest(client, &request)) {
        return BadLength;
    }
    LbxClient *lbxClient = LbxClientOf(client);
    if (lbxClient == nullptr) {
        return LbxBadClient();
    }
    const std::uint64_t chunk = LbxRequestTailBytes<xLbxLargeRequestDataReq>(client);
    NoteLargeHead(lbxClient, LbxRequestTail<xLbxLargeRequestDataReq>(client), chunk);
    if (lbxClient->largeRefusal == LbxLargeRefusal::Pending &&
        lbxClient->largeHeadBytes == sizeof lbxClient->largeHead) {
        AnswerRefusedLargeRequest(lbxClient);
    }
    if (lbxClient->largeRefusal != LbxLargeRefusal::None) {
        return Success;
    }
    if (lbxClient->largeExpected == 0) {
        // Pieces of no request: one error, and the rest of them until the end are dropped.
        LbxFreeLargeRequest(lbxClient);
        lbxClient->largeRefusal = LbxLargeRefusal::Answered;
        return BadAlloc;
    }
    if (lbxClient->largeCount + chunk > lbxClient->largeExpected) {
        // Past its announced length: refused as the request it carries, the rest of its
        // pieces until the end dropped.
        DropLargeData(lbxClient);
        AnswerRefusedLargeRequest(lbxClient);
        return Success;
    }
    std::memcpy(lbxClient->largeData + lbxClient->largeCount,
                LbxRequestTail<xLbxLargeRequestDataReq>(client), chunk);
    lbxClient->largeCount += chunk;
    return Success;
}

int ProcLbxEndLargeRequest(ClientPtr client) {
    // Reached only when no assembly completed: the read routine takes a complete one.
    xLbxEndLargeRequestReq request;
    if (!ReadLbxRequest(client, &request)) {
        return BadLength;
    }
    LbxClient *lbxClient = LbxClientOf(client);
    if (lbxClient == nullptr) {
        return BadAlloc;
    }
    const LbxLargeRefusal refusal = lbxClient->largeRefusal;
    if (refusal == LbxLargeRefusal::Pending) {
        NoteLargeHead(lbxClient, LbxRequestTail<xLbxEndLargeRequestReq>(client),
                      LbxRequestTailBytes<xLbxEndLargeRequestReq>(client));
        AnswerRefusedLargeRequest(lbxClient);
    }
    LbxFreeLargeRequest(lbxClient);
    return refusal != LbxLargeRefusal::None ? Success : BadAlloc;
}

bool LbxHoldCloseEvent(LbxClient *lbxClient) {
    LbxProxy *proxy = lbxClient->proxy;
    ClientPtr link = LbxLinkClient(proxy);
    if (lbxClient->closeAsked || link == nullptr || link->clientGone ||
        proxy->heldCloseCount == LbxMaximumProxyClients) {
        return false;
    }
    LbxForgetHeldClose(proxy, lbxClient->id);
    const std::int64_t now = SteadyMicroseconds();
    proxy->heldCloses[proxy->heldCloseCount++] = {lbxClient->id,
                                                  LargeRequestOpen(lbxClient),
                                                  lbxClient->client->big_requests,
                                                  false,
                                                  false,
                                                  now,
                                                  now};
    return true;
}

void LbxForgetHeldClose(LbxProxy *proxy, std::uint32_t id) {
    LbxHeldClose *end = proxy->heldCloses + proxy->heldCloseCount;
    LbxHeldClose *kept = std::remove_if(proxy->heldCloses, end,
                                        [id](const LbxHeldClose &held) { return held.id == id; });
    proxy->heldCloseCount = static_cast<int>(kept - proxy->heldCloses);
}

bool LbxInputFieldsSwapped(const LbxClient *lbxClient) {
    const LbxProxy *proxy = lbxClient->proxy;
    if (lbxClient->id == 0) {
        if (const LbxClient *named = proxy->curRecv;
            named != nullptr && !named->client->clientGone) {
            return named->client->swapped;
        }
        if (proxy->strayInput) {
            return proxy->strayClient.swapped;
        }
    }
    return lbxClient->client->swapped;
}
