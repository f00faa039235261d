#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "xkb/input/changes.h"
#include "xkb/keymap/geometry.h"
#include "xkb/keymap/keyboard.h"

namespace {

// A description for key codes min..max with room for t types (t of them in use, type i with
// levels[i] levels).
struct Description {
    XkbKeyboard *d = XkbAllocateKeyboard();
    Description(int min, int max) {
        d->minKeyCode = static_cast<std::uint8_t>(min);
        d->maxKeyCode = static_cast<std::uint8_t>(max);
    }
    ~Description() { XkbReleaseKeyboard(d, XKB_ALL_COMPONENTS_MASK, true); }
    void Types(std::initializer_list<int> levels) {
        ASSERT_EQ(
            XkbAllocateClientMap(d, XKB_ALL_CLIENT_INFO_MASK, static_cast<int>(levels.size())),
            XKB_SUCCESS);
        int i = 0;
        for (int l : levels) {
            d->map->types[i++].numLevels = static_cast<std::uint8_t>(l);
        }
        d->map->numTypes = static_cast<std::uint8_t>(levels.size());
    }
    void Key(int key, int groups, int width, int type) {
        XkbKeySymMap &km = d->map->keySymMap[key];
        km.groupInfo = static_cast<std::uint8_t>(groups);
        km.width = static_cast<std::uint8_t>(width);
        for (int g = 0; g < groups; ++g) {
            km.ktIndex[g] = static_cast<std::uint8_t>(type);
        }
    }
};

TEST(XkbDescription, ClientMapRoomAndLimits) {
    Description k(8, 255);
    EXPECT_EQ(XkbAllocateClientMap(k.d, XKB_KEY_TYPES_MASK, 3), XKB_BAD_VALUE);
    EXPECT_EQ(XkbAllocateClientMap(k.d, XKB_KEY_TYPES_MASK, 256), XKB_BAD_VALUE); // > 255 types
    ASSERT_EQ(XkbAllocateClientMap(k.d, XKB_KEY_TYPES_MASK | XKB_KEY_SYMS_MASK, 0), XKB_SUCCESS);
    EXPECT_EQ(k.d->map->types, nullptr); // room 0 makes no types
    EXPECT_EQ(k.d->map->sizeSyms, 248 * 15 / 10);
    EXPECT_EQ(k.d->map->numSyms, 1);
    EXPECT_EQ(k.d->map->syms[0], 0u);

    Description bad(9, 8);
    EXPECT_EQ(XkbAllocateClientMap(bad.d, XKB_KEY_SYMS_MASK, 0), XKB_BAD_VALUE);
    EXPECT_EQ(XkbAllocateServerMap(bad.d, XKB_KEY_ACTIONS_MASK, 1), XKB_BAD_MATCH);
}

TEST(XkbDescription, PoolsBeyondSixteenBitOffsetsFailLikeAllocations) {
    Description k(8, 255);
    EXPECT_EQ(XkbAllocateServerMap(k.d, XKB_KEY_ACTIONS_MASK, 70000), XKB_BAD_ALLOC);
    ASSERT_EQ(XkbAllocateServerMap(k.d, XKB_KEY_ACTIONS_MASK, 10), XKB_SUCCESS);
    EXPECT_EQ(XkbAllocateServerMap(k.d, XKB_KEY_ACTIONS_MASK, 65535), XKB_BAD_ALLOC);
    EXPECT_EQ(k.d->server->sizeActs, 11); // the failed grow kept the pool
    EXPECT_EQ(XkbAllocateCompatMap(k.d, 0, 70000), XKB_BAD_ALLOC);
    ASSERT_EQ(XkbAllocateCompatMap(k.d, 0, 4), XKB_SUCCESS);
    k.d->compat->numSi = 3;
    EXPECT_EQ(XkbAllocateCompatMap(k.d, 0, 70000), XKB_BAD_ALLOC);
    EXPECT_EQ(k.d->compat->numSi, 3); // a failed grow keeps the interpretations
    EXPECT_NE(k.d->compat->symInterpret, nullptr);
}

TEST(XkbDescription, GrowKeySymsRepacksAFullPool) {
    Description k(8, 255);
    k.Types({1, 2, 2, 2});
    XkbClientMap *map = k.d->map;
    // Fill the pool: key 10 gets 2 keysyms, the rest of the room goes to key 11.
    k.Key(10, 1, 2, 1);
    std::uint32_t *syms = XkbGrowKeySyms(k.d, 10, 2);
    ASSERT_NE(syms, nullptr);
    syms[0] = 'a';
    syms[1] = 'A';
    for (int key = 11; map->numSyms < map->sizeSyms; ++key) {
        const int n = std::min(map->sizeSyms - map->numSyms, XKB_MAX_LEVELS);
        k.Key(key, 1, n, 1);
        ASSERT_NE(XkbGrowKeySyms(k.d, key, n), nullptr);
    }
    ASSERT_EQ(map->numSyms, map->sizeSyms);
    const int oldRoom = map->sizeSyms;

    syms = XkbGrowKeySyms(k.d, 10, 4);
    ASSERT_NE(syms, nullptr);
    EXPECT_EQ(map->sizeSyms, oldRoom + 32);
    EXPECT_EQ(syms[0], static_cast<std::uint32_t>('a'));
    EXPECT_EQ(syms[1], static_cast<std::uint32_t>('A'));
    EXPECT_EQ(syms[2], 0u);
    EXPECT_EQ(syms[3], 0u);
    EXPECT_EQ(map->syms[0], 0u);
    EXPECT_EQ(XkbGrowKeySyms(k.d, 10, XKB_MAX_KEY_SYMS + 1), nullptr); // beyond 4 x 63
}

TEST(XkbDescription, GrowKeyActionsToZeroDropsTheActions) {
    Description k(8, 20);
    k.Types({1, 2, 2, 2});
    ASSERT_EQ(XkbAllocateServerMap(k.d, XKB_ALL_SERVER_INFO_MASK, 4), XKB_SUCCESS);
    k.Key(9, 1, 2, 1);
    ASSERT_NE(XkbGrowKeyActions(k.d, 9, 2), nullptr);
    EXPECT_NE(k.d->server->keyActs[9], 0);
    EXPECT_EQ(XkbGrowKeyActions(k.d, 9, 0), nullptr);
    EXPECT_EQ(k.d->server->keyActs[9], 0);
}

TEST(XkbDescription, KeyTypeSizeChecks) {
    Description k(8, 20);
    k.Types({1, 2, 2, 2, 2});
    struct Case {
        int type, entries, levels, result;
    };
    const Case cases[] = {
        {1, 1,  3,  XKB_BAD_MATCH}, // the canonical types keep their level counts
        {0, 0,  2,  XKB_BAD_MATCH},
        {4, 0,  64, XKB_BAD_VALUE}, // more than 63 levels
        {4, 0,  0,  XKB_BAD_VALUE},
        {5, 0,  2,  XKB_BAD_VALUE},
        {4, -1, 2,  XKB_BAD_VALUE},
        {4, 2,  3,  XKB_SUCCESS  },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type * 1000 + c.levels);
        EXPECT_EQ(XkbSetKeyTypeSize(k.d, c.type, c.entries, false, c.levels), c.result);
    }
    EXPECT_EQ(k.d->map->types[4].numLevels, 3);
    EXPECT_EQ(k.d->map->types[4].mapCount, 2);
}

