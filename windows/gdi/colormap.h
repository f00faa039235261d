// Colormaps on the Windows palette: the colormap screen procedures, the logical palettes every
// drawing operation selects, and the palette policy that keeps the hardware palette in step
// with the installed X colormap while Windows programs compete for it.
//
// An X pixel on a palette display is a hardware palette index: ServerPalette (256 PC_EXPLICIT
// entries, entry i naming hardware index i) is selected into the DCs that draw, and
// AnimationPalette (PC_RESERVED entries over the cells the server may change) carries the
// installed colormap's colours into the hardware. Exactly one colormap is installed at a time.
// On a true-colour display colormaps are filled once and nothing is written to the device.
#pragma once

#include <cstdint>

#include <windows.h>

#include "core/colormaps/colormap.h"
#include "core/resources/atom.h"

struct ColormapRecord;
struct ColorItem;
struct PropertyRec;
struct ScreenRec;
struct Visual;
struct WindowRecord;

// The palette state of the process (rebuilt at each generation by InitPalettes, released by
// ClosePalettes).
extern int DisplayColorCount;     // colours of the display; at most 256: a palette display
extern bool NoPaletteDevice;      // the display has no hardware palette (or VGA mode)
extern int ReservedColorCount;    // the Windows static colours of a palette device
extern bool NoStaticColors;       // the system palette goes SYSPAL_NOSTATIC while foreground
extern HPALETTE ServerPalette;    // 256 PC_EXPLICIT entries: entry i is hardware index i
extern HPALETTE MonoPalette;      // black and white, for depth-1 memory DCs
extern HPALETTE AnimationPalette; // PC_RESERVED entries over the animated range
extern ColormapRecord *InstalledColormap; // the one installed colormap, or null
extern Atom ColormapWindowsAtom;          // "WM_COLORMAP_WINDOWS"

// Makes the palettes (once per generation; they outlive a reset until ClosePalettes) and
// learns the display's palette; false when no DC of the desktop window can be had. The class
// is the default visual's (not needed by the set-up).
[[nodiscard]] bool InitPalettes(int defaultClass);
// Deletes the palettes (the screen's close).
void ClosePalettes();
// The VGA palette mode's hardware, through the Win32s thunk library (nothing elsewhere): the
// 16 hardware indexes, one entry's RGB (6-bit components), and both read into the screen's
// saved and working tables, the entries in index order.
void InitVgaPaletteIndexes(std::uint8_t indexes[16]);
void ReadVgaPaletteEntry(int index, std::uint8_t rgb[3]);
void LoadVgaPalette();

// The colormap screen procedures.
bool WCreateColormap(ColormapRecord *colormap);
void WDestroyColormap(ColormapRecord *colormap);
void WInstallColormap(ColormapRecord *colormap);
void WUninstallColormap(ColormapRecord *colormap);
int WListInstalledColormaps(ScreenRec *screen, XID *ids);
void WStoreColors(ColormapRecord *colormap, int count, ColorItem *items);
void WResolveColor(std::uint16_t *red, std::uint16_t *green, std::uint16_t *blue, Visual *visual);

// Fills the static colours (the hardware's colours at both ends) / the TrueColor and
// DirectColor channel ramps into the colormap.
void AllocStaticColors(ColormapRecord *colormap);
void FillTrueColorRamps(ColormapRecord *colormap);

// The colormap the focus policy picks (the argument is not read), or null.
[[nodiscard]] ColormapRecord *GetWindowColormap(WindowRecord *unused);
// Installs the colormap of the window the policy picks; -1 when the policy does nothing.
int InstallColormapForWindow(WindowRecord *window);
// WM_QUERYNEWPALETTE and WM_ACTIVATE of the window: realizes the server's palette; true when
// something was realized.
bool RealizePaletteForWindow(HWND hwnd);
void UpdatePaletteForActivation(HWND hwnd, bool active);
// Realizes the palettes in the window (an X window's), or gives the palette up (null or
// another program's window). True when something was realized.
bool RealizeServerPalette(HWND hwnd);
// Writes cells [first, first + count) of the installed colormap to the hardware; true when
// written.
bool WritePaletteEntries(int first, int count);
// The message loop's idle check: notices another program's change of the system palette.
void CheckSystemPalette();
// A WM_COLORMAP_WINDOWS property changed (without an X window manager).
void ColormapWindowsPropertyChanged(WindowRecord *window, PropertyRec *property);

[[nodiscard]] bool GetPaletteForeground();
void SetPaletteForeground(bool foreground);
void MarkPaletteDirty();
void SetPaletteCheckPending(int count);
void RestoreStaticSystemPalette();
