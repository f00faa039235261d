// GetMap and SetMap through the dispatcher, for clients of both byte orders: the GetMap reply
// read back by the protocol's layout (sizes and data agree), SetMap's checks with their error
// values and no change on failure, the round trip of a whole map, and the notifications and
// core map that follow a change.
#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocol/x_errors.h"
#include "tests/xkb/map_fixture.h"
#include "wire/xkb.h"
#include "xkb/protocol/map_requests.h"
#include "xkb/protocol/set_map.h"
#include "xkb/utils.h"

namespace {

using namespace xkb_map_test;

using XkbMapRequestTest = XkbMapTest;

TEST_F(XkbMapRequestTest, GetMapReplyIsSizedAsWrittenInBothByteOrders) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "MSB first" : "LSB first");
        d->server->behaviors[F1] = XkbBehavior{XKB_KB_LOCK, 0};
        d->server->explicitComponents[LetterA] = XKB_EXPLICIT_INTERPRET;
        d->server->vmodmap[NumLockKey] = 0x0102;
        d->server->vmods[1] = 0x10;
        SetAction(F2, Action(XKB_SA_SET_MODS, {0, 0x01}));
        const MapData m = WholeMapNow(msb);
        ASSERT_TRUE(m.exact);
        EXPECT_EQ(m.present, 0xffu);
        EXPECT_EQ(m.minKey, d->minKeyCode);
        EXPECT_EQ(m.maxKey, d->maxKeyCode);
        EXPECT_EQ(m.totalTypes, d->map->numTypes);
        ASSERT_EQ(m.types.size(), d->map->numTypes);
        EXPECT_EQ(m.types[XKB_TWO_LEVEL_INDEX].numLevels, 2u);
        ASSERT_EQ(m.keys.size(), d->maxKeyCode - d->minKeyCode + 1u);
        const auto &a = m.keys[LetterA - m.firstKeySym];
        EXPECT_EQ(a.syms, (std::vector<std::uint32_t>{'a', 'A'}));
        EXPECT_EQ(a.groupInfo & 0x0f, 1u);
        unsigned syms = 0;
        for (const auto &k : m.keys) {
            syms += static_cast<unsigned>(k.syms.size());
        }
        EXPECT_EQ(m.totalSyms, syms);
        EXPECT_EQ(m.actionCounts[F2 - m.firstKeyAction], 1u);
        EXPECT_EQ(m.totalActions * 8u, m.actions.size());
        EXPECT_EQ(m.behaviors, (std::vector<std::array<unsigned, 3>>{
                                   {F1, XKB_KB_LOCK, 0}
        }));
        EXPECT_EQ(m.vmods.size(), 16u);
        EXPECT_EQ(m.vmods[1], 0x10u);
        EXPECT_EQ(m.explicits, (std::vector<std::array<unsigned, 3>>{
                                   {LetterA, XKB_EXPLICIT_INTERPRET, 0}
        }));
        EXPECT_NE(std::find(m.modmap.begin(), m.modmap.end(),
                            std::array<unsigned, 3>{ShiftKey, ShiftMask, 0}),
                  m.modmap.end());
        EXPECT_EQ(m.vmodmap, (std::vector<std::array<unsigned, 3>>{
                                 {NumLockKey, 0x0102, 0}
        }));
    }
}

TEST_F(XkbMapRequestTest, GetMapPartialRangesAndEmptySections) {
    // Behaviours and explicit components asked for on a keyboard without any: present, no
    // entries, no data.
    for (unsigned part : {0x20u, 0x08u}) {
        Clear();
        ASSERT_EQ(Send(GetMapRequest(false, part), false), Success);
        const MapData m = ParseGetMap(Output(), false);
        EXPECT_TRUE(m.exact);
        EXPECT_EQ(m.present, part);
        EXPECT_EQ(m.totalKeyBehaviors + m.totalKeyExplicit, 0u);
        EXPECT_EQ(m.length, 2u);
    }
    Clear();
    // Symbols of keys 38 to 40 and the virtual modifiers 1 and 3 only.
    ASSERT_EQ(Send(GetMapRequest(false, 0, 0x42, {0, 0, LetterA, 3}, 0x000a), false), Success);
    const MapData m = ParseGetMap(Output(), false);
    EXPECT_TRUE(m.exact);
    EXPECT_EQ(m.present, 0x42u);
    EXPECT_EQ(m.firstKeySym, LetterA);
    ASSERT_EQ(m.keys.size(), 3u);
    EXPECT_EQ(m.keys[0].syms, (std::vector<std::uint32_t>{'a', 'A'}));
    EXPECT_EQ(m.vmods.size(), 2u);
}

