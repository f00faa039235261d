#include "platform/files/host_files.h"

#include <cerrno>

#include <unistd.h>

namespace platform {

DWORD HostFileError(int error, std::initializer_list<HostErrorCase> special) {
    for (const HostErrorCase &c : special) {
        if (c.error == error) {
            return c.code;
        }
    }
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

HostTransfer ReadHostFile(int fd, void *buffer, std::size_t bytes) {
    HostTransfer result;
    while (result.done < bytes) {
        ssize_t n = read(fd, static_cast<char *>(buffer) + result.done, bytes - result.done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            result.error = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        result.done += static_cast<std::size_t>(n);
    }
    return result;
}

HostTransfer WriteHostFile(int fd, const void *buffer, std::size_t bytes) {
    HostTransfer result;
    while (result.done < bytes) {
        ssize_t n = write(fd, static_cast<const char *>(buffer) + result.done, bytes - result.done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            result.error = errno;
            break;
        }
        if (n == 0) {
            result.stalled = true;
            break;
        }
        result.done += static_cast<std::size_t>(n);
    }
    return result;
}

} // namespace platform
