// The test driver's hold on USER and Winsock: what a test uses besides the Windows calls
// themselves (PostMessageA posts; SendMessageA sends).
#pragma once

#include <cstdint>

#include <windows.h>

#include "platform/user/message_clock.h"
#include "platform/user/message_queue.h"

namespace platform {

// Puts the message queue, timers, windows, classes and socket notifications back to their
// first state, sending no messages. Stale window handles stay invalid.
void ResetUserForTest();

// Moves the message clock forward, so that timers come due without waiting for them.
inline void AdvanceTimersForTest(std::uint64_t ms) {
    AdvanceMessageClock(ms);
}

} // namespace platform
