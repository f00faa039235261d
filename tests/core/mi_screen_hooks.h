// The machine-independent window-tree hooks and the one-screen ScreenInfo that the window tests
// and the request fuzzer's screen share; each caller sets its own drawing and create hooks.
#pragma once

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

// The screen as ScreenInfo's only one, with the depth-1 and depth-24 pixmap formats.
inline void InstallOnlyScreen(ScreenRec &screen) {
    ScreenInfo.numScreens = 1;
    ScreenInfo.screens[0] = &screen;
    ScreenInfo.numPixmapFormats = 2;
    ScreenInfo.formats[0] = PixmapFormatRec{1, 1, 32};
    ScreenInfo.formats[1] = PixmapFormatRec{24, 32, 32};
}

} // namespace tx_test
