// Allocation, growth, resizing, copying and release of the keyboard description's records.
#include "xkb/keymap/keyboard.h"

#include <algorithm>
#include <cstring>

#include "os/alloc.h"
#include "xkb/input/changes.h"
#include "xkb/keymap/geometry.h"

namespace {

// A zeroed array of n elements; null for n <= 0, when the size cannot be represented or when
// memory runs out.
template <typename T> T *ZeroedArray(long n) {
    if (n <= 0 || static_cast<unsigned long>(n) > 0x7fffffffUL / sizeof(T)) {
        return nullptr;
    }
    return static_cast<T *>(ServerAllocZeroed(n * static_cast<long>(sizeof(T))));
}

// The array resized from oldCount to n elements, the new ones zeroed; null (old array kept)
// on failure.
template <typename T> T *GrowArray(T *array, long oldCount, long n) {
    if (n <= 0 || static_cast<unsigned long>(n) > 0x7fffffffUL / sizeof(T)) {
        return nullptr;
    }
    auto *grown = static_cast<T *>(ServerRealloc(array, n * static_cast<long>(sizeof(T))));
    if (grown == nullptr) {
        return nullptr;
    }
    if (n > oldCount) {
        std::memset(static_cast<void *>(grown + std::max(oldCount, 0L)), 0,
                    static_cast<std::size_t>(n - std::max(oldCount, 0L)) * sizeof(T));
    }
    return grown;
}

// Allocates the zeroed array of n elements unless it is there already.
template <typename T> int AllocateOnce(T *&array, long n) {
    if (array == nullptr) {
        array = ZeroedArray<T>(n);
    }
    return array != nullptr ? XKB_SUCCESS : XKB_BAD_ALLOC;
}

void ExtendRange(std::uint8_t &first, std::uint8_t &count, bool wasSet, int key) {
    if (!wasSet) {
        first = static_cast<std::uint8_t>(key);
        count = 1;
        return;
    }
    int last = std::max(first + count - 1, key);
    int low = std::min<int>(first, key);
    first = static_cast<std::uint8_t>(low);
    count = static_cast<std::uint8_t>(last - low + 1);
}

// Moves every key's run of a per-key pool into a new pool of at least `room` entries, the
// run of `key` widened to n entries (its old entries kept, the rest zeroed). offsetOf(k) is
// key k's offset into the pool (0: no run). Null, with the pool untouched, when the 16-bit
// offsets cannot address what is needed or memory runs out.
template <typename T, typename OffsetOf>
T *RepackPool(const XkbKeyboard *d, int key, int n, long room, T *&pool, std::uint16_t &used,
              std::uint16_t &size, OffsetOf offsetOf) {
    long needed = 1 + n;
    for (int k = d->minKeyCode; k <= d->maxKeyCode; ++k) {
        if (k != key && offsetOf(k) != 0) {
            needed += XkbKeyNumSyms(d, k);
        }
    }
    room = std::max(room, needed);
    if (needed > XKB_MAX_POOL_ENTRIES) {
        return nullptr; // the 16-bit offsets cannot address more: as if memory ran out
    }
    room = std::min(room, XKB_MAX_POOL_ENTRIES);
    auto *grown = ZeroedArray<T>(room);
    if (grown == nullptr) {
        return nullptr;
    }
    long next = 1;
    for (int k = d->minKeyCode; k <= d->maxKeyCode; ++k) {
        std::uint16_t &offset = offsetOf(k);
        if (k != key && offset == 0) {
            continue;
        }
        int count = offset == 0 ? 0 : XkbKeyNumSyms(d, k);
        if (k == key) {
            count = std::min(count, n);
        }
        if (count > 0) {
            std::memcpy(static_cast<void *>(&grown[next]), &pool[offset], count * sizeof(T));
        }
        offset = static_cast<std::uint16_t>(next);
        next += k == key ? n : count;
    }
    ServerFree(pool);
    pool = grown;
    used = static_cast<std::uint16_t>(next);
    size = static_cast<std::uint16_t>(room);
    return &grown[offsetOf(key)];
}

// Frees a block of the keyboard description and forgets it.
template <typename T> void FreeAndClear(T *&block) {
    ServerFree(block);
    block = nullptr;
}

// Frees the given parts of one record of the description through freeParts; with freeAll,
// every part and the record itself.
template <typename Record, typename FreeParts>
void ReleaseRecord(Record *&record, unsigned parts, bool freeAll, unsigned allParts,
                   FreeParts freeParts) {
    if (record == nullptr) {
        return;
    }
    freeParts(*record, freeAll ? allParts : parts);
    if (freeAll) {
        FreeAndClear(record);
    }
}

// Every per-key range of the changes stretched to take in key.
void ExtendPerKeyChanges(XkbMapChanges &mc, int key) {
    auto extend = [&](unsigned bit, std::uint8_t &first, std::uint8_t &num) {
        ExtendRange(first, num, (mc.changed & bit) != 0, key);
        mc.changed = static_cast<std::uint16_t>(mc.changed | bit);
    };
    extend(XKB_KEY_SYMS_MASK, mc.firstKeySym, mc.numKeySyms);
    extend(XKB_MODIFIER_MAP_MASK, mc.firstModMapKey, mc.numModMapKeys);
    extend(XKB_KEY_BEHAVIORS_MASK, mc.firstKeyBehavior, mc.numKeyBehaviors);
    extend(XKB_KEY_ACTIONS_MASK, mc.firstKeyAct, mc.numKeyActs);
    extend(XKB_VIRTUAL_MOD_MAP_MASK, mc.firstVModMapKey, mc.numVModMapKeys);
}

void FreeTypeArrays(XkbKeyType *type) {
    FreeAndClear(type->map);
    FreeAndClear(type->preserve);
    FreeAndClear(type->levelNames);
    type->mapCount = 0;
}

} // namespace

