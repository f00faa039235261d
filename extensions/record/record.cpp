#include "extensions/record/record.h"

#include <cstddef>
#include <cstring>

#include <windows.h>

#include "core/callback.h"
#include "core/events/events.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/connection_setup.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/extension.h"
#include "core/protocol/swap_setup.h"
#include "core/protocol/x_errors.h"
#include "core/resources/privates.h"
#include "os/alloc.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/log.h"
#include "wire/header.h"
#include "wire/record.h"

RecordContext **RecordContexts = nullptr;
int RecordContextCount = 0;
int RecordEnabledContextCount = 0;
int RecordEnabledRegistrationCount = 0;
ResourceType RTContext = 0;
int RecordErrorBase = 0;

namespace {

int RecordClientPrivateIndex = -1;
// Set while RECORD writes to a recording client: the data connection's own traffic is never
// recorded, so two contexts recording each other's data connections cannot feed each other.
bool RecordWriting = false;

// A recorded client's request vector: the one it had before, and the copy it uses instead.
struct RecordClientPrivate {
    RequestProc *originalVector;
    RequestProc recordVector[256];
};

RecordClientPrivate *&ClientPrivate(ClientPtr client) {
    return reinterpret_cast<RecordClientPrivate *&>(client->devPrivates[RecordClientPrivateIndex]);
}

void WriteToRecordingClient(ClientPtr client, int count, const void *data) {
    RecordWriting = true;
    (void)WriteClientOutput(client, count, data);
    RecordWriting = false;
}

bool RecordingClientAlive(ClientPtr client) {
    return client != nullptr && !client->clientGone && client->osPrivate != nullptr &&
           client->clientState == ClientStateRunning && client->noClientException == Success;
}

std::uint32_t InOrderOf(ClientPtr client, std::uint32_t value) {
    return client->swapped ? __builtin_bswap32(value) : value;
}

void PutField32(std::uint8_t *p, ClientPtr client, std::uint32_t value) {
    StoreCard32(p, value);
    if (client->swapped) {
        SwapCard32At(p);
    }
}

std::uint32_t GetField32(const std::uint8_t *p, ClientPtr client) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, p, 4);
    if (client->swapped) {
        SwapCard32At(bytes);
    }
    return LoadCard32(bytes);
}

// Whether the registration selects (major, minor) with its set and minor table.
bool Selected(RecordSetPtr set, const RecordMinorEntry *minors, int minorCount, int major,
              int minor) {
    if (set == nullptr || !RecordSetOps(set).IsMember(set, major)) {
        return false;
    }
    if (major <= 127) {
        return true;
    }
    for (int i = 0; i < minorCount; ++i) {
        if (major >= minors[i].first && major <= minors[i].last &&
            RecordSetOps(minors[i].set).IsMember(minors[i].set, minor)) {
            return true;
        }
    }
    return false;
}

void PointAtHook(RecordClientPrivate *priv, RecordSetPtr set);

// Calls record with each enabled context whose registration of the client selects the
// request (major, minor).
template <typename Record>
void ForContextsSelectingRequest(ClientPtr client, int major, int minor, Record record) {
    for (int i = 0; i < RecordEnabledContextCount; ++i) {
        RecordContext *context = RecordContexts[i];
        const RecordRegistration *registration =
            RecordFindRegistration(context, client->clientAsMask, nullptr);
        if (registration != nullptr &&
            Selected(registration->requestSet, registration->requestMinors,
                     registration->requestMinorCount, major, minor)) {
            record(context);
        }
    }
}

// Records the client's current request (already in the client's byte order).
void RecordARequest(RecordContext *context, ClientPtr client) {
    const std::uint8_t *request = client->requestBuffer;
    const int bytes = static_cast<int>(client->req_len) * 4;
    using wire::header::Request;
    if (Request::Read(request).length == 0) {
        // A big request: its 32-bit length was taken out by the OS layer; put it back.
        RecordBufferElement(context, client, RecordFromClient, request, Request::kSize, bytes);
        std::uint32_t length = InOrderOf(client, client->req_len + 1);
        RecordBufferElement(context, client, RecordFromClient, &length, sizeof length, -1);
        RecordBufferElement(context, client, RecordFromClient, request + Request::kSize,
                            bytes - static_cast<int>(Request::kSize), -1);
    } else {
        RecordBufferElement(context, client, RecordFromClient, request, bytes, 0);
    }
}

