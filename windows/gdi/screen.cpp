// The device layer's screen: the display's depth and visuals, the X screen's sizes, the
// procedure table, and the ends of the device layer.
#include "windows/gdi/screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <qlmcfg.h>
#include <windows.h>

#include "core/client.h"
#include "core/colormaps/color_alloc.h"
#include "core/colormaps/colormap.h"
#include "core/colormaps/colormap_ops.h"
#include "core/fonts/font_path.h"
#include "core/gc/gc.h"
#include "core/input/input_device.h"
#include "core/input/sprite.h"
#include "core/protocol/extension.h"
#include "core/protocol/x_errors.h"
#include "core/regions/region.h"
#include "core/resources/privates.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/server_main.h"
#include "core/windows/property.h"
#include "drawing/backing_store.h"
#include "drawing/event_queue.h"
#include "drawing/mi_window.h"
#include "os/alloc.h"
#include "os/color_db.h"
#include "os/log.h"
#include "os/options.h"
#include "windows/gdi/bitmap_region.h"
#include "windows/gdi/colormap.h"
#include "windows/gdi/cursor.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/gc.h"
#include "windows/gdi/gc_private.h"
#include "windows/gdi/image.h"
#include "windows/gdi/pixmap.h"
#include "windows/gdi/spans.h"
#include "windows/gdi/window_paint.h"
#include "windows/host/keyboard_device.h"
#include "windows/host/local_bridge.h"
#include "windows/host/log_file.h"
#include "windows/host/main_window.h"
#include "windows/host/network.h"
#include "windows/host/pointer_device.h"
#include "windows/host/trace.h"
#include "windows/host/window_manager.h"
#include "windows/host/winmain.h"
#include "windows/host/x_windows.h"

GdiScreenState gdiScreen = {};

bool SingleWindowOption = false;
bool MultiWindowOption = false;
bool NoTitleOption = false;
bool TitleOption = false;
bool NoPerfOption = false;

