// What the file calls share over host file descriptors: errno to a Windows error code, and
// whole reads and writes that retry interrupted calls.
#pragma once

#include <cstddef>
#include <initializer_list>

#include <windows.h>

namespace platform {

struct HostErrorCase {
    int error;
    DWORD code;
};

// The Windows error for a host errno. A call whose answers differ from the common ones
// (an existing name, a full disk...) names those cases first; they win.
[[nodiscard]] DWORD HostFileError(int error, std::initializer_list<HostErrorCase> special = {});

struct HostTransfer {
    std::size_t done = 0; // bytes moved before the end or the failure
    int error = 0;        // errno of the call that failed; 0 when none failed
    bool stalled = false; // a call moved no byte: the file's end, or a write it took none of
};

// Reads until `bytes` are in or the file ends.
[[nodiscard]] HostTransfer ReadHostFile(int fd, void *buffer, std::size_t bytes);
// Writes all `bytes`; stops at a failed write or one that took nothing.
[[nodiscard]] HostTransfer WriteHostFile(int fd, const void *buffer, std::size_t bytes);

} // namespace platform
