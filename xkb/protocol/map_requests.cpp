// GetMap: the ranges it asks for, the sizing of its reply and the reply's bounded writer, shared
// with GetKbdByName.
#include "xkb/protocol/map_requests.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/assert.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "os/alloc.h"
#include "os/io.h"
#include "os/log.h"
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

// The description's per-key ranges, checked by the callers against its key range.
bool KeysInside(const XkbKeyboard *d, unsigned first, unsigned count) {
    return count == 0 || (first >= d->minKeyCode && first + count - 1 <= d->maxKeyCode);
}

// GetMap's reply.

std::uint32_t SizeKeyTypes(const XkbKeyboard *d, wire::xkb::GetMapReply *rep) {
    std::uint32_t bytes = 0;
    for (int i = rep->firstType; i < rep->firstType + rep->nTypes; ++i) {
        const XkbKeyType &type = d->map->types[i];
        bytes += 8 + type.mapCount * (type.preserve != nullptr ? 12u : 8u);
    }
    return bytes;
}

std::uint32_t SizeKeySyms(const XkbKeyboard *d, wire::xkb::GetMapReply *rep) {
    std::uint32_t syms = 0;
    for (int k = rep->firstKeySym; k < rep->firstKeySym + rep->nKeySyms; ++k) {
        if (d->map->keySymMap[k].offset != 0) {
            syms += static_cast<std::uint32_t>(XkbKeyNumSyms(d, k));
        }
    }
    rep->totalSyms = static_cast<std::uint16_t>(syms);
    return rep->nKeySyms * 8u + syms * 4;
}

std::uint32_t SizeKeyActions(const XkbKeyboard *d, wire::xkb::GetMapReply *rep) {
    std::uint32_t actions = 0;
    for (int k = rep->firstKeyAction; k < rep->firstKeyAction + rep->nKeyActions; ++k) {
        if (XkbKeyHasActions(d, k)) {
            actions += static_cast<std::uint32_t>(XkbKeyNumSyms(d, k));
        }
    }
    rep->totalActions = static_cast<std::uint16_t>(actions);
    return static_cast<std::uint32_t>(Padded4(rep->nKeyActions)) + actions * 8;
}

// Keys of the range whose per-key value is not 0.
template <typename T>
unsigned CountNonZero(const T *values, unsigned first, unsigned count, bool nonZero(const T &)) {
    unsigned n = 0;
    for (unsigned k = first; k < first + count; ++k) {
        n += nonZero(values[k]) ? 1 : 0;
    }
    return n;
}

bool BehaviorSet(const XkbBehavior &b) {
    return b.type != 0;
}
template <typename T> bool ValueSet(const T &v) {
    return v != 0;
}

// Drops a component from the reply: present bit, range and total cleared.
void Drop(wire::xkb::GetMapReply *rep, unsigned bit) {
    rep->present = static_cast<std::uint16_t>(rep->present & ~bit);
    switch (bit) {
    case XKB_KEY_TYPES_MASK:
        rep->firstType = rep->nTypes = 0;
        break;
    case XKB_KEY_SYMS_MASK:
        rep->firstKeySym = rep->nKeySyms = 0;
        rep->totalSyms = 0;
        break;
    case XKB_KEY_ACTIONS_MASK:
        rep->firstKeyAction = rep->nKeyActions = 0;
        rep->totalActions = 0;
        break;
    case XKB_KEY_BEHAVIORS_MASK:
        rep->firstKeyBehavior = rep->nKeyBehaviors = rep->totalKeyBehaviors = 0;
        break;
    case XKB_VIRTUAL_MODS_MASK:
        rep->virtualMods = 0;
        break;
    case XKB_EXPLICIT_COMPONENTS_MASK:
        rep->firstKeyExplicit = rep->nKeyExplicit = rep->totalKeyExplicit = 0;
        break;
    case XKB_MODIFIER_MAP_MASK:
        rep->firstModMapKey = rep->nModMapKeys = rep->totalModMapKeys = 0;
        break;
    case XKB_VIRTUAL_MOD_MAP_MASK:
        rep->firstVModMapKey = rep->nVModMapKeys = rep->totalVModMapKeys = 0;
        break;
    default:
        TX_UNREACHABLE();
    }
}

