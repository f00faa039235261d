// Photospaces and the photoflo requests: create, run, feed, watch and end photoflos, and the
// start and end of every run.
#include <cstddef>
#include <cstring>

#include "core/protocol/byte_order.h"
#include "core/protocol/x_errors.h"
#include "os/connection.h"
#include "os/io.h"
#include "xie/protocol/xie_codes.h"
#include "xie/protocol/xie_protocol.h"

namespace {

// The client unit sizes client data is swapped by.
void SwapClientData(std::uint8_t *data, std::uint32_t count, std::uint8_t unit) {
    if (unit == 2) {
        for (std::uint64_t at = 0; at + 2 <= count; at += 2) {
            SwapCard16At(data, at);
        }
    } else if (unit == 4 || unit == 8 || unit == 16) {
        for (std::uint64_t at = 0; at + 4 <= count; at += 4) {
            SwapCard32At(data, at);
        }
    }
}

void UnlinkImmediate(PhotofloPtr flo) {
    PhotospaceRec *space = flo->space;
    if (space == nullptr) {
        return;
    }
    if (flo->blink != nullptr) {
        flo->blink->flink = flo->flink;
    } else {
        space->floFirst = flo->flink;
    }
    if (flo->flink != nullptr) {
        flo->flink->blink = flo->blink;
    } else {
        space->floLast = flo->blink;
    }
    --space->floCount;
    flo->space = nullptr;
}

// Ends an active flo as an abort without notification (deletion of the flo or its space).
void EndByDeletion(PhotofloPtr flo) {
    if ((flo->flags & FLO_ACTIVE) == 0) {
        return;
    }
    flo->reqClient = flo->runClient;
    flo->flags |= FLO_ABORTED;
    flo->flags &= ~FLO_NOTIFY;
    if (flo->floVec != nullptr) {
        (void)flo->floVec->shutdownFlo(flo);
    } else {
        (void)ShutdownFlo(flo);
    }
    flo->error.floErrorCode = 0;
    // A deleted immediate flo is freed by its deleter, not by FloDone.
    const XID nameSpace = flo->nameSpace;
    flo->nameSpace = 0;
    (void)FloDone(flo);
    flo->nameSpace = nameSpace;
}

int SendAccessError(ClientPtr client, PhotofloPtr flo, std::uint16_t phototag) {
    (void)RecordFloError(flo, phototag, 0, xieErrNoFloAccess);
    return SendFloError(client, flo);
}

// Reads a two-word request whose `Id` field names a photospace or stored photoflo and frees
// it, or reports `missing` when there is none.
template <typename Request, auto Id>
int DestroyXieResource(ClientPtr client, ResourceType type, int missing) {
    Request request;
    if (client->req_len != 2 || !ReadXieRequest(client, &request)) {
        return BadLength;
    }
    const XID id = request.*Id;
    if (LookupIDByType(id, type) == nullptr) {
        return SendXieResourceError(client, missing, id);
    }
    FreeResourceByType(id, type, false);
    return Success;
}

// The stored photoflo `floID` names when it is not running; otherwise nullptr, with the
// request's result (the error already sent) in *result.
PhotofloPtr LookupIdleFlo(ClientPtr client, XID floID, int *result) {
    auto *flo = static_cast<PhotofloRec *>(LookupIDByType(floID, RT_PHOTOFLO));
    if (flo == nullptr) {
        *result = SendXieResourceError(client, xieErrNoPhotoflo, floID);
    } else if ((flo->flags & FLO_ACTIVE) != 0) {
        *result = SendAccessError(client, flo, 0);
        flo = nullptr;
    }
    return flo;
}

// Stores a newly built photoflo as resource `floID` (replacing the one there when `replace`),
// or reports the build's error and frees it.
int StoreBuiltFlo(ClientPtr client, PhotofloPtr flo, XID floID, bool replace) {
    client->errorValue = floID;
    if (flo == nullptr) {
        return BadAlloc;
    }
    flo->floID = floID;
    if (FloError(flo)) {
        const int result = SendFloError(client, flo);
        FreeFlo(flo);
        return result;
    }
    if (replace) {
        FreeResourceByType(floID, RT_PHOTOFLO, false);
    }
    if (!AddResource(floID, RT_PHOTOFLO, flo)) {
        return BadAlloc;
    }
    return Success;
}

// The running photoflo a client-data request names; otherwise nullptr, with the request's
// result (the error already sent) in *result. The flo's errors now go to `client`.
PhotofloPtr LookupRunningFlo(ClientPtr client, XID nameSpace, XID floID, std::uint16_t phototag,
                             int *result) {
    PhotofloRec *flo = LookupFlo(nameSpace, floID);
    if (flo == nullptr) {
        *result = SendFloIDError(client, nameSpace, floID);
        return nullptr;
    }
    if ((flo->flags & FLO_ACTIVE) == 0) {
        *result = SendAccessError(client, flo, phototag);
        return nullptr;
    }
    flo->reqClient = client;
    return flo;
}

// The client import or export element (`kind`) at `phototag` whose band `band` exists; otherwise
// nullptr, with the flo error recorded. The phototag is checked before the element table is read.
ElementDef *ClientDataElement(PhotofloPtr flo, std::uint16_t phototag, std::uint8_t band,
                              std::uint32_t kind) {
    ElementDef *element =
        phototag != 0 && phototag <= flo->floSize ? flo->elements[phototag] : nullptr;
    if (element == nullptr || (element->flags & kind) == 0) {
        (void)RecordFloError(flo, phototag, element != nullptr ? ElementType(element) : 0,
                             xieErrNoFloElement);
        return nullptr;
    }
    if (element->inputCount == 0 || band >= element->inputs[0].bands) {
        (void)RecordFloValueError(flo, element, band);
        return nullptr;
    }
    return element;
}

// Ends the flo when a client-data request left it in error or finished; a run paused at the
// end of its slice goes on between other clients' turns and ends the request then.
int EndClientDataRequest(ClientPtr client, PhotofloPtr flo) {
    if (FloRunPaused(flo)) {
        PauseFloRun(client, flo);
    } else if (FloError(flo) || (flo->flags & FLO_ACTIVE) == 0) {
        (void)FloDone(flo);
    }
    return Success;
}

} // namespace

