#include "windows/host/keyboard_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include <qlmcfg.h>

#include "core/protocol/x_errors.h"
#include "os/connection.h"
#include "os/log.h"
#include "windows/host/key_messages.h"
#include "windows/host/pointer_device.h"
#include "windows/host/scan_codes.h"
#include "windows/host/startup.h"
#include "xkb/init.h"
#include "xkb/keymap/device.h"

KeyboardTranslation keyboardTranslation;

namespace {

constexpr char KeymapFileName[] = "pondfire.kmp";

struct BuiltInRow {
    int virtualKey;
    std::uint32_t plain;
    std::uint32_t shifted;
};

// The built-in keymap's key symbols by Windows virtual key (key code = virtual key + 8).
const BuiltInRow BuiltInRows[] = {
    {5, 0xffe2, 0xffe2},   {6, 0xffe4, 0xffe4},   {7, 0xffea, 0xffea},   {10, 0xffe9, 0xffe9},
    {8, 0xff08, 0xff08},   {9, 0xff09, 0xff09},   {12, 0xff0b, 0xff0b},  {13, 0xff0d, 0xff0d},
    {16, 0xffe1, 0xffe1},  {17, 0xffe3, 0xffe3},  {18, 0xff67, 0xff67},  {19, 0xff13, 0xff13},
    {20, 0xffe5, 0xffe5},  {27, 0xff1b, 0xff1b},  {32, 0x20, 0x20},      {33, 0xff55, 0xff55},
    {34, 0xff56, 0xff56},  {35, 0xff57, 0xff57},  {36, 0xff50, 0xff50},  {37, 0xff51, 0xff51},
    {38, 0xff52, 0xff52},  {39, 0xff53, 0xff53},  {40, 0xff54, 0xff54},  {41, 0xff60, 0xff60},
    {42, 0xff61, 0xff61},  {43, 0xff62, 0xff62},  {45, 0xff63, 0xff63},  {46, 0xffff, 0xffff},
    {47, 0xff6a, 0xff6a},  {48, 0x30, 0x29},      {49, 0x31, 0x21},      {50, 0x32, 0x40},
    {51, 0x33, 0x23},      {52, 0x34, 0x24},      {53, 0x35, 0x25},      {54, 0x36, 0x5e},
    {55, 0x37, 0x26},      {56, 0x38, 0x2a},      {57, 0x39, 0x28},      {106, 0xffaa, 0xffaa},
    {107, 0xffab, 0xffab}, {108, 0xffac, 0xffac}, {109, 0xffad, 0xffad}, {110, 0xffae, 0xffae},
    {111, 0xffaf, 0xffaf}, {144, 0xff7f, 0xff7f}, {145, 0xff14, 0xff14}, {186, 0x3b, 0x3a},
    {187, 0x3d, 0x2b},     {188, 0x2c, 0x3c},     {189, 0x2d, 0x5f},     {190, 0x2e, 0x3e},
    {191, 0x2f, 0x3f},     {192, 0x60, 0x7e},     {219, 0x5b, 0x7b},     {220, 0x5c, 0x7c},
    {221, 0x5d, 0x7d},     {222, 0x27, 0x22},
};

void Put16(std::vector<std::uint8_t> &bytes, std::size_t at, unsigned value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::vector<std::uint8_t> &bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t Get32(const std::uint8_t *at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

void Bell(int, InputDevice *, void *, int) {
    if (keyboardTranslation.control.bell != 0) {
        (void)MessageBeep(0xFFFFFFFF);
    }
}

void KeyboardControlProc(InputDevice *, KeyboardControl *control) {
    keyboardTranslation.control = *control;
}

std::string KeymapPath() {
    char folder[MAX_PATH];
    if (GetUserPath(folder, sizeof folder) == 0) {
        return std::string();
    }
    return std::string(folder) + KeymapFileName;
}

bool LayoutIsUS(const char *name) {
    return strcasecmp(name, "U.S. English") == 0 || strcasecmp(name, "U.S. Dvorak") == 0 ||
           std::strstr(name, "409") != nullptr;
}

// The X keymap of a keymap file: key codes 8 to 255, one row per key number + 8.
void BuildFromKeymapFile(KeySymsRec *keySyms, std::vector<std::uint32_t> *symbols,
                         std::uint8_t *modifierMap) {
    KeyboardTranslation &kt = keyboardTranslation;
    std::memset(kt.scanToKey, 0, sizeof kt.scanToKey);
    for (std::size_t i = 0; i < kt.keymap.scanCodes.size() && i < 255; ++i) {
        kt.scanToKey[kt.keymap.scanCodes[i]] = static_cast<std::uint8_t>(i + 1);
        if (XkbEnabled) {
            kt.keyCodes[i + 1] = static_cast<std::uint8_t>(ScanIndexKeyCode(kt.keymap.scanCodes[i]));
        }
    }
    const int width = kt.keymap.mapWidth > 4 ? 4 : kt.keymap.mapWidth;
    symbols->assign(248u * width, 0);
    std::memset(modifierMap, 0, 256);
    (*symbols)[0] = 0xff7e; // key code 8: Mode_switch
    if (width > 1) {
        (*symbols)[1] = 0xff7e;
    }
    kt.shiftEntryPresent = false;
    for (const KeymapEntry &entry : kt.keymap.entries) {
        if (!kt.shiftEntryPresent && entry.modifier == 1) {
            kt.shiftEntry = entry;
            kt.shiftEntryPresent = true;
        }
        if (entry.kind != KmpOrdinary) {
            continue;
        }
        const int code = XkbEnabled ? kt.keyCodes[entry.key] : entry.key + 8;
        if (code < 8 || code > 255) {
            continue;
        }
        const int column = 2 * (entry.level > 1 ? 1 : 0) + (entry.level & 1);
        if (column < width) {
            (*symbols)[static_cast<std::size_t>(code - 8) * width + column] = entry.keysym;
        }
        if (entry.modifier >= 1 && entry.modifier <= 8) {
            modifierMap[code] = static_cast<std::uint8_t>(modifierMap[code] |
                                                          (1u << (entry.modifier - 1)));
        }
    }
    keySyms->minKeyCode = 8;
    keySyms->maxKeyCode = 255;
    keySyms->mapWidth = width;
    keySyms->map = symbols->data();
    kt.nonUS = !LayoutIsUS(kt.keymap.layoutName);
    kt.keyCodeOffset = 8;
}

bool LoadKeymapFile(const std::string &path) {
    KeyboardTranslation &kt = keyboardTranslation;
    InitDeadKeyTables();
    if (path.empty() || !ReadKeymapFile(path.c_str(), &kt.keymap, false)) {
        kt.keymap = KeymapFile{};
        return false;
    }
    BuildDeadKeyTables(kt.keymap);
    return true;
}

// The legacy path: the same file in the older layout, else the built-in keymap.
void LoadLegacyKeymap(const std::string &path, KeySymsRec *keySyms,
                      std::vector<std::uint32_t> *symbols, std::uint8_t *modifierMap) {
    KeyboardTranslation &kt = keyboardTranslation;
    std::vector<std::uint8_t> buffer;
    std::FILE *stream = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (stream == nullptr) {
        if (!path.empty()) {
            LogPrintf("The keymap file '%s' was not found.\n", KeymapFileName);
        }
    } else {
        buffer.resize(64 * 1024);
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), stream);
        std::fclose(stream);
        buffer.resize(got);
        if (got == 0) {
            LogPrintf("Cannot read keymap file '%s'.\n", KeymapFileName);
        }
    }
    kt.combinations.clear();
    if (!buffer.empty() && ReadLegacyKeymap(buffer.data(), buffer.size(), keySyms, symbols,
                                            modifierMap, &kt.combinations, &kt.keyCodeOffset)) {
        // A legacy keymap has no layout name: it counts as non-US.
        kt.nonUS = true;
        return;
    }
    if (!buffer.empty()) {
        LogPrintf("Keymap file '%s' refused: not a keymap.\n", KeymapFileName);
    }
    LogPrintf("Using the internal keymap.\n");
    const std::vector<std::uint8_t> builtIn = BuiltInKeymap();
    kt.combinations.clear();
    (void)ReadLegacyKeymap(builtIn.data(), builtIn.size(), keySyms, symbols, modifierMap,
                           &kt.combinations, &kt.keyCodeOffset);
    kt.nonUS = false;
}

} // namespace

