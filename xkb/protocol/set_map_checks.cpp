// SetMap's checks: the whole request is read through one bounded reader and checked, component
// by component, before anything changes; what they learn goes into the plan.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/protocol/x_errors.h"
#include "os/log.h"
#include "xkb/protocol/map_wire.h"
#include "xkb/protocol/request_io.h"
#include "xkb/protocol/set_map.h"

namespace xkb_map {

namespace {

using namespace xkb_io;

constexpr std::uint8_t kPermanentBehavior = 0x80;
constexpr std::uint8_t kRadioGroupBehavior = 2;
constexpr std::uint8_t kOverlay1Behavior = 3;
constexpr std::uint8_t kOverlay2Behavior = 4;
constexpr int kMaxRadioGroups = 32;

int LargestLevels(const SetMapPlan &plan, const std::uint8_t *ktIndex, int groups) {
    int widest = 0;
    for (int g = 0; g < groups; ++g) {
        widest = std::max(widest, plan.levels[ktIndex[g]]);
    }
    return widest;
}

int CheckKeyTypes(ClientPtr client, const XkbKeyboard *d, BoundedReader &in, SetMapPlan &plan) {
    const wire::xkb::SetMapRequest &req = plan.req;
    const int numTypes = d->map != nullptr ? d->map->numTypes : 0;
    const int first = req.firstType;
    const int end = first + req.nTypes;
    if (first > numTypes) {
        return Fail(client, BadValue, Packed(0x01, first, numTypes));
    }
    if (req.flags & XKB_SET_MAP_RESIZE_TYPES) {
        if (end < XKB_NUM_GROUPS) {
            return Fail(client, BadValue, Packed3(0x02, first, req.nTypes, XKB_NUM_GROUPS));
        }
        // The type index is 8 bits and the description keeps at most 255 types.
        if (end > XKB_MAX_TYPES) {
            return Fail(client, BadValue, Packed3(0x02, first, req.nTypes, XKB_MAX_TYPES));
        }
        plan.numTypes = end;
    } else if (end > numTypes) {
        return Fail(client, BadValue, static_cast<std::uint32_t>(end));
    }
    for (int n = first; n < end; ++n) {
        std::uint8_t *at = in.Take(sizeof(wire::xkb::SetKeyType));
        if (at == nullptr) {
            return BadLength;
        }
        auto *wire = reinterpret_cast<wire::xkb::SetKeyType *>(at);
        if (client->swapped) {
            Swap(&wire->virtualMods);
        }
        const wire::xkb::SetKeyType type = Load<wire::xkb::SetKeyType>(at);
        if (type.numLevels == 0) {
            return Fail(client, BadValue, Packed(0x04, n, 0));
        }
        // A key's four groups must fit the 252-entry working buffers.
        if (type.numLevels > XKB_MAX_LEVELS) {
            return Fail(client, BadValue, Packed(0x04, n, type.numLevels));
        }
        if ((n == XKB_ONE_LEVEL_INDEX && type.numLevels != 1) ||
            (n >= XKB_TWO_LEVEL_INDEX && n <= XKB_KEYPAD_INDEX && type.numLevels != 2)) {
            return Fail(client, BadValue, Packed(0x05, n, type.numLevels));
        }
        const std::uint64_t entries = type.nMapEntries;
        std::uint8_t *map = in.Take(entries * sizeof(wire::xkb::KTSetMapEntry));
        std::uint8_t *preserve = type.preserve != 0 && map != nullptr
                                     ? in.Take(entries * sizeof(wire::xkb::KTSetMapEntry))
                                     : nullptr;
        if (map == nullptr || (type.preserve != 0 && preserve == nullptr)) {
            return BadLength;
        }
        for (unsigned j = 0; j < entries; ++j) {
            auto *e = reinterpret_cast<wire::xkb::KTSetMapEntry *>(map + j * sizeof(wire::xkb::KTSetMapEntry));
            if (client->swapped) {
                Swap(&e->virtualMods);
            }
            const auto entry = Load<wire::xkb::KTSetMapEntry>(map + j * sizeof(wire::xkb::KTSetMapEntry));
            if ((entry.realMods & ~type.realMods) != 0) {
                return Fail(client, BadValue, Packed3(0x06, j, entry.realMods, type.realMods));
            }
            if ((entry.virtualMods & ~type.virtualMods) != 0) {
                return Fail(client, BadValue, Packed(0x07, j, entry.virtualMods));
            }
            if (entry.level >= type.numLevels) {
                return Fail(client, BadValue, Packed3(0x08, j, type.numLevels, entry.level));
            }
        }
        for (unsigned j = 0; preserve != nullptr && j < entries; ++j) {
            auto *p = reinterpret_cast<wire::xkb::KTSetMapEntry *>(preserve + j * sizeof(wire::xkb::KTSetMapEntry));
            if (client->swapped) {
                Swap(&p->virtualMods);
            }
            const auto kept = Load<wire::xkb::KTSetMapEntry>(preserve + j * sizeof(wire::xkb::KTSetMapEntry));
            const auto entry = Load<wire::xkb::KTSetMapEntry>(map + j * sizeof(wire::xkb::KTSetMapEntry));
            if ((kept.realMods & ~entry.realMods) != 0) {
                return Fail(client, BadValue, Packed3(0x09, j, kept.realMods, entry.realMods));
            }
            if ((kept.virtualMods & ~entry.virtualMods) != 0) {
                return Fail(client, BadValue, Packed(0x0A, j, kept.virtualMods));
            }
        }
        plan.types[n] = at;
        plan.levels[n] = type.numLevels;
    }
    return Success;
}

// A key of the description whose groups name a type at or past the count after the request.
bool BadTypeIndex(const XkbKeyboard *d, const SetMapPlan &plan, int key, int *group, int *index) {
    const XkbKeySymMap &km = d->map->keySymMap[key];
    for (int g = 0; g < std::min(km.groupInfo & 0x0f, XKB_NUM_GROUPS); ++g) {
        if (km.ktIndex[g] >= plan.numTypes) {
            *group = g;
            *index = km.ktIndex[g];
            return true;
        }
    }
    return false;
}

int CheckKeySyms(ClientPtr client, const XkbKeyboard *d, BoundedReader &in, SetMapPlan &plan) {
    const wire::xkb::SetMapRequest &req = plan.req;
    const int first = req.firstKeySym;
    const int last = first + req.nKeySyms - 1;
    if (last > plan.maxKey) {
        return Fail(client, BadValue, Packed3(0x11, first, req.nKeySyms, plan.maxKey));
    }
    if (first < plan.minKey) {
        return Fail(client, BadValue, Packed(0x12, first, plan.minKey));
    }
    const bool haveKeys = d->map != nullptr && d->map->keySymMap != nullptr;
    int group = 0;
    int index = 0;
    for (int k = d->minKeyCode; haveKeys && k < first && k <= d->maxKeyCode; ++k) {
        if (BadTypeIndex(d, plan, k, &group, &index)) {
            return Fail(client, BadValue, Packed3(0x13, k, group, index));
        }
    }
    for (int k = first; k <= last; ++k) {
        std::uint8_t *at = in.Take(sizeof(wire::xkb::KeySymMap));
        if (at == nullptr) {
            return BadLength;
        }
        if (client->swapped) {
            Swap(&reinterpret_cast<wire::xkb::KeySymMap *>(at)->nSyms);
        }
        const auto km = Load<wire::xkb::KeySymMap>(at);
        const int groups = km.groupInfo & 0x0f;
        if (groups > XKB_NUM_GROUPS) {
            return Fail(client, BadValue, Packed(0x14, k, groups));
        }
        for (int g = 0; g < groups; ++g) {
            if (km.kt_index[g] >= plan.numTypes) {
                return Fail(client, BadValue, Packed3(0x15, k, g, km.kt_index[g]));
            }
        }
        // A key without groups has no symbols whatever its width says.
        if (groups > 0) {
            if (km.width != LargestLevels(plan, km.kt_index, groups)) {
                return Fail(client, BadValue, Packed(0x16, k, km.width));
            }
            if (km.nSyms != groups * km.width) {
                return Fail(client, BadValue, Packed3(0x16, k, km.nSyms, groups * km.width));
            }
        } else if (km.nSyms != 0) {
            return Fail(client, BadValue, Packed(0x17, k, km.nSyms));
        }
        if (in.Take(static_cast<std::uint64_t>(km.nSyms) * 4) == nullptr) {
            return BadLength;
        }
        plan.syms[k] = at;
        plan.groups[k] = groups;
        plan.width[k] = groups > 0 ? km.width : 0;
        std::memcpy(plan.ktIndex[k], km.kt_index, XKB_NUM_GROUPS);
    }
    for (int k = last + 1; haveKeys && k <= d->maxKeyCode; ++k) {
        if (k >= d->minKeyCode && BadTypeIndex(d, plan, k, &group, &index)) {
            return Fail(client, BadValue, Packed3(0x18, k, group, index));
        }
    }
    return Success;
}

int CheckKeyActions(ClientPtr client, BoundedReader &in, SetMapPlan &plan) {
    const wire::xkb::SetMapRequest &req = plan.req;
    const int first = req.firstKeyAction;
    if (first + req.nKeyActions - 1 > plan.maxKey) {
        return Fail(client, BadValue, Packed3(0x21, first, req.nKeyActions, plan.maxKey));
    }
    if (first < plan.minKey) {
        return Fail(client, BadValue, Packed(0x22, first, plan.minKey));
    }
    const std::uint8_t *counts = in.Take(req.nKeyActions);
    if (counts == nullptr || in.Take(Padded4(req.nKeyActions) - req.nKeyActions) == nullptr) {
        return BadLength;
    }
    std::uint64_t total = 0;
    for (int i = 0; i < req.nKeyActions; ++i) {
        if (counts[i] != 0 && counts[i] != SymCount(plan, first + i)) {
            return Fail(client, BadValue, Packed(0x23, first + i, counts[i]));
        }
        total += counts[i];
    }
    const std::uint8_t *actions = in.Take(total * sizeof(wire::xkb::SIAction));
    if (actions == nullptr) {
        return BadLength;
    }
    plan.actionCounts = counts;
    plan.actions = reinterpret_cast<const wire::xkb::SIAction *>(actions);
    return Success;
}

XkbBehavior CurrentBehavior(const XkbKeyboard *d, int key) {
    if (d->server == nullptr || d->server->behaviors == nullptr || key < d->minKeyCode ||
        key > d->maxKeyCode) {
        return {};
    }
    return d->server->behaviors[key];
}

int CheckKeyBehaviors(ClientPtr client, const XkbKeyboard *d, BoundedReader &in, SetMapPlan &plan) {
    const wire::xkb::SetMapRequest &req = plan.req;
    if (req.nKeyBehaviors == 0) {
        plan.present &= ~XKB_KEY_BEHAVIORS_MASK;
        return Success;
    }
    const int first = req.firstKeyBehavior;
    const int last = first + req.nKeyBehaviors - 1;
    if (first < plan.minKey) {
        return Fail(client, BadValue, Packed(0x31, first, plan.minKey));
    }
    if (last > plan.maxKey) {
        return Fail(client, BadValue, Packed(0x32, last, plan.maxKey));
    }
    const std::uint8_t *at = in.Take(req.totalKeyBehaviors * sizeof(wire::xkb::SetBehavior));
    if (at == nullptr) {
        return BadLength;
    }
    for (int i = 0; i < req.totalKeyBehaviors; ++i) {
        const auto set = Load<wire::xkb::SetBehavior>(at + i * sizeof(wire::xkb::SetBehavior));
        if (set.keycode < first || set.keycode > last) {
            return Fail(client, BadValue, Packed3(0x33, first, last, set.keycode));
        }
        // The behaviour (a union on the wire) read through its common member.
        const auto b = Load<wire::xkb::CommonBehavior>(set.behavior);
        const XkbBehavior now = CurrentBehavior(d, set.keycode);
        if ((b.type & kPermanentBehavior) != 0 && (b.type != now.type || b.data != now.data)) {
            return Fail(client, BadValue, Packed(0x33, set.keycode, b.type));
        }
        const unsigned kind = b.type & ~kPermanentBehavior;
        if (kind == kRadioGroupBehavior) {
            const int group = b.data & 0x7f;
            if (group > kMaxRadioGroups) {
                return Fail(client, BadValue, Packed3(0x34, set.keycode, b.data, kMaxRadioGroups));
            }
            plan.radioGroupsNeeded = std::max(plan.radioGroupsNeeded, group + 1);
        }
        if (kind == kOverlay1Behavior || kind == kOverlay2Behavior) {
            if (b.data > d->maxKeyCode) {
                return Fail(client, BadValue, Packed3(0x35, b.data, 1, d->maxKeyCode));
            }
            if (b.data < d->minKeyCode) {
                return Fail(client, BadValue, Packed(0x36, b.data, d->minKeyCode));
            }
        }
    }
    plan.behaviors = reinterpret_cast<const wire::xkb::SetBehavior *>(at);
    return Success;
}

// The per-key lists of explicit components, modifier map and virtual-modifier map.
struct KeyList {
    unsigned bit;
    unsigned code;
    std::uint8_t first;
    std::uint8_t count;
    std::uint8_t total;
    std::uint64_t entrySize;
    bool padded;
};

int CheckKeyList(ClientPtr client, BoundedReader &in, SetMapPlan &plan, const KeyList &list,
                 std::uint8_t **entries) {
    *entries = nullptr;
    if (list.count == 0) {
        plan.present &= ~list.bit;
        return Success;
    }
    const int first = list.first;
    const int last = first + list.count - 1;
    if (first < plan.minKey) {
        return Fail(client, BadValue, Packed(list.code, first, plan.minKey));
    }
    if (last > plan.maxKey) {
        return Fail(client, BadValue, Packed(list.code + 1, last, plan.maxKey));
    }
    const std::uint64_t bytes = list.total * list.entrySize;
    std::uint8_t *at = in.Take(bytes);
    if (at == nullptr || (list.padded && in.Take(Padded4(bytes) - bytes) == nullptr)) {
        return BadLength;
    }
    for (unsigned i = 0; i < list.total; ++i) {
        std::uint8_t *entry = at + i * list.entrySize;
        if (entry[0] < first || entry[0] > last) {
            return Fail(client, BadValue, Packed3(list.code + 2, first, last, entry[0]));
        }
        if (list.bit == XKB_VIRTUAL_MOD_MAP_MASK && client->swapped) {
            Swap(&reinterpret_cast<wire::xkb::KeyVModMap *>(entry)->vmods);
        }
    }
    *entries = at;
    return Success;
}

// The working tables without the request's types and symbols: the description's.
void StartPlan(const XkbKeyboard *d, SetMapPlan &plan) {
    const XkbClientMap *map = d->map;
    plan.numTypes = map != nullptr ? map->numTypes : 0;
    for (int t = 0; t < plan.numTypes; ++t) {
        plan.levels[t] = map->types[t].numLevels;
    }
    if (map == nullptr || map->keySymMap == nullptr) {
        return;
    }
    for (int k = d->minKeyCode; k <= d->maxKeyCode; ++k) {
        const XkbKeySymMap &km = map->keySymMap[k];
        plan.groups[k] = std::min(km.groupInfo & 0x0f, XKB_NUM_GROUPS);
        plan.width[k] = km.width;
        std::memcpy(plan.ktIndex[k], km.ktIndex, XKB_NUM_GROUPS);
    }
}

// Keys the request does not send keep their symbols, but follow a new level count of the sent
// types they use, so that every key's keysym count stays groups x width.
void WidenUnsentKeys(const XkbKeyboard *d, SetMapPlan &plan) {
    if (!(plan.present & XKB_KEY_TYPES_MASK) || d->map == nullptr || d->map->keySymMap == nullptr) {
        return;
    }
    const int firstType = plan.req.firstType;
    const int endType = firstType + plan.req.nTypes;
    for (int k = d->minKeyCode; k <= d->maxKeyCode; ++k) {
        if (plan.syms[k] != nullptr || plan.groups[k] == 0) {
            continue;
        }
        bool usesSent = false;
        for (int g = 0; g < plan.groups[k]; ++g) {
            usesSent =
                usesSent || (plan.ktIndex[k][g] >= firstType && plan.ktIndex[k][g] < endType);
        }
        const int widest = LargestLevels(plan, plan.ktIndex[k], plan.groups[k]);
        if (usesSent && widest != plan.width[k]) {
            plan.width[k] = widest;
            plan.rewidened[k] = true;
        }
    }
}

} // namespace

int CheckSetMap(ClientPtr client, const XkbKeyboard *d, SetMapPlan &plan) {
    BoundedReader in = VariablePart<wire::xkb::SetMapRequest>(client);
    const std::uint64_t available = in.Left();
    const wire::xkb::SetMapRequest &req = plan.req;
    StartPlan(d, plan);
    if (plan.present & XKB_KEY_TYPES_MASK) {
        if (const int status = CheckKeyTypes(client, d, in, plan); status != Success) {
            return status;
        }
    }
    if (plan.present & XKB_KEY_SYMS_MASK) {
        if (const int status = CheckKeySyms(client, d, in, plan); status != Success) {
            return status;
        }
    }
    WidenUnsentKeys(d, plan);
    if (plan.present & XKB_KEY_ACTIONS_MASK) {
        if (const int status = CheckKeyActions(client, in, plan); status != Success) {
            return status;
        }
    }
    if (plan.present & XKB_KEY_BEHAVIORS_MASK) {
        if (const int status = CheckKeyBehaviors(client, d, in, plan); status != Success) {
            return status;
        }
    }
    if (plan.present & XKB_VIRTUAL_MODS_MASK) {
        const unsigned n = static_cast<unsigned>(std::popcount(req.virtualMods));
        plan.vmods = in.Take(n);
        if (plan.vmods == nullptr || in.Take(Padded4(n) - n) == nullptr) {
            return BadLength;
        }
    }
    const KeyList lists[] = {
        {XKB_EXPLICIT_COMPONENTS_MASK, 0x51, req.firstKeyExplicit, req.nKeyExplicit,
         req.totalKeyExplicit,                                                                            sizeof(wire::xkb::SetExplicit), true },
        {XKB_MODIFIER_MAP_MASK,        0x61, req.firstModMapKey,   req.nModMapKeys,  req.totalModMapKeys,
         sizeof(wire::xkb::KeyModMap),                                                                                                    true },
        {XKB_VIRTUAL_MOD_MAP_MASK,     0x71, req.firstVModMapKey,  req.nVModMapKeys,
         req.totalVModMapKeys,                                                                            sizeof(wire::xkb::KeyVModMap),  false},
    };
    std::uint8_t *entries[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (plan.present & lists[i].bit) {
            if (const int status = CheckKeyList(client, in, plan, lists[i], &entries[i]);
                status != Success) {
                return status;
            }
        }
    }
    plan.explicitComponents = reinterpret_cast<const wire::xkb::SetExplicit *>(entries[0]);
    plan.modmap = reinterpret_cast<const wire::xkb::KeyModMap *>(entries[1]);
    plan.vmodmap = reinterpret_cast<const wire::xkb::KeyVModMap *>(entries[2]);
    if (in.Left() != 0) {
        LogPrintf("Internal error! Bad length in XkbSetMap (after check)\n");
        return Fail(client, BadLength, static_cast<std::uint32_t>(available - in.Left()));
    }
    return Success;
}

} // namespace xkb_map
