// FIXME: no client can select XKB events until the extension is registered, so no event is
// sent, no interest record exists and every core event goes out as it is; the bell and the
// controls bookkeeping below are the parts that already act on the keyboard.
#include "xkb/xkb_events.h"

#include <cstring>

#include "xkb/xkb_device.h"

int XkbAdjustEventsForClient(ClientPtr, int, ProtocolEvent *) {
    return 1;
}

void XkbSendChanges(InputDevice *, XkbChangeSet *, const XkbEventCause *) {
}

void XkbNotifyMap(InputDevice *, const XkbMapChanges *) {
}

void XkbNotifyControls(InputDevice *, const XkbControlsNotifyRecord *) {
}

void XkbNotifyControlsChange(InputDevice *, std::uint32_t, std::uint32_t, std::uint32_t,
                             std::uint8_t, const XkbEventCause *) {
}

bool XkbControlsChanges(InputDevice *device, const XkbControls *o, const XkbControls *n,
                        XkbControlsNotifyRecord *event, bool force) {
    std::uint32_t changed = 0;
    if (o->enabledCtrls != n->enabledCtrls) {
        changed |= 0x80000000u;
    }
    if (o->repeatDelay != n->repeatDelay || o->repeatInterval != n->repeatInterval) {
        changed |= 0x01;
    }
    if (std::memcmp(o->perKeyRepeat, n->perKeyRepeat, sizeof o->perKeyRepeat) != 0) {
        changed |= 0x40000000u;
    }
    if (o->slowKeysDelay != n->slowKeysDelay) {
        changed |= 0x02;
    }
    if (o->debounceDelay != n->debounceDelay) {
        changed |= 0x04;
    }
    if (o->mkDelay != n->mkDelay || o->mkInterval != n->mkInterval ||
        o->mkDfltBtn != n->mkDfltBtn) {
        changed |= 0x10;
    }
    if (o->mkTimeToMax != n->mkTimeToMax || o->mkCurve != n->mkCurve ||
        o->mkMaxSpeed != n->mkMaxSpeed) {
        changed |= 0x20;
    }
    if (o->axOptions != n->axOptions) {
        changed |= 0x40;
    }
    if (o->axTimeout != n->axTimeout || o->axtCtrlsMask != n->axtCtrlsMask ||
        o->axtCtrlsValues != n->axtCtrlsValues || o->axtOptsMask != n->axtOptsMask ||
        o->axtOptsValues != n->axtOptsValues) {
        changed |= 0x80;
    }
    if (std::memcmp(&o->internal, &n->internal, sizeof o->internal) != 0) {
        changed |= 0x10000000u;
    }
    if (std::memcmp(&o->ignoreLock, &n->ignoreLock, sizeof o->ignoreLock) != 0) {
        changed |= 0x20000000u;
    }
    if (KbdFeedbackRec *feedback = device->kbdfeed) {
        feedback->ctrl.autoRepeat = (n->enabledCtrls & XKB_REPEAT_KEYS_MASK) != 0;
        if (feedback->CtrlProc != nullptr && (changed != 0 || force)) {
            feedback->CtrlProc(device, &feedback->ctrl);
        }
    }
    if ((changed == 0 && o->numGroups == n->numGroups) || device->xkbInterest == nullptr) {
        return false;
    }
    event->changedControls = changed;
    event->enabledControls = n->enabledCtrls;
    event->enabledControlChanges = o->enabledCtrls ^ n->enabledCtrls;
    event->numGroups = n->numGroups;
    return true;
}

void XkbRingBellAndNotify(bool force, bool eventOnly, InputDevice *keyboard, int percent,
                          void *controls, int bellClass, std::uint32_t, void *, ClientPtr) {
    constexpr std::uint32_t audibleBell = 0x200;
    const XkbDeviceInfo *info = XkbInfoOf(keyboard);
    const bool audible = info == nullptr || info->desc == nullptr || info->desc->ctrls == nullptr ||
                         (info->desc->ctrls->enabledCtrls & audibleBell) != 0;
    if ((force || audible) && !eventOnly && keyboard->kbdfeed != nullptr &&
        keyboard->kbdfeed->BellProc != nullptr) {
        keyboard->kbdfeed->BellProc(percent, keyboard, controls, bellClass);
    }
}

void XkbRemoveDeviceInterests(InputDevice *device) {
    // Interest records belong to their resources; until the event selection exists there are
    // none to remove.
    device->xkbInterest = nullptr;
}
