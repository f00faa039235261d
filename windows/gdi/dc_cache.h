// The device-context cache: two window DCs kept across requests, two tables of six memory DCs
// (depth 1 and the screen's depth; entries 0 to 2 kept between uses, 3 to 5 made for one use),
// and the cached setters that skip GDI calls which would change nothing.
//
// Every drawing operation takes its DC here, sets DC attributes through these setters, and
// gives the DC back here before it returns. Log lines begin "DC Caching:". Server thread only.
#pragma once

#include <cstdint>

#include <windows.h>

struct WindowDCSlot {
    HWND window;     // null when the slot is free
    HDC dc;          // from GetDC
    int state;       // 0 free, 1 cached and not in use, 2 in use
    HRGN clipRegion; // last selected with SelectClipRgnCached, or null
    HPALETTE palette;
    int forceBackground;
    HGDIOBJ selectedObject; // font last selected with SelectObjectCached
    COLORREF textColour;
    COLORREF backgroundColour;
    int backgroundMode;
    int validBits; // 0x01 text colour, 0x02 background colour, 0x08 background mode known
};

struct PixmapDCEntry {
    HDC dc;              // memory DC, or null (entry empty)
    HBITMAP bitmap;      // selected now, or null
    HBITMAP savedBitmap; // what the first bitmap selection replaced, or null
    HGDIOBJ savedObject; // what the first font selection replaced, or null
    HRGN clipRegion;     // last selected through the cache, or null
    HPALETTE palette;
    int forceBackground;
    HGDIOBJ selectedObject;
    COLORREF textColour;
    COLORREF backgroundColour;
    int backgroundMode;
    std::uint16_t state;     // 0 empty, 1 retained and free, 2 in use
    std::uint16_t validBits; // as for window slots
};

// Window DCs.
void InitDCCaches();
void CloseDCCaches();
HDC GetCachedDC(HWND window);
int ReleaseCachedDC(HWND window, HDC dc);
// Releases both slots; mode 1 then turns caching off, 0 on, any other mode leaves it.
void ReleaseCachedDCs(int mode);
void ResetAllClipRgns();
void ResetClipRgn(HWND window, HDC dc);
void SelectClipRgnCached(HDC dc, HRGN region);
// Non-null when the object is selected.
HGDIOBJ SelectObjectCached(HDC dc, HGDIOBJ object);
// Selects (and, outside Win32s, realizes) the palette unless the DC already has it with the
// same flag; returns the palette now selected or the previous one. DCs other than a window
// slot in use go to PixmapDCSelectPalette, which remembers it for any memory entry's DC.
HPALETTE SelectPaletteCached(HDC dc, HPALETTE palette, int forceBackground);
HPALETTE PixmapDCSelectPalette(HDC dc, HPALETTE palette, int forceBackground);
void SetTextColorCached(HDC dc, COLORREF colour);
void SetBkColorCached(HDC dc, COLORREF colour);
void SetBkModeCached(HDC dc, int mode);

// Memory DCs. Clip mode 0 leaves the clip, 1 clips to the bitmap, 2 removes the clip.
HDC GetPixmapDC(int depth, HBITMAP bitmap, int clipMode);
void ReleasePixmapDC(HDC dc, int depth);
void DeselectBitmapFromPixmapDCs(HBITMAP bitmap, int depth);
void DeselectBitmapFromCurrentPixmapDC(HBITMAP bitmap);
void DeselectFontsFromPixmapDCs();
void DeselectFontFromPixmapDCs(HGDIOBJ font);
HGDIOBJ SelectBitmapIntoDC(HDC dc, HBITMAP bitmap);
void ForgetPixmapDCClipRgns();
HGDIOBJ PixmapDCSelectObject(HDC dc, HGDIOBJ object);
void PixmapDCSetTextColor(HDC dc, COLORREF colour);
void PixmapDCSetBkColor(HDC dc, COLORREF colour);
void PixmapDCSetBkMode(HDC dc, int mode);

// Test access to the cache's state.
const WindowDCSlot &WindowDCSlotAt(int index);
const PixmapDCEntry &PixmapDCEntryAt(int depth, int index);
bool DCCachingOn();
