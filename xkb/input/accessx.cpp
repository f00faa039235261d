// AccessX and mouse keys on the core keyboard: the press and release filters (slow, bounce,
// repeat and sticky keys, the Shift gestures), the server timers they start, the mouse-keys
// motion curve and the feedback sound sequences. A timer or filter on a keyboard without XKB
// state does nothing.
#include "xkb/input/accessx.h"

#include <cmath>
#include <cstring>

#include <windows.h>

#include "core/events/events.h"
#include "core/resources/atom.h"
#include "core/screen.h"
#include "os/log.h"
#include "xkb/input/actions.h"
#include "xkb/input/indicators.h"
#include "xkb/utils.h"

namespace {

constexpr std::uint32_t Shift_L = 0xffe1;
constexpr std::uint32_t Shift_R = 0xffe2;

// XkbDeviceInfo::krgTimerActive stages.
constexpr std::uint8_t ShiftHoldWarning = 1;
constexpr std::uint8_t ShiftHoldFinal = 2;
constexpr std::uint8_t AccessXTimeout = 4;

// AccessXNotify details.
constexpr std::uint16_t SlowKeyPress = 0;
constexpr std::uint16_t SlowKeyAccept = 1;
constexpr std::uint16_t SlowKeyReject = 2;
constexpr std::uint16_t SlowKeyRelease = 3;

XkbDeviceInfo *Info(InputDevice *keyboard) {
    XkbDeviceInfo *info = keyboard != nullptr ? XkbInfoOf(keyboard) : nullptr;
    return info != nullptr && info->desc != nullptr && info->desc->ctrls != nullptr ? info
                                                                                    : nullptr;
}

std::uint32_t FirstKeySym(const XkbDeviceInfo *info, unsigned key) {
    const XkbKeyboard *d = info->desc;
    if (d->map == nullptr || key < d->minKeyCode || key > d->maxKeyCode ||
        XkbKeyNumSyms(d, static_cast<int>(key)) == 0) {
        return 0;
    }
    return XkbKeySymsPtr(d, static_cast<int>(key))[0];
}

bool IsShift(std::uint32_t sym) {
    return sym == Shift_L || sym == Shift_R;
}

bool KeyIsDown(const InputDevice *keyboard, unsigned key) {
    return (keyboard->key->down[key >> 3] & (1u << (key & 7))) != 0;
}

bool AutoRepeats(const InputDevice *keyboard, unsigned key) {
    const KbdFeedbackRec *f = keyboard->kbdfeed;
    return f != nullptr && f->ctrl.autoRepeat &&
           (f->ctrl.autoRepeats[key >> 3] & (1u << (key & 7)));
}

void NotifyAccessX(InputDevice *keyboard, const XkbControls *c, std::uint16_t detail,
                   unsigned key) {
    wire::xkb::AccessXNotifyEvent event{};
    event.detailt = detail;
    event.keycode = static_cast<std::uint8_t>(key);
    event.slowKeysDelay = c->slowKeysDelay;
    event.debounceDelay = c->debounceDelay;
    XkbNotifyAccessX(keyboard, &event);
}

// After a change of the enabled controls: the notification (when due) and the indicators
// that follow controls.
void ControlsChanged(XkbDeviceInfo *info, const XkbControls &old, const XkbEventCause &cause) {
    XkbControlsNotifyRecord cn{};
    if (XkbControlsChanges(info->device, &old, info->desc->ctrls, &cn, false)) {
        cn.keycode = cause.keycode;
        cn.eventType = cause.eventType;
        cn.requestMajor = cause.majorCode;
        cn.requestMinor = cause.minorCode;
        XkbNotifyControls(info->device, &cn);
    }
    if (XkbLedInfo *led = XkbLookupLedInfo(info->device, 0x300, 0x400, 0)) {
        XkbRecomputeIndicators(info->device, XkbLedUsesControls(led), true, nullptr, &cause);
    }
}

void StopShiftHold(XkbDeviceInfo *info) {
    info->krgTimer = ScheduleTimer(info->krgTimer, 0, 0, nullptr, nullptr);
    info->krgTimerActive = 0;
}

ProtocolEvent KeyEvent(std::uint8_t type, unsigned key) {
    ProtocolEvent event{};
    event.u.type = type;
    event.u.detail = static_cast<std::uint8_t>(key);
    event.keyButtonPointer.time = GetTickCount();
    return event;
}

struct Tone {
    int duration;      // ms
    int pitch;         // Hz
    std::uint32_t gap; // ms before the next tone; 0: the sequence ends
};

// The tone number n of a feedback sequence; false for an undefined kind.
bool ToneOf(int kind, int n, Tone *tone) {
    switch (kind) {
    case XkbBeepFeatureOn: {
        const int pitch = 500 + 128 * n;
        *tone = {1, pitch, pitch <= 2000 ? 1u : 0u};
        return true;
    }
    case XkbBeepFeatureOff: {
        const int pitch = 2000 - 128 * n;
        *tone = {1, pitch, pitch >= 500 ? 1u : 0u};
        return true;
    }
    case XkbBeepFeatureChange:
    case XkbBeepIndicatorChange:
        *tone = {50, 2000, n == 0 ? 60u : 0u};
        return true;
    case XkbBeepSlowWarn:
        *tone = {50, 2000, n < 2 ? 60u : 0u};
        return true;
    case XkbBeepSlowPress:
    case XkbBeepSlowAccept:
    case XkbBeepSlowRelease:
        *tone = {1, 1500, 0};
        return true;
    case XkbBeepSlowReject:
    case XkbBeepBounceReject:
        *tone = {50, 250, 0};
        return true;
    case XkbBeepStickyLatch:
        *tone = n == 0 ? Tone{50, 500, 60} : Tone{50, 2000, 0};
        return true;
    case XkbBeepStickyLock:
    case XkbBeepIndicatorOn:
        *tone = {50, 2000, 0};
        return true;
    case XkbBeepStickyUnlock:
    case XkbBeepIndicatorOff:
        *tone = {50, 500, 0};
        return true;
    default:
        return false;
    }
}

const char *const kBeepNames[16] = {
    nullptr,
    "AX_FeatureOn",
    "AX_FeatureOff",
    "AX_FeatureChange",
    "AX_SlowKeysWarning",
    "AX_SlowKeyPress",
    "AX_SlowKeyAccept",
    "AX_SlowKeyReject",
    "AX_SlowKeyRelease",
    "AX_StickyLatch",
    "AX_StickyLock",
    "AX_StickyUnlock",
    "AX_IndicatorOn",
    "AX_IndicatorOff",
    "AX_IndicatorChange",
    "AX_BounceKeyReject",
};
Atom beepNames[16] = {};
unsigned long beepNamesGeneration = ~0UL; // none interned yet

} // namespace

