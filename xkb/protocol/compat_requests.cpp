// XKEYBOARD's compatibility map and indicator requests: GetCompatMap and SetCompatMap with the
// symbol interpretations and group modifiers, GetIndicatorState, GetIndicatorMap and
// SetIndicatorMap on the keyboard's default indicators, GetNamedIndicator and
// SetNamedIndicator on any LED record, and the two reply writers GetKbdByName shares.
#include "xkb/protocol/compat_requests.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/protocol/x_errors.h"
#include "core/resources/atom.h"
#include "os/alloc.h"
#include "xkb/input/events.h"
#include "xkb/protocol/extension.h"
#include "xkb/input/indicators.h"
#include "xkb/protocol/request_handlers.h"
#include "xkb/protocol/request_io.h"
#include "wire/xkb.h"
#include "xkb/utils.h"

namespace {

using namespace xkb_io;

constexpr unsigned kGroupBits = 0x0f;
constexpr std::uint8_t kLegalWhichGroups = 0x0e;
constexpr std::uint8_t kLegalWhichMods = 0x1f;
constexpr unsigned kDefaultLedClass = 0x300;
constexpr unsigned kDefaultLedId = 0x400;
constexpr unsigned kNeedNames = 0x04;
constexpr unsigned kNeedMaps = 0x08;
constexpr unsigned kNeedState = 0x10;

unsigned GroupCount(unsigned groups) {
    return static_cast<unsigned>(std::popcount(groups & kGroupBits));
}

std::uint16_t Card16(ClientPtr client, std::uint16_t value) {
    return client->swapped ? static_cast<std::uint16_t>((value >> 8) | (value << 8)) : value;
}

std::uint32_t Card32(ClientPtr client, std::uint32_t value) {
    return client->swapped ? __builtin_bswap32(value) : value;
}

XkbEventCause CauseOf(ClientPtr client, std::uint8_t minor) {
    return XkbEventCause{0, 0, static_cast<std::uint8_t>(XkbReqCode), minor, client};
}

// The data of a reply in one block, freed at the end of the write.
struct ReplyData {
    std::uint8_t *bytes = nullptr;
    ReplyData() = default;
    ReplyData(const ReplyData &) = delete;
    ReplyData &operator=(const ReplyData &) = delete;
    ~ReplyData() { ServerFree(bytes); }
    // Zeroed room for size bytes (none for 0); false when it cannot be had.
    bool Allocate(std::uint64_t size) {
        if (size != 0) {
            bytes = static_cast<std::uint8_t *>(ServerAllocZeroed(static_cast<long>(size)));
        }
        return size == 0 || bytes != nullptr;
    }
};

// Puts one wire record into the reply's data; false when it would pass the announced end.
template <typename Wire> bool PutRecord(BoundedReader &out, const Wire &wire) {
    std::uint8_t *at = out.Take(sizeof wire);
    if (at == nullptr) {
        return false;
    }
    std::memcpy(at, &wire, sizeof wire);
    return true;
}

// Sends the reply and its data, both already in the client's byte order.
void WriteReplyAndData(ClientPtr client, const void *reply, std::size_t size,
                       const std::uint8_t *data, std::uint64_t dataBytes) {
    WriteReply(client, reply, size);
    if (dataBytes != 0) {
        WriteReply(client, data, static_cast<std::size_t>(dataBytes));
    }
}

// Sends the reply (swapped through its layout for a client of the other byte order) and its
// data, once the data fills exactly what the reply announced.
template <typename Reply>
int SendWithData(ClientPtr client, Reply *reply, const ReplyData &data, const BoundedReader &out,
                 std::uint64_t expected) {
    if (out.Left() != 0) {
        return BadImplementation;
    }
    if (client->swapped) {
        Reply::Swap(reply);
    }
    WriteReplyAndData(client, reply, sizeof *reply, data.bytes, expected);
    return Success;
}

// A map is in use when anything in it can light the indicator.
bool MapInUse(const XkbIndicatorMap &map) {
    return map.flags != 0 || map.whichGroups != 0 || map.whichMods != 0 || map.ctrls != 0;
}

// The LED record's maps and names, made for the description when the default record has
// none yet; false when memory ran out.
bool LedArrays(InputDevice *device, XkbLedInfo *led, unsigned needed) {
    if ((led->flags & XKB_LED_DEFAULT) != 0) {
        XkbKeyboard *desc = XkbInfoOf(device)->desc;
        if ((needed & kNeedNames) != 0 && XkbAllocateNames(desc, 0, 0, 0) != XKB_SUCCESS) {
            return false;
        }
        if ((needed & kNeedMaps) != 0 && XkbAllocateIndicatorMaps(desc) != XKB_SUCCESS) {
            return false;
        }
    }
    return ((needed & kNeedNames) == 0 || XkbLedNames(led, device) != nullptr) &&
           ((needed & kNeedMaps) == 0 || XkbLedMaps(led, device) != nullptr);
}

} // namespace

