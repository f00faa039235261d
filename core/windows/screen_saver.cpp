// The screen saver: blanking through the device, or a saver window tiled with the root's
// background or black, moved about at each cycle.
#include "core/windows/screen_saver.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "core/colormaps/color_alloc.h"
#include "core/colormaps/colormap.h"
#include "core/cursors/cursor.h"
#include "core/gc/gc.h"
#include "core/protocol/x_errors.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/time.h"
#include "core/windows/window.h"
#include "core/windows/window_hooks.h"
#include "core/windows/window_neighbours.h"
#include "core/windows/window_ops.h"
#include "os/alloc.h"
#include "os/options.h"

int screenIsSaved = ScreenSaverOff;
std::int32_t ScreenSaverTime = 600000;
std::int32_t ScreenSaverInterval = 600000;
int ScreenSaverBlanking = 1;
int ScreenSaverAllowExposures = 1;
ScreenSaverRec savedScreenInfo[MAXSCREENS];

namespace {

constexpr int kConvex = 2; // FillPoly shape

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
    // A blank cursor hides the pointer over the saver; without one the window simply has none.
    XID cursorId = 0;
    if (std::uint8_t *source = static_cast<std::uint8_t *>(ServerAllocZeroed(64))) {
        auto *cursorMask = static_cast<std::uint8_t *>(ServerAllocZeroed(64));
        if (cursorMask == nullptr) {
            ServerFree(source);
        } else {
            const CursorMetrics metrics{16, 16, 8, 8};
            CursorRecord *cursor = AllocCursor(source, cursorMask, &metrics, 0, 0, 0, 0, 0, 0);
            if (cursor != nullptr) {
                cursorId = FakeClientID(0);
                if (AddResource(cursorId, RT_CURSOR, cursor)) {
                    mask |= CWCursor;
                    values.push_back(cursorId);
                } else {
                    cursorId = 0;
                }
            }
        }
    }
    int error = 0;
    WindowRecord *window =
        CreateWindow(saver.windowId, root, -32, -32, static_cast<unsigned>(screen->width + 32),
                     static_cast<unsigned>(screen->height + 32), 0, InputOutput, mask, values, 0,
                     serverClient, WindowVisual(root), &error);
    if (cursorId != 0) {
        // The window holds its own reference.
        FreeResource(cursorId, 0);
    }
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

// The X logo at a random place and size: two strokes of the foreground with thin erased cuts.
void DrawSaverLogo(WindowRecord *window) {
    ScreenRec *screen = window->drawable.screen;
    GCRecord *gc = GetScratchGC(screen->rootDepth, screen);
    if (gc == nullptr) {
        return;
    }
    Pixel foreground = std::rand() % 100 <= 17 ? screen->whitePixel : screen->blackPixel;
    std::uint32_t eraseMask = 0;
    std::uint32_t eraseValues[2] = {};
    if (window->backgroundState == BackgroundPixel) {
        auto *colormap =
            static_cast<ColormapRecord *>(LookupIDByType(WindowColormap(window), RT_COLORMAP));
        if (colormap != nullptr) {
            const Pixel pixels[2] = {foreground, window->background.pixel};
            ColorRGB colours[2] = {};
            if (QueryColors(colormap, 2, pixels, colours) == Success &&
                colours[0].red == colours[1].red && colours[0].green == colours[1].green &&
                colours[0].blue == colours[1].blue) {
                foreground =
                    foreground == screen->blackPixel ? screen->whitePixel : screen->blackPixel;
            }
        }
        eraseMask = GCForeground | GCFillStyle;
        eraseValues[0] = window->background.pixel;
        eraseValues[1] = FillSolid;
    } else if (window->backgroundState == BackgroundPixmap) {
        eraseMask = GCFillStyle | GCTile | GCTileStipXOrigin | GCTileStipYOrigin;
    }
    DrawableHeader *drawable = &window->drawable;
    // Window coordinates of the screen's top-left corner.
    int originX = -window->origin.x;
    int originY = -window->origin.y;
    int size = std::min<int>(screen->width, screen->height);
    if (size <= 32) {
        // No room for a logo of random size.
        FreeScratchGC(gc);
        return;
    }
    size = (32 + std::rand() % (size - 32)) & ~1;
    int x = originX + std::rand() % (screen->width - size);
    int y = originY + std::rand() % (screen->height - size);
    int thin = std::max(1, size / 11);
    int gap = (thin + 3) / 4;
    int d31 = 2 * thin + gap;
    auto point = [](int px, int py) {
        return xPoint{static_cast<std::int16_t>(px), static_cast<std::int16_t>(py)};
    };
    auto fill = [&](bool erase, std::initializer_list<xPoint> corners) {
        if (erase) {
            if (eraseMask == 0) {
                return;
            }
            // In mask bit order: a pixel background's foreground and fill, or a tiled fill
            // from the window's origin.
            std::vector<ChangeGCVal> values;
            if ((eraseMask & GCForeground) != 0) {
                values.push_back({.val = eraseValues[0]});
                values.push_back({.val = eraseValues[1]});
            } else {
                values.push_back({.val = FillTiled});
                values.push_back({.ptr = window->background.pixmap});
                values.push_back({.val = 0});
                values.push_back({.val = 0});
            }
            (void)ChangeGCWithPointers(gc, eraseMask, values.data(), 1);
        } else {
            const std::uint32_t values[2] = {static_cast<std::uint32_t>(foreground), FillSolid};
            (void)ChangeGC(gc, GCForeground | GCFillStyle, values);
        }
        ValidateGC(drawable, gc);
        std::vector<xPoint> points(corners);
        gc->ops->FillPoly(drawable, gc, kConvex, CoordModeOrigin, 4, points.data());
    };
    fill(false, {point(x + size, y), point(x + size - d31, y), point(x, y + size),
                 point(x + d31, y + size)});
    fill(true, {point(x + d31 / 2, y + size), point(x + size / 2, y + size / 2),
                point(x + size / 2 + (d31 - d31 / 2), y + size / 2), point(x + d31, y + size)});
    fill(true, {point(x + size - d31 / 2, y), point(x + size / 2, y + size / 2),
                point(x + size / 2 - (d31 - d31 / 2), y + size / 2), point(x + size - d31, y)});
    fill(false, {point(x, y), point(x + size / 4, y), point(x + size, y + size),
                 point(x + size - size / 4, y + size)});
    fill(true, {point(x + size - thin, y), point(x + size - (thin + gap), y),
                point(x + thin, y + size), point(x + thin + gap, y + size)});
    FreeScratchGC(gc);
}
