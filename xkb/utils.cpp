// Device lookup, virtual modifiers, the derived keyboard state, enabled controls, and the
// conversion between the XKB description and the core keyboard maps in both directions.
#include "xkb/utils.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/protocol/x_errors.h"
#include "os/alloc.h"
#include "xkb/input/events.h"
#include "xkb/input/indicators.h"

namespace {

constexpr std::uint32_t NoSymbol = 0;

void AddKeyRange(std::uint16_t &changedBits, unsigned bit, std::uint8_t &first, std::uint8_t &count,
                 int from, int to) {
    if (from > to) {
        return;
    }
    if (changedBits & bit) {
        int last = std::max(first + count - 1, to);
        int low = std::min<int>(first, from);
        first = static_cast<std::uint8_t>(low);
        count = static_cast<std::uint8_t>(last - low + 1);
    } else {
        changedBits = static_cast<std::uint16_t>(changedBits | bit);
        first = static_cast<std::uint8_t>(from);
        count = static_cast<std::uint8_t>(to - from + 1);
    }
}

bool IsKeypadSym(std::uint32_t sym) {
    return sym >= 0xff80 && sym <= 0xffbd;
}

// The number of levels of group g of a key (its type's level count, within the key's width).
int GroupWidth(const XkbKeyboard *d, int key, int g) {
    const XkbKeySymMap &km = d->map->keySymMap[key];
    int type = km.ktIndex[g & 3];
    if (type >= d->map->numTypes) {
        return km.width;
    }
    return std::min<int>(d->map->types[type].numLevels, km.width);
}

// Places a key's symbols in a core row of W columns (row null: only counts) and answers the
// columns the key needs: group 1's levels 0 and 1 in columns 0 and 1, group 2's in 2 and 3,
// then the further levels of group 1, of group 2 and the levels of groups 3 and 4. A group
// narrower than 2 still holds its two columns when a later group follows.
int PlaceKeyInCoreRow(const XkbKeyboard *d, int key, std::uint32_t *row, int W) {
    const int groups = std::min(XkbKeyNumGroups(d, key), XKB_NUM_GROUPS);
    if (groups == 0 || d->map->keySymMap[key].offset == 0) {
        return 0;
    }
    const int stride = XkbKeyGroupsWidth(d, key);
    const std::uint32_t *syms = XkbKeySymsPtr(d, key);
    int needed = 0;
    auto put = [&](int column, std::uint32_t sym) {
        needed = std::max(needed, column + 1);
        if (row != nullptr && column < W) {
            row[column] = sym;
        }
    };
    const int w1 = GroupWidth(d, key, 0);
    for (int l = 0; l < w1; ++l) {
        put(l < 2 ? l : l + 2, syms[l]);
    }
    needed = std::max(needed, 2);
    int c = w1 <= 2 ? 4 : w1 + 2;
    if (groups >= 2) {
        const int w2 = GroupWidth(d, key, 1);
        for (int l = 0; l < w2; ++l) {
            put(l < 2 ? 2 + l : c++, syms[stride + l]);
        }
        needed = std::max(needed, 4);
    }
    for (int g = 2; g < groups; ++g) {
        const int wg = GroupWidth(d, key, g);
        if (wg > 0) {
            needed = std::max(needed, c); // groups 3 and 4 start after both first groups
        }
        for (int l = 0; l < wg; ++l) {
            put(c++, syms[g * stride + l]);
        }
    }
    return needed;
}

} // namespace

InputDevice *XkbLookupDevice(int spec, int *errorDetail) {
    InputDevice *device = nullptr;
    InputDevice *keyboard = inputInfo.keyboard;
    InputDevice *pointer = inputInfo.pointer;
    if (spec == XKB_USE_CORE_KBD || (keyboard != nullptr && spec == keyboard->id)) {
        device = keyboard;
    } else if (spec == static_cast<int>(XKB_USE_CORE_PTR) ||
               (pointer != nullptr && spec == pointer->id)) {
        device = pointer;
    } else {
        device = LookupDeviceById(spec & 0xff);
    }
    if (device == nullptr && errorDetail != nullptr) {
        *errorDetail = XKB_NO_SUCH_DEVICE;
    }
    return device;
}

InputDevice *XkbLookupKeyboard(int spec, int *errorDetail) {
    InputDevice *device = XkbLookupDevice(spec, errorDetail);
    if (device != nullptr && XkbInfoOf(device) == nullptr) {
        if (errorDetail != nullptr) {
            *errorDetail = XKB_DEVICE_LACKS_CLASS;
        }
        return nullptr;
    }
    return device;
}

InputDevice *XkbLookupBellDevice(int spec, int *errorDetail) {
    InputDevice *device = XkbLookupDevice(spec, errorDetail);
    if (device != nullptr && device->kbdfeed == nullptr) {
        if (errorDetail != nullptr) {
            *errorDetail = XKB_DEVICE_LACKS_CLASS;
        }
        return nullptr;
    }
    return device;
}

InputDevice *XkbLookupLedDevice(int spec, int *errorDetail) {
    return XkbLookupBellDevice(spec, errorDetail);
}

std::uint8_t XkbMaskForVirtualMods(const XkbKeyboard *d, unsigned vmods) {
    if (d == nullptr || d->server == nullptr) {
        return 0;
    }
    std::uint8_t mask = 0;
    for (int i = 0; i < XKB_NUM_VIRTUAL_MODS; ++i) {
        if (vmods & (1u << i)) {
            mask = static_cast<std::uint8_t>(mask | d->server->vmods[i]);
        }
    }
    return mask;
}

bool XkbRealModsForVirtual(const XkbKeyboard *d, unsigned vmods, std::uint8_t *realMods) {
    if (d == nullptr) {
        return false;
    }
    if (vmods == 0) {
        *realMods = 0;
        return true;
    }
    if (d->server == nullptr) {
        return false;
    }
    *realMods = XkbMaskForVirtualMods(d, vmods);
    return true;
}

void XkbResolveActionModifiers(const XkbKeyboard *d, XkbAction *action, std::uint8_t keyMods) {
    // Mods actions: flags, mask, real mods, vmods high, vmods low; ISOLock: flags, mask, real
    // mods, group, affect, vmods high, vmods low.
    unsigned vmods = 0;
    switch (action->type) {
    case XKB_SA_SET_MODS:
    case XKB_SA_LATCH_MODS:
    case XKB_SA_LOCK_MODS:
        vmods = (action->data[3] << 8) | action->data[4];
        break;
    case XKB_SA_ISO_LOCK:
        vmods = (action->data[5] << 8) | action->data[6];
        break;
    default:
        return;
    }
    constexpr std::uint8_t useModMapMods = 0x04;
    if (action->data[0] & useModMapMods) {
        action->data[1] = keyMods;
        action->data[2] = keyMods;
    }
    if (vmods != 0) {
        action->data[1] =
            static_cast<std::uint8_t>(action->data[1] | XkbMaskForVirtualMods(d, vmods));
    }
}

