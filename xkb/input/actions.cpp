// Key event processing with the keyboard extension on. Every key event of the core keyboard
// passes through here: AccessX (when one of its key controls is on), the key's behaviour, the
// active action filters, the key's own action, the state bookkeeping and the core delivery.
// The filter table is process-wide and outlives server generations.
#include "xkb/input/actions.h"

#include <algorithm>
#include <cstring>

#include <windows.h>

#include "core/events/events.h"
#include "core/input/processing.h"
#include "core/input/sprite.h"
#include "core/screen.h"
#include "core/windows/window.h"
#include "os/alloc.h"
#include "os/log.h"
#include "os/wait.h"
#include "xkb/input/accessx.h"
#include "xkb/input/events.h"
#include "xkb/input/filters.h"
#include "xkb/input/indicators.h"
#include "xkb/utils.h"

ProtocolEvent *xkbLastRepeatEvent = nullptr;
bool XkbLockActionsDisabled = false;

namespace {

XkbActionFilter *filters = nullptr; // process-wide
int numFilters = 0;
int activeFilters = 0; // entries of the table that are active

bool KeyIsDown(const InputDevice *keyboard, unsigned key) {
    return (keyboard->key->down[key >> 3] & (1u << (key & 7))) != 0;
}

std::uint32_t EnabledControls(const XkbDeviceInfo *info) {
    return info->desc != nullptr && info->desc->ctrls != nullptr ? info->desc->ctrls->enabledCtrls
                                                                 : 0;
}

// Runs the event through the actions as another type, keeping the caller's type.
void HandleAs(InputDevice *keyboard, ProtocolEvent *event, int count, std::uint8_t type) {
    const std::uint8_t saved = event->u.type;
    event->u.type = type;
    XkbHandleKeyActions(keyboard, keyboard, event, count);
    event->u.type = saved;
}

} // namespace

int XkbFilterTableSize() {
    return numFilters;
}

void XkbSetFilterActive(XkbActionFilter *filter, bool active) {
    if ((filter->active != 0) != active) {
        activeFilters += active ? 1 : -1;
    }
    filter->active = active ? 1 : 0;
}

XkbActionFilter *XkbNextFreeFilter() {
    if (filters == nullptr) {
        filters = static_cast<XkbActionFilter *>(ServerAllocZeroed(4 * sizeof(XkbActionFilter)));
        if (filters == nullptr) {
            return nullptr;
        }
        numFilters = 4;
    }
    for (int i = 0; i < numFilters; ++i) {
        if (!filters[i].active) {
            filters[i].keycode = 0;
            return &filters[i];
        }
    }
    const long bytes = 2L * numFilters * static_cast<long>(sizeof(XkbActionFilter));
    auto *grown = static_cast<XkbActionFilter *>(ServerRealloc(filters, bytes));
    if (grown == nullptr) {
        return nullptr;
    }
    std::memset(&grown[numFilters], 0, numFilters * sizeof(XkbActionFilter));
    filters = grown;
    XkbActionFilter *free = &filters[numFilters];
    numFilters *= 2;
    return free;
}

namespace {

// As XkbApplyFilters; ran tells whether any filter was active.
int ApplyFilters(XkbDeviceInfo *info, unsigned keycode, XkbAction *action, bool *ran) {
    int send = 1;
    if (activeFilters == 0) {
        return send;
    }
    // A filter may grow the table (a latch started from outside), so index, never hold.
    for (int i = 0; i < numFilters; ++i) {
        if (filters[i].active && filters[i].filter != nullptr) {
            *ran = true;
            send = filters[i].filter(info, &filters[i], keycode, action) != 0 && send;
        }
    }
    return send;
}

} // namespace

int XkbApplyFilters(XkbDeviceInfo *info, unsigned keycode, XkbAction *action) {
    bool ran = false;
    return ApplyFilters(info, keycode, action, &ran);
}

