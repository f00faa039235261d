// Indicators: each keyboard feedback gets an LED record on first lookup. The default record
// (the device's first keyboard feedback) reads the description's maps and names; evaluation
// lights the indicators whose maps match the keyboard state or the controls, explicit changes
// may drive the keyboard, and the result reaches the feedback's LED bits and control
// procedure.
#include "xkb/input/indicators.h"

#include <cstring>

#include "os/alloc.h"
#include "xkb/input/actions.h"
#include "xkb/input/events.h"
#include "xkb/utils.h"

namespace {

constexpr std::uint16_t ReasonIndicatorNames = 0x04;
constexpr std::uint16_t ReasonIndicatorMaps = 0x08;
constexpr std::uint16_t ReasonIndicatorState = 0x10;
// Keyboards other than the core keyboard are the one unsupported feature.
constexpr std::uint16_t SupportedFeatures = 0x1e;

XkbDeviceInfo *StateInfo(InputDevice *device) {
    XkbDeviceInfo *info = XkbInfoOf(device);
    if (info == nullptr || info->desc == nullptr) {
        info = inputInfo.keyboard != nullptr ? XkbInfoOf(inputInfo.keyboard) : nullptr;
    }
    return info != nullptr && info->desc != nullptr ? info : nullptr;
}

std::uint32_t LedsOf(const KbdFeedbackRec *feedback) {
    return feedback != nullptr ? feedback->ctrl.leds : 0;
}

bool GroupMapOn(const XkbIndicatorMap &map, const XkbState &s) {
    std::uint32_t set = 0;
    auto add = [&set](int group) {
        if (group >= 0 && group < XKB_NUM_GROUPS) {
            set |= 1u << group;
        }
    };
    if (map.whichGroups & 0x01) {
        add(s.baseGroup);
    }
    if (map.whichGroups & 0x02) {
        add(s.latchedGroup);
    }
    if (map.whichGroups & 0x04) {
        add(s.lockedGroup);
    }
    if (map.whichGroups & 0x08) {
        add(s.group);
    }
    return (set & map.groups) != 0 || map.groups == 0;
}

bool ModsMapOn(const XkbIndicatorMap &map, const XkbState &s) {
    std::uint8_t mods = 0;
    mods |= (map.whichMods & 0x01) ? s.baseMods : 0;
    mods |= (map.whichMods & 0x02) ? s.latchedMods : 0;
    mods |= (map.whichMods & 0x04) ? s.lockedMods : 0;
    mods |= (map.whichMods & 0x08) ? s.mods : 0;
    mods |= (map.whichMods & 0x10) ? s.compatState : 0;
    return (mods & map.mods.mask) != 0 || (mods == 0 && map.mods.mask == 0 && map.mods.vmods == 0);
}

// Fills the extension-device event for this record, first sending pending news of another
// record; for the device's default record the change set records the change.
void NoteChange(InputDevice *device, XkbLedInfo *led, std::uint32_t changed, std::uint16_t reason,
                wire::xkb::ExtensionDeviceNotifyEvent *event, XkbChangeSet *changes, const XkbEventCause *cause,
                bool state) {
    if (event->reason != 0 && (event->ledClass != led->ledClass || event->ledID != led->ledId)) {
        XkbSendLedEvents(device, inputInfo.keyboard, led, event, nullptr, cause);
    }
    if ((led->flags & XKB_LED_DEFAULT) && changes != nullptr) {
        if (state) {
            changes->indicators.stateChanges |= changed;
        } else if (reason == ReasonIndicatorMaps) {
            changes->indicators.mapChanges |= changed;
        } else {
            changes->names.changed |= 0x100;
            changes->names.changedIndicators |= changed;
        }
    }
    event->reason |= reason;
    event->ledClass = led->ledClass;
    event->ledID = led->ledId;
    event->ledsDefined = led->namesPresent | led->mapsPresent;
    event->ledState = led->state;
    event->supported = SupportedFeatures;
}

// The keyboard description whose maps and names a default LED set shares, or null.
const XkbKeyboard *DescOf(InputDevice *device) {
    const XkbDeviceInfo *info = XkbInfoOf(device);
    return info != nullptr ? info->desc : nullptr;
}

// The event and change set a LED change is noted in: the caller's where it gives them, to
// send with its other changes, else local ones that SendLocal passes on at the end.
class LedNotice {
  public:
    LedNotice(wire::xkb::ExtensionDeviceNotifyEvent *event, XkbChangeSet *changes)
        : callerEvent(event), callerChanges(changes) {}

