// The input core on a small window tree: key and button processing with state, crossing
// events, the automatic grab, synchronous grabs with freezing and replay, passive grabs and
// their splitting, the focus and its reverting, confinement, and the input event queue.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/cursors/cursor.h"

#include "core/events/events.h"
#include "core/input/focus.h"
#include "core/input/grabs.h"
#include "core/input/input_device.h"
#include "core/input/passive_grabs.h"
#include "core/input/processing.h"
#include "core/input/sprite.h"
#include "drawing/event_queue.h"
#include "tests/core/input_devices.h"
#include "tests/core/window_fixture.h"

namespace {

using namespace window_test;

constexpr std::uint8_t ShiftKey = 50;
constexpr std::uint8_t OtherShiftKey = 62;
constexpr std::uint8_t LetterKey = 38;
constexpr std::uint8_t LetterKey2 = 39;

int PointerProc(InputDevice *device, int what) {
    if (what == DEVICE_INIT) {
        const std::uint8_t map[4] = {0, 1, 2, 3};
        return InitPointerDevice(device, map, 3, nullptr, nullptr, 0) ? Success : BadAlloc;
    }
    return Success;
}

int KeyboardProc(InputDevice *device, int what) {
    if (what == DEVICE_INIT) {
        static std::uint32_t symbols[248] = {};
        KeySymsRec keys{symbols, 8, 255, 1};
        std::uint8_t modifiers[256] = {};
        modifiers[ShiftKey] = ShiftMask;
        modifiers[OtherShiftKey] = ShiftMask;
        return InitKeyboardDevice(device, &keys, modifiers, nullptr, nullptr) ? Success
                                                                              : BadAlloc;
    }
    return Success;
}

// A cursor that outlives every reference the tests take on it.
CursorRecord *DummyCursor() {
    static CursorBits bits{};
    static CursorRecord cursor{&bits, 0, 0, 0, 0, 0, 0, 1 << 20, {}};
    return &cursor;
}

class InputTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        InitEventState();
        StartInputDevices(PointerProc, KeyboardProc, root, pointer, keyboard);
        ASSERT_FALSE(HasFatalFailure());
        // Confinement needs a cursor to measure the limits with.
        sprite.current = DummyCursor();
        // Two top-levels side by side, a child inside the first.
        a = Create(1, 1, root, 10, 10, 30, 30);
        b = Create(2, 1, root, 50, 10, 20, 20);
        child = Create(1, 2, a, 5, 5, 10, 10);
        Map(child);
        Map(a);
        Map(b, 2);
        Move(1, 1);
        Clear();
    }

    void TearDown() override {
        CloseDownDevices();
        WindowTest::TearDown();
    }

    void Move(int x, int y) { DeliverMotion(x, y, ++clock); }
    // held: the buttons the Windows side believes down after the event.
    void Button(int button, bool press, int held) { DeliverButton(button, press, held, ++clock); }
    void Key(std::uint8_t code, bool press) { DeliverKey(code, press, ++clock); }

    GrabRecord Template(int client, WindowRecord *window, unsigned pointerMode,
                        unsigned keyboardMode) {
        GrabRecord grab{};
        grab.resource = clients[client]->clientAsMask;
        grab.window = window;
        grab.pointerMode = pointerMode;
        grab.keyboardMode = keyboardMode;
        grab.coreGrab = grab.coreMods = 1;
        grab.modifierDevice = keyboard;
        return grab;
    }

    std::uint32_t clock = 1000;
    InputDevice *pointer = nullptr;
    InputDevice *keyboard = nullptr;
    WindowRecord *a = nullptr;
    WindowRecord *b = nullptr;
    WindowRecord *child = nullptr;
};

TEST(InputDevices, NineDevicesAtMost) {
    InitEventState();
    for (int i = 0; i < 9; ++i) {
        EXPECT_NE(AddInputDevice(PointerProc, false), nullptr) << i;
    }
    EXPECT_EQ(AddInputDevice(PointerProc, false), nullptr);
    CloseDownDevices();
    CloseDownDevices(); // a second close finds nothing
}

