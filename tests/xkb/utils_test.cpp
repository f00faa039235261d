#include "xkb/utils.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocol/x_errors.h"
#include "core/resources/atom.h"
#include "os/alloc.h"
#include "xkb/init.h"

namespace {

constexpr std::uint32_t NoSymbol = 0;
constexpr std::uint32_t KP_Home = 0xff95;
constexpr std::uint32_t KP_7 = 0xffb7;
constexpr std::uint32_t Shift_L = 0xffe1;

// A keyboard device whose key class was made with the keyboard extension on: its description
// comes from the core map as at start-up without a loaded keymap.
class XkbKeyboardDevice : public testing::Test {
  protected:
    void SetUp() override { InitAtoms(); }
    void TearDown() override {
        if (device.key != nullptr) {
            XkbFreeDeviceInfo(device.key->xkbInfo);
            ServerFree(device.key->curKeySyms.map);
            ServerFree(device.key->modifierKeyMap);
            ServerFree(device.key);
        }
        XkbEnabled = false;
    }
    void Make(int width, const std::vector<std::vector<std::uint32_t>> &rows,
              const std::uint8_t *modifiers = nullptr) {
        std::vector<std::uint32_t> map;
        for (const auto &row : rows) {
            for (int c = 0; c < width; ++c) {
                map.push_back(c < static_cast<int>(row.size()) ? row[c] : NoSymbol);
            }
        }
        KeySymsRec syms{map.data(), 8, static_cast<std::uint8_t>(8 + rows.size() - 1), width};
        std::uint8_t none[256] = {};
        XkbEnabled = true;
        ASSERT_TRUE(InitKeyClass(&device, &syms, modifiers != nullptr ? modifiers : none));
        ASSERT_NE(XkbInfoOf(&device), nullptr);
        d = XkbInfoOf(&device)->desc;
    }
    std::vector<std::uint32_t> CoreRow(int key) {
        const KeySymsRec &k = device.key->curKeySyms;
        const std::uint32_t *row = &k.map[static_cast<std::size_t>(key - k.minKeyCode) * k.mapWidth];
        return {row, row + k.mapWidth};
    }
    InputDevice device{};
    XkbKeyboard *d = nullptr;
};

TEST_F(XkbKeyboardDevice, TypesForCoreSymbols) {
    Make(2, {{'a'}});
    struct Case {
        std::vector<std::uint32_t> core;
        int groups;
        std::vector<int> types;              // of the groups returned
        std::vector<std::uint32_t> group1;   // out[0..]
    };
    // clang-format off
    const Case cases[] = {
        {{'a', 'A'},                                   1, {XKB_ALPHABETIC_INDEX}, {'a', 'A'}},
        {{'a'},                                        1, {XKB_ALPHABETIC_INDEX}, {'a', 'A'}},
        {{'1'},                                        1, {XKB_ONE_LEVEL_INDEX},  {'1'}     },
        {{KP_Home, KP_7},                              1, {XKB_KEYPAD_INDEX},     {KP_Home, KP_7}},
        {{'1', NoSymbol, '1', NoSymbol},               1, {XKB_ONE_LEVEL_INDEX},  {'1'}     },
        {{'a', 'A', NoSymbol, NoSymbol, 'b', 'B'},     3,
         {XKB_ALPHABETIC_INDEX, XKB_ALPHABETIC_INDEX, XKB_ALPHABETIC_INDEX}, {'a', 'A', 'a', 'A', 'b', 'B'}},
        {{NoSymbol, NoSymbol},                         0, {},                     {}        },
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.core));
        int types[4] = {};
        std::uint32_t out[XKB_MAX_KEY_SYMS];
        const int G = XkbTypesForCoreSymbols(d, static_cast<int>(c.core.size()), c.core.data(), 0,
                                             types, out);
        ASSERT_EQ(G, c.groups);
        for (int g = 0; g < G; ++g) {
            EXPECT_EQ(types[g], c.types[g]);
        }
        for (std::size_t i = 0; i < c.group1.size(); ++i) {
            EXPECT_EQ(out[i], c.group1[i]) << i;
        }
    }
    // A protected group keeps its type whatever its keysyms are.
    int types[4] = {XKB_KEYPAD_INDEX, 0, 0, 0};
    std::uint32_t out[XKB_MAX_KEY_SYMS];
    const std::uint32_t letters[] = {'a', 'A'};
    EXPECT_EQ(XkbTypesForCoreSymbols(d, 2, letters, 0x1, types, out), 1);
    EXPECT_EQ(types[0], XKB_KEYPAD_INDEX);
}

