#include "windows/host/keymap_key_messages.h"

#include <cstring>
#include <vector>

#include "windows/host/key_messages.h"
#include "windows/host/keyboard_device.h"
#include "xkb/init.h"

namespace {

constexpr std::size_t MaxPending = 4;

struct PendingPress {
    KeymapEntry entry;
    UINT message;
    LPARAM lParam;
    int virtualKey;
};

struct KeymapTranslator {
    std::uint8_t modifierState;
    int deadState; // 0 none, 1 dead key held, 2 a key struck under it is withheld
    int deadKey;
    std::vector<PendingPress> pending;
    std::uint8_t sequence[KmpMaxSequence];
    std::size_t sequenceLength;
    int keypadShift; // 0, 1 Shift press sent, 2 Shift release due
};

KeymapTranslator translator;

// Modifier number (1 Shift ... 8 Mod5) to the translator's state bit.
std::uint8_t ModifierBit(int modifier) {
    switch (modifier) {
    case 1:
        return 0x01;
    case 4:
        return 0x02;
    case 3:
        return 0x04;
    case 5:
        return 0x08;
    case 6:
        return 0x10;
    case 7:
        return 0x20;
    case 8:
        return 0x40;
    default:
        return 0;
    }
}

bool IsPress(UINT message) {
    return message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
}

void ReplayPending() {
    for (const PendingPress &press : translator.pending) {
        SendKeymapEntryEvent(press.message, press.virtualKey, press.lParam, press.entry);
    }
    translator.pending.clear();
}

void Reset() {
    translator.deadState = 0;
    translator.pending.clear();
    translator.modifierState = 0;
    translator.deadKey = 0;
}

void SendEntryKey(const KeymapEntry &entry, bool press) {
    SendKeyEvent(entry.key, press, static_cast<DWORD>(GetMessageTime()));
}

// A synthesised key: virtual key 0.
void SendSynthesised(const KeymapEntry &entry, UINT message) {
    SendKeymapEntryEvent(message, 0, static_cast<LPARAM>(entry.key) * 0x10000 + 1, entry);
}

bool AutoRepeatOn(int keyCode) {
    const KeyboardControl &control = keyboardTranslation.control;
    return control.autoRepeat && keyCode >= 0 && keyCode < 256 &&
           (control.autoRepeats[keyCode >> 3] & (1u << (keyCode & 7))) != 0;
}

void TypeWaitingSequence() {
    if (translator.sequenceLength != 0 && translator.modifierState == 0) {
        const std::size_t length = translator.sequenceLength;
        translator.sequenceLength = 0;
        InjectKeySequence(translator.sequence, length);
    }
}

} // namespace

void ResetKeymapTranslator() {
    translator = KeymapTranslator{};
}

void FlushPendingKeymapPresses() {
    if (!keyboardTranslation.keymapFileLoaded || translator.pending.empty()) {
        return;
    }
    ReplayPending();
    translator.deadState = 0;
    translator.deadKey = 0;
}

void SendKeymapEntryEvent(UINT message, int virtualKey, LPARAM lParam, const KeymapEntry &entry) {
    KeyboardTranslation &kt = keyboardTranslation;
    const bool press = IsPress(message);
    if (virtualKey != 0 && kt.numLockPolicy < 3) {
        if (message == WM_KEYDOWN && virtualKey == VK_NUMLOCK &&
            (kt.numLockPolicy == 1 || kt.numLockPolicy == 2)) {
            ApplyNumLockPolicy();
        }
        BYTE state[256];
        (void)GetKeyboardState(state);
        if (kt.shiftEntryPresent && state[VK_NUMLOCK] != 0 &&
            ((virtualKey >= 0x60 && virtualKey <= 0x69) || virtualKey == 0x6E)) {
            if (message == WM_KEYDOWN) {
                translator.keypadShift = 1;
            } else if (message == WM_KEYUP) {
                translator.keypadShift = 2;
            }
        }
    }
    if (virtualKey == VK_CONTROL && kt.nonUS) {
        MSG next;
        const UINT first = message == WM_KEYDOWN ? WM_KEYDOWN : WM_SYSKEYDOWN;
        const UINT last = message == WM_KEYDOWN ? WM_KEYUP : WM_SYSKEYUP;
        if (PeekMessageA(&next, nullptr, first, last, PM_NOREMOVE) != FALSE &&
            next.wParam == VK_MENU && (next.lParam & (LPARAM{1} << 24)) != 0) {
            return;
        }
    }
    const int code = KeyCodeOfKey(entry.key);
    const std::uint8_t modifiers = ModifiersOfKeyCode(code);
    if (!PassLockKey(modifiers, entry.key, press)) {
        return;
    }
    if (virtualKey != 0 && translator.keypadShift == 1) {
        translator.keypadShift = 0;
        SendSynthesised(kt.shiftEntry, WM_KEYDOWN);
        translator.keypadShift = 1;
    }
    if (entry.modifier == 2) {
        if (!press) {
            kt.keyDown[entry.key] ^= 0x80;
        }
    } else if (press) {
        kt.keyDown[entry.key] |= 0x80;
    } else {
        kt.keyDown[entry.key] = 0;
    }
    if (press) {
        if (AutoRepeatOn(code)) {
            const int repeat = static_cast<int>(lParam & 0xFFFF);
            for (int i = 0; i < repeat; ++i) {
                SendEntryKey(entry, true);
            }
        } else if ((lParam & (LPARAM{1} << 30)) == 0) {
            SendEntryKey(entry, true);
        }
    } else {
        SendEntryKey(entry, false);
    }
    if (virtualKey != 0 && translator.keypadShift == 2) {
        translator.keypadShift = 0;
        SendSynthesised(kt.shiftEntry, WM_KEYUP);
    }
}

