// Process handles, the process id, Sleep and the interlocked exchange.
#include "platform/kernel/process_handle.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <windows.h>

#include "platform/kernel/handle_table.h"
#include "platform/kernel/process.h"
#include "platform/kernel/wait.h"

extern char **environ;

namespace platform {

namespace {

struct ProcessObject {
    pid_t pid;
    bool child; // started by CreateProcessA: reaped by this process
};

// Children whose handles were closed, or that WinExec started, before they ended.
std::vector<pid_t> &UnreapedChildren() {
    static std::vector<pid_t> children;
    return children;
}

void CloseProcess(void *object) {
    auto *process = static_cast<ProcessObject *>(object);
    if (process->child) {
        int status = 0;
        if (waitpid(process->pid, &status, WNOHANG) == 0) {
            ReapLater(process->pid);
        }
    }
    delete process;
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

void ReapLater(pid_t child) {
    UnreapedChildren().push_back(child);
}

void ReapEndedChildren() {
    auto &children = UnreapedChildren();
    for (std::size_t i = 0; i < children.size();) {
        int status = 0;
        if (waitpid(children[i], &status, WNOHANG) != 0) {
            children.erase(children.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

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
    auto *process = new ProcessObject{static_cast<pid_t>(processId), false};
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

BOOL WINAPI TerminateProcess(HANDLE process, UINT) {
    using namespace platform;
    auto *object = static_cast<ProcessObject *>(LookupHandle(process, ObjectKind::Process));
    if (object == nullptr) {
        return FALSE;
    }
    if (ProcessIsAlive(object->pid) && kill(object->pid, SIGKILL) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES,
                           LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCSTR currentDirectory,
                           LPSTARTUPINFOA startupInfo, LPPROCESS_INFORMATION processInformation) {
    using namespace platform;
    ReapEndedChildren();
    if (processInformation == nullptr || startupInfo == nullptr ||
        (applicationName == nullptr && commandLine == nullptr) || currentDirectory != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::string> words = SplitCommandLine(commandLine != nullptr ? commandLine : "");
    std::string program = applicationName != nullptr ? applicationName
                          : words.empty()            ? std::string()
                                                     : words[0];
    if (program.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    for (char &c : program) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (words.empty()) {
        words.push_back(program);
    }
    if (access(program.c_str(), X_OK) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    bool ok = true;
    if (startupInfo->dwFlags & STARTF_USESTDHANDLES) {
        const HANDLE handles[3] = {startupInfo->hStdInput, startupInfo->hStdOutput,
                                   startupInfo->hStdError};
        for (int target = 0; target < 3 && ok; ++target) {
            if (handles[target] == nullptr) {
                ok = posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                                      target == 0 ? O_RDONLY : O_WRONLY, 0) == 0;
                continue;
            }
            int fd = HandleDescriptor(handles[target], ObjectKind::File);
            ok = fd >= 0 && posix_spawn_file_actions_adddup2(&actions, fd, target) == 0;
        }
    }
    if (!ok) {
        posix_spawn_file_actions_destroy(&actions);
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::vector<char *> argv;
    for (std::string &word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        SetLastError(error == ENOENT || error == EACCES ? ERROR_FILE_NOT_FOUND
                                                        : ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    auto *process = new ProcessObject{pid, true};
    HANDLE handle = AddHandle(ObjectKind::Process, process, CloseProcess);
    if (handle == nullptr) {
        CloseProcess(process);
        return FALSE;
    }
    processInformation->hProcess = handle;
    processInformation->hThread = nullptr;
    processInformation->dwProcessId = static_cast<DWORD>(pid);
    processInformation->dwThreadId = 0;
    return TRUE;
}
