// The screen registry and the screen record.
//
// A screen is made per generation by AddScreen (called from the device layer's InitOutput),
// which calls the device layer's screen-init procedure to fill the record's data fields and
// every procedure slot. The slots are in the record's fixed order; backing store and the
// double-buffer extension wrap some of them. Screens are freed at the end of each generation.
#pragma once

#include <cstddef>
#include <cstdint>

#include <winsock.h> // timeval: Winsock's, the wait's time-out type

#include "core/client.h"
#include "core/geometry.h"
#include "core/regions/region.h"
#include "wire/xproto_constants.h" // backing-store support (NotUseful ...)

struct ScreenRec;
struct ColormapRecord;
struct CursorRecord;
struct FontRecord;
struct PixmapRecord;

using Pixel = std::uint32_t;
using VisualID = std::uint32_t;

// One visual of a screen (the colormap code's view of it).
struct Visual {
    VisualID vid;
    std::int16_t visualClass; // StaticGray 0 ... DirectColor 5
    std::int16_t bitsPerRGBValue;
    std::int16_t ColormapEntries;
    std::int16_t nplanes;
    std::uint32_t redMask;
    std::uint32_t greenMask;
    std::uint32_t blueMask;
    std::uint32_t offsetRed;
    std::uint32_t offsetGreen;
    std::uint32_t offsetBlue;
};

// One allowed depth of a screen with the ids of its visuals (numVids entries; null when 0).
struct Depth {
    std::uint8_t depth;
    std::int16_t numVids;
    VisualID *vids;
};

// Values of ScreenRec::backingStoreSupport and saveUnderSupport: the protocol's backing-store
// values (NotUseful, WhenMapped, Always) and one more. The core emulates save-unders with
// backing store when saveUnderSupport is SaveUnderThroughBackingStore.
constexpr std::uint8_t SaveUnderThroughBackingStore = 0x40;

// Scratch GCs per screen (one of depth 1, one per other supported depth).
constexpr int MAXFORMATS = 8;
constexpr int MAXSCRATCHGCS = MAXFORMATS + 1;

// Procedure slots, in the record's order. Results "bool" are the device layer's success.
using CloseScreenProc = bool (*)(int index, ScreenRec *screen);
// sizeClass: 0 cursor, 1 tile, 2 stipple; width and height are adjusted in place.
using QueryBestSizeProc = void (*)(int sizeClass, std::uint16_t *width, std::uint16_t *height,
                                   ScreenRec *screen);
using SaveScreenProc = bool (*)(ScreenRec *screen, int on);
// format 1 XYPixmap (the single plane of planeMask) or 2 ZPixmap; rows padded to 32 bits.
// A null destination writes the rows straight to RequestingClient.
using GetImageProc = void (*)(DrawableHeader *drawable, int x, int y, int width, int height,
                              unsigned format, std::uint32_t planeMask, std::uint8_t *destination);
using GetSpansProc = void (*)(DrawableHeader *drawable, int maxWidth, xPoint *points, int *widths,
                              int count, std::uint8_t *destination);
using PointerIgnoreBoxProc = void (*)(ScreenRec *screen, Box *box);
using PrepareSourceDrawableProc = void (*)(DrawableHeader *drawable);
using WindowProc = bool (*)(WindowRecord *window);
using PositionWindowProc = bool (*)(WindowRecord *window, int x, int y);
using ChangeWindowAttributesProc = bool (*)(WindowRecord *window, std::uint32_t mask);
// kind: other 0, stack 1, move 2, unmap 3, map 4.
using ValidateTreeProc = int (*)(WindowRecord *parent, WindowRecord *child, int kind);
using PostValidateTreeProc = void (*)(WindowRecord *parent, WindowRecord *child, int kind);
// region (screen coordinates) is painted and reported, otherExposed only reported; either may be
// null.
using WindowExposuresProc = void (*)(WindowRecord *window, Region *region, Region *otherExposed);
// what: 0 background, 1 border; region in screen coordinates.
using PaintWindowProc = void (*)(WindowRecord *window, Region *region, int what);
using CopyWindowProc = void (*)(WindowRecord *window, xPoint oldOrigin, Region *oldRegion);
using ClearToBackgroundProc = void (*)(WindowRecord *window, int x, int y, int width, int height,
                                       bool generateExposures);