TEST(XkbGroups, AdjustGroup) {
    struct Case {
        int groups;
        std::uint8_t wrap;
        int group;
        int result;
    };
    // clang-format off
    const Case cases[] = {
        {3, 0x00, -1, 2}, // wrap
        {3, 0x40, -1, 0}, // clamp
        {3, 0x40, 5,  2},
        {3, 0x90, -1, 1}, // redirect into group 2 (index 1)
        {3, 0xb0, 7,  0}, // a redirect group out of range gives group 1
        {4, 0x00, 5,  1},
        {4, 0xc0, -5, 3},
        {0, 0x00, 3,  0}, // no groups counts as one
        {0, 0x80, -1, 0},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.groups * 1000 + c.group);
        XkbControls controls{};
        controls.numGroups = static_cast<std::uint8_t>(c.groups);
        controls.groupsWrap = c.wrap;
        EXPECT_EQ(XkbAdjustGroup(c.group, &controls), c.result);
    }
}

TEST_F(XkbKeyboardDevice, EffectiveState) {
    Make(2, {{'a'}});
    XkbDeviceInfo *info = XkbInfoOf(&device);
    XkbControls *c = d->ctrls;
    c->internal.mask = 0x04;
    info->state.baseMods = 0x05;
    XkbComputeEffectiveState(info);
    EXPECT_EQ(info->state.mods, 0x05);
    EXPECT_EQ(info->state.lookupMods, 0x01); // internal modifiers leave the lookup state
    EXPECT_EQ(info->state.grabMods, 0x05);   // but not the grab state

    // A locked group of 5 with 4 groups wraps to 1; a base group outside the compatibility
    // map's entries is brought into range before indexing.
    c->numGroups = 4;
    c->groupsWrap = 0;
    c->enabledCtrls |= XKB_IGNORE_GROUP_LOCK_MASK;
    info->state.lockedGroup = 5;
    info->state.baseGroup = 9;
    XkbComputeEffectiveState(info);
    EXPECT_EQ(info->state.lockedGroup, 1);
    EXPECT_EQ(info->state.group, (9 + 1) % 4);

    c->numGroups = 0; // no groups: all arithmetic as with one
    info->state.baseGroup = -3;
    XkbComputeEffectiveState(info);
    EXPECT_EQ(info->state.group, 0);
}

TEST(XkbCase, Pairs) {
    struct Case {
        std::uint32_t sym, lower, upper;
    };
    // clang-format off
    const Case cases[] = {
        {'a',   'a',   'A'  },
        {'Z',   'z',   'Z'  },
        {0xdf,  0xdf,  0xdf }, // ssharp
        {0xf7,  0xf7,  0xf7 }, // division
        {0xff,  0xff,  0xff }, // ydiaeresis
        {0x3bd, 0x3bf, 0x3bd},
        {0x3bf, 0x3bf, 0x3bd},
        {0x7b6, 0x7b6, 0x7b6},
        {0x6c1, 0x6c1, 0x6e1},
        {0x1a1, 0x1b1, 0x1a1},
        {0x4a1, 0x4a1, 0x4a1}, // page 4 stays
        {0xff1b, 0xff1b, 0xff1b},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sym);
        std::uint32_t lower = 0;
        std::uint32_t upper = 0;
        XkbConvertKeysymCase(c.sym, &lower, &upper);
        EXPECT_EQ(lower, c.lower);
        EXPECT_EQ(upper, c.upper);
    }
}

