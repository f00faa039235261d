// The wire layouts of the keyboard map requests, GetMap and SetMap, and of the records in their
// variable parts; field names as in the protocol's XML description. Multi-byte fields are in
// the client's byte order on the wire.
#pragma once

#include <cstddef>
#include <cstdint>

struct xkbGetMapReq {
    std::uint8_t reqType;
    std::uint8_t xkbReqType;
    std::uint16_t length;
    std::uint16_t deviceSpec;
    std::uint16_t full;
    std::uint16_t partial;
    std::uint8_t firstType;
    std::uint8_t nTypes;
    std::uint8_t firstKeySym;
    std::uint8_t nKeySyms;
    std::uint8_t firstKeyAction;
    std::uint8_t nKeyActions;
    std::uint8_t firstKeyBehavior;
    std::uint8_t nKeyBehaviors;
    std::uint16_t virtualMods;
    std::uint8_t firstKeyExplicit;
    std::uint8_t nKeyExplicit;
    std::uint8_t firstModMapKey;
    std::uint8_t nModMapKeys;
    std::uint8_t firstVModMapKey;
    std::uint8_t nVModMapKeys;
    std::uint8_t pad[2];
};
static_assert(sizeof(xkbGetMapReq) == 28);
static_assert(offsetof(xkbGetMapReq, virtualMods) == 18);

// The GetMap reply's fixed part; its data follows, the components in the order of the
// present bits' table (types, symbols, actions, behaviours, virtual modifiers, explicit
// components, modifier map, virtual-modifier map).
struct xkbGetMapReply {
    std::uint8_t type;
    std::uint8_t deviceID;
    std::uint16_t sequenceNumber;
    std::uint32_t length; // 4-byte units beyond the first 32 bytes
    std::uint8_t pad0[2];
    std::uint8_t minKeyCode;
    std::uint8_t maxKeyCode;
    std::uint16_t present;
    std::uint8_t firstType;
    std::uint8_t nTypes;
    std::uint8_t totalTypes;
    std::uint8_t firstKeySym;
    std::uint16_t totalSyms;
    std::uint8_t nKeySyms;
    std::uint8_t firstKeyAction;
    std::uint16_t totalActions;
    std::uint8_t nKeyActions;
    std::uint8_t firstKeyBehavior;
    std::uint8_t nKeyBehaviors;
    std::uint8_t totalKeyBehaviors;
    std::uint8_t firstKeyExplicit;
    std::uint8_t nKeyExplicit;
    std::uint8_t totalKeyExplicit;
    std::uint8_t firstModMapKey;
    std::uint8_t nModMapKeys;
    std::uint8_t totalModMapKeys;
    std::uint8_t firstVModMapKey;
    std::uint8_t nVModMapKeys;
    std::uint8_t totalVModMapKeys;
    std::uint8_t pad1;
    std::uint16_t virtualMods;
};
static_assert(sizeof(xkbGetMapReply) == 40);
static_assert(offsetof(xkbGetMapReply, totalSyms) == 18);
static_assert(offsetof(xkbGetMapReply, totalActions) == 22);
static_assert(offsetof(xkbGetMapReply, virtualMods) == 38);

struct xkbSetMapReq {
    std::uint8_t reqType;
    std::uint8_t xkbReqType;
    std::uint16_t length;
    std::uint16_t deviceSpec;
    std::uint16_t present;
    std::uint16_t flags;
    std::uint8_t minKeyCode;
    std::uint8_t maxKeyCode;
    std::uint8_t firstType;
    std::uint8_t nTypes;
    std::uint8_t firstKeySym;
    std::uint8_t nKeySyms;
    std::uint16_t totalSyms;
    std::uint8_t firstKeyAction;
    std::uint8_t nKeyActions;
    std::uint16_t totalActions;
    std::uint8_t firstKeyBehavior;
    std::uint8_t nKeyBehaviors;
    std::uint8_t totalKeyBehaviors;
    std::uint8_t firstKeyExplicit;
    std::uint8_t nKeyExplicit;
    std::uint8_t totalKeyExplicit;
    std::uint8_t firstModMapKey;
    std::uint8_t nModMapKeys;
    std::uint8_t totalModMapKeys;
    std::uint8_t firstVModMapKey;
    std::uint8_t nVModMapKeys;
    std::uint8_t totalVModMapKeys;
    std::uint16_t virtualMods;
};
static_assert(sizeof(xkbSetMapReq) == 36);
static_assert(offsetof(xkbSetMapReq, totalSyms) == 16);
static_assert(offsetof(xkbSetMapReq, totalActions) == 20);
static_assert(offsetof(xkbSetMapReq, virtualMods) == 34);

