// Process handles, the process id, Sleep and the interlocked exchange.
#include "platform/kernel/process_handle.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <windows.h>

#include "platform/kernel/handle_table.h"
#include "platform/kernel/wait.h"

namespace platform {

namespace {

struct ProcessObject {
    pid_t pid;
};

void CloseProcess(void *object) {
    delete static_cast<ProcessObject *>(object);
}

// The fields of /proc/<pid>/stat after the command name (which may hold blanks and
// parentheses), starting with the state.
std::optional<std::string> StatFields(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE *file = std::fopen(path.c_str(), "re");
    if (file == nullptr) {
        return std::nullopt;
    }
    char text[1024];
    std::size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    const char *end = std::strrchr(text, ')');
    if (end == nullptr || end[1] != ' ') {
        return std::nullopt;
    }
    return std::string(end + 2);
}

} // namespace

bool ProcessIsAlive(pid_t pid) {
    if (pid <= 0) {
        return false;
    }
    if (kill(pid, 0) != 0 && errno != EPERM) {
        return false;
    }
    auto fields = StatFields(pid);
    return !fields || fields->empty() || ((*fields)[0] != 'Z' && (*fields)[0] != 'X');
}

std::optional<int> ZombieExitStatus(pid_t pid) {
    auto fields = StatFields(pid);
    if (!fields || fields->empty() || (*fields)[0] != 'Z') {
        return std::nullopt;
    }
    // The exit code is the 52nd field of the line, the 50th after the command name.
    const char *p = fields->c_str();
    for (int field = 1; field < 50; ++field) {
        p = std::strchr(p, ' ');
        if (p == nullptr) {
            return std::nullopt;
        }
        ++p;
    }
    return std::atoi(p);
}

DWORD WaitForProcess(void *object, DWORD milliseconds) {
    pid_t pid = static_cast<ProcessObject *>(object)->pid;
    milliseconds = LimitedWait(milliseconds);
    DWORD waited = 0;
    while (ProcessIsAlive(pid)) {
        if (milliseconds != INFINITE && waited >= milliseconds) {
            return WAIT_TIMEOUT;
        }
        Sleep(10);
        waited += 10;
    }
    return WAIT_OBJECT_0;
}

} // namespace platform

DWORD WINAPI GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

HANDLE WINAPI OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId) {
    using namespace platform;
    if (processId == 0 || processId > INT_MAX || !ProcessIsAlive(static_cast<pid_t>(processId))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto *process = new ProcessObject{static_cast<pid_t>(processId)};
    HANDLE handle = AddHandle(ObjectKind::Process, process, CloseProcess);
    if (handle == nullptr) {
        CloseProcess(process);
    }
    return handle;
}

// An ended process reports its exit code while the host still knows it, else 0.
BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    using namespace platform;
    auto *object = static_cast<ProcessObject *>(LookupHandle(process, ObjectKind::Process));
    if (object == nullptr || exitCode == nullptr) {
        if (object != nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
        }
        return FALSE;
    }
    if (ProcessIsAlive(object->pid)) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    std::optional<int> status = ZombieExitStatus(object->pid);
    *exitCode = 0;
    if (status && WIFEXITED(*status)) {
        *exitCode = static_cast<DWORD>(WEXITSTATUS(*status));
    } else if (status && WIFSIGNALED(*status)) {
        *exitCode = static_cast<DWORD>(128 + WTERMSIG(*status));
    }
    return TRUE;
}

// Signals do not cut the sleep short.
void WINAPI Sleep(DWORD milliseconds) {
    timespec rest{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

LONG WINAPI InterlockedExchange(LONG volatile *target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
