#include "extensions/sync/sync_await.h"

#include <cstring>

#include "core/events/events.h"
#include "core/protocol/x_errors.h"
#include "core/time.h"
#include "extensions/sync/sync_protocol.h"
#include "extensions/sync/sync_wire.h"
#include "os/alloc.h"
#include "os/connection.h"

ResourceType RTAwait = 0;

namespace {

bool ProducesEvent(const SyncAwait *await) {
    const SyncCounter *counter = await->trigger.counter;
    if (counter == nullptr) {
        return false;
    }
    if (counter->beingDestroyed) {
        return true;
    }
    bool overflow = false;
    const SyncValue diff = SyncValueSubtract(counter->value, await->trigger.testValue, &overflow);
    if (overflow) {
        return false;
    }
    switch (await->trigger.testType) {
    case XSyncPositiveTransition:
    case XSyncPositiveComparison:
        return !SyncValueLess(diff, await->eventThreshold);
    default:
        return !SyncValueLess(await->eventThreshold, diff);
    }
}

} // namespace

void SyncAwaitFired(SyncTrigger *trigger) {
    SyncAwaitHeader *header = reinterpret_cast<SyncAwait *>(trigger)->header;
    auto *elements = reinterpret_cast<SyncAwaitUnion *>(header);
    const int count = header->numWaitConditions;
    ClientPtr client = header->client;

    auto **picked = static_cast<SyncAwait **>(
        ServerAlloc(static_cast<long>(sizeof(SyncAwait *)) * (count > 0 ? count : 1)));
    if (picked != nullptr) {
        int numPicked = 0;
        for (int i = 1; i <= count; ++i) {
            if (ProducesEvent(&elements[i].await)) {
                picked[numPicked++] = &elements[i].await;
            }
        }
        if (numPicked > 0 && !client->clientGone) {
            auto *events = static_cast<ProtocolEvent *>(
                ServerAllocZeroed(static_cast<long>(sizeof(ProtocolEvent)) * numPicked));
            if (events != nullptr) {
                UpdateCurrentTime();
                for (int i = 0; i < numPicked; ++i) {
                    const SyncAwait *await = picked[i];
                    const SyncCounter *counter = await->trigger.counter;
                    wire::sync::CounterNotifyEvent event;
                    event.response_type =
                        static_cast<std::uint8_t>(SyncEventBase + XSyncCounterNotify);
                    event.kind = 0;
                    event.sequence = static_cast<std::uint16_t>(client->sequence);
                    event.counter = counter->id;
                    event.wait_value = SyncWireValue(await->trigger.testValue);
                    event.counter_value = SyncWireValue(counter->value);
                    event.timestamp = ServerCurrentTime.milliseconds;
                    event.count = static_cast<std::uint16_t>(numPicked - 1 - i);
                    event.destroyed = counter->beingDestroyed ? 1 : 0;
                    event.Write(&events[i]);
                }
                WriteEventsToClient(client, numPicked, events);
                ServerFree(events);
            }
        }
        ServerFree(picked);
    }
    ResumeClient(client);
    FreeResource(header->deleteId, RT_NONE);
}

int FreeAwait(void *value, XID) {
    auto *elements = static_cast<SyncAwaitUnion *>(value);
    const int count = elements[0].header.numWaitConditions;
    for (int i = 1; i <= count; ++i) {
        // A counter being destroyed keeps walking its list: the trigger only leaves its node.
        SyncDeleteTriggerFromCounter(&elements[i].await.trigger);
    }
    ServerFree(elements);
    return Success;
}

int SyncAwaitConditions(ClientPtr client, const std::uint8_t *conditions, std::uint32_t count) {
    if (count == 0) {
        client->errorValue = 0;
        return BadValue;
    }
    auto *elements = static_cast<SyncAwaitUnion *>(
        ServerAllocZeroed(static_cast<long>(sizeof(SyncAwaitUnion)) * (count + 1L)));
    if (elements == nullptr) {
        return BadAlloc;
    }
    SyncAwaitHeader *header = &elements[0].header;
    header->client = client;
    header->deleteId = FakeClientID(client->index);
    header->numWaitConditions = 0;
    if (!AddResource(header->deleteId, RTAwait, elements)) {
        return BadAlloc; // FreeAwait has released the block
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        wire::sync::WAITCONDITION condition;
        std::memcpy(static_cast<void *>(&condition),
                    conditions + i * wire::sync::WAITCONDITION::kSize, sizeof condition);
        const XID counterId = condition.trigger.counter;
        if (counterId == 0) {
            client->errorValue = 0;
            FreeResource(header->deleteId, RT_NONE);
            return SyncErrorBase + XSyncBadCounter;
        }
        SyncAwait *await = &elements[i + 1].await;
        await->trigger.valueType = condition.trigger.wait_type;
        await->trigger.waitValue = SyncValueOf(condition.trigger.wait_value);
        await->trigger.testType = condition.trigger.test_type;
        await->trigger.TriggerFired = SyncAwaitFired;
        await->trigger.TriggerCounterGone = SyncAwaitFired;
        await->eventThreshold = SyncValueOf(condition.event_threshold);
        await->header = header;
        if (int status = SyncSetUpTrigger(client, &await->trigger, counterId, XSyncCAAllTrigger);
            status != Success) {
            FreeResource(header->deleteId, RT_NONE);
            return status;
        }
        ++header->numWaitConditions;
    }
    SuspendClient(client);
    // A condition already satisfied ends the wait at once: the first one only, since firing
    // frees the block.
    for (int i = 1; i <= header->numWaitConditions; ++i) {
        SyncTrigger *trigger = &elements[i].await.trigger;
        if (trigger->TriggerTest(trigger, trigger->counter->value)) {
            trigger->TriggerFired(trigger);
            break;
        }
    }
    return Success;
}
