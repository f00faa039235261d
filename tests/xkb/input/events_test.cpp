// The XKB events as clients receive them: every event's bytes at the offsets of the
// XKEYBOARD protocol for a client of each byte order, who receives what, the bell, the
// MappingNotify pair for clients without XKB and the auto-reset controls of a leaving client.
#include <functional>

#include <gtest/gtest.h>

#include "tests/xkb/input_fixture.h"

namespace {

using namespace xkb_test;

struct Field {
    int at;
    int size; // 1, 2 or 4 bytes
    unsigned value;
};

struct EventCase {
    const char *name;
    int xkbType;
    std::function<void(XkbInputTest &)> send;
    std::vector<Field> fields; // beyond the common head
};

class XkbEventLayout : public XkbInputTest {
  protected:
    XkbInputTest &Self() { return *this; }
};

// Every byte of the event: the head, the named fields, zeros elsewhere.
void CheckEvent(const std::vector<std::uint8_t> &e, bool msb, int xkbType, unsigned sequence,
                std::uint8_t deviceId, const std::vector<Field> &fields) {
    std::vector<Field> all = {
        {0, 1, static_cast<unsigned>(XkbEventBase)},
        {1, 1, static_cast<unsigned>(xkbType)     },
        {2, 2, sequence                           },
        {4, 4, Start                              },
        {8, 1, deviceId                           },
    };
    all.insert(all.end(), fields.begin(), fields.end());
    std::vector<bool> named(32, false);
    for (const Field &f : all) {
        SCOPED_TRACE(testing::Message() << "byte " << f.at);
        const unsigned got = f.size == 1   ? e[f.at]
                             : f.size == 2 ? Card16(e, f.at, msb)
                                           : Card32(e, f.at, msb);
        EXPECT_EQ(got, f.value);
        for (int i = 0; i < f.size; ++i) {
            named[f.at + i] = true;
        }
    }
    for (int i = 0; i < 32; ++i) {
        if (!named[i]) {
            EXPECT_EQ(e[i], 0) << "unnamed byte " << i;
        }
    }
}

TEST_F(XkbEventLayout, EveryEventInBothByteOrders) {
    Interest(1, false);
    Interest(2, true);
    clients[1]->sequence = 0x1234;
    clients[2]->sequence = 0x5678;
    for (int i = 1; i <= 2; ++i) {
        clients[i]->mapNotifyMask = 0xffff;
        clients[i]->newKeyboardNotifyMask = 0xffff;
    }
    keyboard->kbdfeed->ctrl.id = 3;
    keyboard->kbdfeed->ctrl.bellPitch = 0x1a2;
    keyboard->kbdfeed->ctrl.bellDuration = 0x3b4;
    const std::uint8_t id = keyboard->id;
    const EventCase cases[] = {
        {"NewKeyboardNotify",
         XkbNewKeyboardNotifyType,     [](XkbInputTest &) {
             wire::xkb::NewKeyboardNotifyEvent e{};
             e.oldDeviceID = 7;
             e.minKeyCode = 9;
             e.maxKeyCode = 200;
             e.oldMinKeyCode = 8;
             e.oldMaxKeyCode = 255;
             e.requestMajor = 135;
             e.requestMinor = 17;
             e.changed = 0x0007;
             XkbNotifyNewKeyboard(inputInfo.keyboard, &e);
         },     {{9, 1, 7},
          {10, 1, 9},
          {11, 1, 200},
          {12, 1, 8},
          {13, 1, 255},
          {14, 1, 135},
          {15, 1, 17},
          {16, 2, 7}}                                           },
        {"MapNotify",
         XkbMapNotifyType,             [](XkbInputTest &) {
             wire::xkb::MapNotifyEvent e{};
             e.ptrBtnActions = 1;
             e.changed = 0x00ff;
             e.firstType = 2;
             e.nTypes = 3;
             e.firstKeySym = 10;
             e.nKeySyms = 11;
             e.firstKeyAct = 12;
             e.nKeyActs = 13;
             e.firstKeyBehavior = 14;
             e.nKeyBehavior = 15;
             e.firstKeyExplicit = 16;
             e.nKeyExplicit = 17;
             e.firstModMapKey = 18;
             e.nModMapKeys = 19;
             e.firstVModMapKey = 20;
             e.nVModMapKeys = 21;
             e.virtualMods = 0x8421;
             XkbNotifyMap(inputInfo.keyboard, &e);
         },             {{9, 1, 1},
          {10, 2, 0xff},
          {12, 1, 8},
          {13, 1, 255},
          {14, 1, 2},
          {15, 1, 3},
          {16, 1, 10},
          {17, 1, 11},
          {18, 1, 12},
          {19, 1, 13},
          {20, 1, 14},
          {21, 1, 15},
          {22, 1, 16},
          {23, 1, 17},
          {24, 1, 18},
          {25, 1, 19},
          {26, 1, 20},
          {27, 1, 21},
          {28, 2, 0x8421}}                                              },
        {"StateNotify",
         XkbStateNotifyType,           [](XkbInputTest &t) {
             XkbState &s = t.info->state;
             s = XkbState{3,    2,    -1,   1,    0x11, 0x22, 0x33,
                          0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0x1f00};
             wire::xkb::StateNotifyEvent e{};
             e.changed = 0x3fff;
             e.keycode = LetterA;
             e.eventType = KeyPress;
             e.requestMajor = 135;
             e.requestMinor = 5;
             XkbNotifyState(inputInfo.keyboard, &e);
             s = XkbState{};
         },           {{9, 1, 0x11},
          {10, 1, 0x22},
          {11, 1, 0x33},
          {12, 1, 0x44},
          {13, 1, 3},
          {14, 2, 0xffff},
          {16, 2, 1},
          {18, 1, 2},
          {19, 1, 0x55},
          {20, 1, 0x66},
          {21, 1, 0x77},
          {22, 1, 0x88},
          {23, 1, 0x99},
          {24, 2, 0x1f00},
          {26, 2, 0x3fff},
          {28, 1, LetterA},
          {29, 1, KeyPress},
          {30, 1, 135},
          {31, 1, 5}}                                                 },
        {"ControlsNotify",
         XkbControlsNotifyType,        [](XkbInputTest &t) {
             t.d->ctrls->numGroups = 2;
             t.d->ctrls->enabledCtrls = 0x12a1;
             XkbControlsNotifyRecord r{0x80000011u, 0, 0x10, 0, 9, KeyRelease, 135, 7};
             XkbNotifyControls(inputInfo.keyboard, &r);
         },        {{9, 1, 2},
          {12, 4, 0x80000011u},
          {16, 4, 0x12a1},
          {20, 4, 0x10},
          {24, 1, 9},
          {25, 1, KeyRelease},
          {26, 1, 135},
          {27, 1, 7}}                                              },
        {"IndicatorStateNotify",
         XkbIndicatorStateNotifyType,  [](XkbInputTest &) {
             wire::xkb::IndicatorStateNotifyEvent e{};
             e.state = 0x80000005u;
             e.stateChanged = 0x4;
             XkbNotifyIndicators(inputInfo.keyboard, &e);
         },  {{12, 4, 0x80000005u}, {16, 4, 4}}                         },
        {"IndicatorMapNotify",
         XkbIndicatorMapNotifyType,    [](XkbInputTest &) {
             wire::xkb::IndicatorMapNotifyEvent e{};
             e.state = 1;
             e.mapChanged = 0x10000;
             XkbNotifyIndicators(inputInfo.keyboard, &e);
         },    {{12, 4, 1}, {16, 4, 0x10000}}                             },
        {"NamesNotify",
         XkbNamesNotifyType,           [](XkbInputTest &) {
             wire::xkb::NamesNotifyEvent e{};
             e.changed = 0x1234;
             e.firstType = 1;
             e.nTypes = 2;
             e.firstLevelName = 3;
             e.nLevelNames = 4;
             e.nRadioGroups = 5;
             e.nKeyAliases = 6;
             e.changedGroupNames = 7;
             e.changedVirtualMods = 0x8899;
             e.firstKey = 10;
             e.nKeys = 11;
             e.changedIndicators = 0x12345678;
             XkbNotifyNames(inputInfo.keyboard, &e);
         },           {{10, 2, 0x1234},
          {12, 1, 1},
          {13, 1, 2},
          {14, 1, 3},
          {15, 1, 4},
          {17, 1, 5},
          {18, 1, 6},
          {19, 1, 7},
          {20, 2, 0x8899},
          {22, 1, 10},
          {23, 1, 11},
          {24, 4, 0x12345678}}                                        },
        {"CompatMapNotify",
         XkbCompatMapNotifyType,       [](XkbInputTest &) {
             wire::xkb::CompatMapNotifyEvent e{};
             e.changedGroups = 3;
             e.firstSI = 0x102;
             e.nSI = 0x304;
             e.nTotalSI = 0x506;
             XkbNotifyCompatMap(inputInfo.keyboard, &e);
         },       {{9, 1, 3}, {10, 2, 0x102}, {12, 2, 0x304}, {14, 2, 0x506}}},
        {"BellNotify",
         XkbBellNotifyType,            [](XkbInputTest &t) {
             XkbRingBellAndNotify(false, true, inputInfo.keyboard, 50,
                                  &inputInfo.keyboard->kbdfeed->ctrl, 0, 0x1234, t.window, nullptr);
         },            {{9, 1, 0},
          {10, 1, 3},
          {11, 1, 50},
          {12, 2, 0x1a2},
          {14, 2, 0x3b4},
          {16, 4, 0x1234},
          {20, 4, window->drawable.id},
          {24, 1, 1}}                                                  },
        {"ActionMessage",
         XkbActionMessageType,         [](XkbInputTest &t) {
             t.info->state.mods = 0x41;
             t.info->state.group = 1;
             wire::xkb::ActionMessageEvent e{};
             e.keycode = F1;
             e.press = 1;
             e.keyEventFollows = 1;
             for (int i = 0; i < 6; ++i) {
                 e.message[i] = static_cast<std::uint8_t>(0xa0 + i);
             }
             XkbNotifyActionMessage(inputInfo.keyboard, &e);
             t.info->state = XkbState{};
         },         {{9, 1, F1},
          {10, 1, 1},
          {11, 1, 1},
          {12, 1, 0x41},
          {13, 1, 1},
          {14, 1, 0xa0},
          {15, 1, 0xa1},
          {16, 1, 0xa2},
          {17, 1, 0xa3},
          {18, 1, 0xa4},
          {19, 1, 0xa5}}                                            },
        {"AccessXNotify",
         XkbAccessXNotifyType,         [](XkbInputTest &) {
             wire::xkb::AccessXNotifyEvent e{};
             e.keycode = LetterA;
             e.detailt = 2;
             e.slowKeysDelay = 300;
             e.debounceDelay = 0x102;
             XkbNotifyAccessX(inputInfo.keyboard, &e);
         },         {{9, 1, LetterA}, {10, 2, 2}, {12, 2, 300}, {14, 2, 0x102}}},
        {"ExtensionDeviceNotify",
         XkbExtensionDeviceNotifyType, [](XkbInputTest &) {
             wire::xkb::ExtensionDeviceNotifyEvent e{};
             e.reason = 0x10;
             e.ledClass = 4;
             e.ledID = 0x102;
             e.ledsDefined = 0x80000003u;
             e.ledState = 0x2;
             e.firstButton = 1;
             e.nButtons = 2;
             e.supported = 0x1e;
             e.unsupported = 0x1;
             XkbNotifyExtensionDevice(inputInfo.keyboard, nullptr, &e);
         }, {{10, 2, 0x10},
          {12, 2, 4},
          {14, 2, 0x102},
          {16, 4, 0x80000003u},
          {20, 4, 2},
          {24, 1, 1},
          {25, 1, 2},
          {26, 2, 0x1e},
          {28, 2, 1}}                                       },
    };
    for (const EventCase &c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        c.send(Self());
        for (int client : {1, 2}) {
            SCOPED_TRACE(client == 1 ? "LSB client" : "MSB client");
            const auto got = XkbEvents(client, c.xkbType);
            ASSERT_EQ(got.size(), 1u);
            CheckEvent(got[0], client == 2, c.xkbType, client == 1 ? 0x1234 : 0x5678, id, c.fields);
        }
    }
}

TEST_F(XkbInputTest, StateNotifyGoesOnlyToClientsSelectingAChangedComponent) {
    Interest(1)->stateNotifyMask = 0x0004; // latched modifiers only
    wire::xkb::StateNotifyEvent groupOnly{};
    groupOnly.changed = 0x0010 | 0x0080;
    XkbNotifyState(keyboard, &groupOnly);
    EXPECT_TRUE(XkbEvents(1, XkbStateNotifyType).empty());
    wire::xkb::StateNotifyEvent latch{};
    latch.changed = 0x0004 | 0x0001;
    XkbNotifyState(keyboard, &latch);
    EXPECT_EQ(XkbEvents(1, XkbStateNotifyType).size(), 1u);
    // A client that never initialised XKB gets nothing even with a record.
    XkbInterest *other = XkbAddInterest(keyboard, clients[2], Id(2, 1));
    ASSERT_NE(other, nullptr);
    other->stateNotifyMask = 0xffff;
    XkbNotifyState(keyboard, &latch);
    EXPECT_TRUE(Written(2).empty());
}

TEST_F(XkbInputTest, InterestRecordsOnePerClient) {
    XkbInterest *first = XkbAddInterest(keyboard, clients[1], Id(1, 5));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(XkbAddInterest(keyboard, clients[1], Id(1, 5)), first);
    EXPECT_EQ(XkbAddInterest(keyboard, clients[1], Id(1, 6)), nullptr);
    EXPECT_EQ(XkbFindInterest(keyboard, clients[1]), first);
    EXPECT_FALSE(RemoveResourceClient(keyboard, Id(1, 6)));
    EXPECT_TRUE(RemoveResourceClient(keyboard, Id(1, 5)));
    EXPECT_EQ(XkbFindInterest(keyboard, clients[1]), nullptr);
}

TEST_F(XkbInputTest, LeavingClientRestoresItsAutoResetControls) {
    XkbInterest *leaving = Interest(1);
    leaving->autoCtrls = XKB_MOUSE_KEYS_MASK;
    leaving->autoCtrlsValues = 0;
    Interest(2);
    Enable(XKB_MOUSE_KEYS_MASK);
    EXPECT_TRUE(RemoveResourceClient(keyboard, leaving->resource));
    EXPECT_FALSE(d->ctrls->enabledCtrls & XKB_MOUSE_KEYS_MASK);
    const auto notes = XkbEvents(2, XkbControlsNotifyType);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(Card32(notes[0], 12), 0x80000000u);
    EXPECT_EQ(Card32(notes[0], 20), XKB_MOUSE_KEYS_MASK);
    EXPECT_EQ(notes[0][26], XkbReqCode);
    EXPECT_EQ(notes[0][27], 21);
}

TEST_F(XkbInputTest, ClientsWithoutXkbGetTheMappingNotifyPair) {
    Interest(1);
    clients[1]->newKeyboardNotifyMask = 0x1;
    clients[2]->minKC = 8;
    clients[2]->maxKC = 255;
    clients[2]->sequence = 9;
    wire::xkb::NewKeyboardNotifyEvent e{};
    e.minKeyCode = 10;
    e.maxKeyCode = 100;
    e.changed = 0x1;
    XkbNotifyNewKeyboard(keyboard, &e);
    EXPECT_EQ(XkbEvents(1, XkbNewKeyboardNotifyType).size(), 1u);
    EXPECT_EQ(clients[1]->minKC, 10);
    EXPECT_EQ(clients[1]->maxKC, 100);
    const auto maps = Events(MappingNotify, 2);
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[0].mappingNotify.request, 1);
    EXPECT_EQ(maps[0].mappingNotify.firstKeyCode, 8);
    EXPECT_EQ(maps[0].mappingNotify.count, 248);
    EXPECT_EQ(maps[1].mappingNotify.request, 0);
    EXPECT_TRUE(Events(MappingNotify, 1).empty());
}

