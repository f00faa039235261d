// Colormaps on the Windows palette: palette set-up, filling new colormaps (static colours,
// grey ramps, colour cubes, true-colour ramps), installing, storing and resolving colours,
// realizing the palettes, and the idle check of the system palette.
#include "windows/gdi/colormap.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <qlmcfg.h>

#include "core/colormaps/color_alloc.h"
#include "core/colormaps/colormap_ops.h"
#include "core/input/sprite.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/windows/property.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "os/log.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/screen.h"
#include "windows/host/instance.h"
#include "windows/host/main_window.h"
#include "windows/host/pointer_capture.h"
#include "windows/host/win32s_thunk.h"
#include "windows/host/winmain.h"

int DisplayColorCount = 0;
bool NoPaletteDevice = true;
int ReservedColorCount = 0;
bool NoStaticColors = false;
HPALETTE ServerPalette = nullptr;
HPALETTE MonoPalette = nullptr;
HPALETTE AnimationPalette = nullptr;
ColormapRecord *InstalledColormap = nullptr;
Atom ColormapWindowsAtom = 0;

namespace {

bool PaletteDirty = true;
bool PaletteForeground = false;
int PaletteChecksPending = 0;
bool SystemPaletteSwitched = false;
bool StaticColorsBusy = false;
int AnimationEntries = 0; // entries of AnimationPalette's logical palette
// Whether the installed colormap came from a client (an InstallColormap request) rather than
// from the host following the pointer, the active window or WM_COLORMAP_WINDOWS.
bool InstalledByClient = false;
bool HostInstalling = false;

// The logical palette of count entries, every entry flagged.
std::vector<std::uint8_t> LogicalPalette(int count) {
    std::vector<std::uint8_t> storage(sizeof(LOGPALETTE) +
                                      sizeof(PALETTEENTRY) * static_cast<std::size_t>(count));
    auto *palette = reinterpret_cast<LOGPALETTE *>(storage.data());
    palette->palVersion = 0x300;
    palette->palNumEntries = static_cast<WORD>(count);
    return storage;
}

PALETTEENTRY *Entries(std::vector<std::uint8_t> &storage) {
    return reinterpret_cast<LOGPALETTE *>(storage.data())->palPalEntry;
}

// The X window a Windows window shows (the root or a top-level), or null for other programs'
// windows and the server's helper windows.
WindowRecord *XWindowOfHandle(HWND hwnd) {
    return hwnd != nullptr ? FindWindowByHwnd(hwnd) : nullptr;
}

bool ActiveWindowIsIconic() {
    HWND active = GetActiveWindow();
    return active != nullptr && IsIconic(active) != FALSE;
}

HWND MainWindowHandle() {
    return instanceRecord != nullptr
               ? reinterpret_cast<HWND>(static_cast<std::uintptr_t>(instanceRecord->mainWindow))
               : nullptr;
}

// The palette code's DCs come from the DC cache, so that the palettes it selects are the ones
// the cache believes selected.
HDC TakeDC(HWND hwnd) {
    return GetCachedDC(hwnd);
}

void GiveBackDC(HWND hwnd, HDC dc) {
    static_cast<void>(ReleaseCachedDC(hwnd, dc));
}

HPALETTE SelectAndRealize(HDC dc, HPALETTE palette, bool forceBackground) {
    return SelectPaletteCached(dc, palette, forceBackground ? 1 : 0);
}

// The animated range: the first cell and the number of cells the server may change.
void AnimatedRange(int *base, int *count) {
    if (NoStaticColors) {
        *base = 1;
        *count = DisplayColorCount - 2;
    } else {
        *base = ReservedColorCount / 2;
        *count = DisplayColorCount - ReservedColorCount;
    }
    if (*count > 256) {
        *count = 256;
    }
    if (*count < 0) {
        *count = 0;
    }
}

// The colour (16-bit components) the hardware shows at entry i.
void SystemPaletteColour(int index, std::uint16_t rgb[3]) {
    HWND desktop = GetDesktopWindow();
    HDC dc = TakeDC(desktop);
    if (dc == nullptr) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    HPALETTE previous = SelectAndRealize(dc, ServerPalette, true);
    COLORREF colour = GetNearestColor(dc, PALETTEINDEX(static_cast<WORD>(index)));
    if (previous != nullptr) {
        SelectAndRealize(dc, previous, false);
    }
    GiveBackDC(desktop, dc);
    rgb[0] = static_cast<std::uint16_t>(GetRValue(colour) << 8);
    rgb[1] = static_cast<std::uint16_t>(GetGValue(colour) << 8);
    rgb[2] = static_cast<std::uint16_t>(GetBValue(colour) << 8);
}

// AllocColor for the server into a colormap being filled; failures leave the cell out.
Pixel AllocServerColour(ColormapRecord *colormap, std::uint16_t red, std::uint16_t green,
                        std::uint16_t blue, Pixel hint) {
    Pixel pixel = hint;
    static_cast<void>(AllocColor(colormap, &red, &green, &blue, &pixel, 0));
    return pixel;
}

int StaticColourCount(const ColormapRecord *colormap) {
    bool defaultPseudo =
        (colormap->flags & IsDefault) != 0 && colormap->visual->visualClass == PseudoColor;
    if (defaultPseudo || !NoStaticColors) {
        return ReservedColorCount / 2;
    }
    return 1;
}

void WriteVgaPalette(const std::uint8_t entries[16][3]) {
    if (!Win32sPlatform) {
        return;
    }
    for (int i = 0; i < 16; ++i) {
        (void)ThunkSetVgaPaletteEntry(gdiScreen.vgaPaletteIndexes[i], entries[i]);
    }
}

void FillColourCube(ColormapRecord *colormap, int statics) {
    struct CubeRow {
        int count;
        Pixel masks[3];
        int shifts[3];
    };
    static const CubeRow kRows[] = {
        {254, {0x07, 0x38, 0xC0}, {0, 3, 6}},
        {236, {0x07, 0x38, 0xC0}, {0, 3, 6}},
        {14,  {0x01, 0x06, 0x08}, {0, 1, 3}},
        {0,   {0x01, 0x06, 0x08}, {0, 1, 3}},
    };
    int m = colormap->visual->ColormapEntries - 2 * statics;
    const CubeRow *row = &kRows[3];
    for (const CubeRow &candidate : kRows) {
        if (candidate.count <= m) {
            row = &candidate;
            break;
        }
    }
    Pixel pixel = 0;
    for (int j = 0; j <= m + 1; ++j) {
        std::uint16_t rgb[3];
        for (int c = 0; c < 3; ++c) {
            int maximum = static_cast<int>(row->masks[c] >> row->shifts[c]);
            int level = static_cast<int>((static_cast<Pixel>(j) & row->masks[c]) >> row->shifts[c]);
            rgb[c] = static_cast<std::uint16_t>(MulDiv(level, 65535, maximum));
        }
        pixel = AllocServerColour(colormap, rgb[0], rgb[1], rgb[2], pixel);
    }
}

void FillGreyRamp(ColormapRecord *colormap, int statics) {
    int m = colormap->visual->ColormapEntries - 2 * statics;
    if (m <= 0) {
        return;
    }
    std::uint32_t step = 0xFFFF0000u / static_cast<std::uint32_t>(m + 1);
    for (int k = 0; k < m; ++k) {
        auto grey = static_cast<std::uint16_t>((static_cast<std::uint32_t>(k + 1) * step) >> 16);
        AllocServerColour(colormap, grey, grey, grey, static_cast<Pixel>(statics + k));
    }
}

// Writes colours straight into the cells (the cells stay unallocated).
void WriteCellsFromHardware(ColormapRecord *colormap) {
    int entries = colormap->visual->ColormapEntries;
    bool decomposed = IsDecomposedClass(colormap->colormapClass);
    for (int i = 0; i < entries; ++i) {
        std::uint16_t rgb[3];
        if (gdiScreen.vgaPaletteMode) {
            if (i >= 16) {
                break;
            }
            for (int c = 0; c < 3; ++c) {
                rgb[c] = static_cast<std::uint16_t>(gdiScreen.vgaPaletteWorking[i][c] << 10);
            }
        } else {
            SystemPaletteColour(i, rgb);
        }
        if (decomposed) {
            if (i < ColormapTableSize(colormap, ColorChannel::Red)) {
                colormap->red[i].co.local.red = rgb[0];
            }
            if (i < ColormapTableSize(colormap, ColorChannel::Green)) {
                colormap->green[i].co.local.green = rgb[1];
            }
            if (i < ColormapTableSize(colormap, ColorChannel::Blue)) {
                colormap->blue[i].co.local.blue = rgb[2];
            }
        } else {
            colormap->red[i].co.local = {rgb[0], rgb[1], rgb[2]};
        }
    }
}

// The colormap id of the window (None for InputOnly), from its optional record or its nearest
// ancestor's.
XID ColormapIdOf(WindowRecord *window) {
    if (window == nullptr) {
        return 0;
    }
    return WindowColormap(window);
}

void InstallThroughScreen(ColormapRecord *colormap) {
    if (colormap != nullptr) {
        colormap->screen->InstallColormap(colormap);
    }
}

ColormapRecord *DefaultColormapOf(ScreenRec *screen) {
    return static_cast<ColormapRecord *>(LookupIDByType(screen->defaultColormap, RT_COLORMAP));
}

// What the host installs for a window as a window manager would. A window that has nothing
// but the default colormap asks for no colormap of its own: it does not take the place of one
// a client installed itself, so that mapping, entering or activating such a window leaves that
// colormap (and the windows' map_installed) as the client made it.
void HostInstall(ColormapRecord *colormap) {
    if (colormap == nullptr) {
        return;
    }
    if ((colormap->flags & IsDefault) != 0 && InstalledByClient && InstalledColormap != nullptr &&
        InstalledColormap != colormap) {
        return;
    }
    HostInstalling = true;
    colormap->screen->InstallColormap(colormap);
    HostInstalling = false;
}

// Installs the first screen's default colormap when nothing is installed.
void InstallDefaultWhenNone() {
    if (InstalledColormap == nullptr && ScreenInfo.numScreens > 0) {
        InstallThroughScreen(DefaultColormapOf(ScreenInfo.screens[0]));
    }
}

} // namespace

