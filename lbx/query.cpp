// What a proxy asks the server in bulk to answer its clients itself: the extension list
// (every extension the core registers), LbxQueryExtension, LbxInternAtoms and
// LbxGetWinAttrAndGeom, and the byte swapping of these requests for a proxy of the other order.
#include "lbx/query.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/protocol/byte_order.h"
#include "core/protocol/minor_dispatch.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "core/resources/atom.h"
#include "core/resources/lookup.h"
#include "core/windows/window_ops.h"
#include "core/windows/window_requests.h"
#include "lbx/extension.h"
#include "lbx/protocol.h"
#include "lbx/proxy.h"
#include "os/alloc.h"
#include "os/io.h"
#include "wire/xproto.h"

using namespace lbx_protocol;

namespace {

// One registered extension as LBX reports it. Aliases and the masks are never filled: the
// core registers no aliases.
struct LbxExtensionEntry {
    char *name;
    char **aliases;
    int numAliases;
    int index; // in LbxExtensionList
    int opcode;
    int eventBase;
    int errorBase;
    int numReqs;
    void *replyMask;
    void *eventMask;
};

// In registration order; freed at reset.
LbxExtensionEntry *LbxExtensionList = nullptr;
int LbxNumExtensions = 0;

bool NameMatches(const char *candidate, const std::uint8_t *name, std::uint32_t length) {
    return std::strlen(candidate) == length && std::memcmp(candidate, name, length) == 0;
}

const LbxExtensionEntry *FindExtension(const std::uint8_t *name, std::uint32_t length) {
    for (int i = 0; i < LbxNumExtensions; ++i) {
        const LbxExtensionEntry &entry = LbxExtensionList[i];
        if (NameMatches(entry.name, name, length)) {
            return &entry;
        }
        for (int alias = 0; alias < entry.numAliases; ++alias) {
            if (NameMatches(entry.aliases[alias], name, length)) {
                return &entry;
            }
        }
    }
    return nullptr;
}

int ProcLbxQueryExtension(ClientPtr client) {
    xLbxQueryExtensionReq request;
    if (!ReadLbxRequest(client, &request) ||
        request.nbytes > LbxRequestTailBytes<xLbxQueryExtensionReq>(client)) {
        return BadLength;
    }
    xLbxQueryExtensionReply reply{};
    reply.type = 1;
    reply.sequenceNumber = static_cast<std::uint16_t>(client->sequence);
    if (const LbxExtensionEntry *entry =
            FindExtension(LbxRequestTail<xLbxQueryExtensionReq>(client), request.nbytes);
        entry != nullptr) {
        reply.present = 1;
        reply.major_opcode = static_cast<std::uint8_t>(entry->opcode);
        reply.first_event = static_cast<std::uint8_t>(entry->eventBase);
        reply.first_error = static_cast<std::uint8_t>(entry->errorBase);
    }
    if (client->swapped) {
        SwapReplyHeader(&reply);
    }
    (void)WriteClientOutput(client, sizeof reply, &reply);
    return client->noClientException;
}

// Walks the names of an LbxInternAtoms request: visit(offset of the length field) for each,
// false when a length or a name does not fit in the request. swapLengths: each length field
// is brought into host order before it is used.
template <typename Visit>
bool WalkAtomNames(ClientPtr client, std::uint16_t count, bool swapLengths, Visit visit) {
    const std::uint64_t total = std::uint64_t{client->req_len} * 4;
    std::uint64_t offset = sizeof(xLbxInternAtomsReq);
    for (std::uint16_t i = 0; i < count; ++i) {
        if (offset + 2 > total) {
            return false;
        }
        if (swapLengths) {
            SwapCard16At(client->requestBuffer, offset);
        }
        const std::uint16_t length = LoadCard16(client->requestBuffer + offset);
        if (offset + 2 + length > total) {
            return false;
        }
        if (!visit(offset + 2, length)) {
            return false;
        }
        offset += 2 + std::uint64_t{length};
    }
    return true;
}

int ProcLbxInternAtoms(ClientPtr client) {
    xLbxInternAtomsReq request;
    if (!ReadLbxRequest(client, &request)) {
        return BadLength;
    }
    const LbxClient *lbxClient = LbxClientOf(client);
    if (lbxClient == nullptr || lbxClient->id != 0) {
        return LbxBadClient();
    }
    if (!WalkAtomNames(client, request.num, false,
                       [](std::uint64_t, std::uint16_t) { return true; })) {
        return BadLength;
    }
    const std::size_t size = std::max<std::size_t>(32, sizeof(xLbxInternAtomsReplyHeader) +
                                                           4 * std::size_t{request.num});
    auto *reply = static_cast<std::uint8_t *>(ServerAllocZeroed(static_cast<long>(size)));
    if (reply == nullptr) {
        return BadAlloc;
    }
    std::uint8_t *atoms = reply + sizeof(xLbxInternAtomsReplyHeader);
    bool failed = false;
    (void)WalkAtomNames(
        client, request.num, false, [&](std::uint64_t offset, std::uint16_t length) {
            const Atom atom = MakeAtom(
                reinterpret_cast<const char *>(client->requestBuffer + offset), length, true);
            if (atom == BAD_RESOURCE) {
                failed = true;
                return false;
            }
            std::uint32_t value = client->swapped ? ByteSwap32(atom) : atom;
            std::memcpy(atoms, &value, sizeof value);
            atoms += sizeof value;
            return true;
        });
    if (failed) {
        ServerFree(reply);
        return BadAlloc;
    }
    xLbxInternAtomsReplyHeader header{};
    header.type = 1;
    header.sequenceNumber = static_cast<std::uint16_t>(client->sequence);
    header.length = static_cast<std::uint32_t>((size - 29) / 4);
    if (client->swapped) {
        header.sequenceNumber = ByteSwap16(header.sequenceNumber);
        header.length = ByteSwap32(header.length);
    }
    std::memcpy(reply, &header, sizeof header);
    (void)WriteClientOutput(client, static_cast<int>(size), reply);
    ServerFree(reply);
    return client->noClientException;
}

int ProcLbxGetWinAttrAndGeom(ClientPtr client) {
    xLbxGetWinAttrAndGeomReq request;
    if (!ReadLbxRequest(client, &request) || client->req_len != sizeof request / 4) {
        return BadLength;
    }
    WindowRecord *window = LookupWindow(request.id, client);
    if (window == nullptr) {
        client->errorValue = request.id;
        return BadWindow;
    }
    xGetWindowAttributesReply attributes{};
    GetWindowAttributes(window, client, &attributes);
    // The core's geometry reads the window at bytes 4-7, where this request has it too.
    wire::xproto::GetGeometryReply geometry;
    if (const int status = GetGeometry(client, &geometry); status != Success) {
        return status;
    }
    xLbxGetWinAttrAndGeomReply reply{};
    static_assert(sizeof attributes == 44);
    std::memcpy(static_cast<void *>(&reply), &attributes, sizeof attributes);
    reply.type = 1;
    reply.sequenceNumber = static_cast<std::uint16_t>(client->sequence);
    reply.length = (sizeof reply - 32) / 4;
    reply.pad1 = 0;
    reply.root = geometry.root;
    reply.x = geometry.x;
    reply.y = geometry.y;
    reply.width = geometry.width;
    reply.height = geometry.height;
    reply.borderWidth = geometry.border_width;
    reply.depth = geometry.depth;
    if (client->swapped) {
        SwapReplyHeader(&reply);
        for (const std::uint64_t offset : {8, 16, 20, 28, 32, 36, 44}) {
            SwapCard32At(&reply, offset);
        }
        for (const std::uint64_t offset : {12, 40, 48, 50, 52, 54, 56}) {
            SwapCard16At(&reply, offset);
        }
    }
    (void)WriteClientOutput(client, sizeof reply, &reply);
    return client->noClientException;
}

} // namespace