XkbAction XkbGetKeyAction(const XkbDeviceInfo *info, const XkbState *state, int key) {
    const XkbKeyboard *d = info->desc;
    XkbAction none{};
    if (d == nullptr || d->server == nullptr || d->map == nullptr || key < d->minKeyCode ||
        key > d->maxKeyCode || !XkbKeyHasActions(d, key)) {
        return none;
    }
    const int n = XkbKeyNumGroups(d, key);
    int g = state->group;
    if (g != 0) {
        if (n <= 1) {
            g = 0;
        } else if (g >= n) {
            const std::uint8_t info = d->map->keySymMap[key].groupInfo;
            switch (info & 0xc0) {
            case 0x40:
                g = n - 1;
                break;
            case 0x80:
                g = (info >> 4) & 3;
                g = g < n ? g : 0;
                break;
            default:
                g %= n;
                break;
            }
        }
    }
    int column = g * XkbKeyGroupsWidth(d, key);
    const int typeIndex = d->map->keySymMap[key].ktIndex[g & 3];
    if (typeIndex < d->map->numTypes) {
        const XkbKeyType &type = d->map->types[typeIndex];
        for (int i = 0; i < type.mapCount && type.map != nullptr; ++i) {
            const XkbKeyTypeEntry &entry = type.map[i];
            if (entry.active && entry.mods.mask == (state->mods & type.mods.mask)) {
                column += entry.level;
                break;
            }
        }
    }
    if (column >= XkbKeyNumSyms(d, key)) {
        return none;
    }
    const XkbAction action = XkbKeyActionsPtr(d, key)[column];
    return action.type == XKB_SA_NO_ACTION ? action : XkbAdjustAction(d, action);
}

XkbAction XkbAdjustAction(const XkbKeyboard *desc, const XkbAction &action) {
    XkbAction result = action;
    const XkbControls *c = desc != nullptr ? desc->ctrls : nullptr;
    const std::uint32_t enabled = c != nullptr ? c->enabledCtrls : 0;
    switch (action.type) {
    case XKB_SA_MOVE_PTR:
    case XKB_SA_PTR_BTN:
    case XKB_SA_LOCK_PTR_BTN:
    case XKB_SA_SET_PTR_DFLT:
        if (!(enabled & XKB_MOUSE_KEYS_MASK)) {
            result = XkbAction{};
        }
        return result;
    default:
        break;
    }
    if (XkbLockActionsDisabled) {
        switch (action.type) {
        case XKB_SA_LATCH_MODS:
        case XKB_SA_LOCK_MODS:
            result.type = XKB_SA_SET_MODS;
            result.data[0] = 0;
            break;
        case XKB_SA_LATCH_GROUP:
        case XKB_SA_LOCK_GROUP:
            result.type = XKB_SA_SET_GROUP;
            break;
        case XKB_SA_ISO_LOCK:
            if (action.data[0] & 0x80) {
                result = XkbAction{};
                result.type = XKB_SA_SET_GROUP;
                result.data[0] = action.data[0] & XKB_SA_GROUP_ABSOLUTE;
                result.data[1] = action.data[3]; // the ISO action's group
            } else {
                result = XkbAction{};
                result.type = XKB_SA_SET_MODS;
                result.data[1] = action.data[1];
            }
            break;
        default:
            break;
        }
        return result;
    }
    if (enabled & XKB_STICKY_KEYS_MASK) {
        const std::uint8_t flags =
            XKB_SA_CLEAR_LOCKS |
            ((c->axOptions & XKB_AX_LATCH_TO_LOCK) != 0 ? XKB_SA_LATCH_TO_LOCK : 0);
        if (action.type == XKB_SA_SET_MODS) {
            result.type = XKB_SA_LATCH_MODS;
            result.data[0] = flags;
        } else if (action.type == XKB_SA_SET_GROUP) {
            result.type = XKB_SA_LATCH_GROUP;
            result.data[0] = flags;
        }
    }
    return result;
}

