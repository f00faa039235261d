// GetKbdByName: a keymap compiled from component names (by the keymap loader, which runs the
// compiler by argument vector in the server's private folder), its parts returned like the
// replies of GetMap, GetCompatMap, GetIndicatorMap, GetNames and GetGeometry and, when asked,
// installed as the keyboard's description. Everything the install needs is made before the
// keyboard changes, so a failure leaves the old keyboard whole.
#include "xkb/protocol/kbd_by_name.h"

#include <cstring>

#include "core/protocol/x_errors.h"
#include "os/alloc.h"
#include "os/log.h"
#include "xkb/protocol/compat_requests.h"
#include "xkb/keymap/device.h"
#include "xkb/input/events.h"
#include "xkb/protocol/extension.h"
#include "xkb/protocol/geometry_requests.h"
#include "xkb/input/indicators.h"
#include "wire/xkb.h"
#include "xkb/keymap/load.h"
#include "xkb/protocol/map_requests.h"
#include "xkb/protocol/names_requests.h"
#include "xkb/protocol/request_handlers.h"
#include "xkb/protocol/request_io.h"
#include "xkb/utils.h"

using namespace xkb_io;

namespace {

// GetByName component bits.
constexpr unsigned kGbnTypes = 0x01;
constexpr unsigned kGbnCompatMap = 0x02;
constexpr unsigned kGbnClientSymbols = 0x04;
constexpr unsigned kGbnServerSymbols = 0x08;
constexpr unsigned kGbnSymbols = 0x0c;
constexpr unsigned kGbnIndicatorMaps = 0x10;
constexpr unsigned kGbnKeyNames = 0x20;
constexpr unsigned kGbnGeometry = 0x40;
constexpr unsigned kGbnOtherNames = 0x80;
constexpr unsigned kGbnAll = 0xff;
constexpr unsigned kGbnMap = kGbnTypes | kGbnSymbols;
constexpr unsigned kGbnNames = kGbnKeyNames | kGbnOtherNames;

constexpr std::uint16_t kKeyCodesChanged = 0x01;
constexpr std::uint16_t kGeometryChanged = 0x02;

// Each GetByName component with its compiled-keymap bit.
struct ComponentBits {
    unsigned gbn;
    unsigned xkm;
};
constexpr ComponentBits kComponents[] = {
    {kGbnTypes,         XKM_TYPES_MASK     },
    {kGbnCompatMap,     XKM_COMPAT_MAP_MASK},
    {kGbnSymbols,       XKM_SYMBOLS_MASK   },
    {kGbnIndicatorMaps, XKM_INDICATORS_MASK},
    {kGbnKeyNames,      XKM_KEY_NAMES_MASK },
    {kGbnGeometry,      XKM_GEOMETRY_MASK  },
};

// GetByName bits to compiled-keymap bits.
unsigned ToCompiled(unsigned gbn) {
    unsigned xkm = 0;
    for (const ComponentBits &c : kComponents) {
        xkm |= (gbn & c.gbn) ? c.xkm : 0;
    }
    return xkm;
}

// Compiled-keymap bits back to GetByName bits (other names whenever anything is set).
unsigned FromCompiled(unsigned xkm) {
    unsigned gbn = 0;
    for (const ComponentBits &c : kComponents) {
        gbn |= (xkm & c.xkm) ? c.gbn : 0;
    }
    return gbn != 0 || xkm != 0 ? gbn | kGbnOtherNames : 0;
}

char *Copy(const char *text) {
    auto *copy = static_cast<char *>(ServerAlloc(static_cast<long>(std::strlen(text)) + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text, std::strlen(text) + 1);
    }
    return copy;
}

// The parts of the answer, each a whole reply of its own request.
struct Parts {
    wire::xkb::GetMapReply map;
    wire::xkb::GetCompatMapReply compat;
    wire::xkb::GetIndicatorMapReply indicators;
    wire::xkb::GetNamesReply names;
    wire::xkb::GetGeometryReply geometry;
};

// Prepares the part replies of the loaded description and drops the reported bits of the parts
// it lacks; the total of their lengths (32-byte headers included, in 4-byte units).
std::uint64_t PrepareParts(ClientPtr client, const InputDevice *device, const XkbKeyboard *d,
                           unsigned *reported, Parts *parts) {
    std::uint64_t units = 0;
    const auto id = static_cast<std::uint8_t>(device->id);
    // One part: dropped from the report when the description lacks it, else its reply begun,
    // completed by size and counted.
    auto prepare = [&](unsigned bit, bool present, auto &rep, auto size) {
        if (!(*reported & bit)) {
            return;
        }
        if (!present) {
            *reported &= ~bit;
            return;
        }
        BeginXkbReply(&rep, client);
        rep.deviceID = id;
        size(rep);
        units += 8 + std::uint64_t{rep.length};
    };
    prepare(kGbnMap, d->map != nullptr, parts->map, [&](wire::xkb::GetMapReply &rep) {
        rep.minKeyCode = d->minKeyCode;
        rep.maxKeyCode = d->maxKeyCode;
        unsigned which = 0;
        if (*reported & (kGbnTypes | kGbnClientSymbols)) {
            which |= XKB_KEY_TYPES_MASK;
        }
        if (*reported & kGbnClientSymbols) {
            which |= XKB_KEY_SYMS_MASK | XKB_MODIFIER_MAP_MASK;
        }
        if (*reported & kGbnServerSymbols) {
            which |= XKB_EXPLICIT_COMPONENTS_MASK | XKB_KEY_ACTIONS_MASK | XKB_KEY_BEHAVIORS_MASK |
                     XKB_VIRTUAL_MODS_MASK | XKB_VIRTUAL_MOD_MAP_MASK;
        }
        XkbSetFullMapRanges(d, which, &rep);
        (void)XkbSizeMapReply(d, &rep);
    });
    prepare(kGbnCompatMap, d->compat != nullptr, parts->compat,
            [&](wire::xkb::GetCompatMapReply &rep) {
                rep.groupsRtrn = 0x0f;
                rep.firstSIRtrn = 0;
                rep.nSIRtrn = rep.nTotalSI = d->compat->numSi;
                XkbSizeCompatMapReply(&rep);
            });
    prepare(kGbnIndicatorMaps, d->indicators != nullptr, parts->indicators,
            [&](wire::xkb::GetIndicatorMapReply &rep) {
                rep.which = 0xffffffff;
                rep.realIndicators = d->indicators->physIndicators;
                rep.nIndicators = XKB_NUM_INDICATORS;
                XkbSizeIndicatorMapReply(&rep);
            });
    prepare(kGbnNames, d->names != nullptr, parts->names, [&](wire::xkb::GetNamesReply &rep) {
        rep.minKeyCode = d->minKeyCode;
        rep.maxKeyCode = d->maxKeyCode;
        rep.which = (*reported & kGbnOtherNames) ? XKB_ALL_NAMES_MASK : 0;
        if (*reported & kGbnKeyNames) {
            rep.which |= XKB_KEY_NAMES_MASK | XKB_KEY_ALIASES_MASK;
            rep.firstKey = d->minKeyCode;
            rep.nKeys = static_cast<std::uint8_t>(d->maxKeyCode - d->minKeyCode + 1);
        } else {
            rep.which &= ~(XKB_KEY_NAMES_MASK | XKB_KEY_ALIASES_MASK);
        }
        XkbSizeNamesReply(d, &rep);
    });
    prepare(kGbnGeometry, d->geom != nullptr, parts->geometry,
            [&](wire::xkb::GetGeometryReply &rep) { XkbSizeGeometryReply(d->geom, &rep, 0); });
    return units;
}

// Sends the prepared parts in order. A writer that fails after the main reply went out is
// replaced by zeros of its announced size, so that the client's stream stays in step.
void SendParts(ClientPtr client, XkbKeyboard *d, unsigned reported, Parts *parts) {
    auto keepInStep = [client](int status, std::uint64_t units, const char *part) {
        if (status == Success) {
            return;
        }
        LogPrintf("GetKbdByName: the %s part could not be written (error %d)\n", part, status);
        static const std::uint8_t zeros[256] = {};
        for (std::uint64_t left = units * 4; left > 0;) {
            const std::size_t n =
                left > sizeof zeros ? sizeof zeros : static_cast<std::size_t>(left);
            WriteReply(client, zeros, n);
            left -= n;
        }
    };
    // One part, when reported: its length as announced (the writer may swap the reply), then
    // its writer, kept in step.
    auto send = [&](unsigned bit, const auto &rep, const char *part, auto write) {
        if (reported & bit) {
            const std::uint64_t units = 8 + std::uint64_t{rep.length};
            keepInStep(write(), units, part);
        }
    };
    send(kGbnMap, parts->map, "keyboard map", [&] { return XkbSendMap(client, d, &parts->map); });
    send(kGbnCompatMap, parts->compat, "compat map",
         [&] { return XkbSendCompatMap(client, d->compat, &parts->compat); });
    send(kGbnIndicatorMaps, parts->indicators, "indicator map",
         [&] { return XkbSendIndicatorMap(client, d->indicators, &parts->indicators); });
    send(kGbnNames, parts->names, "names", [&] { return XkbSendNames(client, d, &parts->names); });
    send(kGbnGeometry, parts->geometry, "geometry",
         [&] { return XkbSendGeometry(client, d->geom, &parts->geometry, false); });
}

// Makes the loaded description the device's: everything it needs is made first; on failure
// the device keeps its description (and core maps) and BadAlloc is the answer.
int Install(InputDevice *device, XkbKeyboard *loaded, XkbKeyboard **previous) {
    XkbDeviceInfo *info = XkbInfoOf(device);
    XkbKeyboard *old = info->desc;
    if (XkbAllocateControls(loaded) != XKB_SUCCESS) {
        return BadAlloc;
    }
    const XkbControls savedControls = *loaded->ctrls;
    if (old->ctrls != nullptr) {
        *loaded->ctrls = *old->ctrls;
        // The controls stay; the number of groups is the new keymap's.
        if (loaded->map != nullptr && loaded->map->keySymMap != nullptr) {
            loaded->ctrls->numGroups = static_cast<std::uint8_t>(XkbWidestKeyGroups(loaded));
        }
    }
    info->desc = loaded;
    if (UpdateCore(device, true) != Success) {
        info->desc = old;
        *loaded->ctrls = savedControls;
        return BadAlloc;
    }
    *previous = old;
    return Success;
}

// What follows a successful install: the LED record is made again when next needed, the core
// modifier map follows, and clients learn of the new keyboard (and of its number of groups).
void FinishInstall(InputDevice *device, const XkbKeyboard *old, bool geometryChanged) {
    XkbKeyboard *d = XkbInfoOf(device)->desc;
    if (KbdFeedbackRec *feedback = device->kbdfeed; feedback != nullptr) {
        XkbFreeLedInfo(feedback->xkbLedInfo);
        feedback->xkbLedInfo = nullptr;
    }
    if (d->map != nullptr && d->map->modmap != nullptr) {
        for (int key = 0; key <= d->maxKeyCode; ++key) {
            device->key->modifierMap[key] = d->map->modmap[key];
        }
    }
    wire::xkb::NewKeyboardNotifyEvent event{};
    event.deviceID = event.oldDeviceID = static_cast<std::uint8_t>(device->id);
    event.minKeyCode = d->minKeyCode;
    event.maxKeyCode = d->maxKeyCode;
    event.oldMinKeyCode = old->minKeyCode;
    event.oldMaxKeyCode = old->maxKeyCode;
    event.requestMajor = static_cast<std::uint8_t>(XkbReqCode);
    event.requestMinor = wire::xkb::GetKbdByNameRequest::kMinor;
    event.changed =
        static_cast<std::uint16_t>(kKeyCodesChanged | (geometryChanged ? kGeometryChanged : 0));
    XkbNotifyNewKeyboard(device, &event);
    if (old->ctrls != nullptr && d->ctrls != nullptr) {
        XkbControlsNotifyRecord controls{};
        if (XkbControlsChanges(device, old->ctrls, d->ctrls, &controls, false)) {
            controls.requestMajor = static_cast<std::uint8_t>(XkbReqCode);
            controls.requestMinor = wire::xkb::GetKbdByNameRequest::kMinor;
            XkbNotifyControls(device, &controls);
        }
    }
}

} // namespace

