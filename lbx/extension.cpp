// The low-bandwidth extension's spine: registration, the proxy and client records, the
// management requests, the set-up of proxied clients, the close routine and the dispatchers.
#include "lbx/extension.h"

#include <algorithm>
#include <cstring>

#include "core/block_handler.h"
#include "core/callback.h"
#include "core/lbx_hooks.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/connection_setup.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/extension.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "core/screen.h"
#include "core/windows/property.h"
#include "core/windows/window.h"
#include "core/work_queue.h"
#include "extensions/appgroup.h"
#include "lbx/colormap.h"
#include "lbx/compact.h"
#include "lbx/property.h"
#include "lbx/property_store.h"
#include "lbx/protocol.h"
#include "lbx/proxy.h"
#include "lbx/query.h"
#include "lbx/stream_compression.h"
#include "lbx/tags.h"
#include "os/alloc.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/log.h"
#include "os/wait.h"
#include "wire/xproto.h"

using namespace lbx_protocol;

int LbxReqCode = 0;
int LbxEventCode = 0;
int LbxErrorCode = 0;
LbxProxy *LbxProxyList = nullptr;

namespace {

// The link record of each core client index; null for clients not on a link.
LbxClient *lbxClients[MAXCLIENTS];
std::uint32_t proxySerial = 0;

// Requests that do not count in the client's sequence step it back.
void Uncounted(ClientPtr client) {
    --client->sequence;
}

void FreeLbxClientRecord(LbxClient *lbxClient) {
    LbxFreeLargeRequest(lbxClient);
    ServerFree(lbxClient->textScratch);
    ServerFree(lbxClient->ownHeld);
    ServerFree(lbxClient);
}

// The smallest proxy index no proxy uses, or 0 when all are taken.
int FreeProxyIndex() {
    for (int index = 1; index <= LbxMaximumProxies; ++index) {
        bool used = false;
        for (LbxProxy *proxy = LbxProxyList; proxy != nullptr; proxy = proxy->next) {
            used = used || proxy->pid == index;
        }
        if (!used) {
            return index;
        }
    }
    return 0;
}

void WriteLbxReply(ClientPtr client, void *reply, int size) {
    if (client->swapped) {
        SwapReplyHeader(reply);
    }
    (void)WriteClientOutput(client, size, reply);
}

int ProcLbxQueryVersion(ClientPtr client) {
    xLbxQueryVersionReq request;
    if (!ReadLbxRequest(client, &request) || client->req_len != 1) {
        return BadLength;
    }
    xLbxQueryVersionReply reply{};
    reply.type = 1;
    reply.sequenceNumber = static_cast<std::uint16_t>(client->sequence);
    reply.majorVersion = LBX_MAJOR_VERSION;
    reply.minorVersion = LBX_MINOR_VERSION;
    if (client->swapped) {
        reply.majorVersion = ByteSwap16(reply.majorVersion);
        reply.minorVersion = ByteSwap16(reply.minorVersion);
    }
    WriteLbxReply(client, &reply, sizeof reply);
    return client->noClientException;
}

int ProcLbxStartProxy(ClientPtr client) {
    if (LbxClientOf(client) != nullptr) {
        return LbxBadClient();
    }
    auto *proxy = static_cast<LbxProxy *>(ServerAllocZeroed(sizeof(LbxProxy)));
    if (proxy == nullptr) {
        return BadAlloc;
    }
    proxy->pid = FreeProxyIndex();
    if (proxy->pid == 0) {
        ServerFree(proxy);
        return BadAlloc;
    }
    proxy->serial = ++proxySerial;
    if (LbxProxyList == nullptr && !AddCallback(&ReplyCallback, LbxZeroReplyPads, nullptr)) {
        ServerFree(proxy);
        return BadAlloc;
    }
    proxy->next = LbxProxyList;
    LbxProxyList = proxy;
    // From here every failure goes through LbxDisposeProxy, which unlinks the proxy.

    const std::uint64_t requestBytes = std::uint64_t{client->req_len} * 4;
    const std::uint64_t replyRoom = std::max<std::uint64_t>(requestBytes, sz_xLbxStartReply);
    // Three more bytes: the reply is sent rounded up to whole units, its pad zero.
    auto *reply = static_cast<std::uint8_t *>(ServerAllocZeroed(static_cast<long>(replyRoom + 4)));
    if (reply == nullptr) {
        LbxDisposeProxy(proxy);
        return BadAlloc;
    }
    LbxOptions options;
    LbxInitOptions(&options);
    const auto listBytes = static_cast<int>(LbxRequestTailBytes<xLbxStartProxyReq>(client));
    int optionBytes =
        LbxParseOptions(&options, LbxRequestTail<xLbxStartProxyReq>(client), listBytes,
                        reply + sizeof(xLbxStartReply),
                        static_cast<int>(replyRoom) - static_cast<int>(sizeof(xLbxStartReply)));
    if (optionBytes < 0) {
        LbxInitOptions(&options);
        options.nopts = 0xFF;
        optionBytes = 0;
        std::memset(reply, 0, static_cast<std::size_t>(replyRoom));
    }
    if (LbxDeltaCacheInit(&proxy->indeltas, options.proxyDeltaN, options.proxyDeltaMaxLen) < 0 ||
        LbxDeltaCacheInit(&proxy->outdeltas, options.serverDeltaN, options.serverDeltaMaxLen) < 0) {
        ServerFree(reply);
        LbxDisposeProxy(proxy);
        return BadAlloc;
    }
    if (proxy->indeltas.entryCount != 0 || proxy->outdeltas.entryCount != 0) {
        proxy->tempBufferSize =
            std::max<int>(proxy->indeltas.maximumLength, proxy->outdeltas.maximumLength);
        proxy->tempDeltaBuf = static_cast<std::uint8_t *>(ServerAllocZeroed(proxy->tempBufferSize));
        proxy->tempJoinBuf = static_cast<std::uint8_t *>(ServerAllocZeroed(proxy->tempBufferSize));
        proxy->tempEventBuf = static_cast<std::uint8_t *>(ServerAllocZeroed(proxy->tempBufferSize));
        if (proxy->tempDeltaBuf == nullptr || proxy->tempJoinBuf == nullptr ||
            proxy->tempEventBuf == nullptr) {
            ServerFree(reply);
            LbxDisposeProxy(proxy);
            return BadAlloc;
        }
    }
    SetClientGrabImmune(client);
    proxy->fd = ClientConnectionSocket(client);
    if (options.streamOps.open != nullptr) {
        proxy->compHandle = options.streamOps.open(proxy->fd, options.streamOps.level);
        if (proxy->compHandle == nullptr) {
            ServerFree(reply);
            LbxDisposeProxy(proxy);
            return BadAlloc;
        }
    }
    proxy->outputQueue = nullptr;
    proxy->outputQueueTail = nullptr;
    if (LbxAddClient(proxy, client, 0) == nullptr) {
        ServerFree(reply);
        LbxDisposeProxy(proxy);
        return BadAlloc;
    }
    proxy->useTags = options.useTags;
    proxy->dosquishing = options.squish;
    proxy->streamOpts = options.streamOps;
    proxy->numBitmapCompMethods = options.numBitmapCompMethods;
    std::memcpy(proxy->bitmapCompMethods, options.bitmapCompMethods,
                sizeof proxy->bitmapCompMethods);
    proxy->numPixmapCompMethods = 0;
    proxy->grabbedCmaps = nullptr;

    // The reply goes out before the connection becomes a link.
    const int total =
        std::max(static_cast<int>(sizeof(xLbxStartReply)) + optionBytes, sz_xLbxStartReply);
    const auto units = static_cast<std::uint32_t>((total - 29) / 4);
    xLbxStartReply header{};
    header.type = 1;
    header.nOpts = static_cast<std::uint8_t>(options.nopts);
    header.sequenceNumber = static_cast<std::uint16_t>(client->sequence);
    header.length = units;
    if (client->swapped) {
        header.sequenceNumber = ByteSwap16(header.sequenceNumber);
        header.length = ByteSwap32(header.length);
    }
    std::memcpy(reply, &header, sizeof header);
    (void)WriteClientOutput(client, static_cast<int>(32 + units * 4), reply);
    ServerFree(reply);

    SwitchClientToProxy(client, proxy);
    proxy->curRecv = proxy->lbxClients[0];
    proxy->curDix = proxy->lbxClients[0];
    return client->noClientException;
}

int ProcLbxStopProxy(ClientPtr client) {
    xLbxStopProxyReq request;
    if (!ReadLbxRequest(client, &request) || client->req_len != 1) {
        return BadLength;
    }
    LbxClient *lbxClient = LbxClientOf(client);
    if (lbxClient == nullptr || lbxClient->id != 0) {
        return LbxBadClient();
    }
    LbxProxy *proxy = lbxClient->proxy;
    LbxRemoveClient(lbxClient);
    LbxEndProxy(proxy);
    // The connection carried the link's framing; nothing it sends afterwards can be read as
    // plain protocol, so it is closed, with its socket routines back.
    UnbindClientFromProxy(client);
    MarkClientException(client);
    return client->noClientException;
}

int ProcLbxNewClient(ClientPtr client) {
    xLbxNewClientReq request;
    if (!ReadLbxRequest(client, &request)) {
        return BadLength;
    }
    LbxClient *requester = LbxClientOf(client);
    if (requester == nullptr || request.client == 0) {
        return LbxBadClient();
    }
    LbxProxy *proxy = requester->proxy;
    if (proxy->numClients >= LbxMaximumProxyClients) {
        return BadAlloc;
    }
    for (int slot = 1; slot <= proxy->maxIndex; ++slot) {
        if (proxy->lbxClients[slot] != nullptr && proxy->lbxClients[slot]->id == request.client) {
            return LbxBadClient();
        }
    }
    // The set-up bytes are copied first: making the client may recycle the link's buffer.
    const auto setupBytes = static_cast<int>(LbxRequestTailBytes<xLbxNewClientReq>(client));
    std::uint8_t *setup = nullptr;
    if (setupBytes > 0) {
        setup = static_cast<std::uint8_t *>(ServerAlloc(setupBytes));
        if (setup == nullptr) {
            return BadAlloc;
        }
        std::memcpy(setup, LbxRequestTail<xLbxNewClientReq>(client),
                    static_cast<std::size_t>(setupBytes));
    }
    ClientPtr newClient = NewProxyClient(client, proxy);
    if (newClient == nullptr) {
        ServerFree(setup);
        return BadAlloc;
    }
    newClient->requestVector = LbxProxiedInitialVector;
    LbxClient *lbxClient = LbxAddClient(proxy, newClient, request.client);
    if (lbxClient == nullptr ||
        (setupBytes > 0 && LbxAppendClientInput(newClient, setup, setupBytes) == 0)) {
        ServerFree(setup);
        if (lbxClient != nullptr) {
            LbxRemoveClient(lbxClient);
        }
        ShutdownClient(newClient);
        return BadAlloc;
    }
    ServerFree(setup);
    LbxQueueInputSwitch(lbxClient);
    return client->noClientException;
}

int ProcLbxCloseClient(ClientPtr client) {
    xLbxCloseClientReq request;
    if (!ReadLbxRequest(client, &request) || client->req_len != 2) {
        return BadLength;
    }
    LbxClient *lbxClient = LbxClientOf(client);
    if (lbxClient == nullptr || lbxClient->id != request.client) {
        return LbxBadClient();
    }
    // The proxy is done with the client: a large request of it left open gets no more
    // pieces, and its close event is not held.
    LbxFreeLargeRequest(lbxClient);
    lbxClient->closeAsked = true;
    client->noClientException = 255;
    return 255;
}

int ProcLbxModifySequence(ClientPtr client) {
    xLbxModifySequenceReq request;
    if (!ReadLbxRequest(client, &request) || client->req_len != 2) {
        return BadLength;
    }
    // Sequence numbers wrap on the wire: any adjustment is taken modulo 2^31, which keeps the
    // low 16 bits the client sees and the count non-negative.
    const std::uint32_t moved = static_cast<std::uint32_t>(client->sequence) + request.adjust - 1U;
    client->sequence = static_cast<int>(moved & 0x7FFFFFFFU);
    return Success;
}

int ProcLbxAllowMotion(ClientPtr client) {
    Uncounted(client);
    xLbxAllowMotionReq request;
    if (!ReadLbxRequest(client, &request) || client->req_len != 2) {
        return BadLength;
    }
    LbxClient *lbxClient = LbxClientOf(client);
    if (lbxClient == nullptr) {
        return LbxBadClient();
    }
    LbxAddMotionAllowance(lbxClient->proxy, request.num);
    return Success;
}

int ProcLbxSync(ClientPtr client) {
    Uncounted(client);
    xLbxSyncReply reply{};
    reply.type = 1;
    reply.sequenceNumber = static_cast<std::uint16_t>(client->sequence);
    WriteLbxReply(client, &reply, sizeof reply);
    return client->noClientException;
}

int LbxLargeRequest(ClientPtr client, RequestProc handler) {
    Uncounted(client);
    return handler(client);
}

void LbxExtensionReset(ExtensionEntry *) {
    // The clients close before the extensions; a link still open here gets its socket
    // routines back (its own close follows) and its proxy ends with every proxied client.
    while (LbxProxyList != nullptr) {
        LbxProxy *proxy = LbxProxyList;
        if (LbxClient *link = proxy->lbxClients[0]; link != nullptr) {
            ClientPtr client = link->client;
            LbxRemoveClient(link);
            UnbindClientFromProxy(client);
            MarkClientException(client);
        }
        LbxEndProxy(proxy);
    }
    proxySerial = 0;
    LbxClearTagState();
}

// Before the wait blocks: a link gathering the rest of a large request is left out of it for
// a while, and one whose discard of a refused request has stalled is read again; a compressed
// link whose stream holds unread input (inflate output not yet delivered, or whole packets
// already received) would never wake the wait, since its socket has nothing new to read; it
// is marked readable and the wait does not sleep.
void LbxStreamBlockHandler(void *, timeval **timeout, void *readySockets) {
    for (LbxProxy *proxy = LbxProxyList; proxy != nullptr; proxy = proxy->next) {
        LbxGatherBeforeWait(proxy, timeout, readySockets);
        if (proxy->compHandle == nullptr || proxy->streamOpts.inputPending == nullptr ||
            !proxy->streamOpts.inputPending(proxy->compHandle)) {
            continue;
        }
        ClientPtr link = LbxLinkClient(proxy);
        // A link held for its output is not read: its input waits as in its socket.
        if (link == nullptr || link->clientGone || ClientHeldForOutput(link)) {
            continue;
        }
        // A link that is not watched (its clients are ignored) waits as its socket would.
        LbxMarkLinkReadable(link);
        if (SocketSetContains(ClientsWithPendingInput, proxy->fd)) {
            ShortenWaitTime(timeout, 0);
        }
    }
}

void LbxStreamWakeupHandler(void *, int, void *) {
}

// Swaps a 32-bit field of a request of the other byte order once its length allows it.
bool SwapField32(ClientPtr client, std::uint32_t offset) {
    if (std::uint64_t{client->req_len} * 4 < offset + 4) {
        return false;
    }
    SwapCard32At(client->requestBuffer, offset);
    return true;
}

} // namespace

