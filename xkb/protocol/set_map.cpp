// SetMap: after the checks (xkb/protocol/set_map_checks.cpp), every array the request needs is built
// beside the keyboard description, and the core maps of the result are built; only then are
// they put in place and the changes reported. A failed allocation leaves the keyboard as it was.
#include "xkb/protocol/set_map.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/protocol/x_errors.h"
#include "os/alloc.h"
#include "xkb/keymap/device.h"
#include "xkb/input/events.h"
#include "xkb/protocol/extension.h"
#include "xkb/protocol/map_wire.h"
#include "xkb/protocol/request_handlers.h"
#include "xkb/protocol/request_io.h"
#include "wire/xkb.h"
#include "xkb/protocol/requests.h"
#include "xkb/utils.h"

namespace {

using namespace xkb_io;
using namespace xkb_map;

// Everything SetMap installs, made before anything changes; what stays null is not replaced.
struct StagedMap {
    XkbClientMap *map = nullptr;    // a client map record when the description has none
    XkbServerMap *server = nullptr; // a server map record when the description has none
    XkbKeyType *types = nullptr;
    int numTypes = 0;
    XkbKeySymMap *keySymMap = nullptr;
    std::uint32_t *syms = nullptr;
    std::uint16_t numSyms = 0;
    std::uint16_t *keyActs = nullptr;
    XkbAction *acts = nullptr;
    std::uint16_t numActs = 0;
    XkbBehavior *behaviors = nullptr;
    std::uint8_t *explicitComponents = nullptr;
    std::uint8_t *modmap = nullptr;
    std::uint16_t *vmodmap = nullptr;
    XkbRadioGroup *radioGroups = nullptr;
};

void ReleaseTypes(XkbKeyType *types, int count) {
    for (int i = 0; types != nullptr && i < count; ++i) {
        ServerFree(types[i].map);
        ServerFree(types[i].preserve);
        ServerFree(types[i].levelNames);
    }
    ServerFree(types);
}

void ReleaseStaged(StagedMap &s) {
    ServerFree(s.map);
    ServerFree(s.server);
    ReleaseTypes(s.types, s.numTypes);
    ServerFree(s.keySymMap);
    ServerFree(s.syms);
    ServerFree(s.keyActs);
    ServerFree(s.acts);
    ServerFree(s.behaviors);
    ServerFree(s.explicitComponents);
    ServerFree(s.modmap);
    ServerFree(s.vmodmap);
    ServerFree(s.radioGroups);
    s = StagedMap{};
}

template <typename T> T *Zeroed(long n) {
    return static_cast<T *>(ServerAllocZeroed(n * static_cast<long>(sizeof(T))));
}

// The sent types, built on a copy of the description's types.
bool StageTypes(const XkbKeyboard *d, const SetMapPlan &plan, StagedMap &s) {
    const int have = d->map != nullptr ? d->map->numTypes : 0;
    const int first = plan.req.firstType;
    const int end = first + plan.req.nTypes;
    s.numTypes = std::max(have, end);
    s.types = Zeroed<XkbKeyType>(std::max(s.numTypes, 1));
    if (s.types == nullptr) {
        return false;
    }
    if (have > 0 && XkbDuplicateKeyTypes(d->map->types, s.types, have) != XKB_SUCCESS) {
        return false;
    }
    for (int n = first; n < end; ++n) {
        const auto wire = Load<wire::xkb::SetKeyType>(plan.types[n]);
        const std::uint8_t *entries = plan.types[n] + sizeof(wire::xkb::SetKeyType);
        const std::uint8_t *kept = entries + wire.nMapEntries * sizeof(wire::xkb::KTSetMapEntry);
        XkbKeyType &type = s.types[n];
        ServerFree(type.map);
        ServerFree(type.preserve);
        type.map = nullptr;
        type.preserve = nullptr;
        type.mapCount = 0;
        if (wire.nMapEntries > 0) {
            type.map = Zeroed<XkbKeyTypeEntry>(wire.nMapEntries);
            if (type.map == nullptr) {
                return false;
            }
            if (wire.preserve != 0) {
                type.preserve = Zeroed<XkbModifiers>(wire.nMapEntries);
                if (type.preserve == nullptr) {
                    return false;
                }
            }
        }
        if (type.levelNames == nullptr || type.numLevels < wire.numLevels) {
            auto *names = Zeroed<Atom>(wire.numLevels);
            if (names == nullptr) {
                return false;
            }
            if (type.levelNames != nullptr) {
                std::memcpy(names, type.levelNames, type.numLevels * sizeof(Atom));
            }
            ServerFree(type.levelNames);
            type.levelNames = names;
        }
        type.mods.realMods = wire.realMods;
        type.mods.vmods = wire.virtualMods;
        type.mods.mask =
            static_cast<std::uint8_t>(wire.realMods | XkbMaskForVirtualMods(d, wire.virtualMods));
        type.numLevels = wire.numLevels;
        type.mapCount = wire.nMapEntries;
        for (int j = 0; j < wire.nMapEntries; ++j) {
            const auto e = Load<wire::xkb::KTSetMapEntry>(entries + j * sizeof(wire::xkb::KTSetMapEntry));
            XkbKeyTypeEntry &entry = type.map[j];
            entry.active = 1;
            entry.level = e.level;
            entry.mods = XkbModifiers{e.realMods, e.realMods, e.virtualMods};
            if (e.virtualMods != 0) {
                const std::uint8_t bound = XkbMaskForVirtualMods(d, e.virtualMods);
                entry.active = bound != 0;
                entry.mods.mask = static_cast<std::uint8_t>(entry.mods.mask | bound);
            }
            if (type.preserve != nullptr) {
                const auto p = Load<wire::xkb::KTSetMapEntry>(kept + j * sizeof(wire::xkb::KTSetMapEntry));
                type.preserve[j] = XkbModifiers{
                    static_cast<std::uint8_t>(p.realMods | XkbMaskForVirtualMods(d, p.virtualMods)),
                    p.realMods, p.virtualMods};
            }
        }
    }
    return true;
}

// A new keysym pool and key table over the key range after the request.
bool StageSyms(const XkbKeyboard *d, const SetMapPlan &plan, int newMax, StagedMap &s) {
    const XkbClientMap *map = d->map;
    const bool haveOld = map != nullptr && map->keySymMap != nullptr && map->syms != nullptr;
    auto oldHasSyms = [&](int k) {
        return haveOld && k >= d->minKeyCode && k <= d->maxKeyCode && map->keySymMap[k].offset != 0;
    };
    auto hasSyms = [&](int k) {
        return plan.syms[k] != nullptr ? SymCount(plan, k) > 0
                                       : oldHasSyms(k) && SymCount(plan, k) > 0;
    };
    long total = 1;
    for (int k = 0; k <= newMax; ++k) {
        total += hasSyms(k) ? SymCount(plan, k) : 0;
    }
    if (total > XKB_MAX_POOL_ENTRIES) {
        return false; // cannot happen with 63 levels; the 16-bit offsets could not address it
    }
    s.keySymMap = Zeroed<XkbKeySymMap>(newMax + 1);
    s.syms = Zeroed<std::uint32_t>(total);
    if (s.keySymMap == nullptr || s.syms == nullptr) {
        return false;
    }
    long next = 1;
    for (int k = 0; k <= newMax; ++k) {
        XkbKeySymMap &km = s.keySymMap[k];
        const bool sent = plan.syms[k] != nullptr;
        const bool old = haveOld && k >= d->minKeyCode && k <= d->maxKeyCode;
        if (!sent && !old) {
            continue;
        }
        if (sent) {
            const auto wire = Load<wire::xkb::KeySymMap>(plan.syms[k]);
            std::memcpy(km.ktIndex, wire.kt_index, XKB_NUM_GROUPS);
            km.groupInfo = wire.groupInfo;
            km.width = wire.width;
        } else {
            km = map->keySymMap[k];
            km.width = static_cast<std::uint8_t>(plan.width[k]);
        }
        km.offset = 0;
        if (!hasSyms(k)) {
            continue;
        }
        km.offset = static_cast<std::uint16_t>(next);
        std::uint32_t *to = &s.syms[next];
        if (sent) {
            const std::uint8_t *from = plan.syms[k] + sizeof(wire::xkb::KeySymMap);
            for (int i = 0; i < SymCount(plan, k); ++i) {
                to[i] = Wire(Load<std::uint32_t>(from + i * 4), plan.swapped);
            }
        } else {
            const int oldWidth = map->keySymMap[k].width;
            const int keep = std::min(oldWidth, plan.width[k]);
            const std::uint32_t *from = XkbKeySymsPtr(d, k);
            for (int g = 0; g < plan.groups[k]; ++g) {
                std::memcpy(&to[g * plan.width[k]], &from[g * oldWidth],
                            keep * sizeof(std::uint32_t));
            }
        }
        next += SymCount(plan, k);
    }
    s.numSyms = static_cast<std::uint16_t>(next);
    return true;
}

// A new action pool: the sent counts, and every other key with actions keeping one per keysym.
bool StageActions(const XkbKeyboard *d, const SetMapPlan &plan, int newMax, StagedMap &s) {
    const XkbServerMap *server = d->server;
    const bool haveOld = server != nullptr && server->keyActs != nullptr &&
                         server->acts != nullptr && d->map != nullptr &&
                         d->map->keySymMap != nullptr;
    const bool sent = (plan.present & XKB_KEY_ACTIONS_MASK) != 0;
    const int first = plan.req.firstKeyAction;
    const int last = first + plan.req.nKeyActions - 1;
    auto countOf = [&](int k) {
        if (sent && k >= first && k <= last) {
            return static_cast<int>(plan.actionCounts[k - first]);
        }
        const bool had =
            haveOld && k >= d->minKeyCode && k <= d->maxKeyCode && server->keyActs[k] != 0;
        return had ? SymCount(plan, k) : 0;
    };
    long total = 1;
    for (int k = 0; k <= newMax; ++k) {
        total += countOf(k);
    }
    if (total > XKB_MAX_POOL_ENTRIES) {
        return false;
    }
    s.keyActs = Zeroed<std::uint16_t>(newMax + 1);
    s.acts = Zeroed<XkbAction>(total);
    if (s.keyActs == nullptr || s.acts == nullptr) {
        return false;
    }
    long next = 1;
    const wire::xkb::SIAction *wire = plan.actions;
    for (int k = 0; k <= newMax; ++k) {
        const int n = countOf(k);
        if (n == 0) {
            continue;
        }
        s.keyActs[k] = static_cast<std::uint16_t>(next);
        if (sent && k >= first && k <= last) {
            std::memcpy(&s.acts[next], wire, n * sizeof(XkbAction));
            wire += n;
        } else {
            const int keep = std::min(n, XkbKeyNumSyms(d, k));
            std::memcpy(&s.acts[next], XkbKeyActionsPtr(d, k), keep * sizeof(XkbAction));
        }
        next += n;
    }
    s.numActs = static_cast<std::uint16_t>(next);
    return true;
}

bool StageAll(const XkbDeviceInfo *info, const SetMapPlan &plan, int newMax, StagedMap &s) {
    const XkbKeyboard *d = info->desc;
    const unsigned present = plan.present;
    if (d->map == nullptr && (s.map = Zeroed<XkbClientMap>(1)) == nullptr) {
        return false;
    }
    if (d->server == nullptr && (s.server = Zeroed<XkbServerMap>(1)) == nullptr) {
        return false;
    }
    if ((present & XKB_KEY_TYPES_MASK) && !StageTypes(d, plan, s)) {
        return false;
    }
    if ((present & (XKB_KEY_TYPES_MASK | XKB_KEY_SYMS_MASK)) && !StageSyms(d, plan, newMax, s)) {
        return false;
    }
    if ((present & (XKB_KEY_TYPES_MASK | XKB_KEY_SYMS_MASK | XKB_KEY_ACTIONS_MASK)) &&
        !StageActions(d, plan, newMax, s)) {
        return false;
    }
    const XkbServerMap *server = d->server;
    const XkbClientMap *map = d->map;
    auto missing = [&](unsigned bit, const void *array) {
        return (present & bit) != 0 && array == nullptr;
    };
    if (missing(XKB_KEY_BEHAVIORS_MASK, server ? server->behaviors : nullptr) &&
        (s.behaviors = Zeroed<XkbBehavior>(newMax + 1)) == nullptr) {
        return false;
    }
    if (missing(XKB_EXPLICIT_COMPONENTS_MASK, server ? server->explicitComponents : nullptr) &&
        (s.explicitComponents = Zeroed<std::uint8_t>(newMax + 1)) == nullptr) {
        return false;
    }
    if (missing(XKB_MODIFIER_MAP_MASK, map ? map->modmap : nullptr) &&
        (s.modmap = Zeroed<std::uint8_t>(newMax + 1)) == nullptr) {
        return false;
    }
    if (missing(XKB_VIRTUAL_MOD_MAP_MASK, server ? server->vmodmap : nullptr) &&
        (s.vmodmap = Zeroed<std::uint16_t>(newMax + 1)) == nullptr) {
        return false;
    }
    if (plan.radioGroupsNeeded > info->nRadioGroups) {
        s.radioGroups = Zeroed<XkbRadioGroup>(plan.radioGroupsNeeded);
        if (s.radioGroups == nullptr) {
            return false;
        }
        if (info->radioGroups != nullptr) {
            std::memcpy(s.radioGroups, info->radioGroups,
                        info->nRadioGroups * sizeof(XkbRadioGroup));
        }
    }
    return true;
}

void AddRange(XkbMapChanges &mc, unsigned bit, std::uint8_t &first, std::uint8_t &count, int from,
              int to) {
    if (from > to) {
        return;
    }
    if (mc.changed & bit) {
        const int last = std::max(first + count - 1, to);
        const int low = std::min<int>(first, from);
        first = static_cast<std::uint8_t>(low);
        count = static_cast<std::uint8_t>(last - low + 1);
    } else {
        mc.changed = static_cast<std::uint16_t>(mc.changed | bit);
        first = static_cast<std::uint8_t>(from);
        count = static_cast<std::uint8_t>(to - from + 1);
    }
}

// The request's modifier map entries written over a modifier map of the new key range.
void ApplyModMap(const SetMapPlan &plan, std::uint8_t *modmap) {
    std::memset(&modmap[plan.req.firstModMapKey], 0, plan.req.nModMapKeys);
    for (int i = 0; i < plan.req.totalModMapKeys; ++i) {
        modmap[plan.modmap[i].keycode] = plan.modmap[i].mods;
    }
}

// The core maps of the description as it will be once the staged arrays and the request's
// values are in. The core maps read only the key range (already widened), the key types,
// the key symbols and the modifier map; recomputed actions change none of these.
int PrepareCore(const InputDevice *device, const XkbKeyboard *d, const SetMapPlan &plan,
                const StagedMap &s, XkbCoreMaps *core) {
    XkbKeyboard after = *d;
    XkbClientMap map = d->map != nullptr ? *d->map : XkbClientMap{};
    after.map = &map;
    if (s.types != nullptr) {
        map.types = s.types;
        map.numTypes = static_cast<std::uint8_t>(s.numTypes);
    }
    if (s.keySymMap != nullptr) {
        map.keySymMap = s.keySymMap;
        map.syms = s.syms;
        map.numSyms = s.numSyms;
    }
    std::uint8_t modmap[256] = {};
    if (plan.present & XKB_MODIFIER_MAP_MASK) {
        if (map.modmap != nullptr) {
            std::memcpy(modmap, map.modmap, d->maxKeyCode + 1u);
        }
        ApplyModMap(plan, modmap);
        map.modmap = modmap;
    }
    return XkbPrepareCore(device, &after, false, core);
}

// Frees the array the keyboard held and puts the staged one in its place.
template <typename T> void InstallArray(T *&held, T *&staged) {
    ServerFree(held);
    held = std::exchange(staged, nullptr);
}

// Puts the staged arrays in place and stores the request's values; allocates nothing.
void InstallSetMap(XkbDeviceInfo *info, const SetMapPlan &plan, StagedMap &s,
                   XkbChangeSet &changes) {
    XkbKeyboard *d = info->desc;
    XkbMapChanges &mc = changes.map;
    const wire::xkb::SetMapRequest &req = plan.req;
    if (s.map != nullptr) {
        d->map = std::exchange(s.map, nullptr);
    }
    if (s.server != nullptr) {
        d->server = std::exchange(s.server, nullptr);
    }
    XkbClientMap *map = d->map;
    XkbServerMap *server = d->server;
    if (s.types != nullptr) {
        ReleaseTypes(map->types, map->numTypes);
        map->types = std::exchange(s.types, nullptr);
        map->numTypes = map->sizeTypes = static_cast<std::uint8_t>(s.numTypes);
        AddRange(mc, XKB_KEY_TYPES_MASK, mc.firstType, mc.numTypes, req.firstType,
                 req.firstType + req.nTypes - 1);
    }
    if (s.keySymMap != nullptr) {
        InstallArray(map->keySymMap, s.keySymMap);
        InstallArray(map->syms, s.syms);
        map->numSyms = map->sizeSyms = s.numSyms;
        if (plan.present & XKB_KEY_SYMS_MASK) {
            AddRange(mc, XKB_KEY_SYMS_MASK, mc.firstKeySym, mc.numKeySyms, req.firstKeySym,
                     req.firstKeySym + req.nKeySyms - 1);
        }
    }
    if (s.keyActs != nullptr) {
        InstallArray(server->keyActs, s.keyActs);
        InstallArray(server->acts, s.acts);
        server->numActs = server->sizeActs = s.numActs;
        if (plan.present & XKB_KEY_ACTIONS_MASK) {
            AddRange(mc, XKB_KEY_ACTIONS_MASK, mc.firstKeyAct, mc.numKeyActs, req.firstKeyAction,
                     req.firstKeyAction + req.nKeyActions - 1);
        }
    }
    for (int k = 0; k < 256; ++k) {
        if (plan.rewidened[k]) {
            AddRange(mc, XKB_KEY_SYMS_MASK, mc.firstKeySym, mc.numKeySyms, k, k);
            if (server->keyActs != nullptr && server->keyActs[k] != 0) {
                AddRange(mc, XKB_KEY_ACTIONS_MASK, mc.firstKeyAct, mc.numKeyActs, k, k);
            }
        }
    }
    if (plan.present & XKB_KEY_BEHAVIORS_MASK) {
        if (s.behaviors != nullptr) {
            server->behaviors = std::exchange(s.behaviors, nullptr);
        }
        const int first = req.firstKeyBehavior;
        const int last = first + req.nKeyBehaviors - 1;
        std::memset(&server->behaviors[first], 0, (last - first + 1) * sizeof(XkbBehavior));
        for (int i = 0; i < req.totalKeyBehaviors; ++i) {
            const wire::xkb::SetBehavior &set = plan.behaviors[i];
            const auto b = Load<wire::xkb::CommonBehavior>(set.behavior);
            server->behaviors[set.keycode] = XkbBehavior{b.type, b.data};
        }
        if (s.radioGroups != nullptr) {
            ServerFree(info->radioGroups);
            info->radioGroups = std::exchange(s.radioGroups, nullptr);
            info->nRadioGroups = static_cast<std::uint8_t>(plan.radioGroupsNeeded);
        }
        AddRange(mc, XKB_KEY_BEHAVIORS_MASK, mc.firstKeyBehavior, mc.numKeyBehaviors, first, last);
    }
    if (plan.present & XKB_VIRTUAL_MODS_MASK) {
        const std::uint8_t *next = plan.vmods;
        for (int v = 0; v < XKB_NUM_VIRTUAL_MODS; ++v) {
            if ((req.virtualMods & (1u << v)) == 0) {
                continue;
            }
            if (server->vmods[v] != *next) {
                server->vmods[v] = *next;
                mc.changed = static_cast<std::uint16_t>(mc.changed | XKB_VIRTUAL_MODS_MASK);
                mc.vmods = static_cast<std::uint16_t>(mc.vmods | (1u << v));
            }
            ++next;
        }
    }
    if (plan.present & XKB_EXPLICIT_COMPONENTS_MASK) {
        if (s.explicitComponents != nullptr) {
            server->explicitComponents = std::exchange(s.explicitComponents, nullptr);
        }
        const int first = req.firstKeyExplicit;
        std::memset(&server->explicitComponents[first], 0, req.nKeyExplicit);
        for (int i = 0; i < req.totalKeyExplicit; ++i) {
            server->explicitComponents[plan.explicitComponents[i].keycode] =
                plan.explicitComponents[i].explicit_;
        }
        AddRange(mc, XKB_EXPLICIT_COMPONENTS_MASK, mc.firstKeyExplicit, mc.numKeyExplicit, first,
                 first + req.nKeyExplicit - 1);
    }
    if (plan.present & XKB_MODIFIER_MAP_MASK) {
        if (s.modmap != nullptr) {
            map->modmap = std::exchange(s.modmap, nullptr);
        }
        const int first = req.firstModMapKey;
        ApplyModMap(plan, map->modmap);
        AddRange(mc, XKB_MODIFIER_MAP_MASK, mc.firstModMapKey, mc.numModMapKeys, first,
                 first + req.nModMapKeys - 1);
    }
    if (plan.present & XKB_VIRTUAL_MOD_MAP_MASK) {
        if (s.vmodmap != nullptr) {
            server->vmodmap = std::exchange(s.vmodmap, nullptr);
        }
        const int first = req.firstVModMapKey;
        std::memset(&server->vmodmap[first], 0, req.nVModMapKeys * sizeof(std::uint16_t));
        for (int i = 0; i < req.totalVModMapKeys; ++i) {
            server->vmodmap[plan.vmodmap[i].keycode] =
                Load<std::uint16_t>(reinterpret_cast<const std::uint8_t *>(&plan.vmodmap[i]) + 2);
        }
        AddRange(mc, XKB_VIRTUAL_MOD_MAP_MASK, mc.firstVModMapKey, mc.numVModMapKeys, first,
                 first + req.nVModMapKeys - 1);
    }
}

// The controls' group count follows the widest key after new symbols.
void UpdateGroupCount(InputDevice *device, XkbKeyboard *d) {
    if (d->ctrls == nullptr || d->map == nullptr || d->map->keySymMap == nullptr) {
        return;
    }
    const int widest = XkbWidestKeyGroups(d);
    if (widest == d->ctrls->numGroups) {
        return;
    }
    const XkbControls old = *d->ctrls;
    d->ctrls->numGroups = static_cast<std::uint8_t>(widest);
    XkbControlsNotifyRecord event{};
    if (XkbControlsChanges(device, &old, d->ctrls, &event, false)) {
        event.keycode = 0;
        event.eventType = 0;
        event.requestMajor = static_cast<std::uint8_t>(XkbReqCode);
        event.requestMinor = wire::xkb::SetMapRequest::kMinor;
        XkbNotifyControls(device, &event);
    }
}

} // namespace

