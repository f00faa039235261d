#include "core/windows/window.h"

#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/windows/screen_saver.h"
#include "core/windows/window_internal.h"
#include "os/alloc.h"
#include "os/options.h"

namespace {

// Drawable serial numbers: incremented before use, restarted at 1 past 2^28.
constexpr std::uint32_t MaxSerialNumber = 0x10000000;
std::uint32_t globalSerialNumber = 0;

std::uint32_t NextSerialNumber() {
    if (++globalSerialNumber > MaxSerialNumber) {
        globalSerialNumber = 1;
    }
    return globalSerialNumber;
}

} // namespace

std::uint32_t NewSerialNumber() {
    return NextSerialNumber();
}

void SetWindowToDefaults(WindowRecord *window) {
    window->prevSib = nullptr;
    window->firstChild = nullptr;
    window->lastChild = nullptr;
    window->valdata = nullptr;
    window->optional = nullptr;
    window->backStorage = nullptr;
    window->cursorIsNone = 1;
    window->backingStore = NotUseful;
    window->forcedBS = 0;
    window->saveUnder = 0;
    window->saveUnderInEffect = 0;
    window->mapped = 0;
    window->realized = 0;
    window->viewable = 0;
    window->visibility = VisibilityNotViewable;
    window->childNoted = 0;
    window->stackRank = 0;
    window->childIndex = nullptr;
    window->overrideRedirect = 0;
    window->bitGravity = ForgetGravity;
    window->winGravity = NorthWestGravity;
    window->eventMask = 0;
    window->deliverableEvents = 0;
    window->dontPropagate = 0;
}

bool CreateRootWindow(ScreenRec *screen) {
    int index = screen->index;
    WindowRecord *window = AllocateWindow(screen);
    if (window == nullptr) {
        return false;
    }

    ScreenSaverRec &saver = savedScreenInfo[index];
    saver.window = nullptr;
    saver.externalScreenSaver = nullptr;
    saver.windowId = FakeClientID(0);
    screenIsSaved = ScreenSaverOff;

    RootWindowTable[index] = window;
    window->drawable.type = DRAWABLE_WINDOW;
    window->drawable.depth = screen->rootDepth;
    for (int i = 0; i < ScreenInfo.numPixmapFormats; ++i) {
        if (ScreenInfo.formats[i].depth == screen->rootDepth) {
            window->drawable.bitsPerPixel = ScreenInfo.formats[i].bitsPerPixel;
            break;
        }
    }
    window->drawable.screen = screen;
    window->drawable.serialNumber = NextSerialNumber();
    window->parent = nullptr;
    window->nextSib = nullptr;
    SetWindowToDefaults(window);

    auto *optional = static_cast<WindowOptional *>(ServerAllocZeroed(sizeof(WindowOptional)));
    if (optional == nullptr) {
        RootWindowTable[index] = nullptr;
        ServerFree(window);
        return false;
    }
    optional->visual = screen->rootVisual;
    optional->colormap = screen->defaultColormap;
    optional->backingBitPlanes = ~std::uint32_t{0};
    optional->backingPixel = 0;
    window->optional = optional;

    window->drawable.id = FakeClientID(0);
    window->origin = xPoint{0, 0};
    window->drawable.x = 0;
    window->drawable.y = 0;
    window->drawable.width = static_cast<std::uint16_t>(screen->width);
    window->drawable.height = static_cast<std::uint16_t>(screen->height);
    Box box{0, 0, screen->width, screen->height};
    RegionInitInPlace(&window->clipList, &box, 1);
    RegionInitInPlace(&window->winSize, &box, 1);
    RegionInitInPlace(&window->borderSize, &box, 1);
    RegionInitInPlace(&window->borderClip, &box, 1);
    window->drawable.drawableClass = InputOutput;
    window->backgroundState = BackgroundPixel;
    window->background.pixel = screen->whitePixel;
    window->borderIsPixel = 1;
    window->border.pixel = screen->blackPixel;
    window->borderWidth = 0;

    if (!AddResource(window->drawable.id, RT_WINDOW, window)) {
        // The resource's delete function has released the window.
        RootWindowTable[index] = nullptr;
        return false;
    }

    if (disableBackingStore) {
        screen->backingStoreSupport = NotUseful;
    }
    if (screen->backingStoreSupport != NotUseful && screen->saveUnderSupport == NotUseful) {
        screen->saveUnderSupport = SaveUnderThroughBackingStore;
    }
    if (disableSaveUnders) {
        screen->saveUnderSupport = NotUseful;
    }
    return true;
}