int XkbAdjustGroup(int group, const XkbControls *controls) {
    const int n = std::max<int>(controls->numGroups, 1);
    if (group >= 0 && group < n) {
        return group;
    }
    const int redirect = (controls->groupsWrap >> 4) & 3;
    switch (controls->groupsWrap & 0xc0) {
    case 0x40:
        return group < 0 ? 0 : n - 1;
    case 0x80:
        return redirect < n ? redirect : 0;
    default:
        group %= n;
        return group < 0 ? group + n : group;
    }
}

void XkbComputeEffectiveState(XkbDeviceInfo *info) {
    XkbState &s = info->state;
    const XkbKeyboard *d = info->desc;
    XkbControls none{};
    const XkbControls *c = d != nullptr && d->ctrls != nullptr ? d->ctrls : &none;
    s.mods = static_cast<std::uint8_t>(s.baseMods | s.latchedMods | s.lockedMods);
    s.lookupMods = static_cast<std::uint8_t>(s.mods & ~c->internal.mask);
    s.grabMods = static_cast<std::uint8_t>((s.lookupMods & ~c->ignoreLock.mask) | s.baseMods |
                                           (s.latchedMods & c->ignoreLock.mask));
    const int n = std::max<int>(c->numGroups, 1);
    if (s.lockedGroup >= n) {
        s.lockedGroup =
            static_cast<std::uint8_t>(XkbAdjustGroup(static_cast<std::int8_t>(s.lockedGroup), c));
    }
    int sum = s.baseGroup + s.latchedGroup + s.lockedGroup;
    s.group = static_cast<std::uint8_t>(sum < 0 || sum >= n ? XkbAdjustGroup(sum, c) : sum);
    std::uint8_t g = 0;
    if (d != nullptr && d->compat != nullptr) {
        g = d->compat->groups[s.group & 3].mask;
    }
    s.compatState = static_cast<std::uint8_t>(s.mods | g);
    s.compatLookupMods = static_cast<std::uint8_t>(s.lookupMods | g);
    if ((c->enabledCtrls & XKB_IGNORE_GROUP_LOCK_MASK) && d != nullptr && d->compat != nullptr) {
        // The base group may lie outside the four entries: bring it into range first.
        g = d->compat->groups[XkbAdjustGroup(s.baseGroup, c) & 3].mask;
    }
    s.compatGrabMods = static_cast<std::uint8_t>(s.grabMods | g);
}

unsigned XkbStateChangeMask(const XkbState *o, const XkbState *n) {
    unsigned changed = 0;
    changed |= o->mods != n->mods ? 0x0001 : 0;
    changed |= o->baseMods != n->baseMods ? 0x0002 : 0;
    changed |= o->latchedMods != n->latchedMods ? 0x0004 : 0;
    changed |= o->lockedMods != n->lockedMods ? 0x0008 : 0;
    changed |= o->group != n->group ? 0x0010 : 0;
    changed |= o->baseGroup != n->baseGroup ? 0x0020 : 0;
    changed |= o->latchedGroup != n->latchedGroup ? 0x0040 : 0;
    changed |= o->lockedGroup != n->lockedGroup ? 0x0080 : 0;
    changed |= o->compatState != n->compatState ? 0x0100 : 0;
    changed |= o->grabMods != n->grabMods ? 0x0200 : 0;
    changed |= o->compatGrabMods != n->compatGrabMods ? 0x0400 : 0;
    changed |= o->lookupMods != n->lookupMods ? 0x0800 : 0;
    changed |= o->compatLookupMods != n->compatLookupMods ? 0x1000 : 0;
    changed |= o->ptrButtons != n->ptrButtons ? 0x2000 : 0;
    return changed;
}

void XkbApplyStateChanges(XkbDeviceInfo *info, unsigned which, XkbChangeSet *changes,
                          const XkbEventCause *cause) {
    if (which & XKB_UPDATE_STATE) {
        XkbState old = info->state;
        XkbComputeEffectiveState(info);
        changes->stateChanges = static_cast<std::uint16_t>(changes->stateChanges |
                                                           XkbStateChangeMask(&old, &info->state));
    }
    if (which & XKB_UPDATE_INDICATOR_STATE) {
        XkbRecomputeIndicators(info->device, 0xffffffff, true, changes, cause);
    }
}

bool XkbChangeEnabledControls(XkbDeviceInfo *info, std::uint32_t change, std::uint32_t values,
                              XkbChangeSet *changes, const XkbEventCause *cause) {
    XkbControls *c = info->desc->ctrls;
    const std::uint32_t old = c->enabledCtrls;
    const std::uint32_t now = (old & ~change) | (change & values);
    c->enabledCtrls = now;
    if (now == old) {
        return false;
    }
    if (cause != nullptr) {
        XkbNotifyControlsChange(info->device, 0x80000000u, now, old ^ now, c->numGroups, cause);
    } else {
        changes->ctrls.enabledCtrlsChanges ^= old ^ now;
        if (changes->ctrls.enabledCtrlsChanges != 0) {
            changes->ctrls.changedCtrls |= 0x80000000u;
        } else {
            changes->ctrls.changedCtrls &= ~0x80000000u;
        }
    }
    if (XkbLedInfo *led = XkbLookupLedInfo(info->device, 0x300, 0x400, 0)) {
        XkbRecomputeIndicators(info->device, XkbLedUsesControls(led), true, changes, cause);
    }
    return true;
}