bool XkbAccessXFeedbackWanted(const XkbDeviceInfo *info, unsigned option) {
    const XkbControls *c = info->desc != nullptr ? info->desc->ctrls : nullptr;
    return c != nullptr && (c->enabledCtrls & XKB_ACCESSX_FEEDBACK_MASK) &&
           (c->axOptions & option) != 0;
}

void XkbAccessXFeedbackBeep(const XkbDeviceInfo *info, InputDevice *keyboard, unsigned option,
                            int kind, std::uint32_t controls) {
    if (XkbAccessXFeedbackWanted(info, option)) {
        (void)XkbAccessXBeep(keyboard, kind, controls);
    }
}

void XkbComputeMouseKeysCurve(XkbDeviceInfo *info) {
    const XkbControls *c = info->desc != nullptr ? info->desc->ctrls : nullptr;
    if (c == nullptr) {
        return;
    }
    info->mouseKeysCurve = 1.0 + static_cast<double>(c->mkCurve) * 0.001;
    const double timeToMax = c->mkTimeToMax > 0 ? c->mkTimeToMax : 1;
    info->mouseKeysCurveFactor =
        static_cast<double>(c->mkMaxSpeed) / std::pow(timeToMax, info->mouseKeysCurve);
}

void XkbKeyClickHook(InputDevice *, int, int) {
}

void XkbCancelRepeatKey(XkbDeviceInfo *info, int key) {
    if (info->repeatKey == key) {
        info->repeatKey = 0;
    }
}

