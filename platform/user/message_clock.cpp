#include "platform/user/message_clock.h"

#include <atomic>
#include <ctime>

namespace platform {

namespace {
std::atomic<std::uint64_t> clockOffset{0}; // ms added by the test driver
} // namespace

std::uint64_t MessageClock() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
              static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return ms + clockOffset.load(std::memory_order_relaxed);
}

void AdvanceMessageClock(std::uint64_t ms) {
    clockOffset.fetch_add(ms, std::memory_order_relaxed);
}

} // namespace platform