int XkbTypesForCoreSymbols(const XkbKeyboard *d, int W, const std::uint32_t *core,
                           unsigned protectedGroups, int *types, std::uint32_t *out) {
    auto coreSym = [&](int i) { return i >= 0 && i < W ? core[i] : NoSymbol; };
    auto isProtected = [&](int g) { return (protectedGroups & (1u << g)) != 0; };
    int n[XKB_NUM_GROUPS];
    int w = 2;
    for (int g = 0; g < XKB_NUM_GROUPS; ++g) {
        if (isProtected(g) && types[g] >= 0 && types[g] < d->map->numTypes) {
            // Level counts above 63 are refused when a type is made; the clamp keeps the
            // four groups within the 252-entry buffers all the same.
            n[g] = std::min<int>(d->map->types[types[g]].numLevels, XKB_MAX_LEVELS);
            w = std::max(w, n[g]);
        } else {
            types[g] = XKB_TWO_LEVEL_INDEX;
            n[g] = 2;
        }
    }
    n[0] = std::max(n[0], 2);
    n[1] = std::max(n[1], 2);
    std::fill(out, out + XKB_NUM_GROUPS * w, NoSymbol);
    auto sym = [&](int g, int l) -> std::uint32_t & { return out[g * w + l]; };

    sym(0, 0) = coreSym(0);
    sym(0, 1) = coreSym(1);
    for (int l = 2; l < n[0]; ++l) {
        sym(0, l) = coreSym(l + 2);
    }
    sym(1, 0) = coreSym(2);
    sym(1, 1) = coreSym(3);
    for (int l = 2; l < n[1]; ++l) {
        sym(1, l) = coreSym(n[0] + l);
    }
    int t = n[0] + n[1];
    int groups = 0;
    if (t >= W && !isProtected(2) && !isProtected(3)) {
        groups = 2;
        n[2] = n[3] = 0;
    } else {
        groups = 3;
        for (int l = 0; l < n[2]; ++l) {
            sym(2, l) = coreSym(t++);
        }
        if (t < W || isProtected(3)) {
            groups = 4;
            for (int l = 0; l < n[3]; ++l) {
                sym(3, l) = coreSym(t++);
            }
        } else {
            n[3] = 0;
        }
    }
    bool empty[XKB_NUM_GROUPS] = {};
    for (int g = 0; g < groups; ++g) {
        std::uint32_t *s = &out[g * w];
        if (n[g] > 1 && s[1] == NoSymbol && s[0] != NoSymbol) {
            std::uint32_t lower = 0;
            std::uint32_t upper = 0;
            XkbConvertKeysymCase(s[0], &lower, &upper);
            if (lower != upper) {
                s[0] = lower;
                s[1] = upper;
                if (!isProtected(g)) {
                    types[g] = XKB_ALPHABETIC_INDEX;
                }
            } else if (!isProtected(g)) {
                types[g] = XKB_ONE_LEVEL_INDEX;
            }
        }
        if (!isProtected(g) && types[g] == XKB_TWO_LEVEL_INDEX) {
            if (IsKeypadSym(s[0]) || IsKeypadSym(s[1])) {
                types[g] = XKB_KEYPAD_INDEX;
            } else {
                std::uint32_t lower = 0;
                std::uint32_t upper = 0;
                XkbConvertKeysymCase(s[0], &lower, &upper);
                if (s[0] == lower && s[1] == upper && lower != upper) {
                    types[g] = XKB_ALPHABETIC_INDEX;
                }
            }
        }
        empty[g] = true;
        for (int l = 0; l < n[g]; ++l) {
            if (s[l] != NoSymbol) {
                empty[g] = false;
                break;
            }
        }
    }
    while (groups > 0 && empty[groups - 1] && !isProtected(groups - 1)) {
        --groups;
    }
    if (groups == 0) {
        return 0;
    }
    if (groups > 1 && !empty[0] && empty[1]) {
        if (!isProtected(0) && !isProtected(1)) {
            types[1] = types[0];
            n[1] = n[0];
            sym(1, 0) = sym(0, 0);
            sym(1, 1) = sym(0, 1);
        } else if (types[1] == types[0]) {
            for (int l = 0; l < n[0]; ++l) {
                sym(1, l) = sym(0, l);
            }
        }
    }
    if (groups > 1) {
        bool same = !isProtected(1) && !isProtected(2) && !isProtected(3);
        for (int g = 1; g < groups && same; ++g) {
            same = types[g] == types[0];
            for (int l = 0; l < n[g] && same; ++l) {
                same = sym(g, l) == sym(0, l);
            }
        }
        if (same) {
            groups = 1;
        }
    }
    if (groups > 1) {
        bool oneLevel = true;
        for (int g = 0; g < groups && oneLevel; ++g) {
            oneLevel = types[g] < d->map->numTypes && d->map->types[types[g]].numLevels == 1;
        }
        if (oneLevel) {
            for (int g = 0; g < groups; ++g) {
                out[g] = out[g * w];
                n[g] = 1;
            }
        }
    }
    return groups;
}