// Writes records into the reply's data, never past its sized end; an attempt to is remembered
// and nothing more is written.
class BoundedWriter {
  public:
    BoundedWriter(std::uint8_t *at, std::uint64_t size) : at_(at), size_(size) {}
    template <typename T> void Put(const T &record) { Bytes(&record, sizeof record); }
    void Bytes(const void *data, std::uint64_t n) {
        if (n == 0) {
            return; // an empty reply has no buffer at all
        }
        if (overflowed_ || n > size_ - used_) {
            overflowed_ = true;
            return;
        }
        std::memcpy(at_ + used_, data, n);
        used_ += n;
    }
    // Zero bytes up to the next multiple of 4 from the start.
    void Pad() {
        static constexpr std::uint8_t zeros[4] = {};
        Bytes(zeros, Padded4(used_) - used_);
    }
    [[nodiscard]] std::uint64_t Used() const { return used_; }
    [[nodiscard]] bool Overflowed() const { return overflowed_; }

  private:
    std::uint8_t *at_;
    std::uint64_t size_;
    std::uint64_t used_ = 0;
    bool overflowed_ = false;
};

// The entries the writers wrote, to be compared with the totals the sizing gave.
struct Written {
    std::uint32_t syms = 0;
    std::uint32_t actions = 0;
    std::uint32_t behaviors = 0;
    std::uint32_t explicits = 0;
    std::uint32_t modmap = 0;
    std::uint32_t vmodmap = 0;
};

void WriteKeyTypes(const XkbKeyboard *d, const wire::xkb::GetMapReply &rep, BoundedWriter &out,
                   bool swapped) {
    for (int i = rep.firstType; i < rep.firstType + rep.nTypes; ++i) {
        const XkbKeyType &type = d->map->types[i];
        const bool preserve = type.preserve != nullptr;
        out.Put(wire::xkb::KeyType{type.mods.mask, type.mods.realMods, Wire(type.mods.vmods, swapped),
                           type.numLevels, type.mapCount, static_cast<std::uint8_t>(preserve), {}});
        for (int j = 0; j < type.mapCount; ++j) {
            const XkbKeyTypeEntry &entry = type.map[j];
            out.Put(wire::xkb::KTMapEntry{static_cast<std::uint8_t>(entry.active != 0),
                                  entry.mods.mask,
                                  entry.level,
                                  entry.mods.realMods,
                                  Wire(entry.mods.vmods, swapped),
                                  {}});
        }
        for (int j = 0; preserve && j < type.mapCount; ++j) {
            const XkbModifiers &p = type.preserve[j];
            out.Put(wire::xkb::ModDef{p.mask, p.realMods, Wire(p.vmods, swapped)});
        }
    }
}

void WriteKeySyms(const XkbKeyboard *d, const wire::xkb::GetMapReply &rep, BoundedWriter &out, bool swapped,
                  Written &written) {
    for (int k = rep.firstKeySym; k < rep.firstKeySym + rep.nKeySyms; ++k) {
        const XkbKeySymMap &km = d->map->keySymMap[k];
        const int n = km.offset != 0 ? XkbKeyNumSyms(d, k) : 0;
        wire::xkb::KeySymMap head{};
        std::memcpy(head.kt_index, km.ktIndex, sizeof head.kt_index);
        head.groupInfo = km.groupInfo;
        head.width = km.width;
        head.nSyms = Wire(static_cast<std::uint16_t>(n), swapped);
        out.Put(head);
        const std::uint32_t *syms = XkbKeySymsPtr(d, k);
        for (int s = 0; s < n; ++s) {
            out.Put(Wire(syms[s], swapped));
        }
        written.syms += static_cast<std::uint32_t>(n);
    }
}

