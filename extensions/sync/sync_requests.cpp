#include "extensions/sync/sync_requests.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "core/events/events.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/extension.h"
#include "core/protocol/reply_swap.h"
#include "core/protocol/minor_dispatch.h"
#include "core/protocol/request_io.h"
#include "core/protocol/request_swap.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "extensions/sync/servertime.h"
#include "extensions/sync/sync_alarm.h"
#include "extensions/sync/sync_await.h"
#include "extensions/sync/sync_counter.h"
#include "extensions/sync/sync_protocol.h"
#include "extensions/sync/sync_wire.h"
#include "os/alloc.h"
#include "os/io.h"
#include "os/log.h"

int SyncReqCode = 0;
int SyncEventBase = 0;
int SyncErrorBase = 0;

namespace {

constexpr int X_SyncInitialize = 0;
constexpr int X_SyncListSystemCounters = 1;
constexpr int X_SyncCreateCounter = 2;
constexpr int X_SyncSetCounter = 3;
constexpr int X_SyncChangeCounter = 4;
constexpr int X_SyncQueryCounter = 5;
constexpr int X_SyncDestroyCounter = 6;
constexpr int X_SyncAwait = 7;
constexpr int X_SyncCreateAlarm = 8;
constexpr int X_SyncChangeAlarm = 9;
constexpr int X_SyncQueryAlarm = 10;
constexpr int X_SyncDestroyAlarm = 11;
constexpr int X_SyncSetPriority = 12;
constexpr int X_SyncGetPriority = 13;

constexpr std::uint32_t AwaitConditionWords = wire::sync::WAITCONDITION::kSize / 4;

// A ListSystemCounters entry: this fixed part, then the name and its padding.
using SystemCounterHead = wire::sync::SYSTEMCOUNTER;

// A reply filled through its layout (StartReply), swapped for a client of the other byte
// order, then written.
template <class Reply> void WriteSyncReply(ClientPtr client, Reply &reply) {
    if (client->swapped) {
        Reply::Swap(&reply);
    }
    (void)WriteClientOutput(client, sizeof reply, &reply);
}

// The counter of the id, or null with the Counter error value set.
SyncCounter *LookupCounter(ClientPtr client, XID id) {
    auto *counter =
        RTCounter != 0 ? static_cast<SyncCounter *>(LookupIDByType(id, RTCounter)) : nullptr;
    if (counter == nullptr) {
        client->errorValue = id;
    }
    return counter;
}

int ProcSyncInitialize(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    wire::sync::InitializeReply reply;
    StartReply(reply, client, 0);
    reply.major_version = 3;
    reply.minor_version = 0;
    WriteSyncReply(client, reply);
    return client->noClientException;
}

int ProcSyncListSystemCounters(ClientPtr client) {
    if (RequestLength(client) != 1) {
        return BadLength;
    }
    std::uint64_t length = 0;
    for (int i = 0; i < SyncNumSystemCounters; ++i) {
        length +=
            (SystemCounterHead::kSize + std::strlen(SysCounterList[i]->system->name) + 3) / 4 * 4;
    }
    std::uint8_t *list = nullptr;
    if (length != 0) {
        list = static_cast<std::uint8_t *>(ServerAllocZeroed(static_cast<long>(length)));
        if (list == nullptr) {
            return BadAlloc;
        }
    }
    std::uint8_t *entry = list;
    for (int i = 0; i < SyncNumSystemCounters; ++i) {
        const SyncCounter *counter = SysCounterList[i];
        const SyncSystemCounter *system = counter->system;
        const auto nameLength = static_cast<std::uint16_t>(std::strlen(system->name));
        SystemCounterHead head;
        head.counter = counter->id;
        head.resolution = SyncWireValue(system->resolution);
        head.name_len = nameLength;
        if (client->swapped) {
            SystemCounterHead::Swap(&head);
        }
        std::memcpy(entry, &head, sizeof head);
        std::memcpy(entry + SystemCounterHead::kSize, system->name, nameLength);
        entry += (SystemCounterHead::kSize + nameLength + 3) / 4 * 4;
    }
    wire::sync::ListSystemCountersReply reply;
    StartReply(reply, client, static_cast<std::uint32_t>(length / 4));
    reply.counters_len = static_cast<std::uint32_t>(SyncNumSystemCounters);
    WriteSyncReply(client, reply);
    if (length != 0) {
        (void)WriteClientOutput(client, static_cast<int>(length), list);
    }
    ServerFree(list);
    return client->noClientException;
}

int ProcSyncCreateCounter(ClientPtr client) {
    if (RequestLength(client) != 4) {
        return BadLength;
    }
    const auto request = RequestFields<wire::sync::CreateCounterRequest>(client);
    const XID id = request.id;
    if (!LegalNewID(id, client)) {
        client->errorValue = id;
        return BadIDChoice;
    }
    if (SyncCreateCounter(client, id, SyncValueOf(request.initial_value)) == nullptr) {
        return BadAlloc;
    }
    return client->noClientException;
}

// SetCounter and ChangeCounter: the client counter of the request, or an error.
int LookupClientCounter(ClientPtr client, SyncCounter **counter) {
    const auto request = RequestFields<wire::sync::SetCounterRequest>(client);
    const XID id = request.counter;
    *counter = LookupCounter(client, id);
    if (*counter == nullptr) {
        return SyncErrorBase + XSyncBadCounter;
    }
    if ((*counter)->system != nullptr) {
        client->errorValue = id;
        return BadAccess;
    }
    return Success;
}

int ProcSyncSetCounter(ClientPtr client) {
    if (RequestLength(client) != 4) {
        return BadLength;
    }
    SyncCounter *counter = nullptr;
    if (int status = LookupClientCounter(client, &counter); status != Success) {
        return status;
    }
    SyncSetCounterValue(counter,
                        SyncValueOf(RequestFields<wire::sync::SetCounterRequest>(client).value));
    return client->noClientException;
}

int ProcSyncChangeCounter(ClientPtr client) {
    if (RequestLength(client) != 4) {
        return BadLength;
    }
    SyncCounter *counter = nullptr;
    if (int status = LookupClientCounter(client, &counter); status != Success) {
        return status;
    }
    const SyncValue amount =
        SyncValueOf(RequestFields<wire::sync::ChangeCounterRequest>(client).amount);
    bool overflow = false;
    const SyncValue sum = SyncValueAdd(counter->value, amount, &overflow);
    if (overflow) {
        client->errorValue = static_cast<XID>(amount.hi);
        return BadValue;
    }
    SyncSetCounterValue(counter, sum);
    return client->noClientException;
}

int ProcSyncQueryCounter(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    const auto request = RequestFields<wire::sync::QueryCounterRequest>(client);
    SyncCounter *counter = LookupCounter(client, request.counter);
    if (counter == nullptr) {
        return SyncErrorBase + XSyncBadCounter;
    }
    if (counter->system != nullptr) {
        counter->system->ReadValue(counter, &counter->value);
    }
    wire::sync::QueryCounterReply reply;
    StartReply(reply, client, 0);
    reply.counter_value = SyncWireValue(counter->value);
    WriteSyncReply(client, reply);
    return client->noClientException;
}

int ProcSyncDestroyCounter(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    const auto request = RequestFields<wire::sync::DestroyCounterRequest>(client);
    const XID id = request.counter;
    SyncCounter *counter = LookupCounter(client, id);
    if (counter == nullptr) {
        return SyncErrorBase + XSyncBadCounter;
    }
    if (counter->system != nullptr) {
        client->errorValue = id;
        return BadAccess;
    }
    FreeResource(id, RT_NONE);
    return client->noClientException;
}

// Whether the length is a whole number of 28-byte conditions after the 4-byte header.
bool AwaitLengthFits(const ClientRec *client) {
    const std::uint32_t length = RequestLength(client);
    return length >= 1 && (length - 1) % AwaitConditionWords == 0;
}

int ProcSyncAwait(ClientPtr client) {
    if (!AwaitLengthFits(client)) {
        return BadLength;
    }
    const std::uint32_t count = (RequestLength(client) - 1) / AwaitConditionWords;
    return SyncAwaitConditions(client, RequestData<wire::sync::AwaitRequest>(client), count);
}

// The exact length of an alarm request with this value mask: 3 words, one per attribute and
// one more for each 64-bit attribute.
std::uint64_t AlarmRequestLength(std::uint32_t mask) {
    return 3u + static_cast<unsigned>(std::popcount(mask)) +
           static_cast<unsigned>(std::popcount(mask & (XSyncCAValue | XSyncCADelta)));
}

const std::uint32_t *AlarmValues(ClientPtr client) {
    return reinterpret_cast<const std::uint32_t *>(
        RequestData<wire::sync::ChangeAlarmRequest>(client));
}

int ProcSyncCreateAlarm(ClientPtr client) {
    if (RequestLength(client) < 3) {
        return BadLength;
    }
    const auto request = RequestFields<wire::sync::CreateAlarmRequest>(client);
    const XID id = request.id;
    if (!LegalNewID(id, client)) {
        client->errorValue = id;
        return BadIDChoice;
    }
    const std::uint32_t mask = request.value_mask;
    if (RequestLength(client) != AlarmRequestLength(mask)) {
        return BadLength;
    }
    SyncAlarm *alarm = SyncNewAlarm(client, id);
    if (alarm == nullptr) {
        return BadAlloc;
    }
    if (int status = SyncSetUpTrigger(client, &alarm->trigger, 0, XSyncCAAllTrigger);
        status != Success) {
        SyncDiscardAlarm(alarm);
        return status;
    }
    if (int status = SyncApplyAlarmValues(client, alarm, mask, AlarmValues(client));
        status != Success) {
        SyncDiscardAlarm(alarm);
        return status;
    }
    if (!AddResource(id, RTAlarm, alarm)) {
        return BadAlloc; // FreeAlarm has released it
    }
    SyncTrigger *trigger = &alarm->trigger;
    if (trigger->counter == nullptr) {
        alarm->state = XSyncAlarmInactive;
    } else if (trigger->TriggerTest(trigger, trigger->counter->value)) {
        trigger->TriggerFired(trigger);
    }
    return client->noClientException;
}

int ProcSyncChangeAlarm(ClientPtr client) {
    if (RequestLength(client) < 3) {
        return BadLength;
    }
    const auto request = RequestFields<wire::sync::ChangeAlarmRequest>(client);
    const XID id = request.id;
    auto *alarm = static_cast<SyncAlarm *>(LookupIDByType(id, RTAlarm));
    if (alarm == nullptr) {
        client->errorValue = id;
        return SyncErrorBase + XSyncBadAlarm;
    }
    const std::uint32_t mask = request.value_mask;
    if (RequestLength(client) != AlarmRequestLength(mask)) {
        return BadLength;
    }
    if (int status = SyncApplyAlarmValues(client, alarm, mask, AlarmValues(client));
        status != Success) {
        return status;
    }
    SyncTrigger *trigger = &alarm->trigger;
    if (trigger->counter == nullptr || trigger->TriggerTest(trigger, trigger->counter->value)) {
        trigger->TriggerFired(trigger);
    }
    return client->noClientException;
}

SyncAlarm *LookupAlarm(ClientPtr client) {
    const auto request = RequestFields<wire::sync::QueryAlarmRequest>(client);
    const XID id = request.alarm;
    auto *alarm = static_cast<SyncAlarm *>(LookupIDByType(id, RTAlarm));
    if (alarm == nullptr) {
        client->errorValue = id;
    }
    return alarm;
}

int ProcSyncQueryAlarm(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    SyncAlarm *alarm = LookupAlarm(client);
    if (alarm == nullptr) {
        return SyncErrorBase + XSyncBadAlarm;
    }
    const SyncTrigger &trigger = alarm->trigger;
    wire::sync::QueryAlarmReply reply;
    StartReply(reply, client, 2);
    reply.trigger.counter = trigger.counter != nullptr ? trigger.counter->id : 0;
    // The test value is what the alarm compares, so it goes out as an absolute value.
    reply.trigger.wait_type = XSyncAbsolute;
    reply.trigger.wait_value = SyncWireValue(trigger.testValue);
    reply.trigger.test_type = trigger.testType;
    reply.delta = SyncWireValue(alarm->delta);
    reply.events = alarm->events ? 1 : 0;
    reply.state = alarm->state;
    WriteSyncReply(client, reply);
    return client->noClientException;
}

int ProcSyncDestroyAlarm(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    SyncAlarm *alarm = LookupAlarm(client);
    if (alarm == nullptr) {
        return SyncErrorBase + XSyncBadAlarm;
    }
    FreeResource(alarm->id, RT_NONE);
    return client->noClientException;
}

// The client a priority request names: id 0 the requester, else the owner of the resource.
ClientPtr PriorityClient(ClientPtr client, XID id) {
    if (id == 0) {
        return client;
    }
    ClientPtr owner = LookupClient(id, client);
    if (owner == nullptr) {
        client->errorValue = id;
    }
    return owner;
}

int ProcSyncSetPriority(ClientPtr client) {
    if (RequestLength(client) != 3) {
        return BadLength;
    }
    const auto request = RequestFields<wire::sync::SetPriorityRequest>(client);
    ClientPtr target = PriorityClient(client, request.id);
    if (target == nullptr) {
        return BadMatch;
    }
    const std::int32_t priority = request.priority;
    if (target->priority != priority) {
        target->priority = priority;
        // The dispatcher chooses among the ready clients by priority: let it choose again.
        TimeToYield = 1;
        DispatchException = DispatchException | DispatchPriorityChange;
    }
    return client->noClientException;
}

int ProcSyncGetPriority(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    const auto request = RequestFields<wire::sync::GetPriorityRequest>(client);
    ClientPtr target = PriorityClient(client, request.id);
    if (target == nullptr) {
        return BadMatch;
    }
    wire::sync::GetPriorityReply reply;
    StartReply(reply, client, 0);
    reply.priority = target->priority;
    WriteSyncReply(client, reply);
    return client->noClientException;
}

} // namespace

