#include "core/client.h"

ClientPtr clients[MAXCLIENTS];
ClientPtr serverClient;

void FlushClientCaches(XID id) {
    if (clients[CLIENT_ID(id)] == nullptr) {
        return;
    }
    for (ClientPtr client : clients) {
        if (client == nullptr) {
            continue;
        }
        // FIXME: a freed cached drawable should fall back to the first root window once the
        // roots exist; until then the cache is emptied.
        if (client->lastDrawableID == id) {
            client->lastDrawable = nullptr;
            client->lastDrawableID = 0;
        } else if (client->lastGCID == id) {
            client->lastGC = nullptr;
            client->lastGCID = 0;
        }
    }
}

void MarkClientException(ClientPtr client) {
    client->noClientException = -1;
}
