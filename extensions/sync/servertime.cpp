#include "extensions/sync/servertime.h"

#include <windows.h>

#include "core/block_handler.h"
#include "os/wait.h"

namespace {

SyncCounter *ServertimeCounter = nullptr;
SyncValue ServertimeTime{0, 0};
const SyncValue *ServertimeGreaterBracket = nullptr; // the counter's, while watched

} // namespace

SyncValue ServertimeNow() {
    const std::uint32_t tick = GetTickCount();
    if (tick < ServertimeTime.lo) {
        ++ServertimeTime.hi;
    }
    ServertimeTime.lo = tick;
    return ServertimeTime;
}

SyncCounter *SyncInitServertime() {
    if (ServertimeGreaterBracket != nullptr) {
        RemoveBlockAndWakeupHandlers(ServertimeBlock, ServertimeWakeup, nullptr);
    }
    ServertimeGreaterBracket = nullptr;
    ServertimeTime = {0, GetTickCount()};
    ServertimeCounter =
        SyncAddSystemCounter("SERVERTIME", ServertimeTime, {0, 4}, SyncCounterNeverDecreases,
                             ServertimeReadValue, ServertimeBracketsChanged);
    return ServertimeCounter;
}

void ServertimeReadValue(SyncCounter *, SyncValue *value) {
    *value = ServertimeNow();
}

void ServertimeBracketsChanged(SyncCounter *counter, const SyncValue *, const SyncValue *greater) {
    if (ServertimeGreaterBracket == nullptr && greater != nullptr) {
        if (!RegisterBlockAndWakeupHandlers(ServertimeBlock, ServertimeWakeup, nullptr)) {
            return; // no room: the triggers fire at the next query instead
        }
    } else if (ServertimeGreaterBracket != nullptr && greater == nullptr) {
        RemoveBlockAndWakeupHandlers(ServertimeBlock, ServertimeWakeup, nullptr);
    }
    ServertimeGreaterBracket = greater;
    if (greater == nullptr && counter == ServertimeCounter && counter->beingDestroyed) {
        ServertimeCounter = nullptr;
    }
}

void ServertimeBlock(void *, timeval **timeout, void *) {
    if (ServertimeGreaterBracket == nullptr) {
        return;
    }
    const SyncValue now = ServertimeNow();
    std::uint32_t delay = 0;
    if (SyncValueLess(now, *ServertimeGreaterBracket)) {
        // Far brackets wait as long as one time-out can, then look again.
        const std::int64_t ms = SyncValueToInt64(*ServertimeGreaterBracket) - SyncValueToInt64(now);
        delay = ms > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(ms);
    }
    ShortenWaitTime(timeout, delay);
}

void ServertimeWakeup(void *, int, void *) {
    if (ServertimeGreaterBracket == nullptr || ServertimeCounter == nullptr) {
        return;
    }
    const SyncValue now = ServertimeNow();
    if (!SyncValueLess(now, *ServertimeGreaterBracket)) {
        SyncSetCounterValue(ServertimeCounter, now);
    }
}

bool ServertimeWatching() {
    return ServertimeGreaterBracket != nullptr;
}