using ClipNotifyProc = void (*)(WindowRecord *window, int dx, int dy);
// A pixmap with one reference (contents undefined), or null.
using CreatePixmapProc = PixmapRecord *(*)(ScreenRec *screen, int width, int height, int depth);
using DestroyPixmapProc = bool (*)(PixmapRecord *pixmap);
using SaveObscuredAreasProc = void (*)(WindowRecord *window, Region *obscured, int dx, int dy);
// Returns the region still to be exposed (the given one or a new one), screen coordinates.
using RestoreAreasProc = Region *(*)(WindowRecord *window, Region *exposed);
using ExposeFromBackingStoreProc = void (*)(WindowRecord *source, DrawableHeader *destination,
                                            GCRecord *gc, Region *exposed, int sourceX, int sourceY,
                                            int destinationX, int destinationY,
                                            std::uint32_t plane);
// Regions returned are in screen coordinates, or null.
using TranslateBackingStoreProc = Region *(*)(WindowRecord *window, int dx, int dy, Region *oldClip,
                                              int oldX, int oldY);
using ClearBackingStoreProc = Region *(*)(WindowRecord *window, int x, int y, int width, int height,
                                          bool generateExposures);
using BackingStoreGuaranteeProc = void (*)(WindowRecord *window, GCRecord *gc, int guarantee);
using FontProc = bool (*)(ScreenRec *screen, FontRecord *font);
using ConstrainCursorProc = void (*)(ScreenRec *screen, Box *box);
using CursorLimitsProc = void (*)(ScreenRec *screen, CursorRecord *cursor, Box *hotSpotLimits,
                                  Box *physicalLimits);
using CursorProc = bool (*)(ScreenRec *screen, CursorRecord *cursor);
using RecolorCursorProc = void (*)(ScreenRec *screen, CursorRecord *cursor, bool displayed);
using SetCursorPositionProc = bool (*)(ScreenRec *screen, int x, int y, bool generateEvent);
using CreateGCProc = bool (*)(GCRecord *gc);
using ColormapProc = bool (*)(ColormapRecord *colormap);
using DestroyColormapProc = void (*)(ColormapRecord *colormap);
using InstallColormapProc = void (*)(ColormapRecord *colormap);
using ListInstalledColormapsProc = int (*)(ScreenRec *screen, XID *ids);
struct ColorItem;
using StoreColorsProc = void (*)(ColormapRecord *colormap, int count, ColorItem *items);
using ResolveColorProc = void (*)(std::uint16_t *red, std::uint16_t *green, std::uint16_t *blue,
                                  Visual *visual);
using BitmapToRegionProc = Region *(*)(PixmapRecord *bitmap);
using SendGraphicsExposeProc = void (*)(ClientPtr client, Region *region, XID drawable, int major,
                                        int minor);
// Called before the wait blocks: (screen index, the screen's blockData, reference to the wait
// time-out (null: none; a handler may lower it), the socket set the wait will read).
using ScreenBlockHandlerProc = void (*)(int index, void *blockData, timeval **timeout,
                                        void *readMask);
// Called after the wait returned: (screen index, wakeupData, the wait's result, the ready set).
using ScreenWakeupHandlerProc = void (*)(int index, void *wakeupData, int result, void *readMask);
using CreateScreenResourcesProc = bool (*)(ScreenRec *screen);
// The window-tree slots of the generic drawing layer.
using MarkWindowProc = void (*)(WindowRecord *window);
using MarkOverlappedWindowsProc = bool (*)(WindowRecord *window, WindowRecord *first,
                                           WindowRecord **layerResult);
using ChangeSaveUnderProc = bool (*)(WindowRecord *window, WindowRecord *firstChanged);
using PostChangeSaveUnderProc = void (*)(WindowRecord *window, WindowRecord *firstChanged);
using MoveWindowProc = void (*)(WindowRecord *window, int x, int y, WindowRecord *nextSibling,
                                int kind);
using ResizeWindowProc = void (*)(WindowRecord *window, int x, int y, unsigned width,
                                  unsigned height, WindowRecord *nextSibling);
using FirstLayerChildProc = WindowRecord *(*)(WindowRecord *window);
using HandleExposuresProc = void (*)(WindowRecord *window);
using ReparentWindowProc = void (*)(WindowRecord *window, WindowRecord *oldParent);
using SetShapeProc = void (*)(WindowRecord *window);
using ChangeBorderWidthProc = void (*)(WindowRecord *window, unsigned width);
using MarkUnrealizedWindowProc = void (*)(WindowRecord *window, WindowRecord *topWindow,
                                          bool fromConfigure);