PhotofloPtr FindImmediateFlo(XID nameSpace, XID floID, PhotospaceRec **space) {
    *space = static_cast<PhotospaceRec *>(LookupIDByType(nameSpace, RT_PHOTOSPACE));
    if (*space == nullptr) {
        return nullptr;
    }
    for (PhotofloRec *flo = (*space)->floFirst; flo != nullptr; flo = flo->flink) {
        if (flo->floID == floID) {
            return flo;
        }
    }
    return nullptr;
}

PhotofloPtr LookupFlo(XID nameSpace, XID floID) {
    if (nameSpace == 0) {
        return static_cast<PhotofloRec *>(LookupIDByType(floID, RT_PHOTOFLO));
    }
    PhotospaceRec *space = nullptr;
    return FindImmediateFlo(nameSpace, floID, &space);
}

void FreeImmediateFlo(PhotofloPtr flo) {
    (void)DestroyFlo(flo);
    UnlinkImmediate(flo);
    FreeFlo(flo);
}

int StartFlo(ClientPtr client, PhotofloPtr flo) {
    flo->runClient = client;
    flo->reqClient = client;
    if (!FloError(flo)) {
        (void)PrepFlo(flo);
        if (!FloError(flo) && (flo->flags & FLO_MODIFIED) != 0) {
            (void)AnalyzeFlo(flo);
        }
    }
    if (!FloError(flo) && (flo->flags & FLO_MODIFIED) != 0) {
        (void)LinkFlo(flo);
    }
    if (FloError(flo) || StartupFlo(flo) == 0) {
        (void)FloDone(flo);
    } else if (FloRunPaused(flo)) {
        PauseFloRun(client, flo);
    }
    return Success;
}

int FloDone(PhotofloPtr flo) {
    int ok = !FloError(flo) && (flo->flags & FLO_ABORTED) == 0 ? 1 : 0;
    for (ElementDef *element = flo->importFirst; element != nullptr; element = element->nextKind) {
        if (element->prepOps.debrief != nullptr) {
            ok &= element->prepOps.debrief(flo, element, ok);
        }
    }
    for (ElementDef *element = FirstElement(flo); element != nullptr; element = element->flink) {
        if ((element->flags & ELEMENT_IMPORT) == 0 && element->prepOps.debrief != nullptr) {
            ok &= element->prepOps.debrief(flo, element, ok);
        }
    }
    if (FloError(flo)) {
        if (flo->floVec != nullptr) {
            (void)flo->floVec->shutdownFlo(flo);
        }
        (void)SendFloError(flo->runClient, flo);
        if (flo->reqClient != flo->runClient) {
            (void)SendFloError(flo->reqClient, flo);
        }
    }
    if ((flo->flags & FLO_NOTIFY) != 0) {
        flo->event = FloEventBuffer{};
        flo->event.event = xieEvnOffPhotofloDone;
        flo->event.detail = FloError(flo) ? 3 : (flo->flags & FLO_ABORTED) != 0 ? 2 : 1;
        SendFloEvent(flo);
    }
    if (flo->nameSpace != 0) {
        FreeImmediateFlo(flo);
    }
    return 0;
}

