// The screen saver: blanking through the device, or a saver window tiled with the root's
// background or black, moved about at each cycle.
#include "core/windows/screen_saver.h"

#include <cstdlib>
#include <vector>

#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/time.h"
#include "core/windows/window.h"
#include "core/windows/window_neighbours.h"
#include "core/windows/window_ops.h"
#include "os/options.h"
#include "windows/host/x_windows.h"

int screenIsSaved = ScreenSaverOff;
std::int32_t ScreenSaverTime = 600000;
std::int32_t ScreenSaverInterval = 600000;
int ScreenSaverBlanking = 1;
int ScreenSaverAllowExposures = 1;
ScreenSaverRec savedScreenInfo[MAXSCREENS];

namespace {

// The SetScreenSaver settings that turn blanking and exposures off.
constexpr int DontPreferBlanking = 0;
constexpr int DontAllowExposures = 0;

// Moves the tiled saver window so that no part of the screen keeps one image for long.
void CycleSaverWindow(ScreenRec *screen, WindowRecord *window) {
    screenIsSaved = ScreenSaverOff; // the root computes its clip without the saver meanwhile
    if (logoScreenSaver) {
        screen->ClearToBackground(window, 0, 0, 0, 0, false);
    }
    int y = std::rand() % 32;
    int x = std::rand() % 32;
    screen->ScreenMoveWindow(window, -x, -y, window->nextSib, VTMove);
    if (logoScreenSaver) {
        DrawSaverLogo(window);
    }
    screenIsSaved = ScreenSaverOn;
}

} // namespace

void SetScreenSaverState(int on, int mode) {
    int what = on;
    int type = on;
    if (on == ScreenSaverForcer) {
        UpdateCurrentTime();
        LastDeviceEventTime = ServerCurrentTime;
        what = mode == ScreenSaverReset ? ScreenSaverOff : ScreenSaverOn;
        type = what;
    } else if (on == screenIsSaved) {
        type = ScreenSaverCycle;
    }
    for (int i = 0; i < ScreenInfo.numScreens; ++i) {
        ScreenRec *screen = ScreenInfo.screens[i];
        ScreenSaverRec &saver = savedScreenInfo[i];
        if (on == ScreenSaverForcer) {
            (void)screen->SaveScreen(screen, on);
        }
        if (saver.externalScreenSaver != nullptr &&
            saver.externalScreenSaver(screen, type, on == ScreenSaverForcer)) {
            continue;
        }
        if (type == screenIsSaved) {
            continue;
        }
        switch (type) {
        case ScreenSaverOff:
            if (saver.blanked == SCREEN_IS_BLANKED) {
                (void)screen->SaveScreen(screen, what);
            } else if (saver.window != nullptr) {
                saver.window = nullptr;
                FreeResource(saver.windowId, RT_NONE);
            }
            break;
        case ScreenSaverCycle:
            if (saver.blanked == SCREEN_IS_TILED && saver.window != nullptr) {
                CycleSaverWindow(screen, saver.window);
            }
            break;
        case ScreenSaverOn: {
            bool done = false;
            if (ScreenSaverBlanking != DontPreferBlanking) {
                if (screen->SaveScreen(screen, what)) {
                    saver.blanked = SCREEN_IS_BLANKED;
                    done = true;
                } else if (ScreenSaverAllowExposures == DontAllowExposures) {
                    saver.blanked = SCREEN_ISNT_SAVED;
                    done = true;
                } else if (CreateScreenSaverWindow(i, SCREEN_IS_BLACK)) {
                    saver.blanked = SCREEN_IS_BLACK;
                    done = true;
                }
            }
            if (!done) {
                if (ScreenSaverAllowExposures == DontAllowExposures) {
                    saver.blanked = SCREEN_ISNT_SAVED;
                } else if (CreateScreenSaverWindow(i, SCREEN_IS_TILED)) {
                    saver.blanked = SCREEN_IS_TILED;
                } else {
                    saver.blanked = SCREEN_ISNT_SAVED;
                }
            }
            break;
        }
        default:
            break;
        }
    }
    screenIsSaved = what;
}

bool CreateScreenSaverWindow(int screenIndex, int kind) {
    ScreenRec *screen = ScreenInfo.screens[screenIndex];
    ScreenSaverRec &saver = savedScreenInfo[screenIndex];
    WindowRecord *root = RootWindowTable[screenIndex];
    std::uint32_t mask = 0;
    std::vector<std::uint32_t> values;
    if (kind == SCREEN_IS_TILED) {
        if (root->backgroundState == BackgroundPixel) {
            mask |= CWBackPixel;
            values.push_back(root->background.pixel);
        } else if (root->backgroundState == BackgroundPixmap) {
            mask |= CWBackPixmap;
            values.push_back(0);
        }
    } else {
        mask |= CWBackPixel;
        values.push_back(screen->blackPixel);
    }
    mask |= CWOverrideRedirect;
    values.push_back(1);
    // FIXME: the saver window gets a blank cursor once cursors can be made; a cursor that
    // cannot be made is simply left out.
    int error = 0;
    WindowRecord *window =
        CreateWindow(saver.windowId, root, -32, -32, static_cast<unsigned>(screen->width + 32),
                     static_cast<unsigned>(screen->height + 32), 0, InputOutput, mask, values, 0,
                     serverClient, WindowVisual(root), &error);
    if (window == nullptr) {
        return false;
    }
    if (!AddResource(window->drawable.id, RT_WINDOW, window)) {
        return false;
    }
    if ((mask & CWBackPixmap) != 0) {
        (void)MakeRootTile(window);
        screen->ScreenChangeWindowAttributes(window, CWBackPixmap);
    }
    saver.window = window;
    (void)WMapWindow(window, serverClient);
    if (kind == SCREEN_IS_TILED && logoScreenSaver) {
        DrawSaverLogo(window);
    }
    return true;
}

// FIXME: the logo is drawn with a scratch GC's FillPolygon once GCs exist (and only on screens
// more than 32 pixels high and wide, where its random size has room).
void DrawSaverLogo(WindowRecord *window) {
}