TEST_F(InputTest, CrossingEventsReplaceTheMotionThatCrossed) {
    Select(a, 1, EnterWindowMask | LeaveWindowMask | PointerMotionMask);
    Select(child, 1, EnterWindowMask | LeaveWindowMask | PointerMotionMask);
    Move(12, 12); // into a
    Move(16, 16); // into the child
    Move(17, 17);
    const std::vector<int> expected = {EnterNotify, LeaveNotify, EnterNotify, MotionNotify};
    EXPECT_EQ(Types(1), expected);
    const auto enters = Events(EnterNotify, 1);
    ASSERT_EQ(enters.size(), 2u);
    EXPECT_EQ(enters[0].u.detail, NotifyAncestor);
    const auto leaves = Events(LeaveNotify, 1);
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0].u.detail, NotifyInferior);
    EXPECT_EQ(enters[1].u.detail, NotifyAncestor);
    const auto motions = Events(MotionNotify, 1);
    EXPECT_EQ(motions[0].keyButtonPointer.event, child->drawable.id);
    EXPECT_EQ(motions[0].keyButtonPointer.eventX, 17 - 15);
}

TEST_F(InputTest, KeysCarryTheModifierStateAndRepeatAsPairs) {
    Select(root, 1, KeyPressMask | KeyReleaseMask);
    Key(ShiftKey, true);
    Key(LetterKey, true);
    Key(LetterKey, true); // auto-repeat without a release
    Key(ShiftKey, true);  // a held modifier gives nothing more
    Key(LetterKey, false);
    Key(ShiftKey, false);
    const std::vector<int> expected = {KeyPress, KeyPress, KeyRelease, KeyPress, KeyRelease,
                                       KeyRelease};
    EXPECT_EQ(Types(1), expected);
    const auto presses = Events(KeyPress, 1);
    EXPECT_EQ(presses[0].keyButtonPointer.state, 0);
    EXPECT_EQ(presses[1].keyButtonPointer.state, ShiftMask);
    EXPECT_EQ(presses[1].u.detail, LetterKey);
    EXPECT_EQ(keyboard->key->state, 0);
}

TEST_F(InputTest, TwoKeysOfOneModifier) {
    Key(ShiftKey, true);
    Key(OtherShiftKey, true);
    Key(ShiftKey, false);
    EXPECT_EQ(keyboard->key->state, ShiftMask);
    Key(OtherShiftKey, false);
    EXPECT_EQ(keyboard->key->state, 0);
}

