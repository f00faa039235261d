// The XKB events and who receives them. Each sender fills the common fields, then gives every
// qualifying client whose selection matches its own copy (sequence number, byte order), so
// that no client sees another's swapped fields. Also the interest records, change-set
// sending, the XKB bell and the adjustment of core events per client.
#include "xkb/input/events.h"

#include <cstring>

#include <windows.h>

#include "core/events/events.h"
#include "core/protocol/dispatch.h"
#include "core/windows/window.h"
#include "os/alloc.h"
#include "os/io.h"
#include "xkb/input/actions.h"
#include "xkb/keymap/device.h"
#include "xkb/protocol/extension.h"
#include "xkb/input/indicators.h"
#include "xkb/utils.h"

namespace {

// Whether the client may receive XKB events: connected, set up and XKB initialised.
bool Qualifies(const ClientRec *client) {
    return client != nullptr && !client->clientGone && client->requestVector != InitialVector &&
           (client->xkbClientFlags & XKB_CLIENT_INITIALIZED) != 0;
}

// The common head of every XKB event.
template <typename Event>
void FillHead(Event &e, std::uint8_t xkbType, const InputDevice *device, std::uint32_t time) {
    e.response_type = static_cast<std::uint8_t>(XkbEventBase);
    e.xkbType = xkbType;
    e.time = time;
    e.deviceID = device->id;
}

// Gives the client its copy of the event: its sequence number, its byte order.
template <typename Event> void WriteTo(ClientPtr client, Event copy) {
    copy.sequence = static_cast<std::uint16_t>(client->sequence);
    if (client->swapped) {
        Event::Swap(&copy);
    }
    (void)WriteClientOutput(client, sizeof copy, &copy);
}

// Sends to the interest records whose selection matches.
template <typename Event, typename Matches>
void SendToInterested(InputDevice *device, std::uint8_t xkbType, Event *event, Matches matches) {
    const std::uint32_t time = GetTickCount();
    FillHead(*event, xkbType, device, time);
    for (XkbInterest *i = device->xkbInterest; i != nullptr; i = i->next) {
        if (Qualifies(i->client) && matches(*i)) {
            WriteTo(i->client, *event);
        }
    }
}

XkbDeviceInfo *InfoOf(InputDevice *device) {
    XkbDeviceInfo *info = XkbInfoOf(device);
    return info != nullptr && info->desc != nullptr ? info : nullptr;
}

std::uint16_t CoreState(const XkbState &s) {
    return static_cast<std::uint16_t>(s.lookupMods | ((s.group & 3) << 13));
}

} // namespace

void XkbNotifyNewKeyboard(InputDevice *device, wire::xkb::NewKeyboardNotifyEvent *event) {
    FillHead(*event, XkbNewKeyboardNotifyType, device, GetTickCount());
    const bool keyCodes = (event->changed & 0x01) != 0;
    for (int i = 1; i < ClientHighWater; ++i) {
        ClientPtr client = clients[i];
        if (client == nullptr || client->clientGone || client->requestVector == InitialVector) {
            continue;
        }
        if (client->xkbClientFlags & XKB_CLIENT_INITIALIZED) {
            if (client->newKeyboardNotifyMask & event->changed) {
                WriteTo(client, *event);
            }
            if (keyCodes) {
                client->minKC = event->minKeyCode;
                client->maxKC = event->maxKeyCode;
            }
        } else if (keyCodes) {
            // A client without XKB learns of the new key range through the core events.
            ProtocolEvent core[2]{};
            core[0].u.type = MappingNotify;
            core[0].mappingNotify.request = 1;
            core[0].mappingNotify.firstKeyCode = client->minKC;
            core[0].mappingNotify.count =
                static_cast<std::uint8_t>(client->maxKC - client->minKC + 1);
            core[1].u.type = MappingNotify;
            core[1].mappingNotify.request = 0;
            for (ProtocolEvent &e : core) {
                e.u.sequenceNumber = static_cast<std::uint16_t>(client->sequence);
            }
            WriteEventsToClient(client, 2, core);
        }
    }
}