namespace {

constexpr int kVisualClassCount = 6;

// The six visual templates in class order; ScreenInit writes their colormap entries and
// planes for the display's depth. TrueColor and DirectColor pixels are COLORREFs: red in the
// low byte.
Visual visualTemplates[kVisualClassCount] = {
    {0, StaticGray,  8, 0, 0, 0,        0,        0,        0, 0, 0 },
    {0, GrayScale,   8, 0, 0, 0,        0,        0,        0, 0, 0 },
    {0, StaticColor, 8, 0, 0, 0,        0,        0,        0, 0, 0 },
    {0, PseudoColor, 8, 0, 0, 0,        0,        0,        0, 0, 0 },
    {0, TrueColor,   8, 0, 0, 0x0000FF, 0x00FF00, 0xFF0000, 0, 8, 16},
    {0, DirectColor, 8, 0, 0, 0x0000FF, 0x00FF00, 0xFF0000, 0, 8, 16},
};

// The one screen's visuals (default first), their ids, and its depths. The screen record
// points into these; they are rewritten at each generation.
Visual screenVisuals[kVisualClassCount];
VisualID screenVisualIds[kVisualClassCount];
Depth screenDepths[2];

// The display's depth as X sees it: PLANES x BITSPIXEL up to 8 as it is, up to 24 as 24,
// above as 32; 1 when no DC can be had.
int DisplayDepth() {
    // Before ScreenInit turns caching on, the cache hands out a plain GetDC.
    HWND desktop = GetDesktopWindow();
    HDC dc = GetCachedDC(desktop);
    if (dc == nullptr) {
        return 1;
    }
    int bits = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
    (void)ReleaseCachedDC(desktop, dc);
    if (bits < 1) {
        return 1;
    }
    if (bits <= 8) {
        return bits;
    }
    return bits <= 24 ? 24 : 32;
}

constexpr unsigned ClassBit(int visualClass) {
    return 1u << visualClass;
}

// The visual classes the display can offer, as ClassBit bits; 0 when it cannot be used.
unsigned OfferedVisualClasses() {
    HDC dc = GetDC(nullptr);
    if (dc == nullptr) {
        return 0;
    }
    int bits = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
    int caps = GetDeviceCaps(dc, RASTERCAPS);
    int numColors = GetDeviceCaps(dc, NUMCOLORS);
    ReleaseDC(nullptr, dc);
    NoteDibToDeviceSupport((caps & RC_DIBTODEV) != 0);
    constexpr int needed = RC_BITBLT | RC_DI_BITMAP | RC_BITMAP64;
    if ((caps & needed) != needed) {
        return 0;
    }
    constexpr unsigned paletteClasses =
        ClassBit(StaticGray) | ClassBit(GrayScale) | ClassBit(StaticColor) | ClassBit(PseudoColor);
    if (bits == 1) {
        return ClassBit(StaticGray);
    }
    if ((caps & RC_PALETTE) != 0) {
        return paletteClasses;
    }
    // A 16-colour VGA display under Win32s is driven through the thunk library's palette
    // commands; the driver is known by its description in "system.ini".
    char driver[257] = "";
    (void)GetPrivateProfileStringA("boot.description", "display.drv", "", driver, 256,
                                   "system.ini");
    if (numColors == 16 && std::strstr(driver, "VGA") != nullptr && Win32sPlatform) {
        gdiScreen.vgaPaletteMode = true;
        return paletteClasses;
    }
    gdiScreen.vgaPaletteMode = false;
    if (bits >= 15) {
        return ClassBit(TrueColor);
    }
    return ClassBit(StaticGray) | ClassBit(StaticColor);
}

// The default class when the configured one is not offered.
int CorrectedDefaultClass(int configured, unsigned offered) {
    if (configured >= StaticGray && configured <= DirectColor &&
        (offered & ClassBit(configured)) != 0) {
        return configured;
    }
    for (int candidate : {TrueColor, PseudoColor, StaticColor}) {
        if ((offered & ClassBit(candidate)) != 0) {
            return candidate;
        }
    }
    return StaticGray;
}

// The colour the database gives the name, else the fallback.
void NamedColour(const char *name, std::uint16_t fallback, std::uint16_t rgb[3]) {
    if (!LookupNamedColour(nullptr, name, std::strlen(name), &rgb[0], &rgb[1], &rgb[2])) {
        rgb[0] = rgb[1] = rgb[2] = fallback;
    }
}

// Typed no-ops for the slots that do nothing on this device.
void NoopPrepareSource(DrawableHeader *) {
}
void NoopPostValidateTree(WindowRecord *, WindowRecord *, int) {
}
void NoopClipNotify(WindowRecord *, int, int) {
}
void NoopSaveObscuredAreas(WindowRecord *, Region *, int, int) {
}
// Without backing store nothing is restored: all of the region stays to be exposed.
Region *NoopRestoreAreas(WindowRecord *, Region *exposed) {
    return exposed;
}
void NoopExposeFromBackingStore(WindowRecord *, DrawableHeader *, GCRecord *, Region *, int, int,
                                int, int, std::uint32_t) {
}
Region *NoopTranslateBackingStore(WindowRecord *, int, int, Region *, int, int) {
    return nullptr;
}
Region *NoopClearBackingStore(WindowRecord *, int, int, int, int, bool) {
    return nullptr;
}
void NoopBackingStoreGuarantee(WindowRecord *, GCRecord *, int) {
}
void NoopBlockHandler(int, void *, timeval **, void *) {
}
void NoopWakeupHandler(int, void *, int, void *) {
}

void FillProcedureSlots(ScreenRec *screen) {
    screen->CloseScreen = WCloseScreen;
    screen->QueryBestSize = WQueryBestSize;
    InstallCursorProcedures(screen);
    screen->ScreenCreateGC = WCreateGC;
    screen->CreatePixmap = WCreatePixmap;
    screen->DestroyPixmap = WDestroyPixmap;
    screen->GetImage = WGetImage;
    screen->GetSpans = WGetSpans;
    screen->SaveScreen = WSaveScreen;
    screen->PointerIgnoreBox = WPointerNonInterestBox;
    screen->PrepareSourceDrawable = NoopPrepareSource;
    screen->ScreenCreateWindow = WCreateWindow;
    screen->ScreenDestroyWindow = WDestroyWindow;
    screen->PositionWindow = WPositionWindow;
    screen->ScreenChangeWindowAttributes = WChangeWindowAttributes;
    screen->RealizeWindow = WRealizeWindow;
    screen->UnrealizeWindow = WUnrealizeWindow;
    screen->ValidateTree = miValidateTree;
    screen->WindowExposures = miWindowExposures;
    screen->PaintWindowBackground = WPaintWindow;
    screen->PaintWindowBorder = WPaintWindow;
    screen->CopyWindow = WCopyWindow;
    screen->ClearToBackground = miClearToBackground;
    screen->MarkWindow = miMarkWindow;
    screen->MarkOverlappedWindows = miMarkOverlappedWindows;
    screen->ChangeSaveUnder = miChangeSaveUnder;
    screen->PostChangeSaveUnder = miPostChangeSaveUnder;
    screen->ScreenMoveWindow = miMoveWindow;
    screen->ResizeWindow = miResizeWindow;
    screen->FirstLayerChild = miGetLayerWindow;
    screen->HandleExposures = WHandleExposures;
    screen->SendGraphicsExpose = miSendGraphicsExpose;
    screen->ScreenReparentWindow = WReparentWindow;
    screen->SetShape = WSetShape;
    screen->BitmapToRegion = WBitmapToRegion;
    screen->ChangeBorderWidth = WChangeBorderWidth;
    screen->MarkUnrealizedWindow = miMarkUnrealizedWindow;
    screen->PostValidateTree = NoopPostValidateTree;
    screen->ClipNotify = NoopClipNotify;
    screen->SaveObscuredAreas = NoopSaveObscuredAreas;
    screen->RestoreAreas = NoopRestoreAreas;
    screen->ExposeFromBackingStore = NoopExposeFromBackingStore;
    screen->TranslateBackingStore = NoopTranslateBackingStore;
    screen->ClearBackingStore = NoopClearBackingStore;
    screen->BackingStoreGuarantee = NoopBackingStoreGuarantee;
    screen->RealizeFont = WRealizeFont;
    screen->UnrealizeFont = WUnrealizeFont;
    screen->RegionCreate = RegionNew;
    screen->RegionInit = RegionInitInPlace;
    screen->RegionCopy = RegionCopyFrom;
    screen->RegionDestroy = RegionFree;
    screen->RegionUninitialize = RegionUninit;
    screen->Intersect = RegionIntersection;
    screen->Union = RegionUnion;
    screen->Subtract = RegionSubtraction;
    screen->Inverse = RegionInverse;
    screen->RegionReset = RegionResetToBox;
    screen->TranslateRegion = RegionTranslateClamped;
    screen->RectIn = RegionContainsRect;
    screen->PointInRegion = RegionPointIn;
    screen->RegionNotEmptyProc = RegionNotEmpty;
    screen->RegionEmpty = RegionMakeEmpty;
    screen->RegionExtentsProc = RegionExtents;
    screen->RegionAppend = RegionAppendBoxes;
    screen->RegionValidate = RegionValidateBoxes;
    screen->RectsToRegion = RegionFromRectangles;
    screen->ScreenCreateColormap = WCreateColormap;
    screen->DestroyColormap = WDestroyColormap;
    screen->InstallColormap = WInstallColormap;
    screen->UninstallColormap = WUninstallColormap;
    screen->ListInstalledColormaps = WListInstalledColormaps;
    screen->ScreenStoreColors = WStoreColors;
    screen->ResolveColor = WResolveColor;
    screen->ScreenBlockHandler = NoopBlockHandler;
    screen->ScreenWakeupHandler = NoopWakeupHandler;
    screen->blockData = nullptr;
    screen->wakeupData = nullptr;
}

// Whether the screen is to be the single-window frame's virtual screen: the command line's
// "-singlewindow" or "-multiwindow" decide before configuration item 1, so that the screen's
// size always matches the window mode the root is made for.
bool SingleWindowScreen() {
    if (SingleWindowOption) {
        return true;
    }
    if (MultiWindowOption) {
        return false;
    }
    return GetPondInt(CFG_SINGLE_WINDOW) == 1;
}

} // namespace