TEST_F(XkbMapRequestTest, GetMapChecksInOrder) {
    const unsigned n = d->map->numTypes;
    struct Case {
        const char *what;
        std::vector<std::uint8_t> request;
        int error;
        std::uint32_t value;
    };
    auto with = [](std::vector<std::uint8_t> r, std::size_t size) {
        r.resize(size, 0);
        r[2] = static_cast<std::uint8_t>(size / 4);
        return r;
    };
    // clang-format off
    const Case cases[] = {
        {"one unit short",     with(GetMapRequest(false, 0xff), 24),                     BadLength, 0                         },
        {"one unit long",      with(GetMapRequest(false, 0xff), 32),                     BadLength, 0                         },
        {"full and partial",   GetMapRequest(false, 0x03, 0x01),                         BadMatch,  0x01000001                },
        {"full past 0xff",     GetMapRequest(false, 0x100),                              BadValue,  0x02000100                },
        {"partial past 0xff",  GetMapRequest(false, 0, 0x200),                           BadValue,  0x03000200                },
        {"types past count",   GetMapRequest(false, 0, 0x01, {1, n}),                    BadValue,  0x04000000u | n << 16 | 1 << 8 | n},
        {"symbols below min",  GetMapRequest(false, 0, 0x02, {0, 0, 7, 1}),              BadValue,  0x06070008                },
        {"actions past max",   GetMapRequest(false, 0, 0x10, {0, 0, 0, 0, 250, 10}),     BadValue,  0x07fa0aff                },
        {"vmodmap below min",  GetMapRequest(false, 0, 0x80, {}, 0),                     BadValue,  0x10000008                },
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefused(c.request, c.error, c.value);
        EXPECT_TRUE(Output().empty());
    }
    clients[1]->xkbClientFlags = 0;
    EXPECT_EQ(Send(GetMapRequest(false, 0xff), false), BadAccess);
}

TEST_F(XkbMapRequestTest, SetMapOfTheWholeMapChangesNothingInEitherByteOrder) {
    const auto before = WholeMapBytes();
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "MSB first" : "LSB first");
        const MapData m = WholeMapNow(msb);
        ASSERT_EQ(Send(BuildSetMap(WholeMap(m), msb), msb), Success);
        EXPECT_EQ(WholeMapBytes(), before);
    }
}

