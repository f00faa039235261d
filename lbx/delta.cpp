#include "lbx/delta.h"

#include <cstring>

#include "core/assert.h"
#include "os/alloc.h"

namespace {

void AdvanceRing(LbxDeltaCache *cache) {
    cache->nextIndex = static_cast<std::uint16_t>((cache->nextIndex + 1) % cache->entryCount);
}

void Store(LbxDeltaCache *cache, const std::uint8_t *message, int length) {
    TX_ASSERT(cache->entryCount != 0 && length > 0 && length <= cache->maximumLength);
    LbxDeltaEntry &entry = cache->entries[cache->nextIndex];
    std::memcpy(entry.buffer, message, static_cast<std::size_t>(length));
    entry.length = static_cast<std::uint16_t>(length);
    AdvanceRing(cache);
}

} // namespace

int LbxDeltaCacheInit(LbxDeltaCache *cache, int entryCount, int maximumLength) {
    *cache = LbxDeltaCache{};
    if (entryCount <= 0 || maximumLength <= 0) {
        return 0;
    }
    const std::uint64_t size = std::uint64_t(entryCount) * (sizeof(LbxDeltaEntry) + maximumLength);
    auto *block = static_cast<std::uint8_t *>(ServerAllocZeroed(static_cast<long>(size)));
    if (block == nullptr) {
        return -1;
    }
    cache->entries = reinterpret_cast<LbxDeltaEntry *>(block);
    std::uint8_t *buffers = block + sizeof(LbxDeltaEntry) * entryCount;
    for (int i = 0; i < entryCount; ++i) {
        cache->entries[i].buffer = buffers + std::size_t(i) * maximumLength;
    }
    cache->entryCount = static_cast<std::uint16_t>(entryCount);
    cache->maximumLength = static_cast<std::uint16_t>(maximumLength);
    return 0;
}

void LbxDeltaCacheFree(LbxDeltaCache *cache) {
    if (cache->entryCount != 0) {
        ServerFree(cache->entries);
    }
    *cache = LbxDeltaCache{};
}

int LbxDeltaFindBest(const LbxDeltaCache *cache, const std::uint8_t *message, int length, int limit,
                     int *index) {
    int best = limit + 1;
    int bestIndex = 0;
    int slot = cache->nextIndex;
    for (int visited = 0; visited < cache->entriesInUse; ++visited) {
        slot = slot == 0 ? cache->entryCount - 1 : slot - 1;
        const LbxDeltaEntry &entry = cache->entries[slot];
        if (entry.length != length) {
            continue;
        }
        int differences = 0;
        for (int i = 0; i < length && differences < best; ++i) {
            if (entry.buffer[i] != message[i]) {
                ++differences;
            }
        }
        if (differences < best) {
            best = differences;
            bestIndex = slot;
        }
    }
    if (best > limit) {
        return -1;
    }
    *index = bestIndex;
    return best;
}

void LbxDeltaEncode(const LbxDeltaCache *cache, const std::uint8_t *message, int count, int index,
                    LbxDeltaPair *out) {
    const LbxDeltaEntry &entry = cache->entries[index];
    for (int i = 0; i < entry.length && count > 0; ++i) {
        if (entry.buffer[i] != message[i]) {
            out->offset = static_cast<std::uint8_t>(i);
            out->diff = static_cast<std::uint8_t>(message[i] - entry.buffer[i]);
            ++out;
            --count;
        }
    }
}

int LbxDeltaDecode(LbxDeltaCache *cache, const LbxDeltaPair *pairs, int count, int index,
                   std::uint8_t **out) {
    TX_ASSERT(index >= 0 && index < cache->entryCount);
    const int length = cache->entries[index].length;
    LbxDeltaEntry &destination = cache->entries[cache->nextIndex];
    if (index != cache->nextIndex) {
        std::memcpy(destination.buffer, cache->entries[index].buffer,
                    static_cast<std::size_t>(length));
        destination.length = static_cast<std::uint16_t>(length);
    }
    for (int i = 0; i < count; ++i) {
        TX_ASSERT(pairs[i].offset < length);
        destination.buffer[pairs[i].offset] =
            static_cast<std::uint8_t>(destination.buffer[pairs[i].offset] + pairs[i].diff);
    }
    AdvanceRing(cache);
    *out = destination.buffer;
    return length;
}

void LbxDeltaAddOut(LbxDeltaCache *cache, const std::uint8_t *message, int length) {
    Store(cache, message, length);
    if (cache->entriesInUse < cache->entryCount) {
        ++cache->entriesInUse;
    }
}

void LbxDeltaAddIn(LbxDeltaCache *cache, const std::uint8_t *message, int length) {
    Store(cache, message, length);
}
