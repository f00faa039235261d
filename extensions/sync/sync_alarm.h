// SYNC alarms: client resources that send AlarmNotify each time their trigger is satisfied
// and then move their test value on by a delta.
#pragma once

#include <cstdint>

#include "core/client.h"
#include "core/resources/resource.h"
#include "extensions/sync/sync_counter.h"

// Another client that selected events on an alarm. The node is also that client's resource
// (RTAlarmClient, never retained) under deleteId, so a leaving client leaves every list.
struct SyncAlarmClientList {
    ClientPtr client;
    XID deleteId;
    SyncAlarmClientList *next;
};

struct SyncAlarm {
    SyncTrigger trigger; // first: the trigger's routines reach the alarm through it
    ClientPtr owner;
    XID id;
    SyncValue delta;
    bool events; // the owner receives AlarmNotify
    std::uint8_t state;
    SyncAlarmClientList *eventClients; // newest first
};

extern ResourceType RTAlarm;
extern ResourceType RTAlarmClient;

// A new inactive alarm with the defaults (no counter, absolute, wait value 0, positive
// comparison, delta 1, owner events on), not yet a resource; null when memory is short.
[[nodiscard]] SyncAlarm *SyncNewAlarm(ClientPtr client, XID id);
// Frees an alarm that never became a resource.
void SyncDiscardAlarm(SyncAlarm *alarm);
// Applies the XSyncCA* attributes of the value list (server byte order, one or two words per
// attribute in bit order); count words are available. An X error code.
[[nodiscard]] int SyncApplyAlarmValues(ClientPtr client, SyncAlarm *alarm, std::uint32_t mask,
                                       const std::uint32_t *values);
// The alarm's trigger routines.
void SyncAlarmFired(SyncTrigger *trigger);
void SyncAlarmLostCounter(SyncTrigger *trigger);
void SyncSendAlarmNotify(SyncAlarm *alarm);
// Resource delete functions.
int FreeAlarm(void *value, XID id);
int FreeAlarmClient(void *value, XID deleteId);