XkbKeyboard *XkbAllocateKeyboard() {
    auto *d = static_cast<XkbKeyboard *>(ServerAllocZeroed(sizeof(XkbKeyboard)));
    if (d != nullptr) {
        d->deviceSpec = XKB_USE_CORE_KBD;
    }
    return d;
}

int XkbAllocateControls(XkbKeyboard *d) {
    if (d == nullptr) {
        return XKB_BAD_MATCH;
    }
    return AllocateOnce(d->ctrls, 1);
}

int XkbAllocateIndicatorMaps(XkbKeyboard *d) {
    if (d == nullptr) {
        return XKB_BAD_MATCH;
    }
    return AllocateOnce(d->indicators, 1);
}

int XkbAllocateCompatMap(XkbKeyboard *d, unsigned, unsigned n) {
    if (d == nullptr) {
        return XKB_BAD_MATCH;
    }
    if (n > 0xffff) {
        return XKB_BAD_ALLOC;
    }
    XkbCompatMap *compat = d->compat;
    if (compat != nullptr) {
        if (compat->sizeSi >= n) {
            return XKB_SUCCESS;
        }
        if (compat->symInterpret == nullptr) {
            compat->numSi = 0;
        }
        auto *grown = GrowArray(compat->symInterpret, compat->sizeSi, static_cast<long>(n));
        if (grown == nullptr) {
            // The old interpretations stay: a failed grow must not empty the map.
            return XKB_BAD_ALLOC;
        }
        compat->symInterpret = grown;
        compat->sizeSi = static_cast<std::uint16_t>(n);
        return XKB_SUCCESS;
    }
    compat = ZeroedArray<XkbCompatMap>(1);
    if (compat == nullptr) {
        return XKB_BAD_ALLOC;
    }
    if (n > 0) {
        compat->symInterpret = ZeroedArray<XkbSymInterpretation>(n);
        if (compat->symInterpret == nullptr) {
            ServerFree(compat);
            return XKB_BAD_ALLOC;
        }
    }
    compat->sizeSi = static_cast<std::uint16_t>(n);
    d->compat = compat;
    return XKB_SUCCESS;
}

