#include "extensions/record/record_requests.h"

#include <cstring>
#include <new>

#include "core/protocol/byte_order.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/extension.h"
#include "core/protocol/request_io.h"
#include "core/protocol/request_swap.h"
#include "core/protocol/x_errors.h"
#include "core/resources/resource.h"
#include "extensions/record/record.h"
#include "os/alloc.h"
#include "os/connection.h"
#include "os/io.h"
#include "wire/record.h"

namespace {

constexpr int X_RecordQueryVersion = 0;
constexpr int X_RecordCreateContext = 1;
constexpr int X_RecordRegisterClients = 2;
constexpr int X_RecordUnregisterClients = 3;
constexpr int X_RecordGetContext = 4;
constexpr int X_RecordEnableContext = 5;
constexpr int X_RecordDisableContext = 6;
constexpr int X_RecordFreeContext = 7;

constexpr int RangeBytes = 24;
// Byte offsets within a range.
constexpr int CoreRequests = 0;
constexpr int CoreReplies = 2;
constexpr int ExtRequestsMajor = 4;
constexpr int ExtRequestsMinor = 6;
constexpr int ExtRepliesMajor = 10;
constexpr int ExtRepliesMinor = 12;
constexpr int DeliveredEvents = 16;
constexpr int DeviceEvents = 18;
constexpr int Errors = 20;
constexpr int ClientStartedFlag = 22;
constexpr int ClientDiedFlag = 23;

// A growable list of intervals gathered for one category.
struct IntervalList {
    RecordSetInterval *items = nullptr;
    int count = 0;
    int capacity = 0;

    ~IntervalList() { ServerFree(items); }

    [[nodiscard]] bool Append(std::uint16_t first, std::uint16_t last) {
        if (count == capacity) {
            int grown = capacity == 0 ? 8 : capacity * 2;
            auto *more = static_cast<RecordSetInterval *>(
                ServerRealloc(items, static_cast<long>(sizeof(RecordSetInterval)) * grown));
            if (more == nullptr) {
                return false;
            }
            items = more;
            capacity = grown;
        }
        items[count++] = {first, last};
        return true;
    }
};

// The minor opcodes gathered for one extension major range.
struct ExtensionIntervals {
    std::uint8_t first;
    std::uint8_t last;
    IntervalList minors;
};

// The extension records of one category (at most one per range).
struct ExtensionRecords {
    ExtensionIntervals *items = nullptr;
    int count = 0;

