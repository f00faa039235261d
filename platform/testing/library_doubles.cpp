// The built-in doubles of the optional libraries, offered to LoadLibraryA by name.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <imm.h>

#include <windows.h>

#include "platform/gdi/dc.h"
#include "platform/gdi/display.h"
#include "platform/testing/display.h"
#include "platform/testing/libraries.h"

namespace platform::testing {

namespace {

struct DoubleState {
    std::map<std::string, std::vector<std::string>> calls;
    std::string imeResult;
    bool imeContext = true;
    // The data bridge: the message and window given to LQInit, and the bytes waiting for X.
    UINT bridgeMessage = 0;
    HWND bridgeWindow = nullptr;
    std::deque<char> bridgeWaiting;
    // The thunk library: its registered block and the outcome it writes.
    BYTE *thunkBlock = nullptr;
    FARPROC thunkCallback = nullptr;
    WORD thunkSuccess = 1;
    SHORT thunkError = 0;
    std::vector<ThunkCall> thunkCalls;
};

DoubleState &State() {
    static DoubleState state;
    return state;
}

void Record(const char *library, const std::string &line) {
    State().calls[library].push_back(line);
}

std::string Hex(const void *value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(value)));
    return text;
}

FARPROC Proc(auto *function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// The names TESSELLAN_LIBRARIES offers, lower case, ".dll" implied.
bool Offered(const std::string &name) {
    const char *setting = std::getenv("TESSELLAN_LIBRARIES");
    if (setting == nullptr) {
        return false;
    }
    std::string word;
    for (const char *p = setting;; ++p) {
        if (*p == '\0' || *p == ',' || *p == ' ' || *p == '\t') {
            if (!word.empty()) {
                if (word.find('.') == std::string::npos) {
                    word += ".dll";
                }
                if (word == name) {
                    return true;
                }
            }
            word.clear();
            if (*p == '\0') {
                return false;
            }
            continue;
        }
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
}

HGLOBAL TextBlock(const std::string &text) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, text.size() + 1);
    if (block == nullptr) {
        return nullptr;
    }
    auto *bytes = static_cast<char *>(GlobalLock(block));
    std::memcpy(bytes, text.data(), text.size());
    bytes[text.size()] = '\0';
    GlobalUnlock(block);
    return block;
}

// IMM32.

HIMC WINAPI ImmGetContext(HWND window) {
    Record("imm32.dll", "ImmGetContext " + Hex(window));
    return State().imeContext ? reinterpret_cast<HIMC>(0x1C0) : nullptr;
}

LONG WINAPI ImmGetCompositionStringA(HIMC context, DWORD index, LPVOID buffer, DWORD size) {
    Record("imm32.dll",
           "ImmGetCompositionStringA " + std::to_string(index) + " " + std::to_string(size));
    if (context == nullptr || index != GCS_RESULTSTR) {
        return 0;
    }
    const std::string &result = State().imeResult;
    if (buffer == nullptr || size == 0) {
        return static_cast<LONG>(result.size());
    }
    const std::size_t copied = std::min<std::size_t>(size, result.size());
    std::memcpy(buffer, result.data(), copied);
    return static_cast<LONG>(copied);
}

BOOL WINAPI ImmReleaseContext(HWND window, HIMC context) {
    Record("imm32.dll", "ImmReleaseContext " + Hex(window));
    return context != nullptr;
}

// jqt32: Windows text is Latin-1; the compound text it makes designates the Latin-1 right
// half before each of its characters, so the X text is longer than the Windows text.

HGLOBAL WINAPI W2Xkan(LPCSTR text, int length) {
    Record("jqt32.dll", "W2Xkan " + std::to_string(length));
    if (text == nullptr || length < 0) {
        return nullptr;
    }
    std::string out;
    for (int i = 0; i < length && text[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0xA0) {
            out += "\x1b-A";
            out += static_cast<char>(c);
        } else if (c >= 0x80) {
            out += '?';
        } else {
            out += static_cast<char>(c);
        }
    }
    return TextBlock(out);
}

HGLOBAL WINAPI X2Wkan(LPCSTR text, int length) {
    Record("jqt32.dll", "X2Wkan " + std::to_string(length));
    if (text == nullptr || length < 0) {
        return nullptr;
    }
    std::string out;
    for (int i = 0; i < length && text[i] != '\0';) {
        if (text[i] == '\x1b') {
            // An escape sequence: intermediate bytes, then one final byte.
            ++i;
            while (i < length && text[i] >= 0x20 && text[i] <= 0x2F) {
                ++i;
            }
            if (i < length && text[i] != '\0') {
                ++i;
            }
            continue;
        }
        out += text[i++];
    }
    return TextBlock(out);
}

// zerezo32: what the client writes comes back to it.

