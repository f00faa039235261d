// XKEYBOARD's names requests: GetNames with the sizing and writer GetKbdByName shares, and
// SetNames, which checks the whole request and makes every allocation before it changes a
// name, so that an error or a failed allocation leaves the names as they were.
#include "xkb/protocol/names_requests.h"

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

// The six single names, in the order of their bits.
constexpr std::uint32_t kSingleNames = 0x003f;
// The components that live in the names record (not in the key types).
constexpr std::uint32_t kNamesRecordParts = kSingleNames | 0x3f00;
constexpr std::uint32_t kTypeParts = XKB_KEY_TYPE_NAMES_MASK | XKB_KT_LEVEL_NAMES_MASK;
constexpr unsigned kGroupBits = 0x0f;
constexpr int kMaxRadioGroupsSent = 255;

// The single name of that bit (0 to 5) of the names record, const or not.
template <typename Names> auto *SingleName(Names *names, int bit) {
    switch (bit) {
    case 0:
        return &names->keycodes;
    case 1:
        return &names->geometry;
    case 2:
        return &names->symbols;
    case 3:
        return &names->physSymbols;
    case 4:
        return &names->types;
    default:
        return &names->compat;
    }
}

std::uint32_t Card32(ClientPtr client, std::uint32_t value) {
    return client->swapped ? __builtin_bswap32(value) : value;
}

std::uint64_t Padded(std::uint64_t n) {
    return (n + 3) & ~std::uint64_t{3};
}

// (code, x, y, z) packed as the Keyboard error's value: x, y and z a byte each.
std::uint32_t PackedBytes(unsigned code, unsigned x, unsigned y, unsigned z) {
    return (code << 24) | ((x & 0xff) << 16) | ((y & 0xff) << 8) | (z & 0xff);
}

// Writes 32-bit values into the reply's data, in the client's byte order, strictly inside it.
class DataWriter {
  public:
    DataWriter(ClientPtr client, std::uint8_t *at, std::uint64_t size)
        : client_(client), out_(at, size) {}
    bool Card32(std::uint32_t value) {
        value = ::Card32(client_, value);
        return Bytes(&value, sizeof value);
    }
    bool Bytes(const void *from, std::uint64_t n) {
        std::uint8_t *at = out_.Take(n);
        if (at == nullptr) {
            return false;
        }
        if (n != 0) {
            std::memcpy(at, from, static_cast<std::size_t>(n));
        }
        return true;
    }
    [[nodiscard]] std::uint64_t Left() const { return out_.Left(); }

  private:
    ClientPtr client_;
    BoundedReader out_;
};

// The level count each key type announces: its level names are sent only when it has them.
unsigned LevelsSent(const XkbKeyType &type) {
    return type.levelNames != nullptr ? type.numLevels : 0;
}