    ~ExtensionRecords() {
        for (int i = 0; i < count; ++i) {
            items[i].~ExtensionIntervals();
        }
        ServerFree(items);
    }
};

RecordContext *LookupContext(ClientPtr client, XID id, int *error) {
    auto *context = static_cast<RecordContext *>(LookupIDByType(id, RTContext));
    if (context == nullptr) {
        client->errorValue = id;
        *error = RecordErrorBase;
    }
    return context;
}

// Gathers the intervals of the 8-bit pair at offset of every range; with extension records, each
// non-empty pair's 16-bit minor pair (behind the major pair) goes to the record of that pair.
bool RangesToIntervals(IntervalList *list, const std::uint8_t *ranges, std::uint32_t r, int offset,
                       ExtensionRecords *extensions, std::uint32_t r_all) {
    for (std::uint32_t i = 0; i < r; ++i) {
        const std::uint8_t *range = ranges + std::size_t{i} * RangeBytes;
        const std::uint8_t first = range[offset];
        const std::uint8_t last = range[offset + 1];
        if (first == 0 && last == 0) {
            continue;
        }
        if (!list->Append(first, last)) {
            return false;
        }
        if (extensions == nullptr) {
            continue;
        }
        ExtensionIntervals *record = nullptr;
        for (int e = 0; e < extensions->count; ++e) {
            if (extensions->items[e].first == first && extensions->items[e].last == last) {
                record = &extensions->items[e];
                break;
            }
        }
        if (record == nullptr) {
            if (extensions->items == nullptr) {
                extensions->items = static_cast<ExtensionIntervals *>(
                    ServerAlloc(static_cast<long>(sizeof(ExtensionIntervals)) * r_all));
                if (extensions->items == nullptr) {
                    return false;
                }
            }
            record = new (&extensions->items[extensions->count++]) ExtensionIntervals{};
            record->first = first;
            record->last = last;
        }
        if (!record->minors.Append(LoadCard16(range + offset + 2),
                                   LoadCard16(range + offset + 4))) {
            return false;
        }
    }
    return true;
}

int CheckRanges(ClientPtr client, const std::uint8_t *ranges, std::uint32_t r) {
    auto fail = [client](std::uint32_t value) {
        client->errorValue = value;
        return BadValue;
    };
    auto majorBad = [](std::uint8_t first, std::uint8_t last) {
        return !(first == 0 && last == 0) && (first < 128 || last < 128 || last < first);
    };
    auto eventBad = [](std::uint8_t first, std::uint8_t last) {
        return !(first == 0 && last == 0) && (first < 2 || last < 2 || last < first);
    };
    for (std::uint32_t i = 0; i < r; ++i) {
        const std::uint8_t *range = ranges + std::size_t{i} * RangeBytes;
        if (range[CoreRequests + 1] < range[CoreRequests]) {
            return fail(range[CoreRequests]);
        }
        if (range[CoreReplies + 1] < range[CoreReplies]) {
            return fail(range[CoreReplies]);
        }
        if (majorBad(range[ExtRequestsMajor], range[ExtRequestsMajor + 1])) {
            return fail(range[ExtRequestsMajor]);
        }
        if (LoadCard16(range + ExtRequestsMinor + 2) < LoadCard16(range + ExtRequestsMinor)) {
            return fail(LoadCard16(range + ExtRequestsMinor));
        }
        if (majorBad(range[ExtRepliesMajor], range[ExtRepliesMajor + 1])) {
            return fail(range[ExtRepliesMajor]);
        }
        if (LoadCard16(range + ExtRepliesMinor + 2) < LoadCard16(range + ExtRepliesMinor)) {
            return fail(LoadCard16(range + ExtRepliesMinor));
        }
        if (eventBad(range[DeliveredEvents], range[DeliveredEvents + 1])) {
            return fail(range[DeliveredEvents]);
        }
        if (eventBad(range[DeviceEvents], range[DeviceEvents + 1])) {
            return fail(range[DeviceEvents]);
        }
        if (range[Errors + 1] < range[Errors]) {
            return fail(range[Errors]);
        }
        if (range[ClientStartedFlag] > 1) {
            return fail(range[ClientStartedFlag]);
        }
        if (range[ClientDiedFlag] > 1) {
            return fail(range[ClientDiedFlag]);
        }
    }
    return Success;
}

std::size_t AlignUp(std::size_t value) {
    return (value + 7) & ~std::size_t{7};
}

} // namespace

int RecordCheckClientSpecifiers(ClientPtr client, const XID *specifiers, std::uint32_t count,
                                XID excluded) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const XID specifier = specifiers[i];
        if (specifier >= RecordCurrentClients && specifier <= RecordAllClients) {
            continue;
        }
        const int index = CLIENT_ID(specifier);
        const XID base = static_cast<XID>(index) << CLIENTOFFSET;
        ClientPtr named = clients[index];
        if ((excluded != 0 && base == excluded) || index == 0 || named == nullptr ||
            named->clientState != ClientStateRunning ||
            (specifier != named->clientAsMask && LookupIDByClass(specifier, RC_ANY) == nullptr)) {
            client->errorValue = specifier;
            return BadMatch;
        }
    }
    return Success;
}

