// The clock that stamps messages and runs USER timers.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds of the monotonic clock plus the test driver's offset, for when USER timers are
// due: 64 bits, so due times never wrap. Safe in a signal handler. Messages carry the time
// GetTickCount gives (test offsets and a frozen counter included), as on Windows.
std::uint64_t MessageClock();

// Moves the clock forward by ms (test driver only; the queue's thread).
void AdvanceMessageClock(std::uint64_t ms);

} // namespace platform
