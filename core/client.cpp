#include "core/client.h"

#include <cstdint>

#include "os/alloc.h"
#include "os/connection.h"
#include "os/io.h"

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

// FIXME: least client creation and close-down until the server spine brings connection set-up,
// resources, retained clients and the client-state callbacks. A client gets a slot, reads its
// connection prefix as request 1, and is freed when it closes.
ClientPtr NextAvailableClient(ClientConnection *connection) {
    int index = 1;
    while (index < MAXCLIENTS && clients[index] != nullptr) {
        ++index;
    }
    if (index == MAXCLIENTS) {
        return nullptr;
    }
    auto *client = static_cast<ClientPtr>(ServerAllocZeroed(sizeof(ClientRec)));
    if (client == nullptr) {
        return nullptr;
    }
    client->index = index;
    client->clientAsMask = static_cast<XID>(index) << CLIENTOFFSET;
    client->osPrivate = connection;
    client->closeDownMode = DestroyAll;
    client->clientState = ClientStateInitial;
    client->readRequest = ReadClientRequestStandard;
    // The 12-byte connection prefix the client sends first is read as request 1 (length 4).
    const std::uint8_t prefixRequest[4] = {1, 0, 4, 0};
    if (!InjectClientRequest(client, prefixRequest, sizeof prefixRequest)) {
        ServerFree(client);
        return nullptr;
    }
    clients[index] = client;
    return client;
}

void CloseDownClient(ClientPtr client) {
    if (!client->clientGone) {
        client->clientGone = true;
        CloseClientConnection(client);
    }
    client->clientState = ClientStateGone;
    clients[client->index] = nullptr;
    ServerFree(client);
}

void ShutdownClient(ClientPtr client) {
    CloseDownClient(client);
}
