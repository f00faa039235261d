#include "platform/kernel/wait.h"

#include <windows.h>

#include "platform/kernel/handle_table.h"
#include "platform/testing/kernel.h"

namespace platform {

namespace {
DWORD waitLimit = 0; // ms; 0 = none
} // namespace

DWORD LimitedWait(DWORD milliseconds) {
    if (milliseconds != INFINITE && waitLimit != 0 && milliseconds > waitLimit) {
        return waitLimit;
    }
    return milliseconds;
}

timespec WaitDeadline(DWORD milliseconds) {
    milliseconds = LimitedWait(milliseconds);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long nanoseconds = now.tv_nsec + static_cast<long long>(milliseconds % 1000) * 1000000;
    timespec deadline{};
    deadline.tv_sec = now.tv_sec + milliseconds / 1000 + nanoseconds / 1000000000;
    deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    return deadline;
}

namespace testing {

void LimitWaitTimeouts(DWORD milliseconds) {
    waitLimit = milliseconds;
}

} // namespace testing

} // namespace platform

// Mutexes and processes can be waited on; other handles fail with ERROR_INVALID_HANDLE.
DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    using namespace platform;
    if (void *mutex = LookupHandle(object, ObjectKind::Mutex)) {
        return WaitForMutex(mutex, milliseconds);
    }
    if (void *process = LookupHandle(object, ObjectKind::Process)) {
        return WaitForProcess(process, milliseconds);
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}