    wire::xkb::ExtensionDeviceNotifyEvent *Event() {
        return callerEvent != nullptr ? callerEvent : &localEvent;
    }
    XkbChangeSet *Changes() { return callerChanges != nullptr ? callerChanges : &localChanges; }
    // Sends the local event and changes (those the caller did not give).
    void SendLocal(InputDevice *device, XkbLedInfo *led, const XkbEventCause *cause) {
        if (callerEvent != nullptr && callerChanges != nullptr) {
            return;
        }
        const XkbDeviceInfo *info = StateInfo(device);
        XkbSendLedEvents(device, info != nullptr ? info->device : nullptr, led,
                         callerEvent == nullptr ? &localEvent : nullptr,
                         callerChanges == nullptr ? &localChanges : nullptr, cause);
    }

  private:
    wire::xkb::ExtensionDeviceNotifyEvent *callerEvent;
    XkbChangeSet *callerChanges;
    wire::xkb::ExtensionDeviceNotifyEvent localEvent{};
    XkbChangeSet localChanges{};
};

} // namespace

XkbIndicatorMap *XkbLedMaps(const XkbLedInfo *led, InputDevice *device) {
    if (!(led->flags & XKB_LED_DEFAULT)) {
        return led->maps;
    }
    const XkbKeyboard *desc = DescOf(device);
    return desc != nullptr && desc->indicators != nullptr ? desc->indicators->maps : nullptr;
}

Atom *XkbLedNames(const XkbLedInfo *led, InputDevice *device) {
    if (!(led->flags & XKB_LED_DEFAULT)) {
        return led->names;
    }
    const XkbKeyboard *desc = DescOf(device);
    return desc != nullptr && desc->names != nullptr ? desc->names->indicators : nullptr;
}

XkbLedInfo *XkbCreateLedInfo(InputDevice *device, KbdFeedbackRec *feedback, unsigned needed) {
    auto *led = static_cast<XkbLedInfo *>(ServerAllocZeroed(sizeof(XkbLedInfo)));
    if (led == nullptr) {
        return nullptr;
    }
    XkbDeviceInfo *info = XkbInfoOf(device);
    const bool hasState = info != nullptr && info->desc != nullptr;
    led->flags = hasState ? XKB_LED_HAS_STATE : 0;
    led->explicitState = LedsOf(feedback);
    led->state = led->explicitState;
    led->kbdFeedback = feedback;
    led->ledClass = 0;
    led->ledId = feedback->ctrl.id;
    if (feedback == device->kbdfeed && hasState) {
        led->flags |= XKB_LED_DEFAULT;
        led->physIndicators =
            info->desc->indicators != nullptr ? info->desc->indicators->physIndicators : 0;
    } else {
        led->physIndicators = 0xffffffff;
    }
    if (!(led->flags & XKB_LED_DEFAULT)) {
        if (needed & 0x04) {
            led->names = static_cast<Atom *>(ServerAllocZeroed(XKB_NUM_INDICATORS * sizeof(Atom)));
        }
        if (needed & 0x08) {
            led->maps = static_cast<XkbIndicatorMap *>(
                ServerAllocZeroed(XKB_NUM_INDICATORS * sizeof(XkbIndicatorMap)));
        }
    } else {
        if (const Atom *names = XkbLedNames(led, device)) {
            for (int i = 0; i < XKB_NUM_INDICATORS; ++i) {
                led->namesPresent |= names[i] != 0 ? 1u << i : 0;
            }
        }
        feedback->xkbLedInfo = led;
        XkbScanIndicatorMaps(device, led, 0xffffffff);
        return led;
    }
    feedback->xkbLedInfo = led;
    return led;
}

