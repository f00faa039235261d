#include "extensions/record/record_requests.h"

#include <cstring>
#include <new>

#include "core/protocol/byte_order.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/extension.h"
#include "core/protocol/minor_dispatch.h"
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

using wire::record::ExtRange;
using wire::record::Range;
using wire::record::Range8;

// Range i of a request's list of ranges (server byte order).
Range RangeAt(const std::uint8_t *ranges, std::uint32_t i) {
    Range range;
    std::memcpy(static_cast<void *>(&range), ranges + std::size_t{i} * Range::kSize, sizeof range);
    return range;
}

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

// A request of two units that names a context: the context through *context; BadLength, the
// context error or Success.
template <typename Req> int ReadContextRequest(ClientPtr client, RecordContext **context) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    int error = Success;
    *context = LookupContext(client, RequestFields<Req>(client).context, &error);
    return *context != nullptr ? Success : error;
}

// Gathers the intervals of one 8-bit pair of every range: the core pair, or the major pair of
// the extension pair ext. With extension records, each non-empty extension pair's 16-bit minor
// pair goes to the record of its major pair.
bool RangesToIntervals(IntervalList *list, const std::uint8_t *ranges, std::uint32_t r,
                       Range8 Range::*core, ExtRange Range::*ext, ExtensionRecords *extensions,
                       std::uint32_t r_all) {
    for (std::uint32_t i = 0; i < r; ++i) {
        const Range range = RangeAt(ranges, i);
        const Range8 pair = ext != nullptr ? (range.*ext).major : range.*core;
        const std::uint8_t first = pair.first;
        const std::uint8_t last = pair.last;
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
        if (!record->minors.Append((range.*ext).minor.first, (range.*ext).minor.last)) {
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
        const Range range = RangeAt(ranges, i);
        if (range.core_requests.last < range.core_requests.first) {
            return fail(range.core_requests.first);
        }
        if (range.core_replies.last < range.core_replies.first) {
            return fail(range.core_replies.first);
        }
        if (majorBad(range.ext_requests.major.first, range.ext_requests.major.last)) {
            return fail(range.ext_requests.major.first);
        }
        if (range.ext_requests.minor.last < range.ext_requests.minor.first) {
            return fail(range.ext_requests.minor.first);
        }
        if (majorBad(range.ext_replies.major.first, range.ext_replies.major.last)) {
            return fail(range.ext_replies.major.first);
        }
        if (range.ext_replies.minor.last < range.ext_replies.minor.first) {
            return fail(range.ext_replies.minor.first);
        }
        if (eventBad(range.delivered_events.first, range.delivered_events.last)) {
            return fail(range.delivered_events.first);
        }
        if (eventBad(range.device_events.first, range.device_events.last)) {
            return fail(range.device_events.first);
        }
        if (range.errors.last < range.errors.first) {
            return fail(range.errors.first);
        }
        if (range.client_started > 1) {
            return fail(range.client_started);
        }
        if (range.client_died > 1) {
            return fail(range.client_died);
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
        RequestData<wire::record::RegisterClientsRequest>(client) + sizeof(XID) * n;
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
        RangesToIntervals(&lists[Requests], ranges, r, &Range::core_requests, nullptr, nullptr,
                          r) &&
        RangesToIntervals(&lists[Requests], ranges, r, nullptr, &Range::ext_requests, &extRequests,
                          r) &&
        RangesToIntervals(&lists[Replies], ranges, r, &Range::core_replies, nullptr, nullptr, r) &&
        RangesToIntervals(&lists[Replies], ranges, r, nullptr, &Range::ext_replies, &extReplies,
                          r) &&
        RangesToIntervals(&lists[ErrorSet], ranges, r, &Range::errors, nullptr, nullptr, r) &&
        RangesToIntervals(&lists[DeliveredSet], ranges, r, &Range::delivered_events, nullptr,
                          nullptr, r) &&
        RangesToIntervals(&lists[DeviceSet], ranges, r, &Range::device_events, nullptr, nullptr, r);
    if (!gathered) {
        ServerFree(canonical);
        return BadAlloc;
    }
    bool started = false;
    bool died = false;
    for (std::uint32_t i = 0; i < r; ++i) {
        const Range range = RangeAt(ranges, i);
        started = started || range.client_started != 0;
        died = died || range.client_died != 0;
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
    Range *items = nullptr;
    std::uint32_t count = 0;
    std::uint32_t capacity = 0;

    ~RangeList() { ServerFree(items); }

    // Range k, made (empty) when needed; null when memory runs out.
    Range *At(std::uint32_t k) {
        if (k >= capacity) {
            std::uint32_t grown = (k / 8 + 1) * 8;
            auto *more = static_cast<Range *>(
                ServerRealloc(items, static_cast<long>(grown * sizeof(Range))));
            if (more == nullptr) {
                return nullptr;
            }
            for (std::uint32_t j = capacity; j < grown; ++j) {
                new (&more[j]) Range{};
            }
            items = more;
            capacity = grown;
        }
        if (k >= count) {
            count = k + 1;
        }
        return &items[k];
    }
};

// Writes the set's intervals into ranges start, start+1, ...: into their 8-bit pair narrow, or
// into the minor pair of their extension pair ext, which also gets major's pair. Values above
// largest are cut off.
bool SetToRanges(RecordSetPtr set, RangeList *ranges, Range8 Range::*narrow, ExtRange Range::*ext,
                 int largest, std::uint32_t *start, const RecordMinorEntry *major) {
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
        Range *range = ranges->At(k++);
        if (range == nullptr) {
            return false;
        }
        if (ext != nullptr) {
            ExtRange &pair = range->*ext;
            pair.minor.first = interval.first;
            pair.minor.last = static_cast<std::uint16_t>(last);
            pair.major.first = static_cast<std::uint8_t>(major->first);
            pair.major.last = static_cast<std::uint8_t>(major->last);
        } else {
            (range->*narrow).first = static_cast<std::uint8_t>(interval.first);
            (range->*narrow).last = static_cast<std::uint8_t>(last);
        }
    }
    if (start != nullptr) {
        *start = k;
    }
    return true;
}

bool RegistrationToRanges(const RecordRegistration *registration, RangeList *ranges) {
    bool ok =
        SetToRanges(registration->requestSet, ranges, &Range::core_requests, nullptr, 127, nullptr,
                    nullptr) &&
        SetToRanges(registration->replySet, ranges, &Range::core_replies, nullptr, 127, nullptr,
                    nullptr) &&
        SetToRanges(registration->deliveredEventSet, ranges, &Range::delivered_events, nullptr, 255,
                    nullptr, nullptr) &&
        SetToRanges(registration->deviceEventSet, ranges, &Range::device_events, nullptr, 255,
                    nullptr, nullptr) &&
        SetToRanges(registration->errorSet, ranges, &Range::errors, nullptr, 255, nullptr, nullptr);
    std::uint32_t k = 0;
    for (int e = 0; ok && e < registration->requestMinorCount; ++e) {
        const RecordMinorEntry &entry = registration->requestMinors[e];
        ok = SetToRanges(entry.set, ranges, nullptr, &Range::ext_requests, 65535, &k, &entry);
    }
    k = 0;
    for (int e = 0; ok && e < registration->replyMinorCount; ++e) {
        const RecordMinorEntry &entry = registration->replyMinors[e];
        ok = SetToRanges(entry.set, ranges, nullptr, &Range::ext_replies, 65535, &k, &entry);
    }
    if (ok && (registration->clientStarted || registration->clientDied)) {
        Range *range = ranges->At(0);
        if (range == nullptr) {
            return false;
        }
        range->client_started = registration->clientStarted ? 1 : 0;
        range->client_died = registration->clientDied ? 1 : 0;
    }
    return ok;
}

int ProcRecordGetContext(ClientPtr client) {
    RecordContext *context = nullptr;
    if (const int status = ReadContextRequest<wire::record::GetContextRequest>(client, &context);
        status != Success) {
        return status;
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
                Range::Swap(&ranges.items[k]);
            }
        }
        for (int i = 0; i < reg->clientCount; ++i) {
            wire::record::ClientInfo info;
            info.client_resource = reg->clientIds[i];
            info.num_ranges = ranges.count;
            if (client->swapped) {
                wire::record::ClientInfo::Swap(&info);
            }
            (void)WriteClientOutput(client, sizeof info, &info);
            if (ranges.count != 0) {
                (void)WriteClientOutput(client, static_cast<int>(ranges.count * sizeof(Range)),
                                        ranges.items);
            }
        }
    }
    release();
    return client->noClientException;
}

int ProcRecordEnableContext(ClientPtr client) {
    RecordContext *context = nullptr;
    if (const int status = ReadContextRequest<wire::record::EnableContextRequest>(client, &context);
        status != Success) {
        return status;
    }
    if (context->recordingClient != nullptr) {
        return BadMatch;
    }
    for (RecordRegistration *reg = context->registrations; reg != nullptr; reg = reg->next) {
        if (const int error = RecordInstallHooks(reg, nullptr); error != Success) {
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
    RecordContext *context = nullptr;
    if (const int status =
            ReadContextRequest<wire::record::DisableContextRequest>(client, &context);
        status != Success) {
        return status;
    }
    RecordDisableContext(context);
    return Success;
}

int ProcRecordFreeContext(ClientPtr client) {
    RecordContext *context = nullptr;
    if (const int status = ReadContextRequest<wire::record::FreeContextRequest>(client, &context);
        status != Success) {
        return status;
    }
    FreeResource(context->id, RT_NONE);
    return Success;
}

void RecordCloseDown(ExtensionEntry *) {
    RecordCloseMachinery();
}

} // namespace

int ProcRecordDispatch(ClientPtr client) {
    static constexpr auto kHandlers = MinorTable<X_RecordFreeContext + 1>({
        {X_RecordQueryVersion, ProcRecordQueryVersion},
        {X_RecordCreateContext, ProcRecordCreateContext},
        {X_RecordRegisterClients, ProcRecordRegisterClients},
        {X_RecordUnregisterClients, ProcRecordUnregisterClients},
        {X_RecordGetContext, ProcRecordGetContext},
        {X_RecordEnableContext, ProcRecordEnableContext},
        {X_RecordDisableContext, ProcRecordDisableContext},
        {X_RecordFreeContext, ProcRecordFreeContext},
    });
    return DispatchMinor(client, kHandlers);
}

namespace {

// CreateContext and RegisterClients share one layout: the client list, then the ranges.
int SProcRecordRegisterClients(ClientPtr client) {
    using wire::record::RegisterClientsRequest;
    std::uint8_t *request = client->requestBuffer;
    SwapRequestLength(client);
    const std::uint32_t length = RequestLength(client);
    if (length < RegisterClientsRequest::kWords) {
        return BadLength;
    }
    RegisterClientsRequest::Swap(request);
    const auto fields = RequestFields<RegisterClientsRequest>(client);
    const std::uint32_t n = fields.num_client_specs;
    const std::uint32_t r = fields.num_ranges;
    if (std::uint64_t{RegisterClientsRequest::kWords} + n + std::uint64_t{6} * r != length) {
        return BadLength;
    }
    std::uint8_t *specifiers = request + RegisterClientsRequest::kSize;
    for (std::uint32_t i = 0; i < n; ++i) {
        SwapCard32At(specifiers + sizeof(XID) * i);
    }
    std::uint8_t *ranges = specifiers + sizeof(XID) * n;
    for (std::uint32_t i = 0; i < r; ++i) {
        Range::Swap(ranges + std::size_t{i} * Range::kSize);
    }
    return ProcRecordDispatch(client);
}

} // namespace

int ProcRecordDispatchSwapped(ClientPtr client) {
    using namespace wire::record;
    switch (RequestMinorOpcode(client)) {
    case X_RecordQueryVersion:
        return SwapAndRun<QueryVersionRequest>(client, LengthTest::Exactly);
    case X_RecordCreateContext:
    case X_RecordRegisterClients:
        return SProcRecordRegisterClients(client);
    case X_RecordUnregisterClients:
        // The context, the count and the client list: 32-bit words after the header.
        return SwapAndRun<UnregisterClientsRequest>(client, LengthTest::AtLeast, SwapUnits::Longs);
    case X_RecordGetContext:
    case X_RecordEnableContext:
    case X_RecordDisableContext:
    case X_RecordFreeContext:
        // Each names the context, a 32-bit id after the header.
        return SwapAndRun<GetContextRequest>(client, LengthTest::Exactly);
    default:
        return SProcSimpleReq(client);
    }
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
