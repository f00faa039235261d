// The key action filters. A filter starts on a free entry of the filter table (key code 0)
// for the key that carries its action, sees every later key event while active, and ends
// with its key's release (latches: with a breaking key). Modifier and group changes go
// through the device info's set, clear and group-change fields, which the caller applies.
#include "xkb/input/filters.h"

#include "core/events/events.h"
#include "core/input/processing.h"
#include "os/log.h"
#include "os/wait.h"
#include "xkb/input/accessx.h"
#include "xkb/input/events.h"
#include "xkb/input/indicators.h"
#include "xkb/utils.h"

namespace {

// Latch stages.
constexpr std::uint32_t LatchKeyDown = 1;
constexpr std::uint32_t LatchPending = 2;
constexpr std::uint32_t NoLatch = 3;

// Action types that break a pending latch: none, PtrBtn, LockPtrBtn, Terminate,
// SwitchScreen, SetControls, LockControls, ActionMessage, RedirectKey, DeviceBtn,
// LockDeviceBtn.
constexpr std::uint32_t BreaksLatch = 0xff301;

std::uint8_t Flags(const XkbAction &a) {
    return a.data[0];
}
std::uint8_t ModMask(const XkbAction &a) {
    return a.data[1];
}
std::int8_t GroupOf(const XkbAction &a) {
    return static_cast<std::int8_t>(a.data[1]);
}

XkbControls *ControlsOf(XkbDeviceInfo *info) {
    return info->desc->ctrls;
}

void Start(XkbActionFilter *filter, unsigned keycode, const XkbAction &action,
           std::uint32_t filterOthers, std::uint32_t priv, XkbFilterProc proc) {
    filter->keycode = static_cast<std::uint16_t>(keycode);
    XkbSetFilterActive(filter, true);
    filter->filterOthers = filterOthers;
    filter->priv = priv;
    filter->upAction = action;
    filter->filter = proc;
}

void End(XkbActionFilter *filter) {
    XkbSetFilterActive(filter, false);
    filter->keycode = 0;
}

// A set or latch key's press: its modifiers are set, or its group change applies (an
// absolute group made relative to the base group) and is kept for the release.
void PressModsOrGroup(XkbDeviceInfo *info, XkbActionFilter *filter, const XkbAction &action,
                      bool mods) {
    if (mods) {
        info->setMods = ModMask(action);
        return;
    }
    int change = GroupOf(action);
    if (Flags(action) & XKB_SA_GROUP_ABSOLUTE) {
        change -= info->state.baseGroup;
    }
    info->groupChange = static_cast<std::int16_t>(change);
    filter->upAction.data[1] = static_cast<std::uint8_t>(change);
}

void RecomputeControlLeds(XkbDeviceInfo *info, const XkbEventCause &cause) {
    if (XkbLedInfo *led = XkbLookupLedInfo(info->device, 0x300, 0x400, 0)) {
        XkbRecomputeIndicators(info->device, XkbLedUsesControls(led), true, nullptr, &cause);
    }
}

// Notifies a change of the controls from their old copy; the cause is the key.
void NotifyControls(XkbDeviceInfo *info, const XkbControls &old, unsigned keycode,
                    std::uint8_t eventType) {
    XkbControlsNotifyRecord cn{};
    if (XkbControlsChanges(info->device, &old, ControlsOf(info), &cn, false)) {
        cn.keycode = static_cast<std::uint8_t>(keycode);
        cn.eventType = eventType;
        XkbNotifyControls(info->device, &cn);
    }
}

// Sends a key event for the redirected key with the given modifiers standing in for the
// state, then puts every state back.
void DeliverRedirected(XkbDeviceInfo *info, const XkbAction &action, std::uint8_t type) {
    InputDevice *keyboard = info->device;
    KeyClassRec *keyc = keyboard->key;
    const std::uint8_t newKey = action.data[0];
    ProtocolEvent event{};
    event.u.type = type;
    event.u.detail = newKey;
    XkbStampAtSprite(&event);
    std::uint8_t mask = 0;
    std::uint8_t values = 0;
    const unsigned vmodsMask = (action.data[3] << 8) | action.data[4];
    const unsigned vmods = (action.data[5] << 8) | action.data[6];
    (void)XkbRealModsForVirtual(info->desc, vmodsMask, &mask);
    (void)XkbRealModsForVirtual(info->desc, vmods, &values);
    mask |= action.data[1];
    values |= action.data[2];
    const bool useMods = mask != 0 || values != 0;
    const XkbState savedState = info->state;
    const std::uint16_t savedCore = keyc->state;
    const std::uint16_t savedPrev = keyc->prevState;
    if (useMods) {
        info->state.baseMods =
            static_cast<std::uint8_t>((info->state.baseMods & ~mask) | (values & mask));
        info->state.latchedMods &= static_cast<std::uint8_t>(~mask);
        info->state.lockedMods &= static_cast<std::uint8_t>(~mask);
        XkbComputeEffectiveState(info);
        keyc->state = info->state.mods;
        keyc->prevState = info->state.mods;
    }
    const std::uint8_t savedMap = keyc->modifierMap[newKey];
    keyc->modifierMap[newKey] = 0;
    ProcessCoreKeyboardEvent(&event, keyboard, 1);
    keyc->modifierMap[newKey] = savedMap;
    if (useMods) {
        keyc->state = savedCore;
        keyc->prevState = savedPrev;
        info->state = savedState;
    }
}

} // namespace