XID *RecordCanonicalClients(const XID *specifiers, std::uint32_t *count, XID excluded) {
    const std::uint32_t n = *count;
    auto *list = static_cast<XID *>(
        ServerAlloc(static_cast<long>(sizeof(XID)) * (n > MAXCLIENTS + 1 ? n : MAXCLIENTS + 1)));
    if (list == nullptr) {
        return nullptr;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        XID specifier = specifiers[i];
        list[i] = specifier > RecordAllClients
                      ? static_cast<XID>(CLIENT_ID(specifier)) << CLIENTOFFSET
                      : specifier;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        if (list[i] == RecordCurrentClients || list[i] == RecordAllClients) {
            const bool future = list[i] == RecordAllClients;
            std::uint32_t made = 0;
            for (int c = 1; c < MAXCLIENTS; ++c) {
                ClientPtr running = clients[c];
                if (running != nullptr && running->clientState == ClientStateRunning &&
                    running->clientAsMask != excluded) {
                    list[made++] = running->clientAsMask;
                }
            }
            if (future) {
                list[made++] = RecordFutureClients;
            }
            *count = made;
            return list;
        }
    }
    std::uint32_t made = n;
    for (std::uint32_t i = 0; i < made; ++i) {
        for (std::uint32_t j = i + 1; j < made;) {
            if (list[j] == list[i]) {
                list[j] = list[--made];
            } else {
                ++j;
            }
        }
    }
    *count = made;
    return list;
}

