// The keyboard description of the keyboard extension: key types, the symbols, actions and
// behaviours of each key, the compatibility map, indicator maps, names and controls of one
// keyboard, with the operations that allocate, grow, resize, copy and free them. Every record
// is the server's own (fixed widths, ServerAlloc memory); keysyms and actions live in one pool
// each, addressed by 16-bit offsets.
#pragma once

#include <cstdint>

#include "core/resources/atom.h"
#include "wire/xkb_constants.h" // the protocol's masks and values (XKB_KEY_TYPES_MASK ...)

struct XkbGeometry;
struct XkbChangeSet;

// Answers of the description operations (X error codes).
constexpr int XKB_SUCCESS = 0;
constexpr int XKB_BAD_VALUE = 2;
constexpr int XKB_BAD_MATCH = 8;
constexpr int XKB_BAD_ALLOC = 11;

// Description components.
constexpr unsigned XKB_CLIENT_MAP_MASK = 0x01;
constexpr unsigned XKB_SERVER_MAP_MASK = 0x02;
constexpr unsigned XKB_COMPAT_MAP_MASK = 0x04;
constexpr unsigned XKB_INDICATOR_MAP_MASK = 0x08;
constexpr unsigned XKB_NAMES_MASK = 0x10;
constexpr unsigned XKB_GEOMETRY_MASK = 0x20;
constexpr unsigned XKB_CONTROLS_MASK = 0x40;
constexpr unsigned XKB_ALL_COMPONENTS_MASK = 0x7f;

// Client and server map parts (XKB_KEY_TYPES_MASK ... XKB_VIRTUAL_MOD_MAP_MASK, also the map
// change bits of a change set), grouped.
constexpr unsigned XKB_ALL_CLIENT_INFO_MASK = 0x07;
constexpr unsigned XKB_ALL_SERVER_INFO_MASK = 0xf8;

// Names parts (XKB_KEYCODES_NAME_MASK ... XKB_RG_NAMES_MASK), all of them.
constexpr unsigned XKB_ALL_NAMES_MASK = 0x3fff;

// Explicit components of a key (XKB_EXPLICIT_INTERPRET ...): the four key-type bits together.
constexpr std::uint8_t XKB_EXPLICIT_KEY_TYPES = 0x0f;

// The canonical key types (indexes into the client map's types).
constexpr int XKB_ONE_LEVEL_INDEX = 0;
constexpr int XKB_TWO_LEVEL_INDEX = 1;
constexpr int XKB_ALPHABETIC_INDEX = 2;
constexpr int XKB_KEYPAD_INDEX = 3;

constexpr int XKB_NUM_GROUPS = 4;
constexpr int XKB_NUM_VIRTUAL_MODS = 16;
constexpr int XKB_NUM_INDICATORS = 32;
// Limits the server keeps for every description: a type has at most 63 levels (so a key's
// 4 groups fit a 252-entry buffer) and a description at most 255 types; pools stay
// addressable by 16-bit offsets.
constexpr int XKB_MAX_LEVELS = 63;
constexpr int XKB_MAX_TYPES = 255;
constexpr int XKB_MAX_KEY_SYMS = XKB_NUM_GROUPS * XKB_MAX_LEVELS; // 252
constexpr long XKB_MAX_POOL_ENTRIES = 65535;

constexpr int XKB_MIN_LEGAL_KEY_CODE = 8; // the highest is XKB_MAX_LEGAL_KEY_CODE

// The device specifier of the core keyboard.
constexpr std::uint16_t XKB_USE_CORE_KBD = 0x100;

struct XkbModifiers {
    std::uint8_t mask; // effective: real | bound virtual
    std::uint8_t realMods;
    std::uint16_t vmods;
};

struct XkbControls {
    std::uint8_t mkDfltBtn;
    std::uint8_t numGroups;
    std::uint8_t groupsWrap;
    XkbModifiers internal;
    XkbModifiers ignoreLock;
    std::uint32_t enabledCtrls;
    std::uint16_t repeatDelay;    // ms
    std::uint16_t repeatInterval; // ms
    std::uint16_t slowKeysDelay;  // ms
    std::uint16_t debounceDelay;  // ms
    std::uint16_t mkDelay;
    std::uint16_t mkInterval;
    std::uint16_t mkTimeToMax;
    std::uint16_t mkMaxSpeed;
    std::int16_t mkCurve;
    std::uint16_t axOptions;
    std::uint16_t axTimeout; // s
    std::uint16_t axtOptsMask;
    std::uint16_t axtOptsValues;
    std::uint32_t axtCtrlsMask;
    std::uint32_t axtCtrlsValues;
    std::uint8_t perKeyRepeat[32]; // one bit per key code
};