void ReadDefaultVisualConfig() {
    // An unset item, or one that names no class (0 StaticGray to 5 DirectColor), names no
    // class, so that ScreenInit picks the richest one the display offers (PseudoColor on a
    // palette display) rather than class 0, StaticGray.
    char text[16];
    gdiScreen.defaultVisualClass = -1;
    if (GetPondString(CFG_DEFAULT_VISUAL, text, sizeof text) > 0) {
        // The store reads (and logs) a value outside the classes as unset, which is 0 here
        // too: only a stored number equal to what the store reads names a class.
        int value = GetPondInt(CFG_DEFAULT_VISUAL);
        char *end = nullptr;
        long stored = std::strtol(text, &end, 0);
        if (end != text && stored == value) {
            gdiScreen.defaultVisualClass = value;
        }
    }
}

void ReadWhitePixelConfig() {
    gdiScreen.whitePixelAtOne = GetPondInt(CFG_WHITE_PIXEL_ONE);
}

void ReadBackingStoreConfig() {
    gdiScreen.backingStoreConfigured = static_cast<std::uint16_t>(GetPondInt(CFG_BACKING_STORE));
}

void ReadSaveUnderConfig() {
    gdiScreen.saveUndersConfigured = static_cast<std::uint16_t>(GetPondInt(CFG_SAVE_UNDERS));
}