int XkbSetStateFilter(XkbDeviceInfo *info, XkbActionFilter *filter, unsigned keycode,
                      XkbAction *action) {
    if (filter->keycode == 0) {
        Start(filter, keycode, *action, ModMask(*action) & 1, 0, XkbSetStateFilter);
        PressModsOrGroup(info, filter, *action, action->type == XKB_SA_SET_MODS);
        return 1;
    }
    if (filter->keycode == keycode) {
        const XkbAction &up = filter->upAction;
        if (up.type == XKB_SA_SET_MODS) {
            info->clearMods = ModMask(up);
            if (Flags(up) & XKB_SA_CLEAR_LOCKS) {
                info->state.lockedMods &= static_cast<std::uint8_t>(~ModMask(up));
            }
        } else {
            if (Flags(up) & XKB_SA_CLEAR_LOCKS) {
                info->state.lockedGroup = 0;
            }
            info->groupChange = static_cast<std::int16_t>(-GroupOf(up));
        }
        End(filter);
        return 1;
    }
    filter->upAction.data[0] &= static_cast<std::uint8_t>(~XKB_SA_CLEAR_LOCKS);
    filter->filterOthers = 0;
    return 1;
}

int XkbLatchStateFilter(XkbDeviceInfo *info, XkbActionFilter *filter, unsigned keycode,
                        XkbAction *action) {
    const XkbControls *c = ControlsOf(info);
    if (filter->keycode == 0) {
        Start(filter, keycode, *action, 1, LatchKeyDown, XkbLatchStateFilter);
        PressModsOrGroup(info, filter, *action, action->type == XKB_SA_LATCH_MODS);
        return 1;
    }
    const XkbAction up = filter->upAction;
    const bool mods = up.type == XKB_SA_LATCH_MODS;
    if (action != nullptr && filter->priv == LatchPending) {
        const bool breaks = action->type < 32 && ((BreaksLatch >> action->type) & 1) != 0;
        const bool same =
            action->type == up.type && Flags(*action) == Flags(up) && action->data[1] == up.data[1];
        if (!breaks && !same) {
            return 1;
        }
        if (same) {
            if (Flags(up) & XKB_SA_LATCH_TO_LOCK) {
                action->type = mods ? XKB_SA_LOCK_MODS : XKB_SA_LOCK_GROUP;
                if ((c->enabledCtrls & XKB_STICKY_KEYS_MASK) &&
                    XkbAccessXFeedbackWanted(info, XKB_AX_STICKY_KEYS_FB)) {
                    (void)XkbAccessXBeep(info->device, XkbBeepStickyLock, XKB_STICKY_KEYS_MASK);
                }
            } else {
                action->type = mods ? XKB_SA_SET_MODS : XKB_SA_SET_GROUP;
            }
        }
        if (mods) {
            info->state.latchedMods &= static_cast<std::uint8_t>(~ModMask(up));
        } else {
            info->state.latchedGroup =
                static_cast<std::int16_t>(info->state.latchedGroup - GroupOf(up));
        }
        End(filter);
        return 1;
    }
    if (filter->keycode == keycode) {
        const bool stickyFeedback = (c->enabledCtrls & XKB_STICKY_KEYS_MASK) &&
                                    XkbAccessXFeedbackWanted(info, XKB_AX_STICKY_KEYS_FB);
        int beep = XkbBeepNone;
        if (mods) {
            info->clearMods = ModMask(up);
            if ((Flags(up) & XKB_SA_CLEAR_LOCKS) &&
                (info->state.lockedMods & ModMask(up)) == ModMask(up)) {
                info->state.lockedMods &= static_cast<std::uint8_t>(~ModMask(up));
                filter->priv = NoLatch;
                beep = XkbBeepStickyUnlock;
            }
        } else {
            info->groupChange = static_cast<std::int16_t>(-GroupOf(up));
            if ((Flags(up) & XKB_SA_CLEAR_LOCKS) && info->state.lockedGroup != 0) {
                info->state.lockedGroup = 0;
                filter->priv = NoLatch;
                beep = XkbBeepStickyUnlock;
            }
        }
        if (filter->priv == NoLatch) {
            End(filter);
        } else {
            filter->priv = LatchPending;
            if (mods) {
                info->state.latchedMods |= ModMask(up);
                if (beep == XkbBeepNone && info->state.latchedMods != 0) {
                    beep = XkbBeepStickyLatch;
                }
            } else {
                info->state.latchedGroup =
                    static_cast<std::int16_t>(info->state.latchedGroup + GroupOf(up));
                if (beep == XkbBeepNone) {
                    beep = XkbBeepStickyLatch;
                }
            }
        }
        if (stickyFeedback && beep != XkbBeepNone) {
            (void)XkbAccessXBeep(info->device, beep, XKB_STICKY_KEYS_MASK);
        }
        return 1;
    }
    if (filter->priv == LatchKeyDown) {
        // Another key while the latch key is held: the key acts as a plain modifier key.
        filter->priv = NoLatch;
        filter->filterOthers = 0;
    }
    return 1;
}

