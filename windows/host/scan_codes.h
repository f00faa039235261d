// The key codes of the keyboard extension's key-code scheme: with "+kb" a key message's key
// code comes from the key's scan code (the codes the server's keycodes "qlm" name, the same
// that the system's rules give a pc105 keyboard), so that every keymap a client loads reads
// the keys it names.
#pragma once

// A scan index is the scan code (lParam bits 16-23) with bit 7 set for an extended key (lParam
// bit 24). Its key code: the scan code + 8 for a plain key up to F12 (0x58), the standard code
// of a plain key beyond it or of an extended key, 0x80 + the scan code for other extended
// keys; 0 for scan index 0 or 0x80 and for plain keys beyond F12 without a standard code.
[[nodiscard]] int ScanIndexKeyCode(int scanIndex);
// The scan index of a message's lParam.
[[nodiscard]] int MessageScanIndex(long long lParam);
// The key code of a key message: Pause and NumLock, which share scan code 0x45, by their
// virtual key; the others by their scan code, and a message without one by the scan code that
// the virtual key has on a US keyboard (adjusted virtual keys, the server's pseudo keys
// included). 0 when none is known.
[[nodiscard]] int MessageKeyCode(int adjustedVirtualKey, long long lParam);
// The scan index of an adjusted virtual key on a US keyboard, 0 when it has none.
[[nodiscard]] int VirtualKeyScanIndex(int adjustedVirtualKey);
