// The test screen's colormap hooks for tests that make core colormaps: each one accepts and
// does nothing, so the colormaps live on the screen record alone.
#pragma once

#include <cstdint>

#include "core/screen.h"

inline void AcceptColormapHooks(ScreenRec &screen) {
    screen.ScreenCreateColormap = [](ColormapRecord *) { return true; };
    screen.DestroyColormap = [](ColormapRecord *) {};
    screen.InstallColormap = [](ColormapRecord *) {};
    screen.UninstallColormap = [](ColormapRecord *) {};
    screen.ListInstalledColormaps = [](ScreenRec *, XID *) { return 0; };
    screen.ScreenStoreColors = [](ColormapRecord *, int, ColorItem *) {};
    screen.ResolveColor = [](std::uint16_t *, std::uint16_t *, std::uint16_t *, Visual *) {};
}