int RecordRequestHook(ClientPtr client) {
    const int major = wire::header::Request::Read(client->requestBuffer).major_opcode;
    ForContextsSelectingRequest(
        client, major, major > 127 ? MinorOpcodeOfRequest(client) : 0,
        [client](RecordContext *context) { RecordARequest(context, client); });
    RecordClientPrivate *priv = ClientPrivate(client);
    RequestProc proc = priv != nullptr ? priv->originalVector[major] : ProcBadRequest;
    return proc(client);
}

void RecordReplyHook(CallbackListPtr *, void *, void *callData) {
    if (RecordWriting) {
        return;
    }
    auto *info = static_cast<ReplyInfoRec *>(callData);
    ClientPtr client = info->client;
    // The current request is known only while the client is being served; a reply begun
    // outside its turn matches no opcode (its request buffer may have been given away).
    const bool served = client == RequestingClient && client->requestBuffer != nullptr;
    const int major = served ? wire::header::Request::Read(client->requestBuffer).major_opcode : 0;
    const int minor = served && major > 127 ? MinorOpcodeOfRequest(client) : 0;
    const int bytes = info->dataLenBytes - info->padBytes;
    for (int i = 0; i < RecordEnabledContextCount; ++i) {
        RecordContext *context = RecordContexts[i];
        RecordRegistration *registration =
            RecordFindRegistration(context, client->clientAsMask, nullptr);
        if (registration == nullptr) {
            continue;
        }
        if (context->continuedReply) {
            RecordBufferElement(context, client, RecordFromServer, info->replyData, bytes, -1);
            if (info->bytesRemaining == 0) {
                context->continuedReply = false;
            }
        } else if (info->startOfReply && served &&
                   Selected(registration->replySet, registration->replyMinors,
                            registration->replyMinorCount, major, minor)) {
            RecordBufferElement(context, client, RecordFromServer, info->replyData, bytes,
                                static_cast<int>(info->bytesRemaining));
            context->continuedReply = info->bytesRemaining != 0;
        }
    }
}

// The event in the byte order of swapTo's client: false when it has no swapper.
bool EventForRecording(const ProtocolEvent *event, bool swap, ProtocolEvent *out) {
    if (!swap) {
        *out = *event;
        return true;
    }
    EventSwapProc swapper = EventSwapVector[event->u.type & 0x7F];
    if (swapper == NotImplementedEvent) {
        LogPrintf("RECORD: event %d has no byte swapper; not recorded\n", event->u.type & 0x7F);
        return false;
    }
    *out = ProtocolEvent{};
    swapper(event, out);
    return true;
}

void RecordDeliveredEventHook(CallbackListPtr *, void *, void *callData) {
    auto *info = static_cast<EventInfoRec *>(callData);
    ClientPtr client = info->client;
    for (int i = 0; i < RecordEnabledContextCount; ++i) {
        RecordContext *context = RecordContexts[i];
        RecordRegistration *registration =
            RecordFindRegistration(context, client->clientAsMask, nullptr);
        if (registration == nullptr ||
            (registration->deliveredEventSet == nullptr && registration->errorSet == nullptr)) {
            continue;
        }
        for (int e = 0; e < info->count; ++e) {
            const ProtocolEvent *event = &info->events[e];
            // An error is recorded by its code, an event by its type without the sent bit.
            const bool error = event->u.type == 0;
            RecordSetPtr set = error ? registration->errorSet : registration->deliveredEventSet;
            const int member = error ? event->u.detail : (event->u.type & 0x7F);
            if (set == nullptr || !RecordSetOps(set).IsMember(set, member)) {
                continue;
            }
            ProtocolEvent copy;
            if (EventForRecording(event, client->swapped, &copy)) {
                RecordBufferElement(context, client, RecordFromServer, &copy, 32, 0);
            }
        }
    }
}

