// The Win32s thunk bridge: under Win32s some services live in the 16-bit companion library
// "RADIZU32.DLL", reached through a universal thunk and numbered commands that share one
// argument block. On every other platform nothing here runs and every command does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include <windows.h>

// The argument block (little-endian): the commands' arguments in its first 32 bytes, the
// library's outcome at 0x94 (success word, nonzero = success) and 0x96 (signed error code).
struct ThunkArgBlock {
    std::uint8_t bytes[0x98];
};
constexpr std::size_t kThunkSuccessOffset = 0x94;
constexpr std::size_t kThunkErrorOffset = 0x96;

// Registers the thunk (Win32s only; called when the network starts). A missing KERNEL32.DLL
// entry or library clears the Win32s flag after a log line. Always 0.
int StartWin32sThunk();

// A flat address does not fit the block's 32-bit pointer fields here: each pointer field
// carries a token (never 0 for a pointer) that the thunk layer turns back into the address.
[[nodiscard]] const void *ThunkPointer(std::uint32_t token);

// The GDI layer sends a list to the drawing commands only under Win32s and when it is longer
// than this.
constexpr int kThunkBatchMinimum = 50;

// The commands. Without a registered thunk they do nothing and give 0.
void ThunkPatBltRects(int count, const RECT *rectangles, HDC dc, DWORD rop, int xOffset,
                      int yOffset);
void ThunkPatBltPoints(int count, const POINT *points, HDC dc, DWORD rop, int xOffset, int yOffset);
void ThunkPatBltSpans(int count, const POINT *points, const int *widths, HDC dc, DWORD rop,
                      int xOffset, int yOffset);
void ThunkTileSpans(int count, const POINT *points, const int *widths, HDC dc, HDC tileDC,
                    DWORD rop, int xOffset, int yOffset, int tileWidth, int tileHeight, int phaseX,
                    int phaseY);
void ThunkTileRects(int count, const RECT *rectangles, HDC dc, HDC tileDC, DWORD rop, int xOffset,
                    int yOffset, int tileWidth, int tileHeight, int phaseX, int phaseY);
// Kinds of notice: 10 desktop painting of the root on (1) or off (0), sent only when it
// changes; 20 an X window manager runs (1) or not (0).
void ThunkNotify(HWND desktopWindow, HWND mainWindow, int value, int kind);
DWORD ThunkPolyPolyline(HDC dc, const POINTS *points, const WORD *counts, DWORD polylineCount);
void ThunkInitVgaPalette(const std::uint8_t *indexTable);
void ThunkGetVgaPaletteEntry(int index, std::uint8_t *rgb);
DWORD ThunkSetVgaPaletteEntry(int index, const std::uint8_t *rgb);

// The block as the last command left it (for tests).
[[nodiscard]] const ThunkArgBlock &ThunkBlock();
// Forgets the registration and the last kind-10 value (for tests).
void ResetWin32sThunk();
