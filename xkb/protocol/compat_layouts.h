// The wire layouts of XKEYBOARD's compatibility map and indicator requests and replies, field
// names as in the protocol's XML description, and the records their variable parts carry.
#pragma once

#include <cstddef>
#include <cstdint>

// One symbol interpretation, 16 bytes: the action is copied unchanged in either byte order.
struct xkbSymInterpretWireDesc {
    std::uint32_t sym;
    std::uint8_t mods;
    std::uint8_t match;
    std::uint8_t virtualMod;
    std::uint8_t flags;
    std::uint8_t action[8];
};

// A group's compatibility modifiers (ModDef), 4 bytes.
struct xkbModsWireDesc {
    std::uint8_t mask;
    std::uint8_t realMods;
    std::uint16_t vmods;
};

// One indicator map, 12 bytes.
struct xkbIndicatorMapWireDesc {
    std::uint8_t flags;
    std::uint8_t whichGroups;
    std::uint8_t groups;
    std::uint8_t whichMods;
    std::uint8_t mods;
    std::uint8_t realMods;
    std::uint16_t vmods;
    std::uint32_t ctrls;
};

struct xkbGetCompatMapReq {
    std::uint8_t reqType;
    std::uint8_t xkbReqType;
    std::uint16_t length;
    std::uint16_t deviceSpec;
    std::uint8_t groups;
    std::uint8_t getAllSI;
    std::uint16_t firstSI;
    std::uint16_t nSI;
};

// Followed by nSIRtrn interpretations, then the modifiers of each group set in groupsRtrn's low
// four bits, lowest first.
struct xkbGetCompatMapReply {
    std::uint8_t type;
    std::uint8_t deviceID;
    std::uint16_t sequenceNumber;
    std::uint32_t length;
    std::uint8_t groupsRtrn;
    std::uint8_t pad1;
    std::uint16_t firstSIRtrn;
    std::uint16_t nSIRtrn;
    std::uint16_t nTotalSI;
    std::uint8_t pad2[16];
};

// Followed by nSI interpretations, then the modifiers of each group set in groups' low four
// bits, lowest first.
struct xkbSetCompatMapReq {
    std::uint8_t reqType;
    std::uint8_t xkbReqType;
    std::uint16_t length;
    std::uint16_t deviceSpec;
    std::uint8_t pad1;
    std::uint8_t recomputeActions;
    std::uint8_t truncateSI;
    std::uint8_t groups;
    std::uint16_t firstSI;
    std::uint16_t nSI;
    std::uint8_t pad2[2];
};

// GetIndicatorState has only the device (xkbDeviceReq).
struct xkbGetIndicatorStateReply {
    std::uint8_t type;
    std::uint8_t deviceID;
    std::uint16_t sequenceNumber;
    std::uint32_t length;
    std::uint32_t state;
    std::uint8_t pad[20];
};

struct xkbGetIndicatorMapReq {
    std::uint8_t reqType;
    std::uint8_t xkbReqType;
    std::uint16_t length;
    std::uint16_t deviceSpec;
    std::uint8_t pad[2];
    std::uint32_t which;
};

// Followed by the map of each indicator set in which, lowest first.
struct xkbGetIndicatorMapReply {
    std::uint8_t type;
    std::uint8_t deviceID;
    std::uint16_t sequenceNumber;
    std::uint32_t length;
    std::uint32_t which;
    std::uint32_t realIndicators;
    std::uint8_t nIndicators;
    std::uint8_t pad[15];
};

// Followed by the map of each indicator set in which, lowest first.
struct xkbSetIndicatorMapReq {
    std::uint8_t reqType;
    std::uint8_t xkbReqType;
    std::uint16_t length;
    std::uint16_t deviceSpec;
    std::uint8_t pad[2];
    std::uint32_t which;
};

struct xkbGetNamedIndicatorReq {
    std::uint8_t reqType;
    std::uint8_t xkbReqType;
    std::uint16_t length;
    std::uint16_t deviceSpec;
    std::uint16_t ledClass;
    std::uint16_t ledID;
    std::uint8_t pad[2];
    std::uint32_t indicator;
};

struct xkbGetNamedIndicatorReply {
    std::uint8_t type;
    std::uint8_t deviceID;
    std::uint16_t sequenceNumber;
    std::uint32_t length;
    std::uint32_t indicator;
    std::uint8_t found;
    std::uint8_t on;
    std::uint8_t realIndicator;
    std::uint8_t ndx;
    std::uint8_t map_flags;
    std::uint8_t map_whichGroups;
    std::uint8_t map_groups;
    std::uint8_t map_whichMods;
    std::uint8_t map_mods;
    std::uint8_t map_realMods;
    std::uint16_t map_vmod;
    std::uint32_t map_ctrls;
    std::uint8_t supported;
    std::uint8_t pad[3];
};

struct xkbSetNamedIndicatorReq {
    std::uint8_t reqType;
    std::uint8_t xkbReqType;
    std::uint16_t length;
    std::uint16_t deviceSpec;
    std::uint16_t ledClass;
    std::uint16_t ledID;
    std::uint8_t pad1[2];
    std::uint32_t indicator;
    std::uint8_t setState;
    std::uint8_t on;
    std::uint8_t setMap;
    std::uint8_t createMap;
    std::uint8_t pad2;
    std::uint8_t map_flags;
    std::uint8_t map_whichGroups;
    std::uint8_t map_groups;
    std::uint8_t map_whichMods;
    std::uint8_t map_realMods;
    std::uint16_t map_vmods;
    std::uint32_t map_ctrls;
};

static_assert(sizeof(xkbSymInterpretWireDesc) == 16);
static_assert(sizeof(xkbModsWireDesc) == 4);
static_assert(sizeof(xkbIndicatorMapWireDesc) == 12);
static_assert(sizeof(xkbGetCompatMapReq) == 12);
static_assert(offsetof(xkbGetCompatMapReq, nSI) == 10);
static_assert(sizeof(xkbGetCompatMapReply) == 32);
static_assert(offsetof(xkbGetCompatMapReply, nTotalSI) == 14);
static_assert(sizeof(xkbSetCompatMapReq) == 16);
static_assert(offsetof(xkbSetCompatMapReq, firstSI) == 10);
static_assert(offsetof(xkbSetCompatMapReq, nSI) == 12);
static_assert(sizeof(xkbGetIndicatorStateReply) == 32);
static_assert(sizeof(xkbGetIndicatorMapReq) == 12);
static_assert(sizeof(xkbGetIndicatorMapReply) == 32);
static_assert(offsetof(xkbGetIndicatorMapReply, nIndicators) == 16);
static_assert(sizeof(xkbSetIndicatorMapReq) == 12);
static_assert(sizeof(xkbGetNamedIndicatorReq) == 16);
static_assert(offsetof(xkbGetNamedIndicatorReq, indicator) == 12);
static_assert(sizeof(xkbGetNamedIndicatorReply) == 32);
static_assert(offsetof(xkbGetNamedIndicatorReply, map_ctrls) == 24);
static_assert(offsetof(xkbGetNamedIndicatorReply, supported) == 28);
static_assert(sizeof(xkbSetNamedIndicatorReq) == 32);
static_assert(offsetof(xkbSetNamedIndicatorReq, map_vmods) == 26);
static_assert(offsetof(xkbSetNamedIndicatorReq, map_ctrls) == 28);