namespace {

// What a key filter works from: the keyboard's state (info nullptr when it has none), its
// controls, the event's key and the controls enabled.
struct KeyFilterStart {
    XkbDeviceInfo *info;
    XkbControls *c;
    unsigned key;
    std::uint32_t enabled;
};

KeyFilterStart StartKeyFilter(const ProtocolEvent *event, InputDevice *keyboard) {
    XkbDeviceInfo *info = Info(keyboard);
    if (info == nullptr) {
        return {};
    }
    XkbControls *c = info->desc->ctrls;
    return {info, c, event->u.detail, c->enabledCtrls};
}

} // namespace

int XkbAccessXPressFilter(ProtocolEvent *event, InputDevice *keyboard, int count) {
    const auto [info, c, key, enabled] = StartKeyFilter(event, keyboard);
    if (info == nullptr) {
        return 0;
    }
    bool ignore = false;
    if (enabled & XKB_ACCESSX_KEYS_MASK) {
        if (IsShift(FirstKeySym(info, key))) {
            const bool warn = XkbAccessXFeedbackWanted(info, XKB_AX_SLOW_WARN_FB);
            info->krgTimerActive = warn ? ShiftHoldWarning : ShiftHoldFinal;
            info->krgTimer =
                ScheduleTimer(info->krgTimer, 0, warn ? 4000 : 8000, XkbShiftHoldTimer, keyboard);
            if (!(enabled & XKB_SLOW_KEYS_MASK)) {
                const std::uint32_t time = event->keyButtonPointer.time;
                if (info->shiftKeyCount == 0 || time - info->lastShiftEventTime > 15000) {
                    info->shiftKeyCount = 1;
                } else {
                    ++info->shiftKeyCount;
                }
                info->lastShiftEventTime = time;
            }
        } else if (info->krgTimerActive == ShiftHoldWarning ||
                   info->krgTimerActive == ShiftHoldFinal) {
            StopShiftHold(info);
        }
    }
    if (enabled & XKB_SLOW_KEYS_MASK) {
        NotifyAccessX(keyboard, c, SlowKeyPress, key);
        XkbAccessXFeedbackBeep(info, keyboard, XKB_AX_SK_PRESS_FB, XkbBeepSlowPress,
                               XKB_SLOW_KEYS_MASK);
        info->slowKey = static_cast<std::uint8_t>(key);
        info->slowKeysTimer =
            ScheduleTimer(info->slowKeysTimer, 0, c->slowKeysDelay, XkbSlowKeyTimer, keyboard);
        ignore = true;
    } else if ((enabled & XKB_BOUNCE_KEYS_MASK) && key == info->inactiveKey) {
        XkbAccessXFeedbackBeep(info, keyboard, XKB_AX_BK_REJECT_FB, XkbBeepBounceReject,
                               XKB_BOUNCE_KEYS_MASK);
        ignore = true;
    }
    if (!ignore && XkbUsesSoftRepeat(keyboard) && (enabled & XKB_REPEAT_KEYS_MASK) &&
        !(enabled & XKB_SLOW_KEYS_MASK) && AutoRepeats(keyboard, key)) {
        info->repeatKey = static_cast<std::uint8_t>(key);
        info->repeatKeyTimer =
            ScheduleTimer(info->repeatKeyTimer, 0, c->repeatDelay, XkbRepeatKeyTimer, keyboard);
    }
    if ((enabled & XKB_STICKY_KEYS_MASK) && info->state.baseMods != 0 &&
        (c->axOptions & XKB_AX_TWO_KEYS)) {
        XkbControlsNotifyRecord cause{};
        cause.keycode = static_cast<std::uint8_t>(key);
        cause.eventType = KeyPress;
        XkbStickyKeysOff(keyboard, &cause);
    }
    if (!ignore) {
        XkbApplyKeyBehavior(event, keyboard, count);
    }
    return ignore ? 1 : 0;
}