void WINAPI LQInit(UINT message, HWND window) {
    Record("zerezo32.dll", "LQInit " + std::to_string(message) + " " + Hex(window));
    State().bridgeMessage = message;
    State().bridgeWindow = window;
    if (message == 0) {
        State().bridgeWaiting.clear();
    }
}

void WINAPI LQMessage(LPCSTR data, int size) {
    Record("zerezo32.dll", "LQMessage " + std::to_string(size));
    DoubleState &s = State();
    if (data == nullptr || size <= 0 || s.bridgeMessage == 0) {
        return;
    }
    s.bridgeWaiting.insert(s.bridgeWaiting.end(), data, data + size);
    PostMessageA(s.bridgeWindow, s.bridgeMessage, 0, static_cast<LPARAM>(s.bridgeWaiting.size()));
}

int WINAPI LQSend(LPSTR buffer, int size) {
    DoubleState &s = State();
    int copied = 0;
    if (buffer != nullptr && size > 0) {
        copied = static_cast<int>(
            std::min<std::size_t>(static_cast<std::size_t>(size), s.bridgeWaiting.size()));
        std::copy_n(s.bridgeWaiting.begin(), copied, buffer);
        s.bridgeWaiting.erase(s.bridgeWaiting.begin(), s.bridgeWaiting.begin() + copied);
    }
    Record("zerezo32.dll", "LQSend " + std::to_string(size) + " " + std::to_string(copied));
    return copied;
}

// ODSUPHN: the support library only records what it is asked.

HANDLE WINAPI ODSuppAttach(HWND mainWindow, UINT firstCommand, LPCSTR name, int count,
                           HMODULE module) {
    Record("odsuphn.dll", "ODSuppAttach " + std::to_string(firstCommand) + " " +
                              (name != nullptr ? name : "") + " " + std::to_string(count));
    return reinterpret_cast<HANDLE>(0x5A0);
}

LRESULT WINAPI ODSuppOnCommandRange(HANDLE support, UINT command, LPCSTR text) {
    Record("odsuphn.dll",
           "ODSuppOnCommandRange " + std::to_string(command) + " " + (text != nullptr ? text : ""));
    return 0;
}

void WINAPI ODSuppDetach(HANDLE support) {
    Record("odsuphn.dll", "ODSuppDetach");
}

// The Win32s thunk library and the thunk layer.

using UT32PROC = DWORD(WINAPI *)(LPVOID buffer, DWORD procNumber, LPVOID *translationList);

void RecordThunkCall(DWORD command, LPVOID buffer, LPVOID *translationList) {
    DoubleState &s = State();
    ThunkCall call{command, {}, {}, buffer == nullptr};
    call.block.assign(s.thunkBlock, s.thunkBlock + 0x98);
    for (LPVOID *entry = translationList; entry != nullptr && *entry != nullptr; ++entry) {
        call.pointerFields.push_back(
            static_cast<std::size_t>(static_cast<BYTE *>(*entry) - s.thunkBlock));
    }
    s.thunkCalls.push_back(std::move(call));
    // The outcome: success word at 0x94, error code at 0x96.
    std::memcpy(s.thunkBlock + 0x94, &s.thunkSuccess, 2);
    std::memcpy(s.thunkBlock + 0x96, &s.thunkError, 2);
}