int DeletePhotoflo(void *value, XID) {
    auto *flo = static_cast<PhotofloRec *>(value);
    EndByDeletion(flo);
    (void)DestroyFlo(flo);
    FreeFlo(flo);
    return 1;
}

int DeletePhotospace(void *value, XID) {
    auto *space = static_cast<PhotospaceRec *>(value);
    while (space->floFirst != nullptr) {
        PhotofloRec *flo = space->floFirst;
        EndByDeletion(flo);
        FreeImmediateFlo(flo);
    }
    (void)XieFree(space);
    return 1;
}

int ProcCreatePhotospace(ClientPtr client) {
    wire::xie::CreatePhotospaceRequest request;
    if (client->req_len != 2 || !ReadXieRequest(client, &request)) {
        return BadLength;
    }
    if (!LegalNewID(request.nameSpace, client)) {
        client->errorValue = request.nameSpace;
        return BadIDChoice;
    }
    auto *space = static_cast<PhotospaceRec *>(XieCalloc(sizeof(PhotospaceRec)));
    client->errorValue = request.nameSpace;
    if (space == nullptr) {
        return BadAlloc;
    }
    space->id = request.nameSpace;
    if (!AddResource(request.nameSpace, RT_PHOTOSPACE, space)) {
        return BadAlloc;
    }
    return Success;
}

int ProcDestroyPhotospace(ClientPtr client) {
    using Request = wire::xie::DestroyPhotospaceRequest;
    return DestroyXieResource<Request, &Request::nameSpace>(client, RT_PHOTOSPACE,
                                                            xieErrNoPhotospace);
}

int ProcExecuteImmediate(ClientPtr client) {
    wire::xie::ExecuteImmediateRequest request;
    if (client->req_len < 4 || !ReadXieRequest(client, &request)) {
        return BadLength;
    }
    PhotospaceRec *space = nullptr;
    if (FindImmediateFlo(request.nameSpace, request.floID, &space) != nullptr || space == nullptr) {
        return SendFloIDError(client, request.nameSpace, request.floID);
    }
    PhotofloRec *flo = BuildFlo(client, request.numElements,
                                XieRequestTail<wire::xie::ExecuteImmediateRequest>(client),
                                XieRequestTailBytes<wire::xie::ExecuteImmediateRequest>(client));
    if (flo == nullptr) {
        client->errorValue = request.floID;
        return BadAlloc;
    }
    flo->space = space;
    flo->nameSpace = request.nameSpace;
    flo->floID = request.floID;
    if (request.notify != 0) {
        flo->flags |= FLO_NOTIFY;
    }
    flo->blink = space->floLast;
    if (space->floLast != nullptr) {
        space->floLast->flink = flo;
    } else {
        space->floFirst = flo;
    }
    space->floLast = flo;
    ++space->floCount;
    return StartFlo(client, flo);
}

int ProcCreatePhotoflo(ClientPtr client) {
    wire::xie::CreatePhotofloRequest request;
    if (client->req_len < 3 || !ReadXieRequest(client, &request)) {
        return BadLength;
    }
    if (!LegalNewID(request.floID, client)) {
        client->errorValue = request.floID;
        return BadIDChoice;
    }
    PhotofloRec *flo = BuildFlo(client, request.numElements,
                                XieRequestTail<wire::xie::CreatePhotofloRequest>(client),
                                XieRequestTailBytes<wire::xie::CreatePhotofloRequest>(client));
    return StoreBuiltFlo(client, flo, request.floID, false);
}

int ProcDestroyPhotoflo(ClientPtr client) {
    using Request = wire::xie::DestroyPhotofloRequest;
    return DestroyXieResource<Request, &Request::floID>(client, RT_PHOTOFLO, xieErrNoPhotoflo);
}