int XkbSetKeyTypes(XkbKeyboard *d, int key, int G, unsigned groups, const int *newTypes,
                   XkbMapChanges *changes) {
    if (d == nullptr || d->map == nullptr || d->map->types == nullptr ||
        d->map->keySymMap == nullptr || key < d->minKeyCode || key > d->maxKeyCode ||
        (groups & 0x0f) == 0 || G < 0 || G > XKB_NUM_GROUPS) {
        return XKB_BAD_MATCH;
    }
    XkbKeySymMap &km = d->map->keySymMap[key];
    if (G == 0) {
        for (std::uint8_t &t : km.ktIndex) {
            t = XKB_ONE_LEVEL_INDEX;
        }
        km.groupInfo = static_cast<std::uint8_t>(km.groupInfo & 0xf0);
        (void)XkbGrowKeySyms(d, key, 0);
        return XKB_SUCCESS;
    }
    const int g0 = km.groupInfo & 0x0f;
    const int w0 = km.width;
    int types[XKB_NUM_GROUPS] = {};
    int w = 0;
    for (int i = 0; i < G; ++i) {
        if (groups & (1u << i)) {
            types[i] = newTypes[i];
        } else if (i < g0) {
            types[i] = km.ktIndex[i];
        } else if (g0 > 0) {
            types[i] = km.ktIndex[0];
        } else {
            types[i] = XKB_TWO_LEVEL_INDEX;
        }
        if (types[i] < 0 || types[i] >= d->map->numTypes) {
            return XKB_BAD_MATCH;
        }
        w = std::max<int>(w, d->map->types[types[i]].numLevels);
    }
    if (w > XKB_MAX_LEVELS) {
        return XKB_BAD_MATCH;
    }
    if (d->ctrls != nullptr && d->ctrls->numGroups < G) {
        d->ctrls->numGroups = static_cast<std::uint8_t>(G);
    }
    if (w != w0 || G != g0) {
        if (g0 == 0 || km.offset == 0) {
            if (XkbGrowKeySyms(d, key, G * w) == nullptr) {
                return XKB_BAD_ALLOC;
            }
        } else {
            // Room for both pools first; the key moves only once both were made.
            std::uint32_t oldSyms[XKB_MAX_KEY_SYMS];
            XkbAction oldActs[XKB_MAX_KEY_SYMS];
            const int oldCount = std::min(g0 * w0, XKB_MAX_KEY_SYMS);
            std::memcpy(oldSyms, XkbKeySymsPtr(d, key), oldCount * sizeof(std::uint32_t));
            const bool hasActions =
                d->server != nullptr && d->server->keyActs != nullptr && XkbKeyHasActions(d, key);
            if (hasActions) {
                std::memcpy(oldActs, XkbKeyActionsPtr(d, key), oldCount * sizeof(XkbAction));
            }
            std::uint32_t *syms = XkbGrowKeySyms(d, key, G * w);
            if (syms == nullptr) {
                return XKB_BAD_ALLOC;
            }
            XkbAction *acts = nullptr;
            if (hasActions) {
                acts = XkbGrowKeyActions(d, key, G * w);
                if (acts == nullptr) {
                    return XKB_BAD_ALLOC; // the key's symbols moved, but are whole and unchanged
                }
                syms = XkbKeySymsPtr(d, key);
            }
            std::fill(syms, syms + G * w, NoSymbol);
            if (acts != nullptr) {
                std::memset(acts, 0, G * w * sizeof(XkbAction));
            }
            for (int i = 0; i < G && i < g0; ++i) {
                const int oldType = km.ktIndex[i] < d->map->numTypes ? km.ktIndex[i] : 0;
                const int levels = std::min<int>(
                    {d->map->types[oldType].numLevels, d->map->types[types[i]].numLevels, w0, w});
                for (int l = 0; l < levels; ++l) {
                    syms[i * w + l] = oldSyms[i * w0 + l];
                    if (acts != nullptr) {
                        acts[i * w + l] = oldActs[i * w0 + l];
                    }
                }
            }
        }
        km.groupInfo = static_cast<std::uint8_t>((km.groupInfo & 0xf0) | G);
    }
    int width = 0;
    for (int i = 0; i < G; ++i) {
        km.ktIndex[i] = static_cast<std::uint8_t>(types[i]);
        width = std::max<int>(width, d->map->types[types[i]].numLevels);
    }
    km.width = static_cast<std::uint8_t>(width);
    if (changes != nullptr) {
        AddKeyRange(changes->changed, XKB_KEY_SYMS_MASK, changes->firstKeySym, changes->numKeySyms,
                    key, key);
    }
    return XKB_SUCCESS;
}

void XkbKeyTypesFromCore(InputDevice *device, int first, int count, XkbChangeSet *changes) {
    XkbDeviceInfo *info = XkbInfoOf(device);
    if (info == nullptr || info->desc == nullptr || info->desc->map == nullptr || count <= 0) {
        return;
    }
    XkbKeyboard *d = info->desc;
    const KeySymsRec &core = device->key->curKeySyms;
    if (first + count - 1 > d->maxKeyCode) {
        count = d->maxKeyCode - first + 1;
    }
    for (int k = first; k < first + count; ++k) {
        if (k < core.minKeyCode || k > core.maxKeyCode || k < d->minKeyCode) {
            continue;
        }
        const std::uint32_t *row =
            &core.map[static_cast<std::size_t>(k - core.minKeyCode) * core.mapWidth];
        unsigned protectedGroups = 0;
        if (d->server != nullptr && d->server->explicitComponents != nullptr) {
            protectedGroups = d->server->explicitComponents[k] & XKB_EXPLICIT_KEY_TYPES;
        }
        XkbKeySymMap &km = d->map->keySymMap[k];
        int types[XKB_NUM_GROUPS];
        for (int g = 0; g < XKB_NUM_GROUPS; ++g) {
            types[g] = km.ktIndex[g];
        }
        std::uint32_t buffer[XKB_MAX_KEY_SYMS];
        int G = XkbTypesForCoreSymbols(d, core.mapWidth, row, protectedGroups, types, buffer);
        if (XkbSetKeyTypes(d, k, G, 0x0f, types, changes ? &changes->map : nullptr) !=
            XKB_SUCCESS) {
            continue;
        }
        const int n = XkbKeyNumSyms(d, k);
        if (n > 0 && km.offset != 0) {
            std::memcpy(XkbKeySymsPtr(d, k), buffer, n * sizeof(std::uint32_t));
        }
    }
    if (changes != nullptr && count > 0) {
        AddKeyRange(changes->map.changed, XKB_KEY_SYMS_MASK, changes->map.firstKeySym,
                    changes->map.numKeySyms, first, first + count - 1);
    }
}