void XkbHandleKeyActions(InputDevice *device, InputDevice *keyboard, ProtocolEvent *event,
                         int count) {
    XkbDeviceInfo *info = XkbInfoOf(keyboard);
    KeyClassRec *keyc = keyboard->key;
    const unsigned key = event->u.detail;
    const std::uint8_t type = event->u.type;
    bool sendsNotify = false;
    if (!(info->flags & XKB_STATE_NOTIFY_PENDING)) {
        info->flags |= XKB_STATE_NOTIFY_PENDING;
        sendsNotify = true;
    }
    const XkbState oldState = info->state;
    info->setMods = 0;
    info->clearMods = 0;
    info->groupChange = 0;
    int send = 1;
    // Without an active filter and a new action the state cannot change: most keys.
    bool acted = false;
    if (type == KeyPress) {
        XkbAction action = XkbGetKeyAction(info, &info->state, static_cast<int>(key));
        send = ApplyFilters(info, key, &action, &acted);
        if (send && action.type >= XKB_SA_SET_MODS && action.type <= XKB_SA_REDIRECT_KEY) {
            acted = true;
            XkbFilterProc proc = nullptr;
            switch (action.type) {
            case XKB_SA_SET_MODS:
            case XKB_SA_SET_GROUP:
                proc = XkbSetStateFilter;
                break;
            case XKB_SA_LATCH_MODS:
            case XKB_SA_LATCH_GROUP:
                proc = XkbLatchStateFilter;
                break;
            case XKB_SA_LOCK_MODS:
            case XKB_SA_LOCK_GROUP:
                proc = XkbLockStateFilter;
                break;
            case XKB_SA_ISO_LOCK:
                proc = XkbIsoLockFilter;
                break;
            case XKB_SA_MOVE_PTR:
                proc = XkbPointerMoveFilter;
                break;
            case XKB_SA_PTR_BTN:
            case XKB_SA_LOCK_PTR_BTN:
            case XKB_SA_SET_PTR_DFLT:
                proc = XkbPointerButtonFilter;
                break;
            case XKB_SA_TERMINATE:
                send = XkbTerminateServerHook(keyboard, &action);
                break;
            case XKB_SA_SWITCH_SCREEN:
                send = XkbSwitchScreenHook(keyboard, &action);
                break;
            case XKB_SA_SET_CONTROLS:
            case XKB_SA_LOCK_CONTROLS:
                proc = XkbControlsFilter;
                break;
            case XKB_SA_ACTION_MESSAGE:
                proc = XkbActionMessageFilter;
                break;
            case XKB_SA_REDIRECT_KEY:
                proc = XkbRedirectKeyFilter;
                break;
            default:
                break;
            }
            if (proc != nullptr) {
                // Without a filter the action is not carried out and the plain key goes on.
                if (XkbActionFilter *filter = XkbNextFreeFilter()) {
                    send = proc(info, filter, key, &action);
                }
            }
        }
    } else if (type == KeyRelease) {
        send = ApplyFilters(info, key, nullptr, &acted);
    }
    if (info->groupChange != 0) {
        info->state.baseGroup =
            static_cast<std::int16_t>(info->state.baseGroup + info->groupChange);
    }
    for (int bit = 0; (info->setMods | info->clearMods) != 0 && bit < 8; ++bit) {
        const std::uint8_t m = static_cast<std::uint8_t>(1u << bit);
        if (info->setMods & m) {
            ++keyc->modifierKeyCount[bit];
            info->state.baseMods |= m;
        }
        if (info->clearMods & m) {
            if (--keyc->modifierKeyCount[bit] <= 0) {
                keyc->modifierKeyCount[bit] = 0;
                info->state.baseMods &= static_cast<std::uint8_t>(~m);
            }
        }
    }
    // The behaviours split a repeated press before it gets here; one that still finds its key
    // down (a keymap whose behaviour drops the key's releases) would make the core split it
    // again through this procedure without end, so it is not delivered.
    if (send && type == KeyPress && KeyIsDown(keyboard, key)) {
        send = 0;
    }
    if (send) {
        // The core must not change its own modifier state for the key: XKB keeps it.
        const std::uint8_t saved = keyc->modifierMap[key];
        keyc->modifierMap[key] = 0;
        ProcessCoreKeyboardEvent(event, device, count);
        keyc->modifierMap[key] = saved;
    }
    info->prevState = oldState;
    unsigned changed = 0;
    if (acted) {
        XkbComputeEffectiveState(info);
        changed = XkbStateChangeMask(&oldState, &info->state);
    }
    keyc->prevState = keyc->state;
    keyc->state =
        static_cast<std::uint16_t>(info->state.lookupMods | ((info->state.group & 3) << 13));
    if (sendsNotify) {
        if (changed != 0) {
            wire::xkb::StateNotifyEvent sn{};
            sn.keycode = static_cast<std::uint8_t>(key);
            sn.eventType = type;
            sn.changed = static_cast<std::uint16_t>(changed);
            XkbNotifyState(keyboard, &sn);
        }
        info->flags &= ~XKB_STATE_NOTIFY_PENDING;
    }
    const std::uint32_t leds =
        changed != 0 ? XkbIndicatorsForStateChange(keyboard, changed, false) : 0;
    if (leds != 0) {
        XkbEventCause cause{static_cast<std::uint8_t>(key), type, 0, 0, nullptr};
        XkbRecomputeIndicators(keyboard, leds, true, nullptr, &cause);
    }
}

