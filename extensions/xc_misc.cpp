#include "extensions/xc_misc.h"

#include <algorithm>
#include <cstdint>

#include "core/protocol/byte_order.h"
#include "core/protocol/extension.h"
#include "core/protocol/minor_dispatch.h"
#include "core/protocol/reply_swap.h"
#include "core/protocol/request_io.h"
#include "core/protocol/request_swap.h"
#include "core/protocol/x_errors.h"
#include "core/resources/resource.h"
#include "os/alloc.h"
#include "os/io.h"
#include "wire/xc_misc.h"

namespace {

constexpr int X_XCMiscGetVersion = 0;
constexpr int X_XCMiscGetXIDRange = 1;
constexpr int X_XCMiscGetXIDList = 2;
// A client's id space holds no more ids than this: a larger count cannot be filled.
constexpr std::uint32_t MaxIdsOfClient = RESOURCE_ID_MASK + 1;

int ProcXCMiscGetVersion(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    wire::xc_misc::GetVersionReply reply;
    reply.server_major_version = 1;
    reply.server_minor_version = 1;
    SendReply(client, reply);
    return client->noClientException;
}

int ProcXCMiscGetXIDRange(ClientPtr client) {
    if (RequestLength(client) != 1) {
        return BadLength;
    }
    XID first = 0;
    XID last = 0;
    GetXIDRange(client->index, false, &first, &last);
    wire::xc_misc::GetXIDRangeReply reply;
    reply.start_id = first;
    // No free id at all is an empty run, not a run of one id.
    reply.count = first == 0 && last == 0 ? 0 : last - first + 1;
    SendReply(client, reply);
    return client->noClientException;
}

int ProcXCMiscGetXIDList(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    const auto request = RequestFields<wire::xc_misc::GetXIDListRequest>(client);
    const std::uint32_t count = request.count;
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
    wire::xc_misc::GetXIDListReply reply;
    reply.length = found;
    reply.ids_len = found;
    SendReply(client, reply);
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
    static constexpr auto kHandlers = MinorTable<X_XCMiscGetXIDList + 1>({
        {X_XCMiscGetVersion, ProcXCMiscGetVersion},
        {X_XCMiscGetXIDRange, ProcXCMiscGetXIDRange},
        {X_XCMiscGetXIDList, ProcXCMiscGetXIDList},
    });
    return DispatchMinor(client, kHandlers);
}

int ProcXCMiscDispatchSwapped(ClientPtr client) {
    switch (RequestMinorOpcode(client)) {
    case X_XCMiscGetVersion:
        return SwapAndRun<wire::xc_misc::GetVersionRequest>(client, LengthTest::Exactly);
    case X_XCMiscGetXIDList:
        return SwapAndRun<wire::xc_misc::GetXIDListRequest>(client, LengthTest::Exactly);
    default:
        return SProcSimpleReq(client);
    }
}

void XCMiscExtensionInit() {
    (void)AddExtensions("XC-MISC", 0, 0, ProcXCMiscDispatch, ProcXCMiscDispatchSwapped,
                        XCMiscResetProc, StandardMinorOpcode);
}
