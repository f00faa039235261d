// The counted allocator of the image extension: every block is rounded up to a multiple of
// four bytes and counted, so that a reset can report what was not given back.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "os/alloc.h"
#include "xie/protocol/xie_protocol.h"

namespace {

std::uint32_t allocCount; // blocks obtained and not yet freed
std::size_t allocLimit = SIZE_MAX;

// Freed blocks of the strip size, chained through their first bytes: at most 8 MiB, enough
// for the strips of a 2048 x 2048 byte image held by a photomap while the next flo makes its
// own.
constexpr std::size_t kSpareSize = 8192;
constexpr std::uint32_t kSpareLimit = 1024;
struct SpareBlock {
    SpareBlock *next;
};
SpareBlock *spareBlocks;
std::uint32_t spareCount;

bool RoundedSize(std::size_t size, long *rounded) {
    if (size == 0 || size > static_cast<std::size_t>(LONG_MAX) - 3 || size > allocLimit) {
        return false;
    }
    *rounded = static_cast<long>((size + 3) & ~static_cast<std::size_t>(3));
    return true;
}

// A block from the server's allocator (plain or zeroed) of the rounded size, counted.
template <void *(*Alloc)(long)> void *CountedAlloc(std::size_t size) {
    long rounded = 0;
    if (!RoundedSize(size, &rounded)) {
        return nullptr;
    }
    void *block = Alloc(rounded);
    if (block != nullptr) {
        ++allocCount;
    }
    return block;
}

} // namespace

void *XieMalloc(std::size_t size) {
    return CountedAlloc<ServerAlloc>(size);
}

void *XieCalloc(std::size_t size) {
    return CountedAlloc<ServerAllocZeroed>(size);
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

std::size_t XieLimitAllocations(std::size_t limit) {
    const std::size_t previous = allocLimit;
    allocLimit = limit;
    return previous;
}

std::uint32_t XieAllocCount() {
    return allocCount;
}

void *XieMallocSized(std::size_t size) {
    if (size != kSpareSize || spareBlocks == nullptr) {
        return XieMalloc(size);
    }
    SpareBlock *block = spareBlocks;
    spareBlocks = block->next;
    --spareCount;
    ++allocCount;
    return block;
}

void XieFreeSized(void *block, std::size_t size) {
    if (block == nullptr) {
        return;
    }
    if (size != kSpareSize || spareCount >= kSpareLimit) {
        (void)XieFree(block);
        return;
    }
    auto *spare = static_cast<SpareBlock *>(block);
    spare->next = spareBlocks;
    spareBlocks = spare;
    ++spareCount;
    --allocCount;
}

void XieFreeSpareBlocks() {
    while (spareBlocks != nullptr) {
        SpareBlock *block = spareBlocks;
        spareBlocks = block->next;
        ServerFree(block);
    }
    spareCount = 0;
}