bool InitPalettes(int defaultClass) {
    static_cast<void>(defaultClass);
    ColormapWindowsAtom = MakeAtom("WM_COLORMAP_WINDOWS", 19, true);
    if (ServerPalette != nullptr) {
        return true;
    }
    NoStaticColors = GetPondInt(CFG_KEEP_STATIC_COLORS) == 0;
    HWND desktop = GetDesktopWindow();
    HDC dc = TakeDC(desktop);
    if (dc == nullptr) {
        return false;
    }
    NoPaletteDevice = true;
    if ((GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) != 0) {
        NoPaletteDevice = false;
        DisplayColorCount = GetDeviceCaps(dc, SIZEPALETTE);
        ReservedColorCount = GetDeviceCaps(dc, NUMRESERVED);
        int count = DisplayColorCount > 0 ? DisplayColorCount : 1;
        std::vector<std::uint8_t> storage = LogicalPalette(count);
        PALETTEENTRY *entries = Entries(storage);
        static_cast<void>(GetSystemPaletteEntries(dc, 0, static_cast<UINT>(count), entries));
        for (int i = 0; i < count; ++i) {
            entries[i].peFlags = PC_RESERVED;
        }
        AnimationPalette = CreatePalette(reinterpret_cast<LOGPALETTE *>(storage.data()));
        AnimationEntries = AnimationPalette != nullptr ? count : 0;
    } else if (gdiScreen.vgaPaletteMode) {
        DisplayColorCount = 16;
        ReservedColorCount = 0;
        WriteVgaPalette(gdiScreen.vgaPaletteWorking);
    } else {
        int bits = GetDeviceCaps(dc, BITSPIXEL);
        DisplayColorCount = bits >= 32 ? 16777216 : 1 << bits;
    }
    GiveBackDC(desktop, dc);

    std::vector<std::uint8_t> server = LogicalPalette(256);
    for (int i = 0; i < 256; ++i) {
        Entries(server)[i] = {static_cast<BYTE>(i & 0xFF), static_cast<BYTE>(i >> 8), 0,
                              PC_EXPLICIT};
    }
    ServerPalette = CreatePalette(reinterpret_cast<LOGPALETTE *>(server.data()));
    std::vector<std::uint8_t> mono = LogicalPalette(2);
    Entries(mono)[0] = {0, 0, 0, 0};
    Entries(mono)[1] = {255, 255, 255, 0};
    MonoPalette = CreatePalette(reinterpret_cast<LOGPALETTE *>(mono.data()));
    PaletteDirty = true;
    return true;
}

