#include "windows/host/key_messages.h"

#include "windows/host/keyboard_device.h"
#include "windows/host/keymap_key_messages.h"
#include "windows/host/pointer_device.h"
#include "windows/host/scan_codes.h"
#include "xkb/init.h"

namespace {

bool IsPress(UINT message) {
    return message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
}

bool AutoRepeatOn(int keyCode) {
    const KeyboardControl &control = keyboardTranslation.control;
    return control.autoRepeat && keyCode >= 0 && keyCode < 256 &&
           (control.autoRepeats[keyCode >> 3] & (1u << (keyCode & 7))) != 0;
}

// Whether the next waiting key message (in the same family) is an extended Alt: the Control
// message Windows sends before AltGr on non-US layouts.
bool AltGrFollows(UINT message) {
    MSG next;
    const UINT first = message == WM_KEYDOWN ? WM_KEYDOWN : WM_SYSKEYDOWN;
    const UINT last = message == WM_KEYDOWN ? WM_KEYUP : WM_SYSKEYUP;
    return PeekMessageA(&next, nullptr, first, last, PM_NOREMOVE) != FALSE &&
           next.wParam == VK_MENU && (next.lParam & (LPARAM{1} << 24)) != 0;
}

} // namespace

void SendKeyEvent(int keyNumber, bool press, DWORD time) {
    const int code = KeyCodeOfKey(keyNumber);
    if (code < 8 || code > 255) {
        return;
    }
    DeviceEvent event{DEVICE_EVENT_KEY | (press ? DEVICE_EVENT_PRESS : 0u),
                      static_cast<unsigned>(code), time, mouseTranslation.lastX,
                      mouseTranslation.lastY};
    QueueDeviceEvent(&event);
}

int AdjustVirtualKey(int virtualKey, LPARAM lParam) {
    const bool extended = (lParam & (LPARAM{1} << 24)) != 0;
    switch (virtualKey) {
    case VK_RETURN:
        return extended ? VK_PSEUDO_KPENTER : virtualKey;
    case VK_SHIFT:
        return ((lParam >> 16) & 0xFF) == 0x36 ? VK_PSEUDO_RSHIFT : virtualKey;
    case VK_CONTROL:
        return extended ? VK_PSEUDO_RCONTROL : virtualKey;
    case VK_MENU:
        return extended ? VK_PSEUDO_RALT : VK_PSEUDO_LALT;
    default:
        return virtualKey;
    }
}

bool FilterKeyCombo(UINT message, int *virtualKey) {
    KeyboardTranslation &kt = keyboardTranslation;
    if ((message != WM_KEYDOWN && message != WM_KEYUP) || *virtualKey == VK_SHIFT ||
        *virtualKey == VK_PSEUDO_RSHIFT || *virtualKey == VK_CONTROL ||
        *virtualKey == VK_PSEUDO_RCONTROL || kt.combinations.empty()) {
        return false;
    }
    // The right-hand keys are the server's pseudo keys, which Windows does not know: they are
    // read from the key-down table.
    std::uint8_t modifiers = 0;
    if ((GetKeyState(VK_SHIFT) & 0x8000) != 0 || (kt.keyDown[VK_PSEUDO_RSHIFT] & 0x80) != 0) {
        modifiers |= 1;
    }
    if ((GetKeyState(VK_CONTROL) & 0x8000) != 0 ||
        (kt.keyDown[VK_PSEUDO_RCONTROL] & 0x80) != 0) {
        modifiers |= 2;
    }
    if (kt.prefixActive) {
        bool replaced = false;
        for (const KeyCombination &combination : kt.combinations) {
            if (combination.prefix == kt.activePrefix &&
                combination.modifiers == kt.activeModifiers &&
                combination.followUp == *virtualKey) {
                *virtualKey = combination.replacement;
                replaced = true;
                break;
            }
        }
        if (message == WM_KEYUP) {
            kt.prefixActive = false;
        }
        return !replaced;
    }
    for (const KeyCombination &combination : kt.combinations) {
        if (combination.prefix == *virtualKey && combination.modifiers == modifiers) {
            if (message == WM_KEYDOWN) {
                kt.prefixActive = true;
                kt.activePrefix = combination.prefix;
                kt.activeModifiers = modifiers;
            }
            return true;
        }
    }
    return false;
}

