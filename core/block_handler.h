// Block and wakeup handlers: pairs of procedures run around each wait for input.
#pragma once

#include <winsock.h> // timeval: Winsock's, the wait's time-out type

// Before the wait blocks: (data, reference to the wait time-out (null: none; the handler may
// lower it, see ShortenWaitTime), the socket set the wait will read).
using BlockHandlerProcPtr = void (*)(void *data, timeval **timeout, void *readMask);
// After the wait returned: (data, the wait's result, the sockets found ready).
using WakeupHandlerProcPtr = void (*)(void *data, int result, void *readMask);

struct BlockHandlerRec {
    BlockHandlerProcPtr BlockHandler;
    WakeupHandlerProcPtr WakeupHandler;
    void *blockData;
    bool deleted; // removed while handlers were running
};

// Appends a pair (the same pair may be registered twice: two entries). False when the list
// cannot grow.
[[nodiscard]] bool RegisterBlockAndWakeupHandlers(BlockHandlerProcPtr blockHandler,
                                                  WakeupHandlerProcPtr wakeupHandler, void *data);
// Removes the first entry with all three values. While handlers are running the entry is only
// marked: it is not called again and is removed when the running pass ends.
void RemoveBlockAndWakeupHandlers(BlockHandlerProcPtr blockHandler,
                                  WakeupHandlerProcPtr wakeupHandler, void *data);

// Called by the wait before it blocks: each screen's ScreenBlockHandler in index order, then
// the registered block handlers in registration order.
void BlockHandler(timeval **timeout, void *readMask);
// Called by the wait after it returned: the registered wakeup handlers from the last
// registered to the first, then each screen's ScreenWakeupHandler in index order.
void WakeupHandler(int result, void *readMask);

// Empties the list (at each generation; extensions and the OS layer register again).
void InitBlockAndWakeupHandlers();
