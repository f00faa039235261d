// GDI call batching: the layer draws at once, so the limit is only recorded.
#include <windows.h>

#include "platform/testing/kernel.h"

namespace platform {

namespace {
DWORD batchLimit = 0;
} // namespace

namespace testing {

DWORD GdiBatchLimit() {
    return batchLimit;
}

} // namespace testing

} // namespace platform

// Windows' default limit is 20; the previous limit is returned.
DWORD WINAPI GdiSetBatchLimit(DWORD limit) {
    DWORD previous = platform::batchLimit == 0 ? 20 : platform::batchLimit;
    platform::batchLimit = limit;
    return previous;
}