void WriteKeyActions(const XkbKeyboard *d, const wire::xkb::GetMapReply &rep, BoundedWriter &out,
                     Written &written) {
    const int first = rep.firstKeyAction;
    const int last = first + rep.nKeyActions - 1;
    for (int k = first; k <= last; ++k) {
        out.Put(static_cast<std::uint8_t>(XkbKeyHasActions(d, k) ? XkbKeyNumSyms(d, k) : 0));
    }
    out.Pad();
    for (int k = first; k <= last; ++k) {
        if (XkbKeyHasActions(d, k)) {
            out.Bytes(XkbKeyActionsPtr(d, k), XkbKeyNumSyms(d, k) * sizeof(XkbAction));
            written.actions += static_cast<std::uint32_t>(XkbKeyNumSyms(d, k));
        }
    }
}

void WriteServerParts(const XkbKeyboard *d, const wire::xkb::GetMapReply &rep, BoundedWriter &out,
                      bool swapped, Written &written) {
    const XkbServerMap *server = d->server;
    if (rep.present & XKB_KEY_BEHAVIORS_MASK) {
        for (int k = rep.firstKeyBehavior; k < rep.firstKeyBehavior + rep.nKeyBehaviors; ++k) {
            const XkbBehavior &b = server->behaviors[k];
            if (b.type != 0) {
                out.Put(wire::xkb::SetBehavior{static_cast<std::uint8_t>(k), {b.type, b.data}, {}});
                ++written.behaviors;
            }
        }
    }
    if (rep.present & XKB_VIRTUAL_MODS_MASK) {
        for (int v = 0; v < XKB_NUM_VIRTUAL_MODS; ++v) {
            if (rep.virtualMods & (1u << v)) {
                out.Put(server->vmods[v]);
            }
        }
        out.Pad();
    }
    if (rep.present & XKB_EXPLICIT_COMPONENTS_MASK) {
        for (int k = rep.firstKeyExplicit; k < rep.firstKeyExplicit + rep.nKeyExplicit; ++k) {
            if (server->explicitComponents[k] != 0) {
                out.Put(
                    wire::xkb::SetExplicit{static_cast<std::uint8_t>(k), server->explicitComponents[k]});
                ++written.explicits;
            }
        }
        out.Pad();
    }
    if (rep.present & XKB_MODIFIER_MAP_MASK) {
        for (int k = rep.firstModMapKey; k < rep.firstModMapKey + rep.nModMapKeys; ++k) {
            if (d->map->modmap[k] != 0) {
                out.Put(wire::xkb::KeyModMap{static_cast<std::uint8_t>(k), d->map->modmap[k]});
                ++written.modmap;
            }
        }
        out.Pad();
    }
    if (rep.present & XKB_VIRTUAL_MOD_MAP_MASK) {
        for (int k = rep.firstVModMapKey; k < rep.firstVModMapKey + rep.nVModMapKeys; ++k) {
            if (server->vmodmap[k] != 0) {
                out.Put(wire::xkb::KeyVModMap{static_cast<std::uint8_t>(k), {},
                                      Wire(server->vmodmap[k], swapped)});
                ++written.vmodmap;
            }
        }
    }
}

} // namespace

void XkbSetFullMapRanges(const XkbKeyboard *d, unsigned which, wire::xkb::GetMapReply *rep) {
    rep->present = static_cast<std::uint16_t>(rep->present | (which & kAllMapParts));
    const auto first = d->minKeyCode;
    const auto count = static_cast<std::uint8_t>(d->maxKeyCode - d->minKeyCode + 1);
    if (which & XKB_KEY_TYPES_MASK) {
        rep->firstType = 0;
        rep->nTypes = d->map != nullptr ? d->map->numTypes : 0;
    }
    auto keys = [&](unsigned bit, std::uint8_t &f, std::uint8_t &n) {
        if (which & bit) {
            f = first;
            n = count;
        }
    };
    keys(XKB_KEY_SYMS_MASK, rep->firstKeySym, rep->nKeySyms);
    keys(XKB_KEY_ACTIONS_MASK, rep->firstKeyAction, rep->nKeyActions);
    keys(XKB_KEY_BEHAVIORS_MASK, rep->firstKeyBehavior, rep->nKeyBehaviors);
    keys(XKB_EXPLICIT_COMPONENTS_MASK, rep->firstKeyExplicit, rep->nKeyExplicit);
    keys(XKB_MODIFIER_MAP_MASK, rep->firstModMapKey, rep->nModMapKeys);
    keys(XKB_VIRTUAL_MOD_MAP_MASK, rep->firstVModMapKey, rep->nVModMapKeys);
    if (which & XKB_VIRTUAL_MODS_MASK) {
        rep->virtualMods = 0xffff;
    }
}

