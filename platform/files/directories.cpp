// CreateDirectoryA, RemoveDirectoryA and GetTempPathA over the host's folders.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <windows.h>

#include "platform/files/host_files.h"

namespace {

DWORD FolderError(int error) {
    return platform::HostFileError(error, {{EEXIST, ERROR_ALREADY_EXISTS},
                                           {ENOENT, ERROR_PATH_NOT_FOUND},
                                           {ENOTEMPTY, ERROR_ACCESS_DENIED},
                                           {EBUSY, ERROR_ACCESS_DENIED}});
}

} // namespace

BOOL WINAPI CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES) {
    if (pathName == nullptr || *pathName == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (mkdir(pathName, 0700) != 0) {
        SetLastError(FolderError(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI RemoveDirectoryA(LPCSTR pathName) {
    if (pathName == nullptr || rmdir(pathName) != 0) {
        SetLastError(pathName == nullptr ? ERROR_PATH_NOT_FOUND : FolderError(errno));
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI GetTempPathA(DWORD bufferLength, LPSTR buffer) {
    const char *setting = std::getenv("TMPDIR");
    std::string path = setting != nullptr && setting[0] == '/' ? setting : "/tmp";
    if (path.back() != '/') {
        path += '/';
    }
    if (buffer == nullptr || bufferLength <= path.size()) {
        return static_cast<DWORD>(path.size() + 1);
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}
