// Base types of the Windows API.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define APIENTRY

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using CHAR = char;
using UCHAR = unsigned char;
using INT = int;
using LPSTR = char *;
using LPCSTR = const char *;
using LPVOID = void *;
using LPCVOID = const void *;
using LPDWORD = DWORD *;
using LPBYTE = BYTE *;
using PBYTE = BYTE *;
using LPINT = int *;
using LPLONG = LONG *;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using ATOM = WORD;
using COLORREF = DWORD;
using HFILE = int;

// Handles are opaque. The layer hands out small numbers, so a handle value always fits
// the 32-bit fields of records shared with other processes. HANDLE itself is void *, as in
// Windows; the others are distinct types.
using HANDLE = void *;
#define TX_DECLARE_HANDLE(name)                                                                    \
    struct name##__;                                                                               \
    using name = name##__ *
TX_DECLARE_HANDLE(HWND);
TX_DECLARE_HANDLE(HINSTANCE);
TX_DECLARE_HANDLE(HDC);
TX_DECLARE_HANDLE(HMENU);
TX_DECLARE_HANDLE(HICON);
TX_DECLARE_HANDLE(HCURSOR);
TX_DECLARE_HANDLE(HBRUSH);
TX_DECLARE_HANDLE(HPEN);
TX_DECLARE_HANDLE(HBITMAP);
TX_DECLARE_HANDLE(HRGN);
TX_DECLARE_HANDLE(HFONT);
TX_DECLARE_HANDLE(HPALETTE);
TX_DECLARE_HANDLE(HHOOK);
using HMODULE = HINSTANCE;
// Any GDI object, and memory handles, are plain handles.
using HGDIOBJ = HANDLE;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
using FARPROC = std::intptr_t(WINAPI *)();

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))
constexpr HFILE HFILE_ERROR = -1;
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr UINT MAX_PATH = 260;

struct POINT {
    LONG x;
    LONG y;
};
struct POINTS {
    SHORT x;
    SHORT y;
};
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
struct SIZE {
    LONG cx;
    LONG cy;
};
using LPPOINT = POINT *;
using PPOINTS = POINTS *;
using LPPOINTS = POINTS *;
using LPRECT = RECT *;
using LPCRECT = const RECT *;

constexpr WORD LOWORD(DWORD_PTR v) {
    return static_cast<WORD>(v & 0xFFFF);
}
constexpr WORD HIWORD(DWORD_PTR v) {
    return static_cast<WORD>((v >> 16) & 0xFFFF);
}
constexpr BYTE LOBYTE(DWORD_PTR v) {
    return static_cast<BYTE>(v & 0xFF);
}
constexpr BYTE HIBYTE(DWORD_PTR v) {
    return static_cast<BYTE>((v >> 8) & 0xFF);
}
constexpr LONG MAKELONG(WORD lo, WORD hi) {
    return static_cast<LONG>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) {
    return static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(lo, hi)));
}
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
    return static_cast<LPARAM>(MAKELONG(lo, hi));
}