int XkbLockStateFilter(XkbDeviceInfo *info, XkbActionFilter *filter, unsigned keycode,
                       XkbAction *action) {
    if (filter->keycode == 0) {
        if (action->type == XKB_SA_LOCK_GROUP) {
            // A group lock acts at once; no filter stays active for it.
            if (Flags(*action) & XKB_SA_GROUP_ABSOLUTE) {
                info->state.lockedGroup = static_cast<std::uint8_t>(GroupOf(*action));
            } else {
                info->state.lockedGroup =
                    static_cast<std::uint8_t>(info->state.lockedGroup + GroupOf(*action));
            }
            return 1;
        }
        Start(filter, keycode, *action, 0, 0, XkbLockStateFilter);
        info->state.lockedMods ^= ModMask(*action);
        info->setMods = ModMask(*action);
        return 1;
    }
    if (filter->keycode == keycode) {
        info->clearMods = ModMask(filter->upAction);
        End(filter);
    }
    return 1;
}

int XkbIsoLockFilter(XkbDeviceInfo *info, XkbActionFilter *filter, unsigned keycode,
                     XkbAction *action) {
    constexpr std::uint8_t DefaultIsGroup = 0x80;
    // The action's affect byte: what another key's action may not be turned into a lock of.
    constexpr std::uint8_t NoAffectMods = 0x40;
    constexpr std::uint8_t NoAffectGroup = 0x20;
    constexpr std::uint8_t NoAffectPtr = 0x10;
    constexpr std::uint8_t NoAffectCtrls = 0x08;
    if (filter->keycode == 0) {
        Start(filter, keycode, *action, 1, 0, XkbIsoLockFilter);
        const std::uint8_t affect = action->data[4];
        if (Flags(*action) & DefaultIsGroup) {
            info->groupChange = static_cast<std::int8_t>(action->data[3]);
        } else {
            info->setMods = ModMask(*action);
        }
        if (!(affect & NoAffectMods) && info->state.baseMods != 0) {
            filter->priv = 1;
            info->state.lockedMods ^= info->state.baseMods;
        }
        return 1;
    }
    const XkbAction &up = filter->upAction;
    if (filter->keycode == keycode) {
        const auto group = static_cast<std::int8_t>(up.data[3]);
        if (Flags(up) & DefaultIsGroup) {
            info->groupChange = static_cast<std::int16_t>(-group);
            if (filter->priv == 0) {
                info->state.lockedGroup =
                    static_cast<std::uint8_t>(info->state.lockedGroup + group);
            }
        } else {
            info->clearMods = ModMask(up);
            if (filter->priv == 0) {
                info->state.lockedMods ^= ModMask(up);
            }
        }
        End(filter);
        return 1;
    }
    if (action != nullptr) {
        const std::uint8_t affect = up.data[4];
        switch (action->type) {
        case XKB_SA_SET_MODS:
        case XKB_SA_LATCH_MODS:
            if (!(affect & NoAffectMods)) {
                action->type = XKB_SA_LOCK_MODS;
                filter->priv = 1;
            }
            break;
        case XKB_SA_SET_GROUP:
        case XKB_SA_LATCH_GROUP:
            if (!(affect & NoAffectGroup)) {
                action->type = XKB_SA_LOCK_GROUP;
                filter->priv = 1;
            }
            break;
        case XKB_SA_PTR_BTN:
            if (!(affect & NoAffectPtr)) {
                action->type = XKB_SA_LOCK_PTR_BTN;
                filter->priv = 1;
            }
            break;
        case XKB_SA_SET_CONTROLS:
            if (!(affect & NoAffectCtrls)) {
                action->type = XKB_SA_LOCK_CONTROLS;
                filter->priv = 1;
            }
            break;
        default:
            break;
        }
    }
    return 1;
}

