#include "xkb/xkb_requests.h"

#include <cstdint>
#include <cstring>

#include "core/protocol/byte_order.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "os/io.h"
#include "os/log.h"
#include "xkb/xkb_accessx.h"
#include "xkb/xkb_actions.h"
#include "xkb/xkb_device.h"
#include "xkb/xkb_events.h"
#include "xkb/xkb_extension.h"
#include "xkb/xkb_indicators.h"
#include "xkb/xkb_init.h"
#include "xkb/xkb_request_layouts.h"
#include "xkb/xkb_utils.h"

int XkbErrorBase = 0;

namespace {

constexpr std::uint16_t kServerMajor = 1;
constexpr std::uint16_t kServerMinor = 0;
constexpr std::uint32_t kAllControls = 0xf8001fff;
constexpr std::uint32_t kAllBooleanControls = 0x1fff;
constexpr std::uint16_t kAllAccessXOptions = 0x0fff;
constexpr std::uint32_t kInternalMods = 1u << 28;
constexpr std::uint32_t kIgnoreLockMods = 1u << 29;
constexpr std::uint32_t kGroupsWrap = 1u << 27;
constexpr std::uint16_t kStickyKeysOptions = 0x00c0;
constexpr std::uint16_t kFeedbackOptions = 0x0f3f;

// Packed error values: the code above, the details below, cut to 24 bits.
std::uint32_t Packed(unsigned code, std::uint32_t x) {
    return (code << 24) | (x & 0xffffff);
}
std::uint32_t Packed(unsigned code, unsigned x, unsigned y) {
    return (code << 24) | ((x & 0xff) << 16) | (y & 0xffff);
}

int Fail(ClientPtr client, int error, std::uint32_t value) {
    client->errorValue = value;
    return error;
}

// The request as its named layout; the caller checked the length first.
template <typename Req> Req ReadRequest(const ClientRec *client) {
    static_assert(sizeof(Req) % 4 == 0);
    TX_ASSERT(static_cast<std::uint64_t>(client->req_len) * 4 >= sizeof(Req));
    Req req;
    std::memcpy(&req, client->requestBuffer, sizeof req);
    return req;
}

template <typename Req> bool HasExactLength(const ClientRec *client) {
    return static_cast<std::uint64_t>(RequestLength(client)) * 4 == sizeof(Req);
}

bool Accepted(const ClientRec *client) {
    return (client->xkbClientFlags & XKB_CLIENT_INITIALIZED) != 0;
}

// The device lookup's failure as the Keyboard error with (reason, specifier).
int DeviceError(ClientPtr client, int reason, unsigned spec) {
    return Fail(client, XkbErrorBase, Packed(static_cast<unsigned>(reason), 0, spec));
}

void WriteReply(ClientPtr client, const void *reply, std::size_t size) {
    (void)WriteClientOutput(client, static_cast<int>(size), reply);
}

template <typename Reply> void BeginXkbReply(Reply *reply, const ClientRec *client) {
    std::memset(reply, 0, sizeof *reply);
    reply->type = 1;
    reply->sequenceNumber = static_cast<std::uint16_t>(client->sequence);
    reply->length = static_cast<std::uint32_t>((sizeof *reply - 32) / 4);
}

template <typename T> void Swap(T *field) {
    if constexpr (sizeof(T) == 2) {
        SwapCard16At(reinterpret_cast<std::uint8_t *>(field));
    } else {
        static_assert(sizeof(T) == 4);
        SwapCard32At(reinterpret_cast<std::uint8_t *>(field));
    }
}

// UseExtension.

int ProcXkbUseExtension(ClientPtr client) {
    if (!HasExactLength<xkbUseExtensionReq>(client)) {
        return BadLength;
    }
    const auto req = ReadRequest<xkbUseExtensionReq>(client);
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
    xkbUseExtensionReply reply;
    BeginXkbReply(&reply, client);
    reply.supported = supported ? 1 : 0;
    reply.serverMajor = kServerMajor;
    reply.serverMinor = kServerMinor;
    if (client->swapped) {
        Swap(&reply.sequenceNumber);
        Swap(&reply.serverMajor);
        Swap(&reply.serverMinor);
    }
    WriteReply(client, &reply, sizeof reply);
    return client->noClientException;
}

// GetState.

int ProcXkbGetState(ClientPtr client) {
    if (!HasExactLength<xkbDeviceReq>(client)) {
        return BadLength;
    }
    if (!Accepted(client)) {
        return BadAccess;
    }
    const auto req = ReadRequest<xkbDeviceReq>(client);
    int reason = 0;
    InputDevice *device = XkbLookupKeyboard(req.deviceSpec, &reason);
    if (device == nullptr) {
        return DeviceError(client, reason, req.deviceSpec);
    }
    const XkbState &state = XkbInfoOf(device)->state;
    xkbGetStateReply reply;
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
    if (client->swapped) {
        Swap(&reply.sequenceNumber);
        Swap(&reply.baseGroup);
        Swap(&reply.latchedGroup);
        Swap(&reply.ptrBtnState);
    }
    WriteReply(client, &reply, sizeof reply);
    return client->noClientException;
}

// LatchLockState.

int ProcXkbLatchLockState(ClientPtr client) {
    if (!HasExactLength<xkbLatchLockStateReq>(client)) {
        return BadLength;
    }
    if (!Accepted(client)) {
        return BadAccess;
    }
    const auto req = ReadRequest<xkbLatchLockStateReq>(client);
    int reason = 0;
    InputDevice *device = XkbLookupKeyboard(req.deviceSpec, &reason);
    if (device == nullptr) {
        return DeviceError(client, reason, req.deviceSpec);
    }
    if ((req.modLocks & ~req.affectModLocks) != 0) {
        return Fail(client, BadMatch, Packed(0x01, req.modLocks & ~req.affectModLocks));
    }
    if ((req.modLatches & ~req.affectModLatches) != 0) {
        return Fail(client, BadMatch, Packed(0x01, req.modLatches & ~req.affectModLatches));
    }
    XkbDeviceInfo *info = XkbInfoOf(device);
    const XkbState oldState = info->state;
    info->state.lockedMods = static_cast<std::uint8_t>(
        (info->state.lockedMods & ~req.affectModLocks) | (req.affectModLocks & req.modLocks));
    if (req.lockGroup != 0) {
        info->state.lockedGroup = req.groupLock;
    }
    if (req.affectModLatches != 0) {
        if (const int status = XkbLatchModifiers(device, req.affectModLatches, req.modLatches);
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
        xkbStateNotify event{};
        event.keycode = 0;
        event.eventType = 0;
        event.requestMajor = static_cast<std::uint8_t>(XkbReqCode);
        event.requestMinor = X_kbLatchLockState;
        event.changed = static_cast<std::uint16_t>(changed);
        XkbNotifyState(device, &event);
        const std::uint32_t leds = XkbIndicatorsForStateChange(device, changed, false);
        if (leds != 0) {
            const XkbEventCause cause{0, 0, static_cast<std::uint8_t>(XkbReqCode),
                                      X_kbLatchLockState, client};
            XkbRecomputeIndicators(device, leds, true, nullptr, &cause);
        }
    }
    return client->noClientException;
}

// GetControls.

int ProcXkbGetControls(ClientPtr client) {
    if (!HasExactLength<xkbDeviceReq>(client)) {
        return BadLength;
    }
    if (!Accepted(client)) {
        return BadAccess;
    }
    const auto req = ReadRequest<xkbDeviceReq>(client);
    int reason = 0;
    InputDevice *device = XkbLookupKeyboard(req.deviceSpec, &reason);
    if (device == nullptr) {
        return DeviceError(client, reason, req.deviceSpec);
    }
    const XkbControls &c = *XkbInfoOf(device)->desc->ctrls;
    xkbGetControlsReply reply;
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
    if (client->swapped) {
        Swap(&reply.sequenceNumber);
        Swap(&reply.length);
        for (std::uint16_t *field :
             {&reply.internalModsVmods, &reply.ignoreLockModsVmods, &reply.repeatDelay,
              &reply.repeatInterval, &reply.slowKeysDelay, &reply.debounceDelay,
              &reply.mouseKeysDelay, &reply.mouseKeysInterval, &reply.mouseKeysTimeToMax,
              &reply.mouseKeysMaxSpeed, &reply.accessXOption, &reply.accessXTimeout,
              &reply.accessXTimeoutOptionsMask, &reply.accessXTimeoutOptionsValues}) {
            Swap(field);
        }
        Swap(&reply.mouseKeysCurve);
        Swap(&reply.accessXTimeoutMask);
        Swap(&reply.accessXTimeoutValues);
        Swap(&reply.enabledControls);
    }
    WriteReply(client, &reply, sizeof reply);
    return client->noClientException;
}

// SetControls: the checks in order, each building into a copy; the first failure returns with
// nothing changed.
int CheckControls(ClientPtr client, const xkbSetControlsReq &req, const XkbKeyboard *desc,
                  XkbControls *next) {
    const std::uint32_t change = req.changeControls;
    if ((change & ~kAllControls) != 0) {
        return Fail(client, BadValue, Packed(0x01, change & ~kAllControls));
    }
    if ((change & kInternalMods) != 0) {
        if ((req.internalRealMods & ~req.affectInternalRealMods) != 0) {
            return Fail(client, BadMatch,
                        Packed(0x02, req.internalRealMods & ~req.affectInternalRealMods));
        }
        if ((req.internalVirtualMods & ~req.affectInternalVirtualMods) != 0) {
            return Fail(client, BadMatch,
                        Packed(0x03, req.internalVirtualMods & ~req.affectInternalVirtualMods));
        }
        next->internal.realMods =
            static_cast<std::uint8_t>((next->internal.realMods & ~req.affectInternalRealMods) |
                                      (req.affectInternalRealMods & req.internalRealMods));
        next->internal.vmods =
            static_cast<std::uint16_t>((next->internal.vmods & ~req.affectInternalVirtualMods) |
                                       (req.affectInternalVirtualMods & req.internalVirtualMods));
        next->internal.mask = static_cast<std::uint8_t>(
            next->internal.realMods | XkbMaskForVirtualMods(desc, next->internal.vmods));
    }
    if ((change & kIgnoreLockMods) != 0) {
        if ((req.ignoreLockRealMods & ~req.affectIgnoreLockRealMods) != 0) {
            return Fail(client, BadMatch,
                        Packed(0x04, req.ignoreLockRealMods & ~req.affectIgnoreLockRealMods));
        }
        if ((req.ignoreLockVirtualMods & ~req.affectIgnoreLockVirtualMods) != 0) {
            return Fail(client, BadMatch,
                        Packed(0x05, req.ignoreLockVirtualMods & ~req.affectIgnoreLockVirtualMods));
        }
        next->ignoreLock.realMods =
            static_cast<std::uint8_t>((next->ignoreLock.realMods & ~req.affectIgnoreLockRealMods) |
                                      (req.affectIgnoreLockRealMods & req.ignoreLockRealMods));
        next->ignoreLock.vmods = static_cast<std::uint16_t>(
            (next->ignoreLock.vmods & ~req.affectIgnoreLockVirtualMods) |
            (req.affectIgnoreLockVirtualMods & req.ignoreLockVirtualMods));
        next->ignoreLock.mask = static_cast<std::uint8_t>(
            next->ignoreLock.realMods | XkbMaskForVirtualMods(desc, next->ignoreLock.vmods));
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
    if (!HasExactLength<xkbSetControlsReq>(client)) {
        return BadLength;
    }
    if (!Accepted(client)) {
        return BadAccess;
    }
    const auto req = ReadRequest<xkbSetControlsReq>(client);
    int reason = 0;
    InputDevice *device = XkbLookupKeyboard(req.deviceSpec, &reason);
    if (device == nullptr) {
        return DeviceError(client, reason, req.deviceSpec);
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
    const XkbEventCause cause{0, 0, static_cast<std::uint8_t>(XkbReqCode), X_kbSetControls, client};
    XkbControlsNotifyRecord event{};
    if (XkbControlsChanges(device, &old, controls, &event, false)) {
        event.keycode = 0;
        event.eventType = 0;
        event.requestMajor = static_cast<std::uint8_t>(XkbReqCode);
        event.requestMinor = X_kbSetControls;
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

using Handler = int (*)(ClientPtr);

Handler HandlerFor(std::uint8_t minor) {
    switch (minor) {
    case X_kbUseExtension:
        return ProcXkbUseExtension;
    case X_kbGetState:
        return ProcXkbGetState;
    case X_kbLatchLockState:
        return ProcXkbLatchLockState;
    case X_kbGetControls:
        return ProcXkbGetControls;
    case X_kbSetControls:
        return ProcXkbSetControls;
    default:
        return nullptr;
    }
}

} // namespace

int ProcXkbDispatch(ClientPtr client) {
    const Handler handler = HandlerFor(client->requestBuffer[1]);
    return handler != nullptr ? handler(client) : BadRequest;
}

int SProcXkbDispatch(ClientPtr client) {
    const std::uint8_t minor = client->requestBuffer[1];
    const Handler handler = HandlerFor(minor);
    if (handler == nullptr) {
        return BadRequest;
    }
    std::uint8_t *bytes = client->requestBuffer;
    // The length was read in the client's order already; the field itself is swapped here.
    Swap(&reinterpret_cast<xkbReqHeader *>(bytes)->length);
    switch (minor) {
    case X_kbUseExtension: {
        if (!HasExactLength<xkbUseExtensionReq>(client)) {
            return BadLength;
        }
        auto *req = reinterpret_cast<xkbUseExtensionReq *>(bytes);
        Swap(&req->wantedMajor);
        Swap(&req->wantedMinor);
        break;
    }
    case X_kbGetState:
    case X_kbGetControls: {
        if (!HasExactLength<xkbDeviceReq>(client)) {
            return BadLength;
        }
        Swap(&reinterpret_cast<xkbDeviceReq *>(bytes)->deviceSpec);
        break;
    }
    case X_kbLatchLockState: {
        if (!HasExactLength<xkbLatchLockStateReq>(client)) {
            return BadLength;
        }
        auto *req = reinterpret_cast<xkbLatchLockStateReq *>(bytes);
        Swap(&req->deviceSpec);
        Swap(&req->groupLatch);
        break;
    }
    case X_kbSetControls: {
        if (!HasExactLength<xkbSetControlsReq>(client)) {
            return BadLength;
        }
        auto *req = reinterpret_cast<xkbSetControlsReq *>(bytes);
        for (std::uint16_t *field :
             {&req->deviceSpec, &req->affectInternalVirtualMods, &req->internalVirtualMods,
              &req->affectIgnoreLockVirtualMods, &req->ignoreLockVirtualMods, &req->accessXOptions,
              &req->repeatDelay, &req->repeatInterval, &req->slowKeysDelay, &req->debounceDelay,
              &req->mouseKeysDelay, &req->mouseKeysInterval, &req->mouseKeysTimeToMax,
              &req->mouseKeysMaxSpeed, &req->accessXTimeout, &req->accessXTimeoutOptionsMask,
              &req->accessXTimeoutOptionsValues}) {
            Swap(field);
        }
        Swap(&req->mouseKeysCurve);
        for (std::uint32_t *field :
             {&req->affectEnabledControls, &req->enabledControls, &req->changeControls,
              &req->accessXTimeoutMask, &req->accessXTimeoutValues}) {
            Swap(field);
        }
        break;
    }
    default:
        break;
    }
    return handler(client);
}