// Fills the reply's data; false when it would not fit the sized length exactly.
bool WriteNames(ClientPtr client, const XkbKeyboard *xkb, const wire::xkb::GetNamesReply &reply,
                DataWriter &out) {
    const std::uint32_t which = reply.which;
    const XkbNames *names = xkb->names;
    if ((which & kNamesRecordParts) != 0 && names == nullptr) {
        return false;
    }
    for (int bit = 0; bit < 6; ++bit) {
        if ((which & (1u << bit)) != 0 && !out.Card32(*SingleName(names, bit))) {
            return false;
        }
    }
    const XkbClientMap *map = xkb->map;
    if ((which & kTypeParts) != 0 &&
        (map == nullptr || map->types == nullptr || map->numTypes != reply.nTypes)) {
        return false;
    }
    if ((which & XKB_KEY_TYPE_NAMES_MASK) != 0) {
        for (int i = 0; i < map->numTypes; ++i) {
            if (!out.Card32(map->types[i].name)) {
                return false;
            }
        }
    }
    if ((which & XKB_KT_LEVEL_NAMES_MASK) != 0) {
        std::uint8_t counts[XKB_MAX_TYPES + 1] = {};
        for (int i = 0; i < map->numTypes; ++i) {
            counts[i] = static_cast<std::uint8_t>(LevelsSent(map->types[i]));
        }
        if (!out.Bytes(counts, Padded(map->numTypes))) {
            return false;
        }
        for (int i = 0; i < map->numTypes; ++i) {
            for (unsigned level = 0; level < LevelsSent(map->types[i]); ++level) {
                if (!out.Card32(map->types[i].levelNames[level])) {
                    return false;
                }
            }
        }
    }
    struct AtomSet {
        std::uint32_t bit;
        std::uint32_t mask;
        const Atom *atoms;
        int count;
    };
    const AtomSet sets[] = {
        {XKB_INDICATOR_NAMES_MASK,   reply.indicators,  names != nullptr ? names->indicators : nullptr,
         XKB_NUM_INDICATORS  },
        {XKB_VIRTUAL_MOD_NAMES_MASK, reply.virtualMods, names != nullptr ? names->vmods : nullptr,
         XKB_NUM_VIRTUAL_MODS},
        {XKB_GROUP_NAMES_MASK,       reply.groupNames,  names != nullptr ? names->groups : nullptr,
         XKB_NUM_GROUPS      },
    };
    for (const AtomSet &set : sets) {
        if ((which & set.bit) == 0) {
            continue;
        }
        if (set.atoms == nullptr || (set.count < 32 && (set.mask >> set.count) != 0)) {
            return false;
        }
        for (int i = 0; i < set.count; ++i) {
            if ((set.mask & (1u << i)) != 0 && !out.Card32(set.atoms[i])) {
                return false;
            }
        }
    }
    if ((which & XKB_KEY_NAMES_MASK) != 0) {
        if (names == nullptr || names->keys == nullptr || reply.firstKey < xkb->minKeyCode ||
            reply.firstKey + reply.nKeys - 1 > xkb->maxKeyCode ||
            !out.Bytes(&names->keys[reply.firstKey], 4ull * reply.nKeys)) {
            return false;
        }
    }
    if ((which & XKB_KEY_ALIASES_MASK) != 0) {
        if (names == nullptr || reply.nKeyAliases > names->numKeyAliases ||
            !out.Bytes(names->keyAliases, 8ull * reply.nKeyAliases)) {
            return false;
        }
    }
    if ((which & XKB_RG_NAMES_MASK) != 0) {
        if (names == nullptr || reply.nRadioGroups > names->numRg) {
            return false;
        }
        for (int i = 0; i < reply.nRadioGroups; ++i) {
            if (!out.Card32(names->radioGroups[i])) {
                return false;
            }
        }
    }
    return true;
}

// The mask of the non-zero names among count, and their number.
std::uint32_t NamedMask(const Atom *atoms, int count) {
    std::uint32_t mask = 0;
    for (int i = 0; i < count; ++i) {
        mask |= atoms[i] != 0 ? 1u << i : 0;
    }
    return mask;
}

} // namespace

