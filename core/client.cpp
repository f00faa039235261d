#include "core/client.h"

#include <cstdint>

#include <qlmcfg.h>

#include "core/assert.h"
#include "core/callback.h"
#include "core/fonts/font_path.h"
#include "core/input/grabs.h"
#include "core/input/xkb_hooks.h"
#include "core/lbx_hooks.h"
#include "core/protocol/connection_setup.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/trace.h"
#include "core/protocol/x_errors.h"
#include "core/resources/privates.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/sleep.h"
#include "core/windows/clipboard_hooks.h"
#include "core/windows/selection.h"
#include "core/windows/window.h"
#include "core/windows/window_hooks.h"
#include "core/work_queue.h"
#include "drawing/visibility_hooks.h"
#include "os/alloc.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/log.h"
#include "os/options.h"

ClientPtr clients[MAXCLIENTS];
ClientPtr serverClient;

int NextFreeClientIndex = 1;
int ClientHighWater = 1;
int RunningClientCount = 0;

namespace {

DrawableHeader *FirstRootDrawable() {
    if (RootWindowTable == nullptr || RootWindowTable[0] == nullptr) {
        return nullptr;
    }
    return &RootWindowTable[0]->drawable;
}

void CallClientStateCallback(ClientPtr client) {
    if (ClientStateCallback != nullptr) {
        NewClientInfoRec info{client, nullptr, nullptr};
        CallCallbacks(&ClientStateCallback, &info);
    }
}

} // namespace

void FlushClientCaches(XID id) {
    if (clients[CLIENT_ID(id)] == nullptr) {
        return;
    }
    for (ClientPtr client : clients) {
        if (client == nullptr) {
            continue;
        }
        if (client->lastDrawableID == id) {
            DrawableHeader *root = FirstRootDrawable();
            if (root != nullptr && root->id != id) {
                client->lastDrawable = root;
                client->lastDrawableID = root->id;
            } else {
                client->lastDrawable = nullptr;
                client->lastDrawableID = 0;
            }
        } else if (client->lastGCID == id) {
            client->lastGC = nullptr;
            client->lastGCID = 0;
        }
    }
}

void MarkClientException(ClientPtr client) {
    client->noClientException = -1;
}

void InitClient(ClientPtr client, int index, ClientConnection *connection) {
    *client = ClientRec{};
    client->index = index;
    client->clientAsMask = static_cast<XID>(index) << CLIENTOFFSET;
    client->sequence = 0;
    client->clientGone = false;
    if (index == 0) {
        client->closeDownMode = RetainPermanent;
        client->lastDrawable = nullptr;
        client->lastDrawableID = 0;
    } else {
        client->closeDownMode = DestroyAll;
        client->lastDrawable = FirstRootDrawable();
        client->lastDrawableID = client->lastDrawable != nullptr ? client->lastDrawable->id : 0;
    }
    client->requestVector = InitialVector;
    client->lastGC = nullptr;
    client->lastGCID = 0;
    client->saveSet = nullptr;
    client->numSaved = 0;
    client->noClientException = Success;
    client->osPrivate = connection;
    client->swapped = false;
    client->big_requests = false;
    client->priority = 0;
    client->clientState = ClientStateInitial;
    if (XkbEnabled) {
        client->xkbClientFlags = 0;
        client->mapNotifyMask = 0;
        QueryMinMaxKeyCodes(&client->minKC, &client->maxKC);
    }
    client->readRequest = ReadClientRequestStandard;
    client->replyBytesRemaining = 0;
    client->appgroup = nullptr;
    client->fontResFunc = nullptr;
}

bool InitClientPrivates(ClientPtr client) {
    std::span<const unsigned> sizes = ClientPrivateSizes();
    if (client == serverClient) {
        // serverClient lives for the process; its area is made anew each generation.
        long bytes = static_cast<long>(TotalClientSize - sizeof(ClientRec));
        if (bytes <= 0) {
            client->devPrivates = nullptr;
            return true;
        }
        void *area = ServerAlloc(bytes);
        if (area == nullptr) {
            return false;
        }
        client->devPrivates = InitPrivateArea(area, sizes);
        return true;
    }
    client->devPrivates = InitPrivateArea(client + 1, sizes);
    return true;
}

