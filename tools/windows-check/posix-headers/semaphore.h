// MinGW-w64 carries <semaphore.h> but Windows does not: code above platform/ must not include it.
// Write it the Windows way (Win32 or the C run-time) and let platform/ provide that on Linux.
#error "POSIX header <semaphore.h>: Windows has none (see tools/windows-check.sh)"
