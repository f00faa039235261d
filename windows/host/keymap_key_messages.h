// Key messages through the keymap file: the scan code says which key was struck, the held
// modifiers choose the level, and the entry's kind says what X gets.
#pragma once

#include <cstdint>

#include <windows.h>

struct KeymapEntry;

LRESULT KeymapFileKeyMessage(HWND hwnd, UINT message, int virtualKey, LPARAM lParam);
void SendKeymapEntryEvent(UINT message, int virtualKey, LPARAM lParam, const KeymapEntry &entry);
void InjectKeySequence(const std::uint8_t *bytes, std::size_t length);
// Before every mouse message: sends the withheld modifier presses and ends a dead key.
void FlushPendingKeymapPresses();
// Forgets the translator's state.
void ResetKeymapTranslator();
