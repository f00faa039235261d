#include "windows/host/instance.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <qlmcfg.h>
#include <windows.h>

#include "os/log.h"
#include "windows/host/log_file.h"
#include "windows/host/resources.h"
#include "windows/host/winmain.h"

InstanceRecord *instanceRecord = nullptr;
HANDLE instanceMutex = nullptr;

namespace {

// How long a new server waits at a time for a terminating one, and a terminating server
// for the mutex.
constexpr DWORD kInstanceWait = 60000; // ms

HANDLE instanceMapping = nullptr;
// Whether this process holds instanceMutex: only then may it be released.
bool instanceMutexOwned = false;
// A process that held the record and no longer exists, for LogInstanceNotes; 0 = none.
DWORD staleOwner = 0;

// Error box of the check: caption string 252, text = the string formatted with the error
// code of the failed call, an exclamation beep, no owner.
void ShowInstanceError(UINT textId) {
    long error = static_cast<long>(GetLastError());
    char caption[65] = "";
    char format[257] = "";
    LoadStringA(serverInstance, IDS_EMPTY_CAPTION, caption, sizeof caption);
    LoadStringA(serverInstance, textId, format, sizeof format);
    char text[257];
    std::snprintf(text, sizeof text, format, error);
    MessageBeep(MB_ICONEXCLAMATION);
    MessageBoxA(nullptr, text, caption, MB_ICONEXCLAMATION | MB_OK);
}

// Retry (true) or Cancel after a 60-second wait for the old server.
bool AskToWaitLonger() {
    char caption[65] = "";
    char text[257] = "";
    LoadStringA(serverInstance, IDS_EMPTY_CAPTION, caption, sizeof caption);
    LoadStringA(serverInstance, IDS_INSTANCE_TIMED_OUT, text, sizeof text);
    return MessageBoxA(nullptr, text, caption, MB_RETRYCANCEL) == IDRETRY;
}

// The number after ":" in the first word that begins with one (an optional sign and
// decimal digits; 0 without digits), else configuration item 41.
int DisplayNumber(const char *commandLine) {
    const char *p = commandLine != nullptr ? commandLine : "";
    while (*p != '\0') {
        while (std::isspace(static_cast<unsigned char>(*p))) {
            ++p;
        }
        if (*p == ':') {
            ++p;
            bool negative = *p == '-';
            if (*p == '-' || *p == '+') {
                ++p;
            }
            long long value = 0;
            while (*p >= '0' && *p <= '9') {
                value = value * 10 + (*p - '0');
                if (value > INT_MAX) {
                    value = INT_MAX;
                }
                ++p;
            }
            return static_cast<int>(negative ? -value : value);
        }
        while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) {
            ++p;
        }
    }
    return GetPondInt(CFG_DISPLAY_NUMBER);
}

// A record in use belongs to a running server only while its process exists. Our own id
// in a record we have not claimed yet is left over from an earlier process.
bool OwnerIsRunning(const InstanceRecord *record) {
    if (record->processId == GetCurrentProcessId()) {
        return false;
    }
    HANDLE owner = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, record->processId);
    if (owner == nullptr) {
        return false;
    }
    DWORD code = 0;
    bool running = GetExitCodeProcess(owner, &code) && code == STILL_ACTIVE;
    CloseHandle(owner);
    return running;
}

void Claim(InstanceRecord *record, HANDLE mapping) {
    // The display is given back however the process ends through exit() (a usage error,
    // a fatal error), as the record would vanish with the process on Windows.
    static bool releaseAtExit = false;
    if (!releaseAtExit) {
        releaseAtExit = true;
        std::atexit(ReleaseInstance);
    }
    record->mainWindow = 0;
    record->terminating = 0;
    record->waiting = 0;
    record->inUse = 1;
    record->processId = GetCurrentProcessId();
    instanceRecord = record;
    instanceMapping = mapping;
}

void Abandon(InstanceRecord *record, HANDLE mapping) {
    UnmapViewOfFile(record);
    CloseHandle(mapping);
}

// Win32s has no mutex: the in-use field is claimed with an atomic exchange, and a new
// instance waits for a terminating owner's process to end.
bool CheckInstanceOnWin32s(InstanceRecord *record, HANDLE mapping) {
    LONG previous = InterlockedExchange(reinterpret_cast<volatile LONG *>(&record->inUse), 1);
    if (previous != 0 && (record->terminating == 0 || record->waiting != 0) &&
        OwnerIsRunning(record)) {
        Abandon(record, mapping);
        return true;
    }
    if (previous != 0) {
        HANDLE owner = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, record->processId);
        if (owner != nullptr) {
            record->waiting = 1;
            DWORD code = 0;
            while (GetExitCodeProcess(owner, &code) && code == STILL_ACTIVE) {
                // Looking at the queue (removing nothing) lets other 16-bit programs run.
                MSG message;
                (void)PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
                Sleep(10);
            }
            CloseHandle(owner);
        }
        record->hostWindow = 0;
    }
    Claim(record, mapping);
    return false;
}

} // namespace