void XkbNotifyState(InputDevice *device, wire::xkb::StateNotifyEvent *event) {
    XkbDeviceInfo *info = InfoOf(device);
    if (info == nullptr || device->xkbInterest == nullptr) {
        return;
    }
    const XkbState &s = info->state;
    event->mods = s.mods;
    event->baseMods = s.baseMods;
    event->latchedMods = s.latchedMods;
    event->lockedMods = s.lockedMods;
    event->group = s.group;
    event->baseGroup = s.baseGroup;
    event->latchedGroup = s.latchedGroup;
    event->lockedGroup = s.lockedGroup;
    event->compatState = s.compatState;
    event->grabMods = s.grabMods;
    event->compatGrabMods = s.compatGrabMods;
    event->lookupMods = s.lookupMods;
    event->compatLoockupMods = s.compatLookupMods;
    event->ptrBtnState = s.ptrButtons;
    const std::uint16_t changed = event->changed;
    SendToInterested(
        device, XkbStateNotifyType, event,
        [changed](const XkbInterest &i) { return (i.stateNotifyMask & changed) != 0; });
}

void XkbNotifyMap(InputDevice *device, wire::xkb::MapNotifyEvent *event) {
    XkbDeviceInfo *info = InfoOf(device);
    if (info == nullptr) {
        return;
    }
    FillHead(*event, XkbMapNotifyType, device, GetTickCount());
    event->minKeyCode = info->desc->minKeyCode;
    event->maxKeyCode = info->desc->maxKeyCode;
    for (int i = 1; i < ClientHighWater; ++i) {
        ClientPtr client = clients[i];
        if (Qualifies(client) && (client->mapNotifyMask & event->changed) != 0) {
            WriteTo(client, *event);
        }
    }
}

void XkbNotifyControls(InputDevice *device, const XkbControlsNotifyRecord *record) {
    XkbDeviceInfo *info = InfoOf(device);
    if (info == nullptr || device->xkbInterest == nullptr) {
        return;
    }
    wire::xkb::ControlsNotifyEvent event{};
    event.numGroups = info->desc->ctrls != nullptr ? info->desc->ctrls->numGroups : 0;
    event.changedControls = record->changedControls;
    event.enabledControls = info->desc->ctrls != nullptr ? info->desc->ctrls->enabledCtrls : 0;
    event.enabledControlChanges = record->enabledControlChanges;
    event.keycode = record->keycode;
    event.eventType = record->eventType;
    event.requestMajor = record->requestMajor;
    event.requestMinor = record->requestMinor;
    const std::uint32_t changed = record->changedControls;
    SendToInterested(
        device, XkbControlsNotifyType, &event,
        [changed](const XkbInterest &i) { return (i.ctrlsNotifyMask & changed) != 0; });
}

void XkbNotifyControlsChange(InputDevice *device, std::uint32_t changed, std::uint32_t enabled,
                             std::uint32_t enabledChanges, std::uint8_t numGroups,
                             const XkbEventCause *cause) {
    XkbControlsNotifyRecord record{changed, enabled, enabledChanges, numGroups, 0, 0, 0, 0};
    if (cause != nullptr) {
        record.keycode = cause->keycode;
        record.eventType = cause->eventType;
        record.requestMajor = cause->majorCode;
        record.requestMinor = cause->minorCode;
    }
    XkbNotifyControls(device, &record);
}

void XkbNotifyIndicators(InputDevice *device, wire::xkb::IndicatorStateNotifyEvent *event) {
    const std::uint32_t changed = event->stateChanged;
    SendToInterested(device, XkbIndicatorStateNotifyType, event,
                     [changed](const XkbInterest &i) {
                         return (i.iStateNotifyMask & changed) != 0;
                     });
}

void XkbNotifyIndicators(InputDevice *device, wire::xkb::IndicatorMapNotifyEvent *event) {
    const std::uint32_t changed = event->mapChanged;
    SendToInterested(device, XkbIndicatorMapNotifyType, event,
                     [changed](const XkbInterest &i) { return (i.iMapNotifyMask & changed) != 0; });
}

void XkbNotifyAccessX(InputDevice *device, wire::xkb::AccessXNotifyEvent *event) {
    const unsigned detail = event->detailt;
    SendToInterested(device, XkbAccessXNotifyType, event,
                     [detail](const XkbInterest &i) {
                         return detail < 16 && (i.accessXNotifyMask & (1u << detail)) != 0;
                     });
}

void XkbNotifyNames(InputDevice *device, wire::xkb::NamesNotifyEvent *event) {
    const std::uint16_t changed = event->changed;
    SendToInterested(
        device, XkbNamesNotifyType, event,
        [changed](const XkbInterest &i) { return (i.namesNotifyMask & changed) != 0; });
}