void ClosePalettes() {
    if (gdiScreen.vgaPaletteMode) {
        WriteVgaPalette(gdiScreen.vgaPaletteSaved);
    }
    for (HPALETTE *palette : {&ServerPalette, &AnimationPalette, &MonoPalette}) {
        if (*palette != nullptr) {
            DeleteObject(reinterpret_cast<HGDIOBJ>(*palette));
            *palette = nullptr;
        }
    }
    AnimationEntries = 0;
    InstalledColormap = nullptr;
    InstalledByClient = false;
}

void InitVgaPaletteIndexes(std::uint8_t indexes[16]) {
    if (Win32sPlatform) {
        ThunkInitVgaPalette(indexes);
    }
}

void ReadVgaPaletteEntry(int index, std::uint8_t rgb[3]) {
    if (Win32sPlatform) {
        ThunkGetVgaPaletteEntry(index, rgb);
    }
}

void LoadVgaPalette() {
    InitVgaPaletteIndexes(gdiScreen.vgaPaletteIndexes);
    for (int i = 0; i < 16; ++i) {
        ReadVgaPaletteEntry(gdiScreen.vgaPaletteIndexes[i], gdiScreen.vgaPaletteSaved[i]);
        std::memcpy(gdiScreen.vgaPaletteWorking[i], gdiScreen.vgaPaletteSaved[i], 3);
    }
}

