// SetMap's plan: what its checks learned from the request, for its update to use. Private to
// xkb/protocol/set_map_checks.cpp and xkb/protocol/set_map.cpp.
#pragma once

#include <cstdint>

#include "core/client.h"
#include "xkb/keymap/keyboard.h"
#include "wire/xkb.h"

// SetMap's flags are the protocol's (XKB_SET_MAP_RESIZE_TYPES ...).

namespace xkb_map {

// What SetMap's checks learned from the request, for the update to use: where each component's
// data lies (inside the request, already in host order where it was swapped), and the working
// tables of types and keys after the request.
struct SetMapPlan {
    wire::xkb::SetMapRequest req;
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
    const wire::xkb::SIAction *actions;
    const wire::xkb::SetBehavior *behaviors;
    int radioGroupsNeeded; // the radio-group table's entries the behaviours need
    const std::uint8_t *vmods;
    const wire::xkb::SetExplicit *explicitComponents;
    const wire::xkb::KeyModMap *modmap;
    const wire::xkb::KeyVModMap *vmodmap;
};

// Keysyms of a key after the request.
inline int SymCount(const SetMapPlan &plan, int key) {
    return plan.groups[key] * plan.width[key];
}

// Checks the whole request after its fixed part, in the protocol's component order, and fills
// the plan (plan.req, swapped, present and the key range set by the caller). The X error code
// with the client's error value set, Success when the request may be applied as it stands.
// Multi-byte fields of a client of the other byte order are swapped in place as they are read,
// keysyms excepted.
[[nodiscard]] int CheckSetMap(ClientPtr client, const XkbKeyboard *d, SetMapPlan &plan);

} // namespace xkb_map
