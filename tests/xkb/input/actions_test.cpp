// Key processing with the keyboard extension: behaviours (repeat split, lock, radio group,
// overlay), the action filters (latches, locks, pointer actions, controls, messages,
// redirected keys, termination), the action lookup and the pointer procedure, all through the
// core's event queue as the Windows keyboard feeds it.
#include <gtest/gtest.h>

#include "core/protocol/dispatch.h"
#include "tests/xkb/input_fixture.h"

namespace {

using namespace xkb_test;

using Pairs = std::vector<std::pair<int, int>>;

constexpr std::uint8_t Shift = 0x01;
constexpr std::uint8_t Lock = 0x02;

XkbAction LatchShift(std::uint8_t flags = XKB_SA_CLEAR_LOCKS | XKB_SA_LATCH_TO_LOCK) {
    return Action(XKB_SA_LATCH_MODS, {flags, Shift, Shift});
}

TEST_F(XkbInputTest, LatchedShiftAppliesToTheNextKeyOnly) {
    SetAction(F1, LatchShift());
    Tap(F1);
    EXPECT_EQ(info->state.latchedMods, Shift);
    Tap(LetterA);
    Tap(LetterA);
    EXPECT_EQ(Core(KeyPress), (Pairs{
                                  {F1,      0    },
                                  {LetterA, Shift},
                                  {LetterA, 0    }
    }));
    EXPECT_EQ(info->state.latchedMods, 0);
    EXPECT_EQ(info->state.lockedMods, 0);
}

TEST_F(XkbInputTest, LatchTwiceLocksAndClearLocksUnlocks) {
    SetAction(F1, LatchShift());
    Tap(F1);
    Tap(F1);
    EXPECT_EQ(info->state.lockedMods, Shift);
    EXPECT_EQ(info->state.latchedMods, 0);
    Tap(LetterA);
    Tap(LetterA);
    // With clear-locks, a latch key whose modifiers are all locked unlocks them, no latch.
    Tap(F1);
    EXPECT_EQ(info->state.lockedMods, 0);
    EXPECT_EQ(info->state.latchedMods, 0);
    Tap(LetterA);
    const Pairs letters = {
        {LetterA, Shift},
        {LetterA, Shift},
        {LetterA, 0    }
    };
    Pairs got;
    for (auto &p : Core(KeyPress)) {
        if (p.first == LetterA) {
            got.push_back(p);
        }
    }
    EXPECT_EQ(got, letters);
}

TEST_F(XkbInputTest, LatchKeyHeldOverALetterActsAsAPlainShift) {
    SetAction(F1, LatchShift());
    Key(F1, true);
    Tap(LetterA);
    Key(F1, false);
    Tap(LetterA);
    EXPECT_EQ(info->state.latchedMods, 0);
    EXPECT_EQ(Core(KeyPress), (Pairs{
                                  {F1,      0    },
                                  {LetterA, Shift},
                                  {LetterA, 0    }
    }));
}

TEST_F(XkbInputTest, StickyKeysTurnsAPlainShiftIntoALatch) {
    Enable(XKB_STICKY_KEYS_MASK);
    Tap(ShiftKey);
    EXPECT_EQ(info->state.latchedMods, Shift);
    Tap(LetterA);
    Tap(LetterA);
    EXPECT_EQ(Core(KeyPress), (Pairs{
                                  {ShiftKey, 0    },
                                  {LetterA,  Shift},
                                  {LetterA,  0    }
    }));
}

TEST_F(XkbInputTest, CapsLockLocksAndTheSecondPressUnlocks) {
    Tap(CapsKey);
    EXPECT_EQ(info->state.lockedMods, Lock);
    EXPECT_EQ(keyboard->key->state & 0xff, Lock);
    Tap(LetterA);
    Tap(CapsKey);
    EXPECT_EQ(info->state.lockedMods, 0);
    Tap(LetterA);
    EXPECT_EQ(Core(KeyPress), (Pairs{
                                  {CapsKey, 0   },
                                  {LetterA, Lock},
                                  {CapsKey, Lock},
                                  {LetterA, 0   }
    }));
}

TEST_F(XkbInputTest, KeysWithNothingToStartGoThroughWithTheStateKept) {
    // No actions at all, an action that is none, and a device action XKB leaves alone.
    SetAction(F2, XkbAction{});
    SetAction(F3, Action(XKB_SA_DEVICE_BTN, {0, 1, 1, 1}));
    Tap(CapsKey);
    // With software repeat the keys come through AccessX, without it straight in.
    struct Case {
        bool repeat;
        std::uint8_t key;
    };
    const Case cases[] = {
        {true,  LetterA},
        {true,  F2     },
        {true,  F3     },
        {false, LetterA},
        {false, F2     },
        {false, F3     },
    };
    for (const auto &[repeat, key] : cases) {
        SCOPED_TRACE(testing::Message() << "key " << int{key} << " repeat " << repeat);
        Enable(XKB_REPEAT_KEYS_MASK, repeat);
        Clear();
        const std::uint8_t modifiers = keyboard->key->modifierMap[key];
        Key(key, true);
        EXPECT_NE(keyboard->key->down[key >> 3] & (1u << (key & 7)), 0u);
        Key(key, false);
        EXPECT_EQ(keyboard->key->down[key >> 3] & (1u << (key & 7)), 0u);
        EXPECT_EQ(Core(KeyPress), (Pairs{
                                      {key, Lock}
        }));
        EXPECT_EQ(Core(KeyRelease), (Pairs{
                                        {key, Lock}
        }));
        EXPECT_EQ(keyboard->key->modifierMap[key], modifiers);
        EXPECT_EQ(keyboard->key->state, Lock);
        EXPECT_EQ(keyboard->key->prevState, Lock);
        EXPECT_EQ(XkbStateChangeMask(&info->prevState, &info->state), 0u);
        EXPECT_EQ(info->state.lockedMods, Lock);
        EXPECT_EQ(info->flags & XKB_STATE_NOTIFY_PENDING, 0u);
    }
}

TEST_F(XkbInputTest, BehavioursOfKeys) {
    // Lock: the first press stays down, its releases do nothing, the second press releases.
    d->server->behaviors[F2] = {XKB_KB_LOCK, 0};
    Tap(F2);
    EXPECT_EQ(Types(1), (std::vector<int>{KeyPress}));
    Tap(F2);
    EXPECT_EQ(Types(1), (std::vector<int>{KeyPress, KeyRelease}));

    // Radio group of F3 and F4: pressing the second releases the first; the current key
    // again does nothing unless the group allows none.
    Clear();
    info->radioGroups = static_cast<XkbRadioGroup *>(ServerAllocZeroed(sizeof(XkbRadioGroup)));
    info->nRadioGroups = 1;
    d->server->behaviors[F3] = {2, 0};
    d->server->behaviors[F4] = {2, 0};
    Tap(F3);
    Tap(F4);
    Tap(F4);
    EXPECT_EQ(Core(KeyPress), (Pairs{
                                  {F3, 0},
                                  {F4, 0}
    }));
    EXPECT_EQ(Core(KeyRelease), (Pairs{
                                    {F3, 0}
    }));
    Clear();
    d->server->behaviors[F4] = {2, 0x80};
    Tap(F4);
    EXPECT_EQ(Core(KeyRelease), (Pairs{
                                    {F4, 0}
    }));
    EXPECT_EQ(info->radioGroups[0].currentDown, 0);

    // Overlay 1 sends the overlay key only while the control is on.
    Clear();
    d->server->behaviors[F5] = {3, F7};
    Tap(F5);
    Enable(XKB_OVERLAY1_MASK);
    Tap(F5);
    EXPECT_EQ(Core(KeyPress), (Pairs{
                                  {F5, 0},
                                  {F7, 0}
    }));

    // An illegal radio group index: the press is a plain key (its releases are still a radio
    // key's: dropped), and a second press of the key still down is not delivered again.
    Clear();
    d->server->behaviors[F6] = {2, 5};
    Tap(F6);
    Tap(F6);
    EXPECT_EQ(Core(KeyPress), (Pairs{
                                  {F6, 0}
    }));
    // An overlay onto that key while it is down cannot loop either.
    d->server->behaviors[F5] = {3, F6};
    Tap(F5);
    EXPECT_EQ(Core(KeyPress), (Pairs{
                                  {F6, 0}
    }));
}

TEST_F(XkbInputTest, RepeatedPressIsAReleaseAndAPressHiddenFromDetectableClients) {
    clients[1]->xkbClientFlags = XKB_CLIENT_INITIALIZED | XKB_PCF_DETECTABLE_AUTO_REPEAT;
    Key(LetterA, true);
    Key(LetterA, true);
    Key(LetterA, false);
    EXPECT_EQ(Types(1), (std::vector<int>{KeyPress, KeyPress, KeyRelease}));
    EXPECT_EQ(Types(2), (std::vector<int>{KeyPress, KeyRelease, KeyPress, KeyRelease}));
}

TEST_F(XkbInputTest, PointerActionsNeedMouseKeys) {
    Enable(XKB_MOUSE_KEYS_ACCEL_MASK, false);
    SetAction(F7, Action(XKB_SA_MOVE_PTR, {0, 0, 5, 0xff, 0xfe})); // (5, -2)
    Tap(F7);
    EXPECT_TRUE(moves.empty());
    EXPECT_EQ(Core(KeyPress), (Pairs{
                                  {F7, 0}
    }));

    Clear();
    Enable(XKB_MOUSE_KEYS_MASK);
    Key(F7, true);
    Tap(LetterA); // swallowed while the pointer key is held
    Key(F7, false);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].x, 15);
    EXPECT_EQ(moves[0].y, 8);
    EXPECT_TRUE(Core(KeyPress).empty());
    EXPECT_TRUE(Core(KeyRelease).empty());
}