// Writers.

void XkbSizeCompatMapReply(wire::xkb::GetCompatMapReply *reply) {
    reply->length = 4u * reply->nSIRtrn + GroupCount(reply->groupsRtrn);
}

int XkbSendCompatMap(ClientPtr client, const XkbCompatMap *compat, wire::xkb::GetCompatMapReply *reply) {
    const unsigned numSi = compat != nullptr ? compat->numSi : 0;
    const std::uint64_t expected = 16ull * reply->nSIRtrn + 4ull * GroupCount(reply->groupsRtrn);
    if (static_cast<std::uint64_t>(reply->length) * 4 != expected ||
        (reply->nSIRtrn != 0 &&
         static_cast<std::uint64_t>(reply->firstSIRtrn) + reply->nSIRtrn > numSi)) {
        return BadImplementation;
    }
    ReplyData data;
    if (!data.Allocate(expected)) {
        return BadAlloc;
    }
    BoundedReader out(data.bytes, expected);
    for (unsigned i = 0; i < reply->nSIRtrn; ++i) {
        const XkbSymInterpretation &from = compat->symInterpret[reply->firstSIRtrn + i];
        wire::xkb::SymInterpret wire{};
        wire.sym = Card32(client, from.sym);
        wire.mods = from.mods;
        wire.match = from.match;
        wire.virtualMod = from.virtualMod;
        wire.flags = from.flags;
        std::memcpy(static_cast<void *>(&wire.action), &from.act, sizeof wire.action);
        if (!PutRecord(out, wire)) {
            return BadImplementation;
        }
    }
    for (int group = 0; group < XKB_NUM_GROUPS; ++group) {
        if ((reply->groupsRtrn & (1u << group)) == 0) {
            continue;
        }
        wire::xkb::ModDef wire{};
        if (compat != nullptr) {
            wire.mask = compat->groups[group].mask;
            wire.realMods = compat->groups[group].realMods;
            wire.vmods = Card16(client, compat->groups[group].vmods);
        }
        if (!PutRecord(out, wire)) {
            return BadImplementation;
        }
    }
    return SendWithData(client, reply, data, out, expected);
}

void XkbSizeIndicatorMapReply(wire::xkb::GetIndicatorMapReply *reply) {
    reply->length = 3u * static_cast<unsigned>(std::popcount(reply->which));
}

int XkbSendIndicatorMap(ClientPtr client, const XkbIndicatorMaps *indicators,
                        wire::xkb::GetIndicatorMapReply *reply) {
    const std::uint64_t expected =
        sizeof(wire::xkb::IndicatorMap) * static_cast<std::uint64_t>(std::popcount(reply->which));
    if (static_cast<std::uint64_t>(reply->length) * 4 != expected) {
        return BadImplementation;
    }
    ReplyData data;
    if (!data.Allocate(expected)) {
        return BadAlloc;
    }
    BoundedReader out(data.bytes, expected);
    for (int i = 0; i < XKB_NUM_INDICATORS; ++i) {
        if ((reply->which & (1u << i)) == 0) {
            continue;
        }
        wire::xkb::IndicatorMap wire{};
        if (indicators != nullptr) {
            const XkbIndicatorMap &map = indicators->maps[i];
            wire.flags = map.flags;
            wire.whichGroups = map.whichGroups;
            wire.groups = map.groups;
            wire.whichMods = map.whichMods;
            wire.mods = map.mods.mask;
            wire.realMods = map.mods.realMods;
            wire.vmods = Card16(client, map.mods.vmods);
            wire.ctrls = Card32(client, map.ctrls);
        }
        if (!PutRecord(out, wire)) {
            return BadImplementation;
        }
    }
    return SendWithData(client, reply, data, out, expected);
}

// GetCompatMap.