TEST_F(XkbMapRequestTest, SetMapChecksEverythingBeforeChangingAnything) {
    const MapData m = WholeMapNow();
    const auto before = WholeMapBytes();
    auto types = [&](unsigned first, std::vector<MapData::Type> t, unsigned flags = 0) {
        SetMapParts p;
        p.present = 0x01;
        p.flags = flags;
        p.firstType = first;
        p.types = std::move(t);
        return p;
    };
    MapData::Type three = m.types[XKB_TWO_LEVEL_INDEX];
    three.numLevels = 3;
    MapData::Type wide = m.types[XKB_TWO_LEVEL_INDEX];
    wide.numLevels = 200;
    MapData::Type badLevel = m.types[XKB_TWO_LEVEL_INDEX];
    badLevel.map = {
        {1, 0, 2, ShiftMask, 0}
    };
    MapData::Type badMods = m.types[XKB_TWO_LEVEL_INDEX];
    badMods.map = {
        {1, 0, 1, ControlMask, 0}
    };
    auto keysyms = [&](unsigned key, MapData::Key k) {
        SetMapParts p;
        p.present = 0x02;
        p.firstKeySym = key;
        p.keys = {std::move(k)};
        return p;
    };
    MapData::Key twoGroups{
        {1,   1,   0,   0  },
        2, 2, {'x', 'X', 'y', 'Y'}
    };
    MapData::Key badWidth{
        {1, 0, 0, 0},
        1, 3, {1, 2,  3 }
    };
    MapData::Key badType{
        {200, 0, 0, 0},
        1, 2, {1,  2  }
    };
    SetMapParts actions;
    actions.present = 0x10;
    actions.firstKeyAction = LetterA;
    actions.actionCounts = {1};
    actions.actions.assign(8, 0);
    SetMapParts modmap;
    modmap.present = 0x04;
    modmap.firstModMapKey = 50;
    modmap.nModMapKeys = 3;
    modmap.modmap = {
        {53, 1, 0}
    };
    SetMapParts lowRange;
    lowRange.minKey = 7;
    SetMapParts behaviours;
    behaviours.present = 0x20;
    behaviours.firstKeyBehavior = F1;
    behaviours.nKeyBehaviors = 1;
    behaviours.behaviors = {
        {F1, 2, 40}
    };
    struct Case {
        const char *what;
        std::vector<std::uint8_t> request;
        int error;
        std::uint32_t value;
    };
    std::vector<std::uint8_t> cut = BuildSetMap(keysyms(LetterA, twoGroups), false);
    cut.resize(cut.size() - 4);
    cut[2] = static_cast<std::uint8_t>(cut[2] - 1);
    std::vector<std::uint8_t> fixedCut = BuildSetMap(SetMapParts{}, false);
    fixedCut.resize(32);
    fixedCut[2] = 8;
    // clang-format off
    const Case cases[] = {
        {"present past 0xff",      BuildSetMap([] { SetMapParts p; p.present = 0x100; return p; }(), false), BadValue, 0x01000100},
        {"minimum key code 7",     BuildSetMap(lowRange, false),                                   BadValue,  0x020700ff},
        {"resize to 3 types",      BuildSetMap(types(0, {m.types[0], m.types[1], m.types[2]}, 1), false), BadValue, 0x02000304},
        {"type 1 with 3 levels",   BuildSetMap(types(1, {three}), false),                          BadValue,  0x05010003},
        {"200 levels",             BuildSetMap(types(1, {wide}), false),                           BadValue,  0x040100c8},
        {"first type past count",  BuildSetMap(types(250, {three}, 1), false),                    BadValue,  0x01fa0000u | m.nTypes},
        {"types past 255",         BuildSetMap(types(m.nTypes, std::vector<MapData::Type>(252, three), 1), false), BadValue, 0x0200fcffu | m.nTypes << 16},
        {"entry level past count", BuildSetMap(types(1, {badLevel}), false),                       BadValue,  0x08000202},
        {"entry mods outside",     BuildSetMap(types(1, {badMods}), false),                        BadValue,  0x06000401},
        {"width not the widest",   BuildSetMap(keysyms(LetterA, badWidth), false),                 BadValue,  0x16260003},
        {"type index past count",  BuildSetMap(keysyms(LetterA, badType), false),                  BadValue,  0x152600c8},
        {"action count mismatch",  BuildSetMap(actions, false),                                    BadValue,  0x23260001},
        {"modmap key outside",     BuildSetMap(modmap, false),                                     BadValue,  0x63323435},
        {"radio group past 32",    BuildSetMap(behaviours, false),                                 BadValue,  0x34432820},
        {"four bytes too many",    BuildSetMap(keysyms(LetterA, twoGroups), false, 4),             BadLength, 24        },
        {"cut short",              cut,                                                            BadLength, 0         },
        {"fixed part cut",         fixedCut,                                                       BadLength, 0         },
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefused(c.request, c.error, c.value);
        EXPECT_TRUE(XkbEvents(2, 1).empty());
        EXPECT_EQ(WholeMapBytes(), before);
    }
}