// The block's fields as the 16-bit library reads them.
std::uint32_t Field32(std::size_t at) {
    const BYTE *b = State().thunkBlock + at;
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

int Field16(std::size_t at) {
    const BYTE *b = State().thunkBlock + at;
    return static_cast<std::int16_t>(b[0] | (b[1] << 8));
}

HDC FieldDC(std::size_t at) {
    return platform::DCFromHandle16(static_cast<std::uint16_t>(Field16(at)));
}

// A pointer field: the 32-bit side's callback turns the field's value into the address.
template <typename T> T *FieldPointer(std::size_t at) {
    using Translate = DWORD(WINAPI *)(LPVOID, DWORD);
    void *address = nullptr;
    if (State().thunkCallback != nullptr) {
        auto translate =
            reinterpret_cast<Translate>(reinterpret_cast<void (*)()>(State().thunkCallback));
        (void)translate(&address, Field32(at));
    }
    return static_cast<T *>(address);
}

int Modulo(int value, int divisor) {
    int r = value % divisor;
    return r < 0 ? r + divisor : r;
}

// The tiling of one rectangle as the 32-bit loops do it: columns from the rectangle's left,
// each starting at its source column, rows within each from its source row.
void Tile(HDC dc, int x, int y, int width, int height, HDC tile, DWORD rop, int tileWidth,
          int tileHeight, int phaseX, int phaseY) {
    if (tileWidth <= 0 || tileHeight <= 0) {
        return;
    }
    int u = Modulo(x - phaseX, tileWidth);
    for (int cx = x; cx < x + width;) {
        int columnWidth = std::min(tileWidth - u, x + width - cx);
        int v = Modulo(y - phaseY, tileHeight);
        for (int cy = y; cy < y + height;) {
            int rowHeight = std::min(tileHeight - v, y + height - cy);
            BitBlt(dc, cx, cy, columnWidth, rowHeight, tile, u, v, rop);
            cy += rowHeight;
            v = 0;
        }
        cx += columnWidth;
        u = 0;
    }
}

// The library's drawing and palette commands: what the 32-bit loops would draw. Each call is
// recorded as a line of library-calls: the command's name and its count.
DWORD RunThunkCommand(DWORD command) {
    constexpr std::uint32_t kLargestCount = 1u << 20;
    const std::uint32_t count = std::min(Field32(0), kLargestCount);
    char line[96];
    DWORD result = 1;
    switch (command) {
    case 1000:
    case 1001: {
        const bool rects = command == 1000;
        HDC dc = FieldDC(8);
        const DWORD rop = Field32(0xC);
        const int xOffset = Field16(0x10);
        const int yOffset = Field16(0x12);
        const auto *rectangles = FieldPointer<const RECT>(4);
        const auto *points = FieldPointer<const POINT>(4);
        for (std::uint32_t i = 0; rectangles != nullptr && i < count; ++i) {
            if (rects) {
                const RECT &r = rectangles[i];
                PatBlt(dc, r.left + xOffset, r.top + yOffset, r.right - r.left, r.bottom - r.top,
                       rop);
            } else {
                PatBlt(dc, points[i].x + xOffset, points[i].y + yOffset, 1, 1, rop);
            }
        }
        std::snprintf(line, sizeof line, "%s %u", rects ? "PatBltRects" : "PatBltPoints", count);
        break;
    }
    case 1002:
    case 1003: {
        const bool tiled = command == 1003;
        const auto *points = FieldPointer<const POINT>(4);
        const auto *widths = FieldPointer<const int>(8);
        HDC dc = FieldDC(0xC);
        HDC tile = tiled ? FieldDC(0xE) : nullptr;
        const DWORD rop = Field32(0x10);
        const int xOffset = Field16(0x14);
        const int yOffset = Field16(0x16);
        for (std::uint32_t i = 0; points != nullptr && widths != nullptr && i < count; ++i) {
            const int x = points[i].x + xOffset;
            const int y = points[i].y + yOffset;
            if (tiled) {
                Tile(dc, x, y, widths[i], 1, tile, rop, Field16(0x18), Field16(0x1A), Field16(0x1C),
                     Field16(0x1E));
            } else {
                PatBlt(dc, x, y, widths[i], 1, rop);
            }
        }
        std::snprintf(line, sizeof line, "%s %u", tiled ? "TileSpans" : "PatBltSpans", count);
        break;
    }
    case 1004: {
        const auto *rectangles = FieldPointer<const RECT>(4);
        HDC dc = FieldDC(8);
        HDC tile = FieldDC(0xA);
        const DWORD rop = Field32(0xC);
        const int xOffset = Field16(0x10);
        const int yOffset = Field16(0x12);
        for (std::uint32_t i = 0; rectangles != nullptr && i < count; ++i) {
            const RECT &r = rectangles[i];
            Tile(dc, r.left + xOffset, r.top + yOffset, r.right - r.left, r.bottom - r.top, tile,
                 rop, Field16(0x14), Field16(0x16), Field16(0x18), Field16(0x1A));
        }
        std::snprintf(line, sizeof line, "TileRects %u", count);
        break;
    }
    case 1011:
        std::snprintf(line, sizeof line, "Notify %d %d", Field16(6), Field16(4));
        break;
    case 1012: {
        // 16-bit points and counts, drawn as the 32-bit PolyPolyline draws them.
        const auto *points = FieldPointer<const POINTS>(4);
        const auto *counts = FieldPointer<const WORD>(8);
        const std::uint32_t polylines = std::min(Field32(0xC), kLargestCount);
        result = FALSE;
        if (points != nullptr && counts != nullptr) {
            std::vector<DWORD> wideCounts(counts, counts + polylines);
            std::size_t total = 0;
            for (DWORD c : wideCounts) {
                total += c;
            }
            std::vector<POINT> widePoints;
            widePoints.reserve(total);
            for (std::size_t i = 0; i < total; ++i) {
                widePoints.push_back({points[i].x, points[i].y});
            }
            result = PolyPolyline(FieldDC(0), widePoints.data(), wideCounts.data(), polylines);
        }
        std::snprintf(line, sizeof line, "PolyPolyline %u", polylines);
        break;
    }
    case 1013:
        // The hardware's palette registers: colour i is register i.
        if (auto *table = FieldPointer<std::uint8_t>(0)) {
            for (std::size_t i = 0; i < 16; ++i) {
                table[i] = static_cast<std::uint8_t>(i);
            }
        }
        std::snprintf(line, sizeof line, "InitVgaPalette");
        break;
    case 1014:
    case 1015: {
        const int index = Field16(0);
        auto *rgb = FieldPointer<std::uint8_t>(4);
        // The display's own colour registers: what the library writes, the screen shows.
        if (index >= 0 && index < kColourRegisters && rgb != nullptr) {
            if (command == 1014) {
                ReadColourRegister(index, rgb);
            } else {
                WriteColourRegister(index, rgb);
            }
        }
        std::snprintf(line, sizeof line, "%s %d",
                      command == 1014 ? "GetVgaPaletteEntry" : "SetVgaPaletteEntry", index);
        break;
    }
    default:
        std::snprintf(line, sizeof line, "Command %lu", static_cast<unsigned long>(command));
        break;
    }
    Record("radizu32.dll", line);
    return result;
}

DWORD WINAPI ThunkProc(LPVOID buffer, DWORD command, LPVOID *translationList) {
    if (State().thunkBlock == nullptr) {
        return 0;
    }
    RecordThunkCall(command, buffer, translationList);
    return RunThunkCommand(command);
}

BOOL WINAPI UTRegister(HANDLE module, LPCSTR library16, LPCSTR initName, LPCSTR procName,
                       UT32PROC *thunk, FARPROC callback, LPVOID buffer) {
    Record("kernel32.dll", std::string("UTRegister ") + (library16 ? library16 : "") + " " +
                               (initName ? initName : "") + " " + (procName ? procName : ""));
    if (library16 == nullptr || !Offered("radizu32.dll") || thunk == nullptr || buffer == nullptr) {
        return FALSE;
    }
    State().thunkBlock = static_cast<BYTE *>(buffer);
    State().thunkCallback = callback;
    RecordThunkCall(0, buffer, nullptr);
    *thunk = ThunkProc;
    return TRUE;
}

void WINAPI UTUnRegister(HANDLE module) {
    Record("kernel32.dll", "UTUnRegister");
    State().thunkBlock = nullptr;
}

} // namespace

