// The input core with the keyboard extension on: a window tree (tests/core/window_fixture.h),
// an XKB keyboard made from a small core map, a three-button pointer, a frozen tick count, a
// screen whose cursor moves are recorded, a bell that counts through MessageBeep, and clients
// whose XKB events are read back from their output buffers.
#pragma once

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "core/cursors/cursor.h"
#include "core/events/events.h"
#include "core/input/input_device.h"
#include "core/input/processing.h"
#include "core/input/sprite.h"
#include "core/protocol/dispatch.h"
#include "core/resources/atom.h"
#include "drawing/event_queue.h"
#include "os/alloc.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/wait.h"
#include "platform/testing/kernel.h"
#include "platform/testing/message_boxes.h"
#include "tests/core/input_devices.h"
#include "tests/core/window_fixture.h"
#include "xkb/input/accessx.h"
#include "xkb/input/actions.h"
#include "xkb/keymap/device.h"
#include "xkb/input/events.h"
#include "xkb/protocol/extension.h"
#include "xkb/protocol/requests.h"
#include "xkb/input/indicators.h"
#include "xkb/init.h"
#include "xkb/utils.h"

namespace xkb_test {

using namespace window_test;

// Key codes of the test keyboard.
constexpr std::uint8_t ControlKey = 37;
constexpr std::uint8_t LetterA = 38;
constexpr std::uint8_t LetterB = 56;
constexpr std::uint8_t ShiftKey = 50;
constexpr std::uint8_t CapsKey = 66;
// F1..F10: 67..76, free for actions and behaviours set by the tests.
constexpr std::uint8_t F1 = 67;
constexpr std::uint8_t F2 = 68;
constexpr std::uint8_t F3 = 69;
constexpr std::uint8_t F4 = 70;
constexpr std::uint8_t F5 = 71;
constexpr std::uint8_t F6 = 72;
constexpr std::uint8_t F7 = 73;
constexpr std::uint8_t F8 = 74;
constexpr std::uint8_t F9 = 75;
constexpr std::uint8_t F10 = 76;
constexpr std::uint8_t NumLockKey = 77;

constexpr std::uint32_t KeyMask = 0x3;    // KeyPress | KeyRelease
constexpr std::uint32_t ButtonMask = 0xc; // ButtonPress | ButtonRelease
constexpr std::uint32_t Start = 1000000;  // the frozen tick count at the start

inline XkbAction Action(std::uint8_t type, std::initializer_list<std::uint8_t> data) {
    XkbAction a{type, {}};
    int i = 0;
    for (std::uint8_t b : data) {
        a.data[i++] = b;
    }
    return a;
}

struct CursorMove {
    int x;
    int y;
};

class XkbInputTest : public WindowTest {
  public:
    inline static std::vector<CursorMove> moves;
    inline static int bells = 0;

  protected:
    static int PointerProc(InputDevice *device, int what) {
        if (what == DEVICE_INIT) {
            const std::uint8_t map[6] = {0, 1, 2, 3, 4, 5};
            return InitPointerDevice(device, map, 5, nullptr, nullptr, 0) ? Success : BadAlloc;
        }
        return Success;
    }

    static void Bell(int, InputDevice *, void *, int) {
        ++bells;
        (void)MessageBeep(0);
    }

    static int KeyboardProc(InputDevice *device, int what) {
        if (what != DEVICE_INIT) {
            return Success;
        }
        static std::uint32_t symbols[248 * 2];
        std::memset(symbols, 0, sizeof symbols);
        auto row = [](int key, std::uint32_t a, std::uint32_t b = 0) {
            symbols[(key - 8) * 2] = a;
            symbols[(key - 8) * 2 + 1] = b;
        };
        row(ControlKey, 0xffe3);
        row(LetterA, 'a', 'A');
        row(LetterB, 'b', 'B');
        row(ShiftKey, 0xffe1);
        row(CapsKey, 0xffe5);
        row(NumLockKey, 0xff7f);
        for (int i = 0; i < 10; ++i) {
            row(F1 + i, 0xffbe + i);
        }
        KeySymsRec keys{symbols, 8, 255, 2};
        std::uint8_t modifiers[256] = {};
        modifiers[ShiftKey] = ShiftMask;
        modifiers[CapsKey] = LockMask;
        modifiers[ControlKey] = ControlMask;
        modifiers[NumLockKey] = 0x10; // Mod2
        defaultKeyboardControl.autoRepeat = true;
        std::memset(defaultKeyboardControl.autoRepeats, 0xff, 32);
        return InitKeyboardDevice(device, &keys, modifiers, Bell, nullptr) ? Success : BadAlloc;
    }

