// The delta cache of a proxy link: a ring of recent messages that both ends keep in step, so
// that a message can travel as the index of a similar one plus the bytes that differ.
#pragma once

#include <cstdint>

// One stored message.
struct LbxDeltaEntry {
    std::uint16_t length; // bytes held; 0: the slot was never filled
    std::uint8_t *buffer; // maximumLength bytes, inside the cache's one allocation
};

struct LbxDeltaCache {
    std::uint16_t entryCount;    // 0: the cache is off
    std::uint16_t maximumLength; // bytes per entry; 0 when off
    LbxDeltaEntry *entries;      // the one allocation: the table, then the buffers
    std::uint16_t nextIndex;     // the slot the next stored message overwrites
    std::uint16_t entriesInUse;  // searched entries: grows per stored outgoing message up to n
};

// One difference of a delta: the byte at offset becomes (old + diff) modulo 256.
struct LbxDeltaPair {
    std::uint8_t offset;
    std::uint8_t diff;
};

// Makes the cache with entryCount entries of maximumLength bytes: 0, or -1 when memory is
// short (the cache is then off). entryCount 0 turns the cache off and allocates nothing.
[[nodiscard]] int LbxDeltaCacheInit(LbxDeltaCache *cache, int entryCount, int maximumLength);
// Frees the allocation (a cache that is off, or zeroed, is fine).
void LbxDeltaCacheFree(LbxDeltaCache *cache);
// The stored message of exactly length bytes with the fewest differing bytes, newest first on
// ties: its difference count, with its slot in *index; -1 when none differs in limit bytes or
// fewer.
[[nodiscard]] int LbxDeltaFindBest(const LbxDeltaCache *cache, const std::uint8_t *message,
                                   int length, int limit, int *index);
// Writes the count differences between message and entry index as pairs, offsets ascending.
// The caller has them from LbxDeltaFindBest for the same message.
void LbxDeltaEncode(const LbxDeltaCache *cache, const std::uint8_t *message, int count, int index,
                    LbxDeltaPair *out);
// Rebuilds a message from entry index and the pairs into the next slot (which becomes the
// newest entry): its length, with its bytes at *out. The caller has checked that the entry
// holds a message and that every offset lies below its length.
int LbxDeltaDecode(LbxDeltaCache *cache, const LbxDeltaPair *pairs, int count, int index,
                   std::uint8_t **out);
// Stores a message sent (counted for searching) or received (not counted) in the next slot.
// length is at most the cache's maximum.
void LbxDeltaAddOut(LbxDeltaCache *cache, const std::uint8_t *message, int length);
void LbxDeltaAddIn(LbxDeltaCache *cache, const std::uint8_t *message, int length);