struct ScreenRec {
    int index;           // position in ScreenInfo.screens
    std::uint32_t myNum; // the device layer's identifier; the core does not use it
    std::int16_t width;  // pixels
    std::int16_t height;
    std::int16_t mmWidth; // millimetres
    std::int16_t mmHeight;
    std::int16_t numDepths; // entries of allowedDepths
    std::uint8_t rootDepth;
    Depth *allowedDepths; // the device layer's array
    VisualID rootVisual;
    XID defaultColormap; // id of the screen's default colormap
    std::int16_t minInstalledCmaps;
    std::int16_t maxInstalledCmaps;
    std::uint8_t backingStoreSupport; // NotUseful, WhenMapped or Always
    std::uint8_t saveUnderSupport;    // NotUseful, 1, or SaveUnderThroughBackingStore
    Pixel whitePixel;
    Pixel blackPixel;
    std::uint32_t scratchGCFlags;        // one bit per free scratch GC slot
    GCRecord *scratchGCs[MAXSCRATCHGCS]; // the scratch GC pool
    PixmapRecord *defaultStipple;
    void *devPrivate; // the device layer's screen state
    std::int16_t numVisuals;
    Visual *visuals; // numVisuals records, the device layer's array
    // Window and GC private slots: the length of the sizes arrays (one more than the highest
    // index sized on this screen), the bytes each index asked for, and the size of a record
    // with all its privates (starting at the bare record's size, set by AddScreen).
    int windowPrivateCount;
    unsigned *windowPrivateSizes; // ServerAlloc'd; null while the count is 0
    std::size_t totalWindowSize;
    int gcPrivateCount;
    unsigned *gcPrivateSizes; // ServerAlloc'd; null while the count is 0
    std::size_t totalGCSize;

    // Procedure slots, filled by the device layer's screen-init procedure.
    CloseScreenProc CloseScreen;
    QueryBestSizeProc QueryBestSize;
    SaveScreenProc SaveScreen;
    GetImageProc GetImage;
    GetSpansProc GetSpans;
    PointerIgnoreBoxProc PointerIgnoreBox;
    PrepareSourceDrawableProc PrepareSourceDrawable;
    WindowProc ScreenCreateWindow;
    WindowProc ScreenDestroyWindow;
    PositionWindowProc PositionWindow;
    ChangeWindowAttributesProc ScreenChangeWindowAttributes;
    WindowProc RealizeWindow;
    WindowProc UnrealizeWindow;
    ValidateTreeProc ValidateTree;
    PostValidateTreeProc PostValidateTree;
    WindowExposuresProc WindowExposures;
    PaintWindowProc PaintWindowBackground;
    PaintWindowProc PaintWindowBorder;
    CopyWindowProc CopyWindow;
    ClearToBackgroundProc ClearToBackground;
    ClipNotifyProc ClipNotify; // cleared by AddScreen
    CreatePixmapProc CreatePixmap;
    DestroyPixmapProc DestroyPixmap;
    SaveObscuredAreasProc SaveObscuredAreas;
    RestoreAreasProc RestoreAreas;
    ExposeFromBackingStoreProc ExposeFromBackingStore;
    TranslateBackingStoreProc TranslateBackingStore;
    ClearBackingStoreProc ClearBackingStore;
    BackingStoreGuaranteeProc BackingStoreGuarantee;
    FontProc RealizeFont;
    FontProc UnrealizeFont;
    ConstrainCursorProc ConstrainCursor;
    CursorLimitsProc CursorLimits;
    CursorProc DisplayCursor;
    CursorProc RealizeCursor;
    CursorProc UnrealizeCursor;
    RecolorCursorProc RecolorCursor;
    SetCursorPositionProc SetCursorPosition;
    CreateGCProc ScreenCreateGC;
    ColormapProc ScreenCreateColormap;
    DestroyColormapProc DestroyColormap;
    InstallColormapProc InstallColormap;
    InstallColormapProc UninstallColormap;
    ListInstalledColormapsProc ListInstalledColormaps;
    StoreColorsProc ScreenStoreColors;
    ResolveColorProc ResolveColor;
    // The eighteen region operations (the region arithmetic's own functions).
    decltype(&RegionNew) RegionCreate;
    decltype(&RegionInitInPlace) RegionInit;
    decltype(&RegionCopyFrom) RegionCopy;
    decltype(&RegionFree) RegionDestroy;
    decltype(&RegionUninit) RegionUninitialize;
    decltype(&RegionIntersection) Intersect;
    decltype(&RegionUnion) Union;
    decltype(&RegionSubtraction) Subtract;
    decltype(&RegionInverse) Inverse;
    decltype(&RegionResetToBox) RegionReset;
    decltype(&RegionTranslateClamped) TranslateRegion;
    decltype(&RegionContainsRect) RectIn;
    decltype(&RegionPointIn) PointInRegion;
    decltype(&RegionNotEmpty) RegionNotEmptyProc;
    decltype(&RegionMakeEmpty) RegionEmpty;
    decltype(&RegionExtents) RegionExtentsProc;
    decltype(&RegionAppendBoxes) RegionAppend;
    decltype(&RegionValidateBoxes) RegionValidate;
    BitmapToRegionProc BitmapToRegion;
    decltype(&RegionFromRectangles) RectsToRegion;
    SendGraphicsExposeProc SendGraphicsExpose;
    ScreenBlockHandlerProc ScreenBlockHandler;   // null: none
    ScreenWakeupHandlerProc ScreenWakeupHandler; // null: none

