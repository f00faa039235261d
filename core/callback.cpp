#include "core/callback.h"

#include "os/alloc.h"

CallbackListPtr ClientStateCallback = nullptr;
CallbackListPtr ServerGrabCallback = nullptr;
CallbackListPtr EventCallback = nullptr;
CallbackListPtr DeviceEventCallback = nullptr;
CallbackListPtr ReplyCallback = nullptr;
CallbackListPtr FlushCallback = nullptr;
CallbackListPtr SkippedRequestsCallback = nullptr;

namespace {

constexpr CallbackFuncsRec kDefaultCallbackFuncs = {
    .AddCallback = DefaultAddCallback,
    .DeleteCallback = DefaultDeleteCallback,
    .CallCallbacks = DefaultCallCallbacks,
    .DeleteCallbackList = DefaultDeleteCallbackList,
};

// CallbackListRegistry: the addresses of the variables of every list made; an empty slot is
// null and is reused before the array grows.
CallbackListPtr **callbackListRegistry = nullptr;
int registrySize = 0;

void RegisterCallbackList(CallbackListPtr *list) {
    for (int i = 0; i < registrySize; ++i) {
        if (callbackListRegistry[i] == nullptr) {
            callbackListRegistry[i] = list;
            return;
        }
    }
    long bytes = static_cast<long>(registrySize + 1) * static_cast<long>(sizeof(CallbackListPtr *));
    callbackListRegistry =
        static_cast<CallbackListPtr **>(ServerReallocOrDie(callbackListRegistry, bytes));
    callbackListRegistry[registrySize++] = list;
}

void UnregisterCallbackList(CallbackListPtr *list) {
    for (int i = 0; i < registrySize; ++i) {
        if (callbackListRegistry[i] == list) {
            callbackListRegistry[i] = nullptr;
            return;
        }
    }
}

bool CreateCallbackList(CallbackListPtr *list) {
    auto *record = static_cast<CallbackListRec *>(ServerAlloc(sizeof(CallbackListRec)));
    if (record == nullptr) {
        return false;
    }
    record->funcs = kDefaultCallbackFuncs;
    record->inCallback = 0;
    record->deleted = false;
    record->numDeleted = 0;
    record->list = nullptr;
    *list = record;
    RegisterCallbackList(list);
    return true;
}

} // namespace

bool AddCallback(CallbackListPtr *list, CallbackProcPtr proc, void *data) {
    if (list == nullptr) {
        return false;
    }
    if (*list == nullptr && !CreateCallbackList(list)) {
        return false;
    }
    return (*list)->funcs.AddCallback(list, proc, data);
}

bool DeleteCallback(CallbackListPtr *list, CallbackProcPtr proc, void *data) {
    if (list == nullptr || *list == nullptr) {
        return false;
    }
    return (*list)->funcs.DeleteCallback(list, proc, data);
}

void CallCallbacks(CallbackListPtr *list, void *callData) {
    if (list == nullptr || *list == nullptr) {
        return;
    }
    (*list)->funcs.CallCallbacks(list, callData);
}

void DeleteCallbackList(CallbackListPtr *list) {
    if (list == nullptr || *list == nullptr) {
        return;
    }
    (*list)->funcs.DeleteCallbackList(list);
}

void InitCallbackManager() {
    for (int i = 0; i < registrySize; ++i) {
        CallbackListPtr *list = callbackListRegistry[i];
        if (list != nullptr && *list != nullptr) {
            (*list)->funcs.DeleteCallbackList(list);
        }
    }
    ServerFree(callbackListRegistry);
    callbackListRegistry = nullptr;
    registrySize = 0;
}

bool DefaultAddCallback(CallbackListPtr *list, CallbackProcPtr proc, void *data) {
    auto *callback = static_cast<CallbackRec *>(ServerAlloc(sizeof(CallbackRec)));
    if (callback == nullptr) {
        return false;
    }
    callback->proc = proc;
    callback->data = data;
    callback->deleted = false;
    callback->next = (*list)->list;
    (*list)->list = callback;
    return true;
}

bool DefaultDeleteCallback(CallbackListPtr *list, CallbackProcPtr proc, void *data) {
    CallbackListRec *record = *list;
    for (CallbackRec **link = &record->list; *link != nullptr; link = &(*link)->next) {
        CallbackRec *callback = *link;
        if (callback->deleted || callback->proc != proc || callback->data != data) {
            continue;
        }
        if (record->inCallback > 0) {
            callback->deleted = true;
            ++record->numDeleted;
        } else {
            *link = callback->next;
            ServerFree(callback);
        }
        return true;
    }
    return false;
}

void DefaultCallCallbacks(CallbackListPtr *list, void *callData) {
    CallbackListRec *record = *list;
    ++record->inCallback;
    // Callbacks are only unlinked once no call is in progress, so the walk stays valid. One
    // deleted by an earlier callback of this pass is skipped: its owner may have freed its data.
    for (CallbackRec *callback = record->list; callback != nullptr; callback = callback->next) {
        if (!callback->deleted) {
            callback->proc(list, callback->data, callData);
        }
    }
    --record->inCallback;
    if (record->inCallback > 0) {
        return;
    }
    if (record->deleted) {
        record->funcs.DeleteCallbackList(list);
        return;
    }
    if (record->numDeleted > 0) {
        (void)FreeDeletedEntries(&record->list);
        record->numDeleted = 0;
    }
}

void DefaultDeleteCallbackList(CallbackListPtr *list) {
    CallbackListRec *record = *list;
    if (record->inCallback > 0) {
        record->deleted = true;
        return;
    }
    UnregisterCallbackList(list);
    CallbackRec *callback = record->list;
    while (callback != nullptr) {
        CallbackRec *next = callback->next;
        ServerFree(callback);
        callback = next;
    }
    ServerFree(record);
    *list = nullptr;
}
