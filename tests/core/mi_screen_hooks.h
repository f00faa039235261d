// The machine-independent window-tree hooks and the one-screen ScreenInfo that the window tests
// and the request fuzzer's screen share (with a depth-24 root description and hooks that accept
// every window); each caller sets its own drawing and create hooks.
#pragma once

#include <cstdint>

#include "core/screen.h"
#include "drawing/mi_window.h"

namespace tx_test {

inline void SetMiWindowTreeHooks(ScreenRec &screen) {
    screen.ValidateTree = miValidateTree;
    screen.WindowExposures = miWindowExposures;
    screen.ClearToBackground = miClearToBackground;
    screen.SaveScreen = [](ScreenRec *, int) { return true; };
    screen.MarkWindow = miMarkWindow;
    screen.MarkOverlappedWindows = miMarkOverlappedWindows;
    screen.ChangeSaveUnder = miChangeSaveUnder;
    screen.PostChangeSaveUnder = miPostChangeSaveUnder;
    screen.ScreenMoveWindow = miMoveWindow;
    screen.ResizeWindow = miResizeWindow;
    screen.FirstLayerChild = miGetLayerWindow;
    screen.HandleExposures = miHandleValidatedExposures;
    screen.SetShape = miSetShape;
    screen.ChangeBorderWidth = miChangeBorderWidth;
    screen.MarkUnrealizedWindow = miMarkUnrealizedWindow;
}

// A depth-24 root on `rootVisual` with the two depths given, colormap 0x40, white all ones and
// black zero.
inline void DescribeDepth24Root(ScreenRec &screen, Depth *depths, VisualID rootVisual) {
    screen.rootDepth = 24;
    screen.numDepths = 2;
    screen.allowedDepths = depths;
    screen.rootVisual = rootVisual;
    screen.defaultColormap = 0x40;
    screen.whitePixel = 0xFFFFFF;
    screen.blackPixel = 0;
    screen.totalWindowSize = sizeof(WindowRecord);
}

// Window hooks that accept every window and every change and paint nothing; a caller that
// records or refuses sets its own over them.
inline void SetAcceptingWindowHooks(ScreenRec &screen) {
    screen.ScreenCreateWindow = [](WindowRecord *) { return true; };
    screen.ScreenDestroyWindow = [](WindowRecord *) { return true; };
    screen.PositionWindow = [](WindowRecord *, int, int) { return true; };
    screen.ScreenChangeWindowAttributes = [](WindowRecord *, std::uint32_t) { return true; };
    screen.RealizeWindow = [](WindowRecord *) { return true; };
    screen.UnrealizeWindow = [](WindowRecord *) { return true; };
    screen.PaintWindowBackground = [](WindowRecord *, Region *, int) {};
    screen.PaintWindowBorder = screen.PaintWindowBackground;
}

// The screen as ScreenInfo's only one, with the depth-1 and depth-24 pixmap formats.
inline void InstallOnlyScreen(ScreenRec &screen) {
    ScreenInfo.numScreens = 1;
    ScreenInfo.screens[0] = &screen;
    ScreenInfo.numPixmapFormats = 2;
    ScreenInfo.formats[0] = PixmapFormatRec{1, 1, 32};
    ScreenInfo.formats[1] = PixmapFormatRec{24, 32, 32};
}

} // namespace tx_test