// Whether any registration of the context selects the device event type.
bool DeviceEventSelected(const RecordContext *context, int type) {
    for (const RecordRegistration *registration = context->registrations; registration != nullptr;
         registration = registration->next) {
        RecordSetPtr set = registration->deviceEventSet;
        if (set != nullptr && RecordSetOps(set).IsMember(set, type)) {
            return true;
        }
    }
    return false;
}

void RecordDeviceEventHook(CallbackListPtr *, void *, void *callData) {
    auto *info = static_cast<DeviceEventInfoRec *>(callData);
    for (int i = 0; i < RecordEnabledContextCount; ++i) {
        RecordContext *context = RecordContexts[i];
        // A device event belongs to no client: recorded once per context, however many of
        // its registrations name it.
        for (int e = 0; e < info->count; ++e) {
            const ProtocolEvent *event = &info->events[e];
            if (!DeviceEventSelected(context, event->u.type & 0x7F)) {
                continue;
            }
            ProtocolEvent copy;
            if (EventForRecording(event, context->recordingClient->swapped, &copy)) {
                RecordBufferElement(context, nullptr, RecordFromServer, &copy, 32, 0);
                SetCriticalOutputPending();
            }
        }
    }
}

void RecordSkippedRequestHook(CallbackListPtr *, void *, void *callData) {
    auto *info = static_cast<SkippedRequestInfoRec *>(callData);
    ClientPtr client = info->client;
    std::uint8_t *request = info->request;
    std::uint8_t *const current = client->requestBuffer;
    for (int n = 0; n < info->numskipped; ++n) {
        auto header = wire::header::Request::Read(request);
        if (client->swapped) {
            wire::header::Request::Swap(&header);
        }
        std::uint32_t units = header.length;
        if (units == 0) {
            auto big = wire::header::BigRequest::Read(request);
            if (client->swapped) {
                wire::header::BigRequest::Swap(&big);
            }
            units = big.length;
        }
        const int bytes = static_cast<int>(units) * 4;
        const int major = header.major_opcode;
        // The minor opcode of the skipped request itself, not of the current one.
        client->requestBuffer = request;
        const int minor = major > 127 ? MinorOpcodeOfRequest(client) : 0;
        client->requestBuffer = current;
        ForContextsSelectingRequest(client, major, minor, [&](RecordContext *context) {
            RecordBufferElement(context, client, RecordFromClient, request, bytes, 0);
        });
        request += bytes;
    }
}

void RecordFlushHook(CallbackListPtr *, void *, void *) {
    for (int i = 0; i < RecordEnabledContextCount;) {
        RecordContext *context = RecordContexts[i];
        if (context->bufferedBytes != 0) {
            RecordFlushReplyBuffer(context);
        }
        // A data connection that broke while suspended is noticed only here: its context is
        // disabled and the client served again, so that the dispatch loop closes it.
        if (context->recordingClient->noClientException != Success) {
            RecordDisableContext(context);
        }
        if (RecordContexts[i] == context) {
            ++i;
        }
    }
}

// Adds the new client to the registration holding FutureClients; false when the array cannot
// grow.
bool AddClientToRegistration(RecordRegistration *registration, XID idBase) {
    if (registration->clientCount == registration->clientCapacity) {
        if (registration->clientCapacity > 0xFFFF - 4) {
            return false;
        }
        const int capacity = registration->clientCapacity + 4;
        XID *ids = nullptr;
        if (registration->idsSeparate) {
            ids = static_cast<XID *>(
                ServerRealloc(registration->clientIds, static_cast<long>(sizeof(XID)) * capacity));
        } else {
            ids = static_cast<XID *>(ServerAlloc(static_cast<long>(sizeof(XID)) * capacity));
            if (ids != nullptr) {
                std::memcpy(ids, registration->clientIds, sizeof(XID) * registration->clientCount);
            }
        }
        if (ids == nullptr) {
            return false;
        }
        registration->clientIds = ids;
        registration->idsSeparate = true;
        registration->clientCapacity = static_cast<std::uint16_t>(capacity);
    }
    registration->clientIds[registration->clientCount++] = idBase;
    return true;
}