void AllocStaticColors(ColormapRecord *colormap) {
    if (NoPaletteDevice) {
        return;
    }
    int statics = StaticColourCount(colormap);
    int entries = colormap->visual->ColormapEntries;
    StaticColorsBusy = true;
    auto allocate = [colormap](int i) {
        std::uint16_t rgb[3];
        SystemPaletteColour(i, rgb);
        AllocServerColour(colormap, rgb[0], rgb[1], rgb[2], static_cast<Pixel>(i));
    };
    for (int i = 0; i < statics; ++i) {
        allocate(i);
    }
    for (int i = entries - 1; i >= entries - statics && i >= 0; --i) {
        allocate(i);
    }
    StaticColorsBusy = false;
}

void FillTrueColorRamps(ColormapRecord *colormap) {
    const Visual *visual = colormap->visual;
    int bits = visual->bitsPerRGBValue;
    if (bits <= 0 || bits > 16) {
        return;
    }
    struct Channel {
        Pixel mask;
        std::uint32_t offset;
        ColorChannel channel;
    };
    const Channel channels[3] = {
        {visual->redMask,   visual->offsetRed,   ColorChannel::Red  },
        {visual->greenMask, visual->offsetGreen, ColorChannel::Green},
        {visual->blueMask,  visual->offsetBlue,  ColorChannel::Blue },
    };
    const int levels = 1 << bits;
    for (const Channel &c : channels) {
        int maximum = static_cast<int>(c.mask >> c.offset);
        int cells = ColormapTableSize(colormap, c.channel);
        int entries = visual->ColormapEntries < cells ? visual->ColormapEntries : cells;
        for (int i = 0; i < entries; ++i) {
            int value = MulDiv(i, 65536, maximum + 1) & (0xFFFF - (levels - 1));
            value = MulDiv(value, levels, 65536);
            auto component = static_cast<std::uint16_t>(value << (16 - bits));
            switch (c.channel) {
            case ColorChannel::Red:
                colormap->red[i].co.local.red = component;
                break;
            case ColorChannel::Green:
                colormap->green[i].co.local.green = component;
                break;
            default:
                colormap->blue[i].co.local.blue = component;
                break;
            }
        }
    }
}