TEST_F(XkbInputTest, UnsupportedFeatureReachesOnlyTheCausingClient) {
    Interest(1);
    Interest(2);
    wire::xkb::ExtensionDeviceNotifyEvent e{};
    e.reason = 0x8000;
    XkbNotifyExtensionDevice(keyboard, clients[1], &e);
    EXPECT_EQ(XkbEvents(1, XkbExtensionDeviceNotifyType).size(), 1u);
    EXPECT_TRUE(XkbEvents(2, XkbExtensionDeviceNotifyType).empty());
    // With another reason bit the other client gets it without the unsupported bit.
    e.reason = 0x8010;
    XkbNotifyExtensionDevice(keyboard, clients[1], &e);
    const auto other = XkbEvents(2, XkbExtensionDeviceNotifyType);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(Card16(other[0], 10), 0x10u);
    EXPECT_EQ(Card16(XkbEvents(1, XkbExtensionDeviceNotifyType).back(), 10), 0x8010u);
}

TEST_F(XkbInputTest, ForcedBellsAreSilentToClientsAndSilentBellsStillNotify) {
    Interest(1);
    KeyboardControl *ctrl = &keyboard->kbdfeed->ctrl;
    XkbRingBellAndNotify(true, false, keyboard, 50, ctrl, 0, 0, nullptr, nullptr);
    EXPECT_EQ(bells, 1);
    EXPECT_TRUE(XkbEvents(1, XkbBellNotifyType).empty());
    Enable(XKB_AUDIBLE_BELL_MASK, false);
    XkbRingBellAndNotify(false, false, keyboard, 50, ctrl, 0, 0, nullptr, nullptr);
    EXPECT_EQ(bells, 1);
    const auto notes = XkbEvents(1, XkbBellNotifyType);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0][24], 0); // not event-only
}

