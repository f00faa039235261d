// The codec's memory methods: small objects and sample and block arrays, each kept in a list
// of the record's pool so that a record can release everything it holds at once.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>

#include "os/alloc.h"
#include "xie/codecs/jpeg/jpeg.h"
#include "xie/protocol/xie_protocol.h"

// The header in front of every small object; its size keeps the payload aligned for any type.
struct alignas(std::max_align_t) JpegSmallObject {
    JpegSmallObject *next;
};

// A sample or block array: itself a small object, followed by its row pointers. The rows are
// allocated in chunks of at most kMaxChunkBytes; rows[0], rows[rowsPerChunk], ... start the
// chunks.
struct alignas(std::max_align_t) JpegArrayHeader {
    JpegArrayHeader *next;
    std::uint64_t rowsAllocated;
    std::uint64_t rowsPerChunk;
};

namespace {

constexpr std::uint64_t kMaxChunkBytes = 1000000000;
// Bounds every array request so that no size computed from it can wrap.
constexpr std::uint64_t kMaxArrayRows = 1u << 24;

void **ArrayRows(JpegArrayHeader *header) {
    return reinterpret_cast<void **>(header + 1);
}

void *AllocSmall(JpegMemoryPool *pool, std::size_t size) {
    if (size > SIZE_MAX - sizeof(JpegSmallObject)) {
        return nullptr;
    }
    void *block = JpegAlloc(sizeof(JpegSmallObject) + size);
    if (block == nullptr) {
        return nullptr;
    }
    auto *object = new (block) JpegSmallObject{pool->smallObjects};
    pool->smallObjects = object;
    return object + 1;
}

int FreeSmall(JpegMemoryPool *pool, void *payload) {
    for (JpegSmallObject **link = &pool->smallObjects; *link != nullptr; link = &(*link)->next) {
        JpegSmallObject *object = *link;
        if (object + 1 == payload) {
            *link = object->next;
            JpegFree(object);
            return 0;
        }
    }
    return kJpegFailure;
}

void FreeArrayRows(JpegArrayHeader *header) {
    void **rows = ArrayRows(header);
    for (std::uint64_t row = 0; row < header->rowsAllocated; row += header->rowsPerChunk) {
        JpegFree(rows[row]);
    }
}

// Allocates rows of rowBytes each and links the array into list. Null on failure, with
// nothing left allocated.
void **AllocArray(JpegMemoryPool *pool, JpegArrayHeader **list, std::uint64_t rowBytes,
                  std::uint64_t rows) {
    if (rowBytes == 0 || rows == 0 || rows > kMaxArrayRows || rowBytes > kMaxChunkBytes) {
        return nullptr;
    }
    std::uint64_t rowsPerChunk = kMaxChunkBytes / rowBytes;
    if (rowsPerChunk > rows) {
        rowsPerChunk = rows;
    }
    auto *header = static_cast<JpegArrayHeader *>(
        AllocSmall(pool, sizeof(JpegArrayHeader) + rows * sizeof(void *)));
    if (header == nullptr) {
        return nullptr;
    }
    header->next = nullptr;
    header->rowsAllocated = 0;
    header->rowsPerChunk = rowsPerChunk;
    void **rowPointers = ArrayRows(header);
    while (header->rowsAllocated < rows) {
        std::uint64_t count = rows - header->rowsAllocated;
        if (count > rowsPerChunk) {
            count = rowsPerChunk;
        }
        auto *chunk = static_cast<std::uint8_t *>(JpegAlloc(count * rowBytes));
        if (chunk == nullptr) {
            FreeArrayRows(header);
            (void)FreeSmall(pool, header);
            return nullptr;
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            rowPointers[header->rowsAllocated++] = chunk + i * rowBytes;
        }
    }
    header->next = *list;
    *list = header;
    return rowPointers;
}

int FreeArray(JpegMemoryPool *pool, JpegArrayHeader **list, void **rowPointers) {
    for (JpegArrayHeader **link = list; *link != nullptr; link = &(*link)->next) {
        JpegArrayHeader *header = *link;
        if (ArrayRows(header) == rowPointers) {
            *link = header->next;
            FreeArrayRows(header);
            return FreeSmall(pool, header);
        }
    }
    return kJpegFailure;
}

JpegSampleArray AllocSampleArray(JpegMemoryPool *pool, std::uint64_t samplesPerRow,
                                 std::uint64_t rows) {
    return reinterpret_cast<JpegSampleArray>(
        AllocArray(pool, &pool->sampleArrays, samplesPerRow * sizeof(JpegSample), rows));
}

int FreeSampleArray(JpegMemoryPool *pool, JpegSampleArray array) {
    return FreeArray(pool, &pool->sampleArrays, reinterpret_cast<void **>(array));
}

JpegBlockArray AllocBlockArray(JpegMemoryPool *pool, std::uint64_t blocksPerRow,
                               std::uint64_t rows) {
    if (blocksPerRow > kMaxChunkBytes / sizeof(JpegBlock)) {
        return nullptr;
    }
    return reinterpret_cast<JpegBlockArray>(
        AllocArray(pool, &pool->blockArrays, blocksPerRow * sizeof(JpegBlock), rows));
}

int FreeBlockArray(JpegMemoryPool *pool, JpegBlockArray array) {
    return FreeArray(pool, &pool->blockArrays, reinterpret_cast<void **>(array));
}

void FreeAll(JpegMemoryPool *pool) {
    for (JpegArrayHeader **list : {&pool->sampleArrays, &pool->blockArrays}) {
        while (*list != nullptr) {
            JpegArrayHeader *header = *list;
            *list = header->next;
            FreeArrayRows(header);
            (void)FreeSmall(pool, header);
        }
    }
    while (pool->smallObjects != nullptr) {
        JpegSmallObject *object = pool->smallObjects;
        pool->smallObjects = object->next;
        JpegFree(object);
    }
}

} // namespace

// Counted with every other XIE block, so that a reset reports what a codec left behind.
void *JpegAlloc(std::size_t size) {
    return XieMalloc(size);
}

void JpegFree(void *block) {
    (void)XieFree(block);
}

void JpegSelectMemoryMethods(JpegMemoryMethods *memoryMethods, bool withBlockArrays) {
    memoryMethods->allocSmall = AllocSmall;
    memoryMethods->freeSmall = FreeSmall;
    memoryMethods->allocSampleArray = AllocSampleArray;
    memoryMethods->freeSampleArray = FreeSampleArray;
    memoryMethods->allocBlockArray = withBlockArrays ? AllocBlockArray : nullptr;
    memoryMethods->freeBlockArray = withBlockArrays ? FreeBlockArray : nullptr;
    memoryMethods->freeAll = FreeAll;
}