bool XkbApplyCompatToKey(XkbKeyboard *d, int key, XkbChangeSet *changes) {
    if (d == nullptr || d->map == nullptr || d->map->keySymMap == nullptr || d->compat == nullptr ||
        d->compat->symInterpret == nullptr || d->compat->numSi == 0 || key < d->minKeyCode ||
        key > d->maxKeyCode) {
        return false;
    }
    if (d->server == nullptr || d->server->keyActs == nullptr || d->server->behaviors == nullptr ||
        d->server->vmodmap == nullptr || d->server->explicitComponents == nullptr) {
        if (XkbAllocateServerMap(d, XKB_ALL_SERVER_INFO_MASK, 0) != XKB_SUCCESS) {
            return false;
        }
    }
    XkbServerMap *server = d->server;
    const std::uint8_t explicitBits = server->explicitComponents[key];
    if (explicitBits & XKB_EXPLICIT_INTERPRET) {
        return true;
    }
    const std::uint8_t m = d->map->modmap != nullptr ? d->map->modmap[key] : 0;
    const int width = XkbKeyGroupsWidth(d, key);
    const int n = std::min(XkbKeyNumSyms(d, key), XKB_MAX_KEY_SYMS);
    const std::uint32_t *syms =
        d->map->keySymMap[key].offset != 0 ? XkbKeySymsPtr(d, key) : nullptr;
    const XkbSymInterpretation *slots[XKB_MAX_KEY_SYMS] = {};
    bool anySlot = false;
    for (int j = 0; j < n && syms != nullptr; ++j) {
        const std::uint32_t s = syms[j];
        if (s == NoSymbol) {
            continue;
        }
        const int level = width > 0 ? j % width : 0;
        const XkbSymInterpretation *fallback = nullptr;
        const XkbSymInterpretation *found = nullptr;
        for (int i = 0; i < d->compat->numSi && found == nullptr; ++i) {
            const XkbSymInterpretation &si = d->compat->symInterpret[i];
            if (si.sym != NoSymbol && si.sym != s) {
                continue;
            }
            std::uint8_t M = m;
            if (level != 0 && (si.match & XKB_SI_LEVEL_ONE_ONLY)) {
                M = 0;
            }
            bool applies = false;
            switch (si.match & XKB_SI_OP_MASK) {
            case XKB_SI_NONE_OF:
                applies = (si.mods & M) == 0;
                break;
            case XKB_SI_ANY_OF_OR_NONE:
                applies = M == 0 || (si.mods & M) != 0;
                break;
            case XKB_SI_ANY_OF:
                applies = (si.mods & M) != 0;
                break;
            case XKB_SI_ALL_OF:
                applies = (si.mods & M) == si.mods;
                break;
            case XKB_SI_EXACTLY:
                applies = si.mods == M;
                break;
            default:
                break;
            }
            if (!applies) {
                continue;
            }
            if (si.sym != NoSymbol) {
                found = &si;
            } else if (fallback == nullptr) {
                fallback = &si;
            }
        }
        const XkbSymInterpretation *chosen = found != nullptr ? found : fallback;
        if (chosen != nullptr && chosen->act.type != XKB_SA_NO_ACTION) {
            slots[j] = chosen;
            anySlot = true;
        }
    }
    bool actionsChanged = false;
    bool behaviorChanged = false;
    bool vmodmapChanged = false;
    bool repeatChanged = false;
    auto setRepeat = [&](bool on) {
        if (d->ctrls == nullptr) {
            return;
        }
        std::uint8_t &byte = d->ctrls->perKeyRepeat[key / 8];
        const std::uint8_t bit = static_cast<std::uint8_t>(1u << (key % 8));
        const std::uint8_t now = static_cast<std::uint8_t>(on ? byte | bit : byte & ~bit);
        repeatChanged = repeatChanged || now != byte;
        byte = now;
    };
    if (!anySlot) {
        if (server->keyActs[key] != 0) {
            server->keyActs[key] = 0;
            actionsChanged = true;
        }
    } else {
        actionsChanged = true;
        XkbAction *acts = XkbGrowKeyActions(d, key, n);
        if (acts == nullptr) {
            return false;
        }
        unsigned v = 0;
        for (int j = 0; j < n; ++j) {
            const XkbSymInterpretation *si = slots[j];
            if (si == nullptr) {
                acts[j] = XkbAction{};
                continue;
            }
            acts[j] = si->act;
            const bool useMods = j == 0 || !(si->match & XKB_SI_LEVEL_ONE_ONLY);
            XkbResolveActionModifiers(d, &acts[j], useMods ? m : 0);
            if (useMods && si->virtualMod != XKB_NO_VIRTUAL_MOD && si->virtualMod < 16) {
                v |= 1u << si->virtualMod;
            }
        }
        if (!(explicitBits & XKB_EXPLICIT_VMOD_MAP) && server->vmodmap[key] != v) {
            server->vmodmap[key] = static_cast<std::uint16_t>(v);
            vmodmapChanged = true;
        }
        if (slots[0] != nullptr) {
            if ((slots[0]->flags & XKB_SI_LOCKING_KEY) && !(explicitBits & XKB_EXPLICIT_BEHAVIOR)) {
                server->behaviors[key].type = XKB_KB_LOCK;
                behaviorChanged = true;
            }
            if (!(explicitBits & XKB_EXPLICIT_AUTO_REPEAT)) {
                setRepeat((slots[0]->flags & XKB_SI_AUTO_REPEAT) != 0);
            }
        }
    }
    if (!anySlot || slots[0] == nullptr) {
        if (!(explicitBits & XKB_EXPLICIT_AUTO_REPEAT)) {
            setRepeat(true);
        }
        if (!(explicitBits & XKB_EXPLICIT_BEHAVIOR) && server->behaviors[key].type == XKB_KB_LOCK) {
            server->behaviors[key].type = XKB_KB_DEFAULT;
            behaviorChanged = true;
        }
    }
    if (changes != nullptr) {
        XkbMapChanges &mc = changes->map;
        if (repeatChanged) {
            changes->ctrls.changedCtrls |= XKB_PER_KEY_REPEAT_MASK;
        }
        if (actionsChanged) {
            AddKeyRange(mc.changed, XKB_KEY_ACTIONS_MASK, mc.firstKeyAct, mc.numKeyActs, key, key);
        }
        if (behaviorChanged) {
            AddKeyRange(mc.changed, XKB_KEY_BEHAVIORS_MASK, mc.firstKeyBehavior, mc.numKeyBehaviors,
                        key, key);
        }
        if (vmodmapChanged) {
            AddKeyRange(mc.changed, XKB_VIRTUAL_MOD_MAP_MASK, mc.firstVModMapKey, mc.numVModMapKeys,
                        key, key);
        }
    }
    return true;
}

unsigned XkbBindVirtualModsFromKeys(XkbKeyboard *d, XkbMapChanges *changes) {
    if (d == nullptr || d->server == nullptr || d->server->vmodmap == nullptr || d->map == nullptr ||
        d->map->modmap == nullptr) {
        return 0;
    }
    std::uint8_t bound[XKB_NUM_VIRTUAL_MODS] = {};
    bool used[XKB_NUM_VIRTUAL_MODS] = {};
    for (int k = d->minKeyCode; k <= d->maxKeyCode; ++k) {
        for (int i = 0; i < XKB_NUM_VIRTUAL_MODS; ++i) {
            if (d->server->vmodmap[k] & (1u << i)) {
                used[i] = true;
                bound[i] = static_cast<std::uint8_t>(bound[i] | d->map->modmap[k]);
            }
        }
    }
    unsigned changed = 0;
    for (int i = 0; i < XKB_NUM_VIRTUAL_MODS; ++i) {
        if (used[i] && bound[i] != d->server->vmods[i]) {
            d->server->vmods[i] = bound[i];
            changed |= 1u << i;
        }
    }
    if (changes != nullptr && changed != 0) {
        changes->changed = static_cast<std::uint16_t>(changes->changed | XKB_VIRTUAL_MODS_MASK);
        changes->vmods = static_cast<std::uint16_t>(changes->vmods | changed);
    }
    return changed;
}

void XkbBindLoadedKeymap(XkbKeyboard *d) {
    if (d == nullptr) {
        return;
    }
    for (int key = d->minKeyCode; key <= d->maxKeyCode; ++key) {
        (void)XkbApplyCompatToKey(d, key, nullptr);
    }
    (void)XkbBindVirtualModsFromKeys(d, nullptr);
    // Every mask of a keymap just read is derived anew, whether or not a binding moved: the
    // compiled file carries the masks of no binding at all.
    (void)XkbApplyVirtualModChanges(d, 0xffff, nullptr);
}

