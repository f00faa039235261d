#include "extensions/xc_misc.h"

#include <algorithm>
#include <cstdint>

#include "core/protocol/extension.h"
#include "core/protocol/reply_swap.h"
#include "core/protocol/request_io.h"
#include "core/resources/resource.h"
#include "core/protocol/x_errors.h"
#include "extensions/swap_fields.h"
#include "os/alloc.h"
#include "os/io.h"

namespace {

constexpr int X_XCMiscGetVersion = 0;
constexpr int X_XCMiscGetXIDRange = 1;
constexpr int X_XCMiscGetXIDList = 2;
// A client's id space holds no more ids than this: a larger count cannot be filled.
constexpr std::uint32_t MaxIdsOfClient = RESOURCE_ID_MASK + 1;

void WriteReply(ClientPtr client, std::uint8_t *reply) {
    if (client->swapped) {
        SwapReplyHeader(reply);
    }
    (void)WriteClientOutput(client, 32, reply);
}

int ProcXCMiscGetVersion(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    std::uint8_t reply[32];
    BeginReply(reply, client, 0);
    PutCard16(reply, 8, 1);
    PutCard16(reply, 10, 1);
    if (client->swapped) {
        SwapCard16At(reply, 8);
        SwapCard16At(reply, 10);
    }
    WriteReply(client, reply);
    return client->noClientException;
}

int ProcXCMiscGetXIDRange(ClientPtr client) {
    if (RequestLength(client) != 1) {
        return BadLength;
    }
    XID first = 0;
    XID last = 0;
    GetXIDRange(client->index, false, &first, &last);
    std::uint8_t reply[32];
    BeginReply(reply, client, 0);
    PutCard32(reply, 8, first);
    // No free id at all is an empty run, not a run of one id.
    PutCard32(reply, 12, first == 0 && last == 0 ? 0 : last - first + 1);
    if (client->swapped) {
        SwapCard32At(reply, 8);
        SwapCard32At(reply, 12);
    }
    WriteReply(client, reply);
    return client->noClientException;
}

int ProcXCMiscGetXIDList(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    const std::uint32_t count = RequestCard32(client, 4);
    // Room for what the client's space can hold at most, never count × 4 unchecked.
    const std::uint32_t room = std::min(count, MaxIdsOfClient);
    XID *ids = nullptr;
    if (room != 0) {
        ids = static_cast<XID *>(ServerAlloc(static_cast<long>(sizeof(XID)) * room));
        if (ids == nullptr) {
            return BadAlloc;
        }
    }
    const unsigned int found = room != 0 ? GetXIDList(client, room, ids) : 0;
    std::uint8_t reply[32];
    BeginReply(reply, client, found);
    PutCard32(reply, 8, found);
    if (client->swapped) {
        SwapCard32At(reply, 8);
    }
    WriteReply(client, reply);
    if (found != 0) {
        WriteReplyData(client, static_cast<int>(found * sizeof(XID)), ids, Swap32Write);
    }
    ServerFree(ids);
    return client->noClientException;
}

void XCMiscResetProc(ExtensionEntry *) {
}

} // namespace

int ProcXCMiscDispatch(ClientPtr client) {
    switch (client->requestBuffer[1]) {
    case X_XCMiscGetVersion:
        return ProcXCMiscGetVersion(client);
    case X_XCMiscGetXIDRange:
        return ProcXCMiscGetXIDRange(client);
    case X_XCMiscGetXIDList:
        return ProcXCMiscGetXIDList(client);
    default:
        return BadRequest;
    }
}

int ProcXCMiscDispatchSwapped(ClientPtr client) {
    std::uint8_t *request = client->requestBuffer;
    SwapCard16At(request, 2);
    switch (request[1]) {
    case X_XCMiscGetVersion:
        if (RequestLength(client) != 2) {
            return BadLength;
        }
        SwapCard16At(request, 4);
        SwapCard16At(request, 6);
        break;
    case X_XCMiscGetXIDList:
        if (RequestLength(client) != 2) {
            return BadLength;
        }
        SwapCard32At(request, 4);
        break;
    default:
        break;
    }
    return ProcXCMiscDispatch(client);
}

void XCMiscExtensionInit() {
    (void)AddExtensions("XC-MISC", 0, 0, ProcXCMiscDispatch, ProcXCMiscDispatchSwapped,
                        XCMiscResetProc, StandardMinorOpcode);
}