int XkbAllocateNames(XkbKeyboard *d, unsigned parts, int r, int a) {
    if (d == nullptr) {
        return XKB_BAD_MATCH;
    }
    if (r > 0xffff || a > 0xff) {
        return XKB_BAD_VALUE;
    }
    if (AllocateOnce(d->names, 1) != XKB_SUCCESS) {
        return XKB_BAD_ALLOC;
    }
    XkbNames *names = d->names;
    if ((parts & XKB_KT_LEVEL_NAMES_MASK) && d->map != nullptr && d->map->types != nullptr) {
        for (int i = 0; i < d->map->numTypes; ++i) {
            XkbKeyType &type = d->map->types[i];
            if (type.levelNames == nullptr && type.numLevels > 0) {
                type.levelNames = ZeroedArray<Atom>(type.numLevels);
                if (type.levelNames == nullptr) {
                    return XKB_BAD_ALLOC;
                }
            }
        }
    }
    if ((parts & XKB_KEY_NAMES_MASK) && names->keys == nullptr) {
        if (!XkbLegalKeyRange(d->minKeyCode, d->maxKeyCode)) {
            return XKB_BAD_VALUE;
        }
        names->keys = ZeroedArray<XkbKeyName>(d->maxKeyCode + 1);
        if (names->keys == nullptr) {
            return XKB_BAD_ALLOC;
        }
    }
    if ((parts & XKB_KEY_ALIASES_MASK) && a > 0) {
        if (names->keyAliases == nullptr) {
            names->keyAliases = ZeroedArray<XkbKeyAlias>(a);
        } else if (a > names->numKeyAliases) {
            auto *grown = GrowArray(names->keyAliases, names->numKeyAliases, a);
            if (grown != nullptr) {
                names->keyAliases = grown;
            } else {
                return XKB_BAD_ALLOC;
            }
        }
        if (names->keyAliases == nullptr) {
            names->numKeyAliases = 0;
            return XKB_BAD_ALLOC;
        }
        names->numKeyAliases = static_cast<std::uint8_t>(a);
    }
    if ((parts & XKB_RG_NAMES_MASK) && r > 0) {
        if (names->radioGroups == nullptr) {
            names->radioGroups = ZeroedArray<Atom>(r);
        } else if (r > names->numRg) {
            auto *grown = GrowArray(names->radioGroups, names->numRg, r);
            if (grown == nullptr) {
                return XKB_BAD_ALLOC;
            }
            names->radioGroups = grown;
        }
        if (names->radioGroups == nullptr) {
            names->numRg = 0;
            return XKB_BAD_ALLOC;
        }
        names->numRg = static_cast<std::uint16_t>(r);
    }
    return XKB_SUCCESS;
}

int XkbAllocateClientMap(XkbKeyboard *d, unsigned parts, int t) {
    if (d == nullptr || (t > 0 && t < 4) || t < 0) {
        return XKB_BAD_VALUE;
    }
    if (t > XKB_MAX_TYPES) {
        return XKB_BAD_VALUE;
    }
    if ((parts & XKB_KEY_SYMS_MASK) && !XkbLegalKeyRange(d->minKeyCode, d->maxKeyCode)) {
        return XKB_BAD_VALUE;
    }
    if (AllocateOnce(d->map, 1) != XKB_SUCCESS) {
        return XKB_BAD_ALLOC;
    }
    XkbClientMap *map = d->map;
    if ((parts & XKB_KEY_TYPES_MASK) && t > 0) {
        if (map->types == nullptr) {
            map->types = ZeroedArray<XkbKeyType>(t);
            if (map->types == nullptr) {
                map->numTypes = map->sizeTypes = 0;
                return XKB_BAD_ALLOC;
            }
            map->numTypes = 0;
            map->sizeTypes = static_cast<std::uint8_t>(t);
        } else if (map->sizeTypes < t) {
            auto *grown = GrowArray(map->types, map->numTypes, t);
            if (grown == nullptr) {
                return XKB_BAD_ALLOC;
            }
            map->types = grown;
            map->sizeTypes = static_cast<std::uint8_t>(t);
        }
    }
    if (parts & XKB_KEY_SYMS_MASK) {
        if (map->syms == nullptr) {
            long room = (d->maxKeyCode - d->minKeyCode + 1) * 15L / 10L;
            room = std::max(room, 1L);
            map->syms = ZeroedArray<std::uint32_t>(room);
            if (map->syms == nullptr) {
                map->sizeSyms = 0;
                return XKB_BAD_ALLOC;
            }
            map->sizeSyms = static_cast<std::uint16_t>(room);
            map->numSyms = 1;
        }
        if (AllocateOnce(map->keySymMap, d->maxKeyCode + 1) != XKB_SUCCESS) {
            return XKB_BAD_ALLOC;
        }
    }
    if (parts & XKB_MODIFIER_MAP_MASK) {
        if (!XkbLegalKeyRange(d->minKeyCode, d->maxKeyCode)) {
            return XKB_BAD_MATCH;
        }
        if (AllocateOnce(map->modmap, d->maxKeyCode + 1) != XKB_SUCCESS) {
            return XKB_BAD_ALLOC;
        }
    }
    return XKB_SUCCESS;
}

