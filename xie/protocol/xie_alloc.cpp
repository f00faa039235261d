// The counted allocator of the image extension: every block is rounded up to a multiple of
// four bytes and counted, so that a reset can report what was not given back.
#include "xie/protocol/xie_protocol.h"

#include <climits>
#include <cstddef>
#include <cstdint>

#include "os/alloc.h"

namespace {

std::uint32_t allocCount; // blocks obtained and not yet freed

bool RoundedSize(std::size_t size, long *rounded) {
    if (size == 0 || size > static_cast<std::size_t>(LONG_MAX) - 3) {
        return false;
    }
    *rounded = static_cast<long>((size + 3) & ~static_cast<std::size_t>(3));
    return true;
}

} // namespace

void *XieMalloc(std::size_t size) {
    long rounded = 0;
    if (!RoundedSize(size, &rounded)) {
        return nullptr;
    }
    void *block = ServerAlloc(rounded);
    if (block != nullptr) {
        ++allocCount;
    }
    return block;
}

void *XieCalloc(std::size_t size) {
    long rounded = 0;
    if (!RoundedSize(size, &rounded)) {
        return nullptr;
    }
    void *block = ServerAllocZeroed(rounded);
    if (block != nullptr) {
        ++allocCount;
    }
    return block;
}

void *XieRealloc(void *block, std::size_t size) {
    long rounded = 0;
    if (!RoundedSize(size, &rounded)) {
        return nullptr;
    }
    if (block == nullptr) {
        return XieMalloc(size);
    }
    return ServerRealloc(block, rounded);
}

void *XieFree(void *block) {
    if (block != nullptr) {
        --allocCount;
        ServerFree(block);
    }
    return nullptr;
}

std::uint32_t XieAllocCount() {
    return allocCount;
}
