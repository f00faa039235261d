// File attributes over the host's file status.
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <windows.h>

#include "platform/files/host_files.h"

namespace {

DWORD WindowsError(int error) {
    return platform::HostFileError(error, {{ELOOP, ERROR_PATH_NOT_FOUND}});
}

// 100-nanosecond intervals between 1 January 1601 and 1 January 1970.
constexpr std::int64_t kUnixEpochAsFileTime = 116444736000000000;

FILETIME ToFileTime(const timespec &time) {
    std::int64_t ticks = kUnixEpochAsFileTime + static_cast<std::int64_t>(time.tv_sec) * 10000000 +
                         time.tv_nsec / 100;
    if (ticks < 0) {
        ticks = 0;
    }
    auto value = static_cast<std::uint64_t>(ticks);
    return {static_cast<DWORD>(value & 0xFFFFFFFF), static_cast<DWORD>(value >> 32)};
}

bool Status(LPCSTR fileName, struct stat &status) {
    if (fileName == nullptr || *fileName == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (stat(fileName, &status) != 0) {
        SetLastError(WindowsError(errno));
        return false;
    }
    return true;
}

DWORD Attributes(LPCSTR fileName, const struct stat &status) {
    DWORD attributes = 0;
    if (S_ISDIR(status.st_mode)) {
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    }
    if (access(fileName, W_OK) != 0) {
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

} // namespace

DWORD WINAPI GetFileAttributesA(LPCSTR fileName) {
    struct stat status;
    if (!Status(fileName, status)) {
        return INVALID_FILE_ATTRIBUTES;
    }
    return Attributes(fileName, status);
}

BOOL WINAPI GetFileAttributesExA(LPCSTR fileName, GET_FILEEX_INFO_LEVELS infoLevel,
                                 LPVOID fileInformation) {
    if (infoLevel != GetFileExInfoStandard || fileInformation == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat status;
    if (!Status(fileName, status)) {
        return FALSE;
    }
    WIN32_FILE_ATTRIBUTE_DATA data{};
    data.dwFileAttributes = Attributes(fileName, status);
    data.ftCreationTime = ToFileTime(status.st_ctim);
    data.ftLastAccessTime = ToFileTime(status.st_atim);
    data.ftLastWriteTime = ToFileTime(status.st_mtim);
    auto size = static_cast<std::uint64_t>(S_ISDIR(status.st_mode) ? 0 : status.st_size);
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
    std::memcpy(fileInformation, &data, sizeof data);
    return TRUE;
}