int ProcXkbGetCompatMap(ClientPtr client) {
    wire::xkb::GetCompatMapRequest req;
    InputDevice *device = nullptr;
    if (const int status = StartKeyboardRequest(client, &req, &device); status != Success) {
        return status;
    }
    const XkbCompatMap *compat = XkbInfoOf(device)->desc->compat;
    const unsigned numSi = compat != nullptr ? compat->numSi : 0;
    unsigned first = req.firstSI;
    unsigned count = req.nSI;
    if (req.getAllSI != 0) {
        first = 0;
        count = numSi;
    } else if (count != 0 && first + count - 1 >= numSi) {
        return Fail(client, BadValue, Packed(0x05, numSi));
    }
    wire::xkb::GetCompatMapReply reply;
    BeginXkbReply(&reply, client);
    reply.deviceID = static_cast<std::uint8_t>(device->id);
    reply.groupsRtrn = req.groups;
    reply.firstSIRtrn = static_cast<std::uint16_t>(first);
    reply.nSIRtrn = static_cast<std::uint16_t>(count);
    reply.nTotalSI = static_cast<std::uint16_t>(numSi);
    XkbSizeCompatMapReply(&reply);
    if (const int status = XkbSendCompatMap(client, compat, &reply); status != Success) {
        return status;
    }
    return client->noClientException;
}

// SetCompatMap.

int ProcXkbSetCompatMap(ClientPtr client) {
    wire::xkb::SetCompatMapRequest req;
    InputDevice *device = nullptr;
    if (const int status = StartKeyboardRequest<FixedPart::kAtLeast>(client, &req, &device);
        status != Success) {
        return status;
    }
    XkbKeyboard *desc = XkbInfoOf(device)->desc;
    const unsigned numSi = desc->compat != nullptr ? desc->compat->numSi : 0;
    if ((req.nSI != 0 || req.truncateSI != 0) && req.firstSI > numSi) {
        return Fail(client, BadValue, Packed(0x02, numSi));
    }
    const std::uint64_t size = sizeof req + 16ull * req.nSI + 4ull * GroupCount(req.groups);
    if (RequestBytes(client) != size) {
        return BadLength;
    }
    BoundedReader data = VariablePart<wire::xkb::SetCompatMapRequest>(client);
    const std::uint8_t *interpretations = data.Take(16ull * req.nSI);
    const std::uint8_t *groupMods = data.Take(4ull * GroupCount(req.groups));
    if (interpretations == nullptr || groupMods == nullptr || data.Left() != 0) {
        LogPrintf("Internal length error on read in ProcXkbSetCompatMap\n");
        return BadLength;
    }
    // The only allocation comes first: a failed grow leaves the old map in place.
    const unsigned end = static_cast<unsigned>(req.firstSI) + req.nSI;
    if (XkbAllocateCompatMap(desc, 0x03, req.nSI != 0 ? end : 0) != XKB_SUCCESS) {
        return BadAlloc;
    }
    XkbCompatMap *compat = desc->compat;
    if (req.nSI != 0) {
        if (end > compat->numSi || req.truncateSI != 0) {
            compat->numSi = static_cast<std::uint16_t>(end);
        }
        for (unsigned i = 0; i < req.nSI; ++i) {
            wire::xkb::SymInterpret wire;
            std::memcpy(&wire, interpretations + 16ull * i, sizeof wire);
            XkbSymInterpretation &into = compat->symInterpret[req.firstSI + i];
            into.sym = Card32(client, wire.sym);
            into.mods = wire.mods;
            into.match = wire.match;
            into.virtualMod = wire.virtualMod;
            into.flags = wire.flags;
            std::memcpy(&into.act, &wire.action, sizeof into.act);
        }
    } else if (req.truncateSI != 0) {
        compat->numSi = req.firstSI;
    }
    for (int group = 0, at = 0; group < XKB_NUM_GROUPS; ++group) {
        if ((req.groups & (1u << group)) == 0) {
            continue;
        }
        wire::xkb::ModDef wire;
        std::memcpy(&wire, groupMods + 4 * at++, sizeof wire);
        XkbModifiers &mods = compat->groups[group];
        mods.realMods = wire.realMods;
        mods.mask = wire.realMods;
        mods.vmods = Card16(client, wire.vmods);
        if (mods.vmods != 0) {
            mods.mask |= XkbMaskForVirtualMods(desc, mods.vmods);
        }
    }
    if (device->xkbInterest != nullptr) {
        wire::xkb::CompatMapNotifyEvent event{};
        event.changedGroups = req.groups;
        event.firstSI = req.firstSI;
        event.nSI = req.nSI;
        event.nTotalSI = compat->numSi;
        XkbNotifyCompatMap(device, &event);
    }
    if (req.recomputeActions != 0) {
        const XkbEventCause cause = CauseOf(client, wire::xkb::SetCompatMapRequest::kMinor);
        XkbChangeSet changes{};
        unsigned check = 0;
        XkbUpdateKeyActions(device, desc->minKeyCode, desc->maxKeyCode - desc->minKeyCode + 1,
                            &changes, &check, &cause);
        if (check != 0) {
            XkbApplyStateChanges(XkbInfoOf(device), check, &changes, &cause);
        }
        // New actions, behaviours and virtual modifiers leave the keysyms, key types and
        // modifier map alone, so the core maps have nothing to follow.
        XkbSendChanges(device, &changes, &cause);
    }
    return client->noClientException;
}

