// SYNC awaits: one block per Await request, holding the waiting client until one of its
// conditions is satisfied (or one of their counters is destroyed).
#pragma once

#include <cstdint>

#include "core/client.h"
#include "core/resources/resource.h"
#include "extensions/sync/sync_counter.h"

struct SyncAwaitHeader {
    ClientPtr client;
    XID deleteId;          // the block's resource (RTAwait, never retained) in the client's space
    int numWaitConditions; // set up so far
};

struct SyncAwait {
    SyncTrigger trigger; // first: the trigger's routine reaches the condition through it
    SyncValue eventThreshold;
    SyncAwaitHeader *header;
};

// The elements of a block: the header, then one per condition, all of one size.
union SyncAwaitUnion {
    SyncAwaitHeader header;
    SyncAwait await;
};

extern ResourceType RTAwait;

// The routine of an await condition, for both firing and the destruction of its counter:
// sends the CounterNotify events, serves the client again and frees the block.
void SyncAwaitFired(SyncTrigger *trigger);
// RTAwait's delete function.
int FreeAwait(void *value, XID id);
// Runs one Await request: conditions is the request's list (server byte order) of count
// 28-byte conditions. An X error code; on success the client waits (or was already served).
[[nodiscard]] int SyncAwaitConditions(ClientPtr client, const std::uint8_t *conditions,
                                      std::uint32_t count);