int ProcExecutePhotoflo(ClientPtr client) {
    wire::xie::ExecutePhotofloRequest request;
    if (client->req_len != 3 || !ReadXieRequest(client, &request)) {
        return BadLength;
    }
    int result = Success;
    PhotofloRec *flo = LookupIdleFlo(client, request.floID, &result);
    if (flo == nullptr) {
        return result;
    }
    flo->flags = (flo->flags & ~FLO_NOTIFY) | (request.notify != 0 ? FLO_NOTIFY : 0);
    flo->error.floErrorCode = 0;
    return StartFlo(client, flo);
}

int ProcModifyPhotoflo(ClientPtr client) {
    wire::xie::ModifyPhotofloRequest request;
    if (client->req_len < 3 || !ReadXieRequest(client, &request)) {
        return BadLength;
    }
    int result = Success;
    PhotofloRec *flo = LookupIdleFlo(client, request.floID, &result);
    if (flo == nullptr) {
        return result;
    }
    flo->reqClient = client;
    flo->error.floErrorCode = 0;
    const std::uint64_t last = std::uint64_t{request.start} + request.numElements - 1;
    if (request.start == 0 || request.start > flo->floSize) {
        (void)RecordFloError(flo, request.start, 0, xieErrNoFloSource);
    } else if (last > flo->floSize) {
        (void)RecordFloError(flo, flo->floSize, 0, xieErrNoFloElement);
    } else {
        (void)ModifyFlo(flo, request.start, static_cast<std::uint16_t>(last),
                        XieRequestTail<wire::xie::ModifyPhotofloRequest>(client),
                        XieRequestTailBytes<wire::xie::ModifyPhotofloRequest>(client));
    }
    if (FloError(flo)) {
        return SendFloError(client, flo);
    }
    return Success;
}

int ProcRedefinePhotoflo(ClientPtr client) {
    wire::xie::RedefinePhotofloRequest request;
    if (client->req_len < 3 || !ReadXieRequest(client, &request)) {
        return BadLength;
    }
    int result = Success;
    if (LookupIdleFlo(client, request.floID, &result) == nullptr) {
        return result;
    }
    PhotofloRec *flo = BuildFlo(client, request.numElements,
                                XieRequestTail<wire::xie::RedefinePhotofloRequest>(client),
                                XieRequestTailBytes<wire::xie::RedefinePhotofloRequest>(client));
    return StoreBuiltFlo(client, flo, request.floID, true);
}

int ProcPutClientData(ClientPtr client) {
    wire::xie::PutClientDataRequest request;
    if (client->req_len < 5 || !ReadXieRequest(client, &request)) {
        return BadLength;
    }
    // The data must be inside the request: 64-bit, so that a count near 2^32 cannot wrap.
    if (std::uint64_t{client->req_len} < 5 + (std::uint64_t{request.byteCount} + 3) / 4) {
        return BadLength;
    }
    int result = Success;
    PhotofloRec *flo =
        LookupRunningFlo(client, request.nameSpace, request.floID, request.element, &result);
    if (flo == nullptr) {
        return result;
    }
    ElementDef *element =
        ClientDataElement(flo, request.element, request.bandNumber, ELEMENT_IMPORT_CLIENT);
    if (element != nullptr) {
        const std::uint8_t unit = element->unitSize[request.bandNumber];
        std::uint8_t *data = XieRequestTail<wire::xie::PutClientDataRequest>(client);
        if ((unit == 2 || unit == 4 || unit == 8 || unit == 16) && request.byteCount % unit != 0) {
            (void)RecordFloValueError(flo, element, request.byteCount);
        } else {
            if (client->swapped) {
                SwapClientData(data, request.byteCount, unit);
            }
            if ((request.byteCount != 0 || request.final != 0) && flo->reqVec != nullptr) {
                (void)flo->reqVec->acceptClientData(flo, element, request.bandNumber, data,
                                                    request.byteCount, request.final != 0);
            }
        }
    }
    return EndClientDataRequest(client, flo);
}

int ProcGetClientData(ClientPtr client) {
    wire::xie::GetClientDataRequest request;
    if (client->req_len != 5 || !ReadXieRequest(client, &request)) {
        return BadLength;
    }
    int result = Success;
    PhotofloRec *flo =
        LookupRunningFlo(client, request.nameSpace, request.floID, request.element, &result);
    if (flo == nullptr) {
        return result;
    }
    ElementDef *element =
        ClientDataElement(flo, request.element, request.bandNumber, ELEMENT_EXPORT_CLIENT);
    if (element != nullptr && flo->reqVec != nullptr) {
        (void)flo->reqVec->deliverClientData(flo, element, request.bandNumber, request.maxBytes,
                                             request.terminate != 0);
    }
    return EndClientDataRequest(client, flo);
}

