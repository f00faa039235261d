// The record of pending keyboard-extension changes passed between requests, input processing
// and the event code, and the cause that goes with them.
#pragma once

#include <cstdint>

#include "core/client.h"
#include "core/input/xkb_hooks.h"

struct XkbMapChanges {
    std::uint16_t changed; // client and server map part bits
    std::uint8_t minKeyCode;
    std::uint8_t maxKeyCode;
    std::uint8_t firstType;
    std::uint8_t numTypes;
    std::uint8_t firstKeySym;
    std::uint8_t numKeySyms;
    std::uint8_t firstKeyAct;
    std::uint8_t numKeyActs;
    std::uint8_t firstKeyBehavior;
    std::uint8_t numKeyBehaviors;
    std::uint8_t firstKeyExplicit;
    std::uint8_t numKeyExplicit;
    std::uint8_t firstModMapKey;
    std::uint8_t numModMapKeys;
    std::uint8_t firstVModMapKey;
    std::uint8_t numVModMapKeys;
    std::uint16_t vmods; // changed virtual modifiers
};

struct XkbControlsChanges {
    std::uint32_t changedCtrls;
    std::uint32_t enabledCtrlsChanges;
    bool numGroupsChanged;
};

struct XkbIndicatorChanges {
    std::uint32_t stateChanges;
    std::uint32_t mapChanges;
};

struct XkbNameChanges {
    std::uint32_t changed;
    std::uint8_t firstType;
    std::uint8_t numTypes;
    std::uint8_t firstLevel;
    std::uint8_t numLevels;
    std::uint8_t numAliases;
    std::uint8_t numRg;
    std::uint8_t firstKey;
    std::uint8_t numKeys;
    std::uint16_t changedVmods;
    std::uint32_t changedIndicators;
    std::uint8_t changedGroups;
};

struct XkbCompatChanges {
    std::uint8_t changedGroups;
    std::uint16_t firstSi;
    std::uint16_t numSi;
};

struct XkbChangeSet {
    std::uint16_t stateChanges;
    XkbMapChanges map;
    XkbControlsChanges ctrls;
    XkbIndicatorChanges indicators;
    XkbNameChanges names;
    XkbCompatChanges compat;
};

// What caused a change (XkbEventCause) is the core's record: core/input/xkb_hooks.h.