bool WCreateColormap(ColormapRecord *colormap) {
    int visualClass = colormap->colormapClass;
    int entries = colormap->visual->ColormapEntries;
    if (visualClass > DirectColor) {
        return true;
    }
    if (NoPaletteDevice && !gdiScreen.vgaPaletteMode) {
        switch (visualClass) {
        case StaticGray:
            if (colormap->screen->rootDepth == 1) {
                AllocServerColour(colormap, 0, 0, 0, 0);
                AllocServerColour(colormap, 0xFFFF, 0xFFFF, 0xFFFF, 1);
                break;
            }
            [[fallthrough]];
        case GrayScale:
        case StaticColor:
        case PseudoColor:
            for (int i = 0; i < entries; ++i) {
                std::uint16_t rgb[3];
                if (i == entries - 1) {
                    rgb[0] = rgb[1] = rgb[2] = 0xFF00;
                } else {
                    SystemPaletteColour(i, rgb);
                }
                AllocServerColour(colormap, rgb[0], rgb[1], rgb[2], static_cast<Pixel>(i));
            }
            break;
        default:
            FillTrueColorRamps(colormap);
            break;
        }
        return true;
    }
    switch (visualClass) {
    case StaticGray:
        AllocStaticColors(colormap);
        FillGreyRamp(colormap, StaticColourCount(colormap));
        return true;
    case StaticColor:
        AllocStaticColors(colormap);
        FillColourCube(colormap, StaticColourCount(colormap));
        return true;
    case GrayScale:
    case PseudoColor:
        WriteCellsFromHardware(colormap);
        if (!gdiScreen.vgaPaletteMode) {
            PaletteDirty = true;
            PaletteChecksPending = 1;
        }
        break;
    default:
        if (gdiScreen.vgaPaletteMode) {
            WriteCellsFromHardware(colormap);
        } else {
            FillTrueColorRamps(colormap);
        }
        break;
    }
    if ((colormap->flags & IsDefault) != 0) {
        if (!(NoStaticColors && colormap->screen->whitePixel == 1)) {
            AllocStaticColors(colormap);
        }
    } else if (GetPondInt(CFG_RESERVE_STATIC_COLORS) != 0) {
        AllocStaticColors(colormap);
    }
    return true;
}

void WDestroyColormap(ColormapRecord *colormap) {
    if (colormap == InstalledColormap) {
        InstalledColormap = nullptr;
    }
}

void WInstallColormap(ColormapRecord *colormap) {
    if (colormap == InstalledColormap) {
        if (!HostInstalling) {
            InstalledByClient = (colormap->flags & IsDefault) == 0;
        }
        return;
    }
    // The default colormap is installed by ScreenInit, before the screen has windows.
    bool haveWindows = RootWindowTable != nullptr;
    if (InstalledColormap != nullptr && haveWindows) {
        XID old = InstalledColormap->id;
        WalkTree(colormap->screen, NotifyColormapUninstalled, &old);
    }
    InstalledColormap = colormap;
    InstalledByClient = !HostInstalling && (colormap->flags & IsDefault) == 0;
    XID id = colormap->id;
    if (haveWindows) {
        WalkTree(colormap->screen, NotifyColormapInstalled, &id);
    }
    if (!NoPaletteDevice || gdiScreen.vgaPaletteMode) {
        WritePaletteEntries(0, colormap->visual->ColormapEntries);
    }
}

void WUninstallColormap(ColormapRecord *colormap) {
    if (colormap != InstalledColormap || (colormap->flags & IsDefault) != 0) {
        return;
    }
    InstallThroughScreen(DefaultColormapOf(colormap->screen));
}

int WListInstalledColormaps(ScreenRec *screen, XID *ids) {
    static_cast<void>(screen);
    InstallDefaultWhenNone();
    if (InstalledColormap == nullptr) {
        return 0;
    }
    ids[0] = InstalledColormap->id;
    return 1;
}

