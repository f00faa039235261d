// The property cache: values held by proxies, the clients waiting for them, and the property
// requests of proxies.
#include "lbx/property.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "core/events/events.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/reply_swap.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "core/resources/resource.h"
#include "core/time.h"
#include "core/windows/property.h"
#include "core/windows/window.h"
#include "lbx/property_store.h"
#include "lbx/protocol.h"
#include "lbx/proxy.h"
#include "lbx/tags.h"
#include "os/alloc.h"
#include "os/connection.h"
#include "os/io.h"
#include "wire/header.h"
#include "wire/xproto.h"

using namespace lbx_protocol;

namespace {

// The clients waiting for one tag's data, whether the server itself asked for it (it then
// waits with no client until the data comes), and the window whose Windows frame shows the
// value (0 when none does). The proxy asked, when one was, and its grant count then: its
// answer confirms those grants.
struct LbxPropertyWait {
    std::uint32_t tag;
    int count;
    ClientPtr *clients;
    bool serverAsked;
    XID hostWindow;
    int askedProxy; // 0: none was asked
    std::uint64_t grantMark;
    LbxPropertyWait *next;
};

LbxPropertyWait *waitList = nullptr;

void FreeWait(LbxPropertyWait *wait) {
    ServerFree(wait->clients);
    ServerFree(wait);
}

void LbxWritePropertyReply(ClientPtr client, xLbxGetPropertyReply *reply) {
    if (client->swapped) {
        reply->sequenceNumber = ByteSwap16(reply->sequenceNumber);
        for (std::uint32_t *field : {&reply->length, &reply->propertyType, &reply->bytesAfter,
                                     &reply->nItems, &reply->tag}) {
            *field = ByteSwap32(*field);
        }
    }
    (void)WriteClientOutput(client, sizeof *reply, reply);
}

// Swaps the 32-bit and 16-bit fields at the layout offsets, each only when the request holds it.
void SwapFields(std::uint8_t *request, std::uint64_t bytes,
                std::initializer_list<std::size_t> longs,
                std::initializer_list<std::size_t> shorts) {
    for (std::size_t at : longs) {
        if (at + 4 <= bytes) {
            SwapCard32At(request, at);
        }
    }
    for (std::size_t at : shorts) {
        if (at + 2 <= bytes) {
            SwapCard16At(request, at);
        }
    }
}

} // namespace