void RecordClientStartedElement(RecordContext *context, ClientPtr client,
                                const NewClientInfoRec *info) {
    if (info->prefix == nullptr || info->setup == nullptr) {
        return;
    }
    const int blockBytes = info->prefix->length * 4;
    if (client->swapped) {
        auto *copy = static_cast<std::uint8_t *>(ServerAllocZeroed(8 + blockBytes));
        if (copy == nullptr) {
            return;
        }
        xConnSetupPrefix swapped{};
        SwapConnSetupPrefix(info->prefix, &swapped);
        std::memcpy(copy, &swapped, 8);
        SwapConnSetupInfo(reinterpret_cast<const std::uint8_t *>(info->setup), copy + 8,
                          static_cast<std::size_t>(blockBytes));
        RecordBufferElement(context, client, RecordClientStarted, copy, 8 + blockBytes, 0);
        ServerFree(copy);
    } else {
        RecordBufferElement(context, client, RecordClientStarted, info->prefix, 8, blockBytes);
        RecordBufferElement(context, client, RecordClientStarted, info->setup, blockBytes, -1);
    }
}

void RecordClientStateHook(CallbackListPtr *, void *, void *callData) {
    auto *info = static_cast<NewClientInfoRec *>(callData);
    ClientPtr client = info->client;
    switch (client->clientState) {
    case ClientStateRunning:
        for (int i = 0; i < RecordContextCount; ++i) {
            RecordContext *context = RecordContexts[i];
            RecordRegistration *registration =
                RecordFindRegistration(context, RecordFutureClients, nullptr);
            if (registration == nullptr ||
                !AddClientToRegistration(registration, client->clientAsMask)) {
                continue;
            }
            if (context->recordingClient != nullptr) {
                (void)RecordInstallHooks(registration, client);
                if (registration->clientStarted) {
                    RecordClientStartedElement(context, client, info);
                }
            }
        }
        break;
    case ClientStateRetained:
    case ClientStateGone:
        for (int i = 0; i < RecordContextCount;) {
            RecordContext *context = RecordContexts[i];
            if (context->recordingClient == client) {
                RecordDisableContext(context);
            }
            int position = 0;
            RecordRegistration *registration =
                RecordFindRegistration(context, client->clientAsMask, &position);
            if (registration != nullptr) {
                if (context->recordingClient != nullptr && registration->clientDied) {
                    RecordBufferElement(context, client, RecordClientDied, nullptr, 0, 0);
                }
                RecordDeleteClientFromRegistration(registration, position);
            }
            // A disabled context swaps places with a later one that is still to be visited.
            if (RecordContexts[i] == context) {
                ++i;
            }
        }
        break;
    default:
        break;
    }
}

void PointAtHook(RecordClientPrivate *priv, RecordSetPtr set) {
    RecordSetInterval interval{};
    for (RecordSetIteratePosition position =
             RecordSetOps(set).IterateSet(set, RecordSetNoPosition, &interval);
         position != RecordSetNoPosition;
         position = RecordSetOps(set).IterateSet(set, position, &interval)) {
        for (int m = interval.first; m <= interval.last && m <= 255; ++m) {
            priv->recordVector[m] = RecordRequestHook;
        }
    }
}

struct HookedList {
    CallbackListPtr *list;
    CallbackProcPtr proc;
};

const HookedList RecordCallbacks[] = {
    {&EventCallback,           RecordDeliveredEventHook},
    {&DeviceEventCallback,     RecordDeviceEventHook   },
    {&ReplyCallback,           RecordReplyHook         },
    {&SkippedRequestsCallback, RecordSkippedRequestHook},
    {&FlushCallback,           RecordFlushHook         },
};

} // namespace

