// The wire layouts of XKEYBOARD's requests and replies, field names as in the protocol's XML
// description. Every request starts with the major opcode, the minor opcode and the length in
// 4-byte units; every reply with type 1, a byte of its own, the sequence number and the length
// beyond the first 32 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Minor opcodes.
constexpr std::uint8_t X_kbUseExtension = 0;
constexpr std::uint8_t X_kbSelectEvents = 1;
constexpr std::uint8_t X_kbBell = 3;
constexpr std::uint8_t X_kbGetState = 4;
constexpr std::uint8_t X_kbLatchLockState = 5;
constexpr std::uint8_t X_kbGetControls = 6;
constexpr std::uint8_t X_kbSetControls = 7;
constexpr std::uint8_t X_kbGetMap = 8;
constexpr std::uint8_t X_kbSetMap = 9;
constexpr std::uint8_t X_kbGetCompatMap = 10;
constexpr std::uint8_t X_kbSetCompatMap = 11;
constexpr std::uint8_t X_kbGetIndicatorState = 12;
constexpr std::uint8_t X_kbGetIndicatorMap = 13;
constexpr std::uint8_t X_kbSetIndicatorMap = 14;
constexpr std::uint8_t X_kbGetNamedIndicator = 15;
constexpr std::uint8_t X_kbSetNamedIndicator = 16;
constexpr std::uint8_t X_kbGetNames = 17;
constexpr std::uint8_t X_kbSetNames = 18;
constexpr std::uint8_t X_kbGetGeometry = 19;
constexpr std::uint8_t X_kbSetGeometry = 20;
constexpr std::uint8_t X_kbPerClientFlags = 21;
constexpr std::uint8_t X_kbListComponents = 22;
constexpr std::uint8_t X_kbGetKbdByName = 23;
constexpr std::uint8_t X_kbGetDeviceInfo = 24;
constexpr std::uint8_t X_kbSetDeviceInfo = 25;
constexpr std::uint8_t X_kbSetDebuggingFlags = 101;

struct xkbReqHeader {
    std::uint8_t reqType;
    std::uint8_t xkbReqType;
    std::uint16_t length;
};

struct xkbUseExtensionReq {
    std::uint8_t reqType;
    std::uint8_t xkbReqType;
    std::uint16_t length;
    std::uint16_t wantedMajor;
    std::uint16_t wantedMinor;
};

// Followed by the detail list: for each bit of affectWhich (but 1) in neither clear nor
// selectAll, an (affect, values) pair of that event's detail width, 8-bit pairs padded to 4.
struct xkbSelectEventsReq {
    std::uint8_t reqType;
    std::uint8_t xkbReqType;
    std::uint16_t length;
    std::uint16_t deviceSpec;
    std::uint16_t affectWhich;
    std::uint16_t clear;
    std::uint16_t selectAll;
    std::uint16_t affectMap;
    std::uint16_t map;
};

struct xkbBellReq {
    std::uint8_t reqType;
    std::uint8_t xkbReqType;
    std::uint16_t length;
    std::uint16_t deviceSpec;
    std::uint16_t bellClass;
    std::uint16_t bellID;
    std::int8_t percent;
    std::uint8_t forceSound;
    std::uint8_t eventOnly;
    std::uint8_t pad1;
    std::int16_t pitch;
    std::int16_t duration;
    std::uint8_t pad2[2];
    std::uint32_t name;
    std::uint32_t window;
};

struct xkbPerClientFlagsReq {
    std::uint8_t reqType;
    std::uint8_t xkbReqType;
    std::uint16_t length;
    std::uint16_t deviceSpec;
    std::uint8_t pad[2];
    std::uint32_t change;
    std::uint32_t value;
    std::uint32_t ctrlsToChange;
    std::uint32_t autoCtrls;
    std::uint32_t autoCtrlsValues;
};

struct xkbPerClientFlagsReply {
    std::uint8_t type;
    std::uint8_t deviceID;
    std::uint16_t sequenceNumber;
    std::uint32_t length;
    std::uint32_t supported;
    std::uint32_t value;
    std::uint32_t autoCtrls;
    std::uint32_t autoCtrlsValues;
    std::uint8_t pad[8];
};

struct xkbUseExtensionReply {
    std::uint8_t type;
    std::uint8_t supported;
    std::uint16_t sequenceNumber;
    std::uint32_t length;
    std::uint16_t serverMajor;
    std::uint16_t serverMinor;
    std::uint8_t pad[20];
};

// GetState and GetControls: only the device.
struct xkbDeviceReq {
    std::uint8_t reqType;
    std::uint8_t xkbReqType;
    std::uint16_t length;
    std::uint16_t deviceSpec;
    std::uint8_t pad[2];
};

struct xkbGetStateReply {
    std::uint8_t type;
    std::uint8_t deviceID;
    std::uint16_t sequenceNumber;
    std::uint32_t length;
    std::uint8_t mods;
    std::uint8_t baseMods;
    std::uint8_t latchedMods;
    std::uint8_t lockedMods;
    std::uint8_t group;
    std::uint8_t lockedGroup;
    std::int16_t baseGroup;
    std::int16_t latchedGroup;
    std::uint8_t compatState;
    std::uint8_t grabMods;
    std::uint8_t compatGrabMods;
    std::uint8_t lookupMods;
    std::uint8_t compatLookupMods;
    std::uint8_t pad0;
    std::uint16_t ptrBtnState;
    std::uint8_t pad1[6];
};

