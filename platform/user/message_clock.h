// The clock that stamps messages and runs USER timers.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds of the monotonic clock plus the test driver's offset. Safe in a signal handler.
// FIXME: read the KERNEL tick counter (GetTickCount) once it carries the test offset, so that
// message times and GetTickCount agree.
std::uint64_t MessageClock();

// Moves the clock forward by ms (test driver only; the queue's thread).
void AdvanceMessageClock(std::uint64_t ms);

} // namespace platform
