// FindFirstFileA, FindNextFileA and FindClose over the host's folders: the matching names are
// read when the search starts and handed out one by one.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <windows.h>

#include "platform/kernel/handle_table.h"

namespace {

struct FindState {
    std::string folder; // with its trailing '/'
    std::vector<std::string> names;
    std::size_t next = 0;
};

void CloseFind(void *object) {
    delete static_cast<FindState *>(object);
}

FILETIME FileTimeOf(const timespec &time) {
    // 100-nanosecond intervals from 1601 to 1970.
    constexpr std::uint64_t kEpochOffset = 116444736000000000ull;
    std::uint64_t value = kEpochOffset + static_cast<std::uint64_t>(time.tv_sec) * 10000000ull +
                          static_cast<std::uint64_t>(time.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

// Fills the record for the name; false when the entry went away meanwhile.
bool Describe(const FindState &state, const std::string &name, WIN32_FIND_DATAA *data) {
    struct stat info {};
    if (lstat((state.folder + name).c_str(), &info) != 0 || name.size() >= MAX_PATH) {
        return false;
    }
    *data = WIN32_FIND_DATAA{};
    if (S_ISLNK(info.st_mode)) {
        data->dwFileAttributes = FILE_ATTRIBUTE_REPARSE_POINT;
    } else if (S_ISDIR(info.st_mode)) {
        data->dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    } else {
        data->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    if ((info.st_mode & S_IWUSR) == 0) {
        data->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    }
    data->ftCreationTime = FileTimeOf(info.st_ctim);
    data->ftLastAccessTime = FileTimeOf(info.st_atim);
    data->ftLastWriteTime = FileTimeOf(info.st_mtim);
    auto size = static_cast<std::uint64_t>(info.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    std::memcpy(data->cFileName, name.c_str(), name.size() + 1);
    return true;
}

// The next entry still there, into data; false at the end.
bool Next(FindState &state, WIN32_FIND_DATAA *data) {
    while (state.next < state.names.size()) {
        if (Describe(state, state.names[state.next++], data)) {
            return true;
        }
    }
    return false;
}

} // namespace

HANDLE WINAPI FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findFileData) {
    if (fileName == nullptr || findFileData == nullptr || *fileName == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string path = fileName;
    for (char &c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    std::size_t slash = path.rfind('/');
    auto *state = new (std::nothrow) FindState{};
    if (state == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    std::string pattern;
    if (slash == std::string::npos) {
        state->folder.assign("./");
        pattern.assign(path);
    } else {
        state->folder.assign(path, 0, slash + 1);
        pattern.assign(path, slash + 1, std::string::npos);
    }
    DIR *folder = opendir(state->folder.c_str());
    if (folder == nullptr) {
        delete state;
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Windows' "*.*" matches every name, also those without a dot.
    if (pattern == "*.*") {
        pattern = "*";
    }
    while (const dirent *entry = readdir(folder)) {
        if (fnmatch(pattern.c_str(), entry->d_name, FNM_NOESCAPE) == 0) {
            state->names.emplace_back(entry->d_name);
        }
    }
    closedir(folder);
    if (!Next(*state, findFileData)) {
        delete state;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = platform::AddHandle(platform::ObjectKind::FindFile, state, CloseFind);
    if (handle == nullptr) {
        delete state;
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

BOOL WINAPI FindNextFileA(HANDLE findFile, LPWIN32_FIND_DATAA findFileData) {
    auto *state =
        static_cast<FindState *>(platform::LookupHandle(findFile, platform::ObjectKind::FindFile));
    if (state == nullptr || findFileData == nullptr) {
        SetLastError(state == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!Next(*state, findFileData)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE findFile) {
    if (platform::LookupHandle(findFile, platform::ObjectKind::FindFile) == nullptr) {
        return FALSE;
    }
    return CloseHandle(findFile);
}