XkbLedInfo *XkbLookupLedInfo(InputDevice *device, unsigned ledClass, unsigned id, unsigned needed) {
    if (device == nullptr) {
        return nullptr;
    }
    // Only keyboard feedbacks carry indicators in this server.
    if (ledClass != 0x300 && ledClass != 0) {
        return nullptr;
    }
    KbdFeedbackRec *feedback = device->kbdfeed;
    if (id != 0x400) {
        while (feedback != nullptr && feedback->ctrl.id != id) {
            feedback = feedback->next;
        }
    }
    if (feedback == nullptr) {
        return nullptr;
    }
    XkbLedInfo *led = feedback->xkbLedInfo;
    if (led == nullptr) {
        return XkbCreateLedInfo(device, feedback, needed);
    }
    if (!(led->flags & XKB_LED_DEFAULT)) {
        if ((needed & 0x04) && led->names == nullptr) {
            led->names = static_cast<Atom *>(ServerAllocZeroed(XKB_NUM_INDICATORS * sizeof(Atom)));
        }
        if ((needed & 0x08) && led->maps == nullptr) {
            led->maps = static_cast<XkbIndicatorMap *>(
                ServerAllocZeroed(XKB_NUM_INDICATORS * sizeof(XkbIndicatorMap)));
        }
    }
    return led;
}

void XkbFreeLedInfo(XkbLedInfo *led) {
    if (led == nullptr) {
        return;
    }
    if (!(led->flags & XKB_LED_DEFAULT)) {
        ServerFree(led->maps);
        ServerFree(led->names);
    }
    ServerFree(led);
}

std::uint32_t XkbLedUsesControls(const XkbLedInfo *led) {
    return led != nullptr ? led->usesControls : 0;
}

void XkbScanIndicatorMaps(InputDevice *device, XkbLedInfo *led, std::uint32_t which) {
    XkbDeviceInfo *info = StateInfo(device);
    XkbIndicatorMap *maps = XkbLedMaps(led, device);
    for (std::uint32_t *uses :
         {&led->usesBase, &led->usesLatched, &led->usesLocked, &led->usesEffective,
          &led->usesCompat, &led->usesControls, &led->mapsPresent}) {
        *uses &= ~which;
    }
    if (maps != nullptr) {
        for (int i = 0; i < XKB_NUM_INDICATORS; ++i) {
            const std::uint32_t bit = 1u << i;
            XkbIndicatorMap &map = maps[i];
            if (!(which & bit) ||
                (map.flags == 0 && map.whichGroups == 0 && map.whichMods == 0 && map.ctrls == 0)) {
                continue;
            }
            led->mapsPresent |= bit;
            const std::uint8_t what = map.whichGroups | map.whichMods;
            led->usesBase |= (what & 0x01) ? bit : 0;
            led->usesLatched |= (what & 0x02) ? bit : 0;
            led->usesLocked |= (what & 0x04) ? bit : 0;
            led->usesEffective |= (what & 0x08) ? bit : 0;
            led->usesCompat |= (what & 0x10) ? bit : 0;
            led->usesControls |= map.ctrls != 0 ? bit : 0;
            if (info != nullptr) {
                map.mods.mask = static_cast<std::uint8_t>(
                    map.mods.realMods | XkbMaskForVirtualMods(info->desc, map.mods.vmods));
            }
        }
    }
    led->usedComponents = (led->usesBase ? 0x22u : 0) | (led->usesLatched ? 0x44u : 0) |
                          (led->usesLocked ? 0x88u : 0) | (led->usesEffective ? 0x11u : 0) |
                          (led->usesCompat ? 0x100u : 0);
}

