// XIE's registration, per-client records, request dispatch, QueryImageExtension, its reset and
// the counted allocator every XIE block comes from.
#include "xie/protocol/xie_extension.h"

#include <climits>
#include <cstring>

#include "core/protocol/byte_order.h"
#include "core/protocol/extension.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "os/alloc.h"
#include "os/io.h"
#include "os/log.h"
#include "xie/protocol/xie_codes.h"
#include "xie/protocol/xie_protocol.h"

XieClientRec XieClientTable[XIE_CLIENT_SLOTS];
ResourceType RC_XIE;
ResourceType RT_COLORLIST;
ResourceType RT_LUT;
ResourceType RT_PHOTOFLO;
ResourceType RT_PHOTOMAP;
ResourceType RT_PHOTOSPACE;
ResourceType RT_ROI;
ResourceType RT_XIE_CLIENT;
int XieEventBase;
int XieErrorBase;

namespace {

// Sizes are rounded up to a multiple of 4; zero and sizes past what the server allocator takes
// are refused.
constexpr std::uint16_t ServerMajorVersion = 5;
constexpr std::uint16_t ServerMinorVersion = 0;
constexpr std::uint32_t PreferredLevels[4] = {2, 256, 65536, 16777216};

int DeleteXieClientRec(void *value, XID) {
    auto *record = static_cast<XieClientRec *>(value);
    std::memset(record, 0, sizeof *record);
    return 1;
}

// The client's record, made on its first XIE request. Null when it cannot be entered.
XieClientRec *ClientRecord(ClientPtr client, std::uint16_t minorVersion) {
    if (client->index < 0 || client->index >= XIE_CLIENT_SLOTS) {
        return nullptr;
    }
    XieClientRec *record = &XieClientTable[client->index];
    if (record->id != 0) {
        return record;
    }
    record->id = FakeClientID(client->index);
    record->minorVersion = minorVersion;
    SetXieRequestVectors(minorVersion, &record->procVector, &record->swappedVector);
    if (!AddResource(record->id, RT_XIE_CLIENT, record)) {
        return nullptr; // the delete routine has cleared the slot
    }
    return record;
}

int ProcQueryImageExtension(ClientPtr client) {
    wire::xie::QueryImageExtensionRequest request;
    if (client->req_len != 2 || !ReadXieRequest(client, &request)) {
        return BadLength;
    }
    if (ClientRecord(client, ServerMinorVersion) == nullptr) {
        return BadAlloc;
    }
    wire::xie::QueryImageExtensionReply reply{};
    reply.response_type = 1;
    reply.sequence = static_cast<std::uint16_t>(client->sequence);
    reply.length = sizeof PreferredLevels / 4;
    reply.majorVersion = ServerMajorVersion;
    reply.minorVersion = ServerMinorVersion;
    reply.serviceClass = 1; // full
    reply.alignment = 2;    // arbitrary
    reply.unconstrainedMantissa = 24;
    reply.unconstrainedMaxExp = 128;
    reply.unconstrainedMinExp = -126;
    std::uint8_t bytes[sizeof reply + sizeof PreferredLevels];
    std::memcpy(bytes, &reply, sizeof reply);
    std::memcpy(bytes + sizeof reply, PreferredLevels, sizeof PreferredLevels);
    if (client->swapped) {
        SwapCard16At(bytes, offsetof(wire::xie::QueryImageExtensionReply, sequence));
        SwapCard32At(bytes, offsetof(wire::xie::QueryImageExtensionReply, length));
        SwapCard16At(bytes, offsetof(wire::xie::QueryImageExtensionReply, majorVersion));
        SwapCard16At(bytes, offsetof(wire::xie::QueryImageExtensionReply, minorVersion));
        SwapCard16At(bytes, offsetof(wire::xie::QueryImageExtensionReply, unconstrainedMantissa));
        SwapCard32At(bytes, offsetof(wire::xie::QueryImageExtensionReply, unconstrainedMaxExp));
        SwapCard32At(bytes, offsetof(wire::xie::QueryImageExtensionReply, unconstrainedMinExp));
        for (std::size_t i = 0; i < 4; ++i) {
            SwapCard32At(bytes, sizeof reply + 4 * i);
        }
    }
    (void)WriteClientOutput(client, sizeof bytes, bytes);
    return client->noClientException;
}

int SProcQueryImageExtension(ClientPtr client) {
    return SwapXieRequest<wire::xie::QueryImageExtensionRequest, ProcQueryImageExtension,
                          XieLength::Exactly>(client);
}

using XieProc = int (*)(ClientPtr client);

// The swapped entry of a request that needs only its fixed fields swapped.
template <typename T, int (*Proc)(ClientPtr), XieLength test = XieLength::Exactly>
constexpr XieProc Swapped = SwapXieRequest<T, Proc, test>;

constexpr XieProc ProcTable[xie_codes::X_ieLastRequest + 1] = {
    XieBadRequest,
    XieBadRequest,
    ProcQueryTechniques,
    ProcCreateColorList,
    ProcDestroyColorList,
    ProcPurgeColorList,
    ProcQueryColorList,
    ProcCreateLUT,
    ProcDestroyLUT,
    ProcCreatePhotomap,
    ProcDestroyPhotomap,
    ProcQueryPhotomap,
    ProcCreateROI,
    ProcDestroyROI,
    ProcCreatePhotospace,
    ProcDestroyPhotospace,
    ProcExecuteImmediate,
    ProcCreatePhotoflo,
    ProcDestroyPhotoflo,
    ProcExecutePhotoflo,
    ProcModifyPhotoflo,
    ProcRedefinePhotoflo,
    ProcPutClientData,
    ProcGetClientData,
    ProcQueryPhotoflo,
    ProcAwait,
    ProcAbort,
};
constexpr XieProc SwappedTable[xie_codes::X_ieLastRequest + 1] = {
    XieBadRequest,
    XieBadRequest,
    SProcQueryTechniques,
    Swapped<wire::xie::CreateColorListRequest, ProcCreateColorList>,
    Swapped<wire::xie::DestroyColorListRequest, ProcDestroyColorList>,
    Swapped<wire::xie::PurgeColorListRequest, ProcPurgeColorList>,
    Swapped<wire::xie::QueryColorListRequest, ProcQueryColorList>,
    Swapped<wire::xie::CreateLUTRequest, ProcCreateLUT>,
    Swapped<wire::xie::DestroyLUTRequest, ProcDestroyLUT>,
    Swapped<wire::xie::CreatePhotomapRequest, ProcCreatePhotomap>,
    Swapped<wire::xie::DestroyPhotomapRequest, ProcDestroyPhotomap>,
    Swapped<wire::xie::QueryPhotomapRequest, ProcQueryPhotomap>,
    Swapped<wire::xie::CreateROIRequest, ProcCreateROI>,
    Swapped<wire::xie::DestroyROIRequest, ProcDestroyROI>,
    Swapped<wire::xie::CreatePhotospaceRequest, ProcCreatePhotospace>,
    Swapped<wire::xie::DestroyPhotospaceRequest, ProcDestroyPhotospace>,
    Swapped<wire::xie::ExecuteImmediateRequest, ProcExecuteImmediate, XieLength::AtLeast>,
    Swapped<wire::xie::CreatePhotofloRequest, ProcCreatePhotoflo, XieLength::AtLeast>,
    Swapped<wire::xie::DestroyPhotofloRequest, ProcDestroyPhotoflo>,
    Swapped<wire::xie::ExecutePhotofloRequest, ProcExecutePhotoflo>,
    Swapped<wire::xie::ModifyPhotofloRequest, ProcModifyPhotoflo, XieLength::AtLeast>,
    Swapped<wire::xie::RedefinePhotofloRequest, ProcRedefinePhotoflo, XieLength::AtLeast>,
    Swapped<wire::xie::PutClientDataRequest, ProcPutClientData, XieLength::AtLeast>,
    Swapped<wire::xie::GetClientDataRequest, ProcGetClientData>,
    Swapped<wire::xie::QueryPhotofloRequest, ProcQueryPhotoflo>,
    Swapped<wire::xie::AwaitRequest, ProcAwait>,
    Swapped<wire::xie::AbortRequest, ProcAbort>,
};

int DispatchThrough(ClientPtr client, bool swapped) {
    const std::uint8_t minor = RequestMinorOpcode(client);
    if (minor == wire::xie::QueryImageExtensionRequest::kMinor) {
        return swapped ? SProcQueryImageExtension(client) : ProcQueryImageExtension(client);
    }
    const XieClientRec *record = ClientRecord(client, 0);
    if (record == nullptr) {
        return BadAlloc;
    }
    if (minor == 0 || minor > xie_codes::X_ieLastRequest) {
        return BadRequest;
    }
    return (swapped ? record->swappedVector : record->procVector)[minor](client);
}

} // namespace