int XkbPointerMoveFilter(XkbDeviceInfo *info, XkbActionFilter *filter, unsigned keycode,
                         XkbAction *action) {
    if (filter->keycode == 0) {
        Start(filter, keycode, *action, 0, 0, XkbPointerMoveFilter);
        info->mouseKeysCounter = 0;
        info->mouseKey = static_cast<std::uint8_t>(keycode);
        const auto x = static_cast<std::int16_t>((action->data[1] << 8) | action->data[2]);
        const auto y = static_cast<std::int16_t>((action->data[3] << 8) | action->data[4]);
        XkbFakePointerMotion(Flags(*action), x, y);
        XkbCancelRepeatKey(info, static_cast<int>(keycode));
        const XkbControls *c = ControlsOf(info);
        info->mouseKeysAccel =
            !(Flags(*action) & 0x01) && (c->enabledCtrls & XKB_MOUSE_KEYS_ACCEL_MASK) != 0;
        if (info->mouseKeysAccel) {
            info->mouseKeysFlags = Flags(*action);
            info->mouseKeysDX = x;
            info->mouseKeysDY = y;
            info->mouseKeyTimer =
                ScheduleTimer(info->mouseKeyTimer, 0, c->mkDelay, XkbMouseKeysTimer, info);
        }
        return 0;
    }
    if (filter->keycode == keycode) {
        End(filter);
        if (info->mouseKey == keycode) {
            info->mouseKey = 0;
            info->mouseKeyTimer = ScheduleTimer(info->mouseKeyTimer, 0, 0, nullptr, nullptr);
        }
    }
    return 0;
}

int XkbPointerButtonFilter(XkbDeviceInfo *info, XkbActionFilter *filter, unsigned keycode,
                           XkbAction *action) {
    XkbControls *c = ControlsOf(info);
    if (filter->keycode == 0) {
        int button = action->data[2];
        if (button == 0) {
            button = c->mkDfltBtn;
        }
        Start(filter, keycode, *action, 0, 0, XkbPointerButtonFilter);
        filter->upAction.data[2] = static_cast<std::uint8_t>(button);
        XkbCancelRepeatKey(info, static_cast<int>(keycode));
        switch (action->type) {
        case XKB_SA_PTR_BTN:
            if (action->data[1] > 0) {
                for (int i = 0; i < action->data[1]; ++i) {
                    XkbFakePointerButton(ButtonPress, button);
                    XkbFakePointerButton(ButtonRelease, button);
                }
                filter->upAction.type = XKB_SA_NO_ACTION;
            } else {
                XkbFakePointerButton(ButtonPress, button);
            }
            break;
        case XKB_SA_LOCK_PTR_BTN: {
            const auto bit = static_cast<std::uint8_t>(1u << (button & 7));
            if (!(info->lockedPtrButtons & bit) && !(Flags(*action) & 0x01)) {
                info->lockedPtrButtons |= bit;
                XkbFakePointerButton(ButtonPress, button);
                filter->upAction.type = XKB_SA_NO_ACTION;
            }
            break;
        }
        case XKB_SA_SET_PTR_DFLT: {
            const std::uint8_t affect = action->data[1];
            const auto value = static_cast<std::int8_t>(action->data[2]);
            if (affect != 1) {
                LogPrintf("Attempt to change unknown pointer default (%d) ignored\n", affect);
                break;
            }
            const XkbControls old = *c;
            if (Flags(*action) & XKB_SA_GROUP_ABSOLUTE) {
                c->mkDfltBtn = static_cast<std::uint8_t>(value);
            } else {
                int next = c->mkDfltBtn + value;
                next = next > 5 ? 5 : (next < 1 ? 1 : next);
                c->mkDfltBtn = static_cast<std::uint8_t>(next);
            }
            NotifyControls(info, old, keycode, KeyPress);
            break;
        }
        default:
            break;
        }
        return 0;
    }
    if (filter->keycode == keycode) {
        const XkbAction &up = filter->upAction;
        const int button = up.data[2];
        const auto bit = static_cast<std::uint8_t>(1u << (button & 7));
        if (up.type == XKB_SA_PTR_BTN) {
            XkbFakePointerButton(ButtonRelease, button);
        } else if (up.type == XKB_SA_LOCK_PTR_BTN && !(Flags(up) & 0x02) &&
                   (info->lockedPtrButtons & bit)) {
            info->lockedPtrButtons &= static_cast<std::uint8_t>(~bit);
            XkbFakePointerButton(ButtonRelease, button);
        }
        End(filter);
    }
    return 0;
}

