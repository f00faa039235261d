#include "windows/host/win32s_thunk.h"

#include <array>
#include <cstring>
#include <initializer_list>

#include <qlmcfg.h>

#include "os/log.h"
#include "windows/host/winmain.h"

namespace {

// The universal thunk of Win32s (KERNEL32.DLL under Win32s only, looked up by name): the
// library's entry takes its argument buffer (null: the one given at registration), the command
// and the list of the buffer's pointer fields to translate, ending with a null entry.
using UT32PROC = DWORD(WINAPI *)(LPVOID buffer, DWORD procNumber, LPVOID *translationList);
using UTRegisterProc = BOOL(WINAPI *)(HANDLE module, LPCSTR library16, LPCSTR initName,
                                      LPCSTR procName, UT32PROC *thunk, FARPROC callback,
                                      LPVOID buffer);

constexpr DWORD kPatBltRects = 1000;
constexpr DWORD kPatBltPoints = 1001;
constexpr DWORD kPatBltSpans = 1002;
constexpr DWORD kTileSpans = 1003;
constexpr DWORD kTileRects = 1004;
constexpr DWORD kNotify = 1011;
constexpr DWORD kPolyPolyline = 1012;
constexpr DWORD kInitVgaPalette = 1013;
constexpr DWORD kGetVgaPaletteEntry = 1014;
constexpr DWORD kSetVgaPaletteEntry = 1015;

constexpr int kNotifyDesktopPainting = 10;

struct ThunkState {
    ThunkArgBlock block{};
    UT32PROC entry = nullptr;
    // Pointers of the current command, named by tokens 1, 2 and 3.
    std::array<const void *, 3> pointers{};
    bool notified = false;
    int lastDesktopPainting = 0;
};

ThunkState thunk;

void Put16(std::size_t at, int value) {
    const auto v = static_cast<std::uint16_t>(value);
    thunk.block.bytes[at] = static_cast<std::uint8_t>(v & 0xFF);
    thunk.block.bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        thunk.block.bytes[at + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// A 16-bit handle, as the 16-bit side knows handles.
void PutHandle(std::size_t at, const void *handle) {
    Put16(at, static_cast<int>(reinterpret_cast<std::uintptr_t>(handle) & 0xFFFF));
}

// The pointer goes into the command's table; its field gets the token.
void PutPointer(std::size_t at, const void *pointer) {
    std::uint32_t token = 0;
    if (pointer != nullptr) {
        for (std::size_t i = 0; i < thunk.pointers.size(); ++i) {
            if (thunk.pointers[i] == nullptr) {
                thunk.pointers[i] = pointer;
                token = static_cast<std::uint32_t>(i + 1);
                break;
            }
        }
    }
    Put32(at, token);
}

// Starts a command: clears the arguments and the pointer table. False without a thunk.
bool Begin() {
    if (thunk.entry == nullptr) {
        return false;
    }
    std::memset(thunk.block.bytes, 0, 0x20);
    thunk.pointers.fill(nullptr);
    return true;
}

std::uint16_t SuccessWord() {
    return static_cast<std::uint16_t>(thunk.block.bytes[kThunkSuccessOffset] |
                                      (thunk.block.bytes[kThunkSuccessOffset + 1] << 8));
}

std::int16_t ErrorCode() {
    return static_cast<std::int16_t>(thunk.block.bytes[kThunkErrorOffset] |
                                     (thunk.block.bytes[kThunkErrorOffset + 1] << 8));
}

// The library's error, when it reported one.
void LogOutcome() {
    if (SuccessWord() != 0) {
        return;
    }
    switch (ErrorCode()) {
    case -112:
        return;
    case -111:
        LogPrintf("Unable to obtain IPX network address\n");
        return;
    case -110:
        LogPrintf("Unable to advertise IPX services\n");
        return;
    case -109:
        LogPrintf("No IPX name configured in database\n");
        return;
    case -108:
        LogPrintf("ZUZEVU initialization failure\n");
        return;
    case -107:
        LogPrintf("IPX name already in use on network\n");
        return;
    case -106:
        LogPrintf("NetWare Client initialization failure\n");
        return;
    case -105:
        LogPrintf("IPX initialization failure\n");
        return;
    case -104:
        LogPrintf("Unable to load ZUZEVU.DLL\n");
        return;
    case -103:
        LogPrintf("Unable to load TLIWIN.DLL\n");
        return;
    case -102:
        LogPrintf("Unable to load NWCALLS.DLL\n");
        return;
    case -101:
        LogPrintf("Unable to load NWIPXSPX.DLL\n");
        return;
    case -100:
        LogPrintf("Unable to allocate huge pointer alias\n");
        return;
    default:
        LogPrintf("Unknown VEDARE error\n");
        return;
    }
}

// Calls the library with the block's pointer fields listed for translation (none: no list).
DWORD Call(DWORD command, std::initializer_list<std::size_t> pointerFields, bool logOutcome) {
    std::array<LPVOID, 4> list{};
    std::size_t n = 0;
    for (std::size_t field : pointerFields) {
        list[n++] = thunk.block.bytes + field;
    }
    list[n] = nullptr;
    const DWORD result = thunk.entry(nullptr, command, n != 0 ? list.data() : nullptr);
    if (logOutcome) {
        LogOutcome();
    }
    return result;
}

// A flat address here does not fit the block's 32-bit pointer fields, which carry tokens: the
// library calls this back with a field's token and gets the address written to out.
DWORD WINAPI TranslateThunkPointer(LPVOID out, DWORD token) {
    const void *address = ThunkPointer(token);
    *static_cast<const void **>(out) = address;
    return address != nullptr ? 1 : 0;
}

// The drawing commands share one layout: the count, a pointer field for each list, the
// destination and tile DCs as two 16-bit handles in one 32-bit field, the raster operation,
// then 16-bit values.
void DrawingCommand(DWORD command, int count, std::initializer_list<const void *> lists, HDC dc,
                    HDC tileDC, DWORD rop, std::initializer_list<int> words) {
    if (!Begin()) {
        return;
    }
    Put32(0, static_cast<std::uint32_t>(count));
    std::size_t at = 4;
    for (const void *list : lists) {
        PutPointer(at, list);
        at += 4;
    }
    PutHandle(at, dc);
    PutHandle(at + 2, tileDC);
    Put32(at + 4, rop);
    at += 8;
    for (int word : words) {
        Put16(at, word);
        at += 2;
    }
    // Every list's field is translated.
    static_cast<void>(lists.size() == 1 ? Call(command, {4}, true) : Call(command, {4, 8}, true));
}

void FailRegistration(HMODULE kernel, const char *line) {
    LogPrintf("%s", line);
    if (kernel != nullptr) {
        FreeLibrary(kernel);
    }
    Win32sPlatform = false;
}

} // namespace

int StartWin32sThunk() {
    if (!Win32sPlatform) {
        return 0;
    }
    thunk.block = ThunkArgBlock{};
    char ipxName[32] = {};
    if (GetPondString(CFG_IPX_NAME, ipxName, sizeof ipxName) == 0) {
        ipxName[0] = '\0';
    }
    ipxName[sizeof ipxName - 1] = '\0';
    std::memcpy(thunk.block.bytes, ipxName, sizeof ipxName);
    const int network = GetPondInt(CFG_NETWORK);
    Put16(0x20, network & 1);
    Put16(0x22, (network >> 1) & 1);

    const UINT previousMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HMODULE kernel = LoadLibraryA("KERNEL32.DLL");
    auto procedure = [kernel](const char *name) {
        return reinterpret_cast<void (*)()>(GetProcAddress(kernel, name));
    };
    if (kernel == nullptr) {
        FailRegistration(kernel, "Unable to load KERNEL32.DLL\n");
    } else if (procedure("UTRegister") == nullptr) {
        FailRegistration(kernel, "Unable to find UTRegister in KERNEL32.DLL\n");
    } else if (procedure("UTUnRegister") == nullptr) {
        FailRegistration(kernel, "Unable to find UTUnRegister in KERNEL32.DLL\n");
    } else {
        auto registerThunk = reinterpret_cast<UTRegisterProc>(procedure("UTRegister"));
        UT32PROC entry = nullptr;
        if (!registerThunk(
                GetModuleHandleA(nullptr), "RADIZU32.DLL", "UTInit", "UTProc", &entry,
                reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(TranslateThunkPointer)),
                thunk.block.bytes) ||
            entry == nullptr) {
            FailRegistration(kernel, "Unable to load RADIZU32.DLL\n");
        } else {
            thunk.entry = entry;
            LogOutcome();
        }
    }
    SetErrorMode(previousMode);
    return 0;
}

const void *ThunkPointer(std::uint32_t token) {
    return token >= 1 && token <= thunk.pointers.size() ? thunk.pointers[token - 1] : nullptr;
}

void ThunkPatBltRects(int count, const RECT *rectangles, HDC dc, DWORD rop, int xOffset,
                      int yOffset) {
    DrawingCommand(kPatBltRects, count, {rectangles}, dc, nullptr, rop, {xOffset, yOffset});
}

void ThunkPatBltPoints(int count, const POINT *points, HDC dc, DWORD rop, int xOffset,
                       int yOffset) {
    DrawingCommand(kPatBltPoints, count, {points}, dc, nullptr, rop, {xOffset, yOffset});
}

void ThunkPatBltSpans(int count, const POINT *points, const int *widths, HDC dc, DWORD rop,
                      int xOffset, int yOffset) {
    DrawingCommand(kPatBltSpans, count, {points, widths}, dc, nullptr, rop, {xOffset, yOffset});
}

void ThunkTileSpans(int count, const POINT *points, const int *widths, HDC dc, HDC tileDC,
                    DWORD rop, int xOffset, int yOffset, int tileWidth, int tileHeight, int phaseX,
                    int phaseY) {
    DrawingCommand(kTileSpans, count, {points, widths}, dc, tileDC, rop,
                   {xOffset, yOffset, tileWidth, tileHeight, phaseX, phaseY});
}

void ThunkTileRects(int count, const RECT *rectangles, HDC dc, HDC tileDC, DWORD rop, int xOffset,
                    int yOffset, int tileWidth, int tileHeight, int phaseX, int phaseY) {
    DrawingCommand(kTileRects, count, {rectangles}, dc, tileDC, rop,
                   {xOffset, yOffset, tileWidth, tileHeight, phaseX, phaseY});
}

void ThunkNotify(HWND desktopWindow, HWND mainWindow, int value, int kind) {
    if (thunk.entry == nullptr) {
        return;
    }
    if (kind == kNotifyDesktopPainting && thunk.notified &&
        (value != 0) == (thunk.lastDesktopPainting != 0)) {
        return;
    }
    static_cast<void>(Begin());
    PutHandle(0, desktopWindow);
    PutHandle(2, mainWindow);
    Put16(4, value);
    Put16(6, kind);
    static_cast<void>(Call(kNotify, {}, true));
    if (kind == kNotifyDesktopPainting) {
        thunk.notified = true;
        thunk.lastDesktopPainting = value;
    }
}

DWORD ThunkPolyPolyline(HDC dc, const POINTS *points, const WORD *counts, DWORD polylineCount) {
    if (!Begin()) {
        return 0;
    }
    PutHandle(0, dc);
    PutPointer(4, points);
    PutPointer(8, counts);
    Put32(0xC, polylineCount);
    return Call(kPolyPolyline, {4, 8}, true);
}

void ThunkInitVgaPalette(const std::uint8_t *indexTable) {
    if (!Begin()) {
        return;
    }
    PutPointer(0, indexTable);
    static_cast<void>(Call(kInitVgaPalette, {0}, false));
}

void ThunkGetVgaPaletteEntry(int index, std::uint8_t *rgb) {
    if (!Begin()) {
        return;
    }
    Put16(0, index);
    PutPointer(4, rgb);
    static_cast<void>(Call(kGetVgaPaletteEntry, {4}, false));
}

DWORD ThunkSetVgaPaletteEntry(int index, const std::uint8_t *rgb) {
    if (!Begin()) {
        return 0;
    }
    Put16(0, index);
    PutPointer(4, rgb);
    return Call(kSetVgaPaletteEntry, {4}, false);
}

const ThunkArgBlock &ThunkBlock() {
    return thunk.block;
}

void ResetWin32sThunk() {
    thunk = ThunkState{};
}
