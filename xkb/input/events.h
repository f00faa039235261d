// What the keyboard extension sends to clients: the twelve XKB events to the clients that
// selected them, the interest records that hold those selections, the sending of a change
// set, the XKB bell, and the adjustment of core events on their way to each client.
#pragma once

#include <cstdint>

#include "core/client.h"
#include "core/input/input_device.h"
#include "xkb/input/changes.h"
#include "wire/xkb.h"
#include "xkb/keymap/keyboard.h"

// XKB event types (the second byte of every XKB event, XkbNewKeyboardNotifyType ...) are the
// protocol's.

struct ProtocolEvent;

// One record per client and keyboard that selected XKB events, listed in the device, newest
// first. Owned by its resource: freeing the resource removes the record.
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

// Per-client XKB flags (ClientRec::xkbClientFlags): the protocol's (XKB_PCF_...) and one more.
constexpr std::uint16_t XKB_CLIENT_INITIALIZED = 0x8000;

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

// The senders: each takes the event with the caller's fields filled and sends it to every
// qualifying client whose selection matches (the common fields are filled here).
void XkbNotifyNewKeyboard(InputDevice *device, wire::xkb::NewKeyboardNotifyEvent *event);
void XkbNotifyState(InputDevice *device, wire::xkb::StateNotifyEvent *event);
void XkbNotifyMap(InputDevice *device, wire::xkb::MapNotifyEvent *event);
void XkbNotifyControls(InputDevice *device, const XkbControlsNotifyRecord *event);
void XkbNotifyIndicators(InputDevice *device, wire::xkb::IndicatorStateNotifyEvent *event);
void XkbNotifyIndicators(InputDevice *device, wire::xkb::IndicatorMapNotifyEvent *event);
void XkbNotifyAccessX(InputDevice *device, wire::xkb::AccessXNotifyEvent *event);
void XkbNotifyNames(InputDevice *device, wire::xkb::NamesNotifyEvent *event);
void XkbNotifyCompatMap(InputDevice *device, wire::xkb::CompatMapNotifyEvent *event);
void XkbNotifyActionMessage(InputDevice *device, wire::xkb::ActionMessageEvent *event);
// causer: the client whose request caused the event (it alone sees the unsupported bit).
void XkbNotifyExtensionDevice(InputDevice *device, ClientPtr causer,
                              wire::xkb::ExtensionDeviceNotifyEvent *event);
// An XkbControlsNotify for a change of the enabled controls.
void XkbNotifyControlsChange(InputDevice *device, std::uint32_t changed, std::uint32_t enabled,
                             std::uint32_t enabledChanges, std::uint8_t numGroups,
                             const XkbEventCause *cause);

// Sends the changes of a change set as XKB events, in the protocol's order.
void XkbSendChanges(InputDevice *device, XkbChangeSet *changes, const XkbEventCause *cause);
// Compares two sets of controls, sets the feedback's auto-repeat from RepeatKeys and calls its
// control procedure when something changed (or force); true when an event is due (filled).
bool XkbControlsChanges(InputDevice *device, const XkbControls *oldControls,
                        const XkbControls *newControls, XkbControlsNotifyRecord *event, bool force);
// The XKB bell: sounds through the feedback's bell procedure unless only the event is wanted
// (or AudibleBell is off and the bell is not forced), then notifies the clients that selected
// bell events unless forced. bellClass 0: keyboard feedback (controls is its
// KeyboardControl). window: a window or null.
void XkbRingBellAndNotify(bool force, bool eventOnly, InputDevice *keyboard, int percent,
                          void *controls, int bellClass, std::uint32_t name, void *window,
                          ClientPtr client);

// Interest records. XkbAddInterest returns the client's record when its resource is id, null
// when the client has a record under another id or memory ran out.
[[nodiscard]] XkbInterest *XkbFindInterest(InputDevice *device, ClientPtr client);
[[nodiscard]] XkbInterest *XkbAddInterest(InputDevice *device, ClientPtr client, XID id);
// Unlinks and frees the record of that resource, restoring the client's auto-reset controls;
// whether one was found.
bool RemoveResourceClient(InputDevice *device, XID id);
// Removes every interest record of the device (its close).
void XkbRemoveDeviceInterests(InputDevice *device);
