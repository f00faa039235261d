// GetDeviceInfo, SetDeviceInfo and SetDebuggingFlags. GetDeviceInfo sizes its whole answer
// before writing any of it; SetDeviceInfo checks (and swaps) the whole request before it
// changes anything; SetDebuggingFlags logs the client's message escaped and bounded.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/protocol/x_errors.h"
#include "core/resources/atom.h"
#include "os/alloc.h"
#include "os/log.h"
#include "xkb/input/actions.h"
#include "xkb/keymap/device.h"
#include "wire/xkb.h"
#include "xkb/input/events.h"
#include "xkb/protocol/extension.h"
#include "xkb/input/indicators.h"
#include "xkb/init.h"
#include "xkb/protocol/request_handlers.h"
#include "xkb/protocol/request_io.h"
#include "xkb/utils.h"
#include "xkb/protocol/wire_writer.h"

namespace {

using namespace xkb_io;

// Extension-device features.
constexpr std::uint16_t kButtonActions = 0x02;
constexpr std::uint16_t kIndicatorNames = 0x04;
constexpr std::uint16_t kIndicatorMaps = 0x08;
constexpr std::uint16_t kIndicatorState = 0x10;
constexpr std::uint16_t kIndicators = 0x1c;
constexpr std::uint16_t kAllFeatures = 0x1e;
// Only non-core keyboards (bit 0) are unsupported.
constexpr std::uint16_t XkbUnsupportedFeatures = 0x01;

constexpr unsigned kKeyboardFeedbackClass = 0;
constexpr unsigned kLedFeedbackClass = 4;
constexpr unsigned kDefaultClass = 0x300;
constexpr unsigned kAllClasses = 0x500;
constexpr unsigned kDefaultId = 0x400;
constexpr unsigned kAllIds = 0x600;
constexpr std::uint16_t kNoFeedback = 0xff00;
constexpr int kBadId = 0xfd;

std::uint32_t Packed4(unsigned code, unsigned x, unsigned y, unsigned z) {
    return (code << 24) | ((x & 0xff) << 16) | ((y & 0xff) << 8) | (z & 0xff);
}

bool MapInUse(const XkbIndicatorMap &map) {
    return map.flags != 0 || map.whichGroups != 0 || map.whichMods != 0 || map.ctrls != 0;
}

// The bytes of the LED record's part for the wanted features; recomputes its present masks.
std::uint64_t XkbSizeDeviceLeds(InputDevice *device, unsigned wanted, XkbLedInfo *led) {
    std::uint64_t size = sizeof(wire::xkb::DeviceLedInfo);
    if (const Atom *names = XkbLedNames(led, device)) {
        led->namesPresent = 0;
        for (int i = 0; i < XKB_NUM_INDICATORS; ++i) {
            led->namesPresent |= names[i] != 0 ? 1u << i : 0;
        }
    }
    if (const XkbIndicatorMap *maps = XkbLedMaps(led, device)) {
        led->mapsPresent = 0;
        for (int i = 0; i < XKB_NUM_INDICATORS; ++i) {
            led->mapsPresent |= MapInUse(maps[i]) ? 1u << i : 0;
        }
    }
    if (wanted & kIndicatorNames) {
        size += 4u * static_cast<unsigned>(std::popcount(led->namesPresent));
    }
    if (wanted & kIndicatorMaps) {
        size += 12u * static_cast<unsigned>(std::popcount(led->mapsPresent));
    }
    return size;
}

void XkbWriteDeviceLeds(WireWriter &out, InputDevice *device, unsigned wanted,
                        const XkbLedInfo *led, bool swap) {
    wire::xkb::DeviceLedInfo head{};
    head.ledClass = led->ledClass;
    head.ledID = led->ledId;
    head.namesPresent = (wanted & kIndicatorNames) ? led->namesPresent : 0;
    head.mapsPresent = (wanted & kIndicatorMaps) ? led->mapsPresent : 0;
    head.physIndicators = led->physIndicators;
    head.state = led->state;
    const std::uint32_t names = head.namesPresent;
    const std::uint32_t maps = head.mapsPresent;
    if (swap) {
        Swap(&head.ledClass);
        Swap(&head.ledID);
        Swap(&head.namesPresent);
        Swap(&head.mapsPresent);
        Swap(&head.physIndicators);
        Swap(&head.state);
    }
    out.Put(head);
    const Atom *nameList = XkbLedNames(led, device);
    for (int i = 0; i < XKB_NUM_INDICATORS; ++i) {
        if (names & (1u << i)) {
            std::uint32_t atom = nameList != nullptr ? nameList[i] : 0;
            if (swap) {
                Swap(&atom);
            }
            out.Put(atom);
        }
    }
    const XkbIndicatorMap *mapList = XkbLedMaps(led, device);
    for (int i = 0; i < XKB_NUM_INDICATORS; ++i) {
        if (!(maps & (1u << i))) {
            continue;
        }
        wire::xkb::IndicatorMap wire{};
        if (mapList != nullptr) {
            const XkbIndicatorMap &m = mapList[i];
            wire = {m.flags,     m.whichGroups,   m.groups,     m.whichMods,
                    m.mods.mask, m.mods.realMods, m.mods.vmods, m.ctrls};
        }
        if (swap) {
            Swap(&wire.vmods);
            Swap(&wire.ctrls);
        }
        out.Put(wire);
    }
}

// The LED records a GetDeviceInfo names, made when missing; the error when none matches.
struct LedMatches {
    XkbLedInfo *records[256];
    int count = 0;
};

int FindLeds(ClientPtr client, InputDevice *device, unsigned ledClass, unsigned ledId,
             LedMatches *matches) {
    if (ledClass == kDefaultClass) {
        ledClass = device->kbdfeed != nullptr ? kKeyboardFeedbackClass : kLedFeedbackClass;
    }
    bool looked = false;
    if (ledClass == kKeyboardFeedbackClass || ledClass == kAllClasses) {
        looked = device->kbdfeed != nullptr;
        for (KbdFeedbackRec *f = device->kbdfeed; f != nullptr && matches->count < 256;
             f = f->next) {
            if (ledId != kAllIds && ledId != kDefaultId && f->ctrl.id != ledId) {
                continue;
            }
            XkbLedInfo *led =
                f->xkbLedInfo != nullptr ? f->xkbLedInfo : XkbCreateLedInfo(device, f, 0);
            if (led == nullptr) {
                return BadAlloc;
            }
            matches->records[matches->count++] = led;
            if (ledId != kAllIds) {
                break;
            }
        }
    }
    // This server's devices carry no LED feedbacks (class 4): their list is always empty.
    if (matches->count == 0) {
        return looked ? DeviceError(client, kBadId, ledId)
                      : DeviceError(client, XKB_DEVICE_LACKS_CLASS, ledClass);
    }
    return Success;
}

std::uint64_t CountedStringSize(const char *text) {
    const std::size_t length =
        text != nullptr ? std::min<std::size_t>(std::strlen(text), 0xffff) : 0;
    return (2 + length + 3) & ~std::size_t{3};
}

} // namespace

