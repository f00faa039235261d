// SERVERTIME: the system counter that follows the millisecond tick counter, with a count of
// its wraps in the high half.
#pragma once

#include <winsock.h> // timeval: Winsock's, the wait's time-out type

#include "extensions/sync/sync_counter.h"

// Creates the generation's SERVERTIME (wrap count 0, the tick count now); null when memory is
// short, and the extension carries on without it.
SyncCounter *SyncInitServertime();
// The time: the tick count, with hi counting the wraps seen since the generation started.
[[nodiscard]] SyncValue ServertimeNow();

void ServertimeReadValue(SyncCounter *counter, SyncValue *value);
void ServertimeBracketsChanged(SyncCounter *counter, const SyncValue *less,
                               const SyncValue *greater);
// The wait-loop pair, registered only while a trigger waits above the counter's value.
void ServertimeBlock(void *data, timeval **timeout, void *readMask);
void ServertimeWakeup(void *data, int result, void *readMask);
// Whether the pair is registered (for tests).
[[nodiscard]] bool ServertimeWatching();