int ProcessDeviceArgument(int argc, char **argv, int index) {
    struct DeviceOption {
        const char *word;
        bool *flag;
    };
    static const DeviceOption kOptions[] = {
        {"-singlewindow", &SingleWindowOption},
        {"-sw",           &SingleWindowOption},
        {"-multiwindow",  &MultiWindowOption },
        {"-mw",           &MultiWindowOption },
        {"-notitle",      &NoTitleOption     },
        {"-title",        &TitleOption       },
        {"-noperf",       &NoPerfOption      },
    };
    if (index < 0 || index >= argc || argv[index] == nullptr) {
        return 0;
    }
    for (const DeviceOption &option : kOptions) {
        if (std::strcmp(argv[index], option.word) == 0) {
            *option.flag = true;
            return 1;
        }
    }
    return 0;
}

void PrintDeviceUsage() {
}

void RegisterDeviceLayerHooks() {
    deviceLayerHooks.initOutput = InitOutput;
    deviceLayerHooks.initInput = InitInput;
    deviceLayerHooks.closeDeviceLayer = CloseDeviceLayer;
    CleanUpAfterFatalErrorHook = CleanUpAfterFatalError;
    argumentHooks.processDeviceArgument = ProcessDeviceArgument;
    argumentHooks.printDeviceUsage = PrintDeviceUsage;
    spriteDeviceHooks.installColormapForWindow = InstallColormapForWindow;
    spriteDeviceHooks.setCursorPosition = WSetCursorPosition;
    ReleaseDeviceGCHook = WDestroyGC;
    PropertyChangedHook = WPropertyChanged;
    PropertyDeletedHook = WPropertyDeleted;
}

namespace {

// The command line is read, and ServerMain reaches InitOutput, before any start-up of this
// layer runs: the hooks are in place before main.
[[maybe_unused]] const bool registeredBeforeMain = (RegisterDeviceLayerHooks(), true);

} // namespace