void XkbApplyCompatToKeys(XkbKeyboard *d, int first, int count, XkbChangeSet *changes) {
    if (d == nullptr || count <= 0) {
        return;
    }
    for (int k = first; k < first + count; ++k) {
        (void)XkbApplyCompatToKey(d, k, changes);
    }
    XkbMapChanges &mc = changes->map;
    if (mc.changed & (XKB_VIRTUAL_MOD_MAP_MASK | XKB_MODIFIER_MAP_MASK)) {
        (void)XkbBindVirtualModsFromKeys(d, &mc);
    }
    if (mc.changed & XKB_VIRTUAL_MODS_MASK) {
        (void)XkbApplyVirtualModChanges(d, mc.vmods, changes);
    }
    AddKeyRange(mc.changed, XKB_KEY_ACTIONS_MASK, mc.firstKeyAct, mc.numKeyActs, first,
                first + count - 1);
}

void XkbUpdateKeyActions(InputDevice *device, int first, int count, XkbChangeSet *changes,
                         unsigned *check, const XkbEventCause *) {
    if (check != nullptr) {
        *check = 0;
    }
    XkbDeviceInfo *info = XkbInfoOf(device);
    if (info == nullptr || info->desc == nullptr) {
        return;
    }
    XkbKeyboard *d = info->desc;
    if (device->kbdfeed != nullptr && d->ctrls != nullptr) {
        std::memcpy(d->ctrls->perKeyRepeat, device->kbdfeed->ctrl.autoRepeats, 32);
    }
    XkbApplyCompatToKeys(d, first, count, changes);
    if (device->kbdfeed != nullptr && d->ctrls != nullptr &&
        (changes->ctrls.changedCtrls & XKB_PER_KEY_REPEAT_MASK)) {
        std::memcpy(device->kbdfeed->ctrl.autoRepeats, d->ctrls->perKeyRepeat, 32);
        if (device->kbdfeed->CtrlProc != nullptr) {
            device->kbdfeed->CtrlProc(device, &device->kbdfeed->ctrl);
        }
    }
}

void XkbUpdateTypeVirtualMods(XkbKeyboard *d, XkbKeyType *type, unsigned, XkbChangeSet *changes) {
    type->mods.mask =
        static_cast<std::uint8_t>(type->mods.realMods | XkbMaskForVirtualMods(d, type->mods.vmods));
    if (type->map != nullptr && type->mods.vmods != 0) {
        for (int i = 0; i < type->mapCount; ++i) {
            XkbKeyTypeEntry &entry = type->map[i];
            if (entry.mods.vmods != 0) {
                std::uint8_t bound = XkbMaskForVirtualMods(d, entry.mods.vmods);
                entry.mods.mask = static_cast<std::uint8_t>(entry.mods.realMods | bound);
                entry.active = bound != 0;
            } else {
                entry.active = 1;
            }
        }
    }
    if (changes != nullptr && d->map != nullptr) {
        const int index = static_cast<int>(type - d->map->types);
        AddKeyRange(changes->map.changed, XKB_KEY_TYPES_MASK, changes->map.firstType,
                    changes->map.numTypes, index, index);
    }
}

bool XkbApplyVirtualModChanges(XkbKeyboard *d, unsigned changed, XkbChangeSet *changes) {
    if (d == nullptr || d->map == nullptr || changed == 0) {
        return false;
    }
    for (int i = 0; i < d->map->numTypes; ++i) {
        if (d->map->types[i].mods.vmods & changed) {
            XkbUpdateTypeVirtualMods(d, &d->map->types[i], changed, changes);
        }
    }
    if (d->ctrls != nullptr) {
        auto update = [&](XkbModifiers &mods, std::uint32_t bit) {
            if (!(mods.vmods & changed)) {
                return;
            }
            auto mask =
                static_cast<std::uint8_t>(mods.realMods | XkbMaskForVirtualMods(d, mods.vmods));
            if (mask != mods.mask) {
                mods.mask = mask;
                if (changes != nullptr) {
                    changes->ctrls.changedCtrls |= bit;
                }
            }
        };
        update(d->ctrls->internal, 0x10000000u);
        update(d->ctrls->ignoreLock, 0x20000000u);
    }
    if (d->indicators != nullptr) {
        for (int i = 0; i < XKB_NUM_INDICATORS; ++i) {
            XkbModifiers &mods = d->indicators->maps[i].mods;
            if (!(mods.vmods & changed)) {
                continue;
            }
            auto mask =
                static_cast<std::uint8_t>(mods.realMods | XkbMaskForVirtualMods(d, mods.vmods));
            if (mask != mods.mask) {
                mods.mask = mask;
                if (changes != nullptr) {
                    changes->indicators.mapChanges |= 1u << i;
                }
            }
        }
    }
    if (d->compat != nullptr) {
        for (int i = 0; i < XKB_NUM_GROUPS; ++i) {
            XkbModifiers &mods = d->compat->groups[i];
            auto mask = static_cast<std::uint8_t>(
                mods.realMods | (mods.vmods ? XkbMaskForVirtualMods(d, mods.vmods) : 0));
            if (mask != mods.mask) {
                mods.mask = mask;
                if (changes != nullptr) {
                    changes->compat.changedGroups =
                        static_cast<std::uint8_t>(changes->compat.changedGroups | (1u << i));
                }
            }
        }
    }
    if (d->server != nullptr && d->server->keyActs != nullptr && d->server->acts != nullptr &&
        d->map->keySymMap != nullptr) {
        int lowest = 0;
        int highest = 0;
        for (int k = d->minKeyCode; k <= d->maxKeyCode; ++k) {
            if (!XkbKeyHasActions(d, k)) {
                continue;
            }
            XkbAction *acts = XkbKeyActionsPtr(d, k);
            for (int j = 0; j < XkbKeyNumSyms(d, k); ++j) {
                XkbAction &a = acts[j];
                unsigned vmods = 0;
                if (a.type == XKB_SA_SET_MODS || a.type == XKB_SA_LATCH_MODS ||
                    a.type == XKB_SA_LOCK_MODS) {
                    vmods = (a.data[3] << 8) | a.data[4];
                } else if (a.type == XKB_SA_ISO_LOCK) {
                    vmods = (a.data[5] << 8) | a.data[6];
                } else {
                    continue;
                }
                if (vmods & changed) {
                    a.data[1] =
                        static_cast<std::uint8_t>(a.data[2] | XkbMaskForVirtualMods(d, vmods));
                    lowest = lowest == 0 ? k : lowest;
                    highest = k;
                }
            }
        }
        if (lowest > 0 && changes != nullptr) {
            AddKeyRange(changes->map.changed, XKB_KEY_ACTIONS_MASK, changes->map.firstKeyAct,
                        changes->map.numKeyActs, lowest, highest);
        }
    }
    return true;
}

