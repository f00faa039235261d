// Files by kernel handle: CreateFileA, ReadFile, WriteFile, GetFileSize.
#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <windows.h>

#include "platform/files/host_files.h"
#include "platform/kernel/handle_table.h"

namespace {

struct FileObject {
    int fd;
};

void CloseFile(void *object) {
    auto *file = static_cast<FileObject *>(object);
    close(file->fd);
    delete file;
}

DWORD FileError(int error) {
    return platform::HostFileError(error, {{EEXIST, ERROR_FILE_EXISTS},
                                           {ELOOP, ERROR_CANT_ACCESS_FILE},
                                           {ENOSPC, ERROR_DISK_FULL}});
}

int DescriptorOf(HANDLE file) {
    return platform::HandleDescriptor(file, platform::ObjectKind::File);
}

// The descriptor of a ReadFile or WriteFile call, its count of bytes moved zeroed; -1 (with
// ERROR_INVALID_HANDLE) for a handle that is no file or a missing buffer.
int TransferDescriptor(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD moved) {
    if (moved != nullptr) {
        *moved = 0;
    }
    const int fd = DescriptorOf(file);
    if (fd < 0 || (buffer == nullptr && bytes != 0)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    return fd;
}

// How ReadFile and WriteFile report a transfer: the bytes moved, then FALSE with the error where
// it failed. A read that stops early has met the end of the file; a write that stops early has
// found the disk full.
BOOL ReportTransfer(const platform::HostTransfer &result, LPDWORD moved, bool shortIsError) {
    if (moved != nullptr) {
        *moved = static_cast<DWORD>(result.done);
    }
    if (result.error != 0 || (shortIsError && result.stalled)) {
        SetLastError(result.error != 0 ? FileError(result.error) : ERROR_DISK_FULL);
        return FALSE;
    }
    return TRUE;
}

} // namespace

HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD, SECURITY_ATTRIBUTES *,
                          DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
    if (fileName == nullptr || *fileName == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const bool read = (desiredAccess & GENERIC_READ) != 0;
    const bool write = (desiredAccess & GENERIC_WRITE) != 0;
    int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    switch (creationDisposition) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        flags |= O_TRUNC;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if ((flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0) {
        flags |= O_NOFOLLOW;
    }
    int fd = open(fileName, flags, 0600);
    if (fd < 0) {
        SetLastError(FileError(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat info {};
    if (creationDisposition == CREATE_ALWAYS && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // A file replaced by CREATE_ALWAYS ends up as private as a new one.
        static_cast<void>(fchmod(fd, 0600));
    }
    auto *object = new FileObject{fd};
    HANDLE handle = platform::AddHandle(platform::ObjectKind::File, object, CloseFile, fd);
    if (handle == nullptr) {
        CloseFile(object);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                     OVERLAPPED *) {
    const int fd = TransferDescriptor(file, buffer, bytesToRead, bytesRead);
    if (fd < 0) {
        return FALSE;
    }
    return ReportTransfer(platform::ReadHostFile(fd, buffer, bytesToRead), bytesRead, false);
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                      OVERLAPPED *) {
    const int fd = TransferDescriptor(file, buffer, bytesToWrite, bytesWritten);
    if (fd < 0) {
        return FALSE;
    }
    return ReportTransfer(platform::WriteHostFile(fd, buffer, bytesToWrite), bytesWritten, true);
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    int fd = DescriptorOf(file);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (sizeHigh != nullptr) {
        *sizeHigh = static_cast<DWORD>(size >> 32);
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}
