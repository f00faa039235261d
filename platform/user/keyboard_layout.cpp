#include "platform/user/keyboard_layout.h"

namespace platform {

namespace {

struct Punctuation {
    int virtualKey;
    char plain;
    char shifted;
    char control; // the control character Control gives, or 0
};

constexpr Punctuation kPunctuation[] = {
    {VK_OEM_1,      ';',  ':', 0   },
    {VK_OEM_PLUS,   '=',  '+', 0   },
    {VK_OEM_COMMA,  ',',  '<', 0   },
    {VK_OEM_MINUS,  '-',  '_', 0   },
    {VK_OEM_PERIOD, '.',  '>', 0   },
    {VK_OEM_2,      '/',  '?', 0   },
    {VK_OEM_3,      '`',  '~', 0   },
    {VK_OEM_4,      '[',  '{', 0x1B},
    {VK_OEM_5,      '\\', '|', 0x1C},
    {VK_OEM_6,      ']',  '}', 0x1D},
    {VK_OEM_7,      '\'', '"', 0   },
};

constexpr char kShiftedDigits[] = ")!@#$%^&*(";

} // namespace

char CharacterOfKey(UINT virtualKey, bool shift, bool control, bool capsLock, bool alt) {
    const int key = static_cast<int>(virtualKey);
    if (control && alt) {
        return 0;
    }
    if (key >= 'A' && key <= 'Z') {
        if (control) {
            return static_cast<char>(key - 'A' + 1);
        }
        return static_cast<char>(shift != capsLock ? key : key - 'A' + 'a');
    }
    if (key >= '0' && key <= '9') {
        if (control) {
            return 0;
        }
        return shift ? kShiftedDigits[key - '0'] : static_cast<char>(key);
    }
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) {
        return control ? 0 : static_cast<char>('0' + key - VK_NUMPAD0);
    }
    switch (key) {
    case VK_SPACE:
        return ' ';
    case VK_BACK:
        return control ? 0x7F : 0x08;
    case VK_TAB:
        return control ? 0 : 0x09;
    case VK_RETURN:
        return control ? 0x0A : 0x0D;
    case VK_ESCAPE:
        return 0x1B;
    case VK_MULTIPLY:
        return control ? 0 : '*';
    case VK_ADD:
        return control ? 0 : '+';
    case VK_SUBTRACT:
        return control ? 0 : '-';
    case VK_DECIMAL:
        return control ? 0 : '.';
    case VK_DIVIDE:
        return control ? 0 : '/';
    default:
        break;
    }
    for (const Punctuation &p : kPunctuation) {
        if (p.virtualKey == key) {
            return control ? p.control : shift ? p.shifted : p.plain;
        }
    }
    return 0;
}

} // namespace platform