void XkbNotifyCompatMap(InputDevice *device, wire::xkb::CompatMapNotifyEvent *event) {
    SendToInterested(device, XkbCompatMapNotifyType, event,
                     [](const XkbInterest &i) { return i.compatNotifyMask != 0; });
}

void XkbNotifyActionMessage(InputDevice *device, wire::xkb::ActionMessageEvent *event) {
    XkbDeviceInfo *info = InfoOf(device);
    if (info == nullptr) {
        return;
    }
    event->mods = info->state.mods;
    event->group = info->state.group;
    SendToInterested(device, XkbActionMessageType, event,
                     [](const XkbInterest &i) { return i.actionMessageMask != 0; });
}

void XkbNotifyExtensionDevice(InputDevice *device, ClientPtr causer,
                              wire::xkb::ExtensionDeviceNotifyEvent *event) {
    constexpr std::uint16_t unsupportedBit = 0x8000;
    FillHead(*event, XkbExtensionDeviceNotifyType, device, GetTickCount());
    for (XkbInterest *i = device->xkbInterest; i != nullptr; i = i->next) {
        if (!Qualifies(i->client) || (i->extDevNotifyMask & event->reason) == 0) {
            continue;
        }
        wire::xkb::ExtensionDeviceNotifyEvent copy = *event;
        if (i->client != causer) {
            copy.reason &= static_cast<std::uint16_t>(~unsupportedBit);
            if ((copy.reason & i->extDevNotifyMask) == 0) {
                continue;
            }
        }
        WriteTo(i->client, copy);
    }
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
    // The number of groups belongs to the groups-wrap control: clients that follow it select
    // that bit, and an event with no bits reaches nobody.
    if (o->groupsWrap != n->groupsWrap || o->numGroups != n->numGroups) {
        changed |= XKB_GROUPS_WRAP_MASK;
    }
    if (KbdFeedbackRec *feedback = device->kbdfeed) {
        feedback->ctrl.autoRepeat = (n->enabledCtrls & XKB_REPEAT_KEYS_MASK) != 0;
        if (feedback->CtrlProc != nullptr && (changed != 0 || force)) {
            feedback->CtrlProc(device, &feedback->ctrl);
        }
    }
    if (changed == 0 || device->xkbInterest == nullptr) {
        return false;
    }
    event->changedControls = changed;
    event->enabledControls = n->enabledCtrls;
    event->enabledControlChanges = o->enabledCtrls ^ n->enabledCtrls;
    event->numGroups = n->numGroups;
    return true;
}

void XkbRingBellAndNotify(bool force, bool eventOnly, InputDevice *keyboard, int percent,
                          void *controls, int bellClass, std::uint32_t name, void *window,
                          ClientPtr) {
    const XkbDeviceInfo *info = XkbInfoOf(keyboard);
    const bool audible = info == nullptr || info->desc == nullptr || info->desc->ctrls == nullptr ||
                         (info->desc->ctrls->enabledCtrls & XKB_AUDIBLE_BELL_MASK) != 0;
    if ((force || audible) && !eventOnly && keyboard->kbdfeed != nullptr &&
        keyboard->kbdfeed->BellProc != nullptr) {
        keyboard->kbdfeed->BellProc(percent, keyboard, controls, bellClass);
    }
    // Only the keyboard feedback's bell (class 0) and a bell feedback's (class 5) have a
    // pitch, duration and id to report; this server's bell feedbacks are keyboard feedbacks.
    if (force || keyboard->xkbInterest == nullptr || controls == nullptr ||
        (bellClass != 0 && bellClass != 5)) {
        return;
    }
    const auto *ctrl = static_cast<const KeyboardControl *>(controls);
    wire::xkb::BellNotifyEvent event{};
    event.bellClass = static_cast<std::uint8_t>(bellClass);
    event.bellID = ctrl->id;
    event.percent = static_cast<std::uint8_t>(percent);
    event.pitch = static_cast<std::uint16_t>(ctrl->bellPitch);
    event.duration = static_cast<std::uint16_t>(ctrl->bellDuration);
    event.name = name;
    event.window = window != nullptr ? static_cast<WindowRecord *>(window)->drawable.id : 0;
    event.eventOnly = eventOnly ? 1 : 0;
    SendToInterested(keyboard, XkbBellNotifyType, &event,
                     [](const XkbInterest &i) { return i.bellNotifyMask != 0; });
}