int ProcXkbGetDeviceInfo(ClientPtr client) {
    wire::xkb::GetDeviceInfoRequest req;
    InputDevice *device = nullptr;
    if (const int status = StartDeviceRequest(client, &req, &device, XkbLookupDevice);
        status != Success) {
        return status;
    }
    if ((req.wanted & ~kAllFeatures) != 0) {
        return Fail(client, BadValue, Packed(0x01, req.wanted & ~kAllFeatures));
    }
    unsigned wanted = req.wanted;
    ButtonClassRec *buttons = device->button;
    if (buttons == nullptr || (req.nButtons == 0 && req.allButtons == 0)) {
        wanted &= ~kButtonActions;
    }
    if (device->kbdfeed == nullptr) {
        wanted &= ~kIndicators;
    }
    wire::xkb::GetDeviceInfoReply reply;
    BeginXkbReply(&reply, client);
    reply.deviceID = static_cast<std::uint8_t>(device->id);
    reply.present = static_cast<std::uint16_t>(wanted);
    reply.supported = kAllFeatures;
    reply.unsupported = XkbUnsupportedFeatures;
    reply.totalBtns = buttons != nullptr ? buttons->numButtons : 0;
    reply.devType = device->type;
    reply.hasOwnState = XkbInfoOf(device) != nullptr ? 1 : 0;
    reply.dfltKbdFB = device->kbdfeed != nullptr ? device->kbdfeed->ctrl.id : kNoFeedback;
    reply.dfltLedFB = kNoFeedback;
    std::uint64_t bytes = CountedStringSize(device->name);
    if (wanted & kButtonActions) {
        unsigned first = req.firstButton;
        unsigned count = req.nButtons;
        if (req.allButtons != 0) {
            first = 0;
            count = buttons->numButtons;
        }
        if (first + count > buttons->numButtons) {
            return Fail(client, BadValue, Packed4(0x02, buttons->numButtons, first, count));
        }
        reply.firstBtnWanted = static_cast<std::uint8_t>(first);
        reply.nBtnsWanted = static_cast<std::uint8_t>(count);
        // Only the run between the first and the last button that has an action is sent.
        // Without an action array the wanted range goes back as it is, every action none.
        unsigned returnedFirst = first;
        unsigned returnedCount = count;
        if (const XkbAction *acts = buttons->xkbActions; acts != nullptr) {
            unsigned end = first + count;
            while (returnedFirst < end && acts[returnedFirst].type == XKB_SA_NO_ACTION) {
                ++returnedFirst;
            }
            while (end > returnedFirst && acts[end - 1].type == XKB_SA_NO_ACTION) {
                --end;
            }
            returnedCount = end - returnedFirst;
        }
        reply.firstBtnRtrn = static_cast<std::uint8_t>(returnedCount != 0 ? returnedFirst : 0);
        reply.nBtnsRtrn = static_cast<std::uint8_t>(returnedCount);
        bytes += returnedCount * std::uint64_t{sizeof(XkbAction)};
    }
    LedMatches leds;
    if (wanted & kIndicators) {
        if (const int status = FindLeds(client, device, req.ledClass, req.ledID, &leds);
            status != Success) {
            return status;
        }
        reply.nDeviceLedFBs = static_cast<std::uint16_t>(leds.count);
        for (int i = 0; i < leds.count; ++i) {
            bytes += XkbSizeDeviceLeds(device, wanted, leds.records[i]);
        }
    }
    if (bytes > 0x7fffffff) {
        return BadAlloc;
    }
    reply.length = static_cast<std::uint32_t>(bytes / 4);
    // The whole answer is laid out before any of it is sent, in one write: the fixed part ends
    // in the name's length, which the name's bytes follow.
    const std::uint64_t dataBytes = bytes - (sizeof reply - 32);
    auto *data =
        static_cast<std::uint8_t *>(ServerAllocZeroed(static_cast<long>(sizeof reply + dataBytes)));
    if (data == nullptr) {
        return BadAlloc;
    }
    const bool swap = client->swapped;
    WireWriter out(data + sizeof reply, dataBytes);
    const std::size_t nameLength = CountedStringSize(device->name) - 2;
    const std::uint16_t textLength =
        device->name != nullptr
            ? static_cast<std::uint16_t>(std::min<std::size_t>(std::strlen(device->name), 0xffff))
            : 0;
    reply.nameLen = textLength;
    out.Bytes(device->name, textLength);
    out.Pad(nameLength - textLength);
    if (reply.nBtnsRtrn != 0 && buttons->xkbActions != nullptr) {
        out.Bytes(&buttons->xkbActions[reply.firstBtnRtrn], reply.nBtnsRtrn * sizeof(XkbAction));
    } else {
        out.Pad(reply.nBtnsRtrn * sizeof(XkbAction));
    }
    for (int i = 0; i < leds.count && (wanted & kIndicators); ++i) {
        XkbWriteDeviceLeds(out, device, wanted, leds.records[i], swap);
    }
    if (out.Overrun() || out.Written() != dataBytes) {
        ServerFree(data);
        return BadImplementation;
    }
    if (swap) {
        Swap(&reply.sequence);
        Swap(&reply.length);
        for (std::uint16_t *field : {&reply.present, &reply.supported, &reply.unsupported,
                                     &reply.nDeviceLedFBs, &reply.dfltKbdFB, &reply.dfltLedFB,
                                     &reply.nameLen}) {
            Swap(field);
        }
        Swap(&reply.devType);
    }
    reply.Write(data);
    WriteReply(client, data, sizeof reply + dataBytes);
    ServerFree(data);
    return client->noClientException;
}