bool LbxListExtension(const char *name, int majorOpcode, int firstEvent, int firstError) {
    const std::size_t nameBytes = std::strlen(name) + 1;
    auto *copy = static_cast<char *>(ServerAlloc(static_cast<long>(nameBytes)));
    if (copy == nullptr) {
        return false;
    }
    auto *grown = static_cast<LbxExtensionEntry *>(ServerRealloc(
        LbxExtensionList, static_cast<long>((LbxNumExtensions + 1) * sizeof(LbxExtensionEntry))));
    if (grown == nullptr) {
        ServerFree(copy);
        return false;
    }
    LbxExtensionList = grown;
    std::memcpy(copy, name, nameBytes);
    LbxExtensionEntry &entry = LbxExtensionList[LbxNumExtensions];
    entry = {};
    entry.name = copy;
    entry.index = LbxNumExtensions;
    entry.opcode = majorOpcode;
    entry.eventBase = firstEvent;
    entry.errorBase = firstError;
    ++LbxNumExtensions;
    return true;
}

void LbxNoteExtensionTrust(const char *, bool) {
}

void LbxFreeExtensionList() {
    for (int i = 0; i < LbxNumExtensions; ++i) {
        LbxExtensionEntry &entry = LbxExtensionList[i];
        ServerFree(entry.name);
        for (int alias = 0; alias < entry.numAliases; ++alias) {
            ServerFree(entry.aliases[alias]);
        }
        ServerFree(entry.aliases);
        ServerFree(entry.replyMask);
        ServerFree(entry.eventMask);
    }
    ServerFree(LbxExtensionList);
    LbxExtensionList = nullptr;
    LbxNumExtensions = 0;
}

int LbxDispatchQueryRequest(ClientPtr client) {
    static constexpr auto kHandlers = MinorTable<X_LbxGetWinAttrAndGeom + 1>({
        {X_LbxQueryExtension, ProcLbxQueryExtension},
        {X_LbxInternAtoms, ProcLbxInternAtoms},
        {X_LbxGetWinAttrAndGeom, ProcLbxGetWinAttrAndGeom},
    });
    return DispatchMinor(client, kHandlers);
}

bool LbxSwapQueryRequest(ClientPtr client) {
    const std::uint64_t total = std::uint64_t{client->req_len} * 4;
    switch (RequestMinorOpcode(client)) {
    case X_LbxQueryExtension:
    case X_LbxGetWinAttrAndGeom:
        if (total < 8) {
            return false;
        }
        SwapCard32At(client->requestBuffer, 4);
        return true;
    case X_LbxInternAtoms: {
        if (total < sizeof(xLbxInternAtomsReq)) {
            return false;
        }
        SwapCard16At(client->requestBuffer, offsetof(xLbxInternAtomsReq, num));
        const std::uint16_t count = RequestFields<xLbxInternAtomsReq>(client).num;
        return WalkAtomNames(client, count, true,
                             [](std::uint64_t, std::uint16_t) { return true; });
    }
    default:
        return true;
    }
}
