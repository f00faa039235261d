#include "xkb/protocol/requests.h"

#include <cstdint>
#include <cstring>

#include "core/protocol/byte_order.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "core/resources/atom.h"
#include "core/resources/resource.h"
#include "os/io.h"
#include "os/log.h"
#include "xkb/input/accessx.h"
#include "xkb/input/actions.h"
#include "xkb/keymap/device.h"
#include "xkb/input/events.h"
#include "xkb/protocol/extension.h"
#include "xkb/input/indicators.h"
#include "xkb/init.h"
#include "xkb/protocol/request_handlers.h"
#include "xkb/protocol/request_io.h"
#include "wire/xkb.h"
#include "xkb/utils.h"

int XkbErrorBase = 0;

namespace {

using namespace xkb_io;

constexpr std::uint16_t kServerMajor = 1;
constexpr std::uint16_t kServerMinor = 0;
constexpr std::uint32_t kAllControls = 0xf8001fff;
constexpr std::uint32_t kAllBooleanControls = 0x1fff;
constexpr std::uint16_t kAllAccessXOptions = 0x0fff;
constexpr std::uint32_t kInternalMods = 1u << 28;
constexpr std::uint32_t kIgnoreLockMods = 1u << 29;
constexpr std::uint32_t kGroupsWrap = XKB_GROUPS_WRAP_MASK;
constexpr std::uint16_t kStickyKeysOptions = 0x00c0;
constexpr std::uint16_t kFeedbackOptions = 0x0f3f;

// UseExtension.

int ProcXkbUseExtension(ClientPtr client) {
    if (!HasExactLength<wire::xkb::UseExtensionRequest>(client)) {
        return BadLength;
    }
    const auto req = ReadRequest<wire::xkb::UseExtensionRequest>(client);
    const bool supported = req.wantedMajor == 1 || (req.wantedMajor == 0 && req.wantedMinor == 65);
    if (supported && !Accepted(client)) {
        client->xkbClientFlags = XKB_CLIENT_INITIALIZED;
        client->vMajor = req.wantedMajor;
        client->vMinor = req.wantedMinor;
    } else if ((XkbDebugFlags & 0x1) != 0) {
        LogPrintf("Rejecting client %d (0x%x) (wants %d.%02d, have %d.%02d)\n", client->index,
                  static_cast<unsigned>(client->clientAsMask), req.wantedMajor, req.wantedMinor,
                  kServerMajor, kServerMinor);
    }
    wire::xkb::UseExtensionReply reply;
    BeginXkbReply(&reply, client);
    reply.supported = supported ? 1 : 0;
    reply.serverMajor = kServerMajor;
    reply.serverMinor = kServerMinor;
    WriteFixedReply(client, &reply);
    return client->noClientException;
}

// SelectEvents.

// Where a selection is kept: the event's index is its bit in affectWhich.
struct DetailSlot {
    int width; // bytes of each of affect and values: 1, 2 or 4
    std::uint32_t legal;
};
constexpr int kLastEventIndex = 11;
constexpr DetailSlot kDetailSlots[kLastEventIndex + 1] = {
    {2, 0x0007    },
    {2, 0xffff    },
    {2, 0x3fff    },
    {4, 0xf8001fff},
    {4, 0xffffffff},
    {4, 0xffffffff},
    {2, 0x3fff    },
    {1, 0x03      },
    {1, 0x01      },
    {1, 0x01      },
    {2, 0x000f    },
    {2, 0x801f    },
};
constexpr unsigned kMapNotifyIndex = 1;

// Bytes of the (affect, values) pair as sent: 8-bit pairs carry 2 bytes of padding.
std::uint64_t PairBytes(const DetailSlot &slot) {
    return slot.width == 1 ? 4 : 2 * static_cast<std::uint64_t>(slot.width);
}

BoundedReader DetailList(ClientPtr client) {
    const std::uint64_t total = static_cast<std::uint64_t>(RequestLength(client)) * 4;
    return BoundedReader(client->requestBuffer + sizeof(wire::xkb::SelectEventsRequest),
                         total - sizeof(wire::xkb::SelectEventsRequest));
}

std::uint32_t ReadWidth(const std::uint8_t *p, int width) {
    switch (width) {
    case 1:
        return *p;
    case 2: {
        std::uint16_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    default: {
        std::uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    }
}

// The kept mask of a selection, widened to 32 bits.
std::uint32_t KeptMask(ClientPtr client, const XkbInterest *interest, unsigned index) {
    switch (index) {
    case 0:
        return client->newKeyboardNotifyMask;
    case 2:
        return interest->stateNotifyMask;
    case 3:
        return interest->ctrlsNotifyMask;
    case 4:
        return interest->iStateNotifyMask;
    case 5:
        return interest->iMapNotifyMask;
    case 6:
        return interest->namesNotifyMask;
    case 7:
        return interest->compatNotifyMask;
    case 8:
        return interest->bellNotifyMask;
    case 9:
        return interest->actionMessageMask;
    case 10:
        return interest->accessXNotifyMask;
    default:
        return interest->extDevNotifyMask;
    }
}

void SetKeptMask(ClientPtr client, XkbInterest *interest, unsigned index, std::uint32_t mask) {
    switch (index) {
    case 0:
        client->newKeyboardNotifyMask = static_cast<std::uint16_t>(mask);
        break;
    case 2:
        interest->stateNotifyMask = static_cast<std::uint16_t>(mask);
        break;
    case 3:
        interest->ctrlsNotifyMask = mask;
        break;
    case 4:
        interest->iStateNotifyMask = mask;
        break;
    case 5:
        interest->iMapNotifyMask = mask;
        break;
    case 6:
        interest->namesNotifyMask = static_cast<std::uint16_t>(mask);
        break;
    case 7:
        interest->compatNotifyMask = static_cast<std::uint8_t>(mask);
        break;
    case 8:
        interest->bellNotifyMask = static_cast<std::uint8_t>(mask);
        break;
    case 9:
        interest->actionMessageMask = static_cast<std::uint8_t>(mask);
        break;
    case 10:
        interest->accessXNotifyMask = static_cast<std::uint16_t>(mask);
        break;
    default:
        interest->extDevNotifyMask = static_cast<std::uint16_t>(mask);
        break;
    }
}

std::uint32_t AllOnes(int width) {
    return width == 4 ? 0xffffffffu : (1u << (8 * width)) - 1;
}

int ExtraData(std::uint64_t left) {
    LogPrintf("Extra data (%d bytes) after SelectEvents\n", static_cast<int>(left));
    return BadLength;
}

// The client's interest record on the device, made (with its resource) when missing.
XkbInterest *InterestOf(ClientPtr client, InputDevice *device) {
    if (XkbInterest *interest = XkbFindInterest(device, client); interest != nullptr) {
        return interest;
    }
    const XID id = FakeClientID(client->index);
    if (!AddResource(id, RTXkbClient, device)) {
        return nullptr;
    }
    XkbInterest *interest = XkbAddInterest(device, client, id);
    if (interest == nullptr) {
        FreeResource(id, RT_NONE);
    }
    return interest;
}

int ProcXkbSelectEvents(ClientPtr client) {
    wire::xkb::SelectEventsRequest req;
    InputDevice *device = nullptr;
    if (const int status =
            StartDeviceRequest<FixedPart::kAtLeast>(client, &req, &device, XkbLookupDevice);
        status != Success) {
        return status;
    }
    if ((req.affectWhich & (1u << kMapNotifyIndex)) != 0 && req.affectMap != 0) {
        client->mapNotifyMask = static_cast<std::uint16_t>(
            (client->mapNotifyMask & ~req.affectMap) | (req.affectMap & req.map));
    }
    XkbInterest *interest = InterestOf(client, device);
    if (interest == nullptr) {
        return BadAlloc;
    }
    BoundedReader list = DetailList(client);
    const unsigned which = req.affectWhich & ~(1u << kMapNotifyIndex);
    for (unsigned index = 0; index < 16; ++index) {
        const unsigned bit = 1u << index;
        if ((which & bit) == 0) {
            continue;
        }
        if (index > kLastEventIndex) {
            return Fail(client, BadValue, Packed(0x21, bit));
        }
        const DetailSlot &slot = kDetailSlots[index];
        if ((req.clear & bit) != 0) {
            SetKeptMask(client, interest, index, 0);
            continue;
        }
        if ((req.selectAll & bit) != 0) {
            SetKeptMask(client, interest, index, AllOnes(slot.width));
            continue;
        }
        const std::uint8_t *pair = list.Take(PairBytes(slot));
        if (pair == nullptr) {
            return BadLength;
        }
        const std::uint32_t affect = ReadWidth(pair, slot.width);
        const std::uint32_t values = ReadWidth(pair + slot.width, slot.width);
        if ((values & ~affect) != 0) {
            return Fail(client, BadMatch, Packed(index, values & ~affect));
        }
        if ((affect & ~slot.legal) != 0) {
            return Fail(client, BadValue, Packed(index, affect & ~slot.legal));
        }
        const std::uint32_t kept = KeptMask(client, interest, index);
        SetKeptMask(client, interest, index, (kept & ~affect) | (affect & values));
    }
    if (list.Left() > 2) {
        return ExtraData(list.Left());
    }
    return client->noClientException;
}

// The detail list of a client of the other byte order, swapped in place in the same walk.
int SwapSelectEventsDetails(ClientPtr client, const wire::xkb::SelectEventsRequest &req) {
    const unsigned which = req.affectWhich & ~(1u << kMapNotifyIndex);
    if (which == 0) {
        return Success;
    }
    BoundedReader list = DetailList(client);
    for (unsigned index = 0; index < 16; ++index) {
        const unsigned bit = 1u << index;
        if ((which & bit) == 0 || ((req.clear | req.selectAll) & bit) != 0) {
            continue;
        }
        if (index > kLastEventIndex) {
            return Fail(client, BadValue, Packed(0x01, bit));
        }
        const DetailSlot &slot = kDetailSlots[index];
        std::uint8_t *pair = list.Take(PairBytes(slot));
        if (pair == nullptr) {
            return BadLength;
        }
        if (slot.width == 2) {
            SwapCard16At(pair);
            SwapCard16At(pair + 2);
        } else if (slot.width == 4) {
            SwapCard32At(pair);
            SwapCard32At(pair + 4);
        }
    }
    if (list.Left() > 2) {
        return ExtraData(list.Left());
    }
    return Success;
}

// PerClientFlags.

constexpr std::uint32_t kAllPerClientFlags = 0x1f;
constexpr std::uint32_t kAutoResetControls = 0x04;

int ProcXkbPerClientFlags(ClientPtr client) {
    wire::xkb::PerClientFlagsRequest req;
    InputDevice *device = nullptr;
    if (const int status = StartKeyboardRequest(client, &req, &device); status != Success) {
        return status;
    }
    if ((req.change & ~kAllPerClientFlags) != 0) {
        return Fail(client, BadValue, Packed(0x01, req.change & ~kAllPerClientFlags));
    }
    if ((req.value & ~req.change) != 0) {
        return Fail(client, BadMatch, Packed(0x02, req.value & ~req.change));
    }
    XkbInterest *interest = XkbFindInterest(device, client);
    if (req.change != 0) {
        client->xkbClientFlags =
            static_cast<std::uint16_t>((client->xkbClientFlags & ~req.change) | req.value);
    }
    if ((req.change & kAutoResetControls) != 0) {
        if ((req.value & kAutoResetControls) != 0) {
            if (interest == nullptr) {
                interest = InterestOf(client, device);
                if (interest == nullptr) {
                    return BadAlloc;
                }
            }
            if ((req.ctrlsToChange & ~kAllBooleanControls) != 0) {
                return Fail(client, BadValue,
                            Packed(0x03, req.ctrlsToChange & ~kAllBooleanControls));
            }
            if ((req.autoCtrls & ~req.ctrlsToChange) != 0) {
                return Fail(client, BadMatch, Packed(0x04, req.autoCtrls & ~req.ctrlsToChange));
            }
            if ((req.autoCtrlsValues & ~req.autoCtrls) != 0) {
                return Fail(client, BadMatch, Packed(0x05, req.autoCtrlsValues & ~req.autoCtrls));
            }
            interest->autoCtrls =
                (interest->autoCtrls & ~req.ctrlsToChange) | (req.ctrlsToChange & req.autoCtrls);
            interest->autoCtrlsValues = (interest->autoCtrlsValues & ~req.ctrlsToChange) |
                                        (req.ctrlsToChange & req.autoCtrlsValues);
        } else if (interest != nullptr) {
            interest->autoCtrls = 0;
            interest->autoCtrlsValues = 0;
        }
    }
    wire::xkb::PerClientFlagsReply reply;
    BeginXkbReply(&reply, client);
    reply.deviceID = static_cast<std::uint8_t>(device->id);
    reply.supported = kAllPerClientFlags;
    reply.value = client->xkbClientFlags & kAllPerClientFlags;
    reply.autoCtrls = interest != nullptr ? interest->autoCtrls : 0;
    reply.autoCtrlsValues = interest != nullptr ? interest->autoCtrlsValues : 0;
    WriteFixedReply(client, &reply);
    return client->noClientException;
}

// Bell.

constexpr std::uint16_t kDefaultBellClass = 0x300;
constexpr std::uint16_t kDefaultBellId = 0x400;
constexpr std::uint16_t kKeyboardFeedbackClass = 0;
constexpr std::uint16_t kBellFeedbackClass = 5;

int ProcXkbBell(ClientPtr client) {
    wire::xkb::BellRequest req;
    InputDevice *device = nullptr;
    if (const int status = StartDeviceRequest(client, &req, &device, XkbLookupBellDevice);
        status != Success) {
        return status;
    }
    if (req.name != 0 && !ValidAtom(req.name)) {
        return Fail(client, BadAtom, req.name);
    }
    if (req.forceSound != 0 && req.eventOnly != 0) {
        return Fail(client, BadMatch, Packed(0x01, req.forceSound, req.eventOnly));
    }
    if (req.percent < -100 || req.percent > 100) {
        return Fail(client, BadValue, Packed(0x02, static_cast<std::uint32_t>(req.percent)));
    }
    if (req.duration < -1) {
        return Fail(client, BadValue, Packed(0x03, static_cast<std::uint32_t>(req.duration)));
    }
    if (req.pitch < -1) {
        return Fail(client, BadValue, Packed(0x04, static_cast<std::uint32_t>(req.pitch)));
    }
    unsigned bellClass = req.bellClass;
    if (bellClass == kDefaultBellClass) {
        bellClass = device->kbdfeed != nullptr ? kKeyboardFeedbackClass : kBellFeedbackClass;
    }
    KbdFeedbackRec *feedback = nullptr;
    if (bellClass == kKeyboardFeedbackClass) {
        for (feedback = device->kbdfeed; feedback != nullptr; feedback = feedback->next) {
            if (req.bellID == kDefaultBellId || feedback->ctrl.id == req.bellID) {
                break;
            }
        }
        if (feedback == nullptr) {
            return Fail(client, BadValue, Packed(0x05, req.bellID));
        }
    } else if (bellClass == kBellFeedbackClass) {
        // Devices here carry no separate bell feedbacks.
        return Fail(client, BadValue, Packed(0x06, req.bellID));
    } else {
        return Fail(client, BadValue, Packed(0x07, bellClass));
    }
    void *window = nullptr;
    if (req.window != 0) {
        window = LookupIDByType(req.window, RT_WINDOW);
        if (window == nullptr) {
            return Fail(client, BadValue, req.window);
        }
    }
    KeyboardControl &control = feedback->ctrl;
    const int oldPitch = control.bellPitch;
    const int oldDuration = control.bellDuration;
    if (req.pitch != 0) {
        control.bellPitch = req.pitch == -1 ? defaultKeyboardControl.bellPitch : req.pitch;
    }
    if (req.duration != 0) {
        control.bellDuration =
            req.duration == -1 ? defaultKeyboardControl.bellDuration : req.duration;
    }
    const int base = control.bell;
    const int percent = req.percent < 0 ? base + base * req.percent / 100
                                        : base - base * req.percent / 100 + req.percent;
    XkbRingBellAndNotify(req.forceSound != 0, req.eventOnly != 0, device, percent, &control,
                         static_cast<int>(bellClass), req.name, window, client);
    control.bellPitch = oldPitch;
    control.bellDuration = oldDuration;
    return Success;
}

// GetState.

int ProcXkbGetState(ClientPtr client) {
    wire::xkb::GetStateRequest req;
    InputDevice *device = nullptr;
    if (const int status = StartKeyboardRequest(client, &req, &device); status != Success) {
        return status;
    }
    const XkbState &state = XkbInfoOf(device)->state;
    wire::xkb::GetStateReply reply;
    BeginXkbReply(&reply, client);
    reply.deviceID = static_cast<std::uint8_t>(device->id);
    reply.mods = static_cast<std::uint8_t>(device->key->state & 0xff);
    reply.baseMods = state.baseMods;
    reply.latchedMods = state.latchedMods;
    reply.lockedMods = state.lockedMods;
    reply.group = state.group;
    reply.lockedGroup = state.lockedGroup;
    reply.baseGroup = state.baseGroup;
    reply.latchedGroup = state.latchedGroup;
    reply.compatState = state.compatState;
    reply.grabMods = state.grabMods;
    reply.compatGrabMods = state.compatGrabMods;
    reply.lookupMods = state.lookupMods;
    reply.compatLookupMods = state.compatLookupMods;
    reply.ptrBtnState = state.ptrButtons;
    WriteFixedReply(client, &reply);
    return client->noClientException;
}

// LatchLockState.

int ProcXkbLatchLockState(ClientPtr client) {
    wire::xkb::LatchLockStateRequest req;
    InputDevice *device = nullptr;
    if (const int status = StartKeyboardRequest(client, &req, &device); status != Success) {
        return status;
    }
    if ((req.modLocks & ~req.affectModLocks) != 0) {
        return Fail(client, BadMatch, Packed(0x01, req.modLocks & ~req.affectModLocks));
    }
    // xkb.xml leaves the modLatches byte, the one after affectModLatches, unnamed.
    const std::uint8_t modLatches = req.pad0[0];
    if ((modLatches & ~req.affectModLatches) != 0) {
        return Fail(client, BadMatch, Packed(0x01, modLatches & ~req.affectModLatches));
    }
    XkbDeviceInfo *info = XkbInfoOf(device);
    const XkbState oldState = info->state;
    info->state.lockedMods = static_cast<std::uint8_t>(
        (info->state.lockedMods & ~req.affectModLocks) | (req.affectModLocks & req.modLocks));
    if (req.lockGroup != 0) {
        info->state.lockedGroup = req.groupLock;
    }
    if (req.affectModLatches != 0) {
        if (const int status = XkbLatchModifiers(device, req.affectModLatches, modLatches);
            status != Success) {
            return status;
        }
    }
    if (req.latchGroup != 0) {
        if (const int status = XkbLatchGroup(device, static_cast<std::int16_t>(req.groupLatch));
            status != Success) {
            return status;
        }
    }
    XkbComputeEffectiveState(info);
    device->key->state =
        static_cast<std::uint16_t>(info->state.lookupMods | ((info->state.group & 0x3) << 13));
    const unsigned changed = XkbStateChangeMask(&oldState, &info->state);
    if (changed != 0) {
        wire::xkb::StateNotifyEvent event{};
        event.keycode = 0;
        event.eventType = 0;
        event.requestMajor = static_cast<std::uint8_t>(XkbReqCode);
        event.requestMinor = wire::xkb::LatchLockStateRequest::kMinor;
        event.changed = static_cast<std::uint16_t>(changed);
        XkbNotifyState(device, &event);
        const std::uint32_t leds = XkbIndicatorsForStateChange(device, changed, false);
        if (leds != 0) {
            const XkbEventCause cause{0, 0, static_cast<std::uint8_t>(XkbReqCode),
                                      wire::xkb::LatchLockStateRequest::kMinor, client};
            XkbRecomputeIndicators(device, leds, true, nullptr, &cause);
        }
    }
    return client->noClientException;
}

// GetControls.

int ProcXkbGetControls(ClientPtr client) {
    wire::xkb::GetControlsRequest req;
    InputDevice *device = nullptr;
    if (const int status = StartKeyboardRequest(client, &req, &device); status != Success) {
        return status;
    }
    const XkbControls &c = *XkbInfoOf(device)->desc->ctrls;
    wire::xkb::GetControlsReply reply;
    BeginXkbReply(&reply, client);
    reply.deviceID = static_cast<std::uint8_t>(device->id);
    reply.mouseKeysDfltBtn = c.mkDfltBtn;
    reply.numGroups = c.numGroups;
    reply.groupsWrap = c.groupsWrap;
    reply.internalModsMask = c.internal.mask;
    reply.ignoreLockModsMask = c.ignoreLock.mask;
    reply.internalModsRealMods = c.internal.realMods;
    reply.ignoreLockModsRealMods = c.ignoreLock.realMods;
    reply.internalModsVmods = c.internal.vmods;
    reply.ignoreLockModsVmods = c.ignoreLock.vmods;
    reply.repeatDelay = c.repeatDelay;
    reply.repeatInterval = c.repeatInterval;
    reply.slowKeysDelay = c.slowKeysDelay;
    reply.debounceDelay = c.debounceDelay;
    reply.mouseKeysDelay = c.mkDelay;
    reply.mouseKeysInterval = c.mkInterval;
    reply.mouseKeysTimeToMax = c.mkTimeToMax;
    reply.mouseKeysMaxSpeed = c.mkMaxSpeed;
    reply.mouseKeysCurve = c.mkCurve;
    reply.accessXOption = c.axOptions;
    reply.accessXTimeout = c.axTimeout;
    reply.accessXTimeoutOptionsMask = c.axtOptsMask;
    reply.accessXTimeoutOptionsValues = c.axtOptsValues;
    reply.accessXTimeoutMask = c.axtCtrlsMask;
    reply.accessXTimeoutValues = c.axtCtrlsValues;
    reply.enabledControls = c.enabledCtrls;
    std::memcpy(reply.perKeyRepeat, c.perKeyRepeat, sizeof reply.perKeyRepeat);
    WriteFixedReply(client, &reply);
    return client->noClientException;
}

// Which bits a request changes and the values it gives them.
struct AffectedBits {
    unsigned affect;
    unsigned values;
};

// A modifier set of the controls changed in its real and virtual bits. A value outside its
// affect mask is the BadMatch with detail (real) or detail + 1 (virtual).
int ChangeModifiers(ClientPtr client, const XkbKeyboard *desc, XkbModifiers *mods,
                    AffectedBits real, AffectedBits virtualMods, unsigned detail) {
    if ((real.values & ~real.affect) != 0) {
        return Fail(client, BadMatch, Packed(detail, real.values & ~real.affect));
    }
    if ((virtualMods.values & ~virtualMods.affect) != 0) {
        return Fail(client, BadMatch, Packed(detail + 1, virtualMods.values & ~virtualMods.affect));
    }
    mods->realMods =
        static_cast<std::uint8_t>((mods->realMods & ~real.affect) | (real.affect & real.values));
    mods->vmods = static_cast<std::uint16_t>((mods->vmods & ~virtualMods.affect) |
                                             (virtualMods.affect & virtualMods.values));
    mods->mask =
        static_cast<std::uint8_t>(mods->realMods | XkbMaskForVirtualMods(desc, mods->vmods));
    return Success;
}

// SetControls: the checks in order, each building into a copy; the first failure returns with
// nothing changed.
int CheckControls(ClientPtr client, const wire::xkb::SetControlsRequest &req, const XkbKeyboard *desc,
                  XkbControls *next) {
    const std::uint32_t change = req.changeControls;
    if ((change & ~kAllControls) != 0) {
        return Fail(client, BadValue, Packed(0x01, change & ~kAllControls));
    }
    if ((change & kInternalMods) != 0) {
        if (const int status = ChangeModifiers(
                client, desc, &next->internal, {req.affectInternalRealMods, req.internalRealMods},
                {req.affectInternalVirtualMods, req.internalVirtualMods}, 0x02);
            status != Success) {
            return status;
        }
    }
    if ((change & kIgnoreLockMods) != 0) {
        if (const int status =
                ChangeModifiers(client, desc, &next->ignoreLock,
                                {req.affectIgnoreLockRealMods, req.ignoreLockRealMods},
                                {req.affectIgnoreLockVirtualMods, req.ignoreLockVirtualMods}, 0x04);
            status != Success) {
            return status;
        }
    }
    if ((req.enabledControls & ~req.affectEnabledControls) != 0) {
        return Fail(client, BadMatch,
                    Packed(0x06, req.enabledControls & ~req.affectEnabledControls));
    }
    if (req.affectEnabledControls != 0) {
        if ((req.affectEnabledControls & ~kAllBooleanControls) != 0) {
            return Fail(client, BadValue,
                        Packed(0x07, req.affectEnabledControls & ~kAllBooleanControls));
        }
        next->enabledCtrls = (next->enabledCtrls & ~req.affectEnabledControls) |
                             (req.affectEnabledControls & req.enabledControls);
    }
    if ((change & XKB_REPEAT_KEYS_MASK) != 0) {
        if (req.repeatDelay == 0 || req.repeatInterval == 0) {
            return Fail(client, BadValue, Packed(0x08, req.repeatDelay, req.repeatInterval));
        }
        next->repeatDelay = req.repeatDelay;
        next->repeatInterval = req.repeatInterval;
    }
    if ((change & XKB_SLOW_KEYS_MASK) != 0) {
        if (req.slowKeysDelay == 0) {
            return Fail(client, BadValue, Packed(0x09, req.slowKeysDelay));
        }
        next->slowKeysDelay = req.slowKeysDelay;
    }
    if ((change & XKB_BOUNCE_KEYS_MASK) != 0) {
        if (req.debounceDelay == 0) {
            return Fail(client, BadValue, Packed(0x0A, req.debounceDelay));
        }
        next->debounceDelay = req.debounceDelay;
    }
    if ((change & XKB_MOUSE_KEYS_MASK) != 0) {
        if (req.mouseKeysDfltBtn > 4) {
            return Fail(client, BadValue, Packed(0x0B, req.mouseKeysDfltBtn));
        }
        next->mkDfltBtn = req.mouseKeysDfltBtn;
    }
    if ((change & XKB_MOUSE_KEYS_ACCEL_MASK) != 0) {
        if (req.mouseKeysDelay == 0 || req.mouseKeysInterval == 0 || req.mouseKeysTimeToMax == 0 ||
            req.mouseKeysMaxSpeed == 0 || req.mouseKeysCurve < -1000) {
            return Fail(client, BadValue, Packed(0x0C, 0));
        }
        next->mkDelay = req.mouseKeysDelay;
        next->mkInterval = req.mouseKeysInterval;
        next->mkTimeToMax = req.mouseKeysTimeToMax;
        next->mkMaxSpeed = req.mouseKeysMaxSpeed;
        next->mkCurve = req.mouseKeysCurve;
    }
    if ((change & kGroupsWrap) != 0) {
        const unsigned action = req.groupsWrap & 0xc0;
        if (action == 0xc0) {
            return Fail(client, BadValue, Packed(0x0E, 0xc0));
        }
        const unsigned target = (req.groupsWrap >> 4) & 0x3;
        if (action == 0x80 && target >= next->numGroups) {
            return Fail(client, BadValue, Packed(0x0D, next->numGroups, target));
        }
        next->groupsWrap = req.groupsWrap;
    }
    if ((req.accessXOptions & ~kAllAccessXOptions) != 0) {
        return Fail(client, BadValue, Packed(0x0F, req.accessXOptions & ~kAllAccessXOptions));
    }
    if ((change & XKB_ACCESSX_KEYS_MASK) != 0) {
        next->axOptions = req.accessXOptions;
    } else {
        if ((change & XKB_STICKY_KEYS_MASK) != 0) {
            next->axOptions = static_cast<std::uint16_t>((next->axOptions & ~kStickyKeysOptions) |
                                                         (req.accessXOptions & kStickyKeysOptions));
        }
        if ((change & XKB_ACCESSX_FEEDBACK_MASK) != 0) {
            next->axOptions = static_cast<std::uint16_t>((next->axOptions & ~kFeedbackOptions) |
                                                         (req.accessXOptions & kFeedbackOptions));
        }
    }
    if ((change & XKB_ACCESSX_TIMEOUT_MASK) != 0) {
        if (req.accessXTimeout == 0) {
            return Fail(client, BadValue, Packed(0x10, req.accessXTimeout));
        }
        if ((req.accessXTimeoutValues & ~req.accessXTimeoutMask) != 0) {
            return Fail(client, BadMatch,
                        Packed(0x11, req.accessXTimeoutValues & ~req.accessXTimeoutMask));
        }
        if ((req.accessXTimeoutMask & ~kAllBooleanControls) != 0) {
            return Fail(client, BadValue,
                        Packed(0x12, req.accessXTimeoutMask & ~kAllBooleanControls));
        }
        if ((req.accessXTimeoutOptionsValues & ~req.accessXTimeoutOptionsMask) != 0) {
            return Fail(client, BadMatch,
                        Packed(0x13, static_cast<unsigned>(req.accessXTimeoutOptionsValues &
                                                           ~req.accessXTimeoutOptionsMask)));
        }
        if ((req.accessXTimeoutOptionsMask & ~kAllAccessXOptions) != 0) {
            return Fail(client, BadValue,
                        Packed(0x14, static_cast<unsigned>(req.accessXTimeoutOptionsMask &
                                                           ~kAllAccessXOptions)));
        }
        next->axTimeout = req.accessXTimeout;
        next->axtCtrlsMask = req.accessXTimeoutMask;
        next->axtCtrlsValues = req.accessXTimeoutValues & req.accessXTimeoutMask;
        next->axtOptsMask = req.accessXTimeoutOptionsMask;
        next->axtOptsValues = static_cast<std::uint16_t>(req.accessXTimeoutOptionsValues &
                                                         req.accessXTimeoutOptionsMask);
    }
    if ((change & XKB_PER_KEY_REPEAT_MASK) != 0) {
        std::memcpy(next->perKeyRepeat, req.perKeyRepeat, sizeof next->perKeyRepeat);
    }
    return Success;
}

int ProcXkbSetControls(ClientPtr client) {
    wire::xkb::SetControlsRequest req;
    InputDevice *device = nullptr;
    if (const int status = StartKeyboardRequest(client, &req, &device); status != Success) {
        return status;
    }
    XkbDeviceInfo *info = XkbInfoOf(device);
    XkbControls *controls = info->desc->ctrls;
    XkbControls next = *controls;
    if (const int status = CheckControls(client, req, info->desc, &next); status != Success) {
        return status;
    }
    const XkbControls old = *controls;
    *controls = next;
    if ((req.changeControls & XKB_MOUSE_KEYS_ACCEL_MASK) != 0) {
        XkbComputeMouseKeysCurve(info);
    }
    XkbControlsChangedHook(device, &old, controls);
    const XkbEventCause cause{0, 0, static_cast<std::uint8_t>(XkbReqCode), wire::xkb::SetControlsRequest::kMinor, client};
    XkbControlsNotifyRecord event{};
    if (XkbControlsChanges(device, &old, controls, &event, false)) {
        event.keycode = 0;
        event.eventType = 0;
        event.requestMajor = static_cast<std::uint8_t>(XkbReqCode);
        event.requestMinor = wire::xkb::SetControlsRequest::kMinor;
        XkbNotifyControls(device, &event);
    }
    if (XkbLedInfo *led = XkbLookupLedInfo(device, 0x300, 0x400, 0); led != nullptr) {
        XkbRecomputeIndicators(device, led->usesControls, false, nullptr, &cause);
    }
    if ((old.enabledCtrls & XKB_STICKY_KEYS_MASK) != 0 &&
        (controls->enabledCtrls & XKB_STICKY_KEYS_MASK) == 0) {
        XkbClearLatchesAndLocks(device, info, true, &cause);
    }
    return client->noClientException;
}

// Swappers for clients of the other byte order: each swaps its request's fields in place (the
// length field is swapped already) and runs the handler.

int SProcXkbUseExtension(ClientPtr client) {
    return SwapFixedPartAndRun<wire::xkb::UseExtensionRequest, ProcXkbUseExtension>(client);
}

int SProcXkbSelectEvents(ClientPtr client) {
    if (!HasMinimumLength<wire::xkb::SelectEventsRequest>(client)) {
        return BadLength;
    }
    auto *req = reinterpret_cast<wire::xkb::SelectEventsRequest *>(client->requestBuffer);
    for (std::uint16_t *field : {&req->deviceSpec, &req->affectWhich, &req->clear, &req->selectAll,
                                 &req->affectMap, &req->map}) {
        Swap(field);
    }
    if (const int status = SwapSelectEventsDetails(client, *req); status != Success) {
        return status;
    }
    return ProcXkbSelectEvents(client);
}

int SProcXkbBell(ClientPtr client) {
    return SwapFixedPartAndRun<wire::xkb::BellRequest, ProcXkbBell>(client);
}

int SProcXkbPerClientFlags(ClientPtr client) {
    return SwapFixedPartAndRun<wire::xkb::PerClientFlagsRequest, ProcXkbPerClientFlags>(client);
}

int SProcXkbLatchLockState(ClientPtr client) {
    return SwapFixedPartAndRun<wire::xkb::LatchLockStateRequest, ProcXkbLatchLockState>(client);
}

int SProcXkbSetControls(ClientPtr client) {
    return SwapFixedPartAndRun<wire::xkb::SetControlsRequest, ProcXkbSetControls>(client);
}

using Handler = int (*)(ClientPtr);

// One row per minor opcode: the handler and its swapper; empty rows are BadRequest.
struct RequestRow {
    Handler proc;
    Handler sproc;
};

// Kept unaligned so that a new row changes one line.
// clang-format off
constexpr RequestRow kRequests[] = {
    {ProcXkbUseExtension, SProcXkbUseExtension}, // 0 UseExtension
    {ProcXkbSelectEvents, SProcXkbSelectEvents}, // 1 SelectEvents
    {nullptr, nullptr}, // 2 unused
    {ProcXkbBell, SProcXkbBell}, // 3 Bell
    {ProcXkbGetState, SwapFixedPartAndRun<wire::xkb::GetStateRequest, ProcXkbGetState>}, // 4 GetState
    {ProcXkbLatchLockState, SProcXkbLatchLockState}, // 5 LatchLockState
    {ProcXkbGetControls, SwapFixedPartAndRun<wire::xkb::GetControlsRequest, ProcXkbGetControls>}, // 6 GetControls
    {ProcXkbSetControls, SProcXkbSetControls}, // 7 SetControls
    {ProcXkbGetMap, SProcXkbGetMap}, // 8 GetMap
    {ProcXkbSetMap, SProcXkbSetMap}, // 9 SetMap
    {ProcXkbGetCompatMap, SProcXkbGetCompatMap}, // 10 GetCompatMap
    {ProcXkbSetCompatMap, SProcXkbSetCompatMap}, // 11 SetCompatMap
    {ProcXkbGetIndicatorState, SProcXkbGetIndicatorState}, // 12 GetIndicatorState
    {ProcXkbGetIndicatorMap, SProcXkbGetIndicatorMap}, // 13 GetIndicatorMap
    {ProcXkbSetIndicatorMap, SProcXkbSetIndicatorMap}, // 14 SetIndicatorMap
    {ProcXkbGetNamedIndicator, SProcXkbGetNamedIndicator}, // 15 GetNamedIndicator
    {ProcXkbSetNamedIndicator, SProcXkbSetNamedIndicator}, // 16 SetNamedIndicator
    {ProcXkbGetNames, SProcXkbGetNames}, // 17 GetNames
    {ProcXkbSetNames, SProcXkbSetNames}, // 18 SetNames
    {ProcXkbGetGeometry, SProcXkbGetGeometry}, // 19 GetGeometry
    {ProcXkbSetGeometry, SProcXkbSetGeometry}, // 20 SetGeometry
    {ProcXkbPerClientFlags, SProcXkbPerClientFlags}, // 21 PerClientFlags
    {ProcXkbListComponents, SProcXkbListComponents}, // 22 ListComponents
    {ProcXkbGetKbdByName, SProcXkbGetKbdByName}, // 23 GetKbdByName
    {ProcXkbGetDeviceInfo, SProcXkbGetDeviceInfo}, // 24 GetDeviceInfo
    {ProcXkbSetDeviceInfo, SProcXkbSetDeviceInfo}, // 25 SetDeviceInfo
};
// clang-format on

// SetDebuggingFlags sits apart from the others.
constexpr RequestRow kSetDebuggingFlags = {ProcXkbSetDebuggingFlags,
                                           SProcXkbSetDebuggingFlags}; // 101 SetDebuggingFlags

const RequestRow *RowFor(std::uint8_t minor) {
    if (minor == wire::xkb::SetDebuggingFlagsRequest::kMinor) {
        return &kSetDebuggingFlags;
    }
    if (minor >= std::size(kRequests)) {
        return nullptr;
    }
    return &kRequests[minor];
}

} // namespace

int ProcXkbDispatch(ClientPtr client) {
    const RequestRow *row = RowFor(RequestMinorOpcode(client));
    return row != nullptr && row->proc != nullptr ? row->proc(client) : BadRequest;
}

int SProcXkbDispatch(ClientPtr client) {
    const RequestRow *row = RowFor(RequestMinorOpcode(client));
    if (row == nullptr || row->sproc == nullptr) {
        return BadRequest;
    }
    // The length was read in the client's order already; the field itself is swapped here
    // (every request's header is laid out as UseExtension's).
    xkb_io::Swap(&reinterpret_cast<wire::xkb::UseExtensionRequest *>(client->requestBuffer)->length);
    return row->sproc(client);
}
