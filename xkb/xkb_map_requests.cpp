// The keyboard map requests: GetMap with the sizing and writer of its reply (shared with
// GetKbdByName), and SetMap, which checks the whole request, builds every new array it needs,
// and only then installs them, reports the changes and brings the core map up to date.
#include "xkb/xkb_map_requests.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/assert.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "os/alloc.h"
#include "os/io.h"
#include "os/log.h"
#include "xkb/xkb_device.h"
#include "xkb/xkb_events.h"
#include "xkb/xkb_extension.h"
#include "xkb/xkb_request_handlers.h"
#include "xkb/xkb_request_io.h"
#include "xkb/xkb_request_layouts.h"
#include "xkb/xkb_requests.h"
#include "xkb/xkb_utils.h"

namespace {

using namespace xkb_io;

constexpr unsigned kAllMapParts = 0xff;
constexpr std::uint8_t kPermanentBehavior = 0x80;
constexpr std::uint8_t kRadioGroupBehavior = 2;
constexpr std::uint8_t kOverlay1Behavior = 3;
constexpr std::uint8_t kOverlay2Behavior = 4;
constexpr int kMaxRadioGroups = 32;

// (code, x, y, z): x, y and z 8 bits each.
std::uint32_t Packed3(unsigned code, unsigned x, unsigned y, unsigned z) {
    return (code << 24) | ((x & 0xff) << 16) | ((y & 0xff) << 8) | (z & 0xff);
}

std::uint64_t Padded4(std::uint64_t n) {
    return (n + 3) & ~std::uint64_t{3};
}

template <typename T> T Load(const std::uint8_t *at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The description's per-key ranges, checked by the callers against its key range.
bool KeysInside(const XkbKeyboard *d, unsigned first, unsigned count) {
    return count == 0 || (first >= d->minKeyCode && first + count - 1 <= d->maxKeyCode);
}

// GetMap's reply.

std::uint32_t SizeKeyTypes(const XkbKeyboard *d, xkbGetMapReply *rep) {
    std::uint32_t bytes = 0;
    for (int i = rep->firstType; i < rep->firstType + rep->nTypes; ++i) {
        const XkbKeyType &type = d->map->types[i];
        bytes += 8 + type.mapCount * (type.preserve != nullptr ? 12u : 8u);
    }
    return bytes;
}

std::uint32_t SizeKeySyms(const XkbKeyboard *d, xkbGetMapReply *rep) {
    std::uint32_t syms = 0;
    for (int k = rep->firstKeySym; k < rep->firstKeySym + rep->nKeySyms; ++k) {
        if (d->map->keySymMap[k].offset != 0) {
            syms += static_cast<std::uint32_t>(XkbKeyNumSyms(d, k));
        }
    }
    rep->totalSyms = static_cast<std::uint16_t>(syms);
    return rep->nKeySyms * 8u + syms * 4;
}

std::uint32_t SizeKeyActions(const XkbKeyboard *d, xkbGetMapReply *rep) {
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
void Drop(xkbGetMapReply *rep, unsigned bit) {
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

template <typename T> T Wire(T value, bool swapped) {
    if (swapped) {
        Swap(&value);
    }
    return value;
}

void WriteKeyTypes(const XkbKeyboard *d, const xkbGetMapReply &rep, BoundedWriter &out,
                   bool swapped) {
    for (int i = rep.firstType; i < rep.firstType + rep.nTypes; ++i) {
        const XkbKeyType &type = d->map->types[i];
        const bool preserve = type.preserve != nullptr;
        out.Put(xkbKeyType{type.mods.mask, type.mods.realMods, Wire(type.mods.vmods, swapped),
                           type.numLevels, type.mapCount, static_cast<std::uint8_t>(preserve), 0});
        for (int j = 0; j < type.mapCount; ++j) {
            const XkbKeyTypeEntry &entry = type.map[j];
            out.Put(xkbKTMapEntry{static_cast<std::uint8_t>(entry.active != 0),
                                  entry.mods.mask,
                                  entry.level,
                                  entry.mods.realMods,
                                  Wire(entry.mods.vmods, swapped),
                                  {}});
        }
        for (int j = 0; preserve && j < type.mapCount; ++j) {
            const XkbModifiers &p = type.preserve[j];
            out.Put(xkbModDef{p.mask, p.realMods, Wire(p.vmods, swapped)});
        }
    }
}

void WriteKeySyms(const XkbKeyboard *d, const xkbGetMapReply &rep, BoundedWriter &out,
                  bool swapped) {
    for (int k = rep.firstKeySym; k < rep.firstKeySym + rep.nKeySyms; ++k) {
        const XkbKeySymMap &km = d->map->keySymMap[k];
        const int n = km.offset != 0 ? XkbKeyNumSyms(d, k) : 0;
        xkbKeySymMap head{};
        std::memcpy(head.kt_index, km.ktIndex, sizeof head.kt_index);
        head.groupInfo = km.groupInfo;
        head.width = km.width;
        head.nSyms = Wire(static_cast<std::uint16_t>(n), swapped);
        out.Put(head);
        const std::uint32_t *syms = XkbKeySymsPtr(d, k);
        for (int s = 0; s < n; ++s) {
            out.Put(Wire(syms[s], swapped));
        }
    }
}

void WriteKeyActions(const XkbKeyboard *d, const xkbGetMapReply &rep, BoundedWriter &out) {
    const int first = rep.firstKeyAction;
    const int last = first + rep.nKeyActions - 1;
    for (int k = first; k <= last; ++k) {
        out.Put(static_cast<std::uint8_t>(XkbKeyHasActions(d, k) ? XkbKeyNumSyms(d, k) : 0));
    }
    out.Pad();
    for (int k = first; k <= last; ++k) {
        if (XkbKeyHasActions(d, k)) {
            out.Bytes(XkbKeyActionsPtr(d, k), XkbKeyNumSyms(d, k) * sizeof(XkbAction));
        }
    }
}

void WriteServerParts(const XkbKeyboard *d, const xkbGetMapReply &rep, BoundedWriter &out,
                      bool swapped) {
    const XkbServerMap *server = d->server;
    if (rep.present & XKB_KEY_BEHAVIORS_MASK) {
        for (int k = rep.firstKeyBehavior; k < rep.firstKeyBehavior + rep.nKeyBehaviors; ++k) {
            const XkbBehavior &b = server->behaviors[k];
            if (b.type != 0) {
                out.Put(xkbSetBehavior{static_cast<std::uint8_t>(k), b.type, b.data, 0});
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
                    xkbSetExplicit{static_cast<std::uint8_t>(k), server->explicitComponents[k]});
            }
        }
        out.Pad();
    }
    if (rep.present & XKB_MODIFIER_MAP_MASK) {
        for (int k = rep.firstModMapKey; k < rep.firstModMapKey + rep.nModMapKeys; ++k) {
            if (d->map->modmap[k] != 0) {
                out.Put(xkbKeyModMap{static_cast<std::uint8_t>(k), d->map->modmap[k]});
            }
        }
        out.Pad();
    }
    if (rep.present & XKB_VIRTUAL_MOD_MAP_MASK) {
        for (int k = rep.firstVModMapKey; k < rep.firstVModMapKey + rep.nVModMapKeys; ++k) {
            if (server->vmodmap[k] != 0) {
                out.Put(xkbKeyVModMap{static_cast<std::uint8_t>(k), 0,
                                      Wire(server->vmodmap[k], swapped)});
            }
        }
    }
}

} // namespace

void XkbSetFullMapRanges(const XkbKeyboard *d, unsigned which, xkbGetMapReply *rep) {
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

std::uint32_t XkbSizeMapReply(const XkbKeyboard *d, xkbGetMapReply *rep) {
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

int XkbSendMap(ClientPtr client, const XkbKeyboard *d, const xkbGetMapReply *rep) {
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
    if (rep->present & XKB_KEY_TYPES_MASK) {
        WriteKeyTypes(d, *rep, out, swapped);
    }
    if (rep->present & XKB_KEY_SYMS_MASK) {
        WriteKeySyms(d, *rep, out, swapped);
    }
    if (rep->present & XKB_KEY_ACTIONS_MASK) {
        WriteKeyActions(d, *rep, out);
    }
    WriteServerParts(d, *rep, out, swapped);
    if (out.Overflowed() || out.Used() != size) {
        LogPrintf("BOGUS LENGTH in write keyboard desc, expected %d, got %d\n",
                  static_cast<int>(size),
                  out.Overflowed() ? static_cast<int>(size) + 1 : static_cast<int>(out.Used()));
        ServerFree(data);
        return BadImplementation;
    }
    xkbGetMapReply head = *rep;
    if (swapped) {
        Swap(&head.sequenceNumber);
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
    xkbGetMapReq req;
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
    xkbGetMapReply rep;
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
    if (!HasExactLength<xkbGetMapReq>(client)) {
        return BadLength;
    }
    auto *req = reinterpret_cast<xkbGetMapReq *>(client->requestBuffer);
    for (std::uint16_t *field : {&req->deviceSpec, &req->full, &req->partial, &req->virtualMods}) {
        Swap(field);
    }
    return ProcXkbGetMap(client);
}

// SetMap.

namespace {

// What SetMap's checks learned from the request, for the update to use: where each component's
// data lies (inside the request, already in host order where it was swapped), and the working
// tables of types and keys after the request.
struct SetMapPlan {
    xkbSetMapReq req;
    bool swapped; // keysyms are swapped as they are copied
    unsigned present;
    int minKey; // the request's key range, after the rule for clients of other versions
    int maxKey;
    int numTypes;                   // after the request
    int levels[256];                // level count of each type after the request
    const std::uint8_t *types[256]; // each sent type's header, by type index
    const std::uint8_t *syms[256];  // each sent key's symbol header, by key code
    int width[256];                 // each key's width after the request
    int groups[256];                // each key's group count after the request
    std::uint8_t ktIndex[256][XKB_NUM_GROUPS];
    bool rewidened[256]; // a key the request did not send whose width changes
    const std::uint8_t *actionCounts;
    const xkbAction *actions;
    const xkbSetBehavior *behaviors;
    int radioGroupsNeeded; // the radio-group table's entries the behaviours need
    const std::uint8_t *vmods;
    const xkbSetExplicit *explicitComponents;
    const xkbKeyModMap *modmap;
    const xkbKeyVModMap *vmodmap;
};

int SymCount(const SetMapPlan &plan, int key) {
    return plan.groups[key] * plan.width[key];
}

int LargestLevels(const SetMapPlan &plan, const std::uint8_t *ktIndex, int groups) {
    int widest = 0;
    for (int g = 0; g < groups; ++g) {
        widest = std::max(widest, plan.levels[ktIndex[g]]);
    }
    return widest;
}

int CheckKeyTypes(ClientPtr client, const XkbKeyboard *d, BoundedReader &in, SetMapPlan &plan) {
    const xkbSetMapReq &req = plan.req;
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
        std::uint8_t *at = in.Take(sizeof(xkbSetKeyType));
        if (at == nullptr) {
            return BadLength;
        }
        auto *wire = reinterpret_cast<xkbSetKeyType *>(at);
        if (client->swapped) {
            Swap(&wire->virtualMods);
        }
        const xkbSetKeyType type = Load<xkbSetKeyType>(at);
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
        std::uint8_t *map = in.Take(entries * sizeof(xkbKTSetMapEntry));
        std::uint8_t *preserve = type.preserve != 0 && map != nullptr
                                     ? in.Take(entries * sizeof(xkbKTSetMapEntry))
                                     : nullptr;
        if (map == nullptr || (type.preserve != 0 && preserve == nullptr)) {
            return BadLength;
        }
        for (unsigned j = 0; j < entries; ++j) {
            auto *e = reinterpret_cast<xkbKTSetMapEntry *>(map + j * sizeof(xkbKTSetMapEntry));
            if (client->swapped) {
                Swap(&e->virtualMods);
            }
            const auto entry = Load<xkbKTSetMapEntry>(map + j * sizeof(xkbKTSetMapEntry));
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
            auto *p = reinterpret_cast<xkbKTSetMapEntry *>(preserve + j * sizeof(xkbKTSetMapEntry));
            if (client->swapped) {
                Swap(&p->virtualMods);
            }
            const auto kept = Load<xkbKTSetMapEntry>(preserve + j * sizeof(xkbKTSetMapEntry));
            const auto entry = Load<xkbKTSetMapEntry>(map + j * sizeof(xkbKTSetMapEntry));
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
    const xkbSetMapReq &req = plan.req;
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
        std::uint8_t *at = in.Take(sizeof(xkbKeySymMap));
        if (at == nullptr) {
            return BadLength;
        }
        if (client->swapped) {
            Swap(&reinterpret_cast<xkbKeySymMap *>(at)->nSyms);
        }
        const auto km = Load<xkbKeySymMap>(at);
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
    const xkbSetMapReq &req = plan.req;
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
    const std::uint8_t *actions = in.Take(total * sizeof(xkbAction));
    if (actions == nullptr) {
        return BadLength;
    }
    plan.actionCounts = counts;
    plan.actions = reinterpret_cast<const xkbAction *>(actions);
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
    const xkbSetMapReq &req = plan.req;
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
    const std::uint8_t *at = in.Take(req.totalKeyBehaviors * sizeof(xkbSetBehavior));
    if (at == nullptr) {
        return BadLength;
    }
    for (int i = 0; i < req.totalKeyBehaviors; ++i) {
        const auto b = Load<xkbSetBehavior>(at + i * sizeof(xkbSetBehavior));
        if (b.keycode < first || b.keycode > last) {
            return Fail(client, BadValue, Packed3(0x33, first, last, b.keycode));
        }
        const XkbBehavior now = CurrentBehavior(d, b.keycode);
        if ((b.type & kPermanentBehavior) != 0 && (b.type != now.type || b.data != now.data)) {
            return Fail(client, BadValue, Packed(0x33, b.keycode, b.type));
        }
        const unsigned kind = b.type & ~kPermanentBehavior;
        if (kind == kRadioGroupBehavior) {
            const int group = b.data & 0x7f;
            if (group > kMaxRadioGroups) {
                return Fail(client, BadValue, Packed3(0x34, b.keycode, b.data, kMaxRadioGroups));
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
    plan.behaviors = reinterpret_cast<const xkbSetBehavior *>(at);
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
            Swap(&reinterpret_cast<xkbKeyVModMap *>(entry)->vmods);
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

int CheckSetMap(ClientPtr client, const XkbKeyboard *d, SetMapPlan &plan) {
    BoundedReader in = VariablePart<xkbSetMapReq>(client);
    const std::uint64_t available = in.Left();
    const xkbSetMapReq &req = plan.req;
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
         req.totalKeyExplicit,                                                                            sizeof(xkbSetExplicit), true },
        {XKB_MODIFIER_MAP_MASK,        0x61, req.firstModMapKey,   req.nModMapKeys,  req.totalModMapKeys,
         sizeof(xkbKeyModMap),                                                                                                    true },
        {XKB_VIRTUAL_MOD_MAP_MASK,     0x71, req.firstVModMapKey,  req.nVModMapKeys,
         req.totalVModMapKeys,                                                                            sizeof(xkbKeyVModMap),  false},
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
    plan.explicitComponents = reinterpret_cast<const xkbSetExplicit *>(entries[0]);
    plan.modmap = reinterpret_cast<const xkbKeyModMap *>(entries[1]);
    plan.vmodmap = reinterpret_cast<const xkbKeyVModMap *>(entries[2]);
    if (in.Left() != 0) {
        LogPrintf("Internal error! Bad length in XkbSetMap (after check)\n");
        return Fail(client, BadLength, static_cast<std::uint32_t>(available - in.Left()));
    }
    return Success;
}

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
        const auto wire = Load<xkbSetKeyType>(plan.types[n]);
        const std::uint8_t *entries = plan.types[n] + sizeof(xkbSetKeyType);
        const std::uint8_t *kept = entries + wire.nMapEntries * sizeof(xkbKTSetMapEntry);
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
            const auto e = Load<xkbKTSetMapEntry>(entries + j * sizeof(xkbKTSetMapEntry));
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
                const auto p = Load<xkbKTSetMapEntry>(kept + j * sizeof(xkbKTSetMapEntry));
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
            const auto wire = Load<xkbKeySymMap>(plan.syms[k]);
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
            const std::uint8_t *from = plan.syms[k] + sizeof(xkbKeySymMap);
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
    const xkbAction *wire = plan.actions;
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

// Puts the staged arrays in place and stores the request's values; allocates nothing.
void InstallSetMap(XkbDeviceInfo *info, const SetMapPlan &plan, StagedMap &s,
                   XkbChangeSet &changes) {
    XkbKeyboard *d = info->desc;
    XkbMapChanges &mc = changes.map;
    const xkbSetMapReq &req = plan.req;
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
        ServerFree(map->keySymMap);
        ServerFree(map->syms);
        map->keySymMap = std::exchange(s.keySymMap, nullptr);
        map->syms = std::exchange(s.syms, nullptr);
        map->numSyms = map->sizeSyms = s.numSyms;
        if (plan.present & XKB_KEY_SYMS_MASK) {
            AddRange(mc, XKB_KEY_SYMS_MASK, mc.firstKeySym, mc.numKeySyms, req.firstKeySym,
                     req.firstKeySym + req.nKeySyms - 1);
        }
    }
    if (s.keyActs != nullptr) {
        ServerFree(server->keyActs);
        ServerFree(server->acts);
        server->keyActs = std::exchange(s.keyActs, nullptr);
        server->acts = std::exchange(s.acts, nullptr);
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
            const xkbSetBehavior &b = plan.behaviors[i];
            server->behaviors[b.keycode] = XkbBehavior{b.type, b.data};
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
                plan.explicitComponents[i].explicitComponents;
        }
        AddRange(mc, XKB_EXPLICIT_COMPONENTS_MASK, mc.firstKeyExplicit, mc.numKeyExplicit, first,
                 first + req.nKeyExplicit - 1);
    }
    if (plan.present & XKB_MODIFIER_MAP_MASK) {
        if (s.modmap != nullptr) {
            map->modmap = std::exchange(s.modmap, nullptr);
        }
        const int first = req.firstModMapKey;
        std::memset(&map->modmap[first], 0, req.nModMapKeys);
        for (int i = 0; i < req.totalModMapKeys; ++i) {
            map->modmap[plan.modmap[i].keycode] = plan.modmap[i].mods;
        }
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
    int widest = 0;
    for (int k = d->minKeyCode; k <= d->maxKeyCode; ++k) {
        widest = std::max(widest, XkbKeyNumGroups(d, k));
    }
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
        event.requestMinor = X_kbSetMap;
        XkbNotifyControls(device, &event);
    }
}

} // namespace

int ProcXkbSetMap(ClientPtr client) {
    if (!HasMinimumLength<xkbSetMapReq>(client)) {
        return BadLength;
    }
    if (!Accepted(client)) {
        return BadAccess;
    }
    SetMapPlan working{};
    SetMapPlan *plan = &working;
    plan->req = ReadRequest<xkbSetMapReq>(client);
    const xkbSetMapReq &req = plan->req;
    int reason = 0;
    InputDevice *device = XkbLookupKeyboard(req.deviceSpec, &reason);
    if (device == nullptr) {
        return DeviceError(client, reason, req.deviceSpec);
    }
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
    const XkbEventCause cause{0, 0, static_cast<std::uint8_t>(XkbReqCode), X_kbSetMap, client};
    XkbChangeSet changes{};
    const bool newRange = plan->minKey != d->minKeyCode || plan->maxKey != d->maxKeyCode;
    const int newMax = std::max<int>(d->maxKeyCode, plan->maxKey);
    StagedMap staged;
    if (!StageAll(info, *plan, newMax, staged)) {
        ReleaseStaged(staged);
        return BadAlloc;
    }
    if (newRange) {
        const int oldMin = d->minKeyCode;
        const int oldMax = d->maxKeyCode;
        if (const int status = XkbWidenKeyCodeRange(d, plan->minKey, plan->maxKey, &changes);
            status != XKB_SUCCESS) {
            ReleaseStaged(staged);
            return status;
        }
        xkbNewKeyboardNotify event{};
        event.deviceID = event.oldDeviceID = static_cast<std::uint8_t>(device->id);
        event.oldMinKeyCode = static_cast<std::uint8_t>(oldMin);
        event.oldMaxKeyCode = static_cast<std::uint8_t>(oldMax);
        event.minKeyCode = d->minKeyCode;
        event.maxKeyCode = d->maxKeyCode;
        event.requestMajor = static_cast<std::uint8_t>(XkbReqCode);
        event.requestMinor = X_kbSetMap;
        event.changed = 0x01;
        XkbNotifyNewKeyboard(device, &event);
    }
    InstallSetMap(info, *plan, staged, changes);
    ReleaseStaged(staged);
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
    // The keyboard description is in place and reported; a core map that cannot follow keeps
    // the old one and the client learns of it.
    if (UpdateCore(device, false) != Success) {
        return BadAlloc;
    }
    return client->noClientException;
}

int SProcXkbSetMap(ClientPtr client) {
    if (!HasMinimumLength<xkbSetMapReq>(client)) {
        return BadLength;
    }
    auto *req = reinterpret_cast<xkbSetMapReq *>(client->requestBuffer);
    for (std::uint16_t *field : {&req->deviceSpec, &req->present, &req->flags, &req->totalSyms,
                                 &req->totalActions, &req->virtualMods}) {
        Swap(field);
    }
    return ProcXkbSetMap(client);
}
