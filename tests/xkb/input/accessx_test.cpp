// AccessX and mouse keys on a frozen clock: slow and bounce keys, the Shift gestures and their
// tones, the AccessX timeout, the mouse-keys curve and software key repeat.
#include <cmath>

#include <gtest/gtest.h>

#include "tests/xkb/input_fixture.h"

namespace {

using namespace xkb_test;

class XkbAccessXTest : public XkbInputTest {
  protected:
    void SetUp() override {
        XkbInputTest::SetUp();
        // Software repeat only where a case asks for it.
        Enable(XKB_REPEAT_KEYS_MASK, false);
    }

    std::size_t Beeps() { return platform::testing::MessageBeeps().size(); }

    std::vector<std::uint32_t> PressTimes() {
        std::vector<std::uint32_t> times;
        for (const ProtocolEvent &e : Events(KeyPress, 1)) {
            times.push_back(e.keyButtonPointer.time);
        }
        return times;
    }
};

TEST_F(XkbAccessXTest, SlowKeysAcceptOnlyKeysHeldForTheDelay) {
    Interest(1);
    Enable(XKB_SLOW_KEYS_MASK);
    d->ctrls->slowKeysDelay = 300;
    Key(LetterA, true);
    Advance(200);
    Key(LetterA, false);
    EXPECT_TRUE(Events(KeyPress, 1).empty());
    EXPECT_TRUE(Events(KeyRelease, 1).empty());
    auto notes = XkbEvents(1, XkbAccessXNotifyType);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(Card16(notes[0], 10), 0u); // slow key press
    EXPECT_EQ(Card16(notes[1], 10), 2u); // rejected
    EXPECT_EQ(Card16(notes[1], 12), 300u);

    Clear();
    const std::uint32_t pressed = GetTickCount();
    Key(LetterA, true);
    Advance(400);
    Key(LetterA, false);
    EXPECT_EQ(PressTimes(), (std::vector<std::uint32_t>{pressed + 300}));
    EXPECT_EQ(Events(KeyRelease, 1).size(), 1u);
    notes = XkbEvents(1, XkbAccessXNotifyType);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(Card16(notes[1], 10), 1u); // accepted
    EXPECT_EQ(Card16(notes[2], 10), 3u); // released
}

TEST_F(XkbAccessXTest, BounceKeysIgnoreAQuickSecondPress) {
    Enable(XKB_BOUNCE_KEYS_MASK);
    d->ctrls->debounceDelay = 300;
    Tap(LetterA);
    Advance(100);
    Tap(LetterA);
    EXPECT_EQ(Events(KeyPress, 1).size(), 1u);
    EXPECT_EQ(Events(KeyRelease, 1).size(), 1u);
    Advance(300);
    Tap(LetterA);
    EXPECT_EQ(Events(KeyPress, 1).size(), 2u);
    EXPECT_EQ(Events(KeyRelease, 1).size(), 2u);
}

TEST_F(XkbAccessXTest, FiveShiftTapsToggleStickyKeys) {
    Enable(XKB_ACCESSX_KEYS_MASK);
    ASSERT_TRUE(d->ctrls->enabledCtrls & XKB_ACCESSX_FEEDBACK_MASK);
    for (int i = 0; i < 4; ++i) {
        Tap(ShiftKey);
        Advance(100);
    }
    EXPECT_FALSE(d->ctrls->enabledCtrls & XKB_STICKY_KEYS_MASK);
    Tap(ShiftKey);
    EXPECT_TRUE(d->ctrls->enabledCtrls & XKB_STICKY_KEYS_MASK);
    Advance(100);
    EXPECT_EQ(Beeps(), 13u); // the rising feature-on sequence

    // With StickyKeys a Shift tap latches (two tones) and shifts the next key only.
    Clear();
    Tap(ShiftKey);
    Advance(100);
    EXPECT_EQ(Beeps(), 2u);
    Tap(LetterA);
    Tap(LetterA);
    std::vector<int> states;
    for (auto &p : Core(KeyPress)) {
        if (p.first == LetterA) {
            states.push_back(p.second);
        }
    }
    EXPECT_EQ(states, (std::vector<int>{ShiftMask, 0}));

    // Five more taps turn it off again and leave nothing latched or locked.
    Clear();
    for (int i = 0; i < 5; ++i) {
        Tap(ShiftKey);
        Advance(100);
    }
    EXPECT_FALSE(d->ctrls->enabledCtrls & XKB_STICKY_KEYS_MASK);
    EXPECT_EQ(info->state.latchedMods, 0);
    EXPECT_EQ(info->state.lockedMods, 0);
}

TEST_F(XkbAccessXTest, HoldingShiftEightSecondsTogglesSlowKeysWithAWarningAtFour) {
    Enable(XKB_ACCESSX_KEYS_MASK);
    Key(ShiftKey, true);
    Advance(3999);
    EXPECT_EQ(Beeps(), 0u);
    Advance(1);
    EXPECT_EQ(Beeps(), 1u);
    Advance(200);
    EXPECT_EQ(Beeps(), 3u); // the three warning tones
    EXPECT_FALSE(d->ctrls->enabledCtrls & XKB_SLOW_KEYS_MASK);
    Advance(3800);
    EXPECT_TRUE(d->ctrls->enabledCtrls & XKB_SLOW_KEYS_MASK);
    Advance(100);
    EXPECT_EQ(Beeps(), 3u + 13u);
    // Releasing Shift before the time ends the gesture.
    Key(ShiftKey, false);
    Clear();
    Key(ShiftKey, true);
    Advance(400); // accepted by slow keys
    Key(ShiftKey, false);
    Advance(9000);
    EXPECT_TRUE(d->ctrls->enabledCtrls & XKB_SLOW_KEYS_MASK);
}

TEST_F(XkbAccessXTest, TimeoutSwitchesTheAccessXControlsOff) {
    Interest(1);
    constexpr std::uint32_t features =
        XKB_SLOW_KEYS_MASK | XKB_BOUNCE_KEYS_MASK | XKB_STICKY_KEYS_MASK | XKB_MOUSE_KEYS_MASK;
    Enable(XKB_ACCESSX_TIMEOUT_MASK);
    ASSERT_EQ(d->ctrls->axTimeout, 120);
    ASSERT_EQ(d->ctrls->axtCtrlsMask, 0x1eu);
    Enable(features);
    Tap(LetterA); // rejected by slow keys; its release starts the timeout
    Advance(119999);
    EXPECT_EQ(d->ctrls->enabledCtrls & features, features);
    Advance(1);
    EXPECT_EQ(d->ctrls->enabledCtrls & features, 0u);
    const auto notes = XkbEvents(1, XkbControlsNotifyType);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(Card32(notes[0], 20), features); // enabled-control changes
}

TEST_F(XkbAccessXTest, PointerActivityPostponesTheTimeout) {
    Enable(XKB_ACCESSX_TIMEOUT_MASK | XKB_ACCESSX_KEYS_MASK | XKB_MOUSE_KEYS_MASK);
    Tap(LetterA);
    Advance(60000);
    MovePointer(20, 20);
    Advance(60000);
    EXPECT_TRUE(d->ctrls->enabledCtrls & XKB_MOUSE_KEYS_MASK);
    Advance(60000);
    EXPECT_FALSE(d->ctrls->enabledCtrls & XKB_MOUSE_KEYS_MASK);
}

TEST_F(XkbAccessXTest, MouseKeysAccelerateAlongTheCurve) {
    Enable(XKB_MOUSE_KEYS_MASK | XKB_MOUSE_KEYS_ACCEL_MASK);
    XkbComputeMouseKeysCurve(info);
    EXPECT_DOUBLE_EQ(info->mouseKeysCurve, 1.5);
    EXPECT_NEAR(info->mouseKeysCurveFactor, 0.1826, 0.0001);
    SetAction(F7, Action(XKB_SA_MOVE_PTR, {0, 0, 1, 0, 0}));
    screen.width = 10000; // room for the whole run
    MovePointer(0, 10);
    Clear();
    Key(F7, true);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].x, 1);
    Advance(160);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[1].x - moves[0].x, 1); // the first timed step
    Advance(40 * 29);
    ASSERT_EQ(moves.size(), 31u);
    Advance(40 * 3);
    ASSERT_EQ(moves.size(), 34u);
    for (std::size_t i = 31; i < moves.size(); ++i) {
        EXPECT_EQ(moves[i].x - moves[i - 1].x, 30) << i;
    }
    Key(F7, false);
    Advance(400);
    EXPECT_EQ(moves.size(), 34u);
}