std::uint32_t XkbSizeMapReply(const XkbKeyboard *d, wire::xkb::GetMapReply *rep) {
    const XkbClientMap *map = d->map;
    const XkbServerMap *server = d->server;
    rep->totalTypes = map != nullptr ? map->numTypes : 0;
    TX_ASSERT(!(rep->present & XKB_KEY_TYPES_MASK) ||
              rep->firstType + rep->nTypes <= rep->totalTypes);
    TX_ASSERT(KeysInside(d, rep->firstKeySym, rep->nKeySyms) &&
              KeysInside(d, rep->firstKeyAction, rep->nKeyActions) &&
              KeysInside(d, rep->firstKeyBehavior, rep->nKeyBehaviors) &&
              KeysInside(d, rep->firstKeyExplicit, rep->nKeyExplicit) &&
              KeysInside(d, rep->firstModMapKey, rep->nModMapKeys) &&
              KeysInside(d, rep->firstVModMapKey, rep->nVModMapKeys));
    const bool haveSyms = map != nullptr && map->keySymMap != nullptr && map->syms != nullptr;
    struct Part {
        unsigned bit;
        unsigned count;
        bool have;
    };
    const Part parts[] = {
        {XKB_KEY_TYPES_MASK,           rep->nTypes,        map != nullptr && map->types != nullptr },
        {XKB_KEY_SYMS_MASK,            rep->nKeySyms,      haveSyms                                },
        {XKB_KEY_ACTIONS_MASK,         rep->nKeyActions,
         haveSyms && server != nullptr && server->keyActs != nullptr && server->acts != nullptr    },
        {XKB_KEY_BEHAVIORS_MASK,       rep->nKeyBehaviors,
         server != nullptr && server->behaviors != nullptr                                         },
        {XKB_VIRTUAL_MODS_MASK,        rep->virtualMods,   server != nullptr                       },
        {XKB_EXPLICIT_COMPONENTS_MASK, rep->nKeyExplicit,
         server != nullptr && server->explicitComponents != nullptr                                },
        {XKB_MODIFIER_MAP_MASK,        rep->nModMapKeys,   map != nullptr && map->modmap != nullptr},
        {XKB_VIRTUAL_MOD_MAP_MASK,     rep->nVModMapKeys,
         server != nullptr && server->vmodmap != nullptr                                           },
    };
    for (const Part &part : parts) {
        if ((rep->present & part.bit) == 0 || part.count == 0 || !part.have) {
            Drop(rep, part.bit);
        }
    }
    std::uint32_t bytes = 0;
    if (rep->present & XKB_KEY_TYPES_MASK) {
        bytes += SizeKeyTypes(d, rep);
    }
    if (rep->present & XKB_KEY_SYMS_MASK) {
        bytes += SizeKeySyms(d, rep);
    }
    if (rep->present & XKB_KEY_ACTIONS_MASK) {
        bytes += SizeKeyActions(d, rep);
    }
    if (rep->present & XKB_KEY_BEHAVIORS_MASK) {
        rep->totalKeyBehaviors = static_cast<std::uint8_t>(CountNonZero<XkbBehavior>(
            server->behaviors, rep->firstKeyBehavior, rep->nKeyBehaviors, BehaviorSet));
        bytes += rep->totalKeyBehaviors * 4u;
    }
    if (rep->present & XKB_VIRTUAL_MODS_MASK) {
        bytes += static_cast<std::uint32_t>(Padded4(std::popcount(rep->virtualMods)));
    }
    if (rep->present & XKB_EXPLICIT_COMPONENTS_MASK) {
        rep->totalKeyExplicit = static_cast<std::uint8_t>(
            CountNonZero<std::uint8_t>(server->explicitComponents, rep->firstKeyExplicit,
                                       rep->nKeyExplicit, ValueSet<std::uint8_t>));
        bytes += static_cast<std::uint32_t>(Padded4(rep->totalKeyExplicit * 2u));
    }
    if (rep->present & XKB_MODIFIER_MAP_MASK) {
        rep->totalModMapKeys = static_cast<std::uint8_t>(CountNonZero<std::uint8_t>(
            map->modmap, rep->firstModMapKey, rep->nModMapKeys, ValueSet<std::uint8_t>));
        bytes += static_cast<std::uint32_t>(Padded4(rep->totalModMapKeys * 2u));
    }
    if (rep->present & XKB_VIRTUAL_MOD_MAP_MASK) {
        rep->totalVModMapKeys = static_cast<std::uint8_t>(CountNonZero<std::uint16_t>(
            server->vmodmap, rep->firstVModMapKey, rep->nVModMapKeys, ValueSet<std::uint16_t>));
        bytes += rep->totalVModMapKeys * 4u;
    }
    rep->length = 2 + bytes / 4;
    return bytes;
}

