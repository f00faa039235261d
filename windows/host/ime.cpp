#include "windows/host/ime.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <imm.h>
#include <qlmcfg.h>
#include <winsock.h>

#include "core/input/input_check.h"
#include "core/resources/atom.h"
#include "core/screen.h"
#include "core/windows/property.h"
#include "core/windows/window.h"
#include "os/alloc.h"
#include "os/log.h"
#include "windows/host/keyboard_device.h"
#include "windows/host/local_bridge.h"

bool imeSupport = false;

namespace {

// The buffer grows in steps of this many bytes.
constexpr std::size_t kGrowStep = 256;
// The window count and the text length are 16-bit fields.
constexpr std::size_t kMaxField = 0xFFFF;

// The library's entries, looked up by name.
using ImmGetContextProc = HIMC(WINAPI *)(HWND window);
using ImmGetCompositionStringAProc = LONG(WINAPI *)(HIMC context, DWORD index, LPVOID buffer,
                                                    DWORD bufferSize);
using ImmReleaseContextProc = BOOL(WINAPI *)(HWND window, HIMC context);

HMODULE immModule = nullptr;
ImmGetContextProc immGetContext = nullptr;
ImmGetCompositionStringAProc immGetCompositionString = nullptr;
ImmReleaseContextProc immReleaseContext = nullptr;

// The composition under way: the future value of "XIM_STRING" (little-endian): window count,
// window ids, text length, text.
struct Composition {
    bool composing = false;
    std::uint8_t *buffer = nullptr;
    std::size_t capacity = 0;
    std::size_t used = 0;
    std::size_t lengthAt = 0;
    std::size_t textAt = 0;
};

Composition composition;
Atom ximStringAtom = 0;

void ForgetEntries() {
    immGetContext = nullptr;
    immGetCompositionString = nullptr;
    immReleaseContext = nullptr;
}

template <typename Proc> Proc Entry(const char *name) {
    return reinterpret_cast<Proc>(
        reinterpret_cast<void (*)()>(GetProcAddress(immModule, name)));
}

void FreeComposition() {
    ServerFree(composition.buffer);
    composition = Composition{};
}

// Makes room for extra more bytes, growing by whole steps until they fit (a long result
// string needs more than one step). False, after the log line, when the memory is not there.
bool EnsureRoom(std::size_t extra) {
    Composition &c = composition;
    if (extra <= c.capacity - c.used) {
        return true;
    }
    const std::size_t missing = c.used + extra - c.capacity;
    const std::size_t capacity = c.capacity + (missing + kGrowStep - 1) / kGrowStep * kGrowStep;
    auto *grown = static_cast<std::uint8_t *>(ServerAlloc(static_cast<long>(capacity)));
    if (grown == nullptr) {
        LogPrintf("IME Error -- Unable to allocate memory for buffer.\n");
        return false;
    }
    if (c.used != 0) {
        std::memcpy(grown, c.buffer, c.used);
    }
    ServerFree(c.buffer);
    c.buffer = grown;
    c.capacity = capacity;
    return true;
}

void Put16(std::size_t at, std::size_t value) {
    composition.buffer[at] = static_cast<std::uint8_t>(value & 0xFF);
    composition.buffer[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void Append32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        composition.buffer[composition.used++] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// The window, then its descendants in pre-order (first child, its subtree, next sibling);
// ids that find no room are left out. Returns how many were listed.
std::size_t ListWindows(WindowRecord *top) {
    std::size_t count = 0;
    std::vector<WindowRecord *> pending{top};
    while (!pending.empty()) {
        WindowRecord *window = pending.back();
        pending.pop_back();
        if (count < kMaxField && EnsureRoom(4)) {
            Append32(window->drawable.id);
            ++count;
        }
        // Children pushed last to first, so the first child comes out next.
        for (WindowRecord *child = window->lastChild; child != nullptr; child = child->prevSib) {
            pending.push_back(child);
        }
    }
    return count;
}

// The scan code the keymap file gives the key that carries keysym at level 0 (bit 8: an
// extended key), or 0 when none does.
unsigned KeymapScanCode(std::uint32_t keysym) {
    const KeymapFile &keymap = keyboardTranslation.keymap;
    for (const KeymapEntry &entry : keymap.entries) {
        if (entry.level == 0 && entry.keysym == keysym && entry.key != 0 &&
            entry.key <= keymap.scanCodes.size()) {
            return keymap.scanCodes[entry.key - 1];
        }
    }
    return 0;
}

// Alt, Shift and grave pressed, then released in the opposite order: it tells the X side that
// "XIM_STRING" is set. With a keymap file the keys carry its scan codes, since the keymap
// translator finds keys by scan code alone.
void SendKeyChord(HWND hwnd) {
    static constexpr struct {
        int virtualKey;
        std::uint32_t keysym;
    } kKeys[] = {{VK_MENU, 0xFFE9}, {VK_SHIFT, 0xFFE1}, {VK_OEM_3, 0x0060}};
    LPARAM scan[3] = {0, 0, 0};
    if (keyboardTranslation.keymapFileLoaded) {
        for (int i = 0; i < 3; ++i) {
            const unsigned code = KeymapScanCode(kKeys[i].keysym);
            scan[i] = (static_cast<LPARAM>(code & 0x7F) << 16) |
                      ((code & 0x80) != 0 ? LPARAM{1} << 24 : 0);
        }
    }
    for (int i = 0; i < 3; ++i) {
        SendMessageA(hwnd, WM_KEYDOWN, static_cast<WPARAM>(kKeys[i].virtualKey), 1 | scan[i]);
    }
    for (int i = 2; i >= 0; --i) {
        SendMessageA(hwnd, WM_KEYUP, static_cast<WPARAM>(kKeys[i].virtualKey),
                     static_cast<LPARAM>(0xC0000001u) | scan[i]);
    }
}

// The text becomes the conversion library's X text when it gives one. False when that text
// finds no room (the composition is then not announced).
bool ConvertText() {
    Composition &c = composition;
    HGLOBAL block = WindowsToXText(reinterpret_cast<const char *>(c.buffer + c.textAt),
                                   static_cast<int>(c.used - c.textAt));
    if (block == nullptr) {
        return true;
    }
    bool stored = true;
    const SIZE_T size = GlobalSize(block);
    const auto *text = static_cast<const char *>(GlobalLock(block));
    if (text != nullptr) {
        const void *nul = std::memchr(text, '\0', size);
        const std::size_t length =
            nul != nullptr ? static_cast<std::size_t>(static_cast<const char *>(nul) - text)
                           : size;
        c.used = c.textAt;
        stored = length <= kMaxField && EnsureRoom(length + 1);
        if (stored) {
            std::memcpy(c.buffer + c.textAt, text, length);
            c.buffer[c.textAt + length] = 0;
            c.used = c.textAt + length;
        }
        Put16(c.lengthAt, c.used - c.textAt);
        GlobalUnlock(block);
    }
    GlobalFree(block);
    return stored;
}

} // namespace

void LoadImeSupport() {
    UINT previousMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    immModule = LoadLibraryA("IMM32.DLL");
    SetErrorMode(previousMode);
    if (immModule == nullptr) {
        LogPrintf("Unable to load IMM32.DLL -- No IME Support available.\n");
        return;
    }
    immGetContext = Entry<ImmGetContextProc>("ImmGetContext");
    immGetCompositionString = Entry<ImmGetCompositionStringAProc>("ImmGetCompositionStringA");
    immReleaseContext = Entry<ImmReleaseContextProc>("ImmReleaseContext");
    if (immGetContext == nullptr || immGetCompositionString == nullptr ||
        immReleaseContext == nullptr) {
        FreeLibrary(immModule);
        immModule = nullptr;
        ForgetEntries();
        LogPrintf("Unable to get procedure addresses from IMM32.DLL -- No IME Support "
                  "available.\n");
        return;
    }
    imeSupport = true;
    LogPrintf("IMM32.DLL Successfully loaded -- IME support is available.\n");
}

void StartImeServer() {
    if (immModule == nullptr) {
        return;
    }
    const int language = PRIMARYLANGID(GetSystemDefaultLangID());
    if (language != 0x04 && language != 0x11 && language != 0x12) {
        return;
    }
    char host[65] = {};
    if (gethostname(host, 64) != 0) {
        host[0] = '\0';
    }
    // The host name is one word of the command line whatever it holds.
    std::string command = "zivezaza -display \"";
    for (const char *p = host; *p != '\0'; ++p) {
        if (*p != '"' && *p != '\\') {
            command += *p;
        }
    }
    command += ":" + std::to_string(GetPondInt(CFG_DISPLAY_NUMBER)) + "\"";
    static_cast<void>(WinExec(command.c_str(), SW_HIDE));
}

void FreeImeSupport() {
    if (immModule != nullptr) {
        FreeLibrary(immModule);
        immModule = nullptr;
    }
    ForgetEntries();
    FreeComposition();
    imeSupport = false;
}

void ImeStartComposition(HWND hwnd, WindowRecord *window) {
    if (!imeSupport || window == nullptr) {
        return;
    }
    // A composition still open is replaced.
    FreeComposition();
    composition.composing = true;
    if (!EnsureRoom(kGrowStep)) {
        FreeComposition();
        return;
    }
    composition.used = 2;
    const std::size_t count = ListWindows(window);
    Put16(0, count);
    if (!EnsureRoom(2)) {
        FreeComposition();
        return;
    }
    composition.lengthAt = composition.used;
    composition.used += 2;
    composition.textAt = composition.used;
    SendKeyChord(hwnd);
    ProcessInputEvents();
}

void ImeCompositionResult(HWND hwnd, LPARAM lParam) {
    if (!imeSupport || (lParam & GCS_RESULTSTR) == 0) {
        return;
    }
    if (!composition.composing) {
        LogPrintf("IME Error -- Received WM_IME_COMPOSITION without WM_IME_STARTCOMPOSITION.\n");
        return;
    }
    HIMC context = immGetContext(hwnd);
    if (context == nullptr) {
        LogPrintf("IME Error -- Unable to get input context from IMM, characters will be "
                  "dropped.\n");
        return;
    }
    const LONG length = immGetCompositionString(context, GCS_RESULTSTR, nullptr, 0);
    Composition &c = composition;
    // The text must stay describable by its 16-bit length field.
    if (length > 0 && static_cast<std::size_t>(length) <= kMaxField - (c.used - c.textAt) &&
        EnsureRoom(static_cast<std::size_t>(length))) {
        const LONG got = immGetCompositionString(context, GCS_RESULTSTR, c.buffer + c.used,
                                                 static_cast<DWORD>(length));
        if (got > 0 && got <= length) {
            c.used += static_cast<std::size_t>(got);
        }
    }
    immReleaseContext(hwnd, context);
}

void ImeEndComposition(HWND hwnd) {
    if (!imeSupport || !composition.composing) {
        return;
    }
    Composition &c = composition;
    Put16(c.lengthAt, c.used - c.textAt);
    // Two NUL bytes after the text, outside the used count, for the conversion.
    // A failed growth leaves the property unwritten.
    bool announce = EnsureRoom(2);
    if (announce) {
        c.buffer[c.used] = 0;
        c.buffer[c.used + 1] = 0;
        announce = ConvertText();
    }
    if (announce) {
        if (ximStringAtom == 0) {
            ximStringAtom = MakeAtom("XIM_STRING", 10, true);
        }
        WindowRecord *root = RootWindowTable != nullptr ? RootWindowTable[0] : nullptr;
        if (ximStringAtom != 0 && root != nullptr) {
            static_cast<void>(ChangeWindowProperty(root, ximStringAtom, ximStringAtom, 8,
                                                   PropModeReplace,
                                                   static_cast<std::uint32_t>(c.used), c.buffer,
                                                   true));
        }
        SendKeyChord(hwnd);
        ProcessInputEvents();
    }
    FreeComposition();
}