int XkbAllocateServerMap(XkbKeyboard *d, unsigned parts, int n) {
    if (d == nullptr) {
        return XKB_BAD_MATCH;
    }
    if (AllocateOnce(d->server, 1) != XKB_SUCCESS) {
        return XKB_BAD_ALLOC;
    }
    XkbServerMap *server = d->server;
    const bool legal = XkbLegalKeyRange(d->minKeyCode, d->maxKeyCode);
    const long perKey = d->maxKeyCode + 1;
    if (parts & XKB_EXPLICIT_COMPONENTS_MASK) {
        if (!legal) {
            return XKB_BAD_MATCH;
        }
        if (AllocateOnce(server->explicitComponents, perKey) != XKB_SUCCESS) {
            return XKB_BAD_ALLOC;
        }
    }
    if (parts & XKB_KEY_ACTIONS_MASK) {
        if (!legal) {
            return XKB_BAD_MATCH;
        }
        n = std::max(n, 1);
        if (server->acts == nullptr) {
            if (n + 1L > XKB_MAX_POOL_ENTRIES) {
                return XKB_BAD_ALLOC;
            }
            server->acts = ZeroedArray<XkbAction>(n + 1L);
            if (server->acts == nullptr) {
                return XKB_BAD_ALLOC;
            }
            server->numActs = 1;
            server->sizeActs = static_cast<std::uint16_t>(n + 1);
        } else if (server->sizeActs - server->numActs < n) {
            long room = static_cast<long>(server->numActs) + n;
            auto *grown = room > XKB_MAX_POOL_ENTRIES
                              ? nullptr
                              : GrowArray(server->acts, server->sizeActs, room);
            if (grown == nullptr) {
                return XKB_BAD_ALLOC;
            }
            server->acts = grown;
            server->sizeActs = static_cast<std::uint16_t>(room);
        }
        if (AllocateOnce(server->keyActs, perKey) != XKB_SUCCESS) {
            return XKB_BAD_ALLOC;
        }
    }
    if (parts & XKB_KEY_BEHAVIORS_MASK) {
        if (!legal) {
            return XKB_BAD_MATCH;
        }
        if (AllocateOnce(server->behaviors, perKey) != XKB_SUCCESS) {
            return XKB_BAD_ALLOC;
        }
    }
    if (parts & XKB_VIRTUAL_MOD_MAP_MASK) {
        if (!legal) {
            return XKB_BAD_MATCH;
        }
        if (AllocateOnce(server->vmodmap, perKey) != XKB_SUCCESS) {
            return XKB_BAD_ALLOC;
        }
    }
    return XKB_SUCCESS;
}