RequestProc LbxProxiedInitialVector[3] = {nullptr, ProcInitialConnection, LbxAcceptProxiedClient};

int LbxBadClient() {
    return LbxErrorCode + BadLbxClient;
}

LbxClient *LbxClientOf(ClientPtr client) {
    if (client == nullptr || client->index <= 0 || client->index >= MAXCLIENTS) {
        return nullptr;
    }
    LbxClient *lbxClient = lbxClients[client->index];
    return lbxClient != nullptr && lbxClient->client == client ? lbxClient : nullptr;
}

bool LbxLinkOrderDiffers(const LbxProxy *proxy, ClientPtr client) {
    ClientPtr link = LbxLinkClient(proxy);
    return link != nullptr && link->swapped != client->swapped;
}

ClientPtr LbxLinkClient(const LbxProxy *proxy) {
    return proxy->lbxClients[0] != nullptr ? proxy->lbxClients[0]->client : nullptr;
}

namespace {

bool TagProxyValue(PropertyRec *property, LbxProxy *proxy, std::uint64_t bytes) {
    if (LbxCreateTag(LbxTagTypeProperty, static_cast<std::uint32_t>(bytes), property,
                     &property->tagId) == 0) {
        return false;
    }
    property->ownerProxy = static_cast<std::uint16_t>(proxy->pid);
    LbxMarkTagProxyBit(property->tagId, proxy->pid);
    return true;
}

bool ReadLinkStream(LbxProxy *proxy, std::uint8_t *into, int wanted, int *got) {
    if (proxy->compHandle == nullptr || proxy->streamOpts.read == nullptr) {
        return false;
    }
    WSASetLastError(0);
    *got = proxy->streamOpts.read(proxy->compHandle, into, wanted);
    if (*got < 0 && proxy->streamOpts.read == LbxStreamRead &&
        LbxStreamInputCorrupt(proxy->compHandle)) {
        const int error = WSAGetLastError();
        LogPrintf("LBX: proxy %d sent a compressed packet that does not inflate: the link is "
                  "closed\n",
                  proxy->pid);
        WSASetLastError(error);
    }
    return true;
}

bool SuspendProxiedClient(ClientPtr client) {
    LbxClient *lbxClient = LbxClientOf(client);
    // The link's own client too: its socket stays read, for the other clients' requests and
    // for what it may itself wait for (its proxy's value comes on the link), and its own
    // requests are held apart.
    if (lbxClient == nullptr) {
        return false;
    }
    lbxClient->ignored = true;
    return true;
}

bool ResumeProxiedClient(ClientPtr client) {
    LbxClient *lbxClient = LbxClientOf(client);
    if (lbxClient == nullptr) {
        return false;
    }
    lbxClient->ignored = false;
    LbxResumeLinkInput(lbxClient);
    return true;
}

bool RewindProxiedRequest(ClientPtr client) {
    LbxClient *lbxClient = LbxClientOf(client);
    if (lbxClient == nullptr) {
        return false;
    }
    // The extension holds the client until its turn on the link comes again.
    LbxQueueInputSwitch(lbxClient);
    if (lbxClient->id == 0) {
        // The link's own input is the link's, read on while this client waits: the request is
        // kept apart, in front of those that came after it.
        if (!LbxHoldLinkRequest(lbxClient, client->requestBuffer,
                                static_cast<long>(client->req_len) * 4, true)) {
            LogPrintf("LBX: no memory to hold a request of the link client of proxy %d: the "
                      "link is closed\n",
                      lbxClient->proxy->pid);
            MarkClientException(client);
        }
        return true;
    }
    InputBuffer *own = client->osPrivate->input;
    const bool fromOwnInput = own != nullptr && client->requestBuffer >= own->data &&
                              client->requestBuffer < own->data + own->byteCount;
    if (fromOwnInput) {
        return false;
    }
    // The request lies in the link's input: keep a copy of it as the client's own.
    (void)LbxAppendClientInput(client, client->requestBuffer,
                               static_cast<int>(client->req_len * 4));
    return true;
}

// The core reaches the hooks before any extension starts: they are in place before main.
[[maybe_unused]] const bool registeredBeforeMain = (LbxRegisterCoreHooks(), true);

} // namespace