int XkbWidestKeyGroups(const XkbKeyboard *d) {
    if (d == nullptr || d->map == nullptr || d->map->keySymMap == nullptr) {
        return 0;
    }
    int widest = 0;
    for (int k = d->minKeyCode; k <= d->maxKeyCode; ++k) {
        widest = std::max(widest, XkbKeyNumGroups(d, k));
    }
    return widest;
}

int XkbPrepareCore(const InputDevice *device, const XkbKeyboard *d, bool resize, XkbCoreMaps *out) {
    *out = XkbCoreMaps{};
    if (device == nullptr || device->key == nullptr || d == nullptr || d->map == nullptr) {
        return Success;
    }
    const KeyClassRec *K = device->key;
    const KeySymsRec &core = K->curKeySyms;

    int coreMin = core.minKeyCode;
    int coreMax = core.maxKeyCode;
    int examinedMin = coreMin;
    int examinedMax = coreMax;
    if (d->minKeyCode != coreMin || d->maxKeyCode != coreMax) {
        if (resize) {
            coreMin = examinedMin = d->minKeyCode;
            coreMax = examinedMax = d->maxKeyCode;
        } else {
            examinedMin = std::min<int>(d->minKeyCode, coreMin);
            examinedMax = std::max<int>(d->maxKeyCode, coreMax);
        }
    }
    const int commonMin = std::max<int>(d->minKeyCode, coreMin);
    const int commonMax = std::min<int>(d->maxKeyCode, coreMax);
    std::uint8_t *modmap = out->modifierMap;
    std::memcpy(modmap, K->modifierMap, sizeof out->modifierMap);
    if (d->map->modmap != nullptr) {
        std::memcpy(modmap, d->map->modmap, d->maxKeyCode + 1u);
    }

    const bool haveSyms = d->map->keySymMap != nullptr && d->map->syms != nullptr;
    int W = 0;
    int P = 0;
    int perModifier[8] = {};
    for (int k = examinedMin; k <= examinedMax; ++k) {
        if (haveSyms && k >= d->minKeyCode && k <= d->maxKeyCode) {
            W = std::max(W, PlaceKeyInCoreRow(d, k, nullptr, 0));
        }
        if (k >= coreMin && k <= coreMax && modmap[k] != 0) {
            for (int bit = 0; bit < 8; ++bit) {
                if (modmap[k] & (1u << bit)) {
                    P = std::max(P, ++perModifier[bit]);
                }
            }
        }
    }
    // The core protocol carries the width in 8 bits.
    if (W > 255) {
        return BadAlloc;
    }

    const long rows = coreMax - coreMin + 1;
    std::uint32_t *map = nullptr;
    if (W > 0) {
        map = static_cast<std::uint32_t *>(
            ServerAllocZeroed(rows * W * static_cast<long>(sizeof(std::uint32_t))));
        if (map == nullptr) {
            return BadAlloc;
        }
    }
    std::uint8_t *modifierKeyMap = nullptr;
    if (P > 0) {
        modifierKeyMap = static_cast<std::uint8_t *>(ServerAllocZeroed(8L * P));
        if (modifierKeyMap == nullptr) {
            ServerFree(map);
            return BadAlloc;
        }
    }
    if (map != nullptr && core.map != nullptr) {
        // Keys outside the common range keep their rows where both maps hold them.
        for (int k = std::max(coreMin, static_cast<int>(core.minKeyCode));
             k <= std::min(coreMax, static_cast<int>(core.maxKeyCode)); ++k) {
            if (k >= commonMin && k <= commonMax) {
                continue;
            }
            const std::uint32_t *from =
                &core.map[static_cast<std::size_t>(k - core.minKeyCode) * core.mapWidth];
            std::uint32_t *to = &map[static_cast<std::size_t>(k - coreMin) * W];
            std::memcpy(to, from, std::min(W, core.mapWidth) * sizeof(std::uint32_t));
        }
    }
    int placed[8] = {};
    for (int k = commonMin; k <= commonMax; ++k) {
        if (map != nullptr && haveSyms) {
            (void)PlaceKeyInCoreRow(d, k, &map[static_cast<std::size_t>(k - coreMin) * W], W);
        }
        if (modifierKeyMap != nullptr && modmap[k] != 0) {
            for (int bit = 0; bit < 8; ++bit) {
                if ((modmap[k] & (1u << bit)) && placed[bit] < P) {
                    modifierKeyMap[bit * P + placed[bit]++] = static_cast<std::uint8_t>(k);
                }
            }
        }
    }
    out->ready = true;
    out->map = map;
    out->width = W;
    out->minKeyCode = static_cast<std::uint8_t>(coreMin);
    out->maxKeyCode = static_cast<std::uint8_t>(coreMax);
    out->modifierKeyMap = modifierKeyMap;
    out->maxKeysPerModifier = static_cast<std::uint8_t>(P);
    return Success;
}

void XkbInstallCore(InputDevice *device, XkbCoreMaps *maps) {
    if (!maps->ready) {
        return;
    }
    KeyClassRec *K = device->key;
    KeySymsRec &core = K->curKeySyms;
    std::memcpy(K->modifierMap, maps->modifierMap, sizeof maps->modifierMap);
    ServerFree(K->modifierKeyMap);
    K->modifierKeyMap = std::exchange(maps->modifierKeyMap, nullptr);
    K->maxKeysPerModifier = maps->maxKeysPerModifier;
    ServerFree(core.map);
    core.map = std::exchange(maps->map, nullptr);
    core.mapWidth = maps->width;
    core.minKeyCode = maps->minKeyCode;
    core.maxKeyCode = maps->maxKeyCode;
    maps->ready = false;
}

void XkbReleaseCore(XkbCoreMaps *maps) {
    ServerFree(maps->map);
    ServerFree(maps->modifierKeyMap);
    *maps = XkbCoreMaps{};
}

int UpdateCore(InputDevice *device, bool resize) {
    const XkbDeviceInfo *info = XkbInfoOf(device);
    if (info == nullptr) {
        return Success;
    }
    XkbCoreMaps maps;
    if (const int status = XkbPrepareCore(device, info->desc, resize, &maps); status != Success) {
        return status;
    }
    XkbInstallCore(device, &maps);
    return Success;
}