int XkbDuplicateKeyType(const XkbKeyType *from, XkbKeyType *into) {
    if (from == nullptr || into == nullptr) {
        return XKB_BAD_MATCH;
    }
    FreeTypeArrays(into);
    *into = *from;
    into->map = nullptr;
    into->preserve = nullptr;
    into->levelNames = nullptr;
    if (from->map != nullptr && from->mapCount > 0) {
        into->map = ZeroedArray<XkbKeyTypeEntry>(from->mapCount);
        if (into->map == nullptr) {
            into->mapCount = 0;
            return XKB_BAD_ALLOC;
        }
        std::memcpy(into->map, from->map, from->mapCount * sizeof(XkbKeyTypeEntry));
    } else {
        into->mapCount = 0;
    }
    if (from->preserve != nullptr && from->mapCount > 0) {
        into->preserve = ZeroedArray<XkbModifiers>(from->mapCount);
        if (into->preserve == nullptr) {
            return XKB_BAD_ALLOC;
        }
        std::memcpy(into->preserve, from->preserve, from->mapCount * sizeof(XkbModifiers));
    }
    if (from->levelNames != nullptr && from->numLevels > 0) {
        into->levelNames = ZeroedArray<Atom>(from->numLevels);
        if (into->levelNames == nullptr) {
            return XKB_BAD_ALLOC;
        }
        std::memcpy(into->levelNames, from->levelNames, from->numLevels * sizeof(Atom));
    }
    return XKB_SUCCESS;
}

int XkbDuplicateKeyTypes(const XkbKeyType *from, XkbKeyType *into, int count) {
    if (from == nullptr || into == nullptr || count < 0) {
        return XKB_BAD_MATCH;
    }
    for (int i = 0; i < count; ++i) {
        int result = XkbDuplicateKeyType(&from[i], &into[i]);
        if (result != XKB_SUCCESS) {
            return result;
        }
    }
    return XKB_SUCCESS;
}

int XkbSetKeyTypeSize(XkbKeyboard *d, int typeIndex, int m, bool preserve, int L) {
    if (d == nullptr || d->map == nullptr || typeIndex < 0 || typeIndex >= d->map->numTypes ||
        m < 0 || L < 1) {
        return XKB_BAD_VALUE;
    }
    if (L > XKB_MAX_LEVELS || m > 255) {
        return XKB_BAD_VALUE;
    }
    if ((typeIndex == XKB_ONE_LEVEL_INDEX && L != 1) ||
        (typeIndex >= XKB_TWO_LEVEL_INDEX && typeIndex <= XKB_KEYPAD_INDEX && L != 2)) {
        return XKB_BAD_MATCH;
    }
    XkbKeyType *type = &d->map->types[typeIndex];
    if (m == 0) {
        ServerFree(type->map);
        ServerFree(type->preserve);
        type->map = nullptr;
        type->preserve = nullptr;
        type->mapCount = 0;
    } else {
        if (type->map == nullptr || m > type->mapCount) {
            auto *grown = GrowArray(type->map, type->map ? type->mapCount : 0, m);
            if (grown == nullptr) {
                return XKB_BAD_ALLOC;
            }
            type->map = grown;
        }
        if (preserve) {
            if (type->preserve == nullptr || m > type->mapCount) {
                auto *grown = GrowArray(type->preserve, type->preserve ? type->mapCount : 0, m);
                if (grown == nullptr) {
                    return XKB_BAD_ALLOC;
                }
                type->preserve = grown;
            }
        } else {
            ServerFree(type->preserve);
            type->preserve = nullptr;
        }
        type->mapCount = static_cast<std::uint8_t>(m);
    }
    if (type->levelNames == nullptr || L > type->numLevels) {
        auto *grown = GrowArray(type->levelNames, type->levelNames ? type->numLevels : 0, L);
        if (grown == nullptr) {
            return XKB_BAD_ALLOC;
        }
        type->levelNames = grown;
    }
    XkbClientMap *map = d->map;
    if (map->keySymMap == nullptr || map->syms == nullptr) {
        type->numLevels = static_cast<std::uint8_t>(L);
        return XKB_SUCCESS;
    }
    // The keys that use the type.
    bool uses[256] = {};
    bool anyNarrower = false;
    for (int k = d->minKeyCode; k <= d->maxKeyCode; ++k) {
        const XkbKeySymMap &km = map->keySymMap[k];
        if (km.width < type->numLevels) {
            continue;
        }
        for (int g = 0; g < (km.groupInfo & 0x0f) && g < XKB_NUM_GROUPS; ++g) {
            if (km.ktIndex[g] == typeIndex) {
                uses[k] = true;
                anyNarrower = anyNarrower || km.width < L;
                break;
            }
        }
    }
    if (L > type->numLevels && anyNarrower) {
        long total = 1;
        for (int k = d->minKeyCode; k <= d->maxKeyCode; ++k) {
            const XkbKeySymMap &km = map->keySymMap[k];
            int groups = km.groupInfo & 0x0f;
            total += groups * (uses[k] && km.width < L ? L : km.width);
        }
        long room = total * 12 / 10;
        if (total > XKB_MAX_POOL_ENTRIES) {
            return XKB_BAD_ALLOC;
        }
        room = std::min(room, XKB_MAX_POOL_ENTRIES);
        auto *pool = ZeroedArray<std::uint32_t>(room);
        if (pool == nullptr) {
            return XKB_BAD_ALLOC;
        }
        long next = 1;
        for (int k = d->minKeyCode; k <= d->maxKeyCode; ++k) {
            XkbKeySymMap &km = map->keySymMap[k];
            int groups = km.groupInfo & 0x0f;
            if (groups == 0 || km.width == 0) {
                km.offset = 0;
                continue;
            }
            const std::uint32_t *old = &map->syms[km.offset];
            if (uses[k] && km.width < L) {
                for (int g = 0; g < groups; ++g) {
                    std::memcpy(&pool[next + g * L], &old[g * km.width],
                                km.width * sizeof(std::uint32_t));
                }
                km.offset = static_cast<std::uint16_t>(next);
                next += groups * L;
            } else {
                std::memcpy(&pool[next], old, groups * km.width * sizeof(std::uint32_t));
                km.offset = static_cast<std::uint16_t>(next);
                next += groups * km.width;
            }
        }
        ServerFree(map->syms);
        map->syms = pool;
        map->numSyms = static_cast<std::uint16_t>(next);
        map->sizeSyms = static_cast<std::uint16_t>(room);
        type->numLevels = static_cast<std::uint8_t>(L);
        return XKB_SUCCESS;
    }
    for (int k = d->minKeyCode; k <= d->maxKeyCode; ++k) {
        if (!uses[k]) {
            continue;
        }
        const XkbKeySymMap &km = map->keySymMap[k];
        std::uint32_t *syms = &map->syms[km.offset];
        int from = std::min<int>(type->numLevels, L);
        for (int g = 0; g < (km.groupInfo & 0x0f); ++g) {
            if (km.ktIndex[g] != typeIndex) {
                continue;
            }
            for (int l = from; l < km.width; ++l) {
                syms[g * km.width + l] = 0;
            }
        }
    }
    type->numLevels = static_cast<std::uint8_t>(L);
    return XKB_SUCCESS;
}

