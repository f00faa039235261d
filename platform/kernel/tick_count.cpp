// The tick counter: 32-bit milliseconds of the monotonic clock, which tests may move
// (TESSELLAN_TICK_OFFSET, platform/testing/kernel.h).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <windows.h>

#include "platform/testing/kernel.h"

namespace platform {

namespace {

struct TickState {
    bool settingRead = false;
    DWORD settingOffset = 0;
    DWORD testOffset = 0;
    bool frozen = false;
    DWORD frozenValue = 0;
    DWORD frozenStep = 0;
};

TickState &State() {
    static TickState state;
    return state;
}

// A decimal number of milliseconds, negative allowed, taken modulo 2^32.
DWORD SettingOffset() {
    TickState &state = State();
    if (!state.settingRead) {
        state.settingRead = true;
        const char *text = std::getenv("TESSELLAN_TICK_OFFSET");
        if (text != nullptr && *text != '\0') {
            char *end = nullptr;
            errno = 0;
            long long value = std::strtoll(text, &end, 10);
            if (errno != 0 || *end != '\0') {
                std::fprintf(stderr, "platform: ignoring TESSELLAN_TICK_OFFSET=\"%s\"\n", text);
            } else {
                state.settingOffset = static_cast<DWORD>(static_cast<std::uint64_t>(value));
            }
        }
    }
    return state.settingOffset;
}

} // namespace

namespace testing {

void SetTickOffset(DWORD offset) {
    State().testOffset = offset;
}

void FreezeTickCount(DWORD value) {
    State().frozen = true;
    State().frozenValue = value;
}

void AdvanceTickCount(DWORD milliseconds) {
    State().frozenValue += milliseconds;
}

void ThawTickCount() {
    State().frozen = false;
    State().frozenStep = 0;
}

void SetFrozenTickStep(DWORD milliseconds) {
    State().frozenStep = milliseconds;
}

} // namespace testing

} // namespace platform

DWORD WINAPI GetTickCount() {
    using namespace platform;
    if (State().frozen) {
        DWORD value = State().frozenValue;
        State().frozenValue += State().frozenStep;
        return value;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t milliseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000 +
                                 static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
    return static_cast<DWORD>(milliseconds + SettingOffset() + State().testOffset);
}
