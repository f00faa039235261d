// The server's one allocator.
#pragma once

#include <cstddef>

// While nonzero, a failed ServerAlloc, ServerAllocZeroed or ServerRealloc is the fatal error
// "Out of memory". Set immediately before an allocation the caller cannot recover from and
// cleared right after.
extern int MustHaveMemory;

// A block of n bytes rounded up to a multiple of 4, or null for n <= 0 or when the heap is
// exhausted (fatal while MustHaveMemory is set). Free with ServerFree.
[[nodiscard]] void *ServerAlloc(long n);
// As ServerAlloc, then the n bytes cleared.
[[nodiscard]] void *ServerAllocZeroed(long n);
// As ServerAlloc, but a failure is always fatal.
[[nodiscard]] void *ServerAllocOrDie(long n);
// n == 0 with a block frees it and returns null; n < 0 returns null and leaves the block;
// otherwise resizes (or allocates when block is null) to n rounded up to 4.
[[nodiscard]] void *ServerRealloc(void *block, long n);
// As ServerRealloc; a null result is fatal (also for n <= 0).
[[nodiscard]] void *ServerReallocOrDie(void *block, long n);
// Null is allowed.
void ServerFree(void *block);
// Per-generation reset; nothing to do.
void ResetAllocator();

// Unlinks and frees (ServerFree) the entries of a singly linked list (next field) that are marked
// deleted; returns the next field of the last entry kept (the head when none is).
template <class Entry> Entry **FreeDeletedEntries(Entry **head) {
    Entry **link = head;
    while (*link != nullptr) {
        Entry *entry = *link;
        if (entry->deleted) {
            *link = entry->next;
            ServerFree(entry);
        } else {
            link = &entry->next;
        }
    }
    return link;
}