std::uint32_t *XkbGrowKeySyms(XkbKeyboard *d, int key, int n) {
    if (d == nullptr || d->map == nullptr || d->map->keySymMap == nullptr ||
        d->map->syms == nullptr || key < d->minKeyCode || key > d->maxKeyCode || n < 0 ||
        n > XKB_MAX_KEY_SYMS) {
        return nullptr;
    }
    XkbClientMap *map = d->map;
    XkbKeySymMap &km = map->keySymMap[key];
    if (n == 0) {
        km.offset = 0;
        return map->syms;
    }
    const int have = km.offset == 0 ? 0 : XkbKeyNumSyms(d, key);
    if (have >= n) {
        return &map->syms[km.offset];
    }
    if (map->sizeSyms - map->numSyms >= n) {
        std::uint32_t *run = &map->syms[map->numSyms];
        if (have > 0) {
            std::memcpy(run, &map->syms[km.offset], have * sizeof(std::uint32_t));
        }
        std::memset(run + have, 0, (n - have) * sizeof(std::uint32_t));
        km.offset = map->numSyms;
        map->numSyms = static_cast<std::uint16_t>(map->numSyms + n);
        return run;
    }
    // Repack into a larger pool; the runs of the other keys keep their lengths.
    return RepackPool(d, key, n, map->sizeSyms + std::max(n, 32), map->syms, map->numSyms,
                      map->sizeSyms,
                      [map](int k) -> std::uint16_t & { return map->keySymMap[k].offset; });
}