void LbxRegisterCoreHooks() {
    lbxCoreHooks.listExtension = LbxListExtension;
    lbxCoreHooks.freeExtensionList = LbxFreeExtensionList;
    lbxCoreHooks.noteExtensionTrust = LbxNoteExtensionTrust;
    lbxCoreHooks.discardModifierMapTag = LbxDiscardModifierMapTag;
    lbxCoreHooks.discardKeyboardMapTag = LbxDiscardKeyboardMapTag;
    lbxCoreHooks.discardFontTag = LbxDiscardFontTag;
    lbxCoreHooks.discardTag = LbxDiscardTag;
    lbxCoreHooks.dropClosedTagWaiters = LbxDropClosedTagWaiters;
    lbxCoreHooks.waitForPropertyData = LbxWaitForPropertyData;
    lbxCoreHooks.proxyOf = LbxProxyOf;
    lbxCoreHooks.tagProxyValue = TagProxyValue;
    lbxCoreHooks.stallIfColormapGrabbed = LbxStallIfColormapGrabbed;
    lbxCoreHooks.colormapGrabbed = LbxColormapGrabbed;
    lbxCoreHooks.beginFreedCells = LbxBeginFreedCells;
    lbxCoreHooks.addFreedCell = LbxAddFreedCell;
    lbxCoreHooks.endFreedCells = LbxEndFreedCells;
    lbxCoreHooks.sortPixels = LbxSortPixels;
    lbxCoreHooks.clearSmartGrab = LbxClearSmartGrab;
    proxyConnectionHooks.flushOutput = LbxFlushClientOutput;
    proxyConnectionHooks.closeConnection = LbxCloseClientConnection;
    proxyConnectionHooks.primeStreamInput = LbxPrimeStreamInput;
    proxyConnectionHooks.linkClient = LbxLinkClient;
    proxyConnectionHooks.readStream = ReadLinkStream;
    proxyConnectionHooks.suspendClient = SuspendProxiedClient;
    proxyConnectionHooks.resumeClient = ResumeProxiedClient;
    proxyConnectionHooks.rewindRequest = RewindProxiedRequest;
    proxyConnectionHooks.requestBytes = LbxFramedRequestBytes;
}