int XkbControlsFilter(XkbDeviceInfo *info, XkbActionFilter *filter, unsigned keycode,
                      XkbAction *action) {
    XkbControls *c = ControlsOf(info);
    if (filter->keycode == 0) {
        Start(filter, keycode, *action, 0, 0, XkbControlsFilter);
        std::uint32_t change = (static_cast<std::uint32_t>(action->data[1]) << 24) |
                               (action->data[2] << 16) | (action->data[3] << 8) | action->data[4];
        if (action->type == XKB_SA_LOCK_CONTROLS) {
            filter->priv = change & c->enabledCtrls;
            change &= ~c->enabledCtrls;
        } else {
            filter->priv = change;
        }
        if (change != 0) {
            const XkbControls old = *c;
            c->enabledCtrls |= change;
            NotifyControls(info, old, keycode, KeyPress);
            RecomputeControlLeds(
                info, XkbEventCause{static_cast<std::uint8_t>(keycode), KeyPress, 0, 0, nullptr});
            XkbAccessXFeedbackBeep(info, info->device, XKB_AX_FEATURE_FB, XkbBeepFeatureOn, change);
        }
        return 0;
    }
    if (filter->keycode == keycode) {
        const std::uint32_t change = filter->priv;
        if (change != 0) {
            const XkbControls old = *c;
            c->enabledCtrls &= ~change;
            NotifyControls(info, old, keycode, KeyRelease);
            const XkbEventCause cause{static_cast<std::uint8_t>(keycode), KeyRelease, 0, 0,
                                      nullptr};
            if ((old.enabledCtrls & XKB_STICKY_KEYS_MASK) &&
                !(c->enabledCtrls & XKB_STICKY_KEYS_MASK)) {
                XkbClearLatchesAndLocks(info->device, info, false, &cause);
            }
            RecomputeControlLeds(info, cause);
            XkbAccessXFeedbackBeep(info, info->device, XKB_AX_FEATURE_FB, XkbBeepFeatureOff,
                                   change);
        }
        End(filter);
    }
    return 0;
}

int XkbActionMessageFilter(XkbDeviceInfo *info, XkbActionFilter *filter, unsigned keycode,
                           XkbAction *action) {
    constexpr std::uint8_t OnPress = 0x01;
    constexpr std::uint8_t OnRelease = 0x02;
    constexpr std::uint8_t GenKeyEvent = 0x04;
    auto send = [&](const XkbAction &a, bool press) {
        wire::xkb::ActionMessageEvent msg{};
        msg.keycode = static_cast<std::uint8_t>(keycode);
        msg.press = press ? 1 : 0;
        msg.keyEventFollows = (Flags(a) & GenKeyEvent) ? 1 : 0;
        for (int i = 0; i < 6; ++i) {
            msg.message[i] = a.data[1 + i];
        }
        XkbNotifyActionMessage(info->device, &msg);
    };
    if (filter->keycode == 0) {
        const std::uint8_t flags = Flags(*action);
        if ((flags & OnRelease) || !(flags & GenKeyEvent)) {
            Start(filter, keycode, *action, 0, 0, XkbActionMessageFilter);
        }
        if (flags & OnPress) {
            send(*action, true);
        }
        return (flags & GenKeyEvent) ? 1 : 0;
    }
    if (filter->keycode == keycode) {
        const XkbAction up = filter->upAction;
        if (Flags(up) & OnRelease) {
            send(up, false);
        }
        End(filter);
        return (Flags(up) & GenKeyEvent) ? 1 : 0;
    }
    return 0;
}

int XkbRedirectKeyFilter(XkbDeviceInfo *info, XkbActionFilter *filter, unsigned keycode,
                         XkbAction *action) {
    if (filter->keycode == 0) {
        const XkbKeyboard *d = info->desc;
        const std::uint8_t newKey = action->data[0];
        if (newKey < d->minKeyCode || newKey > d->maxKeyCode) {
            return 1;
        }
        Start(filter, keycode, *action, 0, 0, XkbRedirectKeyFilter);
        DeliverRedirected(info, *action, KeyPress);
        return 0;
    }
    if (filter->keycode == keycode) {
        const XkbAction up = filter->upAction;
        End(filter);
        DeliverRedirected(info, up, KeyRelease);
    }
    return 0;
}