// SetMap's flags.
constexpr std::uint16_t XKB_SET_MAP_RESIZE_TYPES = 0x01;
constexpr std::uint16_t XKB_SET_MAP_RECOMPUTE_ACTIONS = 0x02;

// A key type as GetMap sends it, followed by nMapEntries xkbKTMapEntry and, with hasPreserve,
// nMapEntries xkbModDef.
struct xkbKeyType {
    std::uint8_t mods_mask;
    std::uint8_t mods_mods;
    std::uint16_t mods_vmods;
    std::uint8_t numLevels;
    std::uint8_t nMapEntries;
    std::uint8_t hasPreserve;
    std::uint8_t pad;
};
static_assert(sizeof(xkbKeyType) == 8);

struct xkbKTMapEntry {
    std::uint8_t active;
    std::uint8_t mods_mask;
    std::uint8_t level;
    std::uint8_t mods_mods;
    std::uint16_t mods_vmods;
    std::uint8_t pad[2];
};
static_assert(sizeof(xkbKTMapEntry) == 8);

struct xkbModDef {
    std::uint8_t mask;
    std::uint8_t realMods;
    std::uint16_t vmods;
};
static_assert(sizeof(xkbModDef) == 4);

// A key type as SetMap sends it, followed by nMapEntries xkbKTSetMapEntry and, with preserve,
// nMapEntries more (their first byte unused).
struct xkbSetKeyType {
    std::uint8_t mask;
    std::uint8_t realMods;
    std::uint16_t virtualMods;
    std::uint8_t numLevels;
    std::uint8_t nMapEntries;
    std::uint8_t preserve;
    std::uint8_t pad;
};
static_assert(sizeof(xkbSetKeyType) == 8);

struct xkbKTSetMapEntry {
    std::uint8_t level;
    std::uint8_t realMods;
    std::uint16_t virtualMods;
};
static_assert(sizeof(xkbKTSetMapEntry) == 4);

// One key's symbols, followed by nSyms 32-bit keysyms; the same both ways.
struct xkbKeySymMap {
    std::uint8_t kt_index[4];
    std::uint8_t groupInfo;
    std::uint8_t width;
    std::uint16_t nSyms;
};
static_assert(sizeof(xkbKeySymMap) == 8);

// An action: 8 bytes copied unchanged both ways.
struct xkbAction {
    std::uint8_t type;
    std::uint8_t data[7];
};
static_assert(sizeof(xkbAction) == 8);

struct xkbSetBehavior {
    std::uint8_t keycode;
    std::uint8_t type;
    std::uint8_t data;
    std::uint8_t pad;
};
static_assert(sizeof(xkbSetBehavior) == 4);

struct xkbSetExplicit {
    std::uint8_t keycode;
    std::uint8_t explicitComponents;
};
static_assert(sizeof(xkbSetExplicit) == 2);

struct xkbKeyModMap {
    std::uint8_t keycode;
    std::uint8_t mods;
};
static_assert(sizeof(xkbKeyModMap) == 2);

struct xkbKeyVModMap {
    std::uint8_t keycode;
    std::uint8_t pad;
    std::uint16_t vmods;
};
static_assert(sizeof(xkbKeyVModMap) == 4);