TEST_F(XkbInputTest, ChangeSetsGoOutInTheProtocolOrder) {
    Interest(1);
    clients[1]->mapNotifyMask = 0xffff;
    XkbChangeSet changes{};
    changes.compat.changedGroups = 1;
    changes.names.changed = 0x1;
    changes.indicators.stateChanges = 1;
    changes.indicators.mapChanges = 1;
    changes.ctrls.changedCtrls = 0x1;
    changes.map.changed = XKB_KEY_SYMS_MASK;
    changes.stateChanges = 0x1;
    const XkbEventCause cause{0, 0, 135, 3, clients[1]};
    XkbSendChanges(keyboard, &changes, &cause);
    std::vector<int> order;
    for (const auto &e : Written(1)) {
        order.push_back(e[1]);
    }
    EXPECT_EQ(order, (std::vector<int>{XkbStateNotifyType, XkbMapNotifyType, XkbControlsNotifyType,
                                       XkbIndicatorMapNotifyType, XkbIndicatorStateNotifyType,
                                       XkbNamesNotifyType, XkbCompatMapNotifyType}));
}

TEST_F(XkbInputTest, ClientsWithoutXkbSeeCompatibilityState) {
    // The group lives in bits 13 and 14 for XKB clients only.
    SetAction(F1, Action(XKB_SA_LOCK_GROUP, {XKB_SA_GROUP_ABSOLUTE, 1}));
    d->ctrls->numGroups = 2;
    clients[1]->xkbClientFlags = XKB_CLIENT_INITIALIZED;
    Tap(F1);
    Tap(CapsKey);
    Clear();
    Tap(LetterA);
    ASSERT_EQ(Core(KeyPress, 1).size(), 1u);
    ASSERT_EQ(Core(KeyPress, 2).size(), 1u);
    EXPECT_EQ(Core(KeyPress, 1)[0].second, LockMask | (1 << 13));
    EXPECT_EQ(Core(KeyPress, 2)[0].second, info->state.compatLookupMods);
    EXPECT_TRUE(info->state.compatLookupMods & LockMask);
}

} // namespace
