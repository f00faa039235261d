// The small server both request-path fuzz targets run against: a screen with a mapped root
// window, a core pointer and an XKB keyboard, the image extension at major 128, the keyboard
// extension at 129 and one running client (index 1) on a connection without transport whose
// output is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "core/client.h"
#include "core/events/events.h"
#include "core/input/input_device.h"
#include "core/input/sprite.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/extension.h"
#include "core/protocol/x_errors.h"
#include "core/resources/atom.h"
#include "core/resources/privates.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/windows/screen_saver.h"
#include "core/windows/selection.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "core/work_queue.h"
#include "drawing/event_queue.h"
#include "drawing/mi_window.h"
#include "os/alloc.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/options.h"
#include "tests/core/mi_screen_hooks.h"
#include "xie/protocol/xie_extension.h"
#include "xkb/input/actions.h"
#include "xkb/protocol/extension.h"
#include "xkb/init.h"
#include "xkb/protocol/requests.h"

namespace fuzz_server {

inline constexpr VisualID RootVisual = 0x21;

inline ScreenRec screen{};
inline WindowRecord *rootTable[1] = {};
inline Depth depths[2] = {};
inline VisualID depth24Visuals[1] = {RootVisual};
inline ClientRec serverRecord{};

inline void SetUpScreen() {
    depths[0] = Depth{24, 1, depth24Visuals};
    depths[1] = Depth{1, 0, nullptr};
    screen = ScreenRec{};
    screen.width = 64;
    screen.height = 48;
    screen.mmWidth = 17;
    screen.mmHeight = 13;
    tx_test::DescribeDepth24Root(screen, depths, RootVisual);
    tx_test::SetAcceptingWindowHooks(screen);
    screen.CopyWindow = [](WindowRecord *, xPoint, Region *) {};
    // Every size is the best one.
    screen.QueryBestSize = [](int, std::uint16_t *, std::uint16_t *, ScreenRec *) {};
    tx_test::SetMiWindowTreeHooks(screen);
    tx_test::InstallOnlyScreen(screen);
}

inline int DropOutput(ClientPtr, ClientConnection *connection, const void *, int extraCount);
inline bool SetUpDevices();

inline bool SetUpServer() {
    // The screen saver's settings start from the defaults, as at each generation.
    ScreenSaverTime = defaultScreenSaverTime;
    ScreenSaverInterval = defaultScreenSaverInterval;
    ScreenSaverBlanking = defaultScreenSaverBlanking;
    ScreenSaverAllowExposures = 1;
    serverRecord = ClientRec{};
    serverRecord.requestVector = ProcVector;
    clients[0] = &serverRecord;
    serverClient = clients[0];
    // The fuzzed client is allocated as the server allocates its clients: KillClient of its
    // own resources frees it.
    void *memory = ServerAllocZeroed(sizeof(ClientRec));
    if (memory == nullptr) {
        return false;
    }
    auto *client = new (memory) ClientRec{};
    client->index = 1;
    client->clientAsMask = static_cast<XID>(1) << CLIENTOFFSET;
    client->requestVector = ProcVector;
    client->clientState = ClientStateRunning;
    clients[1] = client;
    // A connection without transport, as a proxied client has: the OS layer's sets and
    // grabs work on its socket number, and its output is dropped.
    auto *connection = static_cast<ClientConnection *>(ServerAllocZeroed(sizeof(ClientConnection)));
    if (connection == nullptr) {
        return false;
    }
    connection->socket = 1000;
    connection->flushRoutine = DropOutput;
    connection->closeRoutine = CloseClientSocket;
    client->osPrivate = connection;
    MapSocketToClient(1, connection->socket);
    SocketSetAdd(ServedClients, connection->socket);
    SocketSetAdd(WatchedSockets, connection->socket);
    ClientHighWater = 2;
    RunningClientCount = 1;
    for (int i = 0; i < 2; ++i) {
        if (!InitClientResources(clients[i])) {
            return false;
        }
    }
    // Extensions take screen and colormap private indexes each run, as at each generation.
    ResetScreenPrivates();
    ResetColormapPrivates();
    SetUpScreen();
    RootWindowTable = rootTable;
    InitAtoms();
    InitSelections();
    if (!CreateRootWindow(&screen)) {
        return false;
    }
    (void)MapWindow(rootTable[0], serverClient);
    // The image extension takes major 128 and the keyboard extension 129: their requests are
    // fuzzed with the core's. The keyboard is set up with XKB on, from its core map.
    XieExtensionInit();
    XkbEnabled = true;
    XkbExtensionInit();
    return SetUpDevices();
}

inline void TearDownServer() {
    // As the end of a generation does: a saver that is on goes (its window, and the cursor the
    // window and the sprite hold), then the sprite lets its cursor go.
    if (screenIsSaved == ScreenSaverOn && ScreenInfo.numScreens > 0) {
        SetScreenSaverState(ScreenSaverOff, ScreenSaverReset);
    }
    screenIsSaved = ScreenSaverOff;
    ReleaseSpriteCursor();
    CloseDownDevices();
    FreeAllResources();
    CloseDownExtensions();
    if (clients[1] != nullptr) {
        // As the server's own close does: work queued for the client runs its gone case
        // before the record is freed.
        clients[1]->clientGone = true;
        ProcessWorkQueueZombies();
        CloseClientConnection(clients[1]);
        ServerFree(clients[1]);
    }
    ServeAllClients();
    GrabState = GrabNone;
    ClearGrabWaiter(1);
    DispatchException = 0;
    for (ClientPtr &client : clients) {
        client = nullptr;
    }
    serverClient = nullptr;
    // SetDebuggingFlags' values are process-wide: each input starts from none.
    XkbDebugFlags = 0;
    XkbDebugControls = 0;
    XkbLockActionsDisabled = false;
    RootWindowTable = nullptr;
    ServerFree(screen.devPrivates);
    screen.devPrivates = nullptr;
    ScreenInfo.numScreens = 0;
    ScreenInfo.screens[0] = nullptr;
}

// A core pointer of three buttons and a keyboard of key codes 8 to 255, as the server's device
// layer gives them, so that the device requests meet devices.
inline int PointerProc(InputDevice *device, int what) {
    if (what == DEVICE_INIT) {
        const std::uint8_t map[4] = {0, 1, 2, 3};
        return InitPointerDevice(device, map, 3, nullptr, nullptr, 0) ? Success : BadAlloc;
    }
    return Success;
}

inline int KeyboardProc(InputDevice *device, int what) {
    if (what == DEVICE_INIT) {
        static std::uint32_t symbols[248] = {};
        KeySymsRec keys{symbols, 8, 255, 1};
        std::uint8_t modifiers[256] = {};
        return InitKeyboardDevice(device, &keys, modifiers, nullptr, nullptr) ? Success : BadAlloc;
    }
    return Success;
}

inline bool SetUpDevices() {
    InitEventState();
    InputDevice *pointer = AddInputDevice(PointerProc, true);
    InputDevice *keyboard = AddInputDevice(KeyboardProc, true);
    if (pointer == nullptr || keyboard == nullptr) {
        return false;
    }
    RegisterPointerDevice(pointer);
    RegisterKeyboardDevice(keyboard);
    if (InitAndStartDevices() != Success || !miInitEventQueue(keyboard, pointer)) {
        return false;
    }
    InitSpriteOnRoot(rootTable[0]);
    return true;
}

// Output goes nowhere: what a flush would write is dropped.
inline int DropOutput(ClientPtr, ClientConnection *connection, const void *, int extraCount) {
    for (OutputBuffer *buffer = connection->output; buffer != nullptr; buffer = buffer->next) {
        buffer->byteCount = 0;
    }
    return extraCount;
}

} // namespace fuzz_server