int RecordRegisterClients(RecordContext *context, ClientPtr client) {
    const auto request = RequestFields<wire::record::RegisterClientsRequest>(client);
    const std::uint32_t length = RequestLength(client);
    const std::uint32_t n = request.num_client_specs;
    const std::uint32_t r = request.num_ranges;
    // 64 bits: 32-bit counts must not wrap into a length that matches.
    if (std::uint64_t{5} + n + std::uint64_t{6} * r != length) {
        return BadLength;
    }
    const std::uint8_t elementHeaders = request.element_header;
    if (elementHeaders > 7) {
        client->errorValue = elementHeaders;
        return BadValue;
    }
    XID *specifiers = nullptr;
    if (n != 0) {
        specifiers = static_cast<XID *>(ServerAlloc(static_cast<long>(sizeof(XID)) * n));
        if (specifiers == nullptr) {
            return BadAlloc;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            specifiers[i] = RequestListItem<wire::record::RegisterClientsRequest, XID>(client, i);
        }
    }
    const XID excluded =
        context->recordingClient != nullptr ? context->recordingClient->clientAsMask : 0;
    const std::uint8_t *ranges =
        RequestBytes(client, wire::record::RegisterClientsRequest::kSize + 4 * n);
    int error = RecordCheckClientSpecifiers(client, specifiers, n, excluded);
    if (error == Success) {
        error = CheckRanges(client, ranges, r);
    }
    if (error != Success) {
        ServerFree(specifiers);
        return error;
    }
    if (elementHeaders != context->elementHeaders) {
        RecordFlushReplyBuffer(context);
        context->elementHeaders = elementHeaders;
    }
    if (n == 0) {
        return Success;
    }
    std::uint32_t canonicalCount = n;
    XID *canonical = RecordCanonicalClients(specifiers, &canonicalCount, excluded);
    ServerFree(specifiers);
    if (canonical == nullptr) {
        return BadAlloc;
    }

    // The categories in the order their sets are laid out.
    enum { Requests, Replies, ErrorSet, DeviceSet, DeliveredSet, Categories };
    IntervalList lists[Categories];
    ExtensionRecords extRequests;
    ExtensionRecords extReplies;
    bool gathered =
        RangesToIntervals(&lists[Requests], ranges, r, CoreRequests, nullptr, r) &&
        RangesToIntervals(&lists[Requests], ranges, r, ExtRequestsMajor, &extRequests, r) &&
        RangesToIntervals(&lists[Replies], ranges, r, CoreReplies, nullptr, r) &&
        RangesToIntervals(&lists[Replies], ranges, r, ExtRepliesMajor, &extReplies, r) &&
        RangesToIntervals(&lists[ErrorSet], ranges, r, Errors, nullptr, r) &&
        RangesToIntervals(&lists[DeliveredSet], ranges, r, DeliveredEvents, nullptr, r) &&
        RangesToIntervals(&lists[DeviceSet], ranges, r, DeviceEvents, nullptr, r);
    if (!gathered) {
        ServerFree(canonical);
        return BadAlloc;
    }
    bool started = false;
    bool died = false;
    for (std::uint32_t i = 0; i < r; ++i) {
        started = started || ranges[std::size_t{i} * RangeBytes + ClientStartedFlag] != 0;
        died = died || ranges[std::size_t{i} * RangeBytes + ClientDiedFlag] != 0;
    }

    // One allocation: the registration, its client array, the two minor tables, the sets.
    std::size_t size = AlignUp(sizeof(RecordRegistration));
    const std::size_t idsOffset = size;
    size = AlignUp(size + sizeof(XID) * (canonicalCount + 4));
    const std::size_t requestMinorsOffset = size;
    size = AlignUp(size + sizeof(RecordMinorEntry) * static_cast<std::size_t>(extRequests.count));
    const std::size_t replyMinorsOffset = size;
    size = AlignUp(size + sizeof(RecordMinorEntry) * static_cast<std::size_t>(extReplies.count));
    std::size_t setOffsets[Categories];
    std::size_t setSizes[Categories];
    int alignment = 0;
    for (int c = 0; c < Categories; ++c) {
        setOffsets[c] = size;
        setSizes[c] =
            lists[c].count != 0 ? RecordSetSize(lists[c].items, lists[c].count, &alignment) : 0;
        size = AlignUp(size + setSizes[c]);
    }
    const int extCount = extRequests.count + extReplies.count;
    auto *extOffsets = static_cast<std::size_t *>(
        ServerAlloc(static_cast<long>(sizeof(std::size_t) * 2) * (extCount + 1)));
    if (extOffsets == nullptr) {
        ServerFree(canonical);
        return BadAlloc;
    }
    std::size_t *extSizes = extOffsets + extCount + 1;
    for (int e = 0; e < extCount; ++e) {
        const IntervalList &minors = e < extRequests.count
                                         ? extRequests.items[e].minors
                                         : extReplies.items[e - extRequests.count].minors;
        extOffsets[e] = size;
        extSizes[e] = RecordSetSize(minors.items, minors.count, &alignment);
        size = AlignUp(size + extSizes[e]);
    }
    auto *block = static_cast<std::uint8_t *>(ServerAllocZeroed(static_cast<long>(size)));
    if (block == nullptr) {
        ServerFree(extOffsets);
        ServerFree(canonical);
        return BadAlloc;
    }
    auto *registration = reinterpret_cast<RecordRegistration *>(block);
    registration->context = context;
    registration->clientIds = reinterpret_cast<XID *>(block + idsOffset);
    for (std::uint32_t i = 0; i < canonicalCount; ++i) {
        int position = 0;
        RecordRegistration *holder = RecordFindRegistration(context, canonical[i], &position);
        if (holder != nullptr) {
            RecordDeleteClientFromRegistration(holder, position);
        }
        registration->clientIds[i] = canonical[i];
    }
    registration->clientCount = static_cast<std::uint16_t>(canonicalCount);
    registration->clientCapacity = static_cast<std::uint16_t>(canonicalCount + 4);
    RecordSetPtr *sets[Categories] = {&registration->requestSet, &registration->replySet,
                                      &registration->errorSet, &registration->deviceEventSet,
                                      &registration->deliveredEventSet};
    for (int c = 0; c < Categories; ++c) {
        if (lists[c].count != 0) {
            *sets[c] =
                RecordCreateSet(lists[c].items, lists[c].count, block + setOffsets[c], setSizes[c]);
        }
    }
    registration->requestMinors = reinterpret_cast<RecordMinorEntry *>(block + requestMinorsOffset);
    registration->requestMinorCount = extRequests.count;
    registration->replyMinors = reinterpret_cast<RecordMinorEntry *>(block + replyMinorsOffset);
    registration->replyMinorCount = extReplies.count;
    for (int e = 0; e < extCount; ++e) {
        const bool isRequest = e < extRequests.count;
        const ExtensionIntervals &ext =
            isRequest ? extRequests.items[e] : extReplies.items[e - extRequests.count];
        RecordMinorEntry &entry = isRequest ? registration->requestMinors[e]
                                            : registration->replyMinors[e - extRequests.count];
        entry.first = ext.first;
        entry.last = ext.last;
        entry.set =
            RecordCreateSet(ext.minors.items, ext.minors.count, block + extOffsets[e], extSizes[e]);
    }
    registration->clientStarted = started;
    registration->clientDied = died;
    registration->next = context->registrations;
    context->registrations = registration;
    ServerFree(extOffsets);
    ServerFree(canonical);
    if (context->recordingClient != nullptr) {
        return RecordInstallHooks(registration, nullptr);
    }
    return Success;
}