void XkbApplyCoreMappingChange(InputDevice *device, int request, int first, int count,
                               ClientPtr client) {
    if (XkbInfoOf(device) == nullptr) {
        XkbInitDevice(device);
    }
    XkbDeviceInfo *info = XkbInfoOf(device);
    if (info == nullptr || info->desc == nullptr) {
        return;
    }
    XkbKeyboard *d = info->desc;
    XkbChangeSet changes{};
    XkbEventCause cause{};
    cause.client = client;
    if (request == 1) {
        cause.majorCode = 100;
        XkbKeyTypesFromCore(device, first, count, &changes);
        XkbUpdateKeyActions(device, first, count, &changes, nullptr, &cause);
    } else if (request == 0) {
        cause.majorCode = 118;
        if (d->map != nullptr && d->map->modmap != nullptr) {
            std::memcpy(d->map->modmap, device->key->modifierMap, d->maxKeyCode + 1u);
        }
        changes.map.changed =
            static_cast<std::uint16_t>(changes.map.changed | XKB_MODIFIER_MAP_MASK);
        changes.map.firstModMapKey = d->minKeyCode;
        changes.map.numModMapKeys = static_cast<std::uint8_t>(d->maxKeyCode - d->minKeyCode + 1);
        XkbUpdateKeyActions(device, d->minKeyCode, d->maxKeyCode - d->minKeyCode + 1, &changes,
                            nullptr, &cause);
    }
    XkbSendChanges(device, &changes, &cause);
}

void XkbApplyCoreAutoRepeat(InputDevice *device, int key, bool on) {
    XkbDeviceInfo *info = XkbInfoOf(device);
    if (info == nullptr || info->desc == nullptr || info->desc->ctrls == nullptr) {
        return;
    }
    XkbControls *controls = info->desc->ctrls;
    const XkbControls old = *controls;
    if (key != -1) {
        if (device->kbdfeed != nullptr && key >= 0 && key < 256) {
            controls->perKeyRepeat[key / 8] = device->kbdfeed->ctrl.autoRepeats[key / 8];
        }
    } else if (on) {
        controls->enabledCtrls |= XKB_REPEAT_KEYS_MASK;
    } else {
        controls->enabledCtrls &= ~XKB_REPEAT_KEYS_MASK;
    }
    XkbControlsNotifyRecord event{};
    if (XkbControlsChanges(device, &old, controls, &event, true)) {
        XkbNotifyControls(device, &event);
    }
}

void XkbMarkExplicitAutoRepeat(InputDevice *device, int key) {
    XkbDeviceInfo *info = XkbInfoOf(device);
    if (info == nullptr || info->desc == nullptr || info->desc->server == nullptr ||
        info->desc->server->explicitComponents == nullptr || key < info->desc->minKeyCode ||
        key > info->desc->maxKeyCode) {
        return;
    }
    info->desc->server->explicitComponents[key] |= XKB_EXPLICIT_AUTO_REPEAT;
    wire::xkb::MapNotifyEvent event{};
    event.changed = XKB_EXPLICIT_COMPONENTS_MASK;
    event.firstKeyExplicit = static_cast<std::uint8_t>(key);
    event.nKeyExplicit = 1;
    XkbNotifyMap(device, &event);
}

void XkbConvertKeysymCase(std::uint32_t sym, std::uint32_t *lower, std::uint32_t *upper) {
    *lower = sym;
    *upper = sym;
    if (sym >= 0x800) {
        return;
    }
    auto in = [sym](std::uint32_t from, std::uint32_t to) { return sym >= from && sym <= to; };
    switch (sym >> 8) {
    case 0:
        if (in(0x41, 0x5a) || in(0xc0, 0xd6) || in(0xd8, 0xde)) {
            *lower = sym + 0x20;
        } else if (in(0x61, 0x7a) || in(0xe0, 0xf6) || in(0xf8, 0xfe)) {
            *upper = sym - 0x20;
        }
        break;
    case 1:
        if (sym == 0x1a1) {
            *lower = 0x1b1;
        } else if (in(0x1a3, 0x1a6) || in(0x1a9, 0x1ac) || in(0x1ae, 0x1af)) {
            *lower = sym + 0x10;
        } else if (sym == 0x1b1) {
            *upper = 0x1a1;
        } else if (in(0x1b3, 0x1b6) || in(0x1b9, 0x1bc) || in(0x1be, 0x1bf)) {
            *upper = sym - 0x10;
        } else if (in(0x1c0, 0x1de)) {
            *lower = sym + 0x20;
        } else if (in(0x1e0, 0x1fe)) {
            *upper = sym - 0x20;
        }
        break;
    case 2:
        if (in(0x2a1, 0x2a6) || in(0x2ab, 0x2ac)) {
            *lower = sym + 0x10;
        } else if (in(0x2b1, 0x2b6) || in(0x2bb, 0x2bc)) {
            *upper = sym - 0x10;
        } else if (in(0x2c5, 0x2de)) {
            *lower = sym + 0x20;
        } else if (in(0x2e5, 0x2fe)) {
            *upper = sym - 0x20;
        }
        break;
    case 3:
        if (in(0x3a3, 0x3ac)) {
            *lower = sym + 0x10;
        } else if (in(0x3b3, 0x3bc)) {
            *upper = sym - 0x10;
        } else if (sym == 0x3bd) {
            *lower = 0x3bf;
        } else if (sym == 0x3bf) {
            *upper = 0x3bd;
        } else if (in(0x3c0, 0x3de)) {
            *lower = sym + 0x20;
        } else if (in(0x3e0, 0x3fe)) {
            *upper = sym - 0x20;
        }
        break;
    case 6:
        if (in(0x6b1, 0x6bf)) {
            *lower = sym - 0x10;
        } else if (in(0x6e0, 0x6ff)) {
            *lower = sym - 0x20;
        } else if (in(0x6a1, 0x6af)) {
            *upper = sym + 0x10;
        } else if (in(0x6c0, 0x6df)) {
            *upper = sym + 0x20;
        }
        break;
    case 7:
        if (in(0x7a1, 0x7ab)) {
            *lower = sym + 0x10;
        } else if (in(0x7b1, 0x7bb) && sym != 0x7b6 && sym != 0x7ba) {
            *upper = sym - 0x10;
        } else if (in(0x7c1, 0x7d9)) {
            *lower = sym + 0x20;
        } else if (in(0x7e1, 0x7f9) && sym != 0x7f3) {
            *upper = sym - 0x20;
        }
        break;
    default:
        break;
    }
}