// An action: the type in the first byte, seven bytes of type-specific data.
struct XkbAction {
    std::uint8_t type;
    std::uint8_t data[7];
};
static_assert(sizeof(XkbAction) == 8);

struct XkbBehavior {
    std::uint8_t type;
    std::uint8_t data;
};

struct XkbServerMap {
    std::uint16_t numActs;  // entries in use (entry 0 is the no-action)
    std::uint16_t sizeActs; // entries allocated
    XkbAction *acts;
    XkbBehavior *behaviors;                   // maxKeyCode + 1
    std::uint16_t *keyActs;                   // maxKeyCode + 1 offsets into acts; 0: no actions
    std::uint8_t *explicitComponents;         // maxKeyCode + 1
    std::uint8_t vmods[XKB_NUM_VIRTUAL_MODS]; // real modifiers bound to each virtual one
    std::uint16_t *vmodmap;                   // maxKeyCode + 1
};

struct XkbKeyTypeEntry {
    std::uint32_t active;
    std::uint8_t level; // from 0
    XkbModifiers mods;
};

struct XkbKeyType {
    XkbModifiers mods;
    std::uint8_t numLevels;
    std::uint8_t mapCount;
    XkbKeyTypeEntry *map;   // mapCount entries, or null
    XkbModifiers *preserve; // mapCount entries, or null
    Atom name;
    Atom *levelNames; // numLevels entries, or null
};

struct XkbKeySymMap {
    std::uint8_t ktIndex[XKB_NUM_GROUPS];
    std::uint8_t groupInfo; // number of groups in the low four bits
    std::uint8_t width;     // keysyms per group
    std::uint16_t offset;   // of the key's first keysym in the pool
};

struct XkbClientMap {
    std::uint8_t sizeTypes;
    std::uint8_t numTypes;
    XkbKeyType *types;
    std::uint16_t sizeSyms; // pool entries allocated
    std::uint16_t numSyms;  // pool entries in use (entry 0 is NoSymbol)
    std::uint32_t *syms;
    XkbKeySymMap *keySymMap; // maxKeyCode + 1
    std::uint8_t *modmap;    // maxKeyCode + 1
};

// Symbol interpretation flags (the match operators are XKB_SI_NONE_OF ..., XKB_SI_OP_MASK and
// XKB_SI_LEVEL_ONE_ONLY).
constexpr std::uint8_t XKB_SI_AUTO_REPEAT = 0x01;
constexpr std::uint8_t XKB_SI_LOCKING_KEY = 0x02;
constexpr std::uint8_t XKB_NO_VIRTUAL_MOD = 0xff;

struct XkbSymInterpretation {
    std::uint32_t sym;
    std::uint8_t flags;
    std::uint8_t match;
    std::uint8_t mods;
    std::uint8_t virtualMod;
    XkbAction act;
};

struct XkbCompatMap {
    XkbSymInterpretation *symInterpret;
    XkbModifiers groups[XKB_NUM_GROUPS];
    std::uint16_t numSi;
    std::uint16_t sizeSi;
};

struct XkbIndicatorMap {
    std::uint8_t flags;
    std::uint8_t whichGroups;
    std::uint8_t groups;
    std::uint8_t whichMods;
    XkbModifiers mods;
    std::uint32_t ctrls;
};

struct XkbIndicatorMaps {
    std::uint32_t physIndicators;
    XkbIndicatorMap maps[XKB_NUM_INDICATORS];
};

struct XkbKeyName {
    char name[XKB_KEY_NAME_LENGTH];
};

struct XkbKeyAlias {
    char real[XKB_KEY_NAME_LENGTH];
    char alias[XKB_KEY_NAME_LENGTH];
};

struct XkbNames {
    Atom keycodes;
    Atom geometry;
    Atom symbols;
    Atom types;
    Atom compat;
    Atom vmods[XKB_NUM_VIRTUAL_MODS];
    Atom indicators[XKB_NUM_INDICATORS];
    Atom groups[XKB_NUM_GROUPS];
    XkbKeyName *keys;        // maxKeyCode + 1
    XkbKeyAlias *keyAliases; // numKeyAliases
    Atom *radioGroups;       // numRg
    Atom physSymbols;
    std::uint8_t numKeys;
    std::uint8_t numKeyAliases;
    std::uint16_t numRg;
};

