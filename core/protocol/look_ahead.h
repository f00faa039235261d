// Request look-ahead: handlers that fold the same client's queued requests into the current
// one. Least form for now: nothing is merged, every request runs as it was received (which is
// what the requests mean; the merging only saves drawing work).
#pragma once

#include <cstdint>

#include "core/client.h"

struct GCRecord;

// The parameters of a CopyArea or CopyPlane that the look-ahead may change.
struct CopyLookAheadArgs {
    int sourceX;
    int sourceY;
    int width;
    int height;
    int destinationX;
    int destinationY;
};

// Called by CopyArea (major 62) and CopyPlane (63) after their checks, before the copy: may
// consume queued copies of the same client and adjust args. Merges nothing yet.
void CopyLookAhead(ClientPtr client, int major, GCRecord *gc, CopyLookAheadArgs *args);
