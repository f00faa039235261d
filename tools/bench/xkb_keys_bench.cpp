// Key processing with the keyboard extension against the core's own, in one run.
//
// BM_CoreKeys: press and release pairs of a letter through the core keyboard procedure on a
// keyboard made without XKB (the physical limit of key processing here: state, delivery to
// one client that selected key events on the root, its output discarded). BM_XkbKeys: the
// same pairs through the XKB procedure (AccessX check, behaviour, filters, action lookup,
// state, core delivery, the per-client adjustment), with no client selecting XKB events.
// BM_XkbOverCore alternates the two and prints "xkb/core", pairs per second through XKB over pairs
// per second through the core (goal: at least 0.8).
#include <cstring>
#include <ctime>

#include <benchmark/benchmark.h>

#include "core/client.h"
#include "core/events/events.h"
#include "core/input/input_device.h"
#include "core/input/processing.h"
#include "core/input/sprite.h"
#include "core/protocol/dispatch.h"
#include "core/resources/atom.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "os/alloc.h"
#include "os/connection.h"
#include "os/io.h"
#include "tests/core/mi_screen_hooks.h"
#include "xkb/input/actions.h"
#include "xkb/keymap/device.h"
#include "xkb/init.h"

namespace {

constexpr std::uint8_t Letter = 38;

// One small screen with a mapped root: enough for delivery to search the focus.
struct World {
    ScreenRec screen{};
    WindowRecord *roots[MAXSCREENS] = {};
    VisualID visuals[1] = {0x21};
    Depth depths[1] = {
        {24, 1, visuals}
    };
    ClientRec server{};
    ClientRec client{};
    ClientConnection connection{};
    int savedHighWater = 0;
    InputDevice *keyboard = nullptr;
    InputDevice *pointer = nullptr;

    static int PointerProc(InputDevice *device, int what) {
        if (what == DEVICE_INIT) {
            const std::uint8_t map[4] = {0, 1, 2, 3};
            return InitPointerDevice(device, map, 3, nullptr, nullptr, 0) ? 0 : 11;
        }
        return 0;
    }

    static int KeyboardProc(InputDevice *device, int what) {
        if (what != DEVICE_INIT) {
            return 0;
        }
        static std::uint32_t symbols[248 * 2];
        symbols[(Letter - 8) * 2] = 'a';
        symbols[(Letter - 8) * 2 + 1] = 'A';
        symbols[(50 - 8) * 2] = 0xffe1;
        KeySymsRec keys{symbols, 8, 255, 2};
        std::uint8_t modifiers[256] = {};
        modifiers[50] = 1;
        return InitKeyboardDevice(device, &keys, modifiers, nullptr, nullptr) ? 0 : 11;
    }

    explicit World(bool xkb) {
        XkbEnabled = xkb;
        InitAtoms();
        server.index = 0;
        clients[0] = &server;
        serverClient = &server;
        (void)InitClientResources(serverClient);
        screen.width = 640;
        screen.height = 480;
        screen.rootDepth = 24;
        screen.numDepths = 1;
        screen.allowedDepths = depths;
        screen.rootVisual = 0x21;
        screen.totalWindowSize = sizeof(WindowRecord);
        tx_test::SetAcceptingWindowHooks(screen);
        tx_test::SetMiWindowTreeHooks(screen);
        ScreenInfo.numScreens = 1;
        ScreenInfo.screens[0] = &screen;
        RootWindowTable = roots;
        (void)CreateRootWindow(&screen);
        (void)MapWindow(roots[0], serverClient);
        InitEventState();
        pointer = AddInputDevice(PointerProc, true);
        keyboard = AddInputDevice(KeyboardProc, true);
        RegisterPointerDevice(pointer);
        RegisterKeyboardDevice(keyboard);
        (void)InitAndStartDevices();
        InitSpriteOnRoot(roots[0]);
        // The client that receives the key events; what it is sent is thrown away.
        client.index = 1;
        client.clientAsMask = 1u << CLIENTOFFSET;
        clients[1] = &client;
        (void)InitClientResources(&client);
        connection.socket = static_cast<SOCKET>(901);
        connection.output = NewOutputBuffer();
        connection.flushRoutine = [](ClientPtr, ClientConnection *c, const void *, int n) {
            c->output->byteCount = 0;
            return n;
        };
        client.osPrivate = &connection;
        client.requestVector = ProcVector;
        client.clientState = ClientStateRunning;
        savedHighWater = ClientHighWater;
        ClientHighWater = 2;
        (void)SetWindowEventMask(roots[0], &client, 0x3);
        if (xkb) {
            // No software repeat and no AccessX: the plain key path.
            XkbInfoOf(keyboard)->desc->ctrls->enabledCtrls &= ~0x47u;
        }
    }

    ~World() {
        CloseDownDevices();
        FreeAllResources();
        client.osPrivate = nullptr;
        ServerFree(connection.output->data);
        ServerFree(connection.output);
        clients[1] = nullptr;
        ClientHighWater = savedHighWater;
        RootWindowTable = nullptr;
        ScreenInfo.numScreens = 0;
        ScreenInfo.screens[0] = nullptr;
        clients[0] = nullptr;
        serverClient = nullptr;
        XkbEnabled = false;
    }

    void Pair(std::uint32_t time) {
        ProtocolEvent event{};
        event.u.type = KeyPress;
        event.u.detail = Letter;
        event.keyButtonPointer.time = time;
        keyboard->processInputProc(&event, keyboard, 1);
        event = ProtocolEvent{};
        event.u.type = KeyRelease;
        event.u.detail = Letter;
        event.keyButtonPointer.time = time;
        keyboard->processInputProc(&event, keyboard, 1);
    }
};

void Run(benchmark::State &state, bool xkb) {
    World world(xkb);
    std::uint32_t time = 1;
    for (auto _ : state) {
        world.Pair(++time);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CoreKeys(benchmark::State &state) {
    Run(state, false);
}

void BM_XkbKeys(benchmark::State &state) {
    Run(state, true);
}

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// Pairs per CPU second over a fixed batch in each world (CPU time: the machine is shared).
double PairsPerSecond(bool xkb, int pairs) {
    World world(xkb);
    const double start = CpuSeconds();
    for (int i = 0; i < pairs; ++i) {
        world.Pair(static_cast<std::uint32_t>(i + 1));
    }
    return pairs / (CpuSeconds() - start);
}

void BM_XkbOverCore(benchmark::State &state) {
    double core = 0;
    double xkb = 0;
    for (auto _ : state) {
        core += PairsPerSecond(false, 50000);
        xkb += PairsPerSecond(true, 50000);
    }
    state.counters["core pairs/s"] = core / state.iterations();
    state.counters["xkb pairs/s"] = xkb / state.iterations();
    state.counters["xkb/core"] = xkb / core;
}

} // namespace

BENCHMARK(BM_CoreKeys);
BENCHMARK(BM_XkbKeys);
BENCHMARK(BM_XkbOverCore)->Iterations(10)->Unit(benchmark::kMillisecond);
