// What the keyboard extension does to the core events it sees on their way to a client, the
// XKB events and the bell.
#pragma once

#include <cstdint>

#include "core/client.h"
#include "core/input/input_device.h"
#include "xkb/xkb_changes.h"
#include "xkb/xkb_keyboard.h"

struct ProtocolEvent;

// One record per client and keyboard that selected XKB events, listed in the device.
struct XkbInterest {
    InputDevice *device;
    ClientPtr client;
    std::uint32_t resource; // the resource that owns the record
    XkbInterest *next;
    std::uint16_t extDevNotifyMask;
    std::uint16_t stateNotifyMask;
    std::uint16_t namesNotifyMask;
    std::uint32_t ctrlsNotifyMask;
    std::uint8_t compatNotifyMask;
    std::uint8_t bellNotifyMask;
    std::uint8_t actionMessageMask;
    std::uint16_t accessXNotifyMask;
    std::uint32_t iStateNotifyMask;
    std::uint32_t iMapNotifyMask;
    std::uint16_t altSymsNotifyMask;
    std::uint32_t autoCtrls;
    std::uint32_t autoCtrlsValues;
};

// The fields of an XkbControlsNotify the callers fill.
struct XkbControlsNotifyRecord {
    std::uint32_t changedControls;
    std::uint32_t enabledControls;
    std::uint32_t enabledControlChanges;
    std::uint8_t numGroups;
    std::uint8_t keycode;
    std::uint8_t eventType;
    std::uint8_t requestMajor;
    std::uint8_t requestMinor;
};

// Called for every write of events while the extension is enabled: may adjust the state of
// key, button, motion and crossing events for the client in place; 0 when the events must not
// reach that client (a key release suppressed under detectable auto-repeat).
int XkbAdjustEventsForClient(ClientPtr client, int count, ProtocolEvent *events);

// Sends the changes of a change set as XKB events.
void XkbSendChanges(InputDevice *device, XkbChangeSet *changes, const XkbEventCause *cause);
void XkbNotifyMap(InputDevice *device, const XkbMapChanges *changes);
void XkbNotifyControls(InputDevice *device, const XkbControlsNotifyRecord *event);
// An XkbControlsNotify for a change of the enabled controls.
void XkbNotifyControlsChange(InputDevice *device, std::uint32_t changed, std::uint32_t enabled,
                             std::uint32_t enabledChanges, std::uint8_t numGroups,
                             const XkbEventCause *cause);
// Compares two sets of controls, sets the feedback's auto-repeat from RepeatKeys and calls its
// control procedure when something changed (or force); true when an event is due (filled).
bool XkbControlsChanges(InputDevice *device, const XkbControls *oldControls,
                        const XkbControls *newControls, XkbControlsNotifyRecord *event, bool force);
// The XKB bell: sounds through the feedback's bell procedure unless only the event is wanted.
void XkbRingBellAndNotify(bool force, bool eventOnly, InputDevice *keyboard, int percent,
                          void *controls, int bellClass, std::uint32_t name, void *window,
                          ClientPtr client);
// Removes every interest record of the device (its close).
void XkbRemoveDeviceInterests(InputDevice *device);
