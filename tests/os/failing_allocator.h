// A double of the server's allocator for the allocation-failure test executables: it defines
// every function of os/alloc.h, so the real allocator is never linked in, and can fail the n-th
// allocation from now. Include it in exactly one source file of such an executable. The
// MustHaveMemory flag is the server's own (os/must_have_memory.cpp), shared with the double.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "os/alloc.h"
#include "os/log.h"

namespace failing_allocator {

inline long countdown = 0; // 0: no failure; n: the n-th allocation from now fails, once
inline long tried = 0;     // every allocation tried

inline bool ShouldFail() {
    ++tried;
    if (countdown > 0 && --countdown == 0) {
        if (MustHaveMemory != 0) {
            ReportFatalServerError("Out of memory");
        }
        return true;
    }
    return false;
}

inline std::size_t Rounded(long n) {
    return (static_cast<std::size_t>(n) + 3) & ~static_cast<std::size_t>(3);
}

} // namespace failing_allocator

// The nth allocation from now fails, once; 0 fails none.
inline void FailNthAllocation(long nth) {
    failing_allocator::countdown = nth;
}

// How many allocations are still to come before the one set to fail: 0 once it has failed (or
// when none was set), above 0 when the code under test stopped allocating before it.
inline long AllocationsBeforeFailure() {
    return failing_allocator::countdown;
}

// Every allocation tried since the count was last reset.
inline long AllocationsTried() {
    return failing_allocator::tried;
}
inline void ResetAllocationsTried() {
    failing_allocator::tried = 0;
}

void *ServerAlloc(long n) {
    if (n <= 0 || failing_allocator::ShouldFail()) {
        return nullptr;
    }
    return std::malloc(failing_allocator::Rounded(n));
}

void *ServerAllocZeroed(long n) {
    if (n <= 0 || failing_allocator::ShouldFail()) {
        return nullptr;
    }
    return std::calloc(1, failing_allocator::Rounded(n));
}

void *ServerAllocOrDie(long n) {
    void *block = ServerAlloc(n);
    if (block == nullptr) {
        ReportFatalServerError("Out of memory");
    }
    return block;
}

void *ServerRealloc(void *block, long n) {
    if (n == 0 && block != nullptr) {
        std::free(block);
        return nullptr;
    }
    if (n < 0 || failing_allocator::ShouldFail()) {
        return nullptr;
    }
    return std::realloc(block, failing_allocator::Rounded(n));
}

void *ServerReallocOrDie(void *block, long n) {
    void *result = ServerRealloc(block, n);
    if (result == nullptr) {
        ReportFatalServerError("Out of memory");
    }
    return result;
}

void ServerFree(void *block) {
    std::free(block);
}

void ResetAllocator() {
}
