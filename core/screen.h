// The screen registry and the screen record.
//
// Later work fills in the rest of ScreenRec (sizes, depths and visuals, the procedure slots)
// at its place in the record's order; the fields here are those the core utilities use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/client.h"

struct ScreenRec;
struct timeval;

// Called before the wait blocks: (screen index, the screen's blockData, reference to the wait
// time-out (null: none; a handler may lower it), the socket set the wait will read).
using ScreenBlockHandlerProc = void (*)(int index, void *blockData, timeval **timeout,
                                        void *readMask);
// Called after the wait returned: (screen index, wakeupData, the wait's result, the ready set).
using ScreenWakeupHandlerProc = void (*)(int index, void *wakeupData, int result, void *readMask);

struct ScreenRec {
    int index;           // position in ScreenInfo.screens
    XID defaultColormap; // id of the screen's default colormap
    // Window and GC private slots: the length of the sizes arrays (one more than the highest
    // index sized on this screen), the bytes each index asked for, and the size of a record
    // with all its privates (starting at the bare record's size, set by AddScreen).
    int windowPrivateCount;
    unsigned *windowPrivateSizes; // ServerAlloc'd; null while the count is 0
    std::size_t totalWindowSize;
    int gcPrivateCount;
    unsigned *gcPrivateSizes; // ServerAlloc'd; null while the count is 0
    std::size_t totalGCSize;
    ScreenBlockHandlerProc ScreenBlockHandler;   // null: none
    ScreenWakeupHandlerProc ScreenWakeupHandler; // null: none
    void *blockData;
    void *wakeupData;
    void **devPrivates; // screen private slots, one per screen private index
};

// One pixmap format of the connection set-up.
struct PixmapFormatRec {
    std::uint8_t depth;
    std::uint8_t bitsPerPixel;
    std::uint8_t scanlinePad;
};

constexpr int MAXFORMATS = 8;

struct ScreenInfoRec {
    int imageByteOrder;     // 0 least significant byte first, 1 most
    int bitmapScanlineUnit; // 8, 16 or 32
    int bitmapScanlinePad;  // 8, 16 or 32
    int bitmapBitOrder;     // 0 least significant bit first, 1 most
    int numPixmapFormats;   // 0 to MAXFORMATS
    PixmapFormatRec formats[MAXFORMATS];
    int arraySize;                  // MAXSCREENS
    int numScreens;                 // screens added so far
    ScreenRec *screens[MAXSCREENS]; // in index order; the first numScreens are set
};

// The screens of the current generation.
extern ScreenInfoRec ScreenInfo;
