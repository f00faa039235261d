// Lookups of windows, drawables and clients on a client's behalf, with the client's cache of
// its last drawable.
#pragma once

#include "core/client.h"

// The window with the id, or null (also for id 0 and ids of other types). Leaves the id in the
// client's errorValue. An InputOutput window becomes the client's cached drawable (and empties
// its GC cache); InputOnly windows are returned but never cached.
[[nodiscard]] WindowRecord *LookupWindow(XID id, ClientPtr client);

// The window or pixmap with the id, or null (also for id 0, InputOnly windows and ids of other
// types). Uses the client's cached drawable but never changes it.
[[nodiscard]] DrawableHeader *LookupDrawable(XID id, ClientPtr client);

// Whether the client may create a resource with the id (LegalNewID); when not, the id is left
// in the client's errorValue.
[[nodiscard]] bool ClientMayCreate(XID id, ClientPtr client);

// The client owning the resource id, or null: the id must name a resource of any type, be
// neither serverClient's nor server-invented (bit 29), and its client slot must be occupied.
[[nodiscard]] ClientPtr LookupClient(XID id, ClientPtr client);