int SProcXkbGetDeviceInfo(ClientPtr client) {
    return SwapFixedPartAndRun<wire::xkb::GetDeviceInfoRequest, ProcXkbGetDeviceInfo>(client);
}

namespace {

// Reads (swapping in place for a client of the other byte order) and checks the LED parts;
// stops at the first part whose record does not exist. Success or the first error.
int XkbCheckSetDeviceLeds(BoundedReader &in, InputDevice *device, unsigned count,
                          ClientPtr client) {
    const bool swap = client->swapped;
    for (unsigned part = 0; part < count; ++part) {
        const BoundedReader before = in;
        std::uint8_t *at = in.Take(sizeof(wire::xkb::DeviceLedInfo));
        if (at == nullptr) {
            return BadLength;
        }
        wire::xkb::DeviceLedInfo wire;
        std::memcpy(&wire, at, sizeof wire);
        if (swap) {
            Swap(&wire.ledClass);
            Swap(&wire.ledID);
            Swap(&wire.namesPresent);
            Swap(&wire.mapsPresent);
            Swap(&wire.physIndicators);
            Swap(&wire.state);
            std::memcpy(at, &wire, sizeof wire);
        }
        if (XkbLookupLedInfo(device, wire.ledClass, wire.ledID, 0x1c) == nullptr) {
            // Reading stops before the part: the length check that follows refuses the
            // request.
            in = before;
            return Success;
        }
        for (int i = 0; i < XKB_NUM_INDICATORS; ++i) {
            if (!(wire.namesPresent & (1u << i))) {
                continue;
            }
            std::uint8_t *at = in.Take(sizeof(std::uint32_t));
            if (at == nullptr) {
                return BadLength;
            }
            std::uint32_t atom;
            std::memcpy(&atom, at, sizeof atom);
            if (swap) {
                Swap(&atom);
                std::memcpy(at, &atom, sizeof atom);
            }
            if (atom != 0 && !ValidAtom(atom)) {
                return Fail(client, BadAtom, atom);
            }
        }
        for (int i = 0; i < XKB_NUM_INDICATORS; ++i) {
            if (!(wire.mapsPresent & (1u << i))) {
                continue;
            }
            std::uint8_t *at = in.Take(sizeof(wire::xkb::IndicatorMap));
            if (at == nullptr) {
                return BadLength;
            }
            wire::xkb::IndicatorMap map;
            std::memcpy(&map, at, sizeof map);
            if (swap) {
                Swap(&map.vmods);
                Swap(&map.ctrls);
                std::memcpy(at, &map, sizeof map);
            }
            if ((map.whichGroups & ~0x0eu) != 0) {
                return Fail(client, BadValue, Packed(0x21, map.whichGroups & ~0x0eu));
            }
            if ((map.whichMods & ~0x1fu) != 0) {
                return Fail(client, BadValue, Packed(0x22, map.whichMods & ~0x1fu));
            }
        }
    }
    return Success;
}

template <typename T> T Load(BoundedReader &in) {
    T value{};
    if (const std::uint8_t *at = in.Take(sizeof(T)); at != nullptr) {
        std::memcpy(&value, at, sizeof value);
    }
    return value;
}

// Applies the checked LED parts.
void ApplyDeviceLeds(ClientPtr client, InputDevice *device, BoundedReader in, unsigned count,
                     unsigned change) {
    const XkbEventCause cause{0, 0, static_cast<std::uint8_t>(XkbReqCode), wire::xkb::SetDeviceInfoRequest::kMinor,
                              client};
    XkbChangeSet changes{};
    wire::xkb::ExtensionDeviceNotifyEvent ledEvent{};
    for (unsigned part = 0; part < count; ++part) {
        const auto head = Load<wire::xkb::DeviceLedInfo>(in);
        XkbLedInfo *led = XkbLookupLedInfo(device, head.ledClass, head.ledID, 0x08);
        if (led == nullptr) {
            break;
        }
        std::uint32_t namesChanged = 0;
        std::uint32_t mapsChanged = 0;
        std::uint32_t stateChanged = 0;
        Atom *names = XkbLedNames(led, device);
        if ((change & kIndicatorNames) && names != nullptr) {
            namesChanged = led->namesPresent | head.namesPresent;
            std::memset(names, 0, XKB_NUM_INDICATORS * sizeof(Atom));
            led->namesPresent = 0;
        }
        for (int i = 0; i < XKB_NUM_INDICATORS; ++i) {
            if (head.namesPresent & (1u << i)) {
                const auto atom = Load<std::uint32_t>(in);
                if ((change & kIndicatorNames) && names != nullptr && atom != 0) {
                    names[i] = atom;
                    led->namesPresent |= 1u << i;
                }
            }
        }
        XkbIndicatorMap *maps = XkbLedMaps(led, device);
        if ((change & kIndicatorMaps) && maps != nullptr) {
            mapsChanged = led->mapsPresent | head.mapsPresent;
            led->mapsPresent = head.mapsPresent;
            std::memset(maps, 0, XKB_NUM_INDICATORS * sizeof(XkbIndicatorMap));
        }
        for (int i = 0; i < XKB_NUM_INDICATORS; ++i) {
            if (head.mapsPresent & (1u << i)) {
                const auto wire = Load<wire::xkb::IndicatorMap>(in);
                if ((change & kIndicatorMaps) && maps != nullptr) {
                    XkbIndicatorMap &m = maps[i];
                    m.flags = wire.flags;
                    m.whichGroups = wire.whichGroups;
                    m.groups = wire.groups;
                    m.whichMods = wire.whichMods;
                    m.mods.mask = wire.mods;
                    m.mods.realMods = wire.realMods;
                    m.mods.vmods = wire.vmods;
                    m.ctrls = wire.ctrls;
                }
            }
        }
        if (change & kIndicatorState) {
            stateChanged = led->state ^ head.state;
            led->explicitState = (led->explicitState & ~stateChanged) | (head.state & stateChanged);
        }
        if (namesChanged != 0) {
            XkbLedNamesChanged(device, led, namesChanged, &ledEvent, &changes, &cause);
        }
        if (mapsChanged != 0) {
            XkbLedMapsChanged(device, led, mapsChanged, &ledEvent, &changes, &cause);
        }
        if (stateChanged != 0) {
            XkbLedStateChanged(device, led, stateChanged, &ledEvent, &changes, &cause);
        }
        InputDevice *keyboard = (led->flags & XKB_LED_HAS_STATE) ? device : inputInfo.keyboard;
        XkbSendLedEvents(device, keyboard, led, &ledEvent, &changes, &cause);
    }
}

} // namespace

