// The single-instance check: one server per display number, across processes, through the
// shared record "QLMMap_<display>" and the mutex "QLMMutex_<display>".
#pragma once

#include <cstddef>

#include <windows.h>

#include "core/client.h"

// The shared record. Its layout is read and written by other programs (the configuration
// panel, the display-tuning program, a host program embedding the server): 32-bit fields
// only, never pointers.
struct InstanceRecord {
    DWORD mainWindow; // handle of the main window; 0 when none
    BYTE terminating; // 1: the owner left its dispatch loop and will release the display
    BYTE waiting;     // 1: a new instance waits (Win32s only)
    BYTE reserved[2];
    DWORD processId;      // the owning server
    BYTE calibration[28]; // exchange block of the display calibration
    DWORD mouseHook;      // hook handle while "Enable Root Window" is on
    DWORD inUse;          // nonzero while a server owns the display
    DWORD hostWindow;     // set only by a host program: the main window becomes its child
};
static_assert(sizeof(InstanceRecord) == 52);
static_assert(offsetof(InstanceRecord, mainWindow) == 0);
static_assert(offsetof(InstanceRecord, terminating) == 4);
static_assert(offsetof(InstanceRecord, waiting) == 5);
static_assert(offsetof(InstanceRecord, processId) == 8);
static_assert(offsetof(InstanceRecord, calibration) == 12);
static_assert(offsetof(InstanceRecord, mouseHook) == 40);
static_assert(offsetof(InstanceRecord, inUse) == 44);
static_assert(offsetof(InstanceRecord, hostWindow) == 48);

// This server's record, from CheckInstance to the end of WinMain. Null when the check is
// switched off (configuration item 105): every reader then takes all fields as zero and
// every writer skips it.
extern InstanceRecord *instanceRecord;
// The instance mutex, kept for the whole run; null when there is none or after a failed
// wait closed it.
extern HANDLE instanceMutex;

// Decides whether this process may run: false to go on (the record is then this server's),
// true to stop (another server owns the display, or a box has reported a failure). Waits,
// asking the user every 60 seconds, while an earlier server on the display terminates. A
// record whose owner process no longer exists counts as free.
[[nodiscard]] bool CheckInstance(const char *commandLine);

// Clears this server's in-use field and terminating byte, unmaps the record, closes the
// mapping and releases (when held) and closes the mutex. Safe to call more than once.
void ReleaseInstance();

// Writes to the log what CheckInstance could not, because the log opens after it (a record
// taken over from a process that no longer exists).
void LogInstanceNotes();

// Behind the hooks of core/client.h (RegisterHostHooks sets them).
namespace host {
// The hand-over of a terminating server, called once when it leaves its dispatch loop to
// exit: takes the mutex (waiting up to 60000 ms) and sets the record's terminating byte.
// A failed wait is shown in a box and closes the mutex. The mutex stays held until
// ReleaseInstance.
void MarkInstanceTerminating();
} // namespace host
