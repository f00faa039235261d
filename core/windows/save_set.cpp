#include "core/windows/save_set.h"

#include "core/protocol/x_errors.h"
#include "os/alloc.h"

namespace {

int FindInSaveSet(ClientPtr client, WindowRecord *window) {
    for (int i = 0; i < client->numSaved; ++i) {
        if (client->saveSet[i] == window) {
            return i;
        }
    }
    return -1;
}

void RemoveFromSaveSet(ClientPtr client, int position) {
    for (int i = position + 1; i < client->numSaved; ++i) {
        client->saveSet[i - 1] = client->saveSet[i];
    }
    --client->numSaved;
    if (client->numSaved == 0) {
        ServerFree(client->saveSet);
        client->saveSet = nullptr;
        return;
    }
    // Shrinking only gives memory back; when it fails the larger block serves as well.
    long bytes = static_cast<long>(client->numSaved) * static_cast<long>(sizeof(WindowRecord *));
    void *shrunk = ServerRealloc(client->saveSet, bytes);
    if (shrunk != nullptr) {
        client->saveSet = static_cast<WindowRecord **>(shrunk);
    }
}

} // namespace

int AlterSaveSetForClient(ClientPtr client, WindowRecord *window, int mode) {
    int position = FindInSaveSet(client, window);
    if (mode == SetModeInsert) {
        if (position >= 0) {
            return Success;
        }
        long bytes =
            static_cast<long>(client->numSaved + 1) * static_cast<long>(sizeof(WindowRecord *));
        void *grown = ServerRealloc(client->saveSet, bytes);
        if (grown == nullptr) {
            return BadAlloc;
        }
        client->saveSet = static_cast<WindowRecord **>(grown);
        client->saveSet[client->numSaved++] = window;
    } else if (mode == SetModeDelete && position >= 0) {
        RemoveFromSaveSet(client, position);
    }
    return Success;
}

void DeleteWindowFromAnySaveSet(WindowRecord *window) {
    for (ClientPtr client : clients) {
        if (client == nullptr) {
            continue;
        }
        int position = FindInSaveSet(client, window);
        if (position >= 0) {
            RemoveFromSaveSet(client, position);
        }
    }
}