void XkbSendChanges(InputDevice *device, XkbChangeSet *changes, const XkbEventCause *cause) {
    const XkbEventCause none{};
    const XkbEventCause &c = cause != nullptr ? *cause : none;
    XkbDeviceInfo *info = InfoOf(device);
    if (info == nullptr) {
        return;
    }
    if (changes->stateChanges != 0) {
        wire::xkb::StateNotifyEvent sn{};
        sn.changed = changes->stateChanges;
        sn.keycode = c.keycode;
        sn.eventType = c.eventType;
        sn.requestMajor = c.majorCode;
        sn.requestMinor = c.minorCode;
        XkbNotifyState(device, &sn);
    }
    if (changes->map.changed != 0) {
        const XkbMapChanges &m = changes->map;
        wire::xkb::MapNotifyEvent mn{};
        mn.changed = m.changed;
        mn.firstType = m.firstType;
        mn.nTypes = m.numTypes;
        mn.firstKeySym = m.firstKeySym;
        mn.nKeySyms = m.numKeySyms;
        mn.firstKeyAct = m.firstKeyAct;
        mn.nKeyActs = m.numKeyActs;
        mn.firstKeyBehavior = m.firstKeyBehavior;
        mn.nKeyBehavior = m.numKeyBehaviors;
        mn.firstKeyExplicit = m.firstKeyExplicit;
        mn.nKeyExplicit = m.numKeyExplicit;
        mn.firstModMapKey = m.firstModMapKey;
        mn.nModMapKeys = m.numModMapKeys;
        mn.firstVModMapKey = m.firstVModMapKey;
        mn.nVModMapKeys = m.numVModMapKeys;
        mn.virtualMods = m.vmods;
        XkbNotifyMap(device, &mn);
    }
    if (changes->ctrls.changedCtrls != 0 || changes->ctrls.enabledCtrlsChanges != 0) {
        XkbNotifyControlsChange(device, changes->ctrls.changedCtrls,
                                info->desc->ctrls != nullptr ? info->desc->ctrls->enabledCtrls : 0,
                                changes->ctrls.enabledCtrlsChanges,
                                info->desc->ctrls != nullptr ? info->desc->ctrls->numGroups : 0,
                                &c);
    }
    const XkbLedInfo *led = XkbLookupLedInfo(device, 0x300, 0x400, 0);
    const std::uint32_t ledState = led != nullptr ? led->state : 0;
    if (changes->indicators.mapChanges != 0) {
        wire::xkb::IndicatorMapNotifyEvent in{};
        in.state = ledState;
        in.mapChanged = changes->indicators.mapChanges;
        XkbNotifyIndicators(device, &in);
    }
    if (changes->indicators.stateChanges != 0) {
        wire::xkb::IndicatorStateNotifyEvent in{};
        in.state = ledState;
        in.stateChanged = changes->indicators.stateChanges;
        XkbNotifyIndicators(device, &in);
    }
    if (changes->names.changed != 0) {
        const XkbNameChanges &n = changes->names;
        wire::xkb::NamesNotifyEvent nn{};
        nn.changed = static_cast<std::uint16_t>(n.changed);
        nn.firstType = n.firstType;
        nn.nTypes = n.numTypes;
        nn.firstLevelName = n.firstLevel;
        nn.nLevelNames = n.numLevels;
        nn.nRadioGroups = n.numRg;
        nn.nKeyAliases = n.numAliases;
        nn.changedGroupNames = n.changedGroups;
        nn.changedVirtualMods = n.changedVmods;
        nn.firstKey = n.firstKey;
        nn.nKeys = n.numKeys;
        nn.changedIndicators = n.changedIndicators;
        XkbNotifyNames(device, &nn);
    }
    if (changes->compat.changedGroups != 0 || changes->compat.numSi != 0) {
        wire::xkb::CompatMapNotifyEvent cn{};
        cn.changedGroups = changes->compat.changedGroups;
        cn.firstSI = changes->compat.firstSi;
        cn.nSI = changes->compat.numSi;
        cn.nTotalSI = info->desc->compat != nullptr ? info->desc->compat->numSi : 0;
        XkbNotifyCompatMap(device, &cn);
    }
}