TEST_F(XkbInputTest, PointerButtonActions) {
    Enable(XKB_MOUSE_KEYS_MASK);
    // PtrBtn with count 2: two clicks at the press, nothing at the release.
    SetAction(F8, Action(XKB_SA_PTR_BTN, {0, 2, 1}));
    Key(F8, true);
    EXPECT_EQ(Types(1), (std::vector<int>{ButtonPress, ButtonRelease, ButtonPress, ButtonRelease}));
    Key(F8, false);
    EXPECT_EQ(Types(1).size(), 4u);

    // LockPtrBtn: press locks, and the next press's release unlocks.
    Clear();
    SetAction(F9, Action(XKB_SA_LOCK_PTR_BTN, {0, 0, 3}));
    Tap(F9);
    EXPECT_EQ(Core(ButtonPress), (Pairs{
                                     {3, 0}
    }));
    EXPECT_TRUE(Core(ButtonRelease).empty());
    Key(F9, true);
    EXPECT_TRUE(Core(ButtonRelease).empty());
    Key(F9, false);
    EXPECT_EQ(Core(ButtonRelease).size(), 1u);
    EXPECT_EQ(info->lockedPtrButtons, 0);
}

TEST_F(XkbInputTest, SetPointerDefaultStaysWithinTheButtons) {
    Enable(XKB_MOUSE_KEYS_MASK);
    struct Case {
        std::uint8_t flags;
        std::int8_t value;
        std::uint8_t from;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {0,                     3,  4, 5},
        {0,                     -7, 2, 1},
        {0,                     1,  2, 3},
        {XKB_SA_GROUP_ABSOLUTE, 9,  2, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.value) << " from " << int(c.from));
        d->ctrls->mkDfltBtn = c.from;
        SetAction(F1,
                  Action(XKB_SA_SET_PTR_DFLT, {c.flags, 1, static_cast<std::uint8_t>(c.value)}));
        Tap(F1);
        EXPECT_EQ(d->ctrls->mkDfltBtn, c.expected);
    }
}