TEST_F(XkbMapRequestTest, SetMapSymbolsFollowToTheCoreMapWithNotifications) {
    MapData::Key twoGroups{
        {1,   1,   0,   0  },
        2, 2, {'x', 'X', 'y', 'Y'}
    };
    SetMapParts p;
    p.present = 0x02;
    p.firstKeySym = LetterA;
    p.keys = {twoGroups};
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "MSB first" : "LSB first");
        d->ctrls->numGroups = 1;
        Clear();
        ASSERT_EQ(Send(BuildSetMap(p, msb), msb), Success);
        EXPECT_EQ(XkbKeyNumGroups(d, LetterA), 2);
        const std::uint32_t *syms = XkbKeySymsPtr(d, LetterA);
        EXPECT_EQ(std::vector<std::uint32_t>(syms, syms + 4),
                  (std::vector<std::uint32_t>{'x', 'X', 'y', 'Y'}));
        EXPECT_EQ(d->ctrls->numGroups, 2);
        const auto maps = XkbEvents(2, 1);
        ASSERT_EQ(maps.size(), 1u);
        wire::xkb::MapNotifyEvent map;
        std::memcpy(&map, maps[0].data(), sizeof map);
        EXPECT_EQ(map.changed & 0x02, 0x02);
        EXPECT_EQ(map.firstKeySym, LetterA);
        EXPECT_EQ(map.nKeySyms, 1);
        // The new group count reaches a client that follows the groups-wrap control.
        const auto controls = XkbEvents(2, XkbControlsNotifyType);
        ASSERT_EQ(controls.size(), 1u);
        wire::xkb::ControlsNotifyEvent notify;
        std::memcpy(&notify, controls[0].data(), sizeof notify);
        EXPECT_EQ(notify.numGroups, 2);
        EXPECT_EQ(notify.changedControls, XKB_GROUPS_WRAP_MASK);
        EXPECT_EQ(notify.requestMinor, wire::xkb::SetMapRequest::kMinor);
        // The core map follows the description.
        const KeySymsRec &core = keyboard->key->curKeySyms;
        const std::uint32_t *row = &core.map[(LetterA - core.minKeyCode) * core.mapWidth];
        EXPECT_EQ(row[0], 'x');
        EXPECT_EQ(row[1], 'X');
        EXPECT_EQ(row[2], 'y');
    }
}

TEST_F(XkbMapRequestTest, SetMapModifierMapAndBehaviours) {
    SetMapParts p;
    p.present = 0x04 | 0x20;
    p.firstModMapKey = 50;
    p.nModMapKeys = 3;
    p.modmap = {
        {51, 0x08u, 0}
    };
    p.firstKeyBehavior = F1;
    p.nKeyBehaviors = 1;
    p.behaviors = {
        {F1, 2, 3}
    };
    info->nRadioGroups = 0;
    ASSERT_EQ(Send(BuildSetMap(p, false), false), Success);
    EXPECT_EQ(d->map->modmap[ShiftKey], 0);
    EXPECT_EQ(d->map->modmap[51], 0x08u);
    EXPECT_EQ(keyboard->key->modifierMap[51], 0x08u);
    EXPECT_EQ(d->server->behaviors[F1].type, 2);
    EXPECT_EQ(info->nRadioGroups, 4);
    ASSERT_NE(info->radioGroups, nullptr);
    const auto maps = XkbEvents(2, 1);
    ASSERT_EQ(maps.size(), 1u);
    wire::xkb::MapNotifyEvent map;
    std::memcpy(&map, maps[0].data(), sizeof map);
    EXPECT_EQ(map.changed, 0x04 | 0x20);
    EXPECT_EQ(map.firstModMapKey, 50);
    EXPECT_EQ(map.nModMapKeys, 3);
    // A behaviour count of 0 leaves every behaviour as it was.
    p.present = 0x20;
    p.nKeyBehaviors = 0;
    p.behaviors.clear();
    ASSERT_EQ(Send(BuildSetMap(p, false), false), Success);
    EXPECT_EQ(d->server->behaviors[F1].type, 2);
}

TEST_F(XkbMapRequestTest, SetMapKeyRangeByClientVersion) {
    SetMapParts p;
    p.minKey = 8;
    p.maxKey = 200;
    // A 0.65 client keeps the keyboard's range; keys past 200 still count.
    clients[1]->vMajor = 0;
    clients[1]->vMinor = 65;
    p.present = 0x04;
    p.firstModMapKey = 250;
    p.nModMapKeys = 1;
    ASSERT_EQ(Send(BuildSetMap(p, false), false), Success);
    EXPECT_EQ(d->maxKeyCode, 255);
    EXPECT_TRUE(XkbEvents(2, 0).empty());
    // A 1.0 client asking for a narrower range is checked against it.
    clients[1]->vMajor = 1;
    Clear();
    EXPECT_EQ(Send(BuildSetMap(p, false), false), BadValue);
    EXPECT_EQ(clients[1]->errorValue, 0x62fa00c8u);
}