TEST_F(XkbAccessXTest, SoftwareRepeatHidesReleasesFromDetectableClients) {
    Enable(XKB_REPEAT_KEYS_MASK);
    d->ctrls->repeatDelay = 500;
    d->ctrls->repeatInterval = 40;
    ASSERT_TRUE(XkbUsesSoftRepeat(keyboard));
    clients[1]->xkbClientFlags = XKB_CLIENT_INITIALIZED | XKB_PCF_DETECTABLE_AUTO_REPEAT;
    Key(LetterA, true);
    Advance(499);
    EXPECT_EQ(Types(2).size(), 1u);
    Advance(1 + 40);
    Key(LetterA, false);
    EXPECT_EQ(Types(1), (std::vector<int>{KeyPress, KeyPress, KeyPress, KeyRelease}));
    EXPECT_EQ(Types(2),
              (std::vector<int>{KeyPress, KeyRelease, KeyPress, KeyRelease, KeyPress, KeyRelease}));
    Advance(400);
    EXPECT_EQ(Types(2).size(), 6u);
}

TEST_F(XkbAccessXTest, FeedbackSequences) {
    struct Case {
        int kind;
        std::size_t tones;
    };
    const Case cases[] = {
        {XkbBeepFeatureOn,       13},
        {XkbBeepFeatureOff,      13},
        {XkbBeepFeatureChange,   2 },
        {XkbBeepSlowWarn,        3 },
        {XkbBeepSlowPress,       1 },
        {XkbBeepStickyLatch,     2 },
        {XkbBeepIndicatorChange, 2 },
        {XkbBeepBounceReject,    1 },
        {16,                     0 }, // undefined: logged, silent
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        Clear();
        (void)XkbAccessXBeep(keyboard, c.kind, 0);
        Advance(1000);
        EXPECT_EQ(Beeps(), c.tones);
    }
    // Without AudibleBell no tone sounds, but the first still notifies.
    Interest(1);
    Enable(XKB_AUDIBLE_BELL_MASK, false);
    Clear();
    (void)XkbAccessXBeep(keyboard, XkbBeepFeatureOn, 0);
    Advance(1000);
    EXPECT_EQ(Beeps(), 0u);
    const auto notes = XkbEvents(1, XkbBellNotifyType);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(Card16(notes[0], 12), 500u); // pitch of the first tone
    EXPECT_NE(Card32(notes[0], 16), 0u);   // "AX_FeatureOn"
}

} // namespace
