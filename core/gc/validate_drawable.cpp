#include "core/gc/validate_drawable.h"

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "core/resources/resource.h"

GCRecord *LookupGCForClient(XID id, ClientPtr client) {
    if (id != 0 && client->lastGC != nullptr && client->lastGCID == id) {
        return client->lastGC;
    }
    auto *gc = static_cast<GCRecord *>(LookupIDByType(id, RT_GC));
    if (gc == nullptr) {
        client->errorValue = id;
        return nullptr;
    }
    client->lastGC = gc;
    client->lastGCID = id;
    return gc;
}

int ValidateDrawableAndGC(ClientPtr client, XID drawableId, XID gcId, DrawableHeader **drawable,
                          GCRecord **gc) {
    DrawableHeader *pDraw = nullptr;
    GCRecord *pGC = nullptr;
    if (gcId != 0 && client->lastGC != nullptr && client->lastGCID == gcId &&
        client->lastDrawable != nullptr && client->lastDrawableID == drawableId) {
        pDraw = client->lastDrawable;
        pGC = client->lastGC;
    } else {
        pDraw = LookupDrawable(drawableId, client);
        if (pDraw == nullptr) {
            client->errorValue = drawableId;
            // An InputOnly window names a drawable that cannot be drawn on.
            return LookupIDByType(drawableId, RT_WINDOW) != nullptr ? BadMatch : BadDrawable;
        }
        pGC = LookupGCForClient(gcId, client);
        if (pGC == nullptr) {
            return BadGC;
        }
    }
    // Checked on every request, cached pair included: the cache's two halves are refreshed by
    // different lookups (a GC looked up for a request that then failed, a drawable freed and
    // replaced by the root), so a hit does not prove the pair was ever checked together.
    if (pGC->depth != pDraw->depth || pGC->screen != pDraw->screen) {
        client->errorValue = gcId;
        return BadMatch;
    }
    client->lastDrawable = pDraw;
    client->lastDrawableID = drawableId;
    client->lastGC = pGC;
    client->lastGCID = gcId;
    if (pGC->serialNumber != pDraw->serialNumber) {
        ValidateGC(pDraw, pGC);
    }
    *drawable = pDraw;
    *gc = pGC;
    return Success;
}