void LbxExtensionInit() {
    LbxRegisterCoreHooks();
    LbxProxyList = nullptr;
    proxySerial = 0;
    ExtensionEntry *extension =
        AddExtensions("LBX", LbxNumberEvents, LbxNumberErrors, LbxDispatchRequest,
                      LbxDispatchSwappedRequest, LbxExtensionReset, StandardMinorOpcode);
    if (extension == nullptr) {
        return;
    }
    LbxReqCode = extension->majorOpcode;
    LbxEventCode = extension->firstEvent;
    LbxErrorCode = extension->firstError;
    LbxTagInit();
    if (!LbxMapCmapPrivate()) {
        LogPrintf("LBX: no colormap grabs\n");
    }
    if (!RegisterBlockAndWakeupHandlers(LbxStreamBlockHandler, LbxStreamWakeupHandler, nullptr)) {
        LogPrintf("LBX: no block handler for compressed links\n");
    }
    DeclareExtensionFlag("LBX", true);
}

LbxClient *LbxAddClient(LbxProxy *proxy, ClientPtr client, std::uint32_t id) {
    if (proxy->numClients >= LbxMaximumProxyClients) {
        return nullptr;
    }
    auto *lbxClient = static_cast<LbxClient *>(ServerAllocZeroed(sizeof(LbxClient)));
    if (lbxClient == nullptr) {
        return nullptr;
    }
    lbxClient->id = id;
    lbxClient->client = client;
    lbxClient->proxy = proxy;
    // A proxy that gives out the id again counts its former client as ended.
    LbxForgetHeldClose(proxy, id);
    client->readRequest = LbxReadLinkRequest;
    lbxClients[client->index] = lbxClient;
    int slot = 0;
    while (proxy->lbxClients[slot] != nullptr) {
        ++slot;
    }
    proxy->lbxClients[slot] = lbxClient;
    proxy->maxIndex = std::max(proxy->maxIndex, slot);
    ++proxy->numClients;
    return lbxClient;
}