// GetIndicatorState.

int ProcXkbGetIndicatorState(ClientPtr client) {
    wire::xkb::GetIndicatorStateRequest req;
    InputDevice *device = nullptr;
    if (const int status = StartKeyboardRequest(client, &req, &device); status != Success) {
        return status;
    }
    const XkbLedInfo *led = XkbLookupLedInfo(device, kDefaultLedClass, kDefaultLedId, kNeedState);
    if (led == nullptr) {
        return BadAlloc;
    }
    wire::xkb::GetIndicatorStateReply reply;
    BeginXkbReply(&reply, client);
    reply.deviceID = static_cast<std::uint8_t>(device->id);
    reply.state = led->state;
    WriteFixedReply(client, &reply);
    return client->noClientException;
}

// GetIndicatorMap.

int ProcXkbGetIndicatorMap(ClientPtr client) {
    wire::xkb::GetIndicatorMapRequest req;
    InputDevice *device = nullptr;
    if (const int status = StartKeyboardRequest(client, &req, &device); status != Success) {
        return status;
    }
    const XkbIndicatorMaps *indicators = XkbInfoOf(device)->desc->indicators;
    wire::xkb::GetIndicatorMapReply reply;
    BeginXkbReply(&reply, client);
    reply.deviceID = static_cast<std::uint8_t>(device->id);
    reply.which = req.which;
    reply.realIndicators = indicators != nullptr ? indicators->physIndicators : 0;
    XkbSizeIndicatorMapReply(&reply);
    if (const int status = XkbSendIndicatorMap(client, indicators, &reply); status != Success) {
        return status;
    }
    return client->noClientException;
}

// SetIndicatorMap.

int ProcXkbSetIndicatorMap(ClientPtr client) {
    wire::xkb::SetIndicatorMapRequest req;
    InputDevice *device = nullptr;
    if (const int status = StartKeyboardRequest<FixedPart::kAtLeast>(client, &req, &device);
        status != Success) {
        return status;
    }
    if (req.which == 0) {
        return client->noClientException;
    }
    const unsigned count = static_cast<unsigned>(std::popcount(req.which));
    if (RequestBytes(client) != sizeof req + sizeof(wire::xkb::IndicatorMap) * count) {
        return BadLength;
    }
    XkbLedInfo *led = XkbLookupLedInfo(device, kDefaultLedClass, kDefaultLedId, kNeedMaps);
    if (led == nullptr || !LedArrays(device, led, kNeedMaps)) {
        return BadAlloc;
    }
    BoundedReader data = VariablePart<wire::xkb::SetIndicatorMapRequest>(client);
    wire::xkb::IndicatorMap sent[XKB_NUM_INDICATORS];
    for (int i = 0; i < XKB_NUM_INDICATORS; ++i) {
        if ((req.which & (1u << i)) == 0) {
            continue;
        }
        const std::uint8_t *at = data.Take(sizeof sent[i]);
        if (at == nullptr) {
            return BadLength;
        }
        std::memcpy(&sent[i], at, sizeof sent[i]);
        sent[i].vmods = Card16(client, sent[i].vmods);
        sent[i].ctrls = Card32(client, sent[i].ctrls);
        if ((sent[i].whichGroups & ~kLegalWhichGroups) != 0) {
            return Fail(client, BadValue,
                        Packed(static_cast<unsigned>(i), sent[i].whichGroups & ~kLegalWhichGroups));
        }
        if ((sent[i].whichMods & ~kLegalWhichMods) != 0) {
            return Fail(client, BadValue,
                        Packed(static_cast<unsigned>(i), sent[i].whichMods & ~kLegalWhichMods));
        }
    }
    const XkbKeyboard *desc = XkbInfoOf(device)->desc;
    XkbIndicatorMap *maps = XkbLedMaps(led, device);
    for (int i = 0; i < XKB_NUM_INDICATORS; ++i) {
        if ((req.which & (1u << i)) == 0) {
            continue;
        }
        XkbIndicatorMap &map = maps[i];
        map.flags = sent[i].flags;
        map.whichGroups = sent[i].whichGroups;
        map.groups = sent[i].groups;
        map.whichMods = sent[i].whichMods;
        map.mods.mask = sent[i].mods;
        map.mods.realMods = sent[i].mods;
        map.mods.vmods = sent[i].vmods;
        if (map.mods.vmods != 0) {
            map.mods.mask |= XkbMaskForVirtualMods(desc, map.mods.vmods);
        }
        map.ctrls = sent[i].ctrls;
    }
    const XkbEventCause cause = CauseOf(client, wire::xkb::SetIndicatorMapRequest::kMinor);
    XkbLedMapsChanged(device, led, req.which, nullptr, nullptr, &cause);
    return client->noClientException;
}

