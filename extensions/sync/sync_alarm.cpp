#include "extensions/sync/sync_alarm.h"

#include <cstring>

#include "core/events/events.h"
#include "core/protocol/x_errors.h"
#include "core/time.h"
#include "extensions/sync/sync_protocol.h"
#include "extensions/sync/sync_wire.h"
#include "os/alloc.h"
#include "os/log.h"

ResourceType RTAlarm = 0;
ResourceType RTAlarmClient = 0;

namespace {

SyncAlarm *AlarmOf(SyncTrigger *trigger) {
    return reinterpret_cast<SyncAlarm *>(trigger);
}

std::uint32_t NextWord(const std::uint32_t *&values) {
    std::uint32_t word;
    std::memcpy(&word, values++, sizeof word);
    return word;
}

SyncValue NextValue(const std::uint32_t *&values) {
    const auto hi = static_cast<std::int32_t>(NextWord(values));
    return {hi, NextWord(values)};
}

int SyncEventSelectForAlarm(SyncAlarm *alarm, ClientPtr client, bool wantEvents) {
    if (client == alarm->owner) {
        alarm->events = wantEvents;
        return Success;
    }
    for (SyncAlarmClientList *node = alarm->eventClients; node != nullptr; node = node->next) {
        if (node->client == client) {
            if (!wantEvents) {
                FreeResource(node->deleteId, RT_NONE); // FreeAlarmClient unlinks it
            }
            return Success;
        }
    }
    if (!wantEvents) {
        return Success;
    }
    auto *node = static_cast<SyncAlarmClientList *>(ServerAlloc(sizeof(SyncAlarmClientList)));
    if (node == nullptr) {
        return BadAlloc;
    }
    node->client = client;
    node->deleteId = FakeClientID(client->index);
    node->next = alarm->eventClients;
    alarm->eventClients = node;
    if (!AddResource(node->deleteId, RTAlarmClient, alarm)) {
        // The delete function was called with the node still listed, and unlinked it.
        return BadAlloc;
    }
    return Success;
}

void SendTo(ClientPtr client, wire::sync::AlarmNotifyEvent &notify) {
    if (client == nullptr || client->clientGone) {
        return;
    }
    notify.sequence = static_cast<std::uint16_t>(client->sequence);
    ProtocolEvent event;
    notify.Write(&event);
    WriteEventsToClient(client, 1, &event);
}

// The test value once the delta has been added until the trigger's test, with the counter's
// value as the old one, fails: one step for a transition, as many as the comparison needs
// otherwise. Counted, not stepped: a small delta far below the counter must not spin the
// server through billions of additions. *overflow when the value would leave the 64-bit range.
SyncValue NextTestValue(const SyncTrigger *trigger, SyncValue deltaValue, bool *overflow) {
    const auto test = static_cast<__int128>(SyncValueToInt64(trigger->testValue));
    const auto delta = static_cast<__int128>(SyncValueToInt64(deltaValue));
    const auto value = static_cast<__int128>(SyncValueToInt64(trigger->counter->value));
    __int128 steps = 1;
    if (trigger->testType == XSyncPositiveComparison && delta > 0 && value >= test) {
        steps = (value - test) / delta + 1;
    } else if (trigger->testType == XSyncNegativeComparison && delta < 0 && value <= test) {
        steps = (test - value) / -delta + 1;
    }
    const __int128 next = test + steps * delta;
    *overflow = next > INT64_MAX || next < INT64_MIN;
    return *overflow ? trigger->testValue : SyncValueFromInt64(static_cast<std::int64_t>(next));
}

} // namespace

SyncAlarm *SyncNewAlarm(ClientPtr client, XID id) {
    auto *alarm = static_cast<SyncAlarm *>(ServerAllocZeroed(sizeof(SyncAlarm)));
    if (alarm == nullptr) {
        return nullptr;
    }
    SyncTrigger &trigger = alarm->trigger;
    trigger.valueType = XSyncAbsolute;
    trigger.testType = XSyncPositiveComparison;
    trigger.TriggerTest = SyncCheckPositiveComparison;
    trigger.TriggerFired = SyncAlarmFired;
    trigger.TriggerCounterGone = SyncAlarmLostCounter;
    alarm->owner = client;
    alarm->id = id;
    alarm->delta = {0, 1};
    alarm->events = true;
    alarm->state = XSyncAlarmInactive;
    return alarm;
}

void SyncDiscardAlarm(SyncAlarm *alarm) {
    SyncDeleteTriggerFromCounter(&alarm->trigger);
    while (alarm->eventClients != nullptr) {
        FreeResource(alarm->eventClients->deleteId, RT_NONE);
    }
    ServerFree(alarm);
}