void LbxRemoveClient(LbxClient *lbxClient) {
    LbxProxy *proxy = lbxClient->proxy;
    LbxClient *link = proxy->lbxClients[0];
    // Once the link's own client is gone its socket is closed: nothing is bound to it again.
    if (lbxClient != link && link != nullptr) {
        auto usable = [](LbxClient *candidate) {
            return candidate != nullptr && !candidate->client->clientGone;
        };
        if (lbxClient == proxy->curRecv) {
            // Until the proxy switches to another client, what it sends is still this one's.
            proxy->curRecv = nullptr;
            proxy->strayInput = true;
            proxy->strayClient = {lbxClient->id, lbxClient->client->swapped};
            LbxBindLinkInput(link, false);
            proxy->curDix = link;
        } else if (lbxClient == proxy->curDix) {
            LbxClient *next = usable(proxy->curRecv) ? proxy->curRecv : link;
            LbxBindLinkInput(next, false);
            proxy->curDix = next;
        }
    } else {
        if (proxy->curRecv == lbxClient) {
            proxy->curRecv = nullptr;
        }
        if (proxy->curDix == lbxClient) {
            proxy->curDix = nullptr;
        }
    }
    if (lbxClient->id != 0) {
        proxy->endedClients[proxy->endedNext] = {lbxClient->id, lbxClient->client->swapped};
        proxy->endedNext = (proxy->endedNext + 1) % LbxMaximumProxyClients;
    }
    --proxy->numClients;
    lbxClients[lbxClient->client->index] = nullptr;
    for (int slot = 0; slot <= proxy->maxIndex; ++slot) {
        if (proxy->lbxClients[slot] == lbxClient) {
            proxy->lbxClients[slot] = nullptr;
        }
    }
    while (proxy->maxIndex > 0 && proxy->lbxClients[proxy->maxIndex] == nullptr) {
        --proxy->maxIndex;
    }
    lbxClient->client->readRequest = ReadClientRequestStandard;
    FreeLbxClientRecord(lbxClient);
}

