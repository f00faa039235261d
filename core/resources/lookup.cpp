#include "core/resources/lookup.h"

#include "core/drawable.h"
#include "core/resources/resource.h"

// Windows and pixmaps begin with their DrawableHeader, so a resource value of a drawable type
// is also its header.

WindowRecord *LookupWindow(XID id, ClientPtr client) {
    client->errorValue = id;
    if (id == 0) {
        return nullptr;
    }
    if (client->lastDrawableID == id && client->lastDrawable != nullptr) {
        if (client->lastDrawable->type != DRAWABLE_WINDOW) {
            return nullptr;
        }
        return reinterpret_cast<WindowRecord *>(client->lastDrawable);
    }
    void *value = LookupIDByType(id, RT_WINDOW);
    if (value == nullptr) {
        return nullptr;
    }
    auto *drawable = static_cast<DrawableHeader *>(value);
    if (drawable->type == DRAWABLE_WINDOW) {
        client->lastDrawable = drawable;
        client->lastDrawableID = id;
        client->lastGC = nullptr;
        client->lastGCID = 0;
    }
    return static_cast<WindowRecord *>(value);
}

DrawableHeader *LookupDrawable(XID id, ClientPtr client) {
    if (id == 0) {
        return nullptr;
    }
    if (client->lastDrawableID == id && client->lastDrawable != nullptr) {
        return client->lastDrawable;
    }
    auto *drawable = static_cast<DrawableHeader *>(LookupIDByClass(id, RC_DRAWABLE));
    if (drawable == nullptr || drawable->type == UNDRAWABLE_WINDOW) {
        return nullptr;
    }
    return drawable;
}

bool ClientMayCreate(XID id, ClientPtr client) {
    if (!LegalNewID(id, client)) {
        client->errorValue = id;
        return false;
    }
    return true;
}

ClientPtr LookupClient(XID id, ClientPtr client) {
    int index = CLIENT_ID(id);
    if (index == 0 || (id & SERVER_BIT) != 0 || LookupIDByClass(id, RC_ANY) == nullptr) {
        return nullptr;
    }
    return clients[index];
}