TEST_F(InputTest, ButtonPressStartsTheAutomaticGrab) {
    Select(a, 1, ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
    Select(b, 2, PointerMotionMask);
    Move(12, 12);
    Button(1, true, 1);
    ASSERT_NE(pointer->grab, nullptr);
    EXPECT_TRUE(pointer->fromPassiveGrab);
    Move(55, 15); // over b: crossing events only
    Move(56, 16); // still to a's client
    EXPECT_TRUE(Events(MotionNotify, 2).empty());
    const auto motions = Events(MotionNotify, 1);
    ASSERT_FALSE(motions.empty());
    EXPECT_EQ(motions.back().keyButtonPointer.event, a->drawable.id);
    EXPECT_EQ(motions.back().keyButtonPointer.state, Button1Mask);
    Button(1, false, 0);
    EXPECT_EQ(pointer->grab, nullptr);
    EXPECT_EQ(pointer->button->buttonsDown, 0);
}

TEST_F(InputTest, HeldButtonCountFollowsTheWindowsSide) {
    Button(1, true, 2); // Windows believes two buttons down
    EXPECT_EQ(pointer->button->buttonsDown, 2);
}

TEST_F(InputTest, SynchronousGrabFreezesAndReplaysIntoAPassiveGrabBelow) {
    // Client 2 holds a passive button grab on the child; client 1 grabs the pointer
    // synchronously on a, so a press is frozen, then replayed below a.
    GrabRecord *passive = NewPassiveGrab(2, pointer, child, ButtonPressMask | ButtonReleaseMask,
                                         false, GrabModeAsync, GrabModeAsync, keyboard,
                                         AnyModifier, ButtonPress, 1, nullptr, nullptr);
    ASSERT_EQ(AddPassiveGrab(passive), Success);
    Move(16, 16);
    GrabRecord grab = Template(1, a, GrabModeSync, GrabModeAsync);
    grab.eventMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    pointer->ActivateGrab(pointer, &grab, ServerCurrentTime, false);
    EXPECT_EQ(pointer->sync.state, FrozenNoEvent);
    Move(17, 17);
    Move(18, 18); // the second queued motion replaces the first
    Clear();
    AllowDeviceEvents(clients[1], ServerCurrentTime, pointer, FreezeNext);
    // The motion was let through; the device is frozen again after the next delivery.
    EXPECT_EQ(Events(MotionNotify, 1).size(), 1u);
    Button(1, true, 1);
    EXPECT_EQ(pointer->sync.state, FrozenWithEvent);
    ASSERT_EQ(Events(ButtonPress, 1).size(), 1u);
    EXPECT_TRUE(Events(ButtonPress, 2).empty());
    AllowDeviceEvents(clients[1], ServerCurrentTime, pointer, NotGrabbed);
    ASSERT_EQ(Events(ButtonPress, 2).size(), 1u);
    ASSERT_NE(pointer->grab, nullptr);
    EXPECT_EQ(CLIENT_ID(pointer->grab->resource), 2);
    EXPECT_FALSE(pointer->sync.frozen);
}

TEST_F(InputTest, AllowEventsBeforeTheGrabTimeIsIgnored) {
    GrabRecord grab = Template(1, a, GrabModeSync, GrabModeAsync);
    pointer->ActivateGrab(pointer, &grab, ServerCurrentTime, false);
    TimeStamp early = pointer->grabTime;
    early.milliseconds -= 10;
    AllowDeviceEvents(clients[1], early, pointer, Thawed);
    EXPECT_TRUE(pointer->sync.frozen);
    AllowDeviceEvents(clients[1], ServerCurrentTime, pointer, Thawed);
    EXPECT_FALSE(pointer->sync.frozen);
}

TEST_F(InputTest, AsyncBothReleasesBothSynchronousGrabs) {
    auto grabBoth = [&] {
        GrabRecord pointerGrab = Template(1, a, GrabModeSync, GrabModeSync);
        pointer->ActivateGrab(pointer, &pointerGrab, ServerCurrentTime, false);
        GrabRecord keyboardGrab = Template(1, a, GrabModeSync, GrabModeSync);
        keyboardGrab.eventMask = KeyPressMask | KeyReleaseMask;
        keyboard->ActivateGrab(keyboard, &keyboardGrab, ServerCurrentTime, false);
        ASSERT_TRUE(pointer->sync.frozen);
        ASSERT_TRUE(keyboard->sync.frozen);
    };
    grabBoth();
    AllowDeviceEvents(clients[1], ServerCurrentTime, pointer, Thawed);
    EXPECT_FALSE(pointer->sync.frozen);
    EXPECT_TRUE(keyboard->sync.frozen);
    ReleaseClientGrabs(clients[1]);
    EXPECT_EQ(pointer->grab, nullptr);
    EXPECT_EQ(keyboard->grab, nullptr);
    EXPECT_FALSE(keyboard->sync.frozen);

    grabBoth();
    AllowDeviceEvents(clients[1], ServerCurrentTime, keyboard, ThawBoth);
    EXPECT_FALSE(pointer->sync.frozen);
    EXPECT_FALSE(keyboard->sync.frozen);
}

TEST_F(InputTest, PassiveKeyGrabConflictsAndSplits) {
    InputDevice *kbd = keyboard;
    auto keyGrab = [&](int client, std::uint16_t modifiers, std::uint16_t key) {
        return NewPassiveGrab(client, kbd, a, KeyPressMask | KeyReleaseMask, false,
                              GrabModeAsync, GrabModeAsync, kbd, modifiers, KeyPress, key,
                              nullptr, nullptr);
    };
    ASSERT_EQ(AddPassiveGrab(keyGrab(1, AnyModifier, LetterKey)), Success);
    EXPECT_EQ(AddPassiveGrab(keyGrab(2, ShiftMask, LetterKey)), BadAccess);
    EXPECT_EQ(AddPassiveGrab(keyGrab(2, ShiftMask, LetterKey2)), Success);

    // AnyKey with AnyModifier, then ungrab (Shift, LetterKey) of the same client.
    ASSERT_EQ(AddPassiveGrab(keyGrab(3, AnyModifier, AnyKey)), BadAccess);
    WindowRecord *w = b;
    GrabRecord *wide = NewPassiveGrab(2, kbd, w, KeyPressMask, false, GrabModeAsync,
                                      GrabModeAsync, kbd, AnyModifier, KeyPress, AnyKey, nullptr,
                                      nullptr);
    ASSERT_EQ(AddPassiveGrab(wide), Success);
    GrabRecord pattern{};
    pattern.resource = clients[2]->clientAsMask;
    pattern.device = kbd;
    pattern.window = w;
    pattern.modifierDevice = kbd;
    pattern.type = KeyPress;
    pattern.modifiersDetail.exact = ShiftMask;
    pattern.detail.exact = LetterKey;
    ASSERT_TRUE(RemovePassiveGrab(&pattern));
    // Shift+key: nothing; Control+key: the new grab; Shift+other key: the old one.
    auto probe = [&](std::uint16_t modifiers, std::uint16_t key) {
        GrabRecord p = pattern;
        p.modifiersDetail.exact = modifiers;
        p.detail.exact = key;
        int covering = 0;
        for (GrabRecord *g = w->optional->passiveGrabs; g != nullptr; g = g->next) {
            covering += GrabCoversGrab(&p, g) ? 1 : 0;
        }
        return covering;
    };
    EXPECT_EQ(probe(ShiftMask, LetterKey), 0);
    EXPECT_EQ(probe(ControlMask, LetterKey), 1);
    EXPECT_EQ(probe(ShiftMask, LetterKey2), 1);
}

TEST_F(InputTest, PassiveKeyGrabActivatesOnTheFocusChain) {
    Select(root, 1, KeyPressMask);
    GrabRecord *grab = NewPassiveGrab(2, keyboard, a, KeyPressMask | KeyReleaseMask, false,
                                      GrabModeSync, GrabModeAsync, keyboard, ShiftMask,
                                      KeyPress, LetterKey, nullptr, nullptr);
    ASSERT_EQ(AddPassiveGrab(grab), Success);
    ASSERT_EQ(SetInputFocus(clients[1], keyboard, a->drawable.id, RevertToNone, 0, false),
              Success);
    Key(LetterKey, true); // without Shift: no grab
    EXPECT_EQ(keyboard->grab, nullptr);
    Key(LetterKey, false);
    Key(ShiftKey, true);
    Key(LetterKey, true);
    ASSERT_NE(keyboard->grab, nullptr);
    EXPECT_EQ(keyboard->sync.state, FrozenWithEvent); // synchronous keyboard mode
    EXPECT_EQ(Events(KeyPress, 2).size(), 1u);
    AllowDeviceEvents(clients[2], ServerCurrentTime, keyboard, Thawed);
    Key(LetterKey, false); // the activating key's release ends the grab
    EXPECT_EQ(keyboard->grab, nullptr);
}

TEST_F(InputTest, FocusRevertsToTheParentWhenItsWindowGoes) {
    ASSERT_EQ(SetInputFocus(clients[1], keyboard, child->drawable.id, RevertToParent, 0, false),
              Success);
    Select(a, 1, FocusChangeMask);
    Select(child, 1, FocusChangeMask);
    Clear();
    (void)UnmapWindow(child, false);
    EXPECT_EQ(keyboard->focus->win, a);
    EXPECT_EQ(keyboard->focus->revert, RevertToNone);
    const auto outs = Events(FocusOut, 1);
    const auto ins = Events(FocusIn, 1);
    ASSERT_EQ(outs.size(), 1u);
    ASSERT_EQ(ins.size(), 1u);
    EXPECT_EQ(outs[0].u.detail, NotifyAncestor);
    EXPECT_EQ(ins[0].focus.window, a->drawable.id);
    EXPECT_EQ(ins[0].u.detail, NotifyInferior);

    // Unmapped windows cannot take the focus; a time before the last change is ignored.
    EXPECT_EQ(SetInputFocus(clients[1], keyboard, child->drawable.id, RevertToNone, 0, false),
              BadMatch);
    EXPECT_EQ(SetInputFocus(clients[1], keyboard, b->drawable.id, 3, 0, false), BadValue);
    EXPECT_EQ(SetInputFocus(clients[1], keyboard, b->drawable.id, RevertToNone, 1, false),
              Success);
    EXPECT_EQ(keyboard->focus->win, a);
}

TEST_F(InputTest, KeysGoToTheFocusOrUpToIt) {
    Select(a, 1, KeyPressMask);
    Select(b, 2, KeyPressMask);
    ASSERT_EQ(SetInputFocus(clients[1], keyboard, b->drawable.id, RevertToNone, 0, false),
              Success);
    Move(16, 16); // over the child of a
    Key(LetterKey, true);
    EXPECT_TRUE(Events(KeyPress, 1).empty());
    ASSERT_EQ(Events(KeyPress, 2).size(), 1u);
    ASSERT_EQ(SetInputFocus(clients[1], keyboard, 1, RevertToNone, 0, false), Success);
    Key(LetterKey, false);
    Key(LetterKey, true);
    const auto presses = Events(KeyPress, 1);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].keyButtonPointer.event, a->drawable.id);
    EXPECT_EQ(presses[0].keyButtonPointer.child, child->drawable.id);
}