int XkbAccessXReleaseFilter(ProtocolEvent *event, InputDevice *keyboard, int count) {
    const auto [info, c, key, enabled] = StartKeyFilter(event, keyboard);
    if (info == nullptr) {
        return 0;
    }
    bool ignore = false;
    if (enabled & XKB_BOUNCE_KEYS_MASK) {
        if (key != info->mouseKey && !KeyIsDown(keyboard, key)) {
            ignore = true;
        }
        info->inactiveKey = static_cast<std::uint8_t>(key);
        info->bounceKeysTimer =
            ScheduleTimer(info->bounceKeysTimer, 0, c->debounceDelay, XkbBounceKeyTimer, keyboard);
    }
    if (enabled & XKB_SLOW_KEYS_MASK) {
        const bool accepted = KeyIsDown(keyboard, key) || key == info->mouseKey;
        NotifyAccessX(keyboard, c, accepted ? SlowKeyRelease : SlowKeyReject, key);
        // Each outcome has its own feedback option.
        XkbAccessXFeedbackBeep(
            info, keyboard, accepted ? XKB_AX_SK_RELEASE_FB : XKB_AX_SK_REJECT_FB,
            accepted ? XkbBeepSlowRelease : XkbBeepSlowReject, XKB_SLOW_KEYS_MASK);
        ignore = ignore || !accepted;
        if (info->slowKey == key) {
            info->slowKey = 0;
        }
    }
    if (info->repeatKey == key) {
        info->repeatKey = 0;
    }
    if ((enabled & XKB_ACCESSX_TIMEOUT_MASK) && c->axTimeout > 0) {
        info->lastPtrEventTime = 0;
        info->krgTimerActive = AccessXTimeout;
        info->krgTimer = ScheduleTimer(info->krgTimer, 0, c->axTimeout * 1000u,
                                       XkbAccessXTimeoutTimer, keyboard);
    } else if (info->krgTimerActive != 0) {
        StopShiftHold(info);
    }
    if (!ignore && info->shiftKeyCount != 0) {
        if (!IsShift(FirstKeySym(info, key))) {
            info->shiftKeyCount = 0;
        } else if (info->shiftKeyCount >= 5) {
            if (enabled & XKB_STICKY_KEYS_MASK) {
                XkbControlsNotifyRecord cause{};
                cause.keycode = static_cast<std::uint8_t>(key);
                cause.eventType = KeyPress;
                XkbStickyKeysOff(keyboard, &cause);
            } else {
                const XkbControls old = *c;
                c->enabledCtrls |= XKB_STICKY_KEYS_MASK;
                ControlsChanged(
                    info, old,
                    XkbEventCause{static_cast<std::uint8_t>(key), KeyPress, 0, 0, nullptr});
                XkbAccessXFeedbackBeep(info, keyboard, XKB_AX_FEATURE_FB, XkbBeepFeatureOn,
                                       XKB_STICKY_KEYS_MASK);
            }
            info->shiftKeyCount = 0;
        }
    }
    if (!ignore) {
        XkbApplyKeyBehavior(event, keyboard, count);
    }
    return ignore ? 1 : 0;
}

void XkbStickyKeysOff(InputDevice *keyboard, XkbControlsNotifyRecord *cause) {
    XkbDeviceInfo *info = Info(keyboard);
    if (info == nullptr) {
        return;
    }
    XkbControls *c = info->desc->ctrls;
    const XkbControls old = *c;
    c->enabledCtrls &= ~XKB_STICKY_KEYS_MASK;
    info->shiftKeyCount = 0;
    const XkbEventCause eventCause{cause->keycode, cause->eventType, cause->requestMajor,
                                   cause->requestMinor, nullptr};
    ControlsChanged(info, old, eventCause);
    XkbAccessXFeedbackBeep(info, keyboard, XKB_AX_FEATURE_FB, XkbBeepFeatureOff,
                           XKB_STICKY_KEYS_MASK);
    XkbClearLatchesAndLocks(keyboard, info, false, &eventCause);
}

std::uint32_t XkbShiftHoldTimer(Timer *, std::uint32_t, void *argument) {
    auto *keyboard = static_cast<InputDevice *>(argument);
    XkbDeviceInfo *info = Info(keyboard);
    if (info == nullptr) {
        return 0;
    }
    if (info->krgTimerActive == ShiftHoldWarning) {
        (void)XkbAccessXBeep(keyboard, XkbBeepSlowWarn, XKB_SLOW_KEYS_MASK);
        info->krgTimerActive = ShiftHoldFinal;
        return 4000;
    }
    info->krgTimerActive = 0;
    XkbControls *c = info->desc->ctrls;
    const XkbControls old = *c;
    const bool wasOn = (c->enabledCtrls & XKB_SLOW_KEYS_MASK) != 0;
    if (wasOn) {
        c->enabledCtrls &= ~(XKB_SLOW_KEYS_MASK | XKB_BOUNCE_KEYS_MASK);
    } else {
        c->enabledCtrls |= XKB_SLOW_KEYS_MASK;
    }
    ControlsChanged(info, old, XkbEventCause{});
    XkbAccessXFeedbackBeep(info, keyboard, XKB_AX_FEATURE_FB,
                           wasOn ? XkbBeepFeatureOff : XkbBeepFeatureOn, XKB_SLOW_KEYS_MASK);
    return 0;
}

