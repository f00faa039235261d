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

namespace {

// Repeats move(done) (one read or write of the bytes from done on) until all bytes are moved,
// a call fails, or a call moves none; interrupted calls are made again.
template <typename Move>
HostTransfer Repeat(std::size_t bytes, Move move) {
    HostTransfer result;
    while (result.done < bytes) {
        ssize_t n = move(result.done);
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

} // namespace

HostTransfer ReadHostFile(int fd, void *buffer, std::size_t bytes) {
    return Repeat(bytes, [&](std::size_t done) {
        return read(fd, static_cast<char *>(buffer) + done, bytes - done);
    });
}

HostTransfer WriteHostFile(int fd, const void *buffer, std::size_t bytes) {
    return Repeat(bytes, [&](std::size_t done) {
        return write(fd, static_cast<const char *>(buffer) + done, bytes - done);
    });
}

} // namespace platform