int ProcXkbSetDeviceInfo(ClientPtr client) {
    wire::xkb::SetDeviceInfoRequest req;
    InputDevice *device = nullptr;
    if (const int status =
            StartDeviceRequest<FixedPart::kAtLeast>(client, &req, &device, XkbLookupDevice);
        status != Success) {
        return status;
    }
    if ((req.change & ~kAllFeatures) != 0) {
        return Fail(client, BadValue, Packed(0x01, req.change & ~kAllFeatures));
    }
    ButtonClassRec *buttons = device->button;
    if (req.change & kButtonActions) {
        if (buttons == nullptr) {
            return DeviceError(client, XKB_DEVICE_LACKS_CLASS, 0x01);
        }
        if (req.firstBtn + req.nBtns > buttons->numButtons) {
            return Fail(client, BadMatch,
                        Packed4(0x02, req.firstBtn, req.nBtns, buttons->numButtons));
        }
    }
    BoundedReader in = VariablePart<wire::xkb::SetDeviceInfoRequest>(client);
    const std::uint8_t *actions = in.Take(req.nBtns * std::uint64_t{sizeof(XkbAction)});
    if (actions == nullptr) {
        return BadLength;
    }
    const BoundedReader ledParts = in;
    if (req.change & kIndicators) {
        if (const int status = XkbCheckSetDeviceLeds(in, device, req.nDeviceLedFBs, client);
            status != Success) {
            return status;
        }
    }
    if (in.Left() != 0) {
        return BadLength;
    }
    // Allocated before anything changes.
    if ((req.change & kButtonActions) && req.nBtns != 0 && buttons->xkbActions == nullptr) {
        buttons->xkbActions = static_cast<XkbAction *>(
            ServerAllocZeroed(static_cast<long>(buttons->numButtons) * sizeof(XkbAction)));
        if (buttons->xkbActions == nullptr) {
            return BadAlloc;
        }
    }
    wire::xkb::ExtensionDeviceNotifyEvent event{};
    event.deviceID = static_cast<std::uint8_t>(device->id);
    if ((req.change & kButtonActions) && req.nBtns != 0) {
        XkbDeviceInfo *own = XkbInfoOf(device);
        XkbDeviceInfo *core = XkbInfoOf(inputInfo.keyboard);
        const XkbKeyboard *desc = own != nullptr    ? own->desc
                                  : core != nullptr ? core->desc
                                                    : nullptr;
        for (unsigned i = 0; i < req.nBtns; ++i) {
            XkbAction &action = buttons->xkbActions[req.firstBtn + i];
            std::memcpy(&action, actions + i * sizeof(XkbAction), sizeof action);
            if (action.type != XKB_SA_NO_ACTION && desc != nullptr) {
                XkbResolveActionModifiers(desc, &action, 0);
            }
        }
        event.reason |= kButtonActions;
        event.firstButton = req.firstBtn;
        event.nButtons = req.nBtns;
    }
    if (req.change & kIndicators) {
        ApplyDeviceLeds(client, device, ledParts, req.nDeviceLedFBs, req.change);
    }
    if (req.change != 0 && event.reason != 0) {
        XkbNotifyExtensionDevice(device, client, &event);
    }
    return client->noClientException;
}