int InitOutput(ScreenInfoRec *screenInfo, int argc, char **argv) {
    RegisterDeviceLayerHooks();
    int depth = DisplayDepth();
    screenInfo->imageByteOrder = 1; // MSBFirst
    screenInfo->bitmapScanlineUnit = 32;
    screenInfo->bitmapScanlinePad = 32;
    screenInfo->bitmapBitOrder = 1; // MSBFirst
    screenInfo->formats[0] = {1, 1, 32};
    screenInfo->numPixmapFormats = 1;
    gdiScreen.depth24As32 = false;
    if (depth != 1) {
        std::uint8_t bitsPerPixel = static_cast<std::uint8_t>(depth);
        if (depth == 24 && GetPondInt(CFG_DEPTH24_32BPP) != 0) {
            bitsPerPixel = 32;
            gdiScreen.depth24As32 = true;
        }
        screenInfo->formats[1] = {static_cast<std::uint8_t>(depth), bitsPerPixel, 32};
        screenInfo->numPixmapFormats = 2;
    }
    return AddScreen(ScreenInit, argc, argv);
}

bool ScreenInit(int index, ScreenRec *screen, int argc, char **argv) {
    LoadLocalBridge();
    InitDCCaches();
    if (gdiScreen.privateGeneration != ServerGeneration) {
        gdiScreen.gcPrivateIndex = AllocateGCPrivateIndex();
        gdiScreen.windowPrivateIndex = AllocateWindowPrivateIndex();
        gdiScreen.privateGeneration = ServerGeneration;
    }
    if (!AllocateWindowPrivate(screen, gdiScreen.windowPrivateIndex, sizeof(WindowsPrivate)) ||
        !AllocateGCPrivate(screen, gdiScreen.gcPrivateIndex, sizeof(GdiGCPrivate))) {
        return false;
    }

    int depth = DisplayDepth();
    unsigned offered = OfferedVisualClasses();
    if (offered == 0) {
        return false;
    }
    HDC dc = GetDC(nullptr);
    if (dc == nullptr) {
        return false;
    }
    int horizontalSize = GetDeviceCaps(dc, HORZSIZE);
    int verticalSize = GetDeviceCaps(dc, VERTSIZE);
    ReleaseDC(nullptr, dc);

    // "-cc" on the command line goes before the configured class.
    gdiScreen.defaultVisualClass = CorrectedDefaultClass(
        defaultColorVisualClass != -1 ? defaultColorVisualClass : gdiScreen.defaultVisualClass,
        offered);
    if (gdiScreen.vgaPaletteMode && gdiScreen.defaultVisualClass != PseudoColor) {
        gdiScreen.vgaPaletteMode = false;
    }
    if (gdiScreen.vgaPaletteMode) {
        LoadVgaPalette();
    }

    std::int16_t entries = static_cast<std::int16_t>(depth >= 8 ? 256 : 1 << depth);
    for (Visual &visual : visualTemplates) {
        visual.ColormapEntries = entries;
        visual.nplanes = static_cast<std::int16_t>(depth);
    }

    int mmWidth = static_cast<std::uint16_t>(GetPondInt(CFG_SCREEN_WIDTH_MM));
    int mmHeight = static_cast<std::uint16_t>(GetPondInt(CFG_SCREEN_HEIGHT_MM));
    if (mmWidth == 0) {
        mmWidth = horizontalSize;
    }
    if (mmHeight == 0) {
        mmHeight = verticalSize;
    }
    int width = 0;
    int height = 0;
    GetScreenPixelSize(&width, &height);
    if (SingleWindowScreen()) {
        int virtualWidth = static_cast<std::uint16_t>(GetPondInt(CFG_VIRTUAL_WIDTH));
        int virtualHeight = static_cast<std::uint16_t>(GetPondInt(CFG_VIRTUAL_HEIGHT));
        if (virtualWidth != 0) {
            width = virtualWidth;
        }
        if (virtualHeight != 0) {
            height = virtualHeight;
        }
        // The millimetres scale with the virtual size against the display's.
        int displayWidth = GetSystemMetrics(SM_CXSCREEN);
        int displayHeight = GetSystemMetrics(SM_CYSCREEN);
        if (displayWidth > 0) {
            mmWidth = static_cast<int>(static_cast<long long>(mmWidth) * width / displayWidth);
        }
        if (displayHeight > 0) {
            mmHeight = static_cast<int>(static_cast<long long>(mmHeight) * height / displayHeight);
        }
    }
    // "-dpi" gives the resolution, and with it the size in millimetres, whatever the display
    // or the configuration says (rounded to the nearest millimetre).
    if (monitorResolution > 0) {
        long long tenthsPerInch = static_cast<long long>(monitorResolution) * 10;
        mmWidth = static_cast<int>((width * 254LL + tenthsPerInch / 2) / tenthsPerInch);
        mmHeight = static_cast<int>((height * 254LL + tenthsPerInch / 2) / tenthsPerInch);
    }
    // The configured sizes are 16-bit; the protocol's screen sizes are positive 16-bit values.
    screen->width = static_cast<std::int16_t>(std::clamp(width, 1, 32767));
    screen->height = static_cast<std::int16_t>(std::clamp(height, 1, 32767));
    screen->mmWidth = static_cast<std::int16_t>(std::clamp(mmWidth, 0, 32767));
    screen->mmHeight = static_cast<std::int16_t>(std::clamp(mmHeight, 0, 32767));

    // Visuals: the default class first, then the other offered classes in class order, each
    // with a new id.
    int count = 0;
    auto addVisual = [&count](int visualClass) {
        Visual visual = visualTemplates[visualClass];
        visual.vid = FakeClientID(0);
        screenVisuals[count] = visual;
        screenVisualIds[count] = visual.vid;
        ++count;
    };
    addVisual(gdiScreen.defaultVisualClass);
    for (int visualClass = StaticGray; visualClass <= DirectColor; ++visualClass) {
        if (visualClass != gdiScreen.defaultVisualClass && (offered & ClassBit(visualClass)) != 0) {
            addVisual(visualClass);
        }
    }
    screen->rootDepth = static_cast<std::uint8_t>(depth);
    screen->visuals = screenVisuals;
    screen->numVisuals = static_cast<std::int16_t>(count);
    screen->rootVisual = screenVisualIds[0];
    if (depth == 1) {
        screenDepths[0] = {1, static_cast<std::int16_t>(count), screenVisualIds};
        screen->numDepths = 1;
    } else {
        screenDepths[0] = {1, 0, nullptr};
        screenDepths[1] = {static_cast<std::uint8_t>(depth), static_cast<std::int16_t>(count),
                           screenVisualIds};
        screen->numDepths = 2;
    }
    screen->allowedDepths = screenDepths;
    screen->minInstalledCmaps = 1;
    screen->maxInstalledCmaps = 1;

    FillProcedureSlots(screen);
    static_cast<void>(InitPalettes(gdiScreen.defaultVisualClass));

    // The default colormap, installed, with its black and white pixels.
    Visual *defaultVisual = &screenVisuals[0];
    screen->defaultColormap = FakeClientID(0);
    screen->whitePixel = gdiScreen.whitePixelAtOne != 0 ? 1 : 0;
    screen->blackPixel = 0;
    ColormapRecord *colormap = nullptr;
    if (CreateColormap(screen->defaultColormap, screen, defaultVisual, &colormap, AllocNone, 0) !=
        Success) {
        return false;
    }
    WInstallColormap(colormap);
    if (gdiScreen.whitePixelAtOne == 0) {
        screen->whitePixel = static_cast<Pixel>(defaultVisual->ColormapEntries - 1);
    }
    std::uint16_t white[3];
    std::uint16_t black[3];
    NamedColour("white", 0xFFFF, white);
    NamedColour("black", 0, black);
    if (AllocColor(colormap, &white[0], &white[1], &white[2], &screen->whitePixel, 0) != Success ||
        AllocColor(colormap, &black[0], &black[1], &black[2], &screen->blackPixel, 0) != Success) {
        ReportFatalServerError("Cannot alloc black & white pixels in ScreenInit");
    }

    screen->backingStoreSupport = NotUseful;
    screen->saveUnderSupport = NotUseful;
    // Save-unders follow the configuration, not "-su".
    disableSaveUnders = false;
    if (gdiScreen.backingStoreConfigured != 0) {
        screen->backingStoreSupport = Always;
        DefaultBackingStore = WhenMapped;
        if (gdiScreen.saveUndersConfigured == 0) {
            disableSaveUnders = true;
        }
        static const BackingStoreProcs procs = {
            SaveAreasToBackingPixmap, RestoreAreasFromBackingPixmap, nullptr, nullptr, nullptr};
        miInitializeBackingStore(screen, &procs);
    }
    return true;
}