XkbAction *XkbGrowKeyActions(XkbKeyboard *d, int key, int n) {
    if (d == nullptr || d->server == nullptr || d->server->keyActs == nullptr ||
        d->server->acts == nullptr || d->map == nullptr || d->map->keySymMap == nullptr ||
        key < d->minKeyCode || key > d->maxKeyCode || n < 0 || n > XKB_MAX_KEY_SYMS) {
        return nullptr;
    }
    XkbServerMap *server = d->server;
    if (n == 0) {
        server->keyActs[key] = 0;
        return nullptr;
    }
    if (server->keyActs[key] != 0 && XkbKeyNumSyms(d, key) >= n) {
        return &server->acts[server->keyActs[key]];
    }
    if (server->sizeActs - server->numActs >= n) {
        server->keyActs[key] = server->numActs;
        XkbAction *run = &server->acts[server->numActs];
        std::memset(run, 0, n * sizeof(XkbAction));
        server->numActs = static_cast<std::uint16_t>(server->numActs + n);
        return run;
    }
    return RepackPool(d, key, n, static_cast<long>(server->numActs) + n + 8, server->acts,
                      server->numActs, server->sizeActs,
                      [server](int k) -> std::uint16_t & { return server->keyActs[k]; });
}

int XkbWidenKeyCodeRange(XkbKeyboard *d, int minimum, int maximum, XkbChangeSet *changes) {
    if (d == nullptr || minimum < XKB_MIN_LEGAL_KEY_CODE || maximum > XKB_MAX_LEGAL_KEY_CODE) {
        return XKB_BAD_VALUE;
    }
    if (minimum > maximum) {
        return XKB_BAD_MATCH;
    }
    XkbClientMap *map = d->map;
    XkbServerMap *server = d->server;
    XkbNames *names = d->names;
    if (maximum > d->maxKeyCode) {
        // Every array grows first, so a failure leaves the old range intact.
        const long oldCount = d->maxKeyCode + 1;
        const long count = maximum + 1;
        bool ok = true;
        auto grow = [&](auto *&array) {
            if (ok && array != nullptr) {
                auto *grown = GrowArray(array, oldCount, count);
                if (grown == nullptr) {
                    ok = false;
                } else {
                    array = grown;
                }
            }
        };
        if (map != nullptr) {
            grow(map->keySymMap);
            grow(map->modmap);
        }
        if (server != nullptr) {
            grow(server->behaviors);
            grow(server->keyActs);
            grow(server->vmodmap);
            grow(server->explicitComponents);
        }
        if (names != nullptr) {
            grow(names->keys);
        }
        if (!ok) {
            return XKB_BAD_ALLOC;
        }
    }
    if (minimum < d->minKeyCode) {
        const int from = minimum;
        const int to = d->minKeyCode;
        auto clear = [&](auto *array) {
            if (array != nullptr) {
                std::memset(static_cast<void *>(&array[from]), 0, (to - from) * sizeof(*array));
            }
        };
        if (map != nullptr) {
            clear(map->keySymMap);
            clear(map->modmap);
        }
        if (server != nullptr) {
            clear(server->behaviors);
            clear(server->keyActs);
            clear(server->vmodmap);
        }
        if (names != nullptr) {
            clear(names->keys);
        }
        if (changes != nullptr) {
            changes->map.minKeyCode = static_cast<std::uint8_t>(minimum);
            ExtendPerKeyChanges(changes->map, minimum);
        }
        d->minKeyCode = static_cast<std::uint8_t>(minimum);
    }
    if (maximum > d->maxKeyCode) {
        if (changes != nullptr) {
            changes->map.maxKeyCode = static_cast<std::uint8_t>(maximum);
            ExtendPerKeyChanges(changes->map, maximum);
        }
        d->maxKeyCode = static_cast<std::uint8_t>(maximum);
    }
    return XKB_SUCCESS;
}