namespace {

int ProcRecordQueryVersion(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    wire::record::QueryVersionReply reply;
    reply.major_version = 1;
    reply.minor_version = 13;
    SendReply(client, reply);
    return client->noClientException;
}

int ProcRecordCreateContext(ClientPtr client) {
    if (RequestLength(client) < 5) {
        return BadLength;
    }
    const auto request = RequestFields<wire::record::CreateContextRequest>(client);
    const XID id = request.context;
    if (!LegalNewID(id, client)) {
        client->errorValue = id;
        return BadIDChoice;
    }
    auto *context = static_cast<RecordContext *>(ServerAllocZeroed(sizeof(RecordContext)));
    if (context == nullptr) {
        return BadAlloc;
    }
    auto *grown = static_cast<RecordContext **>(ServerRealloc(
        RecordContexts, static_cast<long>(sizeof(RecordContext *)) * (RecordContextCount + 1)));
    if (grown == nullptr) {
        ServerFree(context);
        return BadAlloc;
    }
    RecordContexts = grown;
    context->id = id;
    int error = RecordRegisterClients(context, client);
    if (error != Success) {
        // Nothing of the new context was kept.
        while (context->registrations != nullptr) {
            RecordRegistration *registration = context->registrations;
            RecordDeleteClientFromRegistration(registration, registration->clientCount - 1);
        }
        ServerFree(context);
        if (RecordContextCount == 0) {
            // The array was grown for this context alone.
            ServerFree(RecordContexts);
            RecordContexts = nullptr;
        }
        return error;
    }
    RecordContexts[RecordContextCount++] = context;
    if (!AddResource(id, RTContext, context)) {
        return BadAlloc;
    }
    return Success;
}

int ProcRecordRegisterClients(ClientPtr client) {
    if (RequestLength(client) < 5) {
        return BadLength;
    }
    const auto request = RequestFields<wire::record::RegisterClientsRequest>(client);
    int error = Success;
    RecordContext *context = LookupContext(client, request.context, &error);
    if (context == nullptr) {
        return error;
    }
    return RecordRegisterClients(context, client);
}

int ProcRecordUnregisterClients(ClientPtr client) {
    const auto request = RequestFields<wire::record::UnregisterClientsRequest>(client);
    const std::uint32_t length = RequestLength(client);
    if (length < 3) {
        return BadLength;
    }
    std::uint32_t n = request.num_client_specs;
    if (std::uint64_t{3} + n != length) {
        return BadLength;
    }
    int error = Success;
    RecordContext *context = LookupContext(client, request.context, &error);
    if (context == nullptr) {
        return error;
    }
    auto *specifiers = static_cast<XID *>(ServerAlloc(static_cast<long>(sizeof(XID)) * (n + 1)));
    if (specifiers == nullptr) {
        return BadAlloc;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        specifiers[i] = RequestListItem<wire::record::UnregisterClientsRequest, XID>(client, i);
    }
    error = RecordCheckClientSpecifiers(client, specifiers, n, 0);
    XID *canonical = error == Success ? RecordCanonicalClients(specifiers, &n, 0) : nullptr;
    ServerFree(specifiers);
    if (error != Success) {
        return error;
    }
    if (canonical == nullptr) {
        return BadAlloc;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        int position = 0;
        RecordRegistration *holder = RecordFindRegistration(context, canonical[i], &position);
        if (holder != nullptr) {
            RecordDeleteClientFromRegistration(holder, position);
        }
    }
    ServerFree(canonical);
    return Success;
}

// The ranges of one registration as GetContext shows them.
struct RangeList {
    std::uint8_t *bytes = nullptr;
    std::uint32_t count = 0;
    std::uint32_t capacity = 0;

    ~RangeList() { ServerFree(bytes); }