void InitInput(int, char **) {
    InputDevice *pointer = AddInputDevice(WPointerDeviceProc, true);
    InputDevice *keyboard = AddInputDevice(WKeyboardDeviceProc, true);
    if (pointer == nullptr || keyboard == nullptr) {
        ReportFatalServerError("failed to add the input devices");
    }
    RegisterPointerDevice(pointer);
    RegisterKeyboardDevice(keyboard);
    (void)miInitEventQueue(keyboard, pointer);
}

bool WCloseScreen(int index, ScreenRec *screen) {
    DeleteBackgroundBrush();
    CloseDCCaches();
    DestroyFrameWindow();
    ClosePalettes();
    UnloadLocalBridge();
    return true;
}

void WQueryBestSize(int sizeClass, std::uint16_t *width, std::uint16_t *height, ScreenRec *screen) {
    switch (sizeClass) {
    case 0: { // cursor
        int cursorWidth = GetSystemMetrics(SM_CXCURSOR);
        int cursorHeight = GetSystemMetrics(SM_CYCURSOR);
        if (*width > cursorWidth) {
            *width = static_cast<std::uint16_t>(cursorWidth);
        }
        if (*height > cursorHeight) {
            *height = static_cast<std::uint16_t>(cursorHeight);
        }
        break;
    }
    case 1: // tile
    case 2: // stipple
        *width = 8;
        *height = 8;
        break;
    default:
        break;
    }
}