std::uint32_t XkbIndicatorsForStateChange(InputDevice *device, unsigned changes,
                                          bool withControls) {
    const XkbLedInfo *led = XkbLookupLedInfo(device, 0x300, 0x400, 0);
    if (led == nullptr) {
        return 0;
    }
    std::uint32_t which = 0;
    which |= (changes & 0x11) ? led->usesEffective : 0;
    which |= (changes & 0x22) ? led->usesBase : 0;
    which |= (changes & 0x44) ? led->usesLatched : 0;
    which |= (changes & 0x88) ? led->usesLocked : 0;
    which |= (changes & 0x100) ? led->usesCompat : 0;
    which |= withControls ? led->usesControls : 0;
    return which;
}

void XkbEvaluateLedMaps(InputDevice *device, XkbLedInfo *led, std::uint32_t which,
                        wire::xkb::ExtensionDeviceNotifyEvent *event, XkbChangeSet *changes,
                        const XkbEventCause *cause) {
    const XkbIndicatorMap *maps = XkbLedMaps(led, device);
    XkbDeviceInfo *info = StateInfo(device);
    if (which == 0 || maps == nullptr || led->mapsPresent == 0 || info == nullptr) {
        return;
    }
    const XkbState &s = info->state;
    const std::uint32_t enabled =
        info->desc->ctrls != nullptr ? info->desc->ctrls->enabledCtrls : 0;
    led->autoState &= ~which;
    for (int i = 0; i < XKB_NUM_INDICATORS; ++i) {
        const std::uint32_t bit = 1u << i;
        const XkbIndicatorMap &map = maps[i];
        if (!(which & bit) || (map.flags & XKB_IM_NO_AUTOMATIC)) {
            continue;
        }
        bool on = false;
        if (map.whichMods & 0x1f) {
            on = on || ModsMapOn(map, s);
        }
        if (map.whichGroups & 0x0e) {
            on = on || GroupMapOn(map, s);
        }
        if (map.ctrls != 0) {
            on = on || (map.ctrls & enabled) != 0;
        }
        led->autoState |= on ? bit : 0;
    }
    const std::uint32_t before = led->state;
    led->state = led->autoState | led->explicitState;
    const std::uint32_t changed = before ^ led->state;
    if (changed == 0) {
        return;
    }
    LedNotice notice(event, changes);
    NoteChange(device, led, changed, ReasonIndicatorState, notice.Event(), notice.Changes(), cause,
               true);
    notice.SendLocal(device, led, cause);
}

void XkbSendLedEvents(InputDevice *device, InputDevice *keyboard, XkbLedInfo *led,
                      wire::xkb::ExtensionDeviceNotifyEvent *event, XkbChangeSet *changes,
                      const XkbEventCause *cause) {
    if (changes != nullptr) {
        if (changes->indicators.stateChanges != 0) {
            XkbShowLedState(device, led, led->state);
        }
        if (keyboard != nullptr) {
            XkbSendChanges(keyboard, changes, cause);
        }
        *changes = XkbChangeSet{};
    }
    if (event != nullptr) {
        if (event->reason != 0) {
            if (device != keyboard && (event->reason & ReasonIndicatorState)) {
                XkbShowLedState(device, led, led->state);
            }
            XkbNotifyExtensionDevice(device, cause != nullptr ? cause->client : nullptr, event);
        }
        *event = wire::xkb::ExtensionDeviceNotifyEvent{};
    }
}