void XkbReleaseClientMap(XkbKeyboard *d, unsigned parts, bool freeAll) {
    if (d == nullptr) {
        return;
    }
    ReleaseRecord(d->map, parts, freeAll, XKB_ALL_CLIENT_INFO_MASK,
                  [](XkbClientMap &map, unsigned parts) {
                      if ((parts & XKB_KEY_TYPES_MASK) && map.types != nullptr) {
                          for (int i = 0; i < map.numTypes; ++i) {
                              FreeTypeArrays(&map.types[i]);
                          }
                          FreeAndClear(map.types);
                          map.numTypes = map.sizeTypes = 0;
                      }
                      if (parts & XKB_KEY_SYMS_MASK) {
                          FreeAndClear(map.keySymMap);
                          FreeAndClear(map.syms);
                          map.numSyms = map.sizeSyms = 0;
                      }
                      if (parts & XKB_MODIFIER_MAP_MASK) {
                          FreeAndClear(map.modmap);
                      }
                  });
}

void XkbReleaseServerMap(XkbKeyboard *d, unsigned parts, bool freeAll) {
    if (d == nullptr) {
        return;
    }
    ReleaseRecord(d->server, parts, freeAll, XKB_ALL_SERVER_INFO_MASK,
                  [](XkbServerMap &server, unsigned parts) {
                      if (parts & XKB_EXPLICIT_COMPONENTS_MASK) {
                          FreeAndClear(server.explicitComponents);
                      }
                      if (parts & XKB_KEY_ACTIONS_MASK) {
                          FreeAndClear(server.keyActs);
                          FreeAndClear(server.acts);
                          server.numActs = server.sizeActs = 0;
                      }
                      if (parts & XKB_KEY_BEHAVIORS_MASK) {
                          FreeAndClear(server.behaviors);
                      }
                      if (parts & XKB_VIRTUAL_MOD_MAP_MASK) {
                          FreeAndClear(server.vmodmap);
                      }
                  });
}

void XkbReleaseNames(XkbKeyboard *d, unsigned parts, bool freeAll) {
    if (d == nullptr) {
        return;
    }
    // Level names live in the key types but belong to the names part.
    XkbClientMap *map = d->map;
    ReleaseRecord(
        d->names, parts, freeAll, XKB_ALL_NAMES_MASK, [map](XkbNames &names, unsigned parts) {
            if ((parts & XKB_KT_LEVEL_NAMES_MASK) && map != nullptr && map->types != nullptr) {
                for (int i = 0; i < map->numTypes; ++i) {
                    FreeAndClear(map->types[i].levelNames);
                }
            }
            if (parts & XKB_KEY_NAMES_MASK) {
                FreeAndClear(names.keys);
                names.numKeys = 0;
            }
            if (parts & XKB_KEY_ALIASES_MASK) {
                FreeAndClear(names.keyAliases);
                names.numKeyAliases = 0;
            }
            if (parts & XKB_RG_NAMES_MASK) {
                FreeAndClear(names.radioGroups);
                names.numRg = 0;
            }
        });
}

void XkbReleaseKeyboard(XkbKeyboard *d, unsigned components, bool freeAll) {
    if (d == nullptr) {
        return;
    }
    if (freeAll) {
        components = XKB_ALL_COMPONENTS_MASK;
    }
    if (components & XKB_CLIENT_MAP_MASK) {
        // Level names belong to the names record's part, but die with the types too.
        XkbReleaseClientMap(d, XKB_ALL_CLIENT_INFO_MASK, true);
    }
    if (components & XKB_SERVER_MAP_MASK) {
        XkbReleaseServerMap(d, XKB_ALL_SERVER_INFO_MASK, true);
    }
    if ((components & XKB_COMPAT_MAP_MASK) && d->compat != nullptr) {
        ServerFree(d->compat->symInterpret);
        FreeAndClear(d->compat);
    }
    if (components & XKB_INDICATOR_MAP_MASK) {
        FreeAndClear(d->indicators);
    }
    if (components & XKB_NAMES_MASK) {
        XkbReleaseNames(d, XKB_ALL_NAMES_MASK, true);
    }
    if ((components & XKB_GEOMETRY_MASK) && d->geom != nullptr) {
        XkbReleaseGeometry(d->geom, XKB_GEOM_ALL_MASK, true);
        d->geom = nullptr;
    }
    if (components & XKB_CONTROLS_MASK) {
        FreeAndClear(d->ctrls);
    }
    if (freeAll) {
        ServerFree(d);
    }
}
