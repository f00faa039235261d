// The palettes of GDI: logical palette records, the system palette of a palette display (the
// colour the display shows for each hardware index) and which DC has which palette selected.
#pragma once

#include <windows.h>

namespace platform {

// Whether the handle names a live logical palette (the default palette included).
bool IsPaletteHandle(HGDIOBJ handle);
// DeleteObject and UnrealizeObject of a palette handle; false for anything else. The default
// palette cannot be deleted.
bool DeletePaletteObject(HGDIOBJ handle);
bool UnrealizePaletteObject(HGDIOBJ handle);

// The colour (COLORREF) the display shows for hardware index i of a palette display; on a
// true-colour display the pixel is its own colour and this is not used.
COLORREF SystemPaletteColour(BYTE index);

// The palette selected into the DC (the default palette when none was).
HPALETTE SelectedPalette(HDC hdc);

// For USER's activation: asks the window being activated to realize its palette
// (WM_QUERYNEWPALETTE); returns the window procedure's answer.
LRESULT SendQueryNewPalette(HWND hwnd);

namespace testing {

// Back to the state of a freshly started display: the static colours in the system palette,
// SYSPAL_STATIC, no logical palettes but the default one, nothing selected.
void ResetPalettes();

} // namespace testing

} // namespace platform