TEST_F(XkbMapRequestTest, SetMapNewTypeWithSymbolsAndActions) {
    const MapData m = WholeMapNow();
    // A fifth type of three levels, used by key 38 in its one group.
    MapData::Type three{
        0x03, 0x03, 0, 3, false, {{1, 0, 1, ShiftMask, 0}, {1, 0, 2, LockMask, 0}},
             {                       }
    };
    SetMapParts p;
    p.present = 0x01 | 0x02 | 0x10;
    p.flags = XKB_SET_MAP_RESIZE_TYPES;
    p.firstType = m.nTypes;
    p.types = {three};
    p.firstKeySym = LetterA;
    p.keys = {
        MapData::Key{{static_cast<std::uint8_t>(m.nTypes), 0, 0, 0}, 1, 3, {'a', 'A', 'b'}}
    };
    p.firstKeyAction = LetterA;
    p.actionCounts = {3};
    p.actions.assign(24, 0);
    p.actions[8] = XKB_SA_SET_MODS;
    ASSERT_EQ(Send(BuildSetMap(p, true), true), Success);
    EXPECT_EQ(d->map->numTypes, m.nTypes + 1);
    EXPECT_EQ(d->map->types[m.nTypes].numLevels, 3);
    EXPECT_EQ(XkbKeyNumSyms(d, LetterA), 3);
    ASSERT_TRUE(XkbKeyHasActions(d, LetterA));
    EXPECT_EQ(XkbKeyActionsPtr(d, LetterA)[1].type, XKB_SA_SET_MODS);
    // GetMap reads it all back in the other order, sized as written.
    const MapData after = WholeMapNow(true);
    EXPECT_TRUE(after.exact);
    EXPECT_EQ(after.types.back().numLevels, 3u);
    EXPECT_EQ(after.actionCounts[LetterA - after.firstKeyAction], 3u);
}

} // namespace

namespace {

using namespace xkb_map_test;

// The writer checks what it writes against the sized length: a description that changed after
// the sizing sends nothing in either direction.
TEST_F(XkbMapTest, SendMapSendsNothingWhenTheSizingNoLongerHolds) {
    struct Case {
        const char *what;
        void (*change)(XkbKeyboard *d);
    };
    const Case cases[] = {
        {"one behaviour more",        [](XkbKeyboard *d) { d->server->behaviors[F3].type = 1; }},
        {"one modifier-map key less", [](XkbKeyboard *d) { d->map->modmap[ShiftKey] = 0; }     },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        wire::xkb::GetMapReply rep{};
        rep.response_type = 1;
        XkbSetFullMapRanges(d, 0xff, &rep);
        (void)XkbSizeMapReply(d, &rep);
        c.change(d);
        EXPECT_EQ(XkbSendMap(clients[1], d, &rep), BadImplementation);
        EXPECT_TRUE(Output().empty());
    }
}


// A key's new modifier map and virtual-modifier map bind the virtual modifier anew, and a new
// binding (derived, or sent) reaches every key type entry that names it.
TEST_F(XkbMapRequestTest, SetMapBindsVirtualModifiersAndSpreadsThem) {
    constexpr unsigned NumLock = 0x01, Mod3 = 0x20, Mod5 = 0x80;
    auto entriesFollow = [&](unsigned vmod) {
        int named = 0;
        for (int t = 0; t < d->map->numTypes; ++t) {
            const XkbKeyType &type = d->map->types[t];
            for (int i = 0; i < type.mapCount; ++i) {
                const XkbModifiers &m = type.map[i].mods;
                if (m.vmods & vmod) {
                    ++named;
                    EXPECT_EQ(m.mask, m.realMods | XkbMaskForVirtualMods(d, m.vmods)) << t;
                    EXPECT_TRUE(type.map[i].active) << t;
                }
            }
        }
        EXPECT_GT(named, 0); // KEYPAD's NumLock entry
    };
    SetMapParts p;
    p.present = 0x04 | 0x80;
    p.firstModMapKey = 51;
    p.nModMapKeys = 1;
    p.modmap = {
        {51, Mod3, 0}
    };
    p.firstVModMapKey = 51;
    p.nVModMapKeys = 1;
    p.vmodmap = {
        {51, NumLock, 0}
    };
    ASSERT_EQ(Send(BuildSetMap(p, false), false), Success);
    EXPECT_EQ(d->server->vmods[0] & Mod3, Mod3);
    entriesFollow(NumLock);
    // A binding sent as such.
    SetMapParts sent;
    sent.present = 0x40;
    sent.virtualMods = NumLock;
    sent.vmods = {Mod5};
    ASSERT_EQ(Send(BuildSetMap(sent, false), false), Success);
    EXPECT_EQ(d->server->vmods[0], Mod5);
    entriesFollow(NumLock);
}

} // namespace
