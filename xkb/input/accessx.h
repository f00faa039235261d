// AccessX and mouse keys: slow, bounce, repeat and sticky keys, the Shift gestures, the
// AccessX timeout, the mouse-keys acceleration and the feedback sound sequences.
#pragma once

#include <cstdint>

#include "xkb/keymap/device.h"
#include "xkb/input/events.h"

struct ProtocolEvent;

// AccessX option bits are the protocol's (XKB_AX_SK_PRESS_FB ...).

// Feedback kinds (the beep type).
enum XkbBeepKind : int {
    XkbBeepNone = 0,
    XkbBeepFeatureOn = 1,
    XkbBeepFeatureOff = 2,
    XkbBeepFeatureChange = 3,
    XkbBeepSlowWarn = 4,
    XkbBeepSlowPress = 5,
    XkbBeepSlowAccept = 6,
    XkbBeepSlowReject = 7,
    XkbBeepSlowRelease = 8,
    XkbBeepStickyLatch = 9,
    XkbBeepStickyLock = 10,
    XkbBeepStickyUnlock = 11,
    XkbBeepIndicatorOn = 12,
    XkbBeepIndicatorOff = 13,
    XkbBeepIndicatorChange = 14,
    XkbBeepBounceReject = 15,
};

// The mouse-keys acceleration curve and factor from the controls.
void XkbComputeMouseKeysCurve(XkbDeviceInfo *info);
// Non-zero when the event was swallowed.
int XkbAccessXPressFilter(ProtocolEvent *event, InputDevice *keyboard, int count);
int XkbAccessXReleaseFilter(ProtocolEvent *event, InputDevice *keyboard, int count);
void XkbStickyKeysOff(InputDevice *keyboard, XkbControlsNotifyRecord *cause);
void XkbCancelRepeatKey(XkbDeviceInfo *info, int key);
// Starts a feedback sequence (a sequence in progress is replaced); returns 1.
int XkbAccessXBeep(InputDevice *keyboard, int kind, std::uint32_t controls);
// Whether feedback is wanted for the AccessX option (AccessXFeedback on and the option set).
[[nodiscard]] bool XkbAccessXFeedbackWanted(const XkbDeviceInfo *info, unsigned option);
// Beeps kind (for the given controls) when the feedback option is wanted.
void XkbAccessXFeedbackBeep(const XkbDeviceInfo *info, InputDevice *keyboard, unsigned option,
                            int kind, std::uint32_t controls);
void XkbKeyClickHook(InputDevice *keyboard, int key, int flag);

std::uint32_t XkbShiftHoldTimer(Timer *timer, std::uint32_t now, void *argument);
std::uint32_t XkbRepeatKeyTimer(Timer *timer, std::uint32_t now, void *argument);
std::uint32_t XkbSlowKeyTimer(Timer *timer, std::uint32_t now, void *argument);
std::uint32_t XkbBounceKeyTimer(Timer *timer, std::uint32_t now, void *argument);
std::uint32_t XkbAccessXTimeoutTimer(Timer *timer, std::uint32_t now, void *argument);
std::uint32_t XkbMouseKeysTimer(Timer *timer, std::uint32_t now, void *argument);
std::uint32_t XkbAccessXBeepTimer(Timer *timer, std::uint32_t now, void *argument);