void LbxSwapRequestBack(ClientPtr client) {
    std::uint8_t *request = client->requestBuffer;
    const std::uint64_t bytes = std::uint64_t{client->req_len} * 4;
    if (bytes < wire::header::Request::kSize) {
        return;
    }
    namespace x = wire::xproto;
    const auto header = wire::header::Request::Read(request);
    const int major = header.major_opcode;
    if (major == LbxReqCode) {
        switch (header.data) {
        case X_LbxChangeProperty:
            SwapFields(
                request, bytes,
                {offsetof(xLbxChangePropertyReq, window), offsetof(xLbxChangePropertyReq, property),
                 offsetof(xLbxChangePropertyReq, type), offsetof(xLbxChangePropertyReq, nUnits)},
                {});
            break;
        case X_LbxGetProperty:
            SwapFields(request, bytes,
                       {offsetof(xLbxGetPropertyReq, window),
                        offsetof(xLbxGetPropertyReq, property), offsetof(xLbxGetPropertyReq, type),
                        offsetof(xLbxGetPropertyReq, longOffset),
                        offsetof(xLbxGetPropertyReq, longLength)},
                       {});
            break;
        case X_LbxGrabCmap:
            SwapFields(request, bytes, {offsetof(xLbxGrabCmapReq, value)}, {});
            break;
        default:
            break;
        }
    } else {
        switch (major) {
        case x::ChangePropertyRequest::kOpcode: {
            using Request = x::ChangePropertyRequest;
            SwapFields(request, bytes,
                       {offsetof(Request, window), offsetof(Request, property),
                        offsetof(Request, type), offsetof(Request, data_len)},
                       {});
            // The value was swapped by its format; count is in the client's order again.
            const auto fields = RequestFields<Request>(client);
            const int format = fields.format;
            const std::uint64_t count = ByteSwap32(fields.data_len);
            const std::uint64_t end = std::min(bytes, Request::kSize + count * (format / 8));
            for (std::uint64_t at = Request::kSize; format == 16 && at + 2 <= end; at += 2) {
                SwapCard16At(request, at);
            }
            for (std::uint64_t at = Request::kSize; format == 32 && at + 4 <= end; at += 4) {
                SwapCard32At(request, at);
            }
            break;
        }
        case x::GetPropertyRequest::kOpcode: {
            using Request = x::GetPropertyRequest;
            SwapFields(request, bytes,
                       {offsetof(Request, window), offsetof(Request, property),
                        offsetof(Request, type), offsetof(Request, long_offset),
                        offsetof(Request, long_length)},
                       {});
            break;
        }
        case x::AllocColorRequest::kOpcode: {
            using Request = x::AllocColorRequest;
            SwapFields(request, bytes, {offsetof(Request, cmap)},
                       {offsetof(Request, red), offsetof(Request, green), offsetof(Request, blue)});
            break;
        }
        case x::AllocNamedColorRequest::kOpcode: {
            using Request = x::AllocNamedColorRequest;
            SwapFields(request, bytes, {offsetof(Request, cmap)}, {offsetof(Request, name_len)});
            break;
        }
        case x::AllocColorCellsRequest::kOpcode: {
            using Request = x::AllocColorCellsRequest;
            SwapFields(request, bytes, {offsetof(Request, cmap)},
                       {offsetof(Request, colors), offsetof(Request, planes)});
            break;
        }
        case x::AllocColorPlanesRequest::kOpcode: {
            using Request = x::AllocColorPlanesRequest;
            SwapFields(request, bytes, {offsetof(Request, cmap)},
                       {offsetof(Request, colors), offsetof(Request, reds),
                        offsetof(Request, greens), offsetof(Request, blues)});
            break;
        }
        default:
            break;
        }
    }
    SwapCard16At(request, offsetof(wire::header::Request, length));
}

void LbxWaitForPropertyData(ClientPtr client, PropertyRec *property) {
    LbxRequestTagData(client, property->ownerProxy, property->tagId, LbxTagTypeProperty);
    if (client->swapped) {
        LbxSwapRequestBack(client);
    }
    RewindCurrentRequest(client);
    --client->sequence;
    SuspendClient(client);
}

