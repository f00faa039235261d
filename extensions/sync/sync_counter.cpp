#include "extensions/sync/sync_counter.h"

#include <cstring>

#include "core/protocol/x_errors.h"
#include "extensions/sync/sync_protocol.h"
#include "os/alloc.h"

ResourceType RTCounter = 0;
SyncCounter **SysCounterList = nullptr;
int SyncNumSystemCounters = 0;

namespace {

SyncTriggerTestProc TestOfType(std::uint32_t testType) {
    switch (testType) {
    case XSyncPositiveTransition:
        return SyncCheckPositiveTransition;
    case XSyncNegativeTransition:
        return SyncCheckNegativeTransition;
    case XSyncPositiveComparison:
        return SyncCheckPositiveComparison;
    default:
        return SyncCheckNegativeComparison;
    }
}

bool OnList(const SyncCounter *counter, const SyncTrigger *trigger) {
    for (const SyncTriggerList *node = counter->triggers; node != nullptr; node = node->next) {
        if (node->trigger == trigger) {
            return true;
        }
    }
    return false;
}

// Frees the empty nodes a walk left behind.
void DropEmptyNodes(SyncCounter *counter) {
    SyncTriggerList **link = &counter->triggers;
    while (*link != nullptr) {
        SyncTriggerList *node = *link;
        if (node->trigger == nullptr) {
            *link = node->next;
            ServerFree(node);
        } else {
            link = &node->next;
        }
    }
}

} // namespace

bool SyncCheckPositiveTransition(SyncTrigger *trigger, SyncValue oldValue) {
    SyncCounter *counter = trigger->counter;
    return counter == nullptr || (SyncValueLess(oldValue, trigger->testValue) &&
                                  !SyncValueLess(counter->value, trigger->testValue));
}

bool SyncCheckNegativeTransition(SyncTrigger *trigger, SyncValue oldValue) {
    SyncCounter *counter = trigger->counter;
    return counter == nullptr || (SyncValueLess(trigger->testValue, oldValue) &&
                                  !SyncValueLess(trigger->testValue, counter->value));
}

bool SyncCheckPositiveComparison(SyncTrigger *trigger, SyncValue) {
    SyncCounter *counter = trigger->counter;
    return counter == nullptr || !SyncValueLess(counter->value, trigger->testValue);
}

bool SyncCheckNegativeComparison(SyncTrigger *trigger, SyncValue) {
    SyncCounter *counter = trigger->counter;
    return counter == nullptr || !SyncValueLess(trigger->testValue, counter->value);
}

void SyncDeleteTriggerFromCounter(SyncTrigger *trigger) {
    SyncCounter *counter = trigger->counter;
    if (counter == nullptr) {
        return;
    }
    for (SyncTriggerList **link = &counter->triggers; *link != nullptr; link = &(*link)->next) {
        SyncTriggerList *node = *link;
        if (node->trigger != trigger) {
            continue;
        }
        // A walk in progress (a change firing triggers, or the counter's destruction) still
        // holds this node: leave it empty for the walk to drop.
        if (counter->walking > 0 || counter->beingDestroyed) {
            node->trigger = nullptr;
        } else {
            *link = node->next;
            ServerFree(node);
        }
        break;
    }
    if (counter->system != nullptr && !counter->beingDestroyed) {
        SyncComputeBrackets(counter, true);
    }
}

