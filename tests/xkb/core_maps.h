// The core keysym, modifier and modifier key maps of a keyboard as core clients see them, and
// whether they are what the keyboard's XKB description makes of them.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "core/input/input_device.h"
#include "core/protocol/x_errors.h"
#include "xkb/utils.h"

namespace xkb_test {

struct CoreMaps {
    int minKeyCode = 0;
    int maxKeyCode = 0;
    int width = 0;
    std::vector<std::uint32_t> keysyms;
    std::vector<std::uint8_t> modifierMap;
    std::vector<std::uint8_t> modifierKeyMap;
    bool operator==(const CoreMaps &) const = default;
};

inline void PrintTo(const CoreMaps &m, std::ostream *out) {
    *out << "keys " << m.minKeyCode << ".." << m.maxKeyCode << " of width " << m.width << ", "
         << m.modifierKeyMap.size() / 8 << " keys per modifier";
}

inline CoreMaps CoreMapsOf(const InputDevice *keyboard) {
    const KeyClassRec *k = keyboard->key;
    const KeySymsRec &syms = k->curKeySyms;
    CoreMaps m;
    m.minKeyCode = syms.minKeyCode;
    m.maxKeyCode = syms.maxKeyCode;
    m.width = syms.mapWidth;
    if (syms.map != nullptr) {
        m.keysyms.assign(syms.map,
                         syms.map + (syms.maxKeyCode - syms.minKeyCode + 1) * syms.mapWidth);
    }
    m.modifierMap.assign(k->modifierMap, k->modifierMap + sizeof k->modifierMap);
    if (k->modifierKeyMap != nullptr) {
        m.modifierKeyMap.assign(k->modifierKeyMap, k->modifierKeyMap + 8 * k->maxKeysPerModifier);
    }
    return m;
}

// Rebuilding the core maps from the description (with the allocator working) changes nothing.
inline ::testing::AssertionResult CoreFollowsTheDescription(InputDevice *keyboard) {
    const CoreMaps now = CoreMapsOf(keyboard);
    if (UpdateCore(keyboard, false) != Success) {
        return ::testing::AssertionFailure() << "the core maps cannot be rebuilt";
    }
    if (CoreMapsOf(keyboard) != now) {
        return ::testing::AssertionFailure() << "the core maps lag behind the description";
    }
    return ::testing::AssertionSuccess();
}

} // namespace xkb_test