    // Output of a fake client: its own connection whose buffer is read back.
    struct Output {
        ClientConnection connection{};
    };

    static int NoFlush(ClientPtr, ClientConnection *, const void *, int count) {
        ADD_FAILURE() << "a test client's output overflowed";
        return count;
    }

    void SetUp() override {
        WindowTest::SetUp();
        InitAtoms();
        platform::testing::FreezeTickCount(Start);
        platform::testing::ClearMessageBoxes();
        moves.clear();
        bells = 0;
        XkbEnabled = true;
        XkbLockActionsDisabled = false;
        XkbEventBase = 85;
        XkbReqCode = 135;
        InitEventState();
        screen.SetCursorPosition = [](ScreenRec *, int x, int y, bool) {
            moves.push_back({x, y});
            sprite.hot.x = sprite.hotPhys.x = x;
            sprite.hot.y = sprite.hotPhys.y = y;
            return true;
        };
        StartInputDevices(PointerProc, KeyboardProc, root, pointer, keyboard);
        ASSERT_FALSE(HasFatalFailure());
        static CursorBits bits{};
        static CursorRecord cursor{&bits, 0, 0, 0, 0, 0, 0, 1 << 20, {}};
        sprite.current = &cursor;
        info = XkbInfoOf(keyboard);
        ASSERT_NE(info, nullptr);
        d = info->desc;
        window = Create(1, 1, root, 0, 0, ScreenWidth, ScreenHeight);
        Map(window);
        Select(window, 1, KeyMask | ButtonMask);
        Select(window, 2, KeyMask);
        MovePointer(10, 10);
        savedHighWater = ClientHighWater;
        ClientHighWater = 3;
        for (int i = 1; i <= 2; ++i) {
            outputs[i].connection.socket = static_cast<SOCKET>(900 + i);
            outputs[i].connection.output = NewOutputBuffer();
            outputs[i].connection.flushRoutine = NoFlush;
            clients[i]->osPrivate = &outputs[i].connection;
            clients[i]->requestVector = ProcVector;
            clients[i]->clientState = ClientStateRunning;
        }
        Clear();
    }

    void TearDown() override {
        // The filter table outlives the test: release what is held and end pending latches.
        for (int key = 8; key < 256; ++key) {
            if (keyboard->key->down[key >> 3] & (1u << (key & 7))) {
                Key(static_cast<std::uint8_t>(key), false);
            }
        }
        XkbClearLatchesAndLocks(keyboard, info, false, nullptr);
        CloseDownDevices();
        for (int i = 1; i <= 2; ++i) {
            clients[i]->osPrivate = nullptr;
            if (OutputBuffer *b = outputs[i].connection.output) {
                ServerFree(b->data);
                ServerFree(b);
            }
        }
        ClientHighWater = savedHighWater;
        defaultKeyboardControl.autoRepeat = true;
        std::memset(defaultKeyboardControl.autoRepeats, 0, 32);
        XkbEnabled = false;
        platform::testing::ThawTickCount();
        WindowTest::TearDown();
    }

    // The client takes part in XKB and selects every XKB event.
    XkbInterest *Interest(int client, bool swapped = false) {
        clients[client]->xkbClientFlags |= XKB_CLIENT_INITIALIZED;
        clients[client]->swapped = swapped;
        XkbInterest *interest = XkbAddInterest(keyboard, clients[client], Id(client, 0x77));
        EXPECT_NE(interest, nullptr);
        interest->extDevNotifyMask = 0xffff;
        interest->stateNotifyMask = 0xffff;
        interest->namesNotifyMask = 0xffff;
        interest->ctrlsNotifyMask = 0xffffffff;
        interest->compatNotifyMask = 0xff;
        interest->bellNotifyMask = 1;
        interest->actionMessageMask = 1;
        interest->accessXNotifyMask = 0xffff;
        interest->iStateNotifyMask = 0xffffffff;
        interest->iMapNotifyMask = 0xffffffff;
        return interest;
    }

    // The 32-byte events the client received since the last Clear.
    std::vector<std::vector<std::uint8_t>> Written(int client) {
        std::vector<std::vector<std::uint8_t>> result;
        const OutputBuffer *b = outputs[client].connection.output;
        for (long at = 0; b != nullptr && at + 32 <= b->byteCount; at += 32) {
            result.emplace_back(b->data + at, b->data + at + 32);
        }
        return result;
    }

    // The XKB events of that XKB type the client received.
    std::vector<std::vector<std::uint8_t>> XkbEvents(int client, int xkbType) {
        std::vector<std::vector<std::uint8_t>> result;
        for (auto &e : Written(client)) {
            if (e[0] == XkbEventBase && e[1] == xkbType) {
                result.push_back(e);
            }
        }
        return result;
    }

