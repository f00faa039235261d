#include "windows/host/scan_codes.h"

#include <windows.h>

#include "windows/host/key_messages.h"

namespace {

constexpr int kPauseKeyCode = 110;
constexpr int kNumLockKeyCode = 77;
constexpr int kPauseVirtualKey = 0x13;
constexpr int kF1 = 0x70;
constexpr int kF13 = 0x7C;
constexpr int kF16 = 0x7F;

struct ExtendedKey {
    int scan;
    int keyCode;
};

// The extended keys whose key code is not 0x80 + scan code.
const ExtendedKey kExtendedKeys[] = {
    {0x1C, 108}, // keypad Enter
    {0x1D, 109}, // right Control
    {0x35, 112}, // keypad divide
    {0x37, 111}, // Print Screen
    {0x38, 113}, // right Alt
    {0x45, 77 }, // NumLock
    {0x46, 114}, // Break
    {0x47, 97 }, // Home
    {0x48, 98 }, // Up
    {0x49, 99 }, // Page Up
    {0x4B, 100}, // Left
    {0x4D, 102}, // Right
    {0x4F, 103}, // End
    {0x50, 104}, // Down
    {0x51, 105}, // Page Down
    {0x52, 106}, // Insert
    {0x53, 107}, // Delete
    {0x5B, 115}, // left Windows key
    {0x5C, 116}, // right Windows key
    {0x5D, 117}, // Menu
};

// Plain keys up to this scan code (F12) have the code scan code + 8; the codes above belong to
// the extended keys.
constexpr int kLastPlainScan = 0x58;

// The plain keys beyond F12 that keyboards have.
const ExtendedKey kHighPlainKeys[] = {
    {0x59, 126}, // keypad =
    {0x64, 118}, // F13
    {0x65, 119}, // F14
    {0x66, 120}, // F15
    {0x67, 121}, // F16
    {0x68, 122}, // F17
    {0x70, 208}, // Hiragana/Katakana
    {0x73, 211}, // the Japanese backslash (Ro)
    {0x79, 129}, // Henkan
    {0x7B, 131}, // Muhenkan
    {0x7D, 133}, // Yen
};

struct VirtualKeyScan {
    int virtualKey;
    int scanIndex;
};

// Virtual keys on a US keyboard (letters and digits below).
const VirtualKeyScan kVirtualKeys[] = {
    {VK_PSEUDO_RSHIFT, 0x36},
    {VK_PSEUDO_RCONTROL, 0x9D},
    {VK_PSEUDO_RALT, 0xB8},
    {VK_PSEUDO_LALT, 0x38},
    {VK_PSEUDO_KPENTER, 0x9C},
    {VK_BACK, 0x0E},
    {VK_TAB, 0x0F},
    {0x0C, 0x4C}, // Clear
    {VK_RETURN, 0x1C},
    {VK_SHIFT, 0x2A},
    {VK_CONTROL, 0x1D},
    {VK_CAPITAL, 0x3A},
    {VK_ESCAPE, 0x01},
    {VK_SPACE, 0x39},
    {0x21, 0xC9}, // Page Up
    {0x22, 0xD1}, // Page Down
    {0x23, 0xCF}, // End
    {0x24, 0xC7}, // Home
    {0x25, 0xCB}, // Left
    {0x26, 0xC8}, // Up
    {0x27, 0xCD}, // Right
    {0x28, 0xD0}, // Down
    {VK_SNAPSHOT, 0xB7},
    {0x2D, 0xD2}, // Insert
    {0x2E, 0xD3}, // Delete
    {0x5B, 0xDB}, // left Windows key
    {0x5C, 0xDC}, // right Windows key
    {0x5D, 0xDD}, // Menu
    {VK_NUMPAD0, 0x52},
    {VK_NUMPAD0 + 1, 0x4F},
    {VK_NUMPAD0 + 2, 0x50},
    {VK_NUMPAD0 + 3, 0x51},
    {VK_NUMPAD0 + 4, 0x4B},
    {VK_NUMPAD0 + 5, 0x4C},
    {VK_NUMPAD0 + 6, 0x4D},
    {VK_NUMPAD0 + 7, 0x47},
    {VK_NUMPAD0 + 8, 0x48},
    {VK_NUMPAD9, 0x49},
    {VK_MULTIPLY, 0x37},
    {VK_ADD, 0x4E},
    {0x6C, 0x53}, // keypad separator
    {VK_SUBTRACT, 0x4A},
    {VK_DECIMAL, 0x53},
    {VK_DIVIDE, 0xB5},
    {0x7A, 0x57}, // F11
    {0x7B, 0x58}, // F12
    {0x91, 0x46}, // Scroll Lock
    {0xBA, 0x27}, // ;
    {0xBB, 0x0D}, // =
    {0xBC, 0x33}, // ,
    {0xBD, 0x0C}, // -
    {0xBE, 0x34}, // .
    {0xBF, 0x35}, // /
    {0xC0, 0x29}, // `
    {0xDB, 0x1A}, // [
    {0xDC, 0x2B}, // backslash
    {0xDD, 0x1B}, // ]
    {0xDE, 0x28}, // '
    {0xE2, 0x56}, // the key between left Shift and Z
};

// The letters A to Z on a US keyboard.
const unsigned char kLetterScans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                        0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                        0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

} // namespace

int ScanIndexKeyCode(int scanIndex) {
    const int scan = scanIndex & 0x7F;
    if (scan == 0 || scanIndex < 0 || scanIndex > 0xFF) {
        return 0;
    }
    if ((scanIndex & 0x80) == 0) {
        if (scan <= kLastPlainScan) {
            return scan + 8;
        }
        for (const ExtendedKey &key : kHighPlainKeys) {
            if (key.scan == scan) {
                return key.keyCode;
            }
        }
        return 0;
    }
    for (const ExtendedKey &key : kExtendedKeys) {
        if (key.scan == scan) {
            return key.keyCode;
        }
    }
    return 0x80 + scan;
}

int MessageScanIndex(long long lParam) {
    return static_cast<int>(((lParam >> 16) & 0x7F) | ((lParam & (1LL << 24)) != 0 ? 0x80 : 0));
}

int VirtualKeyScanIndex(int virtualKey) {
    if (virtualKey >= 'A' && virtualKey <= 'Z') {
        return kLetterScans[virtualKey - 'A'];
    }
    if (virtualKey >= '1' && virtualKey <= '9') {
        return 0x02 + (virtualKey - '1');
    }
    if (virtualKey == '0') {
        return 0x0B;
    }
    if (virtualKey >= kF1 && virtualKey <= VK_F10) {
        return 0x3B + (virtualKey - kF1);
    }
    if (virtualKey >= kF13 && virtualKey <= kF16) {
        return 0x64 + (virtualKey - kF13);
    }
    for (const VirtualKeyScan &key : kVirtualKeys) {
        if (key.virtualKey == virtualKey) {
            return key.scanIndex;
        }
    }
    return 0;
}

int MessageKeyCode(int virtualKey, long long lParam) {
    if (virtualKey == kPauseVirtualKey) {
        return kPauseKeyCode;
    }
    if (virtualKey == VK_NUMLOCK) {
        return kNumLockKeyCode;
    }
    const int fromScan = ScanIndexKeyCode(MessageScanIndex(lParam));
    return fromScan != 0 ? fromScan : ScanIndexKeyCode(VirtualKeyScanIndex(virtualKey));
}