TEST_F(XkbInputTest, LockControlsTurnsMouseKeysOnAtPressAndOffAtRelease) {
    Interest(1);
    SetAction(F10, Action(XKB_SA_LOCK_CONTROLS, {0, 0, 0, 0, 0x10}));
    Enable(XKB_MOUSE_KEYS_MASK, false);
    Key(F10, true);
    EXPECT_TRUE(d->ctrls->enabledCtrls & XKB_MOUSE_KEYS_MASK);
    Key(F10, false);
    EXPECT_TRUE(d->ctrls->enabledCtrls & XKB_MOUSE_KEYS_MASK);
    Key(F10, true);
    EXPECT_TRUE(d->ctrls->enabledCtrls & XKB_MOUSE_KEYS_MASK);
    Key(F10, false);
    EXPECT_FALSE(d->ctrls->enabledCtrls & XKB_MOUSE_KEYS_MASK);
    EXPECT_TRUE(Core(KeyPress).empty());
    // Two ControlsNotify: on at a press, off at a release.
    const auto notes = XkbEvents(1, XkbControlsNotifyType);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0][25], KeyPress);
    EXPECT_EQ(notes[1][25], KeyRelease);
}

TEST_F(XkbInputTest, ActionMessageOnPressWithTheKeyEvent) {
    Interest(1);
    SetAction(F1, Action(XKB_SA_ACTION_MESSAGE, {0x05, 'h', 'e', 'l', 'l', 'o'}));
    Tap(F1);
    const auto messages = XkbEvents(1, XkbActionMessageType);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0][9], F1);
    EXPECT_EQ(messages[0][10], 1); // press
    EXPECT_EQ(messages[0][11], 1); // key event follows
    EXPECT_EQ(std::string(messages[0].begin() + 14, messages[0].begin() + 19), "hello");
    EXPECT_EQ(messages[0][19], 0);
    EXPECT_EQ(Core(KeyPress), (Pairs{
                                  {F1, 0}
    }));
    EXPECT_EQ(Core(KeyRelease), (Pairs{
                                    {F1, 0}
    }));
}