void CloseDeviceLayer() {
    CloseTraceFile();
    CloseLogFile();
    StopNetwork();
    WShutdownHook();
    // Unregister from the three-dimensional dialog controls (ordinal 13).
    if (ctl3dModule != nullptr) {
        FARPROC unregister = GetProcAddress(ctl3dModule, reinterpret_cast<LPCSTR>(13));
        if (unregister != nullptr) {
            reinterpret_cast<BOOL(WINAPI *)(HINSTANCE)>(reinterpret_cast<void (*)()>(unregister))(
                serverInstance);
        }
    }
}

void CleanUpAfterFatalError() {
    // A fatal error inside the clean-up must not start it again.
    static bool cleaningUp = false;
    if (cleaningUp) {
        return;
    }
    cleaningUp = true;
    CloseDownExtensions();
    FreeAllResources();
    CloseDownDevices();
    CloseAllScreens();
    FreeFontPathAndTypes();
    if (serverClient != nullptr) {
        ServerFree(serverClient->devPrivates);
        serverClient->devPrivates = nullptr;
    }
    CloseDeviceLayer();
}

int EnableTopLevelWindow(WindowRecord *window, void *enable) {
    if (window != nullptr && window->parent != nullptr && window->parent->parent == nullptr) {
        HWND hwnd = WinPriv(window)->hwnd;
        if (hwnd != nullptr && hwnd != GetDesktopWindow()) {
            const auto flag = static_cast<BYTE>(reinterpret_cast<std::uintptr_t>(enable) & 0xFF);
            EnableWindow(hwnd, flag != 0 ? TRUE : FALSE);
        }
    }
    return 1;
}