std::uint32_t XkbRepeatKeyTimer(Timer *, std::uint32_t, void *argument) {
    auto *keyboard = static_cast<InputDevice *>(argument);
    XkbDeviceInfo *info = Info(keyboard);
    if (info == nullptr || info->repeatKey == 0) {
        return 0;
    }
    const unsigned key = info->repeatKey;
    ProtocolEvent event = KeyEvent(KeyRelease, key);
    xkbLastRepeatEvent = &event;
    XkbApplyKeyBehavior(&event, keyboard, 1);
    xkbLastRepeatEvent = nullptr;
    event = KeyEvent(KeyPress, key);
    XkbKeyClickHook(keyboard, static_cast<int>(key), 0);
    XkbApplyKeyBehavior(&event, keyboard, 1);
    return info->desc->ctrls->repeatInterval;
}

std::uint32_t XkbSlowKeyTimer(Timer *, std::uint32_t, void *argument) {
    auto *keyboard = static_cast<InputDevice *>(argument);
    XkbDeviceInfo *info = Info(keyboard);
    if (info == nullptr || info->slowKey == 0) {
        return 0;
    }
    const XkbControls *c = info->desc->ctrls;
    const unsigned key = info->slowKey;
    NotifyAccessX(keyboard, c, SlowKeyAccept, key);
    XkbAccessXFeedbackBeep(info, keyboard, XKB_AX_SK_ACCEPT_FB, XkbBeepSlowAccept,
                           XKB_SLOW_KEYS_MASK);
    ProtocolEvent event = KeyEvent(KeyPress, key);
    XkbKeyClickHook(keyboard, static_cast<int>(key), 0);
    XkbApplyKeyBehavior(&event, keyboard, 1);
    if ((c->enabledCtrls & XKB_ACCESSX_KEYS_MASK) && IsShift(FirstKeySym(info, key))) {
        ++info->shiftKeyCount;
    }
    if ((c->enabledCtrls & XKB_REPEAT_KEYS_MASK) && AutoRepeats(keyboard, key) &&
        !(key == info->mouseKey && info->mouseKeysAccel)) {
        info->repeatKey = static_cast<std::uint8_t>(key);
        info->repeatKeyTimer =
            ScheduleTimer(info->repeatKeyTimer, 0, c->repeatDelay, XkbRepeatKeyTimer, keyboard);
    }
    return 0;
}

std::uint32_t XkbBounceKeyTimer(Timer *, std::uint32_t, void *argument) {
    if (XkbDeviceInfo *info = Info(static_cast<InputDevice *>(argument))) {
        info->inactiveKey = 0;
    }
    return 0;
}

std::uint32_t XkbAccessXTimeoutTimer(Timer *, std::uint32_t now, void *argument) {
    auto *keyboard = static_cast<InputDevice *>(argument);
    XkbDeviceInfo *info = Info(keyboard);
    if (info == nullptr) {
        return 0;
    }
    XkbControls *c = info->desc->ctrls;
    const std::uint32_t timeout = c->axTimeout * 1000u;
    if (info->lastPtrEventTime != 0 && now - info->lastPtrEventTime < timeout) {
        return timeout - (now - info->lastPtrEventTime);
    }
    info->shiftKeyCount = 0;
    const XkbControls old = *c;
    c->enabledCtrls = (c->enabledCtrls & ~c->axtCtrlsMask) | (c->axtCtrlsValues & c->axtCtrlsMask);
    if (c->axtOptsMask != 0) {
        c->axOptions = static_cast<std::uint16_t>((c->axOptions & ~c->axtOptsMask) |
                                                  (c->axtOptsValues & c->axtOptsMask));
    }
    ControlsChanged(info, old, XkbEventCause{});
    if (c->axOptions != old.axOptions) {
        const unsigned set = c->axOptions & ~old.axOptions;
        const unsigned cleared = old.axOptions & ~c->axOptions;
        (void)XkbAccessXBeep(keyboard,
                             set != 0 && cleared != 0 ? XkbBeepFeatureChange
                             : set != 0               ? XkbBeepFeatureOn
                                                      : XkbBeepFeatureOff,
                             c->axtCtrlsMask);
    }
    info->krgTimerActive = 0;
    return 0;
}