TEST_F(XkbInputTest, RedirectKeyDeliversTheNewKeyWithItsModifiers) {
    SetAction(F2, Action(XKB_SA_REDIRECT_KEY, {LetterA, Shift, Shift, 0, 0, 0, 0}));
    Tap(CapsKey);
    Clear();
    const XkbState before = info->state;
    Tap(F2);
    // Shift replaces nothing but itself: Lock stays locked.
    EXPECT_EQ(Core(KeyPress), (Pairs{
                                  {LetterA, Shift | Lock}
    }));
    EXPECT_EQ(Core(KeyRelease), (Pairs{
                                    {LetterA, Shift | Lock}
    }));
    EXPECT_EQ(std::memcmp(&before, &info->state, sizeof before), 0);
    EXPECT_EQ(keyboard->key->state & 0xff, Lock);

    // A new key code outside the keyboard is a plain key.
    Clear();
    d->maxKeyCode = 250;
    SetAction(F3, Action(XKB_SA_REDIRECT_KEY, {253, 0, 0, 0, 0, 0, 0}));
    Tap(F3);
    d->maxKeyCode = 255;
    EXPECT_EQ(Core(KeyPress), (Pairs{
                                  {F3, Lock}
    }));
}

TEST_F(XkbInputTest, TerminateEndsTheServerWithoutTheKeyEvent) {
    SetAction(F1, Action(XKB_SA_TERMINATE, {}));
    DispatchException = 0;
    Key(F1, true);
    EXPECT_TRUE(DispatchException & DispatchTerminate);
    DispatchException = 0;
    EXPECT_TRUE(Core(KeyPress).empty());
}

TEST_F(XkbInputTest, ButtonReleaseEndsALatch) {
    Interest(1);
    SetAction(F1, LatchShift());
    Tap(F1);
    Clear();
    Button(1, true);
    Button(1, false);
    EXPECT_EQ(info->state.latchedMods, 0);
    const auto notes = XkbEvents(1, XkbStateNotifyType);
    ASSERT_FALSE(notes.empty());
    const unsigned changed = Card16(notes.back(), 26);
    EXPECT_TRUE(changed & 0x0004);
    EXPECT_TRUE(changed & 0x2000);
}