    // Range k, made (zeroed) when needed; null when memory runs out.
    std::uint8_t *At(std::uint32_t k) {
        if (k >= capacity) {
            std::uint32_t grown = (k / 8 + 1) * 8;
            auto *more = static_cast<std::uint8_t *>(
                ServerRealloc(bytes, static_cast<long>(grown) * RangeBytes));
            if (more == nullptr) {
                return nullptr;
            }
            std::memset(more + std::size_t{capacity} * RangeBytes, 0,
                        std::size_t{grown - capacity} * RangeBytes);
            bytes = more;
            capacity = grown;
        }
        if (k >= count) {
            count = k + 1;
        }
        return bytes + std::size_t{k} * RangeBytes;
    }
};

// Writes the set's intervals into ranges start, start+1, ...; pairs of 8 bits (wide false) or
// 16 bits, values above largest cut off. With major, the pair's range also gets that major pair.
bool SetToRanges(RecordSetPtr set, RangeList *ranges, int offset, bool wide, int largest,
                 std::uint32_t *start, const RecordMinorEntry *major, int majorOffset) {
    if (set == nullptr) {
        return true;
    }
    std::uint32_t k = start != nullptr ? *start : 0;
    RecordSetInterval interval{};
    for (RecordSetIteratePosition position =
             RecordSetOps(set).IterateSet(set, RecordSetNoPosition, &interval);
         position != RecordSetNoPosition;
         position = RecordSetOps(set).IterateSet(set, position, &interval)) {
        if (interval.first > largest) {
            break;
        }
        const int last = interval.last > largest ? largest : interval.last;
        std::uint8_t *range = ranges->At(k++);
        if (range == nullptr) {
            return false;
        }
        if (wide) {
            StoreCard16(range + offset, interval.first);
            StoreCard16(range + offset + 2, static_cast<std::uint16_t>(last));
        } else {
            range[offset] = static_cast<std::uint8_t>(interval.first);
            range[offset + 1] = static_cast<std::uint8_t>(last);
        }
        if (major != nullptr) {
            range[majorOffset] = static_cast<std::uint8_t>(major->first);
            range[majorOffset + 1] = static_cast<std::uint8_t>(major->last);
        }
    }
    if (start != nullptr) {
        *start = k;
    }
    return true;
}

bool RegistrationToRanges(const RecordRegistration *registration, RangeList *ranges) {
    bool ok =
        SetToRanges(registration->requestSet, ranges, CoreRequests, false, 127, nullptr, nullptr,
                    0) &&
        SetToRanges(registration->replySet, ranges, CoreReplies, false, 127, nullptr, nullptr, 0) &&
        SetToRanges(registration->deliveredEventSet, ranges, DeliveredEvents, false, 255, nullptr,
                    nullptr, 0) &&
        SetToRanges(registration->deviceEventSet, ranges, DeviceEvents, false, 255, nullptr,
                    nullptr, 0) &&
        SetToRanges(registration->errorSet, ranges, Errors, false, 255, nullptr, nullptr, 0);
    std::uint32_t k = 0;
    for (int e = 0; ok && e < registration->requestMinorCount; ++e) {
        const RecordMinorEntry &entry = registration->requestMinors[e];
        ok = SetToRanges(entry.set, ranges, ExtRequestsMinor, true, 65535, &k, &entry,
                         ExtRequestsMajor);
    }
    k = 0;
    for (int e = 0; ok && e < registration->replyMinorCount; ++e) {
        const RecordMinorEntry &entry = registration->replyMinors[e];
        ok = SetToRanges(entry.set, ranges, ExtRepliesMinor, true, 65535, &k, &entry,
                         ExtRepliesMajor);
    }
    if (ok && (registration->clientStarted || registration->clientDied)) {
        std::uint8_t *range = ranges->At(0);
        if (range == nullptr) {
            return false;
        }
        range[ClientStartedFlag] = registration->clientStarted ? 1 : 0;
        range[ClientDiedFlag] = registration->clientDied ? 1 : 0;
    }
    return ok;
}

int ProcRecordGetContext(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    const auto request = RequestFields<wire::record::GetContextRequest>(client);
    int error = Success;
    RecordContext *context = LookupContext(client, request.context, &error);
    if (context == nullptr) {
        return error;
    }
    int registrations = 0;
    for (RecordRegistration *reg = context->registrations; reg != nullptr; reg = reg->next) {
        ++registrations;
    }
    RangeList *lists = nullptr;
    if (registrations != 0) {
        lists = static_cast<RangeList *>(
            ServerAllocZeroed(static_cast<long>(sizeof(RangeList)) * registrations));
        if (lists == nullptr) {
            return BadAlloc;
        }
    }
    std::uint64_t length = 0;
    std::uint32_t infos = 0;
    bool ok = true;
    int r = 0;
    for (RecordRegistration *reg = context->registrations; reg != nullptr; reg = reg->next, ++r) {
        new (&lists[r]) RangeList{};
        ok = ok && RegistrationToRanges(reg, &lists[r]);
        length += std::uint64_t{reg->clientCount} * (2 + 6 * std::uint64_t{lists[r].count});
        infos += reg->clientCount;
    }
    auto release = [&]() {
        for (int i = 0; i < registrations; ++i) {
            lists[i].~RangeList();
        }
        ServerFree(lists);
    };
    if (!ok || length > 0xFFFFFFFF) {
        release();
        return BadAlloc;
    }
    wire::record::GetContextReply reply;
    reply.length = static_cast<std::uint32_t>(length);
    reply.enabled = context->recordingClient != nullptr ? 1 : 0;
    reply.element_header = context->elementHeaders;
    reply.num_intercepted_clients = infos;
    SendReply(client, reply);
    r = 0;
    for (RecordRegistration *reg = context->registrations; reg != nullptr; reg = reg->next, ++r) {
        RangeList &ranges = lists[r];
        if (client->swapped) {
            for (std::uint32_t k = 0; k < ranges.count; ++k) {
                std::uint8_t *range = ranges.bytes + std::size_t{k} * RangeBytes;
                SwapCard16At(range + ExtRequestsMinor);
                SwapCard16At(range + ExtRequestsMinor + 2);
                SwapCard16At(range + ExtRepliesMinor);
                SwapCard16At(range + ExtRepliesMinor + 2);
            }
        }
        for (int i = 0; i < reg->clientCount; ++i) {
            std::uint8_t info[8];
            StoreCard32(info, reg->clientIds[i]);
            StoreCard32(info + 4, ranges.count);
            if (client->swapped) {
                SwapCard32At(info);
                SwapCard32At(info + 4);
            }
            (void)WriteClientOutput(client, 8, info);
            if (ranges.count != 0) {
                (void)WriteClientOutput(client, static_cast<int>(ranges.count) * RangeBytes,
                                        ranges.bytes);
            }
        }
    }
    release();
    return client->noClientException;
}

int ProcRecordEnableContext(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    const auto request = RequestFields<wire::record::EnableContextRequest>(client);
    int error = Success;
    RecordContext *context = LookupContext(client, request.context, &error);
    if (context == nullptr) {
        return error;
    }
    if (context->recordingClient != nullptr) {
        return BadMatch;
    }
    for (RecordRegistration *reg = context->registrations; reg != nullptr; reg = reg->next) {
        error = RecordInstallHooks(reg, nullptr);
        if (error != Success) {
            // Undo the ones installed before; the failed one undid its own count.
            ++RecordEnabledRegistrationCount;
            RecordUninstallHooks(reg, nullptr);
            for (RecordRegistration *done = context->registrations; done != reg;
                 done = done->next) {
                RecordUninstallHooks(done, nullptr);
            }
            return error;
        }
    }
    SuspendClient(client);
    context->recordingClient = client;
    int position = 0;
    RecordRegistration *holder = RecordFindRegistration(context, client->clientAsMask, &position);
    if (holder != nullptr) {
        RecordDeleteClientFromRegistration(holder, position);
    }
    RecordMarkContextEnabled(context);
    RecordBufferElement(context, nullptr, RecordStartOfData, nullptr, 0, 0);
    RecordFlushReplyBuffer(context);
    return Success;
}

int ProcRecordDisableContext(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    const auto request = RequestFields<wire::record::DisableContextRequest>(client);
    int error = Success;
    RecordContext *context = LookupContext(client, request.context, &error);
    if (context == nullptr) {
        return error;
    }
    RecordDisableContext(context);
    return Success;
}

int ProcRecordFreeContext(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    const auto request = RequestFields<wire::record::FreeContextRequest>(client);
    int error = Success;
    const XID id = request.context;
    if (LookupContext(client, id, &error) == nullptr) {
        return error;
    }
    FreeResource(id, RT_NONE);
    return Success;
}

void RecordCloseDown(ExtensionEntry *) {
    RecordCloseMachinery();
}

} // namespace