std::uint32_t XkbMouseKeysTimer(Timer *, std::uint32_t, void *argument) {
    auto *info = static_cast<XkbDeviceInfo *>(argument);
    if (info == nullptr || info->mouseKey == 0 || info->desc == nullptr ||
        info->desc->ctrls == nullptr) {
        return 0;
    }
    const XkbControls *c = info->desc->ctrls;
    int dx = info->mouseKeysDX;
    int dy = info->mouseKeysDY;
    if (info->mouseKeysAccel) {
        if (info->mouseKeysCounter < c->mkTimeToMax) {
            ++info->mouseKeysCounter;
            const double step =
                info->mouseKeysCurveFactor * std::pow(info->mouseKeysCounter, info->mouseKeysCurve);
            auto away = [step](int d) {
                const double v = d * step;
                return static_cast<int>(v < 0 ? std::floor(v) : std::ceil(v));
            };
            dx = away(info->mouseKeysDX);
            dy = away(info->mouseKeysDY);
        } else {
            dx = info->mouseKeysDX * c->mkMaxSpeed;
            dy = info->mouseKeysDY * c->mkMaxSpeed;
        }
        if (info->mouseKeysFlags & 0x02) {
            dx = info->mouseKeysDX;
        }
        if (info->mouseKeysFlags & 0x04) {
            dy = info->mouseKeysDY;
        }
    }
    XkbFakePointerMotion(info->mouseKeysFlags, dx, dy);
    return c->mkInterval;
}

int XkbAccessXBeep(InputDevice *keyboard, int kind, std::uint32_t) {
    XkbDeviceInfo *info = Info(keyboard);
    if (info == nullptr) {
        return 1;
    }
    info->beepType = static_cast<std::uint8_t>(kind);
    info->beepCount = 0;
    const std::uint32_t next = XkbAccessXBeepTimer(nullptr, 0, keyboard);
    info->beepTimer = ScheduleTimer(info->beepTimer, 0, next,
                                    next != 0 ? XkbAccessXBeepTimer : nullptr, keyboard);
    return 1;
}

std::uint32_t XkbAccessXBeepTimer(Timer *, std::uint32_t, void *argument) {
    auto *keyboard = static_cast<InputDevice *>(argument);
    XkbDeviceInfo *info = Info(keyboard);
    KbdFeedbackRec *feedback = keyboard != nullptr ? keyboard->kbdfeed : nullptr;
    if (info == nullptr || feedback == nullptr) {
        return 0;
    }
    if (beepNamesGeneration != ServerGeneration) {
        for (int i = 1; i < 16; ++i) {
            beepNames[i] = MakeAtom(kBeepNames[i], std::strlen(kBeepNames[i]), true);
        }
        beepNamesGeneration = ServerGeneration;
    }
    Tone tone{};
    const int kind = info->beepType;
    if (!ToneOf(kind, info->beepCount, &tone)) {
        LogPrintf("Unknown beep type %d\n", kind);
        return 0;
    }
    const int oldPitch = feedback->ctrl.bellPitch;
    const int oldDuration = feedback->ctrl.bellDuration;
    feedback->ctrl.bellPitch = tone.pitch;
    feedback->ctrl.bellDuration = tone.duration;
    if (info->beepCount == 0) {
        XkbRingBellAndNotify(false, false, keyboard, feedback->ctrl.bell, &feedback->ctrl, 0,
                             beepNames[kind], nullptr, nullptr);
    } else if ((info->desc->ctrls->enabledCtrls & XKB_AUDIBLE_BELL_MASK) &&
               feedback->BellProc != nullptr) {
        feedback->BellProc(feedback->ctrl.bell, keyboard, &feedback->ctrl, 0);
    }
    feedback->ctrl.bellPitch = oldPitch;
    feedback->ctrl.bellDuration = oldDuration;
    ++info->beepCount;
    return tone.gap;
}