TEST_F(XkbInputTest, IsoLockLocksItsModifierWhenNothingIntervenes) {
    SetAction(F1, Action(XKB_SA_ISO_LOCK, {0, Shift, Shift, 0, 0}));
    Tap(F1);
    EXPECT_EQ(info->state.lockedMods, Shift);
    // Another modifier action while it is held becomes a lock and no ISO lock happens.
    Tap(F1);
    EXPECT_EQ(info->state.lockedMods, 0);
    Key(F1, true);
    Tap(ControlKey);
    Key(F1, false);
    EXPECT_EQ(info->state.lockedMods, ControlMask);
}

TEST_F(XkbInputTest, GroupRedirectOfAKeyPicksItsGroup) {
    // F1 gets two groups of one level; out-of-range groups redirect to the second.
    ASSERT_NE(XkbGrowKeySyms(d, F1, 2), nullptr);
    XkbKeySymMap &m = d->map->keySymMap[F1];
    m.width = 1;
    m.groupInfo = 0x80 | (1 << 4) | 2;
    m.ktIndex[0] = m.ktIndex[1] = XKB_ONE_LEVEL_INDEX;
    XkbAction *acts = XkbGrowKeyActions(d, F1, 2);
    ASSERT_NE(acts, nullptr);
    acts[0] = Action(XKB_SA_SET_MODS, {0, Shift});
    acts[1] = Action(XKB_SA_LOCK_MODS, {0, Shift});
    d->ctrls->numGroups = 4;
    for (int group : {0, 1, 2, 3}) {
        SCOPED_TRACE(group);
        XkbState s{};
        s.group = static_cast<std::uint8_t>(group);
        EXPECT_EQ(XkbGetKeyAction(info, &s, F1).type,
                  group == 0 ? XKB_SA_SET_MODS : XKB_SA_LOCK_MODS);
    }
}

TEST_F(XkbInputTest, FilterTableGrowsWhenEveryEntryIsActive) {
    for (int i = 0; i < 6; ++i) {
        SetAction(static_cast<std::uint8_t>(F1 + i), Action(XKB_SA_SET_MODS, {0, 0x08}));
        Key(static_cast<std::uint8_t>(F1 + i), true);
    }
    EXPECT_GE(XkbFilterTableSize(), 8);
    EXPECT_EQ(info->state.baseMods, 0x08);
    for (int i = 0; i < 6; ++i) {
        Key(static_cast<std::uint8_t>(F1 + i), false);
    }
    EXPECT_EQ(info->state.baseMods, 0);
}

TEST_F(XkbInputTest, LatchesFromOutside) {
    EXPECT_EQ(XkbLatchModifiers(keyboard, Shift, Shift), 0);
    EXPECT_EQ(info->state.latchedMods, Shift);
    Tap(LetterA);
    EXPECT_EQ(info->state.latchedMods, 0);
    EXPECT_EQ(XkbLatchGroup(keyboard, 1), 0);
    EXPECT_EQ(info->state.latchedGroup, 1);
    Tap(LetterA);
    EXPECT_EQ(info->state.latchedGroup, 0);
    InputDevice plain{};
    EXPECT_EQ(XkbLatchModifiers(&plain, Shift, Shift), 2);
}

} // namespace

namespace {

using namespace xkb_test;

TEST_F(XkbInputTest, RebuildingTheCoreMapKeepsTheCountsOfModifierKeysDown) {
    ASSERT_EQ(UpdateCore(keyboard, false), 0);
    Tap(ShiftKey);
    Tap(LetterA);
    EXPECT_EQ(info->state.baseMods, 0);
    EXPECT_EQ(Core(KeyPress).back(), (std::pair<int, int>{LetterA, 0}));
}

} // namespace
