// SYNC counters and the triggers that watch them: what a change of a counter's value sets
// off, and the system counters the server drives itself.
#pragma once

#include <cstdint>

#include "core/client.h"
#include "core/resources/resource.h"
#include "extensions/sync/sync_value.h"

struct SyncCounter;
struct SyncTrigger;

// True when the trigger is satisfied, given the counter's value before the change.
using SyncTriggerTestProc = bool (*)(SyncTrigger *trigger, SyncValue oldValue);
using SyncTriggerProc = void (*)(SyncTrigger *trigger);

// Embedded at the start of its owner (an alarm or one await condition).
struct SyncTrigger {
    SyncCounter *counter; // null: none
    SyncValue waitValue;  // as the client gave it
    std::uint32_t valueType;
    std::uint32_t testType;
    SyncValue testValue; // compared: the wait value, or counter + wait value when relative
    SyncTriggerTestProc TriggerTest;
    SyncTriggerProc TriggerFired;
    SyncTriggerProc TriggerCounterGone;
};

// A node of a counter's trigger list. While the list is being walked a removed trigger only
// leaves its node empty (trigger null); the walk drops empty nodes when it ends.
struct SyncTriggerList {
    SyncTrigger *trigger;
    SyncTriggerList *next;
};

// Counter types of system counters.
constexpr int SyncCounterNeverChanges = 0;
constexpr int SyncCounterNeverIncreases = 1;
constexpr int SyncCounterNeverDecreases = 2;
constexpr int SyncCounterUnrestricted = 3;

// Brings the counter's value up to date.
using SyncReadValueProc = void (*)(SyncCounter *counter, SyncValue *value);
// Told the brackets now watched: null for a side no trigger waits on.
using SyncBracketsChangedProc = void (*)(SyncCounter *counter, const SyncValue *less,
                                         const SyncValue *greater);

struct SyncSystemCounter {
    char *name;
    SyncValue resolution;
    SyncValue greaterBracket; // nearest test value above the value some trigger waits for
    SyncValue lessBracket;    // nearest below
    int counterType;
    SyncReadValueProc ReadValue;
    SyncBracketsChangedProc BracketsChanged;
};

struct SyncCounter {
    ClientPtr owner; // null for a system counter
    XID id;
    SyncValue value;
    SyncTriggerList *triggers; // newest first
    bool beingDestroyed;
    int walking; // nesting of trigger-list walks in progress
    SyncSystemCounter *system;
};

// The counter resource type (0 until created this generation) and the system counters in
// order of creation.
extern ResourceType RTCounter;
extern SyncCounter **SysCounterList;
extern int SyncNumSystemCounters;

[[nodiscard]] bool SyncCheckPositiveTransition(SyncTrigger *trigger, SyncValue oldValue);
[[nodiscard]] bool SyncCheckNegativeTransition(SyncTrigger *trigger, SyncValue oldValue);
[[nodiscard]] bool SyncCheckPositiveComparison(SyncTrigger *trigger, SyncValue oldValue);
[[nodiscard]] bool SyncCheckNegativeComparison(SyncTrigger *trigger, SyncValue oldValue);

// Checks and then applies a trigger's new attributes (the value type, wait value and test type
// already stored in it; the counter comes as an id). changes: the XSyncCA* trigger bits. An X
// error code; a failure leaves the trigger's counter, list membership, test and test value as
// they were.
[[nodiscard]] int SyncSetUpTrigger(ClientPtr client, SyncTrigger *trigger, XID counterId,
                                   std::uint32_t changes);
// Takes the trigger off its counter's list (brackets computed anew for a system counter). The
// trigger keeps its counter reference.
void SyncDeleteTriggerFromCounter(SyncTrigger *trigger);
// Stores the value and fires every trigger the change satisfies.
void SyncSetCounterValue(SyncCounter *counter, SyncValue newValue);
// Recomputes a system counter's brackets and tells the counter when they changed.
void SyncComputeBrackets(SyncCounter *counter, bool startOver);
// A client counter with the id and value, entered as a resource; null when memory is short.
[[nodiscard]] SyncCounter *SyncCreateCounter(ClientPtr client, XID id, SyncValue initial);
// A system counter owned by nobody, or null when memory is short.
[[nodiscard]] SyncCounter *SyncAddSystemCounter(const char *name, SyncValue initial,
                                                SyncValue resolution, int counterType,
                                                SyncReadValueProc readValue,
                                                SyncBracketsChangedProc bracketsChanged);
// RTCounter's delete function.
int FreeCounter(void *value, XID id);
// Creates RTCounter if this generation has none; false when it cannot.
[[nodiscard]] bool SyncEnsureCounterType();