bool RecordInitMachinery() {
    RTContext = CreateNewResourceType(RecordDeleteContext);
    if (RTContext == 0) {
        return false;
    }
    RecordClientPrivateIndex = AllocateClientPrivateIndex();
    if (!AllocateClientPrivate(RecordClientPrivateIndex, 0)) {
        return false;
    }
    RecordContexts = nullptr;
    RecordContextCount = 0;
    RecordEnabledContextCount = 0;
    RecordEnabledRegistrationCount = 0;
    return AddCallback(&ClientStateCallback, RecordClientStateHook, nullptr);
}

void RecordCloseMachinery() {
    (void)DeleteCallback(&ClientStateCallback, RecordClientStateHook, nullptr);
}

RecordRegistration *RecordFindRegistration(RecordContext *context, XID specifier, int *position) {
    for (RecordRegistration *registration = context->registrations; registration != nullptr;
         registration = registration->next) {
        for (int i = 0; i < registration->clientCount; ++i) {
            if (registration->clientIds[i] == specifier) {
                if (position != nullptr) {
                    *position = i;
                }
                return registration;
            }
        }
    }
    return nullptr;
}

void RecordFlushReplyBuffer(RecordContext *context) {
    ClientPtr recorder = context->recordingClient;
    if (!RecordingClientAlive(recorder)) {
        return;
    }
    if (context->bufferedBytes != 0) {
        WriteToRecordingClient(recorder, context->bufferedBytes, context->replyBuffer);
    }
    context->bufferedBytes = 0;
}

void RecordBufferElement(RecordContext *context, ClientPtr client, std::uint8_t category,
                         const void *data, int length, int futureLength) {
    ClientPtr recorder = context->recordingClient;
    if (recorder == nullptr) {
        return;
    }
    std::uint8_t headers[8];
    int headerBytes = 0;
    const int paddedLength = (length + 3) & ~3;
    if (futureLength >= 0) {
        if (context->bufferedClient != client || context->bufferedCategory != category) {
            RecordFlushReplyBuffer(context);
            context->bufferedClient = client;
            context->bufferedCategory = category;
        }
        const std::uint32_t now = GetTickCount();
        std::uint8_t *reply = context->replyBuffer;
        if (context->bufferedBytes == 0) {
            // The header of the data reply, in the recording client's byte order.
            wire::record::EnableContextReply header;
            header.category = category;
            header.sequence = static_cast<std::uint16_t>(recorder->sequence);
            header.element_header = context->elementHeaders;
            if (client != nullptr) {
                header.client_swapped = client->swapped != recorder->swapped ? 1 : 0;
                header.xid_base = client->clientAsMask;
                header.rec_sequence_num = static_cast<std::uint32_t>(client->sequence);
            } else {
                header.client_swapped = category != RecordFromServer && recorder->swapped ? 1 : 0;
            }
            header.server_time = now;
            if (recorder->swapped) {
                wire::record::EnableContextReply::Swap(&header);
            }
            header.Write(reply);
            context->bufferedBytes = 32;
        }
        if (((context->elementHeaders & RecordFromClientTime) != 0 &&
             category == RecordFromClient) ||
            ((context->elementHeaders & RecordFromServerTime) != 0 &&
             category == RecordFromServer)) {
            PutField32(headers + headerBytes, recorder, now);
            headerBytes += 4;
        }
        if ((context->elementHeaders & RecordFromClientSequence) != 0 && client != nullptr &&
            (category == RecordFromClient || category == RecordClientDied)) {
            PutField32(headers + headerBytes, recorder,
                       static_cast<std::uint32_t>(client->sequence));
            headerBytes += 4;
        }
        const std::uint32_t added = static_cast<std::uint32_t>(headerBytes / 4) +
                                    static_cast<std::uint32_t>(paddedLength / 4) +
                                    static_cast<std::uint32_t>(futureLength + 3) / 4;
        std::uint8_t *replyLength = reply + offsetof(wire::record::EnableContextReply, length);
        PutField32(replyLength, recorder, GetField32(replyLength, recorder) + added);
    }
    if (context->bufferedBytes + headerBytes + paddedLength <= RecordReplyBufferSize) {
        std::uint8_t *end = context->replyBuffer + context->bufferedBytes;
        std::memcpy(end, headers, static_cast<std::size_t>(headerBytes));
        if (length > 0) {
            std::memcpy(end + headerBytes, data, static_cast<std::size_t>(length));
        }
        std::memset(end + headerBytes + length, 0, static_cast<std::size_t>(paddedLength - length));
        context->bufferedBytes += headerBytes + paddedLength;
        return;
    }
    if (!RecordingClientAlive(recorder)) {
        return;
    }
    if (context->bufferedBytes != 0) {
        WriteToRecordingClient(recorder, context->bufferedBytes, context->replyBuffer);
        context->bufferedBytes = 0;
    }
    if (headerBytes != 0) {
        WriteToRecordingClient(recorder, headerBytes, headers);
    }
    if (length > 0) {
        WriteToRecordingClient(recorder, length, data);
    }
}