int KeyCodeOfKey(int keyNumber) {
    const KeyboardTranslation &kt = keyboardTranslation;
    if (!XkbEnabled) {
        return keyNumber + kt.keyCodeOffset;
    }
    return keyNumber >= 0 && keyNumber < 256 ? kt.keyCodes[keyNumber] : 0;
}

std::uint8_t ModifiersOfKeyCode(int code) {
    // The device's own map, not a copy taken when it started: a key a client adds to Lock
    // locks, and one it moves elsewhere no longer does.
    const InputDevice *keyboard = inputInfo.keyboard;
    if (code < 0 || code > 255 || keyboard == nullptr || keyboard->key == nullptr) {
        return 0;
    }
    return keyboard->key->modifierMap[code];
}

void RekeyByScanCode(KeySymsRec *keySyms, std::vector<std::uint32_t> *symbols,
                     std::uint8_t *modifierMap, int offset) {
    const int width = keySyms->mapWidth;
    std::vector<std::uint32_t> rekeyed(248u * static_cast<std::size_t>(width), 0);
    std::uint8_t modifiers[256] = {};
    for (int code = keySyms->minKeyCode; code <= keySyms->maxKeyCode; ++code) {
        const int target = ScanIndexKeyCode(VirtualKeyScanIndex(code - offset));
        if (target < 8 || target > 255) {
            continue;
        }
        const std::size_t from = static_cast<std::size_t>(code - keySyms->minKeyCode) * width;
        std::copy_n(symbols->begin() + static_cast<long>(from), width,
                    rekeyed.begin() + static_cast<long>(target - 8) * width);
        modifiers[target] = modifierMap[code];
    }
    // Pause and NumLock share a scan code: they are placed by their own codes.
    for (const auto &[virtualKey, target] : {std::pair{0x13, 110}, std::pair{0x90, 77}}) {
        const int code = virtualKey + offset;
        if (code >= keySyms->minKeyCode && code <= keySyms->maxKeyCode) {
            const std::size_t from = static_cast<std::size_t>(code - keySyms->minKeyCode) * width;
            std::copy_n(symbols->begin() + static_cast<long>(from), width,
                        rekeyed.begin() + static_cast<long>(target - 8) * width);
            modifiers[target] = modifierMap[code];
        }
    }
    *symbols = std::move(rekeyed);
    std::memcpy(modifierMap, modifiers, sizeof modifiers);
    keySyms->minKeyCode = 8;
    keySyms->maxKeyCode = 255;
    keySyms->map = symbols->data();
}