void WStoreColors(ColormapRecord *colormap, int count, ColorItem *items) {
    if (colormap != InstalledColormap || (NoPaletteDevice && !gdiScreen.vgaPaletteMode)) {
        return;
    }
    if (count == 1) {
        WritePaletteEntries(static_cast<int>(items[0].pixel), 1);
    } else {
        WritePaletteEntries(0, colormap->visual->ColormapEntries);
    }
}

void WResolveColor(std::uint16_t *red, std::uint16_t *green, std::uint16_t *blue, Visual *visual) {
    if (!StaticColorsBusy && visual->visualClass == StaticGray) {
        auto grey = static_cast<std::uint16_t>((39u * *red + 50u * *green + 11u * *blue) / 100u);
        *red = *green = *blue = grey;
    }
    for (std::uint16_t *component : {red, green, blue}) {
        *component &= 0xFF00;
        if (*component == 0xFF00) {
            *component = 0xFFFF;
        }
    }
}

bool WritePaletteEntries(int first, int count) {
    InstallDefaultWhenNone();
    if (InstalledColormap == nullptr) {
        return false;
    }
    ColormapRecord *colormap = InstalledColormap;
    if (gdiScreen.vgaPaletteMode) {
        for (int i = first; i < first + count && i < 16; ++i) {
            if (i < 0) {
                continue;
            }
            const ColorEntry &cell = colormap->red[i];
            gdiScreen.vgaPaletteWorking[i][0] = static_cast<std::uint8_t>(cell.co.local.red >> 10);
            gdiScreen.vgaPaletteWorking[i][1] =
                static_cast<std::uint8_t>(cell.co.local.green >> 10);
            gdiScreen.vgaPaletteWorking[i][2] = static_cast<std::uint8_t>(cell.co.local.blue >> 10);
        }
        WriteVgaPalette(gdiScreen.vgaPaletteWorking);
        return true;
    }
    if (NoPaletteDevice) {
        return false;
    }
    int base = 0;
    int n = 0;
    AnimatedRange(&base, &n);
    if (n <= 0) {
        return false;
    }
    if (n != AnimationEntries) {
        if (AnimationPalette != nullptr) {
            DeleteObject(reinterpret_cast<HGDIOBJ>(AnimationPalette));
        }
        std::vector<std::uint8_t> storage = LogicalPalette(n);
        for (int j = 0; j < n; ++j) {
            Entries(storage)[j] = {0, 0, 0, PC_RESERVED};
        }
        AnimationPalette = CreatePalette(reinterpret_cast<LOGPALETTE *>(storage.data()));
        AnimationEntries = AnimationPalette != nullptr ? n : 0;
        PaletteChecksPending = 1;
        if (AnimationPalette == nullptr) {
            return false;
        }
    }
    int cells = ColormapTableSize(colormap, IsDecomposedClass(colormap->colormapClass)
                                                ? ColorChannel::Red
                                                : ColorChannel::Single);
    std::vector<PALETTEENTRY> entries(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        int cell = base + j;
        if (cell < cells) {
            const ColorEntry &entry = colormap->red[cell];
            std::uint16_t red = entry.fShared ? entry.co.shco.red->color : entry.co.local.red;
            std::uint16_t green = entry.fShared ? entry.co.shco.green->color : entry.co.local.green;
            std::uint16_t blue = entry.fShared ? entry.co.shco.blue->color : entry.co.local.blue;
            entries[static_cast<std::size_t>(j)] = {static_cast<BYTE>(red >> 8),
                                                    static_cast<BYTE>(green >> 8),
                                                    static_cast<BYTE>(blue >> 8), PC_RESERVED};
        } else {
            entries[static_cast<std::size_t>(j)] = {0, 0, 0, PC_RESERVED};
        }
    }
    UINT start = 0;
    UINT animated = static_cast<UINT>(n);
    if (count == 1 && first >= base) {
        if (first - base >= n) {
            PaletteChecksPending = 1;
            return true;
        }
        start = static_cast<UINT>(first - base);
        animated = 1;
    }
    HWND active = GetActiveWindow();
    if (active != nullptr && XWindowOfHandle(active) != nullptr) {
        ReleaseCachedDCs(2);
        HDC dc = TakeDC(active);
        if (dc != nullptr) {
            HPALETTE previous = SelectPaletteCached(dc, AnimationPalette, 0);
            AnimatePalette(AnimationPalette, start, animated, &entries[start]);
            if (previous != nullptr) {
                SelectPaletteCached(dc, previous, 0);
            }
            GiveBackDC(active, dc);
        }
    } else {
        AnimatePalette(AnimationPalette, start, animated, &entries[start]);
    }
    PaletteChecksPending = 1;
    return true;
}

