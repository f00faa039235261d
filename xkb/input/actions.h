// Key event processing of the keyboard extension: the XKB input procedures of the core
// keyboard and pointer, key behaviours, the process-wide table of action filters, the lookup
// and adjustment of a key's action, latching from outside a key event, and the device hooks
// the actions use (fake pointer motion and buttons, termination, screen switch).
#pragma once

#include <cstdint>

#include "core/input/input_device.h"
#include "xkb/input/changes.h"
#include "xkb/keymap/device.h"

struct ProtocolEvent;
struct XkbActionFilter;

// Action types (XKB_SA_NO_ACTION ...) and flags (XKB_SA_CLEAR_LOCKS ...) are the protocol's.

// XkbDeviceInfo::flags: a state notification is being collected by an outer call.
constexpr std::uint32_t XKB_STATE_NOTIFY_PENDING = 0x01;

// The key code of latches made from outside a key event.
constexpr unsigned XKB_SYNTHETIC_KEY = 1;

// A filter procedure: action is null for a key release (and for the breaking calls of the
// latch functions); an active filter may rewrite the action of another key's press before
// that key's own filter starts. Non-zero when the core event of the key is to be delivered.
using XkbFilterFunction = int(XkbDeviceInfo *info, XkbActionFilter *filter, unsigned keycode,
                              XkbAction *action);
using XkbFilterProc = XkbFilterFunction *;

// One entry of the process-wide filter table. Free when not active.
struct XkbActionFilter {
    std::uint16_t keycode; // 0 free; XKB_SYNTHETIC_KEY for the latch functions
    std::uint8_t what;
    std::uint8_t active;
    std::uint32_t filterOthers;
    std::uint32_t priv; // the filter's own state
    XkbAction upAction; // the action being filtered, possibly rewritten
    XkbFilterProc filter;
};

// The event being split into a release and a press by the default behaviour (or by the
// repeat timer), or null.
extern ProtocolEvent *xkbLastRepeatEvent;
// Set by the debugging request: latch and lock actions act as plain sets.
extern bool XkbLockActionsDisabled;

// The XKB input procedures of the core devices.
void XkbProcessKeyboardEvent(ProtocolEvent *event, InputDevice *keyboard, int count);
void XkbProcessPointerEvent(ProtocolEvent *event, InputDevice *pointer, int count);
// Key behaviours, then the actions (AccessX calls it for the events it lets through).
void XkbApplyKeyBehavior(ProtocolEvent *event, InputDevice *keyboard, int count);
void XkbHandleKeyActions(InputDevice *device, InputDevice *keyboard, ProtocolEvent *event,
                         int count);
// The effective action of the key in that state (type 0: none).
[[nodiscard]] XkbAction XkbGetKeyAction(const XkbDeviceInfo *info, const XkbState *state, int key);
// The action in the form in which it is carried out (mouse keys off, locks disabled, sticky
// keys).
[[nodiscard]] XkbAction XkbAdjustAction(const XkbKeyboard *desc, const XkbAction &action);

// A free filter (grows the table when every entry is active), or null when memory ran out.
[[nodiscard]] XkbActionFilter *XkbNextFreeFilter();
// Starts or ends a filter: the table counts its active entries, so that key events skip the
// filters while none runs.
void XkbSetFilterActive(XkbActionFilter *filter, bool active);
// Runs every active filter for the key; non-zero when all of them let the event through.
int XkbApplyFilters(XkbDeviceInfo *info, unsigned keycode, XkbAction *action);

// Latches from outside a key event; 0, or BadValue (2) when the device has no XKB state.
int XkbLatchModifiers(InputDevice *device, unsigned mask, unsigned latches);
int XkbLatchGroup(InputDevice *device, int group);
// Clears latched and locked modifiers and groups; with generateEvents the change is notified
// with the cause.
void XkbClearLatchesAndLocks(InputDevice *device, XkbDeviceInfo *info, bool generateEvents,
                             const XkbEventCause *cause);

// Device hooks of the actions.
void XkbFakePointerMotion(unsigned flags, int x, int y);
void XkbFakePointerButton(int type, int button);
// Stamps a key or button event made by an action with the time now and the pointer's root
// position.
void XkbStampAtSprite(ProtocolEvent *event);
int XkbTerminateServerHook(InputDevice *device, XkbAction *action);
int XkbSwitchScreenHook(InputDevice *device, XkbAction *action);

// Makes the radio groups that the description's behaviours name (a keymap loaded at start-up
// has no request to make them), each with no key down; a failed allocation leaves none.
void XkbMakeRadioGroups(XkbDeviceInfo *info);

// The filter table's size (tests).
[[nodiscard]] int XkbFilterTableSize();