int SyncApplyAlarmValues(ClientPtr client, SyncAlarm *alarm, std::uint32_t mask,
                         const std::uint32_t *values) {
    SyncTrigger &trigger = alarm->trigger;
    XID counterId = trigger.counter != nullptr ? trigger.counter->id : 0;
    const std::uint32_t origMask = mask;
    while (mask != 0) {
        const std::uint32_t bit = mask & (~mask + 1);
        mask &= ~bit;
        switch (bit) {
        case XSyncCACounter:
            counterId = NextWord(values);
            break;
        case XSyncCAValueType:
            trigger.valueType = NextWord(values);
            break;
        case XSyncCAValue:
            trigger.waitValue = NextValue(values);
            break;
        case XSyncCATestType:
            trigger.testType = NextWord(values);
            break;
        case XSyncCADelta:
            alarm->delta = NextValue(values);
            break;
        case XSyncCAEvents: {
            const std::uint32_t wanted = NextWord(values);
            if (wanted > 1) {
                client->errorValue = wanted;
                return BadValue;
            }
            if (int status = SyncEventSelectForAlarm(alarm, client, wanted != 0);
                status != Success) {
                return status;
            }
            break;
        }
        default:
            client->errorValue = mask;
            return BadValue;
        }
    }
    if ((origMask & (XSyncCATestType | XSyncCADelta)) != 0) {
        const std::uint32_t type = trigger.testType;
        const bool positive = type == XSyncPositiveTransition || type == XSyncPositiveComparison;
        const bool negative = type == XSyncNegativeTransition || type == XSyncNegativeComparison;
        if ((positive && SyncValueIsNegative(alarm->delta)) ||
            (negative && SyncValueIsPositive(alarm->delta))) {
            return BadMatch;
        }
    }
    if (int status = SyncSetUpTrigger(client, &trigger, counterId, origMask & XSyncCAAllTrigger);
        status != Success) {
        return status;
    }
    alarm->state = XSyncAlarmActive;
    return Success;
}

void SyncSendAlarmNotify(SyncAlarm *alarm) {
    UpdateCurrentTime();
    wire::sync::AlarmNotifyEvent event;
    event.response_type = static_cast<std::uint8_t>(SyncEventBase + XSyncAlarmNotify);
    event.kind = 1;
    event.alarm = alarm->id;
    const SyncCounter *counter = alarm->trigger.counter;
    event.counter_value = SyncWireValue(counter != nullptr ? counter->value : SyncValue{0, 0});
    event.alarm_value = SyncWireValue(alarm->trigger.testValue);
    event.timestamp = ServerCurrentTime.milliseconds;
    event.state = alarm->state;
    if (alarm->events) {
        SendTo(alarm->owner, event);
    }
    for (SyncAlarmClientList *node = alarm->eventClients; node != nullptr; node = node->next) {
        SendTo(node->client, event);
    }
}

void SyncAlarmFired(SyncTrigger *trigger) {
    SyncAlarm *alarm = AlarmOf(trigger);
    if (alarm->state != XSyncAlarmActive) {
        return;
    }
    const bool comparison = trigger->testType == XSyncPositiveComparison ||
                            trigger->testType == XSyncNegativeComparison;
    if (trigger->counter == nullptr || (SyncValueIsZero(alarm->delta) && comparison)) {
        alarm->state = XSyncAlarmInactive;
    }
    const SyncValue oldTest = trigger->testValue;
    SyncValue newTest = oldTest;
    if (alarm->state == XSyncAlarmActive) {
        bool overflow = false;
        newTest = NextTestValue(trigger, alarm->delta, &overflow);
        if (overflow) {
            newTest = oldTest;
            alarm->state = XSyncAlarmInactive;
        }
    }
    SyncSendAlarmNotify(alarm);
    trigger->testValue = newTest;
}

void SyncAlarmLostCounter(SyncTrigger *trigger) {
    SyncAlarm *alarm = AlarmOf(trigger);
    alarm->state = XSyncAlarmInactive;
    SyncSendAlarmNotify(alarm);
    trigger->counter = nullptr;
}

int FreeAlarm(void *value, XID) {
    auto *alarm = static_cast<SyncAlarm *>(value);
    alarm->state = XSyncAlarmDestroyed;
    SyncSendAlarmNotify(alarm);
    SyncDiscardAlarm(alarm);
    return Success;
}

int FreeAlarmClient(void *value, XID deleteId) {
    auto *alarm = static_cast<SyncAlarm *>(value);
    for (SyncAlarmClientList **link = &alarm->eventClients; *link != nullptr;
         link = &(*link)->next) {
        SyncAlarmClientList *node = *link;
        if (node->deleteId == deleteId) {
            *link = node->next;
            ServerFree(node);
            return Success;
        }
    }
    // The lists and the resources are kept in step; a miss is a bug to report, not a reason
    // to end the server.
    LogPrintf("SYNC: alarm client 0x%x not on the event list of alarm 0x%x\n", deleteId, alarm->id);
    return Success;
}
