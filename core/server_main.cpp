#include "core/server_main.h"

#include <csignal>
#include <cstdint>
#include <cstdio>

#include "core/assert.h"
#include "core/block_handler.h"
#include "core/callback.h"
#include "core/client.h"
#include "core/cursors/cursor.h"
#include "core/events/events.h"
#include "core/fonts/font_management.h"
#include "core/fonts/font_path.h"
#include "core/gc/gc.h"
#include "core/input/input_check.h"
#include "core/input/input_device.h"
#include "core/input/sprite.h"
#include "core/protocol/connection_setup.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/extension.h"
#include "core/protocol/x_errors.h"
#include "core/resources/atom.h"
#include "core/resources/privates.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/windows/screen_saver.h"
#include "core/windows/window.h"
#include "core/windows/window_hooks.h"
#include "core/windows/window_ops.h"
#include "extensions/extension_list.h"
#include "fonts/converting_element_types.h"
#include "os/alloc.h"
#include "os/connection.h"
#include "os/log.h"
#include "os/options.h"
#include "os/wait.h"

// The font library's own header clashes with the server's names (ClientPtr, Atom); this is
// the one call the generation loop makes into it: applies the default glyph-caching mode.
extern "C" void xfont2_init_glyph_caching(void);

CursorRecord *rootCursor = nullptr;
CursorRecord *ArrowRootCursor = nullptr;

void CloseAllScreens() {
    for (int i = ScreenInfo.numScreens - 1; i >= 0; --i) {
        ScreenRec *screen = ScreenInfo.screens[i];
        FreeScratchPixmapsForScreen(i);
        FreeScratchGCsForScreen(i);
        FreeDefaultStipple(i);
        if (screen->CloseScreen != nullptr) {
            screen->CloseScreen(i, screen);
        }
        FreeScreen(screen);
        ScreenInfo.screens[i] = nullptr;
        ScreenInfo.numScreens = i;
    }
    ServerFree(RootWindowTable);
    RootWindowTable = nullptr;
}

namespace {

int NoOutput(ScreenInfoRec *, int, char **) {
    return -1;
}

void NoInput(int, char **) {
}

void NoDeviceLayer() {
}

// Kept across calls: ServerMain runs once per process.
bool serverStarted = false;

// The input-check pair until the input event queue installs its own: two words that differ,
// so input is checked on every pass.
const std::uint32_t alwaysCheckInput[2] = {0, 1};

void InitServerClient() {
    clients[0] = nullptr;
    for (int i = 1; i < MAXCLIENTS; ++i) {
        clients[i] = nullptr;
    }
    serverClient = static_cast<ClientPtr>(ServerAllocZeroed(sizeof(ClientRec)));
    if (serverClient == nullptr) {
        ReportFatalServerError("couldn't create server client");
    }
    InitClient(serverClient, 0, nullptr);
}

void CreateScreenResourcesOfGeneration() {
    for (int i = 0; i < ScreenInfo.numScreens; ++i) {
        ScreenRec *screen = ScreenInfo.screens[i];
        if (!CreateScratchPixmapsForScreen(i)) {
            ReportFatalServerError("failed to create scratch pixmaps");
        }
        if (screen->CreateScreenResources != nullptr && !screen->CreateScreenResources(screen)) {
            ReportFatalServerError("failed to create screen resources");
        }
        if (!CreateScratchGCsForScreen(i)) {
            ReportFatalServerError("failed to create scratch GCs");
        }
        if (!CreateDefaultStipple(i)) {
            ReportFatalServerError("failed to create default stipple");
        }
        if (!CreateRootWindow(screen)) {
            ReportFatalServerError("failed to create root window");
        }
    }
}

void OpenFontsAndCursors() {
    InstallWindowsFontElementTypes();
    InitFonts();
    if (SetDefaultFontPath(defaultFontPath) != Success) {
        ReportFatalServerError("failed to initialize the default font path.  Please\n"
                               "check the font path configuration in the Control Panel\n"
                               "and ensure that all paths exist and have valid font\n"
                               "directory files present.");
    }
    if (!OpenDefaultFont(defaultTextFont)) {
        LogPrintf("Please verify system setting that non True-type fonts are allowed.\n");
        ReportFatalServerError("could not open default font '%s'", defaultTextFont);
    }
    rootCursor = CreateRootCursor(defaultCursorFont, 0);
    if (rootCursor == nullptr) {
        ReportFatalServerError("could not open default cursor font '%s'", defaultCursorFont);
    }
    ArrowRootCursor = CreateRootCursor(defaultCursorFont, 132);
    if (ArrowRootCursor == nullptr) {
        ArrowRootCursor = rootCursor;
    }
}

void TearDownGeneration() {
    if (screenIsSaved == ScreenSaverOn) {
        SetScreenSaverState(ScreenSaverOff, ScreenSaverReset);
    }
    CloseDownExtensions();
    ReleaseSpriteCursor();
    FreeAllResources();
    CloseDownDevices();
    CloseAllScreens();
    FreeFontPathAndTypes();
    ServerFree(serverClient->devPrivates);
    serverClient->devPrivates = nullptr;
}

} // namespace

