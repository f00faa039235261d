#include "core/time.h"

#include <windows.h>

#include "core/input/input_check.h"

TimeStamp ServerCurrentTime = {0, 0};

namespace {

// The tick counter placed in the current month, or the next one when it wrapped.
TimeStamp ReadTickCount() {
    TimeStamp now = {ServerCurrentTime.months, GetTickCount()};
    if (now.milliseconds < ServerCurrentTime.milliseconds) {
        ++now.months;
    }
    return now;
}

} // namespace

int CompareTimeStamps(TimeStamp a, TimeStamp b) {
    if (a.months < b.months) {
        return EARLIER;
    }
    if (a.months > b.months) {
        return LATER;
    }
    if (a.milliseconds < b.milliseconds) {
        return EARLIER;
    }
    if (a.milliseconds > b.milliseconds) {
        return LATER;
    }
    return SAMETIME;
}

TimeStamp ClientTimeToServerTime(std::uint32_t clientTime) {
    if (clientTime == 0) {
        return ServerCurrentTime;
    }
    constexpr std::uint32_t kHalfRange = 0x80000000u;
    TimeStamp result = {ServerCurrentTime.months, clientTime};
    std::uint32_t current = ServerCurrentTime.milliseconds;
    if (clientTime > current && clientTime - current > kHalfRange) {
        --result.months;
    } else if (clientTime < current && current - clientTime > kHalfRange) {
        ++result.months;
    }
    return result;
}

void UpdateCurrentTime() {
    TimeStamp now = ReadTickCount();
    if (DeviceInputPending()) {
        ProcessInputEvents();
    }
    if (CompareTimeStamps(now, ServerCurrentTime) == LATER) {
        ServerCurrentTime = now;
    }
}

void UpdateCurrentTimeIfNoInput() {
    TimeStamp now = ReadTickCount();
    if (!DeviceInputPending() && CompareTimeStamps(now, ServerCurrentTime) == LATER) {
        ServerCurrentTime = now;
    }
}