int SyncSetUpTrigger(ClientPtr client, SyncTrigger *trigger, XID counterId, std::uint32_t changes) {
    SyncCounter *counter = trigger->counter;
    if ((changes & XSyncCACounter) != 0) {
        if (counterId == 0) {
            counter = nullptr;
        } else {
            counter = RTCounter != 0
                          ? static_cast<SyncCounter *>(LookupIDByType(counterId, RTCounter))
                          : nullptr;
            if (counter == nullptr) {
                client->errorValue = counterId;
                return SyncErrorBase + XSyncBadCounter;
            }
        }
    }
    if (counter != nullptr && counter->system != nullptr) {
        counter->system->ReadValue(counter, &counter->value);
    }
    if ((changes & XSyncCAValueType) != 0 && trigger->valueType != XSyncAbsolute &&
        trigger->valueType != XSyncRelative) {
        client->errorValue = trigger->valueType;
        return BadValue;
    }
    if ((changes & XSyncCATestType) != 0 && trigger->testType > XSyncNegativeComparison) {
        client->errorValue = trigger->testType;
        return BadValue;
    }
    SyncValue testValue = trigger->testValue;
    if ((changes & (XSyncCAValueType | XSyncCAValue)) != 0) {
        if (trigger->valueType == XSyncAbsolute) {
            testValue = trigger->waitValue;
        } else {
            if (counter == nullptr) {
                return BadMatch;
            }
            bool overflow = false;
            testValue = SyncValueAdd(counter->value, trigger->waitValue, &overflow);
            if (overflow) {
                client->errorValue = static_cast<XID>(trigger->waitValue.hi);
                return BadValue;
            }
        }
    }
    // The node comes first: once it is there nothing can fail.
    SyncTriggerList *node = nullptr;
    if (counter != nullptr && !OnList(counter, trigger)) {
        node = static_cast<SyncTriggerList *>(ServerAlloc(sizeof(SyncTriggerList)));
        if (node == nullptr) {
            return BadAlloc;
        }
    }
    if ((changes & XSyncCACounter) != 0 && counter != trigger->counter) {
        SyncDeleteTriggerFromCounter(trigger);
        trigger->counter = counter;
    }
    if ((changes & XSyncCATestType) != 0) {
        trigger->TriggerTest = TestOfType(trigger->testType);
    }
    trigger->testValue = testValue;
    if (counter != nullptr) {
        if (node != nullptr) {
            node->trigger = trigger;
            node->next = counter->triggers;
            counter->triggers = node;
        }
        if (counter->system != nullptr) {
            SyncComputeBrackets(counter, true);
        }
    }
    return Success;
}

void SyncSetCounterValue(SyncCounter *counter, SyncValue newValue) {
    const SyncValue oldValue = counter->value;
    counter->value = newValue;
    // A fired trigger may take itself or others off this list: they leave empty nodes
    // until the walk ends.
    ++counter->walking;
    for (SyncTriggerList *node = counter->triggers; node != nullptr; node = node->next) {
        SyncTrigger *trigger = node->trigger;
        if (trigger != nullptr && trigger->TriggerTest(trigger, oldValue)) {
            trigger->TriggerFired(trigger);
        }
    }
    if (--counter->walking == 0) {
        DropEmptyNodes(counter);
    }
    if (counter->system != nullptr) {
        SyncComputeBrackets(counter, true);
    }
}

void SyncComputeBrackets(SyncCounter *counter, bool startOver) {
    SyncSystemCounter *system = counter->system;
    if (system == nullptr || system->counterType == SyncCounterNeverChanges) {
        return;
    }
    const SyncValue oldGreater = system->greaterBracket;
    const SyncValue oldLess = system->lessBracket;
    if (startOver) {
        system->greaterBracket = SyncMaxValue;
        system->lessBracket = SyncMinValue;
    }
    const bool canIncrease = system->counterType != SyncCounterNeverIncreases;
    const bool canDecrease = system->counterType != SyncCounterNeverDecreases;
    const SyncValue value = counter->value;
    for (SyncTriggerList *node = counter->triggers; node != nullptr; node = node->next) {
        SyncTrigger *trigger = node->trigger;
        if (trigger == nullptr) {
            continue;
        }
        const SyncValue test = trigger->testValue;
        const std::uint32_t type = trigger->testType;
        if (type == XSyncPositiveComparison) {
            if (canIncrease && SyncValueLess(value, test) &&
                SyncValueLess(test, system->greaterBracket)) {
                system->greaterBracket = test;
            }
        } else if (type == XSyncNegativeComparison) {
            if (canDecrease && SyncValueLess(test, value) &&
                SyncValueLess(system->lessBracket, test)) {
                system->lessBracket = test;
            }
        } else if ((type == XSyncPositiveTransition && canIncrease) ||
                   (type == XSyncNegativeTransition && canDecrease)) {
            if (SyncValueLess(value, test)) {
                if (SyncValueLess(test, system->greaterBracket)) {
                    system->greaterBracket = test;
                } else if (SyncValueLess(system->lessBracket, test)) {
                    system->lessBracket = test;
                }
            }
        }
    }
    // Starting over can also take a bracket back to its extreme: the counter must hear of
    // that too, or it keeps watching a bracket nothing waits for.
    const bool greaterChanged = !SyncValueEqual(system->greaterBracket, oldGreater);
    const bool lessChanged = !SyncValueEqual(system->lessBracket, oldLess);
    if (!greaterChanged && !lessChanged) {
        return;
    }
    const bool greaterWatched = !SyncValueEqual(system->greaterBracket, SyncMaxValue);
    const bool lessWatched = !SyncValueEqual(system->lessBracket, SyncMinValue);
    system->BracketsChanged(counter, lessWatched ? &system->lessBracket : nullptr,
                            greaterWatched ? &system->greaterBracket : nullptr);
}

