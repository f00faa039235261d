// Key messages without a keymap file: the virtual key (adjusted for the left and right
// variants) is the key number. Also the policies both translators share: Alt and F10 to X or
// to Windows, NumLock, and the re-synchronisation of keys on activation.
#pragma once

#include <cstdint>

#include <windows.h>

// Pseudo virtual keys.
constexpr int VK_PSEUDO_RSHIFT = 5;
constexpr int VK_PSEUDO_RCONTROL = 6;
constexpr int VK_PSEUDO_RALT = 7;
constexpr int VK_PSEUDO_LALT = 10;
constexpr int VK_PSEUDO_KPENTER = 14;

LRESULT KeyMessage(HWND hwnd, UINT message, WPARAM virtualKey, LPARAM lParam);
void LegacyKeyMessage(UINT message, int virtualKey, LPARAM lParam);
[[nodiscard]] int AdjustVirtualKey(int virtualKey, LPARAM lParam);
// True when the message is swallowed; may replace the virtual key.
bool FilterKeyCombo(UINT message, int *virtualKey);
// A lock key's second press and first release stand for one held key to the core; the
// keyboard extension locks and unlocks itself, so with it every press and release goes on.
// False when the press or release of the key (with its modifiers) is not passed on.
bool PassLockKey(std::uint8_t modifiers, int key, bool press);
void SetNumLockState(bool on);
void ApplyNumLockPolicy();
void NumLockOnActivation(bool activating);
void ResyncKeys();
// Sends a key event (key number plus the key-code offset) through QueueDeviceEvent.
void SendKeyEvent(int keyNumber, bool press, DWORD time);