namespace {

// Calls visit with each live client the registration names and its id (only one's, when
// one is given), stopping at the first status other than Success.
template <typename Visit>
int ForEachRecordedClient(const RecordRegistration *registration, ClientPtr one, Visit visit) {
    for (int i = 0; i < registration->clientCount; ++i) {
        const XID id = registration->clientIds[i];
        if (id == RecordFutureClients || (one != nullptr && id != one->clientAsMask)) {
            continue;
        }
        ClientPtr client = clients[CLIENT_ID(id)];
        if (client == nullptr) {
            continue;
        }
        if (const int status = visit(client, id); status != Success) {
            return status;
        }
    }
    return Success;
}

} // namespace

int RecordInstallHooks(RecordRegistration *registration, ClientPtr one) {
    if (registration->requestSet != nullptr) {
        const int status =
            ForEachRecordedClient(registration, one, [&](ClientPtr client, XID) -> int {
                RecordClientPrivate *&priv = ClientPrivate(client);
                if (priv == nullptr) {
                    auto *made = static_cast<RecordClientPrivate *>(
                        ServerAlloc(static_cast<long>(sizeof(RecordClientPrivate))));
                    if (made == nullptr) {
                        return BadAlloc;
                    }
                    made->originalVector = client->requestVector;
                    std::memcpy(made->recordVector, client->requestVector,
                                sizeof made->recordVector);
                    client->requestVector = made->recordVector;
                    priv = made;
                }
                PointAtHook(priv, registration->requestSet);
                return Success;
            });
        if (status != Success) {
            return status;
        }
    }
    if (one == nullptr && ++RecordEnabledRegistrationCount == 1) {
        for (const HookedList &hooked : RecordCallbacks) {
            if (!AddCallback(hooked.list, hooked.proc, nullptr)) {
                for (const HookedList &added : RecordCallbacks) {
                    if (&added == &hooked) {
                        break;
                    }
                    (void)DeleteCallback(added.list, added.proc, nullptr);
                }
                --RecordEnabledRegistrationCount;
                return BadAlloc;
            }
        }
    }
    return Success;
}

