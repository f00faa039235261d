// Indicators of the keyboard extension: the LED record of a keyboard or LED feedback.
#pragma once

#include <cstdint>

#include "core/input/input_device.h"
#include "xkb/xkb_changes.h"

// The XKB LED record of a feedback (owned by the feedback).
struct XkbLedInfo {
    std::uint16_t flags;
    std::uint16_t ledClass;
    std::uint16_t ledId;
    std::uint32_t physIndicators;
    std::uint32_t autoState;
    std::uint32_t explicitState;
    std::uint32_t state;
    std::uint32_t usesControls;
};

// The LED record of the device's feedback of that class and id (0x300/0x400: the first
// keyboard feedback), or null.
[[nodiscard]] XkbLedInfo *XkbLookupLedInfo(InputDevice *device, unsigned ledClass, unsigned id,
                                           unsigned needed);
// Null allowed.
void XkbFreeLedInfo(XkbLedInfo *led);
void XkbScanIndicatorMaps(InputDevice *device, XkbLedInfo *led, std::uint32_t which);
void XkbRecomputeIndicators(InputDevice *device, std::uint32_t which, bool allDevices,
                            XkbChangeSet *changes, const XkbEventCause *cause);
[[nodiscard]] std::uint32_t XkbLedUsesControls(const XkbLedInfo *led);
// The core ChangeKeyboardControl's LED change.
void XkbApplyCoreLedChange(InputDevice *device, std::uint32_t affect, std::uint32_t values,
                           const XkbEventCause *cause);