void XkbSizeNamesReply(const XkbKeyboard *xkb, wire::xkb::GetNamesReply *reply) {
    std::uint32_t which = reply->which & XKB_ALL_NAMES_MASK;
    std::uint64_t length = 0;
    const XkbNames *names = xkb->names;
    reply->nKeyAliases = names != nullptr ? names->numKeyAliases : 0;
    reply->nRadioGroups = names != nullptr ? static_cast<std::uint8_t>(names->numRg) : 0;
    if (names == nullptr) {
        which &= ~kNamesRecordParts;
    } else {
        length += static_cast<unsigned>(std::popcount(which & kSingleNames));
    }
    const XkbClientMap *map = xkb->map;
    reply->nKTLevels = 0;
    if (map == nullptr || map->types == nullptr) {
        which &= ~kTypeParts;
        reply->nTypes = 0;
    } else {
        reply->nTypes = map->numTypes;
        if ((which & XKB_KEY_TYPE_NAMES_MASK) != 0) {
            length += map->numTypes;
        }
        if ((which & XKB_KT_LEVEL_NAMES_MASK) != 0) {
            unsigned levels = 0;
            for (int i = 0; i < map->numTypes; ++i) {
                levels += LevelsSent(map->types[i]);
            }
            length += Padded(map->numTypes) / 4 + levels;
            reply->nKTLevels = static_cast<std::uint16_t>(levels);
        }
    }
    reply->indicators = 0;
    reply->virtualMods = 0;
    reply->groupNames = 0;
    if ((which & XKB_INDICATOR_NAMES_MASK) != 0) {
        reply->indicators = NamedMask(names->indicators, XKB_NUM_INDICATORS);
        length += static_cast<unsigned>(std::popcount(reply->indicators));
        which &= reply->indicators != 0 ? ~0u : ~XKB_INDICATOR_NAMES_MASK;
    }
    if ((which & XKB_VIRTUAL_MOD_NAMES_MASK) != 0) {
        reply->virtualMods =
            static_cast<std::uint16_t>(NamedMask(names->vmods, XKB_NUM_VIRTUAL_MODS));
        length += static_cast<unsigned>(std::popcount(reply->virtualMods));
        which &= reply->virtualMods != 0 ? ~0u : ~XKB_VIRTUAL_MOD_NAMES_MASK;
    }
    if ((which & XKB_GROUP_NAMES_MASK) != 0) {
        reply->groupNames = static_cast<std::uint8_t>(NamedMask(names->groups, XKB_NUM_GROUPS));
        length += static_cast<unsigned>(std::popcount(reply->groupNames));
        which &= reply->groupNames != 0 ? ~0u : ~XKB_GROUP_NAMES_MASK;
    }
    if ((which & XKB_KEY_NAMES_MASK) != 0) {
        const bool inRange = reply->firstKey >= xkb->minKeyCode &&
                             reply->firstKey + reply->nKeys - 1 <= xkb->maxKeyCode;
        if (names->keys != nullptr && inRange) {
            length += reply->nKeys;
        } else {
            which &= ~XKB_KEY_NAMES_MASK;
        }
    }
    if ((which & XKB_KEY_ALIASES_MASK) != 0) {
        if (names->keyAliases != nullptr && names->numKeyAliases != 0) {
            length += 2ull * names->numKeyAliases;
        } else {
            which &= ~XKB_KEY_ALIASES_MASK;
            reply->nKeyAliases = 0;
        }
    }
    if ((which & XKB_RG_NAMES_MASK) != 0) {
        if (names->radioGroups != nullptr && names->numRg != 0) {
            // The reply counts them in a byte: no more are sent than it can announce.
            const int sent =
                names->numRg < kMaxRadioGroupsSent ? names->numRg : kMaxRadioGroupsSent;
            reply->nRadioGroups = static_cast<std::uint8_t>(sent);
            length += static_cast<unsigned>(sent);
        } else {
            which &= ~XKB_RG_NAMES_MASK;
        }
    }
    reply->which = which;
    reply->length = static_cast<std::uint32_t>(length);
}

int XkbSendNames(ClientPtr client, const XkbKeyboard *xkb, wire::xkb::GetNamesReply *reply) {
    const std::uint64_t expected = static_cast<std::uint64_t>(reply->length) * 4;
    std::uint8_t *data = nullptr;
    if (expected != 0) {
        data = static_cast<std::uint8_t *>(ServerAllocZeroed(static_cast<long>(expected)));
        if (data == nullptr) {
            return BadAlloc;
        }
    }
    DataWriter out(client, data, expected);
    const bool fits = WriteNames(client, xkb, *reply, out);
    if (!fits || out.Left() != 0) {
        LogPrintf("BOGUS LENGTH in write names, expected %d, got %d\n", static_cast<int>(expected),
                  static_cast<int>(expected - out.Left()));
        ServerFree(data);
        return BadImplementation;
    }
    WriteFixedReply(client, reply);
    if (expected != 0) {
        WriteReply(client, data, static_cast<std::size_t>(expected));
    }
    ServerFree(data);
    return Success;
}

// GetNames.

int ProcXkbGetNames(ClientPtr client) {
    wire::xkb::GetNamesRequest req;
    InputDevice *device = nullptr;
    if (const int status = StartKeyboardRequest(client, &req, &device); status != Success) {
        return status;
    }
    if ((req.which & ~XKB_ALL_NAMES_MASK) != 0) {
        return Fail(client, BadValue, Packed(0x01, req.which & ~XKB_ALL_NAMES_MASK));
    }
    const XkbKeyboard *xkb = XkbInfoOf(device)->desc;
    wire::xkb::GetNamesReply reply;
    BeginXkbReply(&reply, client);
    reply.deviceID = static_cast<std::uint8_t>(device->id);
    reply.which = req.which;
    reply.minKeyCode = xkb->minKeyCode;
    reply.maxKeyCode = xkb->maxKeyCode;
    reply.firstKey = xkb->minKeyCode;
    reply.nKeys = static_cast<std::uint8_t>(xkb->maxKeyCode - xkb->minKeyCode + 1);
    XkbSizeNamesReply(xkb, &reply);
    if (const int status = XkbSendNames(client, xkb, &reply); status != Success) {
        return status;
    }
    return client->noClientException;
}

