#include "core/block_handler.h"

#include "core/screen.h"
#include "os/alloc.h"

namespace {

// BlockHandlerList, grown by one entry per registration.
BlockHandlerRec *handlers = nullptr;
int numHandlers = 0;
int inHandler = 0;           // passes in progress
bool handlerDeleted = false; // an entry was marked during a pass

// Drops the marked entries once no pass is running (indices must stay put during a pass).
void PurgeDeletedHandlers() {
    if (inHandler > 0 || !handlerDeleted) {
        return;
    }
    int kept = 0;
    for (int i = 0; i < numHandlers; ++i) {
        if (!handlers[i].deleted) {
            handlers[kept++] = handlers[i];
        }
    }
    numHandlers = kept;
    handlerDeleted = false;
}

} // namespace

bool RegisterBlockAndWakeupHandlers(BlockHandlerProcPtr blockHandler,
                                    WakeupHandlerProcPtr wakeupHandler, void *data) {
    long bytes = static_cast<long>(numHandlers + 1) * static_cast<long>(sizeof(BlockHandlerRec));
    void *grown = ServerRealloc(handlers, bytes);
    if (grown == nullptr) {
        return false;
    }
    handlers = static_cast<BlockHandlerRec *>(grown);
    handlers[numHandlers++] = {blockHandler, wakeupHandler, data, false};
    return true;
}

void RemoveBlockAndWakeupHandlers(BlockHandlerProcPtr blockHandler,
                                  WakeupHandlerProcPtr wakeupHandler, void *data) {
    for (int i = 0; i < numHandlers; ++i) {
        BlockHandlerRec &entry = handlers[i];
        if (entry.deleted || entry.BlockHandler != blockHandler ||
            entry.WakeupHandler != wakeupHandler || entry.blockData != data) {
            continue;
        }
        if (inHandler > 0) {
            entry.deleted = true;
            handlerDeleted = true;
        } else {
            for (int j = i + 1; j < numHandlers; ++j) {
                handlers[j - 1] = handlers[j];
            }
            --numHandlers;
        }
        return;
    }
}

void BlockHandler(timeval **timeout, void *readMask) {
    ++inHandler;
    for (int i = 0; i < ScreenInfo.numScreens; ++i) {
        ScreenRec *screen = ScreenInfo.screens[i];
        if (screen->ScreenBlockHandler != nullptr) {
            screen->ScreenBlockHandler(i, screen->blockData, timeout, readMask);
        }
    }
    // Entries registered during the pass wait for the next one. The list may move when it
    // grows, so it is indexed afresh for each entry.
    int count = numHandlers;
    for (int i = 0; i < count; ++i) {
        if (!handlers[i].deleted) {
            handlers[i].BlockHandler(handlers[i].blockData, timeout, readMask);
        }
    }
    --inHandler;
    PurgeDeletedHandlers();
}

void WakeupHandler(int result, void *readMask) {
    ++inHandler;
    for (int i = numHandlers - 1; i >= 0; --i) {
        if (!handlers[i].deleted) {
            handlers[i].WakeupHandler(handlers[i].blockData, result, readMask);
        }
    }
    for (int i = 0; i < ScreenInfo.numScreens; ++i) {
        ScreenRec *screen = ScreenInfo.screens[i];
        if (screen->ScreenWakeupHandler != nullptr) {
            screen->ScreenWakeupHandler(i, screen->wakeupData, result, readMask);
        }
    }
    --inHandler;
    PurgeDeletedHandlers();
}

void InitBlockAndWakeupHandlers() {
    ServerFree(handlers);
    handlers = nullptr;
    numHandlers = 0;
    inHandler = 0;
    handlerDeleted = false;
}