int SProcXkbSetDeviceInfo(ClientPtr client) {
    return SwapFixedPartAndRun<wire::xkb::SetDeviceInfoRequest, ProcXkbSetDeviceInfo, FixedPart::kAtLeast>(client);
}

// SetDebuggingFlags.

namespace {

// The client's message for the log: control characters and backslashes escaped, at most 200
// characters, so that no client can forge or flood log lines.
std::string EscapedMessage(const char *text, std::size_t length) {
    constexpr std::size_t kLimit = 200;
    std::string out;
    for (std::size_t i = 0; i < length && text[i] != '\0'; ++i) {
        if (out.size() >= kLimit) {
            out += "...";
            break;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f || c == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

int ProcXkbSetDebuggingFlags(ClientPtr client) {
    if (!HasMinimumLength<wire::xkb::SetDebuggingFlagsRequest>(client)) {
        return BadLength;
    }
    const auto req = ReadRequest<wire::xkb::SetDebuggingFlagsRequest>(client);
    const unsigned newFlags = (XkbDebugFlags & ~req.affectFlags) | (req.flags & req.affectFlags);
    const unsigned newCtrls = (XkbDebugControls & ~req.affectCtrls) | (req.ctrls & req.affectCtrls);
    if (XkbDebugFlags != 0 || newFlags != 0 || req.msgLength != 0) {
        LogPrintf("XkbDebug: Setting debug flags to 0x%x\n", newFlags);
        if (newCtrls != XkbDebugControls) {
            LogPrintf("XkbDebug: Setting debug controls to 0x%x\n", newCtrls);
        }
    }
    if (req.msgLength != 0) {
        BoundedReader in = VariablePart<wire::xkb::SetDebuggingFlagsRequest>(client);
        const std::uint64_t present = in.Left();
        const std::uint64_t rounded = (req.msgLength + 3u) & ~3u;
        // A message cut short, or followed by more than its padding, is refused.
        if (present != rounded) {
            LogPrintf("XkbDebug: msgLength= %d, length= %d (should be %d)\n", req.msgLength,
                      static_cast<int>(present), static_cast<int>(rounded));
            return BadLength;
        }
        const auto *message = reinterpret_cast<const char *>(in.Take(rounded));
        if (message[req.msgLength - 1] != '\0') {
            LogPrintf("XkbDebug: message not null-terminated\n");
            return BadValue;
        }
        LogPrintf("XkbDebug: %s\n", EscapedMessage(message, req.msgLength).c_str());
    } else if (VariablePart<wire::xkb::SetDebuggingFlagsRequest>(client).Left() != 0) {
        return BadLength;
    }
    XkbDebugFlags = newFlags;
    XkbDebugControls = newCtrls;
    XkbLockActionsDisabled = (newCtrls & 0x1) != 0;
    wire::xkb::SetDebuggingFlagsReply reply;
    BeginXkbReply(&reply, client);
    reply.currentFlags = newFlags;
    reply.currentCtrls = newCtrls;
    reply.supportedFlags = 0xffffffff;
    reply.supportedCtrls = 0xffffffff;
    WriteFixedReply(client, &reply);
    return client->noClientException;
}

int SProcXkbSetDebuggingFlags(ClientPtr client) {
    return SwapFixedPartAndRun<wire::xkb::SetDebuggingFlagsRequest, ProcXkbSetDebuggingFlags, FixedPart::kAtLeast>(client);
}
