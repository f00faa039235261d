// Indicators: the default maps following Caps Lock and Num Lock to the keyboard feedback,
// map evaluation rules, explicit changes (refused for no-explicit maps, driving the keyboard
// for maps that say so) and the lookup of LED records.
#include <gtest/gtest.h>

#include "tests/xkb/input_fixture.h"

namespace {

using namespace xkb_test;

class XkbIndicatorTest : public XkbInputTest {
  public:
    inline static std::vector<std::uint32_t> shown; // LED bits the keyboard was given

  protected:
    void SetUp() override {
        XkbInputTest::SetUp();
        shown.clear();
        info->kbdProc = [](InputDevice *, KeyboardControl *control) {
            shown.push_back(control->leds);
        };
        led = XkbLookupLedInfo(keyboard, 0x300, 0x400, 0);
        ASSERT_NE(led, nullptr);
        maps = XkbLedMaps(led, keyboard);
        ASSERT_NE(maps, nullptr);
    }

    void SetMap(int index, XkbIndicatorMap map) {
        maps[index] = map;
        XkbScanIndicatorMaps(keyboard, led, 1u << index);
        XkbRecomputeIndicators(keyboard, 1u << index, false, nullptr, nullptr);
    }

    XkbLedInfo *led = nullptr;
    XkbIndicatorMap *maps = nullptr;
};

TEST_F(XkbIndicatorTest, CapsLockLightsTheFirstIndicatorOnTheKeyboard) {
    Interest(1);
    Tap(CapsKey);
    EXPECT_EQ(led->state & 1u, 1u);
    EXPECT_EQ(keyboard->kbdfeed->ctrl.leds & 1u, 1u);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back() & 1u, 1u);
    const auto notes = XkbEvents(1, XkbIndicatorStateNotifyType);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(Card32(notes[0], 12) & 1u, 1u); // state
    EXPECT_EQ(Card32(notes[0], 16), 1u);      // changed
    Tap(CapsKey);
    EXPECT_EQ(keyboard->kbdfeed->ctrl.leds & 1u, 0u);
    EXPECT_EQ(shown.back() & 1u, 0u);
}

TEST_F(XkbIndicatorTest, EvaluationRules) {
    // Modifier mask 0 with which-modifiers set: lit while the selected modifiers are clear.
    SetMap(5, {
                  0, 0, 0, 0x04, {0, 0, 0},
                      0
    });
    EXPECT_TRUE(led->state & (1u << 5));
    Tap(CapsKey);
    EXPECT_FALSE(led->state & (1u << 5));
    Tap(CapsKey);
    EXPECT_TRUE(led->state & (1u << 5));
    // Groups 0 with which-groups locked: always lit.
    SetMap(6, {
                  0, 0x04, 0, 0, {0, 0, 0},
                      0
    });
    EXPECT_TRUE(led->state & (1u << 6));
    // Which-groups base only never reacts to groups.
    SetMap(7, {
                  0, 0x01, 0x0f, 0, {0, 0, 0},
                      0
    });
    EXPECT_FALSE(led->state & (1u << 7));
    // Controls: lit while one of them is enabled.
    SetMap(8, {
                  0, 0, 0, 0, {0, 0, 0},
                      XKB_MOUSE_KEYS_MASK
    });
    EXPECT_FALSE(led->state & (1u << 8));
    SetAction(F1, Action(XKB_SA_LOCK_CONTROLS, {0, 0, 0, 0, XKB_MOUSE_KEYS_MASK}));
    Tap(F1);
    EXPECT_TRUE(led->state & (1u << 8));
}

TEST_F(XkbIndicatorTest, ExplicitChanges) {
    Interest(1);
    // The Caps Lock map refuses explicit changes.
    const XkbEventCause cause{0, 0, 102, 0, clients[1]};
    XkbApplyCoreLedChange(keyboard, 1u, 1u, &cause);
    EXPECT_EQ(led->state & 1u, 0u);
    // A map that drives the keyboard locks Lock, which the Caps Lock indicator then shows.
    SetMap(9, {
                  XKB_IM_LED_DRIVES_KB, 0, 0, 0x04, {LockMask, LockMask, 0},
                      0
    });
    Clear();
    XkbApplyCoreLedChange(keyboard, 1u << 9, 1u << 9, &cause);
    EXPECT_EQ(info->state.lockedMods, LockMask);
    EXPECT_EQ(keyboard->key->state & 0xff, LockMask);
    EXPECT_TRUE(led->state & 1u);
    EXPECT_TRUE(led->state & (1u << 9));
    const auto notes = XkbEvents(1, XkbStateNotifyType);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0][30], 102);
    XkbApplyCoreLedChange(keyboard, 1u << 9, 0, &cause);
    EXPECT_EQ(info->state.lockedMods, 0);
    EXPECT_FALSE(led->state & 1u);
}

TEST_F(XkbIndicatorTest, LookupByClassAndId) {
    EXPECT_EQ(XkbLookupLedInfo(keyboard, 0x300, keyboard->kbdfeed->ctrl.id, 0), led);
    EXPECT_EQ(XkbLookupLedInfo(keyboard, 0x300, 5, 0), nullptr);
    EXPECT_EQ(XkbLookupLedInfo(keyboard, 4, 0x400, 0), nullptr);
    EXPECT_EQ(XkbLookupLedInfo(pointer, 0x300, 0x400, 0), nullptr);
    EXPECT_TRUE(led->flags & XKB_LED_DEFAULT);
}

} // namespace
