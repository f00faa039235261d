// The 16-bit compatible file calls over host file descriptors.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <windows.h>

#include "platform/files/host_files.h"

namespace {

DWORD WindowsError(int error) {
    return platform::HostFileError(error, {{EBADF, ERROR_INVALID_HANDLE}});
}

HFILE Fail(int error, LPOFSTRUCT info) {
    DWORD code = WindowsError(error);
    SetLastError(code);
    if (info != nullptr) {
        info->nErrCode = static_cast<WORD>(code);
    }
    return HFILE_ERROR;
}

int AccessFlags(UINT style) {
    switch (style & 0x3) {
    case OF_WRITE:
        return O_WRONLY;
    case OF_READWRITE:
        return O_RDWR;
    default:
        return O_RDONLY;
    }
}

void RecordPath(LPOFSTRUCT info, const char *fileName) {
    info->cBytes = static_cast<BYTE>(sizeof(OFSTRUCT));
    info->fFixedDisk = 1;
    info->nErrCode = 0;
    char full[PATH_MAX];
    const char *path = realpath(fileName, full) != nullptr ? full : fileName;
    // Cut to the record's fixed size, always terminated.
    std::size_t length = std::min(std::strlen(path), sizeof info->szPathName - 1);
    std::memcpy(info->szPathName, path, length);
    info->szPathName[length] = '\0';
}

} // namespace

// The name is used as given. OF_CREATE makes the file or empties an existing one and opens
// it for reading and writing; sharing modes are accepted and not enforced.
HFILE WINAPI OpenFile(LPCSTR fileName, LPOFSTRUCT reOpenBuff, UINT style) {
    if (fileName == nullptr) {
        return Fail(EINVAL, reOpenBuff);
    }
    if (style & OF_PARSE) {
        if (reOpenBuff != nullptr) {
            RecordPath(reOpenBuff, fileName);
        }
        return 0;
    }
    if (style & OF_DELETE) {
        if (unlink(fileName) != 0) {
            return Fail(errno, reOpenBuff);
        }
        return 1;
    }
    int flags = O_CLOEXEC;
    if (style & OF_CREATE) {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    } else {
        flags |= AccessFlags(style);
    }
    int fd = open(fileName, flags, 0644);
    if (fd < 0) {
        return Fail(errno, reOpenBuff);
    }
    if (reOpenBuff != nullptr) {
        RecordPath(reOpenBuff, fileName);
    }
    if (style & OF_EXIST) {
        close(fd);
    }
    return fd;
}

HFILE WINAPI _lopen(LPCSTR pathName, int readWrite) {
    return OpenFile(pathName, nullptr, static_cast<UINT>(readWrite));
}

HFILE WINAPI _lcreat(LPCSTR pathName, int attribute) {
    return OpenFile(pathName, nullptr, OF_CREATE);
}

UINT WINAPI _lread(HFILE file, LPVOID buffer, UINT bytes) {
    const platform::HostTransfer got = platform::ReadHostFile(file, buffer, bytes);
    if (got.error != 0) {
        SetLastError(WindowsError(got.error));
        return static_cast<UINT>(HFILE_ERROR);
    }
    return static_cast<UINT>(got.done);
}

// All bytes or HFILE_ERROR; a count of 0 writes nothing (the file is not truncated).
UINT WINAPI _lwrite(HFILE file, LPCSTR buffer, UINT bytes) {
    const platform::HostTransfer written = platform::WriteHostFile(file, buffer, bytes);
    if (written.error != 0 || written.stalled) {
        SetLastError(WindowsError(written.error != 0 ? written.error : EINVAL));
        return static_cast<UINT>(HFILE_ERROR);
    }
    return static_cast<UINT>(written.done);
}

LONG WINAPI _llseek(HFILE file, LONG offset, int origin) {
    int whence = origin == FILE_CURRENT ? SEEK_CUR : origin == FILE_END ? SEEK_END : SEEK_SET;
    off_t position = lseek(file, offset, whence);
    if (position < 0 || position > LONG_MAX) {
        SetLastError(WindowsError(position < 0 ? errno : EINVAL));
        return HFILE_ERROR;
    }
    return static_cast<LONG>(position);
}

HFILE WINAPI _lclose(HFILE file) {
    if (close(file) != 0) {
        SetLastError(WindowsError(errno));
        return HFILE_ERROR;
    }
    return 0;
}