int XkbSendMap(ClientPtr client, const XkbKeyboard *d, const wire::xkb::GetMapReply *rep) {
    const std::uint64_t size = (static_cast<std::uint64_t>(rep->length) - 2) * 4;
    TX_ASSERT(rep->length >= 2);
    std::uint8_t *data = nullptr;
    if (size > 0) {
        data = static_cast<std::uint8_t *>(ServerAllocZeroed(static_cast<long>(size)));
        if (data == nullptr) {
            return BadAlloc;
        }
    }
    BoundedWriter out(data, size);
    const bool swapped = client->swapped;
    Written written;
    if (rep->present & XKB_KEY_TYPES_MASK) {
        WriteKeyTypes(d, *rep, out, swapped);
    }
    if (rep->present & XKB_KEY_SYMS_MASK) {
        WriteKeySyms(d, *rep, out, swapped, written);
    }
    if (rep->present & XKB_KEY_ACTIONS_MASK) {
        WriteKeyActions(d, *rep, out, written);
    }
    WriteServerParts(d, *rep, out, swapped, written);
    // Padding can hide an entry too few or too many: the counts must agree as well.
    const bool counted =
        written.syms == rep->totalSyms && written.actions == rep->totalActions &&
        written.behaviors == rep->totalKeyBehaviors && written.explicits == rep->totalKeyExplicit &&
        written.modmap == rep->totalModMapKeys && written.vmodmap == rep->totalVModMapKeys;
    if (out.Overflowed() || out.Used() != size || !counted) {
        LogPrintf("BOGUS LENGTH in write keyboard desc, expected %d, got %d\n",
                  static_cast<int>(size),
                  out.Overflowed() ? static_cast<int>(size) + 1 : static_cast<int>(out.Used()));
        ServerFree(data);
        return BadImplementation;
    }
    wire::xkb::GetMapReply head = *rep;
    if (swapped) {
        Swap(&head.sequence);
        Swap(&head.length);
        Swap(&head.present);
        Swap(&head.totalSyms);
        Swap(&head.totalActions);
        Swap(&head.virtualMods);
    }
    WriteReply(client, &head, sizeof head);
    if (size > 0) {
        WriteReply(client, data, static_cast<std::size_t>(size));
    }
    ServerFree(data);
    return client->noClientException;
}