bool XkbIndicatorDrivesKeyboard(XkbDeviceInfo *info, const XkbIndicatorMap *map, bool on,
                                XkbChangeSet *changes) {
    if (!(map->flags & XKB_IM_LED_DRIVES_KB) || (map->flags & XKB_IM_NO_EXPLICIT)) {
        return false;
    }
    InputDevice *device = info->device;
    XkbControls *c = info->desc->ctrls;
    const XkbState old = info->state;
    bool controlsChanged = false;
    if (map->ctrls != 0 && c != nullptr) {
        const std::uint32_t before = c->enabledCtrls;
        c->enabledCtrls = on ? (before | map->ctrls) : (before & ~map->ctrls);
        if (c->enabledCtrls != before) {
            controlsChanged = true;
            if (changes != nullptr) {
                changes->ctrls.changedCtrls |= 0x80000000u;
                changes->ctrls.enabledCtrlsChanges |= before ^ c->enabledCtrls;
            }
        }
    }
    if (map->groups != 0 && (map->whichGroups & ~0x01)) {
        const unsigned match = on ? map->groups : (~map->groups & 0x0f);
        int first = 4;
        for (int g = 0; g < 4; ++g) {
            if (match & (1u << g)) {
                first = g;
                break;
            }
        }
        if (map->whichGroups & 0x0c) {
            if (map->whichGroups & 0x02) {
                (void)XkbLatchGroup(device, 0);
            }
            info->state.lockedGroup = static_cast<std::uint8_t>(first);
        } else {
            info->state.lockedGroup = 0;
            (void)XkbLatchGroup(device, first);
        }
    }
    if (map->mods.mask != 0 && (map->whichMods & ~0x01)) {
        if (map->whichMods & 0x0c) {
            info->state.lockedMods = on ? (info->state.lockedMods | map->mods.mask)
                                        : (info->state.lockedMods & ~map->mods.mask);
        }
        if (map->whichMods & 0x0a) {
            const std::uint8_t latched = on ? (info->state.latchedMods | map->mods.mask)
                                            : (info->state.latchedMods & ~map->mods.mask);
            if (latched != info->state.latchedMods) {
                (void)XkbLatchModifiers(device, map->mods.mask, latched & map->mods.mask);
            }
        }
    }
    return controlsChanged || std::memcmp(&old, &info->state, sizeof old) != 0;
}

void XkbLedStateChanged(InputDevice *device, XkbLedInfo *led, std::uint32_t changed,
                        wire::xkb::ExtensionDeviceNotifyEvent *event, XkbChangeSet *changes,
                        const XkbEventCause *cause) {
    const XkbIndicatorMap *maps = XkbLedMaps(led, device);
    XkbDeviceInfo *info = StateInfo(device);
    bool keyboardChanged = false;
    LedNotice notice(event, changes);
    XkbChangeSet *useChanges = notice.Changes();
    for (int i = 0; i < XKB_NUM_INDICATORS && maps != nullptr; ++i) {
        const std::uint32_t bit = 1u << i;
        if (!(changed & bit)) {
            continue;
        }
        if (maps[i].flags & XKB_IM_NO_EXPLICIT) {
            led->explicitState &= ~bit;
        }
        if ((maps[i].flags & XKB_IM_LED_DRIVES_KB) && info != nullptr) {
            keyboardChanged = XkbIndicatorDrivesKeyboard(
                                  info, &maps[i], (led->explicitState & bit) != 0, useChanges) ||
                              keyboardChanged;
        }
    }
    const std::uint32_t before = led->state;
    led->state = led->autoState | led->explicitState;
    const std::uint32_t stateChanged = before ^ led->state;
    wire::xkb::ExtensionDeviceNotifyEvent *useEvent = notice.Event();
    if (stateChanged != 0) {
        NoteChange(device, led, stateChanged, ReasonIndicatorState, useEvent, useChanges, cause,
                   true);
    }
    if (keyboardChanged && info != nullptr) {
        const XkbState old = info->prevState = info->state;
        XkbComputeEffectiveState(info);
        useChanges->stateChanges |=
            static_cast<std::uint16_t>(XkbStateChangeMask(&old, &info->state));
        if (info->device->key != nullptr) {
            info->device->key->state = static_cast<std::uint16_t>(info->state.lookupMods |
                                                                  ((info->state.group & 3) << 13));
        }
        XkbEvaluateLedMaps(device, led, led->mapsPresent, useEvent, useChanges, cause);
    }
    notice.SendLocal(device, led, cause);
    if (keyboardChanged) {
        XkbRecomputeAllDeviceIndicators(nullptr, cause);
    }
}

