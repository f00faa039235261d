// The keyboard layout: the character a key gives with the modifiers held, for TranslateMessage.
// One layout, United States English.
#pragma once

#include <windows.h>

namespace platform {

// The character of the virtual key with Shift, Control and Caps Lock as the key state says
// (GetKeyState: bit 0x80 down, bit 1 toggled); 0 when the key gives none. Alt is not
// consulted: the caller tells WM_SYSCHAR from WM_CHAR. Control with Alt (AltGr) gives none.
[[nodiscard]] char CharacterOfKey(UINT virtualKey, bool shift, bool control, bool capsLock,
                                  bool alt);

} // namespace platform
