// Backing store: a window with backing store keeps its whole contents in an off-screen pixmap.
// Every drawing operation through a GC validated for the window is applied to the pixmap as
// well (drawing/backing_store_gc.cpp), exposed parts are restored from it, and GetImage and
// copies read hidden parts from it. The screen cannot tell which parts another Windows window
// hides, so nothing is ever saved from the screen as it becomes obscured.
#pragma once

#include <cstdint>

#include "core/regions/region.h"
#include "core/windows/window.h"

struct DrawableHeader;
struct GCFuncs;
struct GCOps;
struct GCRecord;
struct PixmapRecord;
struct ScreenRec;
struct xPoint;

// The device's copies between a window and its backing pixmap: (pixmap, region, x, y, window).
// Save takes the region in pixmap coordinates, restore in screen coordinates; (x, y) is where
// the pixmap's (0, 0) lies on the screen. Only restore is called.
using BackingStoreAreasProc = void (*)(PixmapRecord *pixmap, Region *region, int x, int y,
                                       WindowRecord *window);
struct BackingStoreProcs {
    BackingStoreAreasProc SaveAreas;
    BackingStoreAreasProc RestoreAreas;
    void (*SetClipmaskRgn)(); // the three further slots stay empty on this device
    void (*GetImagePixmap)();
    void (*GetSpansPixmap)();
};

// BackingStoreWindowRecord::status.
constexpr std::uint8_t StatusNoPixmap = 1;
constexpr std::uint8_t StatusVirtual = 2;
constexpr std::uint8_t StatusVDirty = 3;
constexpr std::uint8_t StatusBadAlloc = 4;
constexpr std::uint8_t StatusContents = 5;

// The window's backing store (WindowRecord::backStorage).
struct BackingStoreWindowRecord {
    PixmapRecord *pBackingPixmap; // null until needed
    std::int16_t x;               // where the pixmap's (0, 0) lies in window coordinates
    std::int16_t y;
    Region SavedRegion; // window-relative: the part whose contents the record stands for
    std::uint8_t viewable;
    std::uint8_t status;
    std::uint8_t backgroundState; // as WindowRecord::backgroundState
    union {
        std::uint32_t pixel;
        PixmapRecord *pixmap; // a counted reference
    } background;
};

// One per screen with backing store, in its screen private slot.
struct BackingStoreScreenRecord {
    bool (*CloseScreen)(int index, ScreenRec *screen);
    void (*GetImage)(DrawableHeader *drawable, int x, int y, int width, int height, unsigned format,
                     std::uint32_t planeMask, std::uint8_t *destination);
    void (*GetSpans)(DrawableHeader *drawable, int maxWidth, xPoint *points, int *widths, int count,
                     std::uint8_t *destination);
    bool (*ChangeWindowAttributes)(WindowRecord *window, std::uint32_t mask);
    bool (*CreateGC)(GCRecord *gc);
    bool (*DestroyWindow)(WindowRecord *window);
    BackingStoreProcs procs;
};

// Installs backing store on the screen: wraps six screen procedures and fills the six
// backing-store slots. A failed allocation leaves backing store off for the screen.
void miInitializeBackingStore(ScreenRec *screen, const BackingStoreProcs *procs);

// The screen's record, or null when backing store is off for it.
[[nodiscard]] BackingStoreScreenRecord *BackingScreenRecord(ScreenRec *screen);
// The GC private index the GC wrappers keep their state in (-1 before set-up).
[[nodiscard]] int BackingGCPrivateIndex();

// Makes the window's backing pixmap when missing and clears the box (window coordinates; null:
// the saved region's extents) to the background. The status becomes contents, or allocation
// failed when no pixmap could be made.
void CreateBackingPixmap(WindowRecord *window, const Box *box);
// Gives the window a backing-store record when its attributes ask for one.
void AllocateWindowBackingStore(WindowRecord *window);
void FreeWindowBackingStore(WindowRecord *window);

// The six backing-store slots.
void miBSSaveDoomedAreas(WindowRecord *window, Region *obscured, int dx, int dy);
[[nodiscard]] Region *miBSRestoreAreas(WindowRecord *window, Region *exposed);
void miBSExposeCopy(WindowRecord *source, DrawableHeader *destination, GCRecord *gc,
                    Region *exposed, int sourceX, int sourceY, int destinationX, int destinationY,
                    std::uint32_t plane);
[[nodiscard]] Region *miBSTranslateBackingStore(WindowRecord *window, int dx, int dy,
                                                Region *oldClip, int oldX, int oldY);
[[nodiscard]] Region *miBSClearBackingStore(WindowRecord *window, int x, int y, int width,
                                            int height, bool generateExposures);
void miBSDrawGuarantee(WindowRecord *window, GCRecord *gc, int guarantee);

// GC wrappers (drawing/backing_store_gc.cpp).
// Guarantee values of miBSDrawGuarantee.
constexpr int GuaranteeNothing = 0;
constexpr int GuaranteeVisBack = 1;
// Puts the deferred functions on a new GC, remembering its own.
void miBSInstallDeferredGC(GCRecord *gc);
// Gives the GC its full wrappers and record; false (GC unchanged) when memory fails.
[[nodiscard]] bool miBSCreateGCPrivate(GCRecord *gc);
// Whether the GC carries the full wrappers (for tests and the drawing guarantee).
[[nodiscard]] bool miBSGCIsWrapped(const GCRecord *gc);
// The GC's backing GC, or null.
[[nodiscard]] GCRecord *miBSBackingGC(const GCRecord *gc);

inline BackingStoreWindowRecord *BackingRecord(const WindowRecord *window) {
    return static_cast<BackingStoreWindowRecord *>(window->backStorage);
}
