#include "extensions/sync/sync_await.h"

#include <cstring>

#include "core/events/events.h"
#include "core/time.h"
#include "core/protocol/x_errors.h"
#include "extensions/sync/sync_protocol.h"
#include "os/alloc.h"
#include "os/connection.h"

ResourceType RTAwait = 0;

namespace {

constexpr std::uint32_t ConditionBytes = 28;

std::uint32_t WordAt(const std::uint8_t *bytes, std::uint32_t offset) {
    std::uint32_t word;
    std::memcpy(&word, bytes + offset, sizeof word);
    return word;
}

SyncValue ValueAt(const std::uint8_t *bytes, std::uint32_t offset) {
    return {static_cast<std::int32_t>(WordAt(bytes, offset)), WordAt(bytes, offset + 4)};
}

void PutWord(std::uint8_t *bytes, int offset, std::uint32_t value) {
    std::memcpy(bytes + offset, &value, sizeof value);
}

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
                    std::uint8_t bytes[32] = {};
                    bytes[0] = static_cast<std::uint8_t>(SyncEventBase + XSyncCounterNotify);
                    bytes[1] = 0; // kind
                    const auto sequence = static_cast<std::uint16_t>(client->sequence);
                    std::memcpy(bytes + 2, &sequence, sizeof sequence);
                    PutWord(bytes, 4, counter->id);
                    PutWord(bytes, 8, static_cast<std::uint32_t>(await->trigger.testValue.hi));
                    PutWord(bytes, 12, await->trigger.testValue.lo);
                    PutWord(bytes, 16, static_cast<std::uint32_t>(counter->value.hi));
                    PutWord(bytes, 20, counter->value.lo);
                    PutWord(bytes, 24, ServerCurrentTime.milliseconds);
                    const auto following = static_cast<std::uint16_t>(numPicked - 1 - i);
                    std::memcpy(bytes + 28, &following, sizeof following);
                    bytes[30] = counter->beingDestroyed ? 1 : 0;
                    std::memcpy(&events[i], bytes, sizeof bytes);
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
        const std::uint8_t *condition = conditions + i * ConditionBytes;
        const XID counterId = WordAt(condition, 0);
        if (counterId == 0) {
            client->errorValue = 0;
            FreeResource(header->deleteId, RT_NONE);
            return SyncErrorBase + XSyncBadCounter;
        }
        SyncAwait *await = &elements[i + 1].await;
        await->trigger.valueType = WordAt(condition, 4);
        await->trigger.waitValue = ValueAt(condition, 8);
        await->trigger.testType = WordAt(condition, 16);
        await->trigger.TriggerFired = SyncAwaitFired;
        await->trigger.TriggerCounterGone = SyncAwaitFired;
        await->eventThreshold = ValueAt(condition, 20);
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