// SetNames.

namespace {

// Where each component's data lies in the request, found while checking it.
struct SetNamesData {
    Atom single[6];
    const std::uint8_t *typeNames;
    const std::uint8_t *levelCounts;
    const std::uint8_t *levelNames[XKB_MAX_TYPES + 1]; // by type index, null: count 0
    const std::uint8_t *indicators;
    const std::uint8_t *vmods;
    const std::uint8_t *groups;
    const std::uint8_t *keyNames;
    const std::uint8_t *keyAliases;
    const std::uint8_t *radioGroups;
};

// What SetNames allocates before it changes anything; freed unless installed.
struct SetNamesRoom {
    XkbNames *names = nullptr;
    XkbKeyName *keys = nullptr;
    XkbKeyAlias *keyAliases = nullptr;
    Atom *radioGroups = nullptr;
    Atom *levelNames[XKB_MAX_TYPES + 1] = {};
    ~SetNamesRoom() {
        ServerFree(names);
        ServerFree(keys);
        ServerFree(keyAliases);
        ServerFree(radioGroups);
        for (Atom *each : levelNames) {
            ServerFree(each);
        }
    }
};

template <typename T> T *Zeroed(long count) {
    return static_cast<T *>(ServerAllocZeroed(count * static_cast<long>(sizeof(T))));
}

// Reads n atoms, each 0 or valid; BadLength past the request's end, BadAtom for another.
int ReadAtoms(ClientPtr client, BoundedReader &data, std::uint64_t n, const std::uint8_t **at) {
    const std::uint8_t *from = data.Take(4 * n);
    if (from == nullptr) {
        return Fail(client, BadLength, static_cast<std::uint32_t>(RequestLength(client)));
    }
    for (std::uint64_t i = 0; i < n; ++i) {
        std::uint32_t atom;
        std::memcpy(&atom, from + 4 * i, sizeof atom);
        atom = Card32(client, atom);
        if (atom != 0 && !ValidAtom(atom)) {
            return Fail(client, BadAtom, atom);
        }
    }
    *at = from;
    return Success;
}

Atom AtomAt(ClientPtr client, const std::uint8_t *from, std::uint64_t index) {
    std::uint32_t atom;
    std::memcpy(&atom, from + 4 * index, sizeof atom);
    return Card32(client, atom);
}

int CheckSetNames(ClientPtr client, const wire::xkb::SetNamesRequest &req, const XkbKeyboard *xkb,
                  SetNamesData *found) {
    BoundedReader data = VariablePart<wire::xkb::SetNamesRequest>(client);
    const int numTypes = xkb->map != nullptr && xkb->map->types != nullptr ? xkb->map->numTypes : 0;
    for (int bit = 0; bit < 6; ++bit) {
        if ((req.which & (1u << bit)) == 0) {
            continue;
        }
        const std::uint8_t *at = nullptr;
        if (const int status = ReadAtoms(client, data, 1, &at); status != Success) {
            return status;
        }
        found->single[bit] = AtomAt(client, at, 0);
    }
    if ((req.which & XKB_KEY_TYPE_NAMES_MASK) != 0) {
        if (req.nTypes == 0) {
            return Fail(client, BadValue, Packed(0x02, 0));
        }
        if (req.firstType + req.nTypes - 1 >= numTypes) {
            return Fail(client, BadValue, PackedBytes(0x03, req.firstType, req.nTypes, numTypes));
        }
        // The first four types' names are fixed.
        if (req.firstType <= XKB_KEYPAD_INDEX) {
            return Fail(client, BadAccess, Packed(0x04, req.firstType));
        }
        if (const int status = ReadAtoms(client, data, req.nTypes, &found->typeNames);
            status != Success) {
            return status;
        }
    }
    if ((req.which & XKB_KT_LEVEL_NAMES_MASK) != 0) {
        if (req.nKTLevels == 0) {
            return Fail(client, BadValue, Packed(0x05, 0));
        }
        if (req.firstKTLevelt + req.nKTLevels - 1 >= numTypes) {
            return Fail(client, BadValue,
                        PackedBytes(0x06, req.firstKTLevelt, req.nKTLevels, numTypes));
        }
        found->levelCounts = data.Take(Padded(req.nKTLevels));
        if (found->levelCounts == nullptr) {
            return Fail(client, BadLength, static_cast<std::uint32_t>(RequestLength(client)));
        }
        for (int i = 0; i < req.nKTLevels; ++i) {
            const int type = req.firstKTLevelt + i;
            const unsigned count = found->levelCounts[i];
            if (count != 0 && count != xkb->map->types[type].numLevels) {
                return Fail(client, BadMatch,
                            PackedBytes(0x07, static_cast<unsigned>(type),
                                        xkb->map->types[type].numLevels, count));
            }
        }
        for (int i = 0; i < req.nKTLevels; ++i) {
            const unsigned count = found->levelCounts[i];
            if (count == 0) {
                continue;
            }
            if (const int status =
                    ReadAtoms(client, data, count, &found->levelNames[req.firstKTLevelt + i]);
                status != Success) {
                return status;
            }
        }
    }
    struct MaskedNames {
        std::uint32_t bit;
        std::uint32_t mask;
        std::uint32_t errorValue;
        const std::uint8_t **at;
    };
    const MaskedNames masked[] = {
        {XKB_INDICATOR_NAMES_MASK,   req.indicators,  0x08, &found->indicators},
        {XKB_VIRTUAL_MOD_NAMES_MASK, req.virtualMods, 0x09, &found->vmods     },
        {XKB_GROUP_NAMES_MASK,       req.groupNames,  0x0a, &found->groups    },
    };
    for (const MaskedNames &each : masked) {
        if ((req.which & each.bit) == 0) {
            continue;
        }
        if (each.mask == 0) {
            return Fail(client, BadMatch, each.errorValue);
        }
        const auto count = static_cast<std::uint64_t>(std::popcount(each.mask));
        if (const int status = ReadAtoms(client, data, count, each.at); status != Success) {
            return status;
        }
    }
    if ((req.which & XKB_KEY_NAMES_MASK) != 0) {
        if (req.firstKey < xkb->minKeyCode) {
            return Fail(client, BadValue, Packed(0x0b, xkb->minKeyCode, req.firstKey));
        }
        if (req.nKeys == 0 || req.firstKey + req.nKeys - 1 > xkb->maxKeyCode) {
            return Fail(client, BadValue,
                        PackedBytes(0x0c, xkb->maxKeyCode, req.firstKey, req.nKeys));
        }
        found->keyNames = data.Take(4ull * req.nKeys);
        if (found->keyNames == nullptr) {
            return Fail(client, BadLength, static_cast<std::uint32_t>(RequestLength(client)));
        }
    }
    if ((req.which & XKB_KEY_ALIASES_MASK) != 0) {
        found->keyAliases = data.Take(8ull * req.nKeyAliases);
        if (found->keyAliases == nullptr) {
            return Fail(client, BadLength, static_cast<std::uint32_t>(RequestLength(client)));
        }
    }
    if ((req.which & XKB_RG_NAMES_MASK) != 0) {
        if (req.nRadioGroups == 0) {
            return Fail(client, BadValue, Packed(0x0d, 0));
        }
        if (const int status = ReadAtoms(client, data, req.nRadioGroups, &found->radioGroups);
            status != Success) {
            return status;
        }
    }
    if (data.Left() != 0) {
        return Fail(client, BadLength, static_cast<std::uint32_t>(RequestLength(client)));
    }
    return Success;
}

// Makes every array the update needs; false (nothing installed) when memory runs out.
bool MakeRoom(const wire::xkb::SetNamesRequest &req, const XkbKeyboard *xkb, const SetNamesData &found,
              SetNamesRoom *room) {
    const XkbNames *names = xkb->names;
    if (names == nullptr && (req.which & kNamesRecordParts) != 0) {
        room->names = Zeroed<XkbNames>(1);
        if (room->names == nullptr) {
            return false;
        }
    }
    if ((req.which & XKB_KEY_NAMES_MASK) != 0 && (names == nullptr || names->keys == nullptr)) {
        room->keys = Zeroed<XkbKeyName>(xkb->maxKeyCode + 1);
        if (room->keys == nullptr) {
            return false;
        }
    }
    if ((req.which & XKB_KEY_ALIASES_MASK) != 0 && req.nKeyAliases != 0) {
        room->keyAliases = Zeroed<XkbKeyAlias>(req.nKeyAliases);
        if (room->keyAliases == nullptr) {
            return false;
        }
    }
    if ((req.which & XKB_RG_NAMES_MASK) != 0) {
        room->radioGroups = Zeroed<Atom>(req.nRadioGroups);
        if (room->radioGroups == nullptr) {
            return false;
        }
    }
    if ((req.which & XKB_KT_LEVEL_NAMES_MASK) != 0) {
        for (int i = 0; i < req.nKTLevels; ++i) {
            const int type = req.firstKTLevelt + i;
            const XkbKeyType &kt = xkb->map->types[type];
            if (found.levelNames[type] != nullptr && kt.levelNames == nullptr) {
                room->levelNames[type] = Zeroed<Atom>(kt.numLevels);
                if (room->levelNames[type] == nullptr) {
                    return false;
                }
            }
        }
    }
    return true;
}

// Installs the request's names; nothing here can fail.
void ApplySetNames(ClientPtr client, const wire::xkb::SetNamesRequest &req, XkbKeyboard *xkb,
                   const SetNamesData &found, SetNamesRoom *room, wire::xkb::NamesNotifyEvent *event) {
    if (room->names != nullptr) {
        xkb->names = room->names;
        room->names = nullptr;
    }
    XkbNames *names = xkb->names;
    if (room->keys != nullptr) {
        names->keys = room->keys;
        room->keys = nullptr;
    }
    event->changed = static_cast<std::uint16_t>(req.which);
    for (int bit = 0; bit < 6; ++bit) {
        if ((req.which & (1u << bit)) != 0) {
            *SingleName(names, bit) = found.single[bit];
        }
    }
    if ((req.which & XKB_KEY_TYPE_NAMES_MASK) != 0) {
        for (int i = 0; i < req.nTypes; ++i) {
            xkb->map->types[req.firstType + i].name = AtomAt(client, found.typeNames, i);
        }
        event->firstType = req.firstType;
        event->nTypes = req.nTypes;
    }
    if ((req.which & XKB_KT_LEVEL_NAMES_MASK) != 0) {
        for (int i = 0; i < req.nKTLevels; ++i) {
            const int type = req.firstKTLevelt + i;
            if (found.levelNames[type] == nullptr) {
                continue;
            }
            XkbKeyType &kt = xkb->map->types[type];
            if (room->levelNames[type] != nullptr) {
                kt.levelNames = room->levelNames[type];
                room->levelNames[type] = nullptr;
            }
            for (int level = 0; level < kt.numLevels; ++level) {
                kt.levelNames[level] = AtomAt(client, found.levelNames[type], level);
            }
        }
        event->firstLevelName = req.firstKTLevelt;
        event->nLevelNames = req.nKTLevels;
    }
    struct MaskedNames {
        std::uint32_t bit;
        std::uint32_t mask;
        const std::uint8_t *from;
        Atom *into;
        int count;
    };
    const MaskedNames masked[] = {
        {XKB_INDICATOR_NAMES_MASK,   req.indicators,  found.indicators, names->indicators,
         XKB_NUM_INDICATORS                                                                 },
        {XKB_VIRTUAL_MOD_NAMES_MASK, req.virtualMods, found.vmods,      names->vmods,
         XKB_NUM_VIRTUAL_MODS                                                               },
        {XKB_GROUP_NAMES_MASK,       req.groupNames,  found.groups,     names->groups,     8},
    };
    for (const MaskedNames &each : masked) {
        if ((req.which & each.bit) == 0) {
            continue;
        }
        int next = 0;
        for (int i = 0; i < each.count; ++i) {
            if ((each.mask & (1u << i)) == 0) {
                continue;
            }
            const Atom atom = AtomAt(client, each.from, next++);
            // Group bits past the fourth carry a name on the wire but there is no such group.
            if (each.bit != XKB_GROUP_NAMES_MASK || i < XKB_NUM_GROUPS) {
                each.into[i] = atom;
            }
        }
    }
    if ((req.which & XKB_INDICATOR_NAMES_MASK) != 0) {
        event->changedIndicators = req.indicators;
    }
    if ((req.which & XKB_VIRTUAL_MOD_NAMES_MASK) != 0) {
        event->changedVirtualMods = req.virtualMods;
    }
    if ((req.which & XKB_GROUP_NAMES_MASK) != 0) {
        event->changedGroupNames = static_cast<std::uint8_t>(req.groupNames & kGroupBits);
    }
    if ((req.which & XKB_KEY_NAMES_MASK) != 0) {
        std::memcpy(&names->keys[req.firstKey], found.keyNames, 4ull * req.nKeys);
        event->firstKey = req.firstKey;
        event->nKeys = req.nKeys;
    }
    if ((req.which & XKB_KEY_ALIASES_MASK) != 0) {
        ServerFree(names->keyAliases);
        names->keyAliases = room->keyAliases;
        room->keyAliases = nullptr;
        names->numKeyAliases = req.nKeyAliases;
        if (req.nKeyAliases != 0) {
            std::memcpy(names->keyAliases, found.keyAliases, 8ull * req.nKeyAliases);
        }
        event->nKeyAliases = names->numKeyAliases;
    }
    if ((req.which & XKB_RG_NAMES_MASK) != 0) {
        ServerFree(names->radioGroups);
        names->radioGroups = room->radioGroups;
        room->radioGroups = nullptr;
        names->numRg = req.nRadioGroups;
        for (int i = 0; i < req.nRadioGroups; ++i) {
            names->radioGroups[i] = AtomAt(client, found.radioGroups, i);
        }
        event->nRadioGroups = static_cast<std::uint8_t>(names->numRg);
    }
}

// The default LED record learns the new indicator names; clients watching the keyboard's
// feedback hear of it.
void NotifyIndicatorNames(ClientPtr client, InputDevice *device, const XkbNames *names) {
    XkbLedInfo *led = XkbLookupLedInfo(device, 0x300, 0x400, 0x1c);
    if (led == nullptr || device->kbdfeed == nullptr) {
        return;
    }
    led->namesPresent = NamedMask(names->indicators, XKB_NUM_INDICATORS);
    wire::xkb::ExtensionDeviceNotifyEvent event{};
    event.reason = 0x04;
    event.ledClass = 0;
    event.ledID = static_cast<std::uint16_t>(device->kbdfeed->ctrl.id);
    event.ledsDefined = led->namesPresent | led->mapsPresent;
    event.ledState = led->state;
    event.supported = 0x1f;
    XkbNotifyExtensionDevice(device, client, &event);
}

} // namespace