struct XkbKeyboard {
    void *reserved; // null
    std::uint16_t flags;
    std::uint16_t deviceSpec;
    std::uint8_t minKeyCode;
    std::uint8_t maxKeyCode;
    XkbControls *ctrls;
    XkbServerMap *server;
    XkbClientMap *map;
    XkbIndicatorMaps *indicators;
    XkbNames *names;
    XkbCompatMap *compat;
    XkbGeometry *geom;
};

// Key accessors; the key must lie in the description's range with its maps present.
[[nodiscard]] inline int XkbKeyNumGroups(const XkbKeyboard *d, int key) {
    return d->map->keySymMap[key].groupInfo & 0x0f;
}
[[nodiscard]] inline int XkbKeyGroupsWidth(const XkbKeyboard *d, int key) {
    return d->map->keySymMap[key].width;
}
[[nodiscard]] inline int XkbKeyNumSyms(const XkbKeyboard *d, int key) {
    return XkbKeyNumGroups(d, key) * XkbKeyGroupsWidth(d, key);
}
[[nodiscard]] inline std::uint32_t *XkbKeySymsPtr(const XkbKeyboard *d, int key) {
    return &d->map->syms[d->map->keySymMap[key].offset];
}
[[nodiscard]] inline bool XkbKeyHasActions(const XkbKeyboard *d, int key) {
    return d->server->keyActs[key] != 0;
}
[[nodiscard]] inline XkbAction *XkbKeyActionsPtr(const XkbKeyboard *d, int key) {
    return &d->server->acts[d->server->keyActs[key]];
}
[[nodiscard]] inline bool XkbLegalKeyRange(int minimum, int maximum) {
    return minimum >= XKB_MIN_LEGAL_KEY_CODE && maximum <= XKB_MAX_LEGAL_KEY_CODE &&
           minimum <= maximum;
}

// A zeroed description for the core keyboard, or null.
[[nodiscard]] XkbKeyboard *XkbAllocateKeyboard();
// Each answers BadMatch without a description, Success when the record exists or was made
// (zeroed), BadAlloc.
[[nodiscard]] int XkbAllocateControls(XkbKeyboard *d);
[[nodiscard]] int XkbAllocateIndicatorMaps(XkbKeyboard *d);
// Room for at least n interpretations (n at most 65535).
[[nodiscard]] int XkbAllocateCompatMap(XkbKeyboard *d, unsigned parts, unsigned n);
// Names parts with room for r radio-group names and a key aliases (each at most 255).
[[nodiscard]] int XkbAllocateNames(XkbKeyboard *d, unsigned parts, int r, int a);
// Client map parts with room for t key types (0, or 4 to 255).
[[nodiscard]] int XkbAllocateClientMap(XkbKeyboard *d, unsigned parts, int t);
// Server map parts with free room for n more actions.
[[nodiscard]] int XkbAllocateServerMap(XkbKeyboard *d, unsigned parts, int n);
// Deep copies; the destination's arrays are replaced.
[[nodiscard]] int XkbDuplicateKeyType(const XkbKeyType *from, XkbKeyType *into);
[[nodiscard]] int XkbDuplicateKeyTypes(const XkbKeyType *from, XkbKeyType *into, int count);
// Resizes type typeIndex to m map entries (with a preserve list when wanted) and L levels
// (1 to 63), widening the keysym runs of the keys that use it.
[[nodiscard]] int XkbSetKeyTypeSize(XkbKeyboard *d, int typeIndex, int m, bool preserve, int L);
// The key's keysyms with room for n (n <= 252): the run moves or the pool is repacked; the
// pool itself for n = 0 (the key then has none). Null when memory (or the 16-bit pool) runs
// out; nothing changed then.
[[nodiscard]] std::uint32_t *XkbGrowKeySyms(XkbKeyboard *d, int key, int n);
// As XkbGrowKeySyms for the key's actions; null for n = 0 (the key then has none).
[[nodiscard]] XkbAction *XkbGrowKeyActions(XkbKeyboard *d, int key, int n);
// Widens the description's key-code range to include minimum..maximum, growing every per-key
// array; the change set (or null) records the new range.
[[nodiscard]] int XkbWidenKeyCodeRange(XkbKeyboard *d, int minimum, int maximum,
                                       XkbChangeSet *changes);
void XkbReleaseClientMap(XkbKeyboard *d, unsigned parts, bool freeAll);
void XkbReleaseServerMap(XkbKeyboard *d, unsigned parts, bool freeAll);
void XkbReleaseNames(XkbKeyboard *d, unsigned parts, bool freeAll);
// Null allowed.
void XkbReleaseKeyboard(XkbKeyboard *d, unsigned components, bool freeAll);
