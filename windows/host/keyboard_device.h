// The keyboard device: the X keyboard's key codes, key symbols and modifier map from the
// keymap file, a legacy keymap or the built-in keymap; its bell and controls; and the state the
// key-message translators share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include "core/input/input_device.h"
#include "core/input/input_hooks.h"
#include "windows/host/keymap_file.h"

// A legacy key combination: a prefix key with a modifier state makes the follow-up key send
// its replacement.
struct KeyCombination {
    std::uint8_t prefix;
    std::uint8_t modifiers; // 1 Shift, 2 Control, 3 both
    std::uint8_t followUp;
    std::uint8_t replacement;
};

struct KeyboardTranslation {
    InputDevice *device;
    BYTE savedNumLock;
    int altKeys;       // item 5: bit 0 left Alt to X, bit 1 right Alt to X
    int numLockPolicy; // item 90: 0 leave, 1 force on, 2 force off; 3 off after a kind 6 key
    bool f10ToX;       // item 59
    int keyCodeOffset;
    bool nonUS;
    bool keymapFileLoaded;
    KeymapFile keymap;
    std::uint8_t scanToKey[256];
    KeymapEntry shiftEntry;
    bool shiftEntryPresent;
    KeyboardControl control; // as the control procedure stored it
    // With "+kb": the key code of each key number (adjusted virtual key without a keymap
    // file, the file's key number with one), from its scan code; 0 while none is known.
    std::uint8_t keyCodes[256];
    std::vector<KeyCombination> combinations;
    // Shared by the translators.
    bool altState;
    std::uint8_t keyDown[256]; // bit 7 down; lock keys: bit 0 locked
    int lockCount;
    bool prefixActive;
    std::uint8_t activePrefix;
    std::uint8_t activeModifiers;
    bool lastActive;
};
extern KeyboardTranslation keyboardTranslation;

// The modifier bits of the X modifier map.
constexpr std::uint8_t ModShift = 0x01;
constexpr std::uint8_t ModLock = 0x02;
constexpr std::uint8_t ModControl = 0x04;
constexpr std::uint8_t ModMod1 = 0x08;

int WKeyboardDeviceProc(InputDevice *device, int what);

// Builds the key symbols and modifier map from a legacy keymap in buffer (size bytes read):
// true with every count checked against the bytes and the key code range; false when the
// keymap does not fit, and the caller uses the built-in one.
[[nodiscard]] bool ReadLegacyKeymap(const std::uint8_t *buffer, std::size_t size,
                                    KeySymsRec *keySyms, std::vector<std::uint32_t> *symbols,
                                    std::uint8_t *modifierMap,
                                    std::vector<KeyCombination> *combinations, int *offset);
// The built-in keymap in the legacy layout.
[[nodiscard]] std::vector<std::uint8_t> BuiltInKeymap();
// The modifier bits of a key code in the keyboard's modifier map as it is now (clients change
// it with SetModifierMapping and the keyboard extension): 0 for a code outside 0-255 or while
// the generation has no keyboard.
[[nodiscard]] std::uint8_t ModifiersOfKeyCode(int code);
// The X key code of a key number: key number + offset, or with "+kb" the code of its scan
// code (0 when it has none: the key is not sent).
[[nodiscard]] int KeyCodeOfKey(int keyNumber);
// With "+kb" and no keymap file: moves the rows and modifier map entries of a keymap indexed
// by virtual key + offset to the key codes of the virtual keys' scan codes (key codes 8-255).
void RekeyByScanCode(KeySymsRec *keySyms, std::vector<std::uint32_t> *symbols,
                     std::uint8_t *modifierMap, int offset);
// Takes items 5, 90 and 59 as last read and applies the NumLock policy.
void ReadKeyboardSettings();

// Behind the hooks of core/input/input_hooks.h (RegisterHostHooks sets them).
namespace host {
// Whether the key may serve as a modifier (SetModifierMapping): every key may.
[[nodiscard]] bool IsLegalModifier(unsigned keyCode, InputDevice *device);
} // namespace host