int ProcXkbGetKbdByName(ClientPtr client) {
    wire::xkb::GetKbdByNameRequest req;
    InputDevice *device = nullptr;
    if (const int status = StartKeyboardRequest<FixedPart::kAtLeast>(client, &req, &device);
        status != Success) {
        return status;
    }
    char *patterns[XKB_COMPONENT_KINDS] = {};
    BoundedReader in = VariablePart<wire::xkb::GetKbdByNameRequest>(client);
    KeymapComponentNames names{};
    auto freeNames = [&]() {
        for (char *&p : patterns) {
            ServerFree(p);
            p = nullptr;
        }
        XkbFreeComponentNames(&names);
    };
    if (const int status = ReadComponentPatterns(client, in, true, patterns); status != Success) {
        freeNames();
        return status;
    }
    if ((req.want & ~kGbnAll) != 0) {
        freeNames();
        return Fail(client, BadValue, Packed(0x01, req.want & ~kGbnAll));
    }
    if ((req.need & ~kGbnAll) != 0) {
        freeNames();
        return Fail(client, BadValue, Packed(0x02, req.need & ~kGbnAll));
    }
    names = KeymapComponentNames{patterns[0], patterns[1], patterns[2],
                                 patterns[3], patterns[4], patterns[5]};
    for (char *&p : patterns) {
        p = nullptr; // now owned by names
    }
    const unsigned wantedOrNeeded = req.load != 0 ? kGbnAll : (req.want | req.need);
    const bool geometryChanged = names.geometry != nullptr && std::strcmp(names.geometry, "%") != 0;
    struct Default {
        unsigned bits;
        char **name;
    };
    for (const Default &dflt : {
             Default{kGbnCompatMap | kGbnIndicatorMaps, &names.compat  },
             Default{kGbnTypes,                         &names.types   },
             Default{kGbnSymbols,                       &names.symbols },
             Default{kGbnGeometry,                      &names.geometry}
    }) {
        if ((wantedOrNeeded & dflt.bits) != 0 && *dflt.name == nullptr) {
            *dflt.name = Copy("%");
            if (*dflt.name == nullptr) {
                freeNames();
                return BadAlloc;
            }
        }
    }
    XkbKeyboard *current = XkbInfoOf(device)->desc;
    wire::xkb::GetKbdByNameReply reply;
    BeginXkbReply(&reply, client);
    reply.deviceID = static_cast<std::uint8_t>(device->id);
    reply.minKeyCode = current->minKeyCode;
    reply.maxKeyCode = current->maxKeyCode;
    unsigned wantSet = ToCompiled(req.want) | XKM_VIRTUAL_MODS_MASK;
    unsigned needSet = ToCompiled(req.need);
    unsigned reported = FromCompiled(wantSet | needSet);
    if (req.load != 0) {
        needSet |= XKM_TYPES_MASK | XKM_COMPAT_MAP_MASK | XKM_SYMBOLS_MASK | XKM_KEY_NAMES_MASK;
        wantSet |= XKM_ALL_MASK;
    }
    if ((wantSet | needSet) & XKM_SYMBOLS_MASK) {
        needSet |= XKM_SYMBOLS_MASK;
        wantSet |= XKM_TYPES_MASK | XKM_COMPAT_MAP_MASK;
    }
    // A name that starts at the root would leave the data directory: nothing is compiled.
    bool rooted = false;
    for (const char *name :
         {names.keymap, names.keycodes, names.types, names.compat, names.symbols, names.geometry}) {
        rooted = rooted || (name != nullptr && name[0] == '/');
    }
    XkbLoadResult loadResult{};
    char nameBuffer[1024] = {};
    const unsigned found = rooted ? 0
                                  : XkbLoadKeymap(device, &names, wantSet, needSet, &loadResult,
                                                  nameBuffer, sizeof nameBuffer);
    // Reported in the protocol's bits, like reported.
    reply.found = static_cast<std::uint16_t>(FromCompiled(found));
    XkbKeyboard *loaded = loadResult.desc;
    Parts parts{};
    std::uint64_t units = 0;
    if (loaded == nullptr) {
        reported = 0;
    } else {
        if (req.load != 0 || ((reported & kGbnSymbols) && loaded->compat != nullptr)) {
            XkbBindLoadedKeymap(loaded);
        }
        units = PrepareParts(client, device, loaded, &reported, &parts);
    }
    if (units > 0xffffffffu) {
        XkbReleaseKeyboard(loaded, XKB_ALL_COMPONENTS_MASK, true);
        freeNames();
        return BadAlloc;
    }
    reply.length = static_cast<std::uint32_t>(units);
    reply.reported = static_cast<std::uint16_t>(reported);
    XkbKeyboard *previous = nullptr;
    if (loaded != nullptr && req.load != 0) {
        if (const int status = Install(device, loaded, &previous); status != Success) {
            XkbReleaseKeyboard(loaded, XKB_ALL_COMPONENTS_MASK, true);
            freeNames();
            return status;
        }
        reply.loaded = 1;
    }
    wire::xkb::GetKbdByNameReply wire = reply;
    WriteFixedReply(client, &wire);
    if (loaded != nullptr) {
        SendParts(client, loaded, reported, &parts);
    }
    if (previous != nullptr) {
        FinishInstall(device, previous, geometryChanged);
        XkbReleaseKeyboard(previous, XKB_ALL_COMPONENTS_MASK, true);
    } else {
        XkbReleaseKeyboard(loaded, XKB_ALL_COMPONENTS_MASK, true);
    }
    freeNames();
    return client->noClientException;
}

int SProcXkbGetKbdByName(ClientPtr client) {
    return SwapFixedPartAndRun<wire::xkb::GetKbdByNameRequest, ProcXkbGetKbdByName, FixedPart::kAtLeast>(client);
}
