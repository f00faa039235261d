// The device context every drawing operation draws through: a window's (cached) DC or a
// pixmap's memory DC, with the server palette and the GC's clip selected, and the offset that
// moves drawable coordinates into DC coordinates.
#pragma once

#include <windows.h>

struct DrawableHeader;
struct GCRecord;

struct DrawableDC {
    HDC dc;          // null: nothing can be drawn
    HWND hwnd;       // the window's Windows window; null for a pixmap
    bool windowDC;   // taken with GetWindowDC (released with ReleaseDC)
    int depth;       // the drawable's depth
    int offsetX;     // added to drawable coordinates
    int offsetY;
    int originX;     // the DC's origin in screen coordinates (windows)
    int originY;
    int brushCorrectionX; // added to brush origins: Win32s keeps them relative to the screen
    int brushCorrectionY;
};

// Takes the DC of the drawable for drawing with the GC (its clip selected). dc is null when the
// drawable has nothing to draw into.
[[nodiscard]] DrawableDC GetDrawableDC(DrawableHeader *drawable, GCRecord *gc);
// Gives the DC back.
void ReleaseDrawableDC(const DrawableDC &target);
// The packed screen origin (y high, x low) of a Windows window's DC.
[[nodiscard]] int WindowDCOrigin(HWND hwnd, HDC dc);
// What a brush origin set on a window's DC needs added: the DC's screen origin under Win32s,
// whose GDI takes brush origins relative to the screen; (0, 0) elsewhere.
void BrushOriginCorrection(HWND hwnd, HDC dc, int &x, int &y);