TEST(XkbDescription, KeyTypeSizeWidensTheKeysThatUseIt) {
    Description k(8, 20);
    k.Types({1, 2, 2, 2, 2});
    k.Key(9, 2, 2, 4);
    std::uint32_t *syms = XkbGrowKeySyms(k.d, 9, 4);
    ASSERT_NE(syms, nullptr);
    const std::uint32_t before[] = {'a', 'A', 'b', 'B'};
    std::memcpy(syms, before, sizeof before);
    ASSERT_EQ(XkbSetKeyTypeSize(k.d, 4, 0, false, 3), XKB_SUCCESS);
    const std::uint32_t *after = XkbKeySymsPtr(k.d, 9);
    // Each group's keysyms start its new run of 3; the caller sets the width.
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2], 0u);
    EXPECT_EQ(after[3], before[2]);
    EXPECT_EQ(after[4], before[3]);
}

TEST(XkbDescription, WidenKeyCodeRangeGrowsEveryPerKeyArray) {
    Description k(8, 97);
    k.Types({1, 2, 2, 2});
    ASSERT_EQ(XkbAllocateServerMap(k.d, XKB_ALL_SERVER_INFO_MASK, 1), XKB_SUCCESS);
    ASSERT_EQ(XkbAllocateNames(k.d, XKB_KEY_NAMES_MASK, 0, 0), XKB_SUCCESS);
    k.d->map->modmap[97] = 0x04;
    XkbChangeSet changes{};
    EXPECT_EQ(XkbWidenKeyCodeRange(k.d, 7, 255, &changes), XKB_BAD_VALUE);
    EXPECT_EQ(XkbWidenKeyCodeRange(k.d, 20, 10, &changes), XKB_BAD_MATCH);
    ASSERT_EQ(XkbWidenKeyCodeRange(k.d, 8, 255, &changes), XKB_SUCCESS);
    EXPECT_EQ(k.d->maxKeyCode, 255);
    EXPECT_EQ(k.d->map->modmap[97], 0x04);
    for (int key = 98; key <= 255; ++key) {
        EXPECT_EQ(k.d->map->modmap[key], 0);
        EXPECT_EQ(k.d->map->keySymMap[key].groupInfo, 0);
        EXPECT_EQ(k.d->server->keyActs[key], 0);
        EXPECT_EQ(k.d->names->keys[key].name[0], 0);
    }
    EXPECT_EQ(changes.map.maxKeyCode, 255);
    EXPECT_TRUE(changes.map.changed & XKB_KEY_SYMS_MASK);
    EXPECT_EQ(changes.map.firstKeySym, 255);
}