// GetNamedIndicator.

namespace {

// The lowest indicator of the record with that name, or -1.
int FindIndicator(const Atom *names, Atom name) {
    for (int i = 0; names != nullptr && i < XKB_NUM_INDICATORS; ++i) {
        if (names[i] == name) {
            return i;
        }
    }
    return -1;
}

// The LED device of the request, or the Keyboard error.
template <typename Req> int StartLedRequest(ClientPtr client, Req *req, InputDevice **device) {
    if (const int rc = StartDeviceRequest(client, req, device, XkbLookupLedDevice); rc != Success) {
        return rc;
    }
    if (req->indicator == 0 || !ValidAtom(req->indicator)) {
        return Fail(client, BadAtom, req->indicator);
    }
    return Success;
}

} // namespace

int ProcXkbGetNamedIndicator(ClientPtr client) {
    wire::xkb::GetNamedIndicatorRequest req;
    InputDevice *device = nullptr;
    if (const int status = StartLedRequest(client, &req, &device); status != Success) {
        return status;
    }
    const XkbLedInfo *led = XkbLookupLedInfo(device, req.ledClass, req.ledID, 0);
    if (led == nullptr) {
        return BadAlloc;
    }
    const Atom *names = XkbLedNames(led, device);
    const XkbIndicatorMap *maps = XkbLedMaps(led, device);
    const int index = maps != nullptr ? FindIndicator(names, req.indicator) : -1;
    wire::xkb::GetNamedIndicatorReply reply;
    BeginXkbReply(&reply, client);
    reply.deviceID = static_cast<std::uint8_t>(device->id);
    reply.indicator = req.indicator;
    reply.supported = 1;
    reply.ndx = 255;
    if (index >= 0) {
        const std::uint32_t bit = 1u << index;
        const XkbIndicatorMap &map = maps[index];
        reply.found = 1;
        reply.on = (led->state & bit) != 0 ? 1 : 0;
        reply.realIndicator = (led->physIndicators & bit) != 0 ? 1 : 0;
        reply.ndx = static_cast<std::uint8_t>(index);
        reply.map_flags = map.flags;
        reply.map_whichGroups = map.whichGroups;
        reply.map_groups = map.groups;
        reply.map_whichMods = map.whichMods;
        reply.map_mods = map.mods.mask;
        reply.map_realMods = map.mods.realMods;
        reply.map_vmod = map.mods.vmods;
        reply.map_ctrls = map.ctrls;
    }
    WriteFixedReply(client, &reply);
    return client->noClientException;
}

// SetNamedIndicator.