ClientPtr AllocateClient(ClientConnection *connection, bool prefixRead) {
    int i = NextFreeClientIndex;
    if (i >= MAXCLIENTS) {
        return nullptr;
    }
    TX_ASSERT(clients[i] == nullptr);
    auto *client = static_cast<ClientPtr>(ServerAlloc(static_cast<long>(TotalClientSize)));
    if (client == nullptr) {
        return nullptr;
    }
    InitClient(client, i, connection);
    (void)InitClientPrivates(client);
    if (!InitClientResources(client)) {
        ServerFree(client);
        return nullptr;
    }
    // The 12-byte connection prefix the client sends first is read as request 1 (4 units).
    const std::uint8_t prefixRequest[4] = {1, 0, 4, 0};
    if (!prefixRead && !InjectClientRequest(client, prefixRequest, sizeof prefixRequest)) {
        FreeClientResources(client);
        ServerFree(client);
        return nullptr;
    }
    clients[i] = client;
    if (i == ClientHighWater) {
        ++ClientHighWater;
    }
    while (NextFreeClientIndex < MAXCLIENTS && clients[NextFreeClientIndex] != nullptr) {
        ++NextFreeClientIndex;
    }
    CallClientStateCallback(client);
    return client;
}

ClientPtr NextAvailableClient(ClientConnection *connection, bool prefixRead) {
    int maxClients = GetPondInt(CFG_MAX_CLIENTS);
    if (maxClients != 0 && maxClients < NextFreeClientIndex) {
        return nullptr;
    }
    int expected = NextFreeClientIndex;
    ClientPtr client = AllocateClient(connection, prefixRead);
    if (client == nullptr) {
        return nullptr;
    }
    if (client->index == expected) {
        TraceNewClient(client);
    } else {
        LogPrintf("NextAvailableClient: client out of sync\n");
    }
    return client;
}

void CloseDownClient(ClientPtr client) {
    bool really = client->clientGone || client->closeDownMode == DestroyAll;
    if (!client->clientGone) {
        if (GrabState != GrabNone && GrabbingClient == client->index) {
            ReleaseServerGrab(client);
        }
        ClearGrabWaiter(client->index);
        DeleteClientFromAnySelections(client);
        ReleaseClientGrabs(client);
        NotifyFontElementsClientGone(client);
        if (!really) {
            FreeClientNeverRetainResources(client);
            client->clientState = ClientStateRetained;
            CallClientStateCallback(client);
        }
        client->clientGone = true;
        if (ClientIsAsleep(client)) {
            (void)ClientSignal(client);
        }
        ProcessWorkQueueZombies();
        lbxCoreHooks.dropClosedTagWaiters();
        CloseClientConnection(client);
        client->osPrivate = nullptr;
        XWindowManagerGone(client);
        // Whichever way the bridge's client leaves (it closed its connection, was killed or
        // its connection failed), the data bridge stops with it.
        LocalBridgeClientGone(client->index);
        // Every client that was counted leaves the count, so GetClientCount stays the number
        // of running clients; "no reset" only holds back the reset below.
        if (client->clientState != ClientStateInitial) {
            --RunningClientCount;
        }
    }
    if (!really) {
        return;
    }
    if (client->clientState == ClientStateRunning && RunningClientCount == 0) {
        if (TerminateAtReset) {
            DispatchException = DispatchException | DispatchTerminate;
        } else if (GetPondInt(CFG_NO_RESET) == 0) {
            DispatchException = DispatchException | DispatchReset;
        }
    }
    client->clientState = ClientStateGone;
    CallClientStateCallback(client);
    FreeClientResources(client);
    int index = client->index;
    if (index < NextFreeClientIndex) {
        NextFreeClientIndex = index;
    }
    clients[index] = nullptr;
    ServerFree(client);
    while (ClientHighWater > 1 && clients[ClientHighWater - 1] == nullptr) {
        --ClientHighWater;
    }
}

void ShutdownClient(ClientPtr client) {
    CloseDownClient(client);
}

void CloseDownAllClients() {
    for (int i = 1; i < ClientHighWater; ++i) {
        if (clients[i] != nullptr) {
            CloseDownClient(clients[i]);
        }
    }
}

int GetClientCount() {
    return RunningClientCount;
}

void IncrementClientCount() {
    ++RunningClientCount;
}

constinit InstanceHooks instanceHooks = {
    [] {},
};

void MarkInstanceTerminating() {
    instanceHooks.markTerminating();
}

void RunDispatch() {
    Dispatch();
    if ((DispatchException & DispatchTerminate) != 0) {
        MarkInstanceTerminating();
    }
    InvalidateVisibleRegionCache();
}