TEST(XkbDescription, DuplicateKeyTypeCopiesEveryArray) {
    Description k(8, 20);
    k.Types({1, 2, 2, 2, 2});
    ASSERT_EQ(XkbSetKeyTypeSize(k.d, 4, 2, true, 2), XKB_SUCCESS);
    k.d->map->types[4].map[1].level = 1;
    k.d->map->types[4].levelNames[1] = 42;
    XkbKeyType copy{};
    ASSERT_EQ(XkbDuplicateKeyType(&k.d->map->types[4], &copy), XKB_SUCCESS);
    EXPECT_NE(copy.map, k.d->map->types[4].map);
    EXPECT_EQ(copy.map[1].level, 1);
    EXPECT_NE(copy.preserve, nullptr);
    EXPECT_EQ(copy.levelNames[1], 42u);
    EXPECT_EQ(XkbDuplicateKeyTypes(&copy, &copy, -1), XKB_BAD_MATCH);
    XkbKeyType empty{};
    ASSERT_EQ(XkbDuplicateKeyType(&empty, &copy), XKB_SUCCESS); // frees the old arrays
    EXPECT_EQ(copy.map, nullptr);
}

TEST(XkbGeometryRecords, ReserveAddAndFind) {
    Description k(8, 20);
    XkbGeometrySizes sizes{XKB_GEOM_SHAPES_MASK, 0, 0, 3, 0, 0, 0};
    ASSERT_EQ(XkbAllocateGeometry(k.d, &sizes), XKB_SUCCESS);
    XkbGeometry *g = k.d->geom;
    EXPECT_EQ(g->szShapes, 3);
    EXPECT_EQ(g->numShapes, 0);
    for (Atom name = 1; name <= 4; ++name) {
        ASSERT_NE(XkbGeometryAddShape(g, name, 1), nullptr);
    }
    EXPECT_EQ(g->szShapes, 4);
    EXPECT_EQ(XkbGeometryAddShape(g, 2, 0), &g->shapes[1]); // found, unchanged

    ASSERT_NE(XkbGeometryAddProperty(g, "a", "1"), nullptr);
    ASSERT_NE(XkbGeometryAddProperty(g, "a", "2"), nullptr);
    EXPECT_EQ(g->numProperties, 1);
    EXPECT_STREQ(g->properties[0].value, "2");

    XkbGeometryDoodad *top = XkbGeometryAddDoodad(g, nullptr, 7);
    XkbGeometrySection *section = XkbGeometryAddSection(g, 9, 1, 0, 0);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(XkbGeometryAddDoodad(g, section, 7), top); // the section has no doodads yet

    XkbGeometryRow *row = XkbSectionAddRow(section, 1);
    XkbGeometryKey *key = XkbRowAddKey(row);
    std::memcpy(key->name.name, "AE01", 4);
    XkbGeometryOverlay *overlay = XkbSectionAddOverlay(section, 11, 1);
    ASSERT_NE(overlay, nullptr);
    XkbGeometryOverlayRow *orow = XkbOverlayAddRow(overlay, 0, 1);
    ASSERT_NE(orow, nullptr);
    EXPECT_EQ(XkbOverlayRowAddKey(overlay, orow, "KP1", "AE02"), nullptr); // no such key under
    EXPECT_NE(XkbOverlayRowAddKey(overlay, orow, "KP1", "AE01"), nullptr);
    EXPECT_EQ(XkbOverlayAddRow(overlay, 1, 1), nullptr); // the section has one row
    // Released with the description: overlays, rows and keys too (ASan checks).
}

} // namespace
