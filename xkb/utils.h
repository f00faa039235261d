// Utilities of the keyboard extension: device lookup by XKB device specifier, virtual
// modifiers, the derived keyboard state and group wrapping, enabled controls, and the
// conversions between the XKB description and the core keysym and modifier maps.
#pragma once

#include <cstdint>

#include "core/client.h"
#include "core/input/input_device.h"
#include "xkb/input/changes.h"
#include "xkb/keymap/device.h"
#include "xkb/keymap/keyboard.h"

constexpr unsigned XKB_USE_CORE_PTR = 0x200;
// Error details of the lookups.
constexpr int XKB_NO_SUCH_DEVICE = 255;
constexpr int XKB_DEVICE_LACKS_CLASS = 254;

// XkbApplyStateChanges' which bits.
constexpr unsigned XKB_UPDATE_STATE = 0x04;
constexpr unsigned XKB_UPDATE_INDICATOR_STATE = 0x10;

[[nodiscard]] InputDevice *XkbLookupDevice(int spec, int *errorDetail);
[[nodiscard]] InputDevice *XkbLookupKeyboard(int spec, int *errorDetail);
[[nodiscard]] InputDevice *XkbLookupBellDevice(int spec, int *errorDetail);
[[nodiscard]] InputDevice *XkbLookupLedDevice(int spec, int *errorDetail);

[[nodiscard]] std::uint8_t XkbMaskForVirtualMods(const XkbKeyboard *d, unsigned vmods);
[[nodiscard]] bool XkbRealModsForVirtual(const XkbKeyboard *d, unsigned vmods,
                                         std::uint8_t *realMods);
void XkbResolveActionModifiers(const XkbKeyboard *d, XkbAction *action, std::uint8_t keyMods);

void XkbComputeEffectiveState(XkbDeviceInfo *info);
// The group brought into range by the controls' wrap rule; a keyboard with no groups counts
// as having one.
[[nodiscard]] int XkbAdjustGroup(int group, const XkbControls *controls);
[[nodiscard]] unsigned XkbStateChangeMask(const XkbState *oldState, const XkbState *newState);
void XkbApplyStateChanges(XkbDeviceInfo *info, unsigned which, XkbChangeSet *changes,
                          const XkbEventCause *cause);
bool XkbChangeEnabledControls(XkbDeviceInfo *info, std::uint32_t change, std::uint32_t values,
                              XkbChangeSet *changes, const XkbEventCause *cause);

// Key types and symbols for one key's core keysyms (W of them): out receives the symbols of
// up to 4 groups with a group stride of at least 2 (at most XKB_MAX_KEY_SYMS entries), types
// the four type indices (the protected ones are read). The number of groups.
[[nodiscard]] int XkbTypesForCoreSymbols(const XkbKeyboard *d, int W, const std::uint32_t *core,
                                         unsigned protectedGroups, int *types, std::uint32_t *out);
[[nodiscard]] int XkbSetKeyTypes(XkbKeyboard *d, int key, int G, unsigned groups,
                                 const int *newTypes, XkbMapChanges *changes);
void XkbKeyTypesFromCore(InputDevice *device, int first, int count, XkbChangeSet *changes);
bool XkbApplyCompatToKey(XkbKeyboard *d, int key, XkbChangeSet *changes);
void XkbApplyCompatToKeys(XkbKeyboard *d, int first, int count, XkbChangeSet *changes);
// Binds each virtual modifier that some key's virtual-modifier map names to the real modifiers
// of those keys (the others keep their binding); returns the virtual modifiers whose binding
// changed and adds them to changes (when given).
unsigned XkbBindVirtualModsFromKeys(XkbKeyboard *d, XkbMapChanges *changes);
// A keymap that was read whole (by name): the compatibility map applied to every key, the
// virtual modifiers bound from the keys, and every type, action, control, indicator and group
// mask derived from those bindings.
void XkbBindLoadedKeymap(XkbKeyboard *d);
void XkbUpdateKeyActions(InputDevice *device, int first, int count, XkbChangeSet *changes,
                         unsigned *check, const XkbEventCause *cause);
void XkbUpdateTypeVirtualMods(XkbKeyboard *d, XkbKeyType *type, unsigned changed,
                              XkbChangeSet *changes);
bool XkbApplyVirtualModChanges(XkbKeyboard *d, unsigned changed, XkbChangeSet *changes);

// The number of groups of the key that has the most (0 without key symbols): the keyboard's
// number of groups.
[[nodiscard]] int XkbWidestKeyGroups(const XkbKeyboard *d);

// Rebuilds the core keysym map, modifier map and modifier key map of the device from its
// description; resize takes the description's key range. Everything is allocated before
// anything changes: BadAlloc leaves the old core maps, Success otherwise.
[[nodiscard]] int UpdateCore(InputDevice *device, bool resize);

// The core maps UpdateCore makes, built but not yet the device's. A request that changes the
// description builds them from the description it is about to install, so that running out of
// memory refuses the whole request instead of leaving the core maps behind the new keyboard.
struct XkbCoreMaps {
    bool ready = false; // false: the device has nothing to rebuild
    std::uint32_t *map = nullptr;
    int width = 0;
    std::uint8_t minKeyCode = 0;
    std::uint8_t maxKeyCode = 0;
    std::uint8_t modifierMap[256] = {};
    std::uint8_t *modifierKeyMap = nullptr;
    std::uint8_t maxKeysPerModifier = 0;
};
// Builds the device's core maps from d (the device's description, or one about to become
// it); reads the device's present core maps, changes nothing. BadAlloc or Success.
[[nodiscard]] int XkbPrepareCore(const InputDevice *device, const XkbKeyboard *d, bool resize,
                                 XkbCoreMaps *out);
// Makes prepared maps the device's, freeing the old ones; allocates nothing. The device's
// core maps must not have changed since the maps were prepared.
void XkbInstallCore(InputDevice *device, XkbCoreMaps *maps);
// Frees prepared maps that were not installed.
void XkbReleaseCore(XkbCoreMaps *maps);

// Hooks of the core keyboard requests (called only while XKB is on).
void XkbApplyCoreMappingChange(InputDevice *device, int request, int first, int count,
                               ClientPtr client);
void XkbApplyCoreAutoRepeat(InputDevice *device, int key, bool on);
void XkbMarkExplicitAutoRepeat(InputDevice *device, int key);

void XkbConvertKeysymCase(std::uint32_t sym, std::uint32_t *lower, std::uint32_t *upper);