SyncCounter *SyncCreateCounter(ClientPtr client, XID id, SyncValue initial) {
    if (!SyncEnsureCounterType()) {
        return nullptr;
    }
    auto *counter = static_cast<SyncCounter *>(ServerAllocZeroed(sizeof(SyncCounter)));
    if (counter == nullptr) {
        return nullptr;
    }
    counter->owner = client;
    counter->id = id;
    counter->value = initial;
    if (!AddResource(id, RTCounter, counter)) {
        return nullptr; // FreeCounter has released it
    }
    return counter;
}

bool SyncEnsureCounterType() {
    if (RTCounter == 0) {
        RTCounter = CreateNewResourceType(FreeCounter);
    }
    return RTCounter != 0;
}

SyncCounter *SyncAddSystemCounter(const char *name, SyncValue initial, SyncValue resolution,
                                  int counterType, SyncReadValueProc readValue,
                                  SyncBracketsChangedProc bracketsChanged) {
    auto **list = static_cast<SyncCounter **>(ServerRealloc(
        SysCounterList, static_cast<long>(sizeof(SyncCounter *)) * (SyncNumSystemCounters + 1)));
    if (list == nullptr) {
        return nullptr;
    }
    SysCounterList = list;
    SyncCounter *counter = SyncCreateCounter(nullptr, FakeClientID(0), initial);
    if (counter == nullptr) {
        return nullptr;
    }
    counter->owner = nullptr;
    auto *system = static_cast<SyncSystemCounter *>(ServerAllocZeroed(sizeof(SyncSystemCounter)));
    const std::size_t length = std::strlen(name);
    char *copy = system != nullptr ? static_cast<char *>(ServerAlloc(static_cast<long>(length) + 1))
                                   : nullptr;
    if (copy == nullptr) {
        ServerFree(system);
        FreeResource(counter->id, RT_NONE);
        return nullptr;
    }
    std::memcpy(copy, name, length + 1);
    system->name = copy;
    system->resolution = resolution;
    system->greaterBracket = SyncMaxValue;
    system->lessBracket = SyncMinValue;
    system->counterType = counterType;
    system->ReadValue = readValue;
    system->BracketsChanged = bracketsChanged;
    counter->system = system;
    SysCounterList[SyncNumSystemCounters++] = counter;
    return counter;
}

int FreeCounter(void *value, XID) {
    auto *counter = static_cast<SyncCounter *>(value);
    counter->beingDestroyed = true;
    // Owners told here may free other triggers of this list (an await with two conditions on
    // the counter): those only leave empty nodes, freed below.
    for (SyncTriggerList *node = counter->triggers; node != nullptr; node = node->next) {
        if (SyncTrigger *trigger = node->trigger; trigger != nullptr) {
            node->trigger = nullptr;
            trigger->TriggerCounterGone(trigger);
        }
    }
    while (counter->triggers != nullptr) {
        SyncTriggerList *node = counter->triggers;
        counter->triggers = node->next;
        ServerFree(node);
    }
    if (SyncSystemCounter *system = counter->system; system != nullptr) {
        // Nothing waits on it any more.
        system->BracketsChanged(counter, nullptr, nullptr);
        ServerFree(system->name);
        ServerFree(system);
        for (int i = 0; i < SyncNumSystemCounters; ++i) {
            if (SysCounterList[i] == counter) {
                for (int j = i + 1; j < SyncNumSystemCounters; ++j) {
                    SysCounterList[j - 1] = SysCounterList[j];
                }
                --SyncNumSystemCounters;
                break;
            }
        }
    }
    ServerFree(counter);
    return Success;
}