constinit DeviceLayerHooks deviceLayerHooks = {NoOutput, NoInput, NoDeviceLayer};

int ServerMain(int argc, char **argv) {
    if (serverStarted) {
        ReportFatalServerError("server restarted. Jumped through uninitialized pointer?\n");
    }
    serverStarted = true;

    ExpandConfigArguments(argc, argv);
    display = "0";
    ParseArgumentsWithConfig(argc, argv);
    // The OS layer opens its listeners on the display number the command line gave.
    std::snprintf(DisplayNumberText, sizeof DisplayNumberText, "%s", display);

    for (;;) {
        ++ServerGeneration;
        ScreenSaverTime = defaultScreenSaverTime;
        ScreenSaverInterval = defaultScreenSaverInterval;
        ScreenSaverBlanking = defaultScreenSaverBlanking;
        ScreenSaverAllowExposures = 1;
        InitBlockAndWakeupHandlers();
        InitOsLayer();

        if (ServerGeneration == 1) {
            // The listeners install these too, but only after they listen: a termination
            // request that a client sees the port for must already end the server cleanly.
            InstallServerSignalHandlers();
            OpenListeningSockets();
            InitProcVectors();
            InitServerClient();
        } else {
            serverClient->lastDrawable = nullptr;
            serverClient->lastDrawableID = 0;
            ReopenListeningSockets();
        }
        clients[0] = serverClient;
        ClientHighWater = 1;
        if (!InitClientResources(serverClient)) {
            ReportFatalServerError("couldn't init server resources");
        }

        SetInputCheck(&alwaysCheckInput[0], &alwaysCheckInput[1]);
        ScreenInfo.arraySize = MAXSCREENS;
        ScreenInfo.numScreens = 0;
        RootWindowTable = static_cast<WindowRecord **>(
            ServerAllocZeroed(static_cast<long>(sizeof(WindowRecord *)) * MAXSCREENS));
        if (RootWindowTable == nullptr) {
            ReportFatalServerError("couldn't create root window table");
        }
        SetPixmapPadding(1, 1, 32);

        InitAtoms();
        InitEventState();
        xfont2_init_glyph_caching();
        ResetClientPrivates();
        ResetScreenPrivates();
        ResetWindowPrivates();
        ResetGCPrivates();
        ResetColormapPrivates();
        InitCallbackManager();

        (void)deviceLayerHooks.initOutput(&ScreenInfo, argc, argv);
        if (ScreenInfo.numScreens < 1) {
            ReportFatalServerError("no screens found");
        }
        InitBuiltinExtensions(argc, argv);
        if (!InitClientPrivates(serverClient)) {
            ReportFatalServerError("failed to allocate serverClient devprivates");
        }
        CreateScreenResourcesOfGeneration();

        deviceLayerHooks.initInput(argc, argv);
        if (InitAndStartDevices() != Success) {
            ReportFatalServerError("failed to initialize core devices");
        }
        OpenFontsAndCursors();
        for (int i = 0; i < ScreenInfo.numScreens; ++i) {
            InitRootWindow(RootWindowTable[i]);
        }
        PlaceInitialSprite(RootWindowTable[0]);

        if (!CreateConnectionBlock(VendorString, VendorLength)) {
            ReportFatalServerError("could not create connection block info");
        }

        WRunDispatch();

        TearDownGeneration();
        if ((DispatchException & DispatchTerminate) != 0) {
            deviceLayerHooks.closeDeviceLayer();
            FreeConnectionBlock();
            return 0;
        }
        FreeConnectionBlock();
    }
}