void InjectKeySequence(const std::uint8_t *bytes, std::size_t length) {
    const KeyboardTranslation &kt = keyboardTranslation;
    bool shiftHeld = false;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t key = bytes[i];
        if (key == 0) {
            if (kt.shiftEntryPresent) {
                SendSynthesised(kt.shiftEntry, WM_KEYDOWN);
                shiftHeld = true;
                if (i + 1 == length) {
                    SendSynthesised(kt.shiftEntry, WM_KEYUP);
                    shiftHeld = false;
                }
            }
            continue;
        }
        if (const KeymapEntry *entry = FindKeymapEntry(kt.keymap, key, 0)) {
            SendSynthesised(*entry, WM_KEYDOWN);
            SendSynthesised(*entry, WM_KEYUP);
        }
        if (shiftHeld) {
            SendSynthesised(kt.shiftEntry, WM_KEYUP);
            shiftHeld = false;
        }
    }
}

LRESULT KeymapFileKeyMessage(HWND hwnd, UINT message, int virtualKey, LPARAM lParam) {
    KeyboardTranslation &kt = keyboardTranslation;
    const KeymapFile &keymap = kt.keymap;
    int scanIndex = static_cast<int>((lParam >> 16) & 0xFF);
    if ((lParam & (LPARAM{1} << 24)) != 0) {
        scanIndex |= 0x80;
    }
    if (virtualKey == VK_SNAPSHOT) {
        scanIndex = 0x54;
    }
    const int keyNumber = kt.scanToKey[scanIndex & 0xFF];
    if (keyNumber == 0) {
        return 0;
    }
    const LPARAM working = (lParam & ~(LPARAM{0x1FF} << 16)) | (static_cast<LPARAM>(keyNumber) << 16);
    const int code = KeyCodeOfKey(keyNumber);
    const std::uint8_t m = ModifiersOfKeyCode(code);
    std::uint8_t own = 0;
    own |= (m & ModShift) != 0 ? 0x01 : 0;
    own |= (m & ModControl) != 0 ? 0x04 : 0;
    own |= (m & ModMod1) != 0 ? 0x02 : 0;
    std::uint8_t baseLevel = translator.modifierState;
    const std::uint8_t clear[8] = {0x01, 0, 0x04, 0x02, 0x08, 0x10, 0x20, 0x40};
    for (int bit = 0; bit < 8; ++bit) {
        if ((m & (1 << bit)) != 0) {
            baseLevel &= static_cast<std::uint8_t>(~clear[bit]);
        }
    }
    int adjusted = virtualKey;
    int modifierNumber = 0;
    if (virtualKey == VK_SHIFT) {
        adjusted = ((lParam >> 16) & 0xFF) == 0x36 ? VK_RSHIFT : virtualKey;
        modifierNumber = 1;
    } else if (virtualKey == VK_CONTROL) {
        adjusted = scanIndex >= 0x80 ? VK_RCONTROL : virtualKey;
        modifierNumber = 3;
    } else if (virtualKey == VK_MENU || virtualKey == VK_LMENU) {
        adjusted = scanIndex >= 0x80 ? VK_PSEUDO_RALT : VK_PSEUDO_LALT;
        modifierNumber = 4;
    }
    const KeymapEntry *chosen = nullptr;
    KeymapEntry modified{};
    if ((virtualKey == VK_SHIFT || virtualKey == VK_CONTROL || virtualKey == VK_MENU) &&
        own != 0 && (translator.modifierState & ~own) == 0) {
        if (const KeymapEntry *found = FindKeymapEntry(keymap, keyNumber, own)) {
            modified = *found;
            modified.modifier = static_cast<std::uint8_t>(modifierNumber);
            chosen = &modified;
        }
    }
    if (chosen == nullptr) {
        KeymapEntry probe{};
        probe.key = static_cast<std::uint8_t>(keyNumber);
        probe.level = baseLevel;
        const KeymapEntry *composed = &probe;
        int unused = 0;
        if (translator.deadKey != 0 &&
            LookupComposedEntry(keymap, &composed, translator.deadKey, false, &unused)) {
            chosen = composed;
        } else if (const KeymapEntry *found = FindKeymapEntry(keymap, keyNumber, baseLevel)) {
            chosen = found;
        } else {
            const KeymapEntry *plain = FindKeymapEntry(keymap, keyNumber, 0);
            if (plain == nullptr) {
                return 0;
            }
            if (plain->modifier != 0 || (baseLevel & 0x01) == 0) {
                chosen = plain;
            } else {
                chosen = FindKeymapEntry(keymap, keyNumber, 1);
                if (chosen == nullptr) {
                    return 0;
                }
            }
        }
    }
    const KeymapEntry entry = *chosen;
    const std::uint8_t bit = ModifierBit(entry.modifier);
    if (IsPress(message)) {
        translator.modifierState |= bit;
    } else {
        translator.modifierState &= static_cast<std::uint8_t>(~bit);
    }
    switch (entry.kind) {
    case KmpString:
        if (IsPress(message)) {
            ReplayPending();
            const std::size_t length = std::min<std::size_t>(entry.text.size(), KmpMaxSequence);
            std::memcpy(translator.sequence, entry.text.data(), length);
            translator.sequenceLength = length;
            TypeWaitingSequence();
        }
        return 0;
    case KmpWindows:
        translator.modifierState = 0;
        return DefWindowProcA(hwnd, message, static_cast<WPARAM>(virtualKey), lParam);
    case KmpDead:
        if (IsPress(message)) {
            translator.deadState = 1;
            translator.deadKey = keyNumber;
            translator.pending.clear();
        } else {
            translator.deadState = 0;
            translator.deadKey = 0;
        }
        return 0;
    case KmpNumLockOff:
        kt.numLockPolicy = 3;
        SendKeymapEntryEvent(message, adjusted, working, entry);
        return 0;
    case KmpDirect:
        SendKeymapEntryEvent(message, adjusted, working, entry);
        return 0;
    default:
        break;
    }
    if (IsPress(message)) {
        if (translator.deadState == 1) {
            translator.deadState = 2;
        } else if (entry.keysym >= 0xFFE1 && entry.keysym <= 0xFFEE) {
            if ((lParam & (LPARAM{1} << 30)) == 0) {
                if (translator.pending.size() == MaxPending) {
                    // No room for a fifth withheld modifier: the oldest goes to X now.
                    const PendingPress oldest = translator.pending.front();
                    translator.pending.erase(translator.pending.begin());
                    SendKeymapEntryEvent(oldest.message, oldest.virtualKey, oldest.lParam,
                                         oldest.entry);
                }
                translator.pending.push_back(PendingPress{entry, WM_KEYDOWN, working, adjusted});
            }
        } else {
            for (const PendingPress &press : translator.pending) {
                const KeymapEntry *found =
                    FindKeymapEntry(keymap, press.entry.key, translator.modifierState);
                if (found != nullptr && found->kind == KmpDead) {
                    translator.deadState = 2;
                }
            }
            if (translator.deadState != 2) {
                ReplayPending();
            }
            translator.pending.clear();
            if (translator.deadState != 2) {
                SendKeymapEntryEvent(WM_KEYDOWN, adjusted, working, entry);
            }
        }
    } else if (message == WM_KEYUP || message == WM_SYSKEYUP) {
        if (translator.deadState == 2) {
            if (virtualKey == VK_ESCAPE || virtualKey == VK_RETURN) {
                Reset();
                return 0;
            }
            KeymapEntry probe = entry;
            const KeymapEntry *composed = &probe;
            int baseKey = 0;
            if (LookupComposedEntry(keymap, &composed, translator.deadKey, true, &baseKey)) {
                KeymapEntry base = entry;
                base.key = static_cast<std::uint8_t>(baseKey);
                base.modifier = 0;
                const LPARAM baseParam =
                    (working & ~(LPARAM{0xFF} << 16)) | (static_cast<LPARAM>(baseKey) << 16);
                SendKeymapEntryEvent(WM_KEYDOWN, 0, baseParam, base);
                SendKeymapEntryEvent(WM_KEYUP, 0, baseParam, base);
            }
        } else {
            if (virtualKey == VK_SNAPSHOT) {
                SendKeymapEntryEvent(WM_KEYDOWN, adjusted, working, entry);
            }
            ReplayPending();
            SendKeymapEntryEvent(WM_KEYUP, adjusted, working, entry);
        }
        Reset();
    }
    TypeWaitingSequence();
    return 0;
}