int ProcSyncDispatch(ClientPtr client) {
    static constexpr auto kHandlers = MinorTable<X_SyncGetPriority + 1>({
        {X_SyncInitialize, ProcSyncInitialize},
        {X_SyncListSystemCounters, ProcSyncListSystemCounters},
        {X_SyncCreateCounter, ProcSyncCreateCounter},
        {X_SyncSetCounter, ProcSyncSetCounter},
        {X_SyncChangeCounter, ProcSyncChangeCounter},
        {X_SyncQueryCounter, ProcSyncQueryCounter},
        {X_SyncDestroyCounter, ProcSyncDestroyCounter},
        {X_SyncAwait, ProcSyncAwait},
        {X_SyncCreateAlarm, ProcSyncCreateAlarm},
        {X_SyncChangeAlarm, ProcSyncChangeAlarm},
        {X_SyncQueryAlarm, ProcSyncQueryAlarm},
        {X_SyncDestroyAlarm, ProcSyncDestroyAlarm},
        {X_SyncSetPriority, ProcSyncSetPriority},
        {X_SyncGetPriority, ProcSyncGetPriority},
    });
    return DispatchMinor(client, kHandlers);
}

int ProcSyncDispatchSwapped(ClientPtr client) {
    switch (RequestMinorOpcode(client)) {
    case X_SyncCreateCounter:
    case X_SyncSetCounter:
    case X_SyncChangeCounter:
        // The three share one layout: a counter and a 64-bit value.
        return SwapAndRun<wire::sync::SetCounterRequest>(client, LengthTest::Exactly);
    case X_SyncQueryCounter:
    case X_SyncDestroyCounter:
    case X_SyncQueryAlarm:
    case X_SyncDestroyAlarm:
    case X_SyncGetPriority:
        // Each names one resource, a 32-bit id after the header.
        return SwapAndRun<wire::sync::QueryCounterRequest>(client, LengthTest::Exactly);
    case X_SyncSetPriority:
        return SwapAndRun<wire::sync::SetPriorityRequest>(client, LengthTest::Exactly);
    case X_SyncAwait:
        SwapRequestLength(client);
        if (!AwaitLengthFits(client)) {
            return BadLength;
        }
        SwapRequestTail(client, wire::sync::AwaitRequest::kSize, SwapUnits::Longs);
        return ProcSyncDispatch(client);
    case X_SyncCreateAlarm:
    case X_SyncChangeAlarm:
        return SwapAndRun<wire::sync::ChangeAlarmRequest>(client, LengthTest::AtLeast,
                                                          SwapUnits::Longs);
    default:
        // Initialize and ListSystemCounters have nothing to swap but the length.
        return SProcSimpleReq(client);
    }
}