void RecordUninstallHooks(RecordRegistration *registration, ClientPtr one) {
    if (registration->requestSet != nullptr) {
        (void)ForEachRecordedClient(registration, one, [&](ClientPtr client, XID id) -> int {
            RecordClientPrivate *&priv = ClientPrivate(client);
            if (priv == nullptr) {
                return Success;
            }
            std::memcpy(priv->recordVector, priv->originalVector, sizeof priv->recordVector);
            bool needed = false;
            for (int c = 0; c < RecordEnabledContextCount; ++c) {
                RecordContext *other = RecordContexts[c];
                if (other == registration->context) {
                    continue;
                }
                RecordRegistration *held = RecordFindRegistration(other, id, nullptr);
                if (held != nullptr && held->requestSet != nullptr) {
                    PointAtHook(priv, held->requestSet);
                    needed = true;
                }
            }
            if (!needed) {
                client->requestVector = priv->originalVector;
                ServerFree(priv);
                priv = nullptr;
            }
            return Success;
        });
    }
    if (one == nullptr && --RecordEnabledRegistrationCount == 0) {
        for (const HookedList &hooked : RecordCallbacks) {
            (void)DeleteCallback(hooked.list, hooked.proc, nullptr);
        }
    }
}

void RecordDeleteClientFromRegistration(RecordRegistration *registration, int position) {
    RecordContext *context = registration->context;
    const XID id = registration->clientIds[position];
    if (context->recordingClient != nullptr && id != RecordFutureClients &&
        clients[CLIENT_ID(id)] != nullptr) {
        RecordUninstallHooks(registration, clients[CLIENT_ID(id)]);
    }
    registration->clientIds[position] = registration->clientIds[registration->clientCount - 1];
    --registration->clientCount;
    if (registration->clientCount != 0) {
        return;
    }
    if (context->recordingClient != nullptr) {
        RecordUninstallHooks(registration, nullptr);
    }
    for (RecordRegistration **link = &context->registrations; *link != nullptr;
         link = &(*link)->next) {
        if (*link == registration) {
            *link = registration->next;
            break;
        }
    }
    if (registration->idsSeparate) {
        ServerFree(registration->clientIds);
    }
    ServerFree(registration);
}

void RecordMarkContextEnabled(RecordContext *context) {
    for (int i = RecordEnabledContextCount; i < RecordContextCount; ++i) {
        if (RecordContexts[i] == context) {
            RecordContexts[i] = RecordContexts[RecordEnabledContextCount];
            RecordContexts[RecordEnabledContextCount] = context;
            ++RecordEnabledContextCount;
            return;
        }
    }
}

void RecordDisableContext(RecordContext *context) {
    ClientPtr recorder = context->recordingClient;
    if (recorder == nullptr) {
        return;
    }
    if (RecordingClientAlive(recorder)) {
        RecordBufferElement(context, nullptr, RecordEndOfData, nullptr, 0, 0);
        RecordFlushReplyBuffer(context);
        ResumeClient(recorder);
    } else if (!recorder->clientGone && recorder->clientState == ClientStateRunning) {
        // Its connection broke: nothing is written; served again, it is closed.
        ResumeClient(recorder);
    }
    for (RecordRegistration *registration = context->registrations; registration != nullptr;
         registration = registration->next) {
        RecordUninstallHooks(registration, nullptr);
    }
    context->recordingClient = nullptr;
    context->bufferedBytes = 0;
    context->bufferedClient = nullptr;
    context->continuedReply = false;
    for (int i = 0; i < RecordEnabledContextCount; ++i) {
        if (RecordContexts[i] == context) {
            RecordContexts[i] = RecordContexts[RecordEnabledContextCount - 1];
            RecordContexts[RecordEnabledContextCount - 1] = context;
            --RecordEnabledContextCount;
            break;
        }
    }
}

int RecordDeleteContext(void *value, XID) {
    auto *context = static_cast<RecordContext *>(value);
    RecordDisableContext(context);
    while (context->registrations != nullptr) {
        RecordRegistration *registration = context->registrations;
        RecordDeleteClientFromRegistration(registration, registration->clientCount - 1);
    }
    for (int i = 0; i < RecordContextCount; ++i) {
        if (RecordContexts[i] == context) {
            RecordContexts[i] = RecordContexts[RecordContextCount - 1];
            --RecordContextCount;
            break;
        }
    }
    if (RecordContextCount == 0) {
        ServerFree(RecordContexts);
        RecordContexts = nullptr;
    }
    ServerFree(context);
    return Success;
}