void LbxEndProxy(LbxProxy *proxy) {
    for (int slot = proxy->maxIndex; slot >= 0; --slot) {
        LbxClient *lbxClient = proxy->lbxClients[slot];
        if (lbxClient == nullptr) {
            continue;
        }
        if (!lbxClient->client->clientGone) {
            // Its close routine removes it from the proxy.
            ShutdownClient(lbxClient->client);
        }
        if (proxy->lbxClients[slot] == lbxClient) {
            LbxRemoveClient(lbxClient);
        }
    }
    LbxDisposeProxy(proxy);
}

void LbxDisposeProxy(LbxProxy *proxy) {
    // Its grabs end and its tags go; values only it held become empty.
    LbxEndProxyCmapGrabs(proxy);
    LbxDropProxyTags(proxy);
    for (int slot = 0; slot < LbxMaximumProxyClients; ++slot) {
        if (LbxClient *lbxClient = proxy->lbxClients[slot]; lbxClient != nullptr) {
            lbxClients[lbxClient->client->index] = nullptr;
            lbxClient->client->readRequest = ReadClientRequestStandard;
            FreeLbxClientRecord(lbxClient);
            proxy->lbxClients[slot] = nullptr;
        }
    }
    LbxDeltaCacheFree(&proxy->indeltas);
    LbxDeltaCacheFree(&proxy->outdeltas);
    LbxFreeOutputQueue(proxy);
    ServerFree(proxy->tempDeltaBuf);
    ServerFree(proxy->tempJoinBuf);
    ServerFree(proxy->tempEventBuf);
    if (proxy->compHandle != nullptr && proxy->streamOpts.close != nullptr) {
        proxy->streamOpts.close(proxy->compHandle);
    }
    for (LbxProxy **link = &LbxProxyList; *link != nullptr; link = &(*link)->next) {
        if (*link == proxy) {
            *link = proxy->next;
            break;
        }
    }
    if (LbxProxyList == nullptr) {
        (void)DeleteCallback(&ReplyCallback, LbxZeroReplyPads, nullptr);
    }
    ServerFree(proxy);
}