namespace {

// The wait entry of the tag, made (and the proxy asked for the data) when there is none; the
// client, when given, waits in it. Null when memory is short.
LbxPropertyWait *WaitForTag(ClientPtr client, int proxyIndex, std::uint32_t tag, int tagType) {
    for (LbxPropertyWait *wait = waitList; wait != nullptr; wait = wait->next) {
        if (wait->tag != tag) {
            continue;
        }
        if (client == nullptr) {
            return wait;
        }
        auto *clients = static_cast<ClientPtr *>(
            ServerRealloc(wait->clients, static_cast<long>(sizeof(ClientPtr)) * (wait->count + 1)));
        if (clients != nullptr) {
            clients[wait->count++] = client;
            wait->clients = clients;
        }
        return wait;
    }
    auto *wait = static_cast<LbxPropertyWait *>(ServerAllocZeroed(sizeof(LbxPropertyWait)));
    auto *clients = static_cast<ClientPtr *>(ServerAlloc(sizeof(ClientPtr)));
    if (wait == nullptr || clients == nullptr) {
        ServerFree(wait);
        ServerFree(clients);
        return nullptr;
    }
    wait->tag = tag;
    wait->count = client != nullptr ? 1 : 0;
    wait->clients = clients;
    clients[0] = client;
    wait->next = waitList;
    waitList = wait;
    LbxProxy *proxy = LbxProxyByIndex(proxyIndex);
    ClientPtr link = proxy != nullptr ? LbxLinkClient(proxy) : nullptr;
    if (link != nullptr && !link->clientGone) {
        wait->askedProxy = proxyIndex;
        wait->grantMark = LbxTagGrantMark(proxy);
        xLbxTagEvent event{};
        event.type = static_cast<std::uint8_t>(LbxEventCode);
        event.lbxType = LbxSendTagDataEvent;
        event.sequenceNumber = static_cast<std::uint16_t>(link->sequence);
        event.tag = tag;
        event.tagType = static_cast<std::uint32_t>(tagType);
        if (link->swapped) {
            event.tagType = ByteSwap32(event.tagType);
        }
        LbxSendLinkEvent(proxy, &event);
    }
    return wait;
}

// The host window waiting for the tag's value, forgotten; 0 when none waits.
XID TakeHostWindow(std::uint32_t tag) {
    for (LbxPropertyWait *wait = waitList; wait != nullptr; wait = wait->next) {
        if (wait->tag == tag) {
            const XID window = wait->hostWindow;
            wait->hostWindow = 0;
            return window;
        }
    }
    return 0;
}

// The grant count of the proxy when it was asked for the tag's value, when that proxy was.
bool AskedGrantMark(std::uint32_t tag, int proxyIndex, std::uint64_t *mark) {
    for (const LbxPropertyWait *wait = waitList; wait != nullptr; wait = wait->next) {
        if (wait->tag == tag) {
            *mark = wait->grantMark;
            return wait->askedProxy == proxyIndex;
        }
    }
    return false;
}

bool HoldsProperty(const WindowRecord *window, const PropertyRec *property) {
    if (window->optional == nullptr) {
        return false;
    }
    for (const PropertyRec *p = window->optional->userProps; p != nullptr; p = p->next) {
        if (p == property) {
            return true;
        }
    }
    return false;
}

} // namespace

void LbxRequestTagData(ClientPtr client, int proxyIndex, std::uint32_t tag, int tagType) {
    (void)WaitForTag(client, proxyIndex, tag, tagType);
}

bool LbxWakePropertyWaiters(std::uint32_t tag) {
    for (LbxPropertyWait **link = &waitList; *link != nullptr; link = &(*link)->next) {
        LbxPropertyWait *wait = *link;
        if (wait->tag != tag) {
            continue;
        }
        *link = wait->next;
        for (int i = 0; i < wait->count; ++i) {
            if (!wait->clients[i]->clientGone) {
                ResumeClient(wait->clients[i]);
            }
        }
        FreeWait(wait);
        return true;
    }
    return false;
}

void LbxDropClosedTagWaiters() {
    for (LbxPropertyWait **link = &waitList; *link != nullptr;) {
        LbxPropertyWait *wait = *link;
        int kept = 0;
        for (int i = 0; i < wait->count; ++i) {
            if (!wait->clients[i]->clientGone) {
                wait->clients[kept++] = wait->clients[i];
            }
        }
        wait->count = kept;
        if (kept == 0 && !wait->serverAsked) {
            *link = wait->next;
            FreeWait(wait);
        } else {
            link = &wait->next;
        }
    }
}

void LbxClearTagState() {
    while (waitList != nullptr) {
        LbxPropertyWait *wait = waitList;
        waitList = wait->next;
        FreeWait(wait);
    }
    LbxForgetMapTags();
}

bool LbxReadTagDataLengths(ClientPtr client, const std::uint8_t *request, long available,
                           LbxTagDataLengths *lengths) {
    LbxClient *lbxClient = LbxClientOf(client);
    if (LbxReqCode == 0 || lbxClient == nullptr ||
        available < static_cast<long>(xLbxTagDataReq::kSize)) {
        return false;
    }
    const auto header = xLbxTagDataReq::Read(request);
    if (header.reqType != LbxReqCode || header.lbxReqType != X_LbxTagData) {
        return false;
    }
    // The length field is in the byte order of the input's client; the other fields are in
    // that of the client the request is for: on the link, the one the last LbxSwitch named
    // (also when it has ended; the link's own client when there is none); held in a proxied
    // client's own input, that client's.
    const bool fieldsSwapped = LbxInputFieldsSwapped(lbxClient);
    lengths->requestUnits = client->swapped ? ByteSwap16(header.length) : header.length;
    lengths->valueBytes = fieldsSwapped ? ByteSwap32(header.real_length) : header.real_length;
    lengths->units = (xLbxTagDataReq::kSize + std::uint64_t{lengths->valueBytes} + 3) / 4;
    return true;
}