struct xkbLatchLockStateReq {
    std::uint8_t reqType;
    std::uint8_t xkbReqType;
    std::uint16_t length;
    std::uint16_t deviceSpec;
    std::uint8_t affectModLocks;
    std::uint8_t modLocks;
    std::uint8_t lockGroup;
    std::uint8_t groupLock;
    std::uint8_t affectModLatches;
    std::uint8_t modLatches;
    std::uint8_t pad;
    std::uint8_t latchGroup;
    std::uint16_t groupLatch;
};

struct xkbGetControlsReply {
    std::uint8_t type;
    std::uint8_t deviceID;
    std::uint16_t sequenceNumber;
    std::uint32_t length;
    std::uint8_t mouseKeysDfltBtn;
    std::uint8_t numGroups;
    std::uint8_t groupsWrap;
    std::uint8_t internalModsMask;
    std::uint8_t ignoreLockModsMask;
    std::uint8_t internalModsRealMods;
    std::uint8_t ignoreLockModsRealMods;
    std::uint8_t pad0;
    std::uint16_t internalModsVmods;
    std::uint16_t ignoreLockModsVmods;
    std::uint16_t repeatDelay;
    std::uint16_t repeatInterval;
    std::uint16_t slowKeysDelay;
    std::uint16_t debounceDelay;
    std::uint16_t mouseKeysDelay;
    std::uint16_t mouseKeysInterval;
    std::uint16_t mouseKeysTimeToMax;
    std::uint16_t mouseKeysMaxSpeed;
    std::int16_t mouseKeysCurve;
    std::uint16_t accessXOption;
    std::uint16_t accessXTimeout;
    std::uint16_t accessXTimeoutOptionsMask;
    std::uint16_t accessXTimeoutOptionsValues;
    std::uint8_t pad1[2];
    std::uint32_t accessXTimeoutMask;
    std::uint32_t accessXTimeoutValues;
    std::uint32_t enabledControls;
    std::uint8_t perKeyRepeat[32];
};

struct xkbSetControlsReq {
    std::uint8_t reqType;
    std::uint8_t xkbReqType;
    std::uint16_t length;
    std::uint16_t deviceSpec;
    std::uint8_t affectInternalRealMods;
    std::uint8_t internalRealMods;
    std::uint8_t affectIgnoreLockRealMods;
    std::uint8_t ignoreLockRealMods;
    std::uint16_t affectInternalVirtualMods;
    std::uint16_t internalVirtualMods;
    std::uint16_t affectIgnoreLockVirtualMods;
    std::uint16_t ignoreLockVirtualMods;
    std::uint8_t mouseKeysDfltBtn;
    std::uint8_t groupsWrap;
    std::uint16_t accessXOptions;
    std::uint8_t pad[2];
    std::uint32_t affectEnabledControls;
    std::uint32_t enabledControls;
    std::uint32_t changeControls;
    std::uint16_t repeatDelay;
    std::uint16_t repeatInterval;
    std::uint16_t slowKeysDelay;
    std::uint16_t debounceDelay;
    std::uint16_t mouseKeysDelay;
    std::uint16_t mouseKeysInterval;
    std::uint16_t mouseKeysTimeToMax;
    std::uint16_t mouseKeysMaxSpeed;
    std::int16_t mouseKeysCurve;
    std::uint16_t accessXTimeout;
    std::uint32_t accessXTimeoutMask;
    std::uint32_t accessXTimeoutValues;
    std::uint16_t accessXTimeoutOptionsMask;
    std::uint16_t accessXTimeoutOptionsValues;
    std::uint8_t perKeyRepeat[32];
};

static_assert(sizeof(xkbUseExtensionReq) == 8);
static_assert(sizeof(xkbUseExtensionReply) == 32);
static_assert(sizeof(xkbDeviceReq) == 8);
static_assert(sizeof(xkbSelectEventsReq) == 16);
static_assert(sizeof(xkbBellReq) == 28);
static_assert(sizeof(xkbPerClientFlagsReq) == 28);
static_assert(sizeof(xkbPerClientFlagsReply) == 32);
static_assert(offsetof(xkbBellReq, name) == 20);
static_assert(sizeof(xkbGetStateReply) == 32);
static_assert(sizeof(xkbLatchLockStateReq) == 16);
static_assert(offsetof(xkbLatchLockStateReq, groupLatch) == 14);
static_assert(sizeof(xkbGetControlsReply) == 92);
static_assert(offsetof(xkbGetControlsReply, accessXTimeoutMask) == 48);
static_assert(sizeof(xkbSetControlsReq) == 100);
static_assert(offsetof(xkbSetControlsReq, changeControls) == 32);
static_assert(offsetof(xkbSetControlsReq, accessXTimeoutMask) == 56);
static_assert(offsetof(xkbSetControlsReq, perKeyRepeat) == 68);