int XkbAdjustEventsForClient(ClientPtr client, int count, ProtocolEvent *events) {
    InputDevice *keyboard = inputInfo.keyboard;
    XkbDeviceInfo *info = keyboard != nullptr ? InfoOf(keyboard) : nullptr;
    if (info == nullptr || count <= 0) {
        return 1;
    }
    const XkbState &s = info->state;
    constexpr std::uint16_t buttons = 0x1f00;
    if (client->xkbClientFlags & XKB_CLIENT_INITIALIZED) {
        const std::uint8_t type = events[0].u.type & 0x7f;
        // While a repeat is split into a release and a press, the release is that repeat's.
        if (xkbLastRepeatEvent != nullptr && type == KeyRelease &&
            events[0].u.detail == xkbLastRepeatEvent->u.detail &&
            (client->xkbClientFlags & XKB_PCF_DETECTABLE_AUTO_REPEAT)) {
            return 0;
        }
        if (keyboard->grab == nullptr || (type != KeyPress && type != KeyRelease)) {
            return 1;
        }
        const std::uint16_t flags = client->xkbClientFlags;
        std::uint16_t state = s.compatGrabMods;
        if (flags & XKB_PCF_GRABS_USE_XKB_STATE) {
            if (flags & XKB_PCF_LOOKUP_STATE_WHEN_GRABBED) {
                state = CoreState(s);
            } else {
                int group = s.baseGroup + s.latchedGroup;
                const XkbControls *c = info->desc->ctrls;
                if (c != nullptr && (group < 0 || group >= (c->numGroups > 0 ? c->numGroups : 1))) {
                    group = XkbAdjustGroup(group, c);
                }
                state = static_cast<std::uint16_t>(s.grabMods | ((group & 3) << 13));
            }
        } else if (flags & XKB_PCF_LOOKUP_STATE_WHEN_GRABBED) {
            state = s.compatLookupMods;
        }
        for (int i = 0; i < count; ++i) {
            std::uint16_t &field = events[i].keyButtonPointer.state;
            field = static_cast<std::uint16_t>((field & buttons) | state);
        }
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        ProtocolEvent &e = events[i];
        switch (e.u.type & 0x7f) {
        case KeyPress:
        case KeyRelease:
        case ButtonPress:
        case ButtonRelease:
        case MotionNotify: {
            std::uint16_t &field = e.keyButtonPointer.state;
            const std::uint16_t rest = field & static_cast<std::uint16_t>(~buttons);
            const std::uint8_t mods = rest == CoreState(s) ? s.compatLookupMods : s.compatGrabMods;
            field = static_cast<std::uint16_t>((field & buttons) | mods);
            break;
        }
        case EnterNotify:
        case LeaveNotify: {
            std::uint16_t &field = e.enterLeave.state;
            field = static_cast<std::uint16_t>((field & buttons) | s.compatGrabMods);
            break;
        }
        default:
            break;
        }
    }
    return 1;
}

XkbInterest *XkbFindInterest(InputDevice *device, ClientPtr client) {
    for (XkbInterest *i = device->xkbInterest; i != nullptr; i = i->next) {
        if (i->client == client) {
            return i;
        }
    }
    return nullptr;
}

XkbInterest *XkbAddInterest(InputDevice *device, ClientPtr client, XID id) {
    if (XkbInterest *existing = XkbFindInterest(device, client)) {
        return existing->resource == id ? existing : nullptr;
    }
    auto *interest = static_cast<XkbInterest *>(ServerAllocZeroed(sizeof(XkbInterest)));
    if (interest == nullptr) {
        return nullptr;
    }
    interest->device = device;
    interest->client = client;
    interest->resource = id;
    interest->next = device->xkbInterest;
    device->xkbInterest = interest;
    return interest;
}

bool RemoveResourceClient(InputDevice *device, XID id) {
    for (XkbInterest **link = &device->xkbInterest; *link != nullptr; link = &(*link)->next) {
        XkbInterest *interest = *link;
        if (interest->resource != id) {
            continue;
        }
        *link = interest->next;
        const std::uint32_t autoCtrls = interest->autoCtrls;
        const std::uint32_t autoValues = interest->autoCtrlsValues;
        ClientPtr client = interest->client;
        ServerFree(interest);
        XkbDeviceInfo *info = InfoOf(device);
        if (autoCtrls != 0 && info != nullptr && info->desc->ctrls != nullptr) {
            XkbChangeSet changes{};
            const XkbEventCause cause{0, 0, static_cast<std::uint8_t>(XkbReqCode), 21, client};
            (void)XkbChangeEnabledControls(info, autoCtrls, autoValues, &changes, &cause);
        }
        return true;
    }
    return false;
}

void XkbRemoveDeviceInterests(InputDevice *device) {
    XkbInterest *interest = device->xkbInterest;
    device->xkbInterest = nullptr;
    while (interest != nullptr) {
        XkbInterest *next = interest->next;
        ServerFree(interest);
        interest = next;
    }
}