void SwapCounterNotifyEvent(const ProtocolEvent *from, ProtocolEvent *to) {
    std::memcpy(to, from, sizeof *to);
    wire::sync::CounterNotifyEvent::Swap(to);
}

void SwapAlarmNotifyEvent(const ProtocolEvent *from, ProtocolEvent *to) {
    std::memcpy(to, from, sizeof *to);
    wire::sync::AlarmNotifyEvent::Swap(to);
}

void SyncReset(ExtensionEntry *) {
    ServerFree(SysCounterList);
    SysCounterList = nullptr;
    SyncNumSystemCounters = 0;
    // The counters themselves are the server's resources and go with them, after this.
    RTCounter = 0;
}

void SyncExtensionInit() {
    const bool types = SyncEnsureCounterType();
    RTAlarm = CreateNewResourceType(FreeAlarm);
    RTAwait = CreateNewResourceType(FreeAwait);
    if (RTAwait != 0) {
        RTAwait |= RC_NEVERRETAIN;
    }
    RTAlarmClient = CreateNewResourceType(FreeAlarmClient);
    if (RTAlarmClient != 0) {
        RTAlarmClient |= RC_NEVERRETAIN;
    }
    ExtensionEntry *extension = nullptr;
    if (types && RTAlarm != 0 && RTAwait != 0 && RTAlarmClient != 0) {
        extension = AddExtensions("SYNC", 2, 2, ProcSyncDispatch, ProcSyncDispatchSwapped,
                                  SyncReset, StandardMinorOpcode);
    }
    if (extension == nullptr) {
        LogPrintf("Sync Extension %d.%d failed to Initialise\n", 3, 0);
        return;
    }
    SyncReqCode = extension->majorOpcode;
    SyncEventBase = extension->firstEvent;
    SyncErrorBase = extension->firstError;
    EventSwapVector[SyncEventBase + XSyncCounterNotify] = SwapCounterNotifyEvent;
    EventSwapVector[SyncEventBase + XSyncAlarmNotify] = SwapAlarmNotifyEvent;
    (void)SyncInitServertime();
}