bool RealizeServerPalette(HWND hwnd) {
    if (hwnd != nullptr && XWindowOfHandle(hwnd) != nullptr) {
        if (gdiScreen.vgaPaletteMode) {
            WriteVgaPalette(gdiScreen.vgaPaletteWorking);
            return true;
        }
        if (NoPaletteDevice || (!PaletteDirty && !NoStaticColors)) {
            return false;
        }
        HDC dc = TakeDC(hwnd);
        if (dc == nullptr) {
            return false;
        }
        bool result = false;
        if (NoStaticColors && GetSystemPaletteUse(dc) != SYSPAL_NOSTATIC) {
            SystemPaletteSwitched = SetSystemPaletteUse(dc, SYSPAL_NOSTATIC) != SYSPAL_ERROR;
            if (SystemPaletteSwitched) {
                PaletteDirty = true;
                result = true;
            }
        }
        if (PaletteDirty) {
            UnrealizeObject(reinterpret_cast<HGDIOBJ>(AnimationPalette));
            SelectAndRealize(dc, AnimationPalette, false);
            SelectAndRealize(dc, ServerPalette, false);
            SelectPaletteCached(dc, AnimationPalette, 0);
            PaletteDirty = false;
            result = true;
        }
        GiveBackDC(hwnd, dc);
        if (result) {
            PaletteForeground = true;
        }
        return result;
    }
    PaletteChecksPending = 1;
    PaletteForeground = false;
    if (SystemPaletteSwitched) {
        SystemPaletteSwitched = false;
        HWND main = MainWindowHandle();
        HDC dc = TakeDC(main);
        if (dc != nullptr) {
            if (GetSystemPaletteUse(dc) == SYSPAL_NOSTATIC) {
                SetSystemPaletteUse(dc, SYSPAL_STATIC);
            }
            GiveBackDC(main, dc);
        }
    }
    PaletteDirty = true;
    if (gdiScreen.vgaPaletteMode) {
        WriteVgaPalette(gdiScreen.vgaPaletteSaved);
    }
    return false;
}

void UpdatePaletteForActivation(HWND hwnd, bool active) {
    if (!active || ActiveWindowIsIconic()) {
        RealizeServerPalette(nullptr);
    } else {
        RealizeServerPalette(hwnd);
    }
}

ColormapRecord *GetWindowColormap(WindowRecord *unused) {
    static_cast<void>(unused);
    WindowRecord *window = nullptr;
    if (GetColormapFocusPolicy() == 0) {
        window = GetSpriteWindow();
    } else if (RootWindowTable != nullptr && RootWindowTable[0] != nullptr) {
        window = RootWindowTable[0]->firstChild;
    }
    if (window == nullptr) {
        LogPrintf("GetWindowColormap: pWin is null\n");
        return nullptr;
    }
    if (PropertyRec *property = FindWindowProperty(ColormapWindowsAtom, window);
        property != nullptr && property->format == 32 && property->size >= 1 &&
        property->data != nullptr) {
        std::uint32_t first;
        std::memcpy(&first, property->data, sizeof first);
        auto *listed = static_cast<WindowRecord *>(LookupIDByType(first, RT_WINDOW));
        if (listed != nullptr) {
            auto *colormap =
                static_cast<ColormapRecord *>(LookupIDByType(ColormapIdOf(listed), RT_COLORMAP));
            if (colormap != nullptr) {
                return colormap;
            }
        }
    }
    return static_cast<ColormapRecord *>(LookupIDByType(ColormapIdOf(window), RT_COLORMAP));
}