std::vector<std::uint8_t> BuiltInKeymap() {
    constexpr int Rows = 246;
    constexpr int Width = 2;
    constexpr int KeysPerModifier = 2;
    std::vector<std::uint8_t> bytes(8 + Rows * Width * 4 + 4 + 8 * KeysPerModifier, 0);
    bytes[0] = 100;
    bytes[1] = Rows;
    Put16(bytes, 2, 494);
    bytes[4] = 1; // minimum key code
    bytes[5] = Width;
    Put16(bytes, 6, 494);
    for (const BuiltInRow &row : BuiltInRows) {
        const std::size_t at = 8 + static_cast<std::size_t>(row.virtualKey - 1) * Width * 4;
        Put32(bytes, at, row.plain);
        Put32(bytes, at + 4, row.shifted);
    }
    auto setRow = [&](int virtualKey, std::uint32_t plain, std::uint32_t shifted) {
        const std::size_t at = 8 + static_cast<std::size_t>(virtualKey - 1) * Width * 4;
        Put32(bytes, at, plain);
        Put32(bytes, at + 4, shifted);
    };
    for (int i = 0; i < 26; ++i) {
        setRow(65 + i, 0x61 + i, 0x41 + i);
    }
    for (int i = 0; i < 10; ++i) {
        setRow(96 + i, 0xffb0 + i, 0xffb0 + i);
    }
    for (int i = 0; i < 16; ++i) {
        setRow(112 + i, 0xffbe + i, 0xffbe + i);
    }
    std::size_t at = 8 + Rows * Width * 4;
    bytes[at] = 118;
    bytes[at + 1] = KeysPerModifier;
    Put16(bytes, at + 2, 5);
    const std::uint8_t modifiers[8][KeysPerModifier] = {{5, 16}, {20, 0}, {17, 6}, {7, 10},
                                                        {0, 0},  {0, 0},  {0, 0},  {0, 0}};
    std::memcpy(bytes.data() + at + 4, modifiers, sizeof modifiers);
    return bytes;
}