namespace {

// Most key events are a press of a key that is up or a release of a key that is down, with
// the default behaviour, no filter running and no action to start. For those the behaviours
// and the actions change nothing, and XkbHandleKeyActions comes down to the core delivery and
// the state bookkeeping, which DeliverPlainKey does without the rest.
inline bool IsPlainKeyEvent(const XkbDeviceInfo *info, const InputDevice *keyboard,
                            const ProtocolEvent *event) {
    const XkbKeyboard *d = info->desc;
    const XkbServerMap *server = d->server;
    const unsigned key = event->u.detail;
    if (activeFilters != 0 || server == nullptr || key < d->minKeyCode || key > d->maxKeyCode ||
        (server->behaviors != nullptr && server->behaviors[key].type != XKB_KB_DEFAULT)) {
        return false;
    }
    const bool down = KeyIsDown(keyboard, key);
    if (event->u.type == KeyPress) {
        if (down || server->keyActs == nullptr) {
            return false;
        }
        if (server->keyActs[key] == 0) {
            return true;
        }
        const XkbAction action = XkbGetKeyAction(info, &info->state, static_cast<int>(key));
        return action.type < XKB_SA_SET_MODS || action.type > XKB_SA_REDIRECT_KEY;
    }
    return event->u.type == KeyRelease && down && key != info->repeatKey;
}

inline void DeliverPlainKey(XkbDeviceInfo *info, InputDevice *keyboard, ProtocolEvent *event,
                            int count) {
    const unsigned key = event->u.detail;
    const bool sendsNotify = !(info->flags & XKB_STATE_NOTIFY_PENDING);
    info->flags |= XKB_STATE_NOTIFY_PENDING;
    // Kept as bytes: the delivery may process other input, which moves the previous state, and
    // the one block copies faster than the fields.
    unsigned char oldState[sizeof(XkbState)];
    std::memcpy(oldState, &info->state, sizeof oldState);
    info->setMods = 0;
    info->clearMods = 0;
    info->groupChange = 0;
    KeyClassRec *keyc = keyboard->key;
    const std::uint8_t saved = keyc->modifierMap[key];
    keyc->modifierMap[key] = 0;
    ProcessCoreKeyboardEvent(event, keyboard, count);
    keyc->modifierMap[key] = saved;
    std::memcpy(&info->prevState, oldState, sizeof oldState);
    keyc->prevState = keyc->state;
    keyc->state =
        static_cast<std::uint16_t>(info->state.lookupMods | ((info->state.group & 3) << 13));
    if (sendsNotify) {
        info->flags &= ~XKB_STATE_NOTIFY_PENDING;
    }
}

void ApplyKeyBehavior(XkbDeviceInfo *info, ProtocolEvent *event, InputDevice *keyboard, int count) {
    const XkbKeyboard *d = info->desc;
    unsigned key = event->u.detail;
    const std::uint8_t type = event->u.type;
    if (type == KeyRelease && key == info->repeatKey &&
        !(EnabledControls(info) & XKB_REPEAT_KEYS_MASK)) {
        XkbCancelRepeatKey(info, static_cast<int>(key));
    }
    XkbBehavior behavior{};
    if (d->server != nullptr && d->server->behaviors != nullptr && key >= d->minKeyCode &&
        key <= d->maxKeyCode) {
        behavior = d->server->behaviors[key];
    }
    if (!(behavior.type & 0x80)) {
        switch (behavior.type) {
        case XKB_KB_DEFAULT:
            if (type == KeyPress && KeyIsDown(keyboard, key)) {
                xkbLastRepeatEvent = event;
                HandleAs(keyboard, event, count, KeyRelease);
                HandleAs(keyboard, event, count, KeyPress);
                xkbLastRepeatEvent = nullptr;
                return;
            }
            if (type == KeyRelease && !KeyIsDown(keyboard, key)) {
                HandleAs(keyboard, event, count, KeyPress);
                HandleAs(keyboard, event, count, KeyRelease);
                return;
            }
            break;
        case XKB_KB_LOCK:
            if (type == KeyRelease) {
                return;
            }
            if (KeyIsDown(keyboard, key)) {
                HandleAs(keyboard, event, count, KeyRelease);
                return;
            }
            break;
        case 2: { // radio group
            if (type == KeyRelease) {
                return;
            }
            const unsigned index = behavior.data & 0x7f;
            if (index >= info->nRadioGroups || info->radioGroups == nullptr) {
                LogPrintf("InternalError! Illegal radio group %d\n", index);
                break;
            }
            XkbRadioGroup &rg = info->radioGroups[index];
            if (rg.currentDown == key) {
                if (behavior.data & 0x80) {
                    HandleAs(keyboard, event, count, KeyRelease);
                    rg.currentDown = 0;
                }
                return;
            }
            if (rg.currentDown != 0) {
                event->u.detail = rg.currentDown;
                HandleAs(keyboard, event, count, KeyRelease);
                event->u.detail = static_cast<std::uint8_t>(key);
            }
            rg.currentDown = static_cast<std::uint8_t>(key);
            break;
        }
        case 3:   // overlay 1
        case 4: { // overlay 2
            const std::uint32_t which = behavior.type == 3 ? XKB_OVERLAY1_MASK : XKB_OVERLAY2_MASK;
            if ((EnabledControls(info) & which) && behavior.data >= d->minKeyCode &&
                behavior.data <= d->maxKeyCode) {
                event->u.detail = behavior.data;
                key = behavior.data;
            }
            break;
        }
        default:
            LogPrintf("unknown key behavior 0x%04x\n", behavior.type);
            break;
        }
    }
    XkbHandleKeyActions(keyboard, keyboard, event, count);
}

} // namespace