int XieBadRequest(ClientPtr) {
    return BadRequest;
}

void SetXieRequestVectors(std::uint16_t, XieRequestVector *vector,
                          XieRequestVector *swappedVector) {
    *vector = ProcTable;
    *swappedVector = SwappedTable;
}

int XieDispatch(ClientPtr client) {
    return DispatchThrough(client, false);
}

int XieSwappedDispatch(ClientPtr client) {
    return DispatchThrough(client, true);
}

void XieReset(ExtensionEntry *) {
    std::memset(XieClientTable, 0, sizeof XieClientTable);
    XieFreeSpareBlocks();
    if (XieAllocCount() != 0) {
        LogPrintf("XieReset: %d allocs still outstanding.\n", static_cast<int>(XieAllocCount()));
    }
    if (XieStripCount != 0 || XieStripBytes != 0) {
        LogPrintf("XieReset: %d strips with %d data bytes still outstanding.\n",
                  static_cast<int>(XieStripCount), static_cast<int>(XieStripBytes));
    }
}

void XieExtensionInit() {
    RC_XIE = CreateNewResourceClass();
    RT_COLORLIST = CreateNewResourceType(DeleteColorList) | RC_XIE;
    RT_LUT = CreateNewResourceType(DeleteLut) | RC_XIE;
    RT_PHOTOFLO = CreateNewResourceType(DeletePhotoflo) | RC_XIE;
    RT_PHOTOMAP = CreateNewResourceType(DeletePhotomap) | RC_XIE;
    RT_PHOTOSPACE = CreateNewResourceType(DeletePhotospace) | RC_XIE;
    RT_ROI = CreateNewResourceType(DeleteRoi) | RC_XIE;
    RT_XIE_CLIENT = CreateNewResourceType(DeleteXieClientRec) | RC_XIE;
    ExtensionEntry *extension = AddExtensions("XIE", xieNumEvents, xieNumErrors, XieDispatch,
                                              XieSwappedDispatch, XieReset, StandardMinorOpcode);
    if (extension == nullptr) {
        ReportFatalServerError(" could not add Xie as an extension\n");
    }
    XieEventBase = extension->firstEvent;
    XieErrorBase = extension->firstError;
    std::memset(XieClientTable, 0, sizeof XieClientTable);
    InitFloSlices();
    if (!InitTechniques()) {
        ReportFatalServerError(" could not add Xie as an extension\n");
    }
}
