// The wire layouts of the twelve XKEYBOARD events (32 bytes each, field names as in the
// protocol's XML description). Every event starts with the extension's event code, the XKB
// event type, the sequence number, the time and the device id.
#pragma once

#include <cstdint>

// XKB event types (second byte).
constexpr std::uint8_t XkbNewKeyboardNotifyType = 0;
constexpr std::uint8_t XkbMapNotifyType = 1;
constexpr std::uint8_t XkbStateNotifyType = 2;
constexpr std::uint8_t XkbControlsNotifyType = 3;
constexpr std::uint8_t XkbIndicatorStateNotifyType = 4;
constexpr std::uint8_t XkbIndicatorMapNotifyType = 5;
constexpr std::uint8_t XkbNamesNotifyType = 6;
constexpr std::uint8_t XkbCompatMapNotifyType = 7;
constexpr std::uint8_t XkbBellNotifyType = 8;
constexpr std::uint8_t XkbActionMessageType = 9;
constexpr std::uint8_t XkbAccessXNotifyType = 10;
constexpr std::uint8_t XkbExtensionDeviceNotifyType = 11;

struct xkbNewKeyboardNotify {
    std::uint8_t type;
    std::uint8_t xkbType;
    std::uint16_t sequenceNumber;
    std::uint32_t time;
    std::uint8_t deviceID;
    std::uint8_t oldDeviceID;
    std::uint8_t minKeyCode;
    std::uint8_t maxKeyCode;
    std::uint8_t oldMinKeyCode;
    std::uint8_t oldMaxKeyCode;
    std::uint8_t requestMajor;
    std::uint8_t requestMinor;
    std::uint16_t changed;
    std::uint8_t pad[14];
};

struct xkbMapNotify {
    std::uint8_t type;
    std::uint8_t xkbType;
    std::uint16_t sequenceNumber;
    std::uint32_t time;
    std::uint8_t deviceID;
    std::uint8_t ptrBtnActions;
    std::uint16_t changed;
    std::uint8_t minKeyCode;
    std::uint8_t maxKeyCode;
    std::uint8_t firstType;
    std::uint8_t nTypes;
    std::uint8_t firstKeySym;
    std::uint8_t nKeySyms;
    std::uint8_t firstKeyAct;
    std::uint8_t nKeyActs;
    std::uint8_t firstKeyBehavior;
    std::uint8_t nKeyBehavior;
    std::uint8_t firstKeyExplicit;
    std::uint8_t nKeyExplicit;
    std::uint8_t firstModMapKey;
    std::uint8_t nModMapKeys;
    std::uint8_t firstVModMapKey;
    std::uint8_t nVModMapKeys;
    std::uint16_t virtualMods;
    std::uint8_t pad[2];
};

struct xkbStateNotify {
    std::uint8_t type;
    std::uint8_t xkbType;
    std::uint16_t sequenceNumber;
    std::uint32_t time;
    std::uint8_t deviceID;
    std::uint8_t mods;
    std::uint8_t baseMods;
    std::uint8_t latchedMods;
    std::uint8_t lockedMods;
    std::uint8_t group;
    std::int16_t baseGroup;
    std::int16_t latchedGroup;
    std::uint8_t lockedGroup;
    std::uint8_t compatState;
    std::uint8_t grabMods;
    std::uint8_t compatGrabMods;
    std::uint8_t lookupMods;
    std::uint8_t compatLookupMods;
    std::uint16_t ptrBtnState;
    std::uint16_t changed;
    std::uint8_t keycode;
    std::uint8_t eventType;
    std::uint8_t requestMajor;
    std::uint8_t requestMinor;
};

struct xkbControlsNotify {
    std::uint8_t type;
    std::uint8_t xkbType;
    std::uint16_t sequenceNumber;
    std::uint32_t time;
    std::uint8_t deviceID;
    std::uint8_t numGroups;
    std::uint8_t pad1[2];
    std::uint32_t changedControls;
    std::uint32_t enabledControls;
    std::uint32_t enabledControlChanges;
    std::uint8_t keycode;
    std::uint8_t eventType;
    std::uint8_t requestMajor;
    std::uint8_t requestMinor;
    std::uint8_t pad2[4];
};

// IndicatorStateNotify and IndicatorMapNotify share the layout; changed is stateChanged or
// mapChanged.
struct xkbIndicatorNotify {
    std::uint8_t type;
    std::uint8_t xkbType;
    std::uint16_t sequenceNumber;
    std::uint32_t time;
    std::uint8_t deviceID;
    std::uint8_t pad1[3];
    std::uint32_t state;
    std::uint32_t changed;
    std::uint8_t pad2[12];
};