void LegacyKeyMessage(UINT message, int virtualKey, LPARAM lParam) {
    KeyboardTranslation &kt = keyboardTranslation;
    if (message == WM_KEYDOWN && virtualKey == VK_NUMLOCK &&
        (kt.numLockPolicy == 1 || kt.numLockPolicy == 2)) {
        if (lParam == 0) {
            return;
        }
        ApplyNumLockPolicy();
    }
    const DWORD time = static_cast<DWORD>(GetMessageTime());
    int key = AdjustVirtualKey(virtualKey, lParam);
    if (FilterKeyCombo(message, &key)) {
        return;
    }
    const bool press = IsPress(message);
    if (key == VK_CONTROL && kt.nonUS && AltGrFollows(message)) {
        return;
    }
    if (XkbEnabled) {
        // The key's code comes from its scan code; a message without one (a release the
        // server makes up) keeps the code of the key's press.
        const int fromMessage = MessageKeyCode(key, lParam);
        if (fromMessage >= 8 && fromMessage <= 255 &&
            (press || (lParam & (LPARAM{0x1FF} << 16)) != 0 || kt.keyCodes[key & 0xFF] == 0)) {
            kt.keyCodes[key & 0xFF] = static_cast<std::uint8_t>(fromMessage);
        }
    }
    const int code = KeyCodeOfKey(key);
    const std::uint8_t modifiers = ModifiersOfKeyCode(code);
    if (!PassLockKey(modifiers, key & 0xFF, press)) {
        return;
    }
    if (press) {
        kt.keyDown[key & 0xFF] |= 0x80;
    } else {
        kt.keyDown[key & 0xFF] = 0;
        if (modifiers == ModShift && (key == VK_SHIFT || key == VK_PSEUDO_RSHIFT)) {
            const int other = key == VK_SHIFT ? VK_PSEUDO_RSHIFT : VK_SHIFT;
            if ((kt.keyDown[other] & 0x80) != 0) {
                kt.keyDown[other] = 0;
                SendKeyEvent(other, false, time);
            }
        }
        SendKeyEvent(key, false, time);
        return;
    }
    if (AutoRepeatOn(code)) {
        const int repeat = static_cast<int>(lParam & 0xFFFF);
        for (int i = 0; i < repeat; ++i) {
            SendKeyEvent(key, true, time);
        }
    } else if ((lParam & (LPARAM{1} << 30)) == 0) {
        SendKeyEvent(key, true, time);
    }
}

LRESULT KeyMessage(HWND hwnd, UINT message, WPARAM virtualKey, LPARAM lParam) {
    KeyboardTranslation &kt = keyboardTranslation;
    if (kt.keymapFileLoaded) {
        return KeymapFileKeyMessage(hwnd, message, static_cast<int>(virtualKey), lParam);
    }
    const int key = static_cast<int>(virtualKey);
    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
        LegacyKeyMessage(message, key, lParam);
        return key == VK_F10 ? 0 : DefWindowProcA(hwnd, message, virtualKey, lParam);
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR: {
        if (key == VK_F10) {
            if (kt.f10ToX) {
                if (message != WM_SYSCHAR) {
                    LegacyKeyMessage(message == WM_SYSKEYDOWN ? WM_KEYDOWN : WM_KEYUP, key,
                                     lParam);
                }
                return 0;
            }
            return DefWindowProcA(hwnd, message, virtualKey, lParam);
        }
        if (key == VK_MENU) {
            const bool extended = (lParam & (LPARAM{1} << 24)) != 0;
            if ((extended && (kt.altKeys & 2) == 0) || (!extended && (kt.altKeys & 1) == 0)) {
                kt.altState = false;
                return DefWindowProcA(hwnd, message, virtualKey, lParam);
            }
            kt.altState = true;
        }
        if (!kt.altState) {
            return DefWindowProcA(hwnd, message, virtualKey, lParam);
        }
        if (message == WM_SYSCHAR) {
            return 0;
        }
        const UINT changed = message == WM_SYSKEYDOWN ? WM_KEYDOWN : WM_KEYUP;
        LegacyKeyMessage(changed, key, lParam);
        return DefWindowProcA(hwnd, changed, virtualKey, lParam);
    }
    default:
        return DefWindowProcA(hwnd, message, virtualKey, lParam);
    }
}