    void Clear() {
        events.clear();
        moves.clear();
        for (int i = 1; i <= 2; ++i) {
            if (outputs[i].connection.output != nullptr) {
                outputs[i].connection.output->byteCount = 0;
            }
        }
        platform::testing::ClearMessageBoxes();
        bells = 0;
    }

    void MovePointer(int x, int y) { DeliverMotion(x, y, GetTickCount()); }
    void Key(std::uint8_t code, bool press) { DeliverKey(code, press, GetTickCount()); }

    void Tap(std::uint8_t code) {
        Key(code, true);
        Key(code, false);
    }

    void Button(int button, bool press) {
        const int held = pointer->button->buttonsDown + (press ? 1 : -1);
        DeliverButton(button, press, held, GetTickCount());
    }

    // The key's only action (the key has one group of one level).
    void SetAction(std::uint8_t key, XkbAction action) {
        XkbAction *acts = XkbGrowKeyActions(d, key, XkbKeyNumSyms(d, key));
        ASSERT_NE(acts, nullptr);
        acts[0] = action;
    }

    void Enable(std::uint32_t controls, bool on = true) {
        if (on) {
            d->ctrls->enabledCtrls |= controls;
        } else {
            d->ctrls->enabledCtrls &= ~controls;
        }
    }

    // Core events of that type the client got, as (detail, state) pairs.
    std::vector<std::pair<int, int>> Core(int type, int client = 1) {
        std::vector<std::pair<int, int>> result;
        for (const ProtocolEvent &e : Events(static_cast<std::uint8_t>(type), client)) {
            result.emplace_back(e.u.detail, e.keyButtonPointer.state);
        }
        return result;
    }

    // Runs the keyboard's timers that come due up to the tick, in order, each at its expiry.
    void AdvanceTo(std::uint32_t target) {
        for (;;) {
            Timer *next = nullptr;
            for (Timer *t : {info->beepTimer, info->mouseKeyTimer, info->slowKeysTimer,
                             info->bounceKeysTimer, info->repeatKeyTimer, info->krgTimer}) {
                if (t != nullptr && TimerIsPending(t) && TickIsAtOrBefore(t->expiry, target) &&
                    (next == nullptr || TickIsAtOrBefore(t->expiry, next->expiry - 1))) {
                    next = t;
                }
            }
            if (next == nullptr) {
                break;
            }
            platform::testing::FreezeTickCount(next->expiry);
            TimerCallback callback = next->callback;
            void *argument = next->argument;
            const std::uint32_t again = callback(next, next->expiry, argument);
            // As the wait's timer processing: run again after the delay, else unqueued.
            (void)ScheduleTimer(next, 0, again, again != 0 ? callback : nullptr, argument);
        }
        platform::testing::FreezeTickCount(target);
    }

    void Advance(std::uint32_t ms) { AdvanceTo(GetTickCount() + ms); }

  public:
    InputDevice *pointer = nullptr;
    InputDevice *keyboard = nullptr;
    XkbDeviceInfo *info = nullptr;
    XkbKeyboard *d = nullptr;
    WindowRecord *window = nullptr;
    Output outputs[3];
    int savedHighWater = 0;
};

// XKEYBOARD's errors numbered from here in the request tests.
constexpr int KeyboardError = 137;

// The ground of the request tests: XKEYBOARD's errors numbered, its client resource type made
// and client 2 watching every XKB event; client 1's request and byte order undone at the end.
class XkbDispatchTest : public XkbInputTest {
  protected:
    void SetUp() override {
        XkbInputTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        XkbErrorBase = KeyboardError;
        RTXkbClient = CreateNewResourceType(XkbClientGone);
        ASSERT_NE(RTXkbClient, 0u);
        Interest(2);
    }
    void TearDown() override {
        clients[1]->requestBuffer = nullptr;
        clients[1]->swapped = false;
        XkbErrorBase = 0;
        XkbInputTest::TearDown();
    }
};

// Field readers of a captured event, in the client's byte order.
inline unsigned Card16(const std::vector<std::uint8_t> &e, int at, bool msb = false) {
    return msb ? (e[at] << 8) | e[at + 1] : e[at] | (e[at + 1] << 8);
}
inline unsigned Card32(const std::vector<std::uint8_t> &e, int at, bool msb = false) {
    return msb ? (e[at] << 24) | (e[at + 1] << 16) | (e[at + 2] << 8) | e[at + 3]
               : e[at] | (e[at + 1] << 8) | (e[at + 2] << 16) |
                     (static_cast<unsigned>(e[at + 3]) << 24);
}

} // namespace xkb_test