// A second server for a display says why it ends at once, on standard error and in the log,
// which it appends to rather than empties: the log may be the running server's.
void ReportDisplayServed(int display, const InstanceRecord *record) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Display %d is already served by another server (process %lu): this server "
                  "ends.\n",
                  display, static_cast<unsigned long>(record->processId));
    std::fputs(text, stderr);
    std::fflush(stderr);
    AppendToLogFile(text);
}

bool CheckInstance(const char *commandLine) {
    if (GetPondInt(CFG_NO_INSTANCE_CHECK) != 0) {
        return false;
    }
    int display = DisplayNumber(commandLine);
    char name[32];
    std::snprintf(name, sizeof name, "QLMMap_%d", display);
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        sizeof(InstanceRecord), name);
    if (mapping == nullptr) {
        ShowInstanceError(IDS_CANNOT_CREATE_SHARED_MEMORY);
        return true;
    }
    bool created = GetLastError() != ERROR_ALREADY_EXISTS;
    auto *record = static_cast<InstanceRecord *>(
        MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(InstanceRecord)));
    if (record == nullptr) {
        ShowInstanceError(IDS_CANNOT_MAP_SHARED_MEMORY);
        CloseHandle(mapping);
        return true;
    }
    if (created) {
        std::memset(record, 0, sizeof *record);
    }
    // Another server owns the display. One that ended without clearing the record (it was
    // killed or crashed) does not: its record is taken over below.
    if (record->inUse != 0 && record->terminating == 0 && OwnerIsRunning(record)) {
        ReportDisplayServed(display, record);
        Abandon(record, mapping);
        return true;
    }
    if (Win32sPlatform) {
        return CheckInstanceOnWin32s(record, mapping);
    }

    std::snprintf(name, sizeof name, "QLMMutex_%d", display);
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (mutex == nullptr) {
        ShowInstanceError(IDS_CANNOT_CREATE_MUTEX);
        Abandon(record, mapping);
        return true;
    }
    for (;;) {
        DWORD result = WaitForSingleObject(mutex, kInstanceWait);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
            break;
        }
        if (result == WAIT_TIMEOUT && AskToWaitLonger()) {
            continue;
        }
        if (result != WAIT_TIMEOUT) {
            ShowInstanceError(IDS_MUTEX_WAIT_FAILED);
        }
        Abandon(record, mapping);
        CloseHandle(mutex);
        return true;
    }
    // The terminating owner clears in-use before it lets the mutex go; still set means it
    // gave up its hand-over but runs on.
    if (record->inUse != 0 && OwnerIsRunning(record)) {
        ReportDisplayServed(display, record);
        Abandon(record, mapping);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        return true;
    }
    if (record->inUse != 0) {
        staleOwner = record->processId;
    }
    Claim(record, mapping);
    ReleaseMutex(mutex);
    instanceMutex = mutex;
    instanceMutexOwned = false;
    return false;
}

void host::MarkInstanceTerminating() {
    if (instanceRecord == nullptr) {
        return;
    }
    if (Win32sPlatform || instanceMutexOwned) {
        instanceRecord->terminating = 1;
        return;
    }
    if (instanceMutex == nullptr) {
        return;
    }
    DWORD result = WaitForSingleObject(instanceMutex, kInstanceWait);
    if (result == WAIT_FAILED) {
        ShowInstanceError(IDS_MUTEX_WAIT_FAILED);
        CloseHandle(instanceMutex);
        instanceMutex = nullptr;
        return;
    }
    instanceMutexOwned = result != WAIT_TIMEOUT;
    instanceRecord->terminating = 1;
}

void ReleaseInstance() {
    if (instanceRecord != nullptr) {
        // A record some other server has claimed meanwhile is left alone.
        if (instanceRecord->processId == GetCurrentProcessId()) {
            instanceRecord->inUse = 0;
            instanceRecord->terminating = 0;
        }
        UnmapViewOfFile(instanceRecord);
        instanceRecord = nullptr;
    }
    if (instanceMapping != nullptr) {
        CloseHandle(instanceMapping);
        instanceMapping = nullptr;
    }
    if (instanceMutex != nullptr) {
        if (instanceMutexOwned) {
            ReleaseMutex(instanceMutex);
        }
        CloseHandle(instanceMutex);
        instanceMutex = nullptr;
    }
    instanceMutexOwned = false;
}

void LogInstanceNotes() {
    if (staleOwner != 0) {
        LogPrintf("Display taken over from server process %lu, which no longer exists.\n",
                  static_cast<unsigned long>(staleOwner));
        staleOwner = 0;
    }
}