void LbxCloseClientConnection(ClientPtr client) {
    LbxClient *lbxClient = LbxClientOf(client);
    if (lbxClient == nullptr) {
        return;
    }
    const std::uint32_t id = lbxClient->id;
    LbxProxy *proxy = lbxClient->proxy;
    const bool held = id != 0 && LbxHoldCloseEvent(lbxClient);
    LbxRemoveClient(lbxClient);
    if (id == 0) {
        YieldClientTurn();
        CloseClientSocket(client);
        LbxEndProxy(proxy);
        return;
    }
    if (!held) {
        LbxSendCloseEvent(proxy, id);
    }
}

void LbxSendCloseEvent(LbxProxy *proxy, std::uint32_t id) {
    ClientPtr link = LbxLinkClient(proxy);
    if (link != nullptr && !link->clientGone) {
        xLbxCloseEvent event{};
        event.type = static_cast<std::uint8_t>(LbxEventCode);
        event.lbxType = LbxCloseEvent;
        event.sequenceNumber = static_cast<std::uint16_t>(link->sequence);
        event.client = id;
        LbxSendLinkEvent(proxy, &event);
    }
}

void LbxSendLinkEvent(LbxProxy *proxy, void *event) {
    ClientPtr link = LbxLinkClient(proxy);
    if (link == nullptr) {
        return;
    }
    // Events are built in the server's byte order; a link of the other order gets its
    // sequence number and first 32-bit field swapped.
    if (link->swapped) {
        SwapCard16At(event, 2);
        SwapCard32At(event, 4);
    }
    (void)WriteClientOutput(link, 32, event);
    LbxPushClientOutput(proxy);
}

int LbxAcceptProxiedClient(ClientPtr client) {
    // ProcInitialConnection put the prefix in the server's byte order.
    constexpr std::uint64_t headerBytes =
        wire::header::Request::kSize + wire::xproto::SetupRequest::kSize;
    const std::uint64_t requestBytes = std::uint64_t{client->req_len} * 4;
    if (requestBytes < headerBytes) {
        client->noClientException = -1;
        return -1;
    }
    const std::uint8_t *prefix = client->requestBuffer + wire::header::Request::kSize;
    wire::xproto::SetupRequest fields;
    std::memcpy(static_cast<void *>(&fields), prefix, sizeof fields);
    const std::uint16_t majorVersion = fields.protocol_major_version;
    const std::uint16_t minorVersion = fields.protocol_minor_version;
    const std::uint64_t nameLength = fields.authorization_protocol_name_len;
    const std::uint64_t dataLength = fields.authorization_protocol_data_len;
    const char *reason = nullptr;
    if (requestBytes < headerBytes + ((nameLength + 3) & ~3ULL) + ((dataLength + 3) & ~3ULL)) {
        reason = "Length error";
    } else if (majorVersion != 11 || minorVersion != 0) {
        reason = "Protocol version mismatch";
    } else {
        const char *name = reinterpret_cast<const char *>(prefix + 12);
        const char *data = name + ((nameLength + 3) & ~3ULL);
        reason = AuthorizeNewClient(client, static_cast<unsigned>(nameLength), name,
                                    static_cast<unsigned>(dataLength), data);
    }
    if (client->clientState == 1 || client->clientState == 5) {
        client->noClientException = -1;
        return -1;
    }
    return LbxWriteSetupChange(client, reason);
}

