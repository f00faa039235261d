// Callback lists: code that raises an event of the server calls whoever registered for it.
//
// A list is reached through a list variable (a CallbackListPtr that stays null until the first
// AddCallback); the operations take the variable's address. Callbacks may add and delete
// callbacks, or delete their own list, while the list is being called: deletions wait until
// the outermost call ends, a callback deleted meanwhile is not called again, and callbacks
// added meanwhile (they go in front) are not called in the running pass.
#pragma once

struct CallbackListRec;
using CallbackListPtr = CallbackListRec *;

// Called with (the list variable, the data given at registration, the caller's call data).
using CallbackProcPtr = void (*)(CallbackListPtr *list, void *data, void *callData);

struct CallbackRec {
    CallbackProcPtr proc;
    void *data;
    bool deleted; // deleted during a call; unlinked when it ends
    CallbackRec *next;
};

// A list's operations, copied from the default table when the list is made.
struct CallbackFuncsRec {
    bool (*AddCallback)(CallbackListPtr *list, CallbackProcPtr proc, void *data);
    bool (*DeleteCallback)(CallbackListPtr *list, CallbackProcPtr proc, void *data);
    void (*CallCallbacks)(CallbackListPtr *list, void *callData);
    void (*DeleteCallbackList)(CallbackListPtr *list);
};

struct CallbackListRec {
    CallbackFuncsRec funcs;
    int inCallback;    // calls of this list in progress
    bool deleted;      // the list is deleted when the outermost call ends
    int numDeleted;    // callbacks marked deleted
    CallbackRec *list; // most recently added first
};

// The lists of the server; each is null until something registers.
extern CallbackListPtr ClientStateCallback;
extern CallbackListPtr ServerGrabCallback;
extern CallbackListPtr EventCallback;
extern CallbackListPtr DeviceEventCallback;
extern CallbackListPtr ReplyCallback;
extern CallbackListPtr FlushCallback;
extern CallbackListPtr SkippedRequestsCallback;

// Adds (proc, data) to the list, making the list on first use. False when list is null or the
// list cannot be made. The same pair may be added more than once.
[[nodiscard]] bool AddCallback(CallbackListPtr *list, CallbackProcPtr proc, void *data);
// Deletes the first live callback with (proc, data): the list's delete result, or false when
// there is no list.
bool DeleteCallback(CallbackListPtr *list, CallbackProcPtr proc, void *data);
// Calls the list's callbacks with callData; nothing when there is no list.
void CallCallbacks(CallbackListPtr *list, void *callData);
// Frees the list and its callbacks and nulls the variable (deferred while it is being called).
void DeleteCallbackList(CallbackListPtr *list);
// At each generation: deletes every list made so far and empties the registry.
void InitCallbackManager();

// The default operations.
bool DefaultAddCallback(CallbackListPtr *list, CallbackProcPtr proc, void *data);
bool DefaultDeleteCallback(CallbackListPtr *list, CallbackProcPtr proc, void *data);
void DefaultCallCallbacks(CallbackListPtr *list, void *callData);
void DefaultDeleteCallbackList(CallbackListPtr *list);