    void *blockData;
    void *wakeupData;
    void **devPrivates; // screen private slots, one per screen private index
    CreateScreenResourcesProc CreateScreenResources; // null: none (cleared by AddScreen)
    void (*unusedProc)();                            // nothing sets or calls it
    // A cached pixmap header: emptied at start-up, released at reset; nothing else fills it.
    PixmapRecord *ScratchPixmapSlot;

    MarkWindowProc MarkWindow;
    MarkOverlappedWindowsProc MarkOverlappedWindows;
    ChangeSaveUnderProc ChangeSaveUnder;
    PostChangeSaveUnderProc PostChangeSaveUnder;
    MoveWindowProc ScreenMoveWindow;
    ResizeWindowProc ResizeWindow;
    FirstLayerChildProc FirstLayerChild;
    HandleExposuresProc HandleExposures;
    ReparentWindowProc ScreenReparentWindow;
    SetShapeProc SetShape;
    ChangeBorderWidthProc ChangeBorderWidth;
    MarkUnrealizedWindowProc MarkUnrealizedWindow;
};

// One pixmap format of the connection set-up.
struct PixmapFormatRec {
    std::uint8_t depth;
    std::uint8_t bitsPerPixel;
    std::uint8_t scanlinePad;
};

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

// The root window of each screen (null until CreateRootWindow fills it); allocated by
// ServerMain for each generation.
extern WindowRecord **RootWindowTable;
// Generations run so far: 0 before the first, then 1, 2, ...
extern unsigned long ServerGeneration;

// Row sizes of pixmaps per depth (1 to 32): a row of width pixels of depth d takes
// ((width + padRoundUp) >> padPixelsLog2) << padBytesLog2 bytes. Filled from the pixmap
// formats by AddScreen, and for depth 1 by ServerMain before any screen exists.
struct PaddingInfo {
    int padRoundUp;    // pixels per pad unit minus 1
    int padPixelsLog2; // log2 of the pixels per pad unit
    int padBytesLog2;  // log2 of the bytes per pad unit
    int bitsPerPixel;  // of the depth's pixmap format
    int scanlinePad;   // bits
};
extern PaddingInfo PixmapPadTable[33];

// Fills the depth's entry from a pixmap format (bits per pixel 1, 4, 8, 16, 24 or 32; scanline
// pad 8, 16, 32 or 64).
void SetPixmapPadding(int depth, int bitsPerPixel, int scanlinePad);
// The bytes of one row of width pixels of the depth. 24 bits per pixel is not a power of two:
// such rows are computed from the bits (the table's shifts only suit the other sizes).
[[nodiscard]] std::uint64_t PixmapBytePad(std::uint64_t width, int depth);

// The device layer's screen-init procedure: fills the record; false when the screen cannot be
// used.
using ScreenInitProc = bool (*)(int index, ScreenRec *screen, int argc, char **argv);

// Adds a screen: allocates the record and its private array, records the pixmap formats'
// paddings, and runs init. The new index, or -1 (three screens already, no memory, or init
// failed); a failure leaves no screen behind.
[[nodiscard]] int AddScreen(ScreenInitProc init, int argc, char **argv);
// Frees the screen's private-size arrays, its private array and the record.
void FreeScreen(ScreenRec *screen);
// Empties the screen's scratch pixmap slot. Always true.
[[nodiscard]] bool CreateScratchPixmapsForScreen(int index);
// Releases the header in the screen's scratch pixmap slot, if any.
void FreeScratchPixmapsForScreen(int index);
// The root window of the screen (once per screen and generation, from ServerMain): the window
// record with its attributes, entered in RootWindowTable and the resource database. False when
// it cannot be made.
[[nodiscard]] bool CreateRootWindow(ScreenRec *screen);
