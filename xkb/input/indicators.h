// Indicators of the keyboard extension: the LED record of a keyboard feedback, which state
// components drive which indicator, their evaluation after state and control changes,
// explicit changes that may drive the keyboard, and showing the state on the device.
#pragma once

#include <cstdint>

#include "core/input/input_device.h"
#include "xkb/input/changes.h"
#include "xkb/keymap/device.h"
#include "wire/xkb.h"
#include "xkb/keymap/keyboard.h"

// XkbLedInfo::flags.
constexpr std::uint16_t XKB_LED_DEFAULT = 0x01;   // maps and names are the description's
constexpr std::uint16_t XKB_LED_HAS_STATE = 0x02; // the device has its own XKB state

// Indicator map flags are the protocol's (XKB_IM_NO_EXPLICIT ...).

// The XKB LED record of a feedback (owned by the feedback).
struct XkbLedInfo {
    std::uint16_t flags;
    std::uint16_t ledClass; // 0 keyboard feedback, 4 LED feedback
    std::uint16_t ledId;
    KbdFeedbackRec *kbdFeedback;
    std::uint32_t physIndicators;
    std::uint32_t autoState;
    std::uint32_t explicitState;
    std::uint32_t state; // effective: automatic or explicit
    std::uint32_t mapsPresent;
    std::uint32_t namesPresent;
    XkbIndicatorMap *maps; // 32, owned; null for a default record (the description's)
    Atom *names;           // 32, owned; null for a default record (the description's)
    std::uint32_t usesBase;
    std::uint32_t usesLatched;
    std::uint32_t usesLocked;
    std::uint32_t usesEffective;
    std::uint32_t usesCompat;
    std::uint32_t usesControls;
    std::uint32_t usedComponents; // state-change bits that matter to this record
};

// The LED record of the device's feedback of that class and id (0x300/0x400: the first
// keyboard feedback), made when missing; needed 4 (names) and 8 (maps) make the record's own
// arrays. Null when the device has no such feedback or memory ran out.
[[nodiscard]] XkbLedInfo *XkbLookupLedInfo(InputDevice *device, unsigned ledClass, unsigned id,
                                           unsigned needed);
[[nodiscard]] XkbLedInfo *XkbCreateLedInfo(InputDevice *device, KbdFeedbackRec *feedback,
                                           unsigned needed);
// Null allowed.
void XkbFreeLedInfo(XkbLedInfo *led);
// The record's maps and names (the description's for a default record), or null.
[[nodiscard]] XkbIndicatorMap *XkbLedMaps(const XkbLedInfo *led, InputDevice *device);
[[nodiscard]] Atom *XkbLedNames(const XkbLedInfo *led, InputDevice *device);
void XkbScanIndicatorMaps(InputDevice *device, XkbLedInfo *led, std::uint32_t which);
// The indicators of the default record that depend on the changed state components (and on
// the controls, when asked).
[[nodiscard]] std::uint32_t XkbIndicatorsForStateChange(InputDevice *device, unsigned changes,
                                                        bool withControls);
void XkbRecomputeIndicators(InputDevice *device, std::uint32_t which, bool allDevices,
                            XkbChangeSet *changes, const XkbEventCause *cause);
void XkbRecomputeAllDeviceIndicators(XkbChangeSet *changes, const XkbEventCause *cause);
void XkbEvaluateLedMaps(InputDevice *device, XkbLedInfo *led, std::uint32_t which,
                        wire::xkb::ExtensionDeviceNotifyEvent *event, XkbChangeSet *changes,
                        const XkbEventCause *cause);
void XkbLedStateChanged(InputDevice *device, XkbLedInfo *led, std::uint32_t changed,
                        wire::xkb::ExtensionDeviceNotifyEvent *event, XkbChangeSet *changes,
                        const XkbEventCause *cause);
void XkbLedMapsChanged(InputDevice *device, XkbLedInfo *led, std::uint32_t changed,
                       wire::xkb::ExtensionDeviceNotifyEvent *event, XkbChangeSet *changes,
                       const XkbEventCause *cause);
void XkbLedNamesChanged(InputDevice *device, XkbLedInfo *led, std::uint32_t changed,
                        wire::xkb::ExtensionDeviceNotifyEvent *event, XkbChangeSet *changes,
                        const XkbEventCause *cause);
void XkbSendLedEvents(InputDevice *device, InputDevice *keyboard, XkbLedInfo *led,
                      wire::xkb::ExtensionDeviceNotifyEvent *event, XkbChangeSet *changes,
                      const XkbEventCause *cause);
// Applies an indicator's map to the keyboard (locks, latches, controls); whether anything
// changed.
bool XkbIndicatorDrivesKeyboard(XkbDeviceInfo *info, const XkbIndicatorMap *map, bool on,
                                XkbChangeSet *changes);
// The core ChangeKeyboardControl's LED change.
void XkbApplyCoreLedChange(InputDevice *device, std::uint32_t affect, std::uint32_t values,
                           const XkbEventCause *cause);
void XkbShowLedState(InputDevice *device, XkbLedInfo *led, std::uint32_t state);
[[nodiscard]] std::uint32_t XkbLedUsesControls(const XkbLedInfo *led);