int LbxWriteSetupChange(ClientPtr client, const char *reason) {
    LbxClient *lbxClient = LbxClientOf(client);
    if (lbxClient == nullptr) {
        client->noClientException = -1;
        return -1;
    }
    LbxProxy *proxy = lbxClient->proxy;
    if (reason != nullptr) {
        (void)SendConnSetup(client, reason);
        LbxPushClientOutput(proxy);
        return client->noClientException;
    }
    IncrementClientCount();
    client->requestVector = client->swapped ? SwappedProcVector : ProcVector;
    client->sequence = 0;

    const int screens = ScreenInfo.numScreens;
    std::uint32_t data[8 + MAXSCREENS];
    int words = 0;
    xLbxConnSetupPrefix prefix{};
    prefix.success = 1;
    prefix.majorVersion = ConnectionSetupPrefix.majorVersion;
    prefix.minorVersion = ConnectionSetupPrefix.minorVersion;
    data[words++] = client->clientAsMask;
    if (client->appgroup != nullptr) {
        prefix.changeType = LbxAppGroupDeltas;
        std::uint32_t defaultRoot = 0;
        AppGroupScreenAttributes(client, &defaultRoot, &data[words + 1], &data[words + 2],
                                 &data[words + 3], &data[words + 4]);
        data[words] = defaultRoot;
        words += 5;
        std::uint32_t rootMask = 0;
        for (int i = 0; i < screens; ++i) {
            if (RootWindowTable[i] != nullptr && RootWindowTable[i]->drawable.id == defaultRoot) {
                rootMask = WindowAllEventMasks(RootWindowTable[i]);
            }
        }
        data[words++] = rootMask;
    } else {
        prefix.changeType = LbxNormalDeltas;
        for (int i = 0; i < screens; ++i) {
            data[words++] =
                RootWindowTable[i] != nullptr ? WindowAllEventMasks(RootWindowTable[i]) : 0;
        }
    }
    // The length counts the tag word and the data.
    prefix.length = static_cast<std::uint16_t>(words + 1);
    if (client->swapped) {
        prefix.majorVersion = ByteSwap16(prefix.majorVersion);
        prefix.minorVersion = ByteSwap16(prefix.minorVersion);
        for (int i = 0; i < words; ++i) {
            data[i] = ByteSwap32(data[i]);
        }
    }
    ClientPtr link = LbxLinkClient(proxy);
    if (link != nullptr && link->swapped) {
        prefix.length = ByteSwap16(prefix.length);
    }
    (void)WriteClientOutput(client, sizeof prefix, &prefix);
    (void)WriteClientOutput(client, words * 4, data);
    LbxPushClientOutput(proxy);
    client->clientState = ClientStateRunning;
    if (ClientStateCallback != nullptr) {
        NewClientInfoRec info{client, &ConnectionSetupPrefix,
                              reinterpret_cast<xConnSetup *>(ConnectionSetupBlock)};
        CallCallbacks(&ClientStateCallback, &info);
    }
    return client->noClientException;
}

int LbxDispatchRequest(ClientPtr client) {
    if (LbxIsCompactRequest(RequestMinorOpcode(client))) {
        return LbxDispatchCompactRequest(client);
    }
    switch (RequestMinorOpcode(client)) {
    case X_LbxQueryVersion:
        return ProcLbxQueryVersion(client);
    case X_LbxStartProxy:
        return ProcLbxStartProxy(client);
    case X_LbxStopProxy:
        return ProcLbxStopProxy(client);
    case X_LbxNewClient:
        return ProcLbxNewClient(client);
    case X_LbxCloseClient:
        return ProcLbxCloseClient(client);
    case X_LbxModifySequence:
        return ProcLbxModifySequence(client);
    case X_LbxAllowMotion:
        return ProcLbxAllowMotion(client);
    case X_LbxBeginLargeRequest:
        return LbxLargeRequest(client, ProcLbxBeginLargeRequest);
    case X_LbxLargeRequestData:
        return LbxLargeRequest(client, ProcLbxLargeRequestData);
    case X_LbxEndLargeRequest:
        return LbxLargeRequest(client, ProcLbxEndLargeRequest);
    case X_LbxSync:
        return ProcLbxSync(client);
    case X_LbxQueryExtension:
    case X_LbxInternAtoms:
    case X_LbxGetWinAttrAndGeom:
        return LbxDispatchQueryRequest(client);
    default:
        // Tags, proxy-held properties and colormap grabs.
        if (RequestProc handler = LbxCachedStateHandler(RequestMinorOpcode(client))) {
            return handler(client);
        }
        // LbxSwitch and LbxDelta are taken by the read routine.
        return BadRequest;
    }
}

int LbxDispatchSwappedRequest(ClientPtr client) {
    SwapCard16At(client->requestBuffer, 2);
    if (LbxIsCompactRequest(RequestMinorOpcode(client))) {
        // Their explicit ids lie wherever their cache bytes put them.
        return LbxSwapCompactRequest(client) ? LbxDispatchRequest(client) : BadLength;
    }
    switch (RequestMinorOpcode(client)) {
    case X_LbxNewClient:
    case X_LbxCloseClient:
    case X_LbxModifySequence:
    case X_LbxAllowMotion:
    case X_LbxBeginLargeRequest:
        if (!SwapField32(client, 4)) {
            return BadLength;
        }
        break;
    case X_LbxQueryExtension:
    case X_LbxInternAtoms:
    case X_LbxGetWinAttrAndGeom:
        if (!LbxSwapQueryRequest(client)) {
            return BadLength;
        }
        break;
    default:
        if (!LbxSwapCachedStateRequest(client)) {
            return BadLength;
        }
        break;
    }
    return LbxDispatchRequest(client);
}