int ProcRecordDispatch(ClientPtr client) {
    switch (client->requestBuffer[1]) {
    case X_RecordQueryVersion:
        return ProcRecordQueryVersion(client);
    case X_RecordCreateContext:
        return ProcRecordCreateContext(client);
    case X_RecordRegisterClients:
        return ProcRecordRegisterClients(client);
    case X_RecordUnregisterClients:
        return ProcRecordUnregisterClients(client);
    case X_RecordGetContext:
        return ProcRecordGetContext(client);
    case X_RecordEnableContext:
        return ProcRecordEnableContext(client);
    case X_RecordDisableContext:
        return ProcRecordDisableContext(client);
    case X_RecordFreeContext:
        return ProcRecordFreeContext(client);
    default:
        return BadRequest;
    }
}

int ProcRecordDispatchSwapped(ClientPtr client) {
    std::uint8_t *request = client->requestBuffer;
    const std::uint32_t length = RequestLength(client);
    SwapRequestLength(client);
    switch (RequestMinorOpcode(client)) {
    case X_RecordQueryVersion:
        if (length != 2) {
            return BadLength;
        }
        wire::record::QueryVersionRequest::Swap(request);
        break;
    case X_RecordCreateContext:
    case X_RecordRegisterClients: {
        if (length < 5) {
            return BadLength;
        }
        // The two share one layout: the client list, then the ranges.
        using wire::record::RegisterClientsRequest;
        RegisterClientsRequest::Swap(request);
        const auto fields = RequestFields<RegisterClientsRequest>(client);
        const std::uint32_t n = fields.num_client_specs;
        const std::uint32_t r = fields.num_ranges;
        if (std::uint64_t{5} + n + std::uint64_t{6} * r != length) {
            return BadLength;
        }
        std::uint8_t *specifiers = request + RegisterClientsRequest::kSize;
        for (std::uint32_t i = 0; i < n; ++i) {
            SwapCard32At(specifiers + sizeof(XID) * i);
        }
        std::uint8_t *ranges = specifiers + sizeof(XID) * n;
        for (std::uint32_t i = 0; i < r; ++i) {
            wire::record::Range::Swap(ranges + std::size_t{i} * wire::record::Range::kSize);
        }
        break;
    }
    case X_RecordUnregisterClients:
        if (length < 3) {
            return BadLength;
        }
        // The context, the count and the client list: 32-bit words after the header.
        SwapRequestTail(client, sizeof(ExtensionRequestHeader), SwapUnits::Longs);
        break;
    case X_RecordGetContext:
    case X_RecordEnableContext:
    case X_RecordDisableContext:
    case X_RecordFreeContext:
        if (length != 2) {
            return BadLength;
        }
        // Each names the context, a 32-bit id after the header.
        wire::record::GetContextRequest::Swap(request);
        break;
    default:
        break;
    }
    return ProcRecordDispatch(client);
}

void RecordExtensionInit() {
    if (!RecordInitMachinery()) {
        (void)ReserveExtensionSlot(0, 1);
        return;
    }
    ExtensionEntry *extension =
        AddExtensions("RECORD", 0, 1, ProcRecordDispatch, ProcRecordDispatchSwapped,
                      RecordCloseDown, StandardMinorOpcode);
    if (extension == nullptr) {
        RecordCloseMachinery();
        (void)ReserveExtensionSlot(0, 1);
        return;
    }
    RecordErrorBase = extension->firstError;
}