TEST_F(XkbKeyboardDevice, CoreRowsComeBackFromTheDescription) {
    std::uint8_t modifiers[256] = {};
    modifiers[12] = ShiftMask;
    const std::vector<std::vector<std::uint32_t>> rows = {
        {'a', 'A'},
        {'1', '!'},
        {KP_Home, KP_7},
        {'2'},
        {Shift_L},
        {'b', 'B', 'c', 'C'},
    };
    Make(4, rows, modifiers);
    ASSERT_EQ(UpdateCore(&device, false), Success);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<std::uint32_t> expected = rows[i];
        std::vector<std::uint32_t> row = CoreRow(static_cast<int>(8 + i));
        expected.resize(row.size(), NoSymbol);
        EXPECT_EQ(row, expected);
    }
    EXPECT_EQ(device.key->maxKeysPerModifier, 1);
    EXPECT_EQ(device.key->modifierKeyMap[0], 12);
}

TEST_F(XkbKeyboardDevice, CoreRowForGroupsOfWidthsOneFourOne) {
    Make(2, {{'a'}});
    ASSERT_EQ(XkbAllocateClientMap(d, XKB_KEY_TYPES_MASK, 10), XKB_SUCCESS);
    d->map->types[9] = XkbKeyType{};
    d->map->types[9].numLevels = 4;
    d->map->numTypes = 10;
    const int types[4] = {XKB_ONE_LEVEL_INDEX, 9, XKB_ONE_LEVEL_INDEX, 0};
    ASSERT_EQ(XkbSetKeyTypes(d, 8, 3, 0x07, types, nullptr), XKB_SUCCESS);
    ASSERT_EQ(XkbKeyGroupsWidth(d, 8), 4);
    std::uint32_t *syms = XkbKeySymsPtr(d, 8);
    const std::uint32_t values[12] = {'a', 0, 0, 0, '1', '2', '3', '4', 'z', 0, 0, 0};
    std::memcpy(syms, values, sizeof values);
    ASSERT_EQ(UpdateCore(&device, false), Success);
    EXPECT_GE(device.key->curKeySyms.mapWidth, 7);
    const std::vector<std::uint32_t> expected = {'a', NoSymbol, '1', '2', '3', '4', 'z'};
    std::vector<std::uint32_t> row = CoreRow(8);
    row.resize(7);
    EXPECT_EQ(row, expected);
}

TEST_F(XkbKeyboardDevice, SetKeyTypesMovesNothingWhenRefused) {
    Make(2, {{'a', 'A'}});
    const int bad[4] = {200, 0, 0, 0};
    const std::vector<std::uint32_t> before(XkbKeySymsPtr(d, 8),
                                            XkbKeySymsPtr(d, 8) + XkbKeyNumSyms(d, 8));
    EXPECT_EQ(XkbSetKeyTypes(d, 8, 1, 0x1, bad, nullptr), XKB_BAD_MATCH);
    EXPECT_EQ(XkbSetKeyTypes(d, 8, 5, 0x1, bad, nullptr), XKB_BAD_MATCH);
    const std::vector<std::uint32_t> after(XkbKeySymsPtr(d, 8),
                                           XkbKeySymsPtr(d, 8) + XkbKeyNumSyms(d, 8));
    EXPECT_EQ(after, before);
}

TEST_F(XkbKeyboardDevice, DefaultsOfTheStartUp) {
    Make(2, {{'a'}});
    EXPECT_EQ(d->map->numTypes, 9);
    EXPECT_EQ(d->compat->numSi, 69);
    EXPECT_STREQ(NameForAtom(d->map->types[7].name), "THREE_LEVEL");
    EXPECT_STREQ(NameForAtom(d->names->indicators[2]), "Shift Lock");
    EXPECT_STREQ(NameForAtom(d->names->indicators[4]), "Scroll Lock");
    EXPECT_EQ(d->indicators->physIndicators, 0x7u);
    EXPECT_EQ(d->ctrls->axTimeout, 120);
    EXPECT_EQ(d->ctrls->axtCtrlsMask, 0x1eu);
    EXPECT_EQ(d->ctrls->axOptions, 0x0cef);
    EXPECT_TRUE(d->ctrls->enabledCtrls & XKB_ACCESSX_FEEDBACK_MASK);
    EXPECT_TRUE(d->ctrls->enabledCtrls & XKB_ACCESSX_TIMEOUT_MASK);
}

} // namespace