int ProcXkbSetNamedIndicator(ClientPtr client) {
    wire::xkb::SetNamedIndicatorRequest req;
    InputDevice *device = nullptr;
    if (const int status = StartLedRequest(client, &req, &device); status != Success) {
        return status;
    }
    if ((req.map_whichGroups & ~kLegalWhichGroups) != 0) {
        return Fail(client, BadValue, Packed(0x10, req.map_whichGroups & ~kLegalWhichGroups));
    }
    if ((req.map_whichMods & ~kLegalWhichMods) != 0) {
        return Fail(client, BadValue, Packed(0x11, req.map_whichMods & ~kLegalWhichMods));
    }
    constexpr unsigned needed = kNeedNames | kNeedMaps | kNeedState;
    XkbLedInfo *led = XkbLookupLedInfo(device, req.ledClass, req.ledID, needed);
    if (led == nullptr || !LedArrays(device, led, kNeedNames | kNeedMaps)) {
        return BadAlloc;
    }
    Atom *names = XkbLedNames(led, device);
    XkbIndicatorMap *maps = XkbLedMaps(led, device);
    std::uint32_t namesChanged = 0;
    std::uint32_t mapsChanged = 0;
    std::uint32_t stateChanged = 0;
    int index = FindIndicator(names, req.indicator);
    if (index < 0) {
        if (req.createMap == 0) {
            return client->noClientException;
        }
        for (int i = 0; i < XKB_NUM_INDICATORS; ++i) {
            if (names[i] == 0 && !MapInUse(maps[i])) {
                index = i;
                break;
            }
        }
        if (index < 0) {
            return client->noClientException;
        }
        names[index] = req.indicator;
        namesChanged |= 1u << index;
        led->namesPresent |= 1u << index;
    }
    const std::uint32_t bit = 1u << index;
    XkbIndicatorMap &map = maps[index];
    if (req.setMap != 0) {
        map.flags = req.map_flags;
        map.whichGroups = req.map_whichGroups;
        map.groups = req.map_groups;
        map.whichMods = req.map_whichMods;
        map.mods.mask = req.map_realMods;
        map.mods.realMods = req.map_realMods;
        map.mods.vmods = req.map_vmods;
        map.ctrls = req.map_ctrls;
        mapsChanged |= bit;
    }
    if (req.setState != 0 && (map.flags & XKB_IM_NO_EXPLICIT) == 0) {
        if (req.on != 0) {
            led->explicitState |= bit;
        } else {
            led->explicitState &= ~bit;
        }
        if (((led->state ^ led->explicitState) & bit) != 0) {
            stateChanged |= bit;
        }
    }
    const XkbEventCause cause = CauseOf(client, wire::xkb::SetNamedIndicatorRequest::kMinor);
    wire::xkb::ExtensionDeviceNotifyEvent event{};
    XkbChangeSet changes{};
    if (namesChanged != 0) {
        XkbLedNamesChanged(device, led, namesChanged, &event, &changes, &cause);
    }
    if (mapsChanged != 0) {
        XkbLedMapsChanged(device, led, mapsChanged, &event, &changes, &cause);
    }
    if (stateChanged != 0) {
        XkbLedStateChanged(device, led, stateChanged, &event, &changes, &cause);
    }
    InputDevice *keyboard = (led->flags & XKB_LED_HAS_STATE) != 0 ? device : inputInfo.keyboard;
    XkbSendLedEvents(device, keyboard, led, &event, &changes, &cause);
    return client->noClientException;
}

// Swappers.

int SProcXkbGetCompatMap(ClientPtr client) {
    return SwapFixedPartAndRun<wire::xkb::GetCompatMapRequest, ProcXkbGetCompatMap>(client);
}

int SProcXkbSetCompatMap(ClientPtr client) {
    return SwapFixedPartAndRun<wire::xkb::SetCompatMapRequest, ProcXkbSetCompatMap, FixedPart::kAtLeast>(client);
}

int SProcXkbGetIndicatorState(ClientPtr client) {
    return SwapFixedPartAndRun<wire::xkb::GetIndicatorStateRequest, ProcXkbGetIndicatorState>(client);
}

int SProcXkbGetIndicatorMap(ClientPtr client) {
    return SwapFixedPartAndRun<wire::xkb::GetIndicatorMapRequest, ProcXkbGetIndicatorMap>(client);
}

int SProcXkbSetIndicatorMap(ClientPtr client) {
    return SwapFixedPartAndRun<wire::xkb::SetIndicatorMapRequest, ProcXkbSetIndicatorMap, FixedPart::kAtLeast>(client);
}

int SProcXkbGetNamedIndicator(ClientPtr client) {
    return SwapFixedPartAndRun<wire::xkb::GetNamedIndicatorRequest, ProcXkbGetNamedIndicator>(client);
}

int SProcXkbSetNamedIndicator(ClientPtr client) {
    return SwapFixedPartAndRun<wire::xkb::SetNamedIndicatorRequest, ProcXkbSetNamedIndicator>(client);
}
