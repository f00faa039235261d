// The drawable-and-GC check every drawing request starts with, through the client's cache of
// its last drawable and GC.
#pragma once

#include "core/client.h"

struct DrawableHeader;
struct GCRecord;

// The GC with the id through the client's GC cache or the GC type, or null with the id in the
// client's errorValue (the caller answers BadGC).
[[nodiscard]] GCRecord *LookupGCForClient(XID id, ClientPtr client);

// Finds the drawable (BadDrawable: unknown ids and InputOnly windows) and the GC (BadGC), checks
// that they share screen and depth (BadMatch), makes both the client's cached pair and brings
// the GC up to date for the drawable. Returns Success or the error, the offending id left in
// the client's errorValue.
[[nodiscard]] int ValidateDrawableAndGC(ClientPtr client, XID drawableId, XID gcId,
                                        DrawableHeader **drawable, GCRecord **gc);