int ProcXkbSetMap(ClientPtr client) {
    SetMapPlan working{};
    SetMapPlan *plan = &working;
    InputDevice *device = nullptr;
    if (const int status = StartKeyboardRequest<FixedPart::kAtLeast>(client, &plan->req, &device);
        status != Success) {
        return status;
    }
    const wire::xkb::SetMapRequest &req = plan->req;
    XkbDeviceInfo *info = XkbInfoOf(device);
    XkbKeyboard *d = info->desc;
    if ((req.present & ~kAllMapParts) != 0) {
        return Fail(client, BadValue, Packed(0x01, req.present & ~kAllMapParts));
    }
    plan->present = req.present;
    plan->swapped = client->swapped;
    plan->minKey = req.minKeyCode;
    plan->maxKey = req.maxKeyCode;
    if (plan->minKey != d->minKeyCode || plan->maxKey != d->maxKeyCode) {
        if (client->vMajor == 1) {
            if (plan->minKey < XKB_MIN_LEGAL_KEY_CODE) {
                return Fail(client, BadValue, Packed(0x02, plan->minKey, plan->maxKey));
            }
            if (plan->maxKey < plan->minKey) {
                return Fail(client, BadMatch, Packed(0x03, plan->minKey, plan->maxKey));
            }
        } else {
            plan->minKey = d->minKeyCode;
            plan->maxKey = d->maxKeyCode;
        }
    }
    if (const int status = CheckSetMap(client, d, *plan); status != Success) {
        return status;
    }
    const XkbEventCause cause{0, 0, static_cast<std::uint8_t>(XkbReqCode), wire::xkb::SetMapRequest::kMinor, client};
    XkbChangeSet changes{};
    const bool newRange = plan->minKey != d->minKeyCode || plan->maxKey != d->maxKeyCode;
    const int newMax = std::max<int>(d->maxKeyCode, plan->maxKey);
    StagedMap staged;
    if (!StageAll(info, *plan, newMax, staged)) {
        ReleaseStaged(staged);
        return BadAlloc;
    }
    const int oldMin = d->minKeyCode;
    const int oldMax = d->maxKeyCode;
    if (newRange) {
        if (const int status = XkbWidenKeyCodeRange(d, plan->minKey, plan->maxKey, &changes);
            status != XKB_SUCCESS) {
            ReleaseStaged(staged);
            return status;
        }
    }
    // The last thing that can fail: the wider arrays may stay, the range goes back.
    XkbCoreMaps core;
    if (PrepareCore(device, d, *plan, staged, &core) != Success) {
        d->minKeyCode = static_cast<std::uint8_t>(oldMin);
        d->maxKeyCode = static_cast<std::uint8_t>(oldMax);
        ReleaseStaged(staged);
        return BadAlloc;
    }
    if (newRange) {
        wire::xkb::NewKeyboardNotifyEvent event{};
        event.deviceID = event.oldDeviceID = static_cast<std::uint8_t>(device->id);
        event.oldMinKeyCode = static_cast<std::uint8_t>(oldMin);
        event.oldMaxKeyCode = static_cast<std::uint8_t>(oldMax);
        event.minKeyCode = d->minKeyCode;
        event.maxKeyCode = d->maxKeyCode;
        event.requestMajor = static_cast<std::uint8_t>(XkbReqCode);
        event.requestMinor = wire::xkb::SetMapRequest::kMinor;
        event.changed = 0x01;
        XkbNotifyNewKeyboard(device, &event);
    }
    InstallSetMap(info, *plan, staged, changes);
    ReleaseStaged(staged);
    // New key modifier maps bind the virtual modifiers anew, and every new binding reaches the
    // types, actions, controls and indicators that use it.
    if (changes.map.changed & (XKB_VIRTUAL_MOD_MAP_MASK | XKB_MODIFIER_MAP_MASK)) {
        (void)XkbBindVirtualModsFromKeys(d, &changes.map);
    }
    if (changes.map.changed & XKB_VIRTUAL_MODS_MASK) {
        (void)XkbApplyVirtualModChanges(d, changes.map.vmods, &changes);
    }
    XkbInstallCore(device, &core);
    if (plan->present & XKB_KEY_SYMS_MASK) {
        UpdateGroupCount(device, d);
    }
    if (req.flags & XKB_SET_MAP_RECOMPUTE_ACTIONS) {
        const XkbMapChanges &mc = changes.map;
        int first = 256;
        int last = -1;
        if ((mc.changed & XKB_KEY_SYMS_MASK) && mc.numKeySyms != 0) {
            first = std::min<int>(first, mc.firstKeySym);
            last = std::max(last, mc.firstKeySym + mc.numKeySyms - 1);
        }
        if ((mc.changed & XKB_MODIFIER_MAP_MASK) && mc.numModMapKeys != 0) {
            first = std::min<int>(first, mc.firstModMapKey);
            last = std::max(last, mc.firstModMapKey + mc.numModMapKeys - 1);
        }
        if (first <= last) {
            unsigned check = 0;
            XkbUpdateKeyActions(device, first, last - first + 1, &changes, &check, &cause);
            if (check != 0) {
                XkbApplyStateChanges(info, check, &changes, &cause);
            }
        }
    }
    if (!newRange) {
        XkbSendChanges(device, &changes, &cause);
    }
    return client->noClientException;
}

int SProcXkbSetMap(ClientPtr client) {
    return SwapFixedPartAndRun<wire::xkb::SetMapRequest, ProcXkbSetMap, FixedPart::kAtLeast>(client);
}