void XkbApplyKeyBehavior(ProtocolEvent *event, InputDevice *keyboard, int count) {
    XkbDeviceInfo *info = XkbInfoOf(keyboard);
    if (IsPlainKeyEvent(info, keyboard, event)) {
        DeliverPlainKey(info, keyboard, event, count);
    } else {
        ApplyKeyBehavior(info, event, keyboard, count);
    }
}

void XkbProcessKeyboardEvent(ProtocolEvent *event, InputDevice *keyboard, int count) {
    XkbDeviceInfo *info = XkbInfoOf(keyboard);
    if (info == nullptr || info->desc == nullptr) {
        ProcessCoreKeyboardEvent(event, keyboard, count);
        return;
    }
    constexpr std::uint32_t accessXKeys =
        XKB_REPEAT_KEYS_MASK | XKB_SLOW_KEYS_MASK | XKB_BOUNCE_KEYS_MASK | XKB_ACCESSX_KEYS_MASK;
    if (EnabledControls(info) & accessXKeys) {
        if (event->u.type == KeyPress) {
            (void)XkbAccessXPressFilter(event, keyboard, count);
        } else if (event->u.type == KeyRelease) {
            (void)XkbAccessXReleaseFilter(event, keyboard, count);
        }
        return;
    }
    if (IsPlainKeyEvent(info, keyboard, event)) {
        DeliverPlainKey(info, keyboard, event, count);
    } else {
        ApplyKeyBehavior(info, event, keyboard, count);
    }
}

