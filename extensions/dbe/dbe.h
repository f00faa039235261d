// DOUBLE-BUFFER: back buffers for windows. The protocol layer keeps per-screen and per-window
// records and the two resource types; a back end per screen holds the buffers themselves and
// is reached through the operations of the screen record.
#pragma once

#include <cstdint>

#include "core/client.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "wire/dbe_constants.h" // swap actions (DbeSwapUndefined ...)

struct GCRecord;
struct WindowRecord;

// One visual that can be double-buffered.
struct DbeVisualInfo {
    VisualID visual;
    int depth;
    int perflevel;
};

// One window of a SwapBuffers request.
struct DbeSwapInfo {
    WindowRecord *window;
    int swapAction;
};

struct BackBufferWindowPrivate;

struct BackBufferScreenPrivate {
    int maxAvailableSlot;        // back-end slots handed out on this screen
    unsigned *privPrivSizes;     // the size asked for each slot (maxAvailableSlot entries)
    unsigned winPrivPrivLen;     // a window record with all its slot areas, in bytes
    ResourceType dbeDrawableResType;
    ResourceType dbeWindowPrivResType;
    int dbeScreenPrivIndex;
    int dbeWindowPrivIndex;
    PositionWindowProc PositionWindow; // the procedure the back end wrapped
    WindowProc DestroyWindow;          // the procedure this layer wrapped

    // Filled by the protocol layer.
    bool (*SetUpBackground)(WindowRecord *window, GCRecord *gc);
    BackBufferWindowPrivate *(*AllocWindowRecord)(ScreenRec *screen);
    int (*AllocSlotIndex)();
    bool (*ReserveSlot)(ScreenRec *screen, int index, unsigned size);
    // Filled by the back end (null: none).
    bool (*GetVisualInfo)(ScreenRec *screen, int *count, DbeVisualInfo **visuals);
    int (*AllocBackBufferName)(WindowRecord *window, XID bufferId, int swapAction);
    int (*SwapBuffers)(ClientPtr client, int *count, DbeSwapInfo *list);
    void (*BeginIdiom)(ClientPtr client);
    void (*EndIdiom)(ClientPtr client);
    void (*WindowRecordDelete)(BackBufferWindowPrivate *record, XID id);
    void (*ResetScreen)(ScreenRec *screen);
    void (*ValidateBuffer)(WindowRecord *window, XID id, bool dstBuffer);

    void *backEndPrivate;
};

struct BackBufferWindowPrivate {
    WindowRecord *window;
    std::uint8_t swapAction; // the last one given
    std::uint16_t width;     // the buffers' size
    std::uint16_t height;
    std::int16_t x; // the window's position when the buffers were last sized
    std::int16_t y;
    int nBufferIDs;
    int maxAvailableIDs;
    XID *IDs; // initIDs, or an array of its own once grown; free entries are 0
    XID initIDs[2];
    void **devPrivates; // one per back-end slot: its area in this allocation, or null
};

// Registers DOUBLE-BUFFER (0 events, 1 error) when a screen can double-buffer.
void DbeExtensionInit();

// The records of a screen and of a window (null when none).
[[nodiscard]] BackBufferScreenPrivate *DbeScreenPrivate(ScreenRec *screen);
[[nodiscard]] BackBufferWindowPrivate *DbeWindowPrivate(WindowRecord *window);
