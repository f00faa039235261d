#include "os/alloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "os/log.h"

namespace {

// Rounded size, or 0 when n is not a valid request or the round-up would wrap.
std::size_t RoundedSize(long n) {
    if (n <= 0) {
        return 0;
    }
    auto size = static_cast<std::size_t>(n);
    if (size > SIZE_MAX - 3) {
        return 0;
    }
    return (size + 3) & ~static_cast<std::size_t>(3);
}

void *FailAllocation(bool fatal) {
    if (fatal) {
        ReportFatalServerError("Out of memory");
    }
    return nullptr;
}

} // namespace

void *ServerAlloc(long n) {
    std::size_t size = RoundedSize(n);
    if (size == 0) {
        return n > 0 ? FailAllocation(MustHaveMemory != 0) : nullptr;
    }
    void *block = std::malloc(size);
    if (block == nullptr) {
        return FailAllocation(MustHaveMemory != 0);
    }
    return block;
}

void *ServerAllocZeroed(long n) {
    void *block = ServerAlloc(n);
    if (block != nullptr) {
        std::memset(block, 0, RoundedSize(n));
    }
    return block;
}

void *ServerAllocOrDie(long n) {
    void *block = ServerAlloc(n);
    if (block == nullptr) {
        return FailAllocation(true);
    }
    return block;
}

void *ServerRealloc(void *block, long n) {
    if (n == 0 && block != nullptr) {
        std::free(block);
        return nullptr;
    }
    if (n < 0) {
        return nullptr;
    }
    if (block == nullptr) {
        return ServerAlloc(n);
    }
    std::size_t size = RoundedSize(n);
    if (size == 0) {
        return FailAllocation(MustHaveMemory != 0);
    }
    void *grown = std::realloc(block, size);
    if (grown == nullptr) {
        return FailAllocation(MustHaveMemory != 0);
    }
    return grown;
}

void *ServerReallocOrDie(void *block, long n) {
    void *result = ServerRealloc(block, n);
    if (result == nullptr) {
        return FailAllocation(true);
    }
    return result;
}

void ServerFree(void *block) {
    std::free(block);
}

void ResetAllocator() {}