int ProcXkbSetNames(ClientPtr client) {
    wire::xkb::SetNamesRequest req;
    InputDevice *device = nullptr;
    if (const int status = StartKeyboardRequest<FixedPart::kAtLeast>(client, &req, &device);
        status != Success) {
        return status;
    }
    if ((req.which & ~XKB_ALL_NAMES_MASK) != 0) {
        return Fail(client, BadValue, Packed(0x01, req.which & ~XKB_ALL_NAMES_MASK));
    }
    XkbKeyboard *xkb = XkbInfoOf(device)->desc;
    SetNamesData found{};
    if (const int status = CheckSetNames(client, req, xkb, &found); status != Success) {
        return status;
    }
    SetNamesRoom room;
    if (!MakeRoom(req, xkb, found, &room)) {
        return BadAlloc;
    }
    wire::xkb::NamesNotifyEvent event{};
    ApplySetNames(client, req, xkb, found, &room, &event);
    if (req.which != 0) {
        XkbNotifyNames(device, &event);
    }
    if ((req.which & XKB_INDICATOR_NAMES_MASK) != 0) {
        NotifyIndicatorNames(client, device, xkb->names);
    }
    return client->noClientException;
}

// Swappers.

int SProcXkbGetNames(ClientPtr client) {
    return SwapFixedPartAndRun<wire::xkb::GetNamesRequest, ProcXkbGetNames>(client);
}

int SProcXkbSetNames(ClientPtr client) {
    return SwapFixedPartAndRun<wire::xkb::SetNamesRequest, ProcXkbSetNames, FixedPart::kAtLeast>(client);
}