// A proxy sends a value of 256 KB or more in an LbxTagData whose 16-bit request length has
// wrapped (the true length modulo 65,536 units), its 32-bit value length right and the value
// whole behind it. Taken by its 16-bit length, the value's bytes would be read as requests
// and the link would wait for ever for what they seem to announce: such a request is taken by
// its value's length. Lengths that disagree in any other way leave nothing to say where the
// next request begins: the link cannot go on.
long LbxFramedRequestBytes(ClientPtr client, const std::uint8_t *request, long available,
                           long *needed) {
    if (LbxReqCode == 0 || available < static_cast<long>(wire::header::Request::kSize)) {
        return 0;
    }
    const auto header = wire::header::Request::Read(request);
    if (header.major_opcode != LbxReqCode || header.data != X_LbxTagData) {
        return 0;
    }
    *needed = static_cast<long>(xLbxTagDataReq::kSize);
    LbxTagDataLengths lengths{};
    if (!LbxReadTagDataLengths(client, request, available, &lengths) ||
        lengths.units == lengths.requestUnits) {
        return 0;
    }
    if (lengths.units % 65536 != lengths.requestUnits ||
        lengths.units * 4 > static_cast<std::uint64_t>(MaximumRequestBytes)) {
        return -1;
    }
    return static_cast<long>(lengths.units * 4);
}

int ProcLbxChangeProperty(ClientPtr client) {
    xLbxChangePropertyReq request;
    if (!ReadLbxRequest(client, &request) || client->req_len != 6) {
        return BadLength;
    }
    if (LbxProxyOf(client) == nullptr) {
        return LbxBadClient();
    }
    UpdateCurrentTime();
    if (request.mode > PropModeAppend) {
        client->errorValue = request.mode;
        return BadValue;
    }
    if (request.format != 8 && request.format != 16 && request.format != 32) {
        client->errorValue = request.format;
        return BadValue;
    }
    // The proxy keeps the value: a prepend or append would bring nothing to add.
    if (request.mode != PropModeReplace) {
        client->errorValue = request.mode;
        return BadValue;
    }
    // The value must be able to come back in one LbxTagData.
    if (request.nUnits >= 0x3FFFFFFAu ||
        PropertyBytes(request.nUnits, request.format) >
            static_cast<std::uint64_t>(MaximumRequestBytes) - sizeof(xLbxTagDataReq)) {
        return BadLength;
    }
    WindowRecord *window = LookupWindow(request.window, client);
    if (window == nullptr) {
        return BadWindow;
    }
    for (Atom atom : {request.property, request.type}) {
        if (!ValidAtom(atom)) {
            client->errorValue = atom;
            return BadAtom;
        }
    }
    // The PropertyNotify is sent last (below).
    std::uint32_t tag = 0;
    const int result =
        LbxStoreWindowProperty(client, window, request.property, request.type, request.format,
                               request.mode, request.nUnits, false, nullptr, false, &tag);
    if (result != Success) {
        return result;
    }
    xLbxTagReply reply{};
    reply.type = 1;
    reply.sequenceNumber = static_cast<std::uint16_t>(client->sequence);
    reply.tag = client->swapped ? ByteSwap32(tag) : tag;
    LbxWriteTagReply(client, &reply, nullptr, 0);
    if (tag != 0) {
        // The value is asked for at once: a proxy keeps it only in its tag cache, which drops
        // the oldest values when it fills and then answers an empty one. A top-level's value
        // (its title, icon name, hints) also shapes its Windows frame and is shown when it
        // comes. The proxy learns the tag from the reply: the reply goes to the link first,
        // or the proxy would be asked for a tag it does not know yet and answer it with
        // nothing.
        LbxProxy *proxy = LbxProxyOf(client);
        LbxPushClientOutput(proxy);
        if (LbxPropertyWait *wait = WaitForTag(nullptr, proxy->pid, tag, LbxTagTypeProperty);
            wait != nullptr) {
            wait->serverAsked = true;
            if (window->parent != nullptr && window->parent->parent == nullptr) {
                wait->hostWindow = window->drawable.id;
            }
        }
    }
    // The event comes after the request for the value: a proxy that reads an event of its
    // client before such a request keeps the event until that client sends again.
    SendPropertyEvent(window, request.property, PropertyNewValue);
    return client->noClientException;
}