void XkbProcessPointerEvent(ProtocolEvent *event, InputDevice *pointer, int count) {
    InputDevice *keyboard = inputInfo.keyboard;
    XkbDeviceInfo *info = keyboard != nullptr ? XkbInfoOf(keyboard) : nullptr;
    if (info == nullptr || info->desc == nullptr) {
        ProcessCorePointerEvent(event, pointer, count);
        return;
    }
    info->shiftKeyCount = 0;
    info->lastPtrEventTime = event->keyButtonPointer.time;
    unsigned changed = 0;
    const std::uint8_t type = event->u.type;
    if (type == ButtonPress) {
        changed = 0x2000;
    } else if (type == ButtonRelease) {
        info->lockedPtrButtons &= static_cast<std::uint8_t>(~(1u << (event->u.detail & 7)));
        changed = 0x2000;
    }
    ProcessCorePointerEvent(event, pointer, count);
    if (pointer->button != nullptr) {
        info->state.ptrButtons = pointer->button->state;
    }
    if (type == ButtonRelease && info->state.latchedMods != 0) {
        XkbLedInfo *led = XkbLookupLedInfo(keyboard, 0x300, 0x400, 0);
        const XkbState old = info->state;
        (void)XkbLatchModifiers(keyboard, 0xff, 0);
        XkbComputeEffectiveState(info);
        const unsigned latchChange = XkbStateChangeMask(&old, &info->state);
        changed |= latchChange;
        if (led != nullptr && (latchChange & led->usedComponents) != 0) {
            XkbEventCause cause{static_cast<std::uint8_t>(event->u.detail & 7), type, 0, 0,
                                nullptr};
            XkbRecomputeIndicators(keyboard, XkbIndicatorsForStateChange(keyboard, changed, false),
                                   true, nullptr, &cause);
        }
        keyboard->key->state =
            static_cast<std::uint16_t>(info->state.lookupMods | ((info->state.group & 3) << 13));
    }
    if (!(info->flags & XKB_STATE_NOTIFY_PENDING) && changed != 0) {
        wire::xkb::StateNotifyEvent sn{};
        sn.keycode = event->u.detail;
        sn.eventType = type;
        sn.changed = static_cast<std::uint16_t>(changed);
        XkbNotifyState(keyboard, &sn);
    }
}

int XkbLatchModifiers(InputDevice *device, unsigned mask, unsigned latches) {
    XkbDeviceInfo *info = XkbInfoOf(device);
    if (info == nullptr || info->desc == nullptr) {
        return 2;
    }
    info->state.latchedMods &= static_cast<std::uint8_t>(~(mask & ~latches));
    // A press without an action breaks the pending latches, as any plain key would.
    XkbAction none{};
    (void)XkbApplyFilters(info, XKB_SYNTHETIC_KEY, &none);
    if ((mask & latches) == 0) {
        return 0;
    }
    if (XkbActionFilter *filter = XkbNextFreeFilter()) {
        // The filter's press and release name modifiers to set and clear; a latch made from
        // outside changes only the latched modifiers, so the caller's pending changes stay.
        const std::uint8_t setMods = info->setMods;
        const std::uint8_t clearMods = info->clearMods;
        XkbAction action{};
        action.type = XKB_SA_LATCH_MODS;
        action.data[1] = static_cast<std::uint8_t>(mask & latches);
        (void)XkbLatchStateFilter(info, filter, XKB_SYNTHETIC_KEY, &action);
        (void)XkbLatchStateFilter(info, filter, XKB_SYNTHETIC_KEY, nullptr);
        info->setMods = setMods;
        info->clearMods = clearMods;
    }
    return 0;
}

int XkbLatchGroup(InputDevice *device, int group) {
    XkbDeviceInfo *info = XkbInfoOf(device);
    if (info == nullptr || info->desc == nullptr) {
        return 2;
    }
    if (XkbActionFilter *filter = XkbNextFreeFilter()) {
        const std::int16_t groupChange = info->groupChange;
        XkbAction action{};
        action.type = XKB_SA_LATCH_GROUP;
        action.data[1] = static_cast<std::uint8_t>(group);
        (void)XkbLatchStateFilter(info, filter, XKB_SYNTHETIC_KEY, &action);
        (void)XkbLatchStateFilter(info, filter, XKB_SYNTHETIC_KEY, nullptr);
        info->groupChange = groupChange;
    }
    return 0;
}