int ProcXkbGetMap(ClientPtr client) {
    wire::xkb::GetMapRequest req;
    InputDevice *device = nullptr;
    if (const int status = StartKeyboardRequest(client, &req, &device); status != Success) {
        return status;
    }
    const XkbKeyboard *d = XkbInfoOf(device)->desc;
    if ((req.full & req.partial) != 0) {
        return Fail(client, BadMatch, Packed(0x01, req.full & req.partial));
    }
    if ((req.full & ~kAllMapParts) != 0) {
        return Fail(client, BadValue, Packed(0x02, req.full & ~kAllMapParts));
    }
    if ((req.partial & ~kAllMapParts) != 0) {
        return Fail(client, BadValue, Packed(0x03, req.partial & ~kAllMapParts));
    }
    wire::xkb::GetMapReply rep;
    BeginXkbReply(&rep, client);
    rep.deviceID = static_cast<std::uint8_t>(device->id);
    rep.minKeyCode = d->minKeyCode;
    rep.maxKeyCode = d->maxKeyCode;
    XkbSetFullMapRanges(d, req.full, &rep);
    const unsigned numTypes = d->map != nullptr ? d->map->numTypes : 0;
    if (req.partial & XKB_KEY_TYPES_MASK) {
        if (req.firstType + req.nTypes > numTypes) {
            return Fail(client, BadValue, Packed3(0x04, numTypes, req.firstType, req.nTypes));
        }
        rep.firstType = req.firstType;
        rep.nTypes = req.nTypes;
    }
    struct KeyPart {
        unsigned bit;
        unsigned code;
        std::uint8_t first;
        std::uint8_t count;
        std::uint8_t *repFirst;
        std::uint8_t *repCount;
    };
    const KeyPart keyParts[] = {
        {XKB_KEY_SYMS_MASK,            0x05, req.firstKeySym,      req.nKeySyms,      &rep.firstKeySym,    &rep.nKeySyms     },
        {XKB_KEY_ACTIONS_MASK,         0x07, req.firstKeyAction,   req.nKeyActions,   &rep.firstKeyAction,
         &rep.nKeyActions                                                                                                    },
        {XKB_KEY_BEHAVIORS_MASK,       0x09, req.firstKeyBehavior, req.nKeyBehaviors,
         &rep.firstKeyBehavior,                                                                            &rep.nKeyBehaviors},
        {XKB_EXPLICIT_COMPONENTS_MASK, 0x0B, req.firstKeyExplicit, req.nKeyExplicit,
         &rep.firstKeyExplicit,                                                                            &rep.nKeyExplicit },
        {XKB_MODIFIER_MAP_MASK,        0x0D, req.firstModMapKey,   req.nModMapKeys,   &rep.firstModMapKey,
         &rep.nModMapKeys                                                                                                    },
        {XKB_VIRTUAL_MOD_MAP_MASK,     0x0F, req.firstVModMapKey,  req.nVModMapKeys,
         &rep.firstVModMapKey,                                                                             &rep.nVModMapKeys },
    };
    for (const KeyPart &part : keyParts) {
        if ((req.partial & part.bit) == 0) {
            continue;
        }
        if (part.first + part.count - 1 > d->maxKeyCode) {
            return Fail(client, BadValue,
                        Packed3(part.code, part.first, part.count, d->maxKeyCode));
        }
        if (part.first < d->minKeyCode) {
            return Fail(client, BadValue, Packed(part.code + 1, part.first, d->minKeyCode));
        }
        *part.repFirst = part.first;
        *part.repCount = part.count;
    }
    if (req.partial & XKB_VIRTUAL_MODS_MASK) {
        rep.virtualMods = req.virtualMods;
    }
    rep.present = static_cast<std::uint16_t>(req.full | req.partial);
    (void)XkbSizeMapReply(d, &rep);
    return XkbSendMap(client, d, &rep);
}

int SProcXkbGetMap(ClientPtr client) {
    return SwapFixedPartAndRun<wire::xkb::GetMapRequest, ProcXkbGetMap>(client);
}
