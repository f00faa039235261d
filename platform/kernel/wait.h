// Waits on kernel objects: the pieces each kind of object provides to WaitForSingleObject.
#pragma once

#include <ctime>

#include <windows.h>

namespace platform {

// The CLOCK_MONOTONIC time a finite wait of that many milliseconds ends (shortened by the
// tests' limit, platform/testing/kernel.h).
timespec WaitDeadline(DWORD milliseconds);
// Effective length of a wait after the tests' limit.
DWORD LimitedWait(DWORD milliseconds);

// WaitForSingleObject for each waitable kind.
DWORD WaitForMutex(void *mutex, DWORD milliseconds);
DWORD WaitForProcess(void *process, DWORD milliseconds);

} // namespace platform