void XkbClearLatchesAndLocks(InputDevice *device, XkbDeviceInfo *info, bool generateEvents,
                             const XkbEventCause *cause) {
    const XkbState old = info->state;
    if (info->state.latchedMods != 0) {
        (void)XkbLatchModifiers(device, 0xff, 0);
    }
    if (info->state.latchedGroup != 0) {
        XkbAction none{};
        (void)XkbApplyFilters(info, XKB_SYNTHETIC_KEY, &none);
    }
    if (info->state.lockedMods != 0) {
        info->state.lockedMods = 0;
    }
    if (info->state.lockedGroup != 0) {
        info->state.lockedGroup = 0;
    }
    XkbComputeEffectiveState(info);
    const unsigned changed = XkbStateChangeMask(&old, &info->state);
    if (device->key != nullptr) {
        device->key->state =
            static_cast<std::uint16_t>(info->state.lookupMods | ((info->state.group & 3) << 13));
    }
    if (generateEvents && changed != 0) {
        wire::xkb::StateNotifyEvent sn{};
        if (cause != nullptr) {
            sn.keycode = cause->keycode;
            sn.eventType = cause->eventType;
            sn.requestMajor = cause->majorCode;
            sn.requestMinor = cause->minorCode;
        }
        sn.changed = static_cast<std::uint16_t>(changed);
        XkbNotifyState(device, &sn);
        const std::uint32_t leds = XkbIndicatorsForStateChange(device, changed, false);
        if (leds != 0) {
            XkbRecomputeIndicators(device, leds, true, nullptr, cause);
        }
    }
}

void XkbMakeRadioGroups(XkbDeviceInfo *info) {
    const XkbKeyboard *d = info->desc;
    if (d == nullptr || d->server == nullptr || d->server->behaviors == nullptr) {
        return;
    }
    int count = 0;
    for (int key = d->minKeyCode; key <= d->maxKeyCode; ++key) {
        const XkbBehavior &b = d->server->behaviors[key];
        if (b.type == 2) {
            count = std::max(count, (b.data & 0x7f) + 1);
        }
    }
    if (count <= info->nRadioGroups) {
        return;
    }
    auto *groups = static_cast<XkbRadioGroup *>(
        ServerAllocZeroed(count * static_cast<long>(sizeof(XkbRadioGroup))));
    if (groups == nullptr) {
        return;
    }
    ServerFree(info->radioGroups);
    info->radioGroups = groups;
    info->nRadioGroups = static_cast<std::uint8_t>(count);
}

void XkbFakePointerMotion(unsigned flags, int x, int y) {
    WindowRecord *under = GetSpriteWindow();
    ScreenRec *screen = under != nullptr ? under->drawable.screen : sprite.hot.pScreen;
    if (screen == nullptr) {
        return;
    }
    int oldX = 0;
    int oldY = 0;
    GetSpritePosition(&oldX, &oldY);
    const int newX = (flags & 0x02) ? x : oldX + x;
    const int newY = (flags & 0x04) ? y : oldY + y;
    const int clampedX = newX < 0 ? 0 : (newX >= screen->width ? screen->width - 1 : newX);
    const int clampedY = newY < 0 ? 0 : (newY >= screen->height ? screen->height - 1 : newY);
    if (screen->SetCursorPosition != nullptr) {
        (void)screen->SetCursorPosition(screen, clampedX, clampedY, true);
    }
}

void XkbStampAtSprite(ProtocolEvent *event) {
    event->keyButtonPointer.time = GetTickCount();
    int x = 0;
    int y = 0;
    GetSpritePosition(&x, &y);
    event->keyButtonPointer.rootX = static_cast<std::int16_t>(x);
    event->keyButtonPointer.rootY = static_cast<std::int16_t>(y);
}

void XkbFakePointerButton(int type, int button) {
    InputDevice *pointer = inputInfo.pointer;
    if (pointer == nullptr) {
        return;
    }
    ProtocolEvent event{};
    event.u.type = static_cast<std::uint8_t>(type);
    // The high nibble carries the count of buttons held after the event, as the Windows side
    // reports it.
    int held = pointer->button != nullptr ? pointer->button->buttonsDown : 0;
    held = type == ButtonPress ? held + 1 : (held > 0 ? held - 1 : 0);
    event.u.detail = static_cast<std::uint8_t>((button & 0x0f) | ((held & 0x0f) << 4));
    XkbStampAtSprite(&event);
    pointer->processInputProc(&event, pointer, 1);
}

int XkbTerminateServerHook(InputDevice *, XkbAction *) {
    RequestServerTermination(0);
    return 0;
}

int XkbSwitchScreenHook(InputDevice *, XkbAction *) {
    return 1;
}