struct xkbNamesNotify {
    std::uint8_t type;
    std::uint8_t xkbType;
    std::uint16_t sequenceNumber;
    std::uint32_t time;
    std::uint8_t deviceID;
    std::uint8_t pad1;
    std::uint16_t changed;
    std::uint8_t firstType;
    std::uint8_t nTypes;
    std::uint8_t firstLevelName;
    std::uint8_t nLevelNames;
    std::uint8_t pad2;
    std::uint8_t nRadioGroups;
    std::uint8_t nKeyAliases;
    std::uint8_t changedGroupNames;
    std::uint16_t changedVirtualMods;
    std::uint8_t firstKey;
    std::uint8_t nKeys;
    std::uint32_t changedIndicators;
    std::uint8_t pad3[4];
};

struct xkbCompatMapNotify {
    std::uint8_t type;
    std::uint8_t xkbType;
    std::uint16_t sequenceNumber;
    std::uint32_t time;
    std::uint8_t deviceID;
    std::uint8_t changedGroups;
    std::uint16_t firstSI;
    std::uint16_t nSI;
    std::uint16_t nTotalSI;
    std::uint8_t pad[16];
};

struct xkbBellNotify {
    std::uint8_t type;
    std::uint8_t xkbType;
    std::uint16_t sequenceNumber;
    std::uint32_t time;
    std::uint8_t deviceID;
    std::uint8_t bellClass;
    std::uint8_t bellID;
    std::uint8_t percent;
    std::uint16_t pitch;
    std::uint16_t duration;
    std::uint32_t name;
    std::uint32_t window;
    std::uint8_t eventOnly;
    std::uint8_t pad[7];
};

struct xkbActionMessage {
    std::uint8_t type;
    std::uint8_t xkbType;
    std::uint16_t sequenceNumber;
    std::uint32_t time;
    std::uint8_t deviceID;
    std::uint8_t keycode;
    std::uint8_t press;
    std::uint8_t keyEventFollows;
    std::uint8_t mods;
    std::uint8_t group;
    std::uint8_t message[8];
    std::uint8_t pad[10];
};

struct xkbAccessXNotify {
    std::uint8_t type;
    std::uint8_t xkbType;
    std::uint16_t sequenceNumber;
    std::uint32_t time;
    std::uint8_t deviceID;
    std::uint8_t keycode;
    std::uint16_t detail;
    std::uint16_t slowKeysDelay;
    std::uint16_t debounceDelay;
    std::uint8_t pad[16];
};

struct xkbExtensionDeviceNotify {
    std::uint8_t type;
    std::uint8_t xkbType;
    std::uint16_t sequenceNumber;
    std::uint32_t time;
    std::uint8_t deviceID;
    std::uint8_t pad1;
    std::uint16_t reason;
    std::uint16_t ledClass;
    std::uint16_t ledID;
    std::uint32_t ledsDefined;
    std::uint32_t ledState;
    std::uint8_t firstButton;
    std::uint8_t nButtons;
    std::uint16_t supported;
    std::uint16_t unsupported;
    std::uint8_t pad2[2];
};

static_assert(sizeof(xkbNewKeyboardNotify) == 32);
static_assert(sizeof(xkbMapNotify) == 32);
static_assert(sizeof(xkbStateNotify) == 32);
static_assert(sizeof(xkbControlsNotify) == 32);
static_assert(sizeof(xkbIndicatorNotify) == 32);
static_assert(sizeof(xkbNamesNotify) == 32);
static_assert(sizeof(xkbCompatMapNotify) == 32);
static_assert(sizeof(xkbBellNotify) == 32);
static_assert(sizeof(xkbActionMessage) == 32);
static_assert(sizeof(xkbAccessXNotify) == 32);
static_assert(sizeof(xkbExtensionDeviceNotify) == 32);

// The byte-order swappers: each swaps the 16- and 32-bit fields of its event in place.
void SwapXkbNewKeyboardNotify(xkbNewKeyboardNotify *e);
void SwapXkbMapNotify(xkbMapNotify *e);
void SwapXkbStateNotify(xkbStateNotify *e);
void SwapXkbControlsNotify(xkbControlsNotify *e);
void SwapXkbIndicatorNotify(xkbIndicatorNotify *e);
void SwapXkbNamesNotify(xkbNamesNotify *e);
void SwapXkbCompatMapNotify(xkbCompatMapNotify *e);
void SwapXkbBellNotify(xkbBellNotify *e);
void SwapXkbActionMessage(xkbActionMessage *e);
void SwapXkbAccessXNotify(xkbAccessXNotify *e);
void SwapXkbExtensionDeviceNotify(xkbExtensionDeviceNotify *e);