std::optional<LibraryDouble> OfferedLibraryDouble(const std::string &name) {
    LibraryDouble library;
    if (name == "kernel32.dll") {
        OSVERSIONINFOA version{};
        version.dwOSVersionInfoSize = sizeof version;
        if (GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32s) {
            library.exports = {
                {"UTRegister",   0, Proc(UTRegister)  },
                {"UTUnRegister", 0, Proc(UTUnRegister)}
            };
        }
        return library;
    }
    if (!Offered(name)) {
        return std::nullopt;
    }
    if (name == "imm32.dll") {
        library.exports = {
            {"ImmGetContext",            0, Proc(ImmGetContext)           },
            {"ImmGetCompositionStringA", 0, Proc(ImmGetCompositionStringA)},
            {"ImmReleaseContext",        0, Proc(ImmReleaseContext)       }
        };
    } else if (name == "jqt32.dll") {
        library.exports = {
            {"X2Wkan", 0, Proc(X2Wkan)},
            {"W2Xkan", 0, Proc(W2Xkan)}
        };
    } else if (name == "zerezo32.dll") {
        library.exports = {
            {"LQInit",    0, Proc(LQInit)   },
            {"LQSend",    0, Proc(LQSend)   },
            {"LQMessage", 0, Proc(LQMessage)}
        };
    } else if (name == "odsuphn.dll") {
        library.exports = {
            {"ODSuppAttach",         0, Proc(ODSuppAttach)        },
            {"ODSuppOnCommandRange", 0, Proc(ODSuppOnCommandRange)},
            {"ODSuppDetach",         0, Proc(ODSuppDetach)        }
        };
    } else if (name != "radizu32.dll") {
        return std::nullopt;
    }
    return library;
}

std::vector<std::string> LibraryCalls(const std::string &fileName) {
    std::string name;
    for (char c : fileName) {
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (name.find('.') == std::string::npos) {
        name += ".dll";
    }
    auto it = State().calls.find(name);
    return it == State().calls.end() ? std::vector<std::string>{} : it->second;
}

void ResetBuiltInDoubles() {
    State() = DoubleState{};
    ResetColourRegisters();
}

void SetImeResult(const std::string &result) {
    State().imeResult = result;
}

void SetImeContextAvailable(bool available) {
    State().imeContext = available;
}

void SetThunkOutcome(unsigned short success, short error) {
    State().thunkSuccess = success;
    State().thunkError = error;
}

std::vector<ThunkCall> ThunkCalls() {
    return State().thunkCalls;
}

} // namespace platform::testing
