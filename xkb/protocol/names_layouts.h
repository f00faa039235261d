// The wire layouts of XKEYBOARD's names requests and reply, field names as in the protocol's
// XML description. The data after the fixed part carries, in this order and only for the bits
// set in which: the keycodes, geometry, symbols, physical symbols, types and compatibility
// names (one atom each), the key type names, the level counts (one byte per type, padded to 4)
// and level names, the indicator, virtual modifier and group names (one atom per set bit of
// their masks), the key names (4 bytes each), the key aliases (8 bytes each) and the
// radio-group names.
#pragma once

#include <cstddef>
#include <cstdint>

// The names components (which).
constexpr std::uint32_t XKB_KEYCODES_NAME_MASK = 0x0001;
constexpr std::uint32_t XKB_GEOMETRY_NAME_MASK = 0x0002;
constexpr std::uint32_t XKB_SYMBOLS_NAME_MASK = 0x0004;
constexpr std::uint32_t XKB_PHYS_SYMBOLS_NAME_MASK = 0x0008;
constexpr std::uint32_t XKB_TYPES_NAME_MASK = 0x0010;
constexpr std::uint32_t XKB_COMPAT_NAME_MASK = 0x0020;
constexpr std::uint32_t XKB_KEY_TYPE_NAMES_MASK = 0x0040;
constexpr std::uint32_t XKB_INDICATOR_NAMES_MASK = 0x0100;
constexpr std::uint32_t XKB_VIRTUAL_MOD_NAMES_MASK = 0x0800;
constexpr std::uint32_t XKB_GROUP_NAMES_MASK = 0x1000;
// XKB_KT_LEVEL_NAMES_MASK, XKB_KEY_NAMES_MASK, XKB_KEY_ALIASES_MASK, XKB_RG_NAMES_MASK and
// XKB_ALL_NAMES_MASK are the description's (xkb/keymap/keyboard.h).

struct xkbGetNamesReq {
    std::uint8_t reqType;
    std::uint8_t xkbReqType;
    std::uint16_t length;
    std::uint16_t deviceSpec;
    std::uint8_t pad[2];
    std::uint32_t which;
};

struct xkbGetNamesReply {
    std::uint8_t type;
    std::uint8_t deviceID;
    std::uint16_t sequenceNumber;
    std::uint32_t length;
    std::uint32_t which;
    std::uint8_t minKeyCode;
    std::uint8_t maxKeyCode;
    std::uint8_t nTypes;
    std::uint8_t groupNames;
    std::uint16_t virtualMods;
    std::uint8_t firstKey;
    std::uint8_t nKeys;
    std::uint32_t indicators;
    std::uint8_t nRadioGroups;
    std::uint8_t nKeyAliases;
    std::uint16_t nKTLevels;
    std::uint8_t pad[4];
};

struct xkbSetNamesReq {
    std::uint8_t reqType;
    std::uint8_t xkbReqType;
    std::uint16_t length;
    std::uint16_t deviceSpec;
    std::uint16_t virtualMods;
    std::uint32_t which;
    std::uint8_t firstType;
    std::uint8_t nTypes;
    std::uint8_t firstKTLevel;
    std::uint8_t nKTLevels;
    std::uint32_t indicators;
    std::uint8_t groupNames;
    std::uint8_t nRadioGroups;
    std::uint8_t firstKey;
    std::uint8_t nKeys;
    std::uint8_t nKeyAliases;
    std::uint8_t pad;
    std::uint16_t totalKTLevelNames;
};

static_assert(sizeof(xkbGetNamesReq) == 12);
static_assert(sizeof(xkbGetNamesReply) == 32);
static_assert(offsetof(xkbGetNamesReply, virtualMods) == 16);
static_assert(offsetof(xkbGetNamesReply, indicators) == 20);
static_assert(offsetof(xkbGetNamesReply, nKTLevels) == 26);
static_assert(sizeof(xkbSetNamesReq) == 28);
static_assert(offsetof(xkbSetNamesReq, which) == 8);
static_assert(offsetof(xkbSetNamesReq, indicators) == 16);
static_assert(offsetof(xkbSetNamesReq, totalKTLevelNames) == 26);