int ProcQueryPhotoflo(ClientPtr client) {
    wire::xie::QueryPhotofloRequest request;
    if (client->req_len != 3 || !ReadXieRequest(client, &request)) {
        return BadLength;
    }
    PhotofloRec *flo = LookupFlo(request.nameSpace, request.floID);
    std::uint16_t *tags = nullptr;
    std::uint16_t imports = 0;
    std::uint16_t exports = 0;
    std::uint8_t state = 3;
    if (flo != nullptr) {
        state = (flo->flags & FLO_ACTIVE) != 0 ? 2 : 1;
        if (state == 2 && flo->reqVec != nullptr &&
            flo->reqVec->listPendingFloData(flo, &tags, &imports, &exports) == 0) {
            (void)XieFree(tags);
            return SendFloError(client, flo);
        }
    }
    const std::uint32_t importSlots = imports + (imports & 1U);
    const std::uint32_t exportSlots = exports + (exports & 1U);
    const std::size_t size =
        sizeof(wire::xie::QueryPhotofloReply) + (importSlots + exportSlots) * 2;
    auto *bytes = static_cast<std::uint8_t *>(XieCalloc(size));
    if (bytes == nullptr) {
        (void)XieFree(tags);
        return BadAlloc;
    }
    wire::xie::QueryPhotofloReply reply{};
    reply.response_type = 1;
    reply.state = state;
    reply.sequence = static_cast<std::uint16_t>(client->sequence);
    reply.length = (importSlots + exportSlots) / 2;
    reply.expectedCount = imports;
    reply.availableCount = exports;
    std::memcpy(bytes, &reply, sizeof reply);
    if (tags != nullptr) {
        std::memcpy(bytes + sizeof reply, tags, (importSlots + exportSlots) * 2);
    }
    if (client->swapped) {
        SwapCard16At(bytes, offsetof(wire::xie::QueryPhotofloReply, sequence));
        SwapCard32At(bytes, offsetof(wire::xie::QueryPhotofloReply, length));
        SwapCard16At(bytes, offsetof(wire::xie::QueryPhotofloReply, expectedCount));
        SwapCard16At(bytes, offsetof(wire::xie::QueryPhotofloReply, availableCount));
        for (std::size_t at = sizeof reply; at < size; at += 2) {
            SwapCard16At(bytes, at);
        }
    }
    (void)WriteClientOutput(client, static_cast<int>(size), bytes);
    (void)XieFree(bytes);
    (void)XieFree(tags);
    return client->noClientException;
}

int ProcAwait(ClientPtr client) {
    wire::xie::AwaitRequest request;
    if (client->req_len != 3 || !ReadXieRequest(client, &request)) {
        return BadLength;
    }
    PhotofloRec *flo = LookupFlo(request.nameSpace, request.floID);
    // An abandoned flo makes nothing more: there is nothing to wait for.
    if (flo == nullptr || (flo->flags & (FLO_ACTIVE | FLO_ABANDONED)) != FLO_ACTIVE) {
        return Success;
    }
    auto *waiting = static_cast<ClientPtr *>(XieRealloc(
        flo->waiting, (static_cast<std::size_t>(flo->waitingCount) + 1) * sizeof(ClientPtr)));
    if (waiting == nullptr) {
        return BadAlloc;
    }
    flo->waiting = waiting;
    flo->waiting[flo->waitingCount++] = client;
    SuspendClient(client);
    return Success;
}

int ProcAbort(ClientPtr client) {
    wire::xie::AbortRequest request;
    if (client->req_len != 3 || !ReadXieRequest(client, &request)) {
        return BadLength;
    }
    PhotofloRec *flo = LookupFlo(request.nameSpace, request.floID);
    if (flo == nullptr || (flo->flags & FLO_ACTIVE) == 0) {
        return Success;
    }
    flo->reqClient = client;
    flo->flags |= FLO_ABORTED;
    if (flo->floVec != nullptr) {
        (void)flo->floVec->shutdownFlo(flo);
    }
    (void)FloDone(flo);
    return Success;
}