int ProcLbxGetProperty(ClientPtr client) {
    xLbxGetPropertyReq request;
    LbxProxy *proxy = nullptr;
    if (const int status = ReadProxyRequest(client, &request, 7, &proxy); status != Success) {
        return status;
    }
    if (request.deleteProperty != 0) {
        UpdateCurrentTime();
    }
    WindowRecord *window = LookupWindow(request.window, client);
    if (window == nullptr) {
        return BadWindow;
    }
    if (!ValidAtom(request.property)) {
        client->errorValue = request.property;
        return BadAtom;
    }
    if (request.deleteProperty > 1) {
        client->errorValue = request.deleteProperty;
        return BadValue;
    }
    if (request.type != 0 && !ValidAtom(request.type)) {
        client->errorValue = request.type;
        return BadAtom;
    }
    xLbxGetPropertyReply reply{};
    reply.type = 1;
    reply.sequenceNumber = static_cast<std::uint16_t>(client->sequence);
    PropertyRec *property = FindWindowProperty(request.property, window);
    if (property == nullptr) {
        LbxWritePropertyReply(client, &reply);
        return client->noClientException;
    }
    const std::uint64_t bytes = PropertyBytes(property->size, property->format);
    if (request.type != 0 && request.type != property->type) {
        // As the core request: the length of the value in bytes.
        reply.format = static_cast<std::uint8_t>(property->format);
        reply.propertyType = property->type;
        reply.bytesAfter = static_cast<std::uint32_t>(bytes);
        LbxWritePropertyReply(client, &reply);
        return client->noClientException;
    }
    std::uint64_t offset = std::uint64_t{request.longOffset} * 4;
    if (bytes < offset) {
        client->errorValue = request.longOffset;
        return BadValue;
    }
    if (property->ownerProxy != 0 && property->tagId != 0) {
        LbxWaitForPropertyData(client, property);
        return client->noClientException;
    }
    std::uint64_t length = std::min(bytes - offset, std::uint64_t{request.longLength} * 4);
    const std::uint64_t bytesAfter = bytes - offset - length;
    const bool consume = request.deleteProperty != 0 && bytesAfter == 0;
    // The value goes with its tag only to a proxy that keeps it (tags on, and room for it
    // within what the proxy has shown it keeps); any other gets the range it asked for and
    // tag 0.
    const bool holds = property->tagId != 0 && LbxTagProxyBitSet(property->tagId, proxy->pid);
    const bool takes = !holds && LbxProxyTakesTag(proxy, bytes);
    if (property->tagId == 0 && takes && bytes != 0 && !consume) {
        (void)LbxCreateTag(LbxTagTypeProperty, static_cast<std::uint32_t>(bytes), property,
                           &property->tagId);
    }
    std::uint32_t tag = 0;
    if (holds) {
        tag = property->tagId;
        length = 0;
    } else if (takes && property->tagId != 0) {
        // A proxy holding the tag holds the whole value.
        LbxMarkTagProxyBit(property->tagId, proxy->pid);
        tag = property->tagId;
        offset = 0;
        length = bytes;
    }
    reply.format = static_cast<std::uint8_t>(property->format);
    reply.propertyType = property->type;
    reply.bytesAfter = static_cast<std::uint32_t>(bytesAfter);
    reply.nItems = static_cast<std::uint32_t>(length / (property->format / 8));
    reply.length = static_cast<std::uint32_t>((length + 3) / 4);
    reply.tag = tag;
    if (consume) {
        SendPropertyEvent(window, request.property, PropertyDelete);
    }
    LbxWritePropertyReply(client, &reply);
    if (length != 0) {
        ReplySwapProc swapper = property->format == 32   ? CopySwap32Write
                                : property->format == 16 ? CopySwap16Write
                                                         : nullptr;
        WriteReplyData(client, static_cast<int>(length),
                       static_cast<const std::uint8_t *>(property->data) + offset, swapper);
    }
    if (consume) {
        RemoveWindowProperty(window, property);
    }
    return client->noClientException;
}