bool ReadLegacyKeymap(const std::uint8_t *buffer, std::size_t size, KeySymsRec *keySyms,
                      std::vector<std::uint32_t> *symbols, std::uint8_t *modifierMap,
                      std::vector<KeyCombination> *combinations, int *offset) {
    if (size < 8) {
        return false;
    }
    const std::size_t rows = buffer[1];
    const int minimum = buffer[4];
    const std::size_t width = buffer[5];
    const std::size_t symbolBytes = rows * width * 4;
    if (rows == 0 || width == 0 || 12 + symbolBytes > size) {
        return false;
    }
    const std::size_t keysPerModifier = buffer[9 + symbolBytes];
    const std::size_t modifiersAt = 12 + symbolBytes;
    if (modifiersAt + 8 * keysPerModifier > size) {
        return false;
    }
    const int shift = minimum <= 8 ? 9 - minimum : 0;
    if (minimum + shift + static_cast<int>(rows) - 1 > 255 || minimum + shift < 8) {
        return false;
    }
    symbols->resize(rows * width);
    for (std::size_t i = 0; i < rows * width; ++i) {
        (*symbols)[i] = Get32(buffer + 8 + 4 * i);
    }
    std::memset(modifierMap, 0, 256);
    for (int group = 0; group < 8; ++group) {
        for (std::size_t k = 0; k < keysPerModifier; ++k) {
            const int code = buffer[modifiersAt + group * keysPerModifier + k];
            if (code != 0 && code + shift <= 255) {
                modifierMap[code + shift] =
                    static_cast<std::uint8_t>(modifierMap[code + shift] | (1u << group));
            }
        }
    }
    combinations->clear();
    const std::size_t countAt = modifiersAt + 8 * keysPerModifier;
    if (countAt < size) {
        const std::size_t count = buffer[countAt];
        for (std::size_t i = 0; i < count && countAt + 1 + 4 * (i + 1) <= size; ++i) {
            const std::uint8_t *entry = buffer + countAt + 1 + 4 * i;
            combinations->push_back(KeyCombination{entry[0], entry[1], entry[2], entry[3]});
        }
    }
    keySyms->minKeyCode = static_cast<std::uint8_t>(minimum + shift);
    keySyms->maxKeyCode = static_cast<std::uint8_t>(minimum + shift + rows - 1);
    keySyms->mapWidth = static_cast<int>(width);
    keySyms->map = symbols->data();
    *offset = shift;
    return true;
}

void ReadKeyboardSettings() {
    KeyboardTranslation &kt = keyboardTranslation;
    kt.altKeys = hostConfiguration.altKeys;
    kt.numLockPolicy = hostConfiguration.numLock;
    kt.f10ToX = hostConfiguration.f10ToX != 0;
    if (kt.numLockPolicy == 1 || kt.numLockPolicy == 2) {
        SetNumLockState(kt.numLockPolicy == 1);
    }
}

int WKeyboardDeviceProc(InputDevice *device, int what) {
    KeyboardTranslation &kt = keyboardTranslation;
    switch (what) {
    case DEVICE_INIT: {
        BYTE state[256];
        (void)GetKeyboardState(state);
        kt.savedNumLock = state[VK_NUMLOCK];
        kt.device = device;
        ReadKeyboardConfiguration();
        const std::string path = KeymapPath();
        KeySymsRec keySyms{};
        std::vector<std::uint32_t> symbols;
        std::uint8_t modifierMap[256] = {};
        std::memset(kt.keyCodes, 0, sizeof kt.keyCodes);
        kt.keymapFileLoaded = LoadKeymapFile(path);
        if (kt.keymapFileLoaded) {
            BuildFromKeymapFile(&keySyms, &symbols, modifierMap);
        } else {
            LoadLegacyKeymap(path, &keySyms, &symbols, modifierMap);
            if (XkbEnabled) {
                RekeyByScanCode(&keySyms, &symbols, modifierMap, kt.keyCodeOffset);
            }
        }
        std::memset(defaultKeyboardControl.autoRepeats, 0xFF,
                    sizeof defaultKeyboardControl.autoRepeats);
        if (XkbEnabled) {
            static char keymap[] = "keymap/qlm";
            static char keycodes[] = "keycodes/qlm";
            static char types[] = "types/default";
            static char compat[] = "compat/default";
            // Debian's data has no us(pc101) (and a file "us" of our own would hide its US
            // layouts): the US layout with the PC keys is named as its rules name it.
            static char symbols[] = "symbols/pc+us";
            static char geometry[] = "geometry/pc";
            KeymapComponentNames names{keymap, keycodes, types, compat, symbols, geometry};
            if (!XkbInitKeyboardDevice(device, &names, &keySyms, modifierMap, Bell,
                                       KeyboardControlProc)) {
                return BadAlloc;
            }
            return Success;
        }
        if (!InitKeyboardDevice(device, &keySyms, modifierMap, Bell, KeyboardControlProc)) {
            return BadAlloc;
        }
        return Success;
    }
    case DEVICE_CLOSE:
        kt.combinations.clear();
        return Success;
    default:
        return SwitchHostDevice(device, what);
    }
}

bool host::IsLegalModifier(unsigned, InputDevice *) {
    return true;
}