void XkbLedMapsChanged(InputDevice *device, XkbLedInfo *led, std::uint32_t changed,
                       wire::xkb::ExtensionDeviceNotifyEvent *event, XkbChangeSet *changes,
                       const XkbEventCause *cause) {
    LedNotice notice(event, changes);
    XkbScanIndicatorMaps(device, led, changed);
    NoteChange(device, led, changed, ReasonIndicatorMaps, notice.Event(), notice.Changes(), cause,
               false);
    XkbEvaluateLedMaps(device, led, changed, notice.Event(), notice.Changes(), cause);
    notice.SendLocal(device, led, cause);
}

void XkbLedNamesChanged(InputDevice *device, XkbLedInfo *led, std::uint32_t changed,
                        wire::xkb::ExtensionDeviceNotifyEvent *event, XkbChangeSet *changes,
                        const XkbEventCause *cause) {
    led->namesPresent = 0;
    if (const Atom *names = XkbLedNames(led, device)) {
        for (int i = 0; i < XKB_NUM_INDICATORS; ++i) {
            led->namesPresent |= names[i] != 0 ? 1u << i : 0;
        }
    }
    LedNotice notice(event, changes);
    NoteChange(device, led, changed, ReasonIndicatorNames, notice.Event(), notice.Changes(), cause,
               false);
    notice.SendLocal(device, led, cause);
}

void XkbApplyCoreLedChange(InputDevice *device, std::uint32_t affect, std::uint32_t values,
                           const XkbEventCause *cause) {
    XkbLedInfo *led = XkbLookupLedInfo(device, 0x300, 0x400, 0);
    XkbDeviceInfo *info = StateInfo(device);
    if (led == nullptr || info == nullptr) {
        return;
    }
    led->explicitState = (led->explicitState & ~affect) | (values & affect);
    XkbChangeSet changes{};
    wire::xkb::ExtensionDeviceNotifyEvent event{};
    XkbLedStateChanged(device, led, affect, &event, &changes, cause);
    std::uint32_t sideEffects = XkbIndicatorsForStateChange(device, changes.stateChanges, false);
    if (changes.ctrls.enabledCtrlsChanges != 0) {
        sideEffects |= led->usesControls;
    }
    XkbEvaluateLedMaps(device, led, sideEffects, &event, &changes, cause);
    const bool keyboardChanged = changes.stateChanges != 0 || changes.ctrls.changedCtrls != 0;
    if (changes.indicators.stateChanges != 0) {
        XkbShowLedState(device, led, led->state);
    }
    XkbSendChanges(info->device, &changes, cause);
    if (event.reason != 0) {
        XkbNotifyExtensionDevice(device, cause != nullptr ? cause->client : nullptr, &event);
    }
    if (keyboardChanged) {
        XkbRecomputeAllDeviceIndicators(nullptr, cause);
    }
}

void XkbRecomputeIndicators(InputDevice *device, std::uint32_t which, bool allDevices,
                            XkbChangeSet *changes, const XkbEventCause *cause) {
    if (XkbLedInfo *led = XkbLookupLedInfo(device, 0x300, 0x400, 0)) {
        XkbEvaluateLedMaps(device, led, which, nullptr, changes, cause);
    }
    if (allDevices) {
        XkbRecomputeAllDeviceIndicators(changes, cause);
    }
}

void XkbRecomputeAllDeviceIndicators(XkbChangeSet *changes, const XkbEventCause *cause) {
    for (InputDevice *device = inputInfo.devices; device != nullptr; device = device->next) {
        for (KbdFeedbackRec *f = device->kbdfeed; f != nullptr; f = f->next) {
            XkbLedInfo *led = f->xkbLedInfo;
            if (led != nullptr && XkbLedMaps(led, device) != nullptr) {
                XkbEvaluateLedMaps(device, led, led->mapsPresent, nullptr, changes, cause);
            }
        }
    }
}

void XkbShowLedState(InputDevice *device, XkbLedInfo *led, std::uint32_t state) {
    KbdFeedbackRec *feedback = led->kbdFeedback;
    if (feedback == nullptr) {
        return;
    }
    if (feedback == device->kbdfeed) {
        feedback->ctrl.leds = state;
    }
    if (feedback->CtrlProc != nullptr) {
        feedback->CtrlProc(device, &feedback->ctrl);
    }
}