int ProcLbxTagData(ClientPtr client) {
    --client->sequence;
    xLbxTagDataReq request;
    if (!ReadLbxRequest(client, &request)) {
        return BadLength;
    }
    LbxProxy *proxy = LbxProxyOf(client);
    if (proxy == nullptr) {
        return LbxBadClient();
    }
    const std::uint64_t n = request.real_length;
    if (sizeof request + n > std::uint64_t{client->req_len} * 4) {
        return BadLength;
    }
    LbxTagRec *tag = LbxFindTag(request.tag);
    if (tag == nullptr || tag->dataType != LbxTagTypeProperty) {
        return Success;
    }
    if (tag->tdata == nullptr) {
        // Its property changed while the value was on its way.
        FreeResource(request.tag, RT_NONE);
        return Success;
    }
    auto *property = static_cast<PropertyRec *>(tag->tdata);
    const bool ours = property->tagId == request.tag && property->ownerProxy == proxy->pid;
    const std::uint64_t unit = static_cast<std::uint64_t>(property->format / 8);
    if (ours && n % unit != 0) {
        return BadLength;
    }
    // The proxy answers a request sent after the tags given to it up to then: it has taken
    // them in, and what it holds of them shows how much it keeps.
    if (std::uint64_t mark = 0; AskedGrantMark(request.tag, proxy->pid, &mark)) {
        LbxConfirmTagGrants(proxy, mark, request.tag);
    }
    const XID hostWindow = TakeHostWindow(request.tag);
    (void)LbxWakePropertyWaiters(request.tag);
    if (!ours) {
        return Success;
    }
    property->ownerProxy = 0;
    if (n != PropertyBytes(property->size, property->format)) {
        property->size = static_cast<std::uint32_t>(n / unit);
    }
    void *block = nullptr;
    if (n != 0) {
        block = ServerRealloc(property->data, static_cast<long>(n));
        if (block == nullptr) {
            ServerFree(property->data);
            property->data = nullptr;
            property->size = 0;
            LbxResizeTag(tag, 0);
            return Success;
        }
    } else {
        ServerFree(property->data);
    }
    property->data = block;
    LbxResizeTag(tag, static_cast<std::uint32_t>(n));
    if (n != 0) {
        std::memcpy(block, LbxRequestTail<xLbxTagDataReq>(client), n);
        if (client->swapped) {
            auto *value = static_cast<std::uint8_t *>(block);
            for (std::uint64_t at = 0; unit == 2 && at + 2 <= n; at += 2) {
                SwapCard16At(value, at);
            }
            for (std::uint64_t at = 0; unit == 4 && at + 4 <= n; at += 4) {
                SwapCard32At(value, at);
            }
        }
    }
    if (hostWindow != 0) {
        auto *window = static_cast<WindowRecord *>(LookupIDByType(hostWindow, RT_WINDOW));
        if (window != nullptr && HoldsProperty(window, property)) {
            WPropertyChanged(window, property);
        }
    }
    return Success;
}
