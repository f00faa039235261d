// GDI: logical palettes, the system palette of a palette display, and the colour forms that
// name palette entries. Declarations only; defined in platform/gdi/palette.cpp. DeleteObject
// and UnrealizeObject (wingdi.h) take palettes among the other GDI objects.
#pragma once

#include "windef.h"
#include "wingdi.h"

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};
using LPPALETTEENTRY = PALETTEENTRY *;

struct LOGPALETTE {
    WORD palVersion; // 0x300
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1]; // palNumEntries entries
};
using LPLOGPALETTE = LOGPALETTE *;

// PALETTEENTRY flags: an entry that may be animated; an entry naming a hardware index (its low
// word, in peRed and peGreen); an entry that takes a slot of its own even when its colour is
// already there.
constexpr BYTE PC_RESERVED = 0x01;
constexpr BYTE PC_EXPLICIT = 0x02;
constexpr BYTE PC_NOCOLLAPSE = 0x04;

// System palette use.
constexpr UINT SYSPAL_ERROR = 0;
constexpr UINT SYSPAL_STATIC = 1;
constexpr UINT SYSPAL_NOSTATIC = 2;

// RGB, PALETTEINDEX, PALETTERGB and CLR_INVALID are in wingdi.h.

// A logical palette of the entries (version 0x300, 1 to 1024 entries), or null.
HPALETTE WINAPI CreatePalette(const LOGPALETTE *plpal);
// Selects the palette into the DC; returns the palette selected before (the default palette
// when none was), or null for a bad DC or palette. With bForceBackground the DC's palette is
// always realized in the background.
HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL bForceBackground);
// Maps the DC's palette into the system palette: in the foreground its entries take the free
// hardware entries (PC_EXPLICIT entries name theirs); in the background they use the nearest
// colours already there. Returns the number of hardware entries that changed, or GDI_ERROR.
UINT WINAPI RealizePalette(HDC hdc);
// Changes the palette's PC_RESERVED entries; those realized in the system palette change there
// at once. FALSE for a bad palette or range.
BOOL WINAPI AnimatePalette(HPALETTE hPal, UINT iStartIndex, UINT cEntries,
                           const PALETTEENTRY *ppe);
// Changes or reads entries of a logical palette; the number of entries changed or read, 0 on
// error.
UINT WINAPI SetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, const PALETTEENTRY *pPalEntries);
UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, LPPALETTEENTRY pPalEntries);
// Reads entries of the system palette; 0 on a display without a palette. With a null buffer:
// the palette's size.
UINT WINAPI GetSystemPaletteEntries(HDC hdc, UINT iStart, UINT cEntries, LPPALETTEENTRY pPalEntries);
UINT WINAPI GetSystemPaletteUse(HDC hdc);
// SYSPAL_NOSTATIC leaves only black (first entry) and white (last entry) fixed. Returns the
// previous use, or SYSPAL_ERROR.
UINT WINAPI SetSystemPaletteUse(HDC hdc, UINT use);
// The colour the device shows for the colour (RGB, PALETTEINDEX or PALETTERGB forms), or
// CLR_INVALID.
COLORREF WINAPI GetNearestColor(HDC hdc, COLORREF color);

constexpr UINT GDI_ERROR = 0xFFFFFFFF;