bool RealizePaletteForWindow(HWND hwnd) {
    bool result = RealizeServerPalette(hwnd);
    WindowRecord *window = XWindowOfHandle(hwnd);
    if (GetColormapFocusPolicy() == 1 && window != nullptr) {
        ColormapRecord *colormap = GetWindowColormap(window);
        HostInstall(colormap != nullptr ? colormap : DefaultColormapOf(window->drawable.screen));
    }
    return result;
}

int InstallColormapForWindow(WindowRecord *window) {
    int policy = GetColormapFocusPolicy();
    if (policy == -1 || window == nullptr) {
        return policy;
    }
    ColormapRecord *colormap = GetWindowColormap(window);
    if (colormap == nullptr) {
        colormap = DefaultColormapOf(window->drawable.screen);
    }
    if (colormap == nullptr) {
        return -1;
    }
    HostInstall(colormap);
    return 0;
}

void ColormapWindowsPropertyChanged(WindowRecord *window, PropertyRec *property) {
    if (property->propertyName != ColormapWindowsAtom) {
        return;
    }
    if (ColormapRecord *colormap = GetWindowColormap(window); colormap != nullptr) {
        HostInstall(colormap);
    }
}

void CheckSystemPalette() {
    HWND active = GetActiveWindow();
    if (PaletteChecksPending == 0 || !PaletteForeground || active == nullptr ||
        XWindowOfHandle(active) == nullptr) {
        return;
    }
    bool realized = RealizeServerPalette(active);
    if (GetColormapFocusPolicy() == 1) {
        WindowRecord *window = XWindowOfHandle(active);
        ColormapRecord *colormap = GetWindowColormap(window);
        HostInstall(colormap != nullptr ? colormap : DefaultColormapOf(window->drawable.screen));
    }
    if (realized) {
        return;
    }
    if (NoPaletteDevice || gdiScreen.vgaPaletteMode) {
        --PaletteChecksPending;
        return;
    }
    if (PaletteDirty) {
        RealizeServerPalette(active);
        return;
    }
    if (InstalledColormap != nullptr) {
        int base = 0;
        int n = 0;
        AnimatedRange(&base, &n);
        HDC dc = TakeDC(active);
        if (dc != nullptr && n > 0) {
            std::vector<PALETTEENTRY> shown(static_cast<std::size_t>(n));
            if (GetSystemPaletteEntries(dc, static_cast<UINT>(base), static_cast<UINT>(n),
                                        shown.data()) == static_cast<UINT>(n)) {
                for (int j = 0; j < n && !PaletteDirty; ++j) {
                    const ColorEntry &cell = InstalledColormap->red[base + j];
                    PaletteDirty = shown[j].peRed != (cell.co.local.red >> 8) ||
                                   shown[j].peGreen != (cell.co.local.green >> 8) ||
                                   shown[j].peBlue != (cell.co.local.blue >> 8);
                }
            }
        }
        if (dc != nullptr) {
            GiveBackDC(active, dc);
        }
    }
    if (PaletteDirty) {
        RealizeServerPalette(active);
    } else {
        --PaletteChecksPending;
    }
}

bool GetPaletteForeground() {
    return PaletteForeground;
}

void SetPaletteForeground(bool foreground) {
    PaletteForeground = foreground;
}

void MarkPaletteDirty() {
    PaletteDirty = true;
}

void SetPaletteCheckPending(int count) {
    PaletteChecksPending = count;
}

void RestoreStaticSystemPalette() {
    if (SystemPaletteSwitched) {
        HWND main = MainWindowHandle();
        HDC dc = TakeDC(main);
        if (dc != nullptr) {
            SetSystemPaletteUse(dc, SYSPAL_STATIC);
            GiveBackDC(main, dc);
        }
        SystemPaletteSwitched = false;
    }
    PaletteDirty = true;
}