TEST_F(InputTest, ConfinedGrabPullsThePointerInside) {
    Move(2, 2);
    GrabRecord grab = Template(1, a, GrabModeAsync, GrabModeAsync);
    grab.confineTo = b;
    pointer->ActivateGrab(pointer, &grab, ServerCurrentTime, false);
    EXPECT_EQ(sprite.hot.x, 50);
    EXPECT_EQ(sprite.hot.y, 10);
    Move(75, 59); // outside b: clamped to its last pixel
    EXPECT_EQ(sprite.hot.x, 69);
    EXPECT_EQ(sprite.hot.y, 29);
    pointer->DeactivateGrab(pointer);
    Move(76, 58);
    EXPECT_EQ(sprite.hot.x, 76);
    EXPECT_EQ(sprite.hot.y, 58);
}

TEST_F(InputTest, QueueFoldsMotionAndDropsWhenFull) {
    miInitEventQueue(keyboard, pointer);
    ProtocolEvent motion{};
    motion.u.type = MotionNotify;
    motion.keyButtonPointer.rootX = 1;
    miEnqueueEvent(&motion);
    motion.keyButtonPointer.rootX = 2;
    miEnqueueEvent(&motion);
    EXPECT_EQ(miEventQueue.tail, 1u);
    EXPECT_EQ(miEventQueue.events[0].keyButtonPointer.rootX, 2);
    ProtocolEvent key{};
    key.u.type = KeyPress;
    key.keyButtonPointer.time = miEventQueue.lastEventTime;
    for (int i = 0; i < 300; ++i) {
        miEnqueueEvent(&key);
    }
    EXPECT_EQ((miEventQueue.tail + QUEUE_SIZE - miEventQueue.head) % QUEUE_SIZE, 255u);
    miEnqueueEvent(&motion); // a new motion entry would not fit either
    EXPECT_EQ((miEventQueue.tail + QUEUE_SIZE - miEventQueue.head) % QUEUE_SIZE, 255u);

    miInitEventQueue(keyboard, pointer);
    const std::uint32_t start = miEventQueue.lastEventTime;
    for (std::uint32_t early : {5000u, 20000u}) {
        key.keyButtonPointer.time = start - early;
        miEnqueueEvent(&key);
    }
    EXPECT_EQ(miEventQueue.events[0].keyButtonPointer.time, start);
    EXPECT_EQ(miEventQueue.events[1].keyButtonPointer.time, start - 20000);
    miEventQueue.head = miEventQueue.tail;
}

TEST_F(InputTest, LateEventsTakeTheCurrentTimeAndOldOnesAdvanceTheMonth) {
    ProtocolEvent event{};
    ServerCurrentTime = TimeStamp{0, 1000000};
    event.keyButtonPointer.time = 1000000 - 240000;
    NoteEventTime(&event);
    EXPECT_EQ(event.keyButtonPointer.time, 1000000u);
    event.keyButtonPointer.time = 1000000 - 360000;
    NoteEventTime(&event);
    EXPECT_EQ(ServerCurrentTime.months, 1u);
}

} // namespace