namespace {

// Gives NumLock the keyboard-state value (bit 0: on): under Windows NT by a press and release
// of the key when its toggle differs, elsewhere by writing the keyboard state.
void PutNumLock(BYTE value) {
    BYTE state[256];
    (void)GetKeyboardState(state);
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    (void)GetVersionExA(&version);
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        if (((state[VK_NUMLOCK] & 1) != 0) != (value != 0)) {
            keybd_event(VK_NUMLOCK, 0x45, KEYEVENTF_EXTENDEDKEY, 0);
            keybd_event(VK_NUMLOCK, 0x45, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
        }
    } else {
        state[VK_NUMLOCK] = value;
        (void)SetKeyboardState(state);
    }
}

} // namespace

bool PassLockKey(std::uint8_t modifiers, int key, bool press) {
    KeyboardTranslation &kt = keyboardTranslation;
    if (modifiers != ModLock || XkbEnabled) {
        return true;
    }
    if (press) {
        ++kt.lockCount;
        kt.keyDown[key] = 1;
        return kt.lockCount < 2;
    }
    if (kt.lockCount < 2) {
        return false;
    }
    kt.lockCount = 0;
    return true;
}

void SetNumLockState(bool on) {
    PutNumLock(on ? 1 : 0);
}

void ApplyNumLockPolicy() {
    const int policy = keyboardTranslation.numLockPolicy;
    if (policy == 1 || policy == 2) {
        SetNumLockState(policy == 1);
    }
}

void NumLockOnActivation(bool activating) {
    KeyboardTranslation &kt = keyboardTranslation;
    if (activating && !kt.lastActive) {
        BYTE state[256];
        (void)GetKeyboardState(state);
        kt.savedNumLock = state[VK_NUMLOCK];
        ApplyNumLockPolicy();
    } else if (!activating && kt.lastActive) {
        PutNumLock(kt.savedNumLock);
    }
    kt.lastActive = activating;
}

void ResyncKeys() {
    KeyboardTranslation &kt = keyboardTranslation;
    for (int key = 5; key <= 246; ++key) {
        const int code = key + kt.keyCodeOffset;
        if (code > 255 || ModifiersOfKeyCode(code) != ModLock || XkbEnabled) {
            continue;
        }
        const bool toggled = (GetKeyState(key) & 1) != 0;
        if (toggled != ((kt.keyDown[key] & 1) != 0)) {
            if ((kt.keyDown[key] & 1) == 0) {
                kt.lockCount = 0;
                LegacyKeyMessage(WM_KEYDOWN, key, 1 | (0x3A << 16));
            } else {
                kt.lockCount = 2;
                LegacyKeyMessage(WM_KEYUP, key,
                                 1 | (0x3A << 16) | (LPARAM{1} << 30) | (LPARAM{1} << 31));
            }
        }
    }
    for (int key = 5; key <= 246; ++key) {
        if ((kt.keyDown[key] & 0x80) == 0) {
            continue;
        }
        LPARAM lParam = 0;
        switch (key) {
        case VK_PSEUDO_RSHIFT:
            lParam = 0x2A;
            break;
        case VK_PSEUDO_RCONTROL:
        case VK_PSEUDO_RALT:
            lParam = 1;
            break;
        case VK_SHIFT:
            lParam = 0x36;
            break;
        default:
            break;
        }
        LegacyKeyMessage(WM_KEYUP, key, lParam);
    }
}
