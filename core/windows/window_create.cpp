// Window creation, the optional record, inherited values, the size regions and tree walks.
#include <algorithm>
#include <cstring>

#include "core/assert.h"
#include "core/events/events.h"
#include "core/protocol/x_errors.h"
#include "core/resources/privates.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/windows/child_index.h"
#include "core/windows/screen_saver.h"
#include "core/windows/window_internal.h"
#include "core/windows/window_ops.h"
#include "os/alloc.h"
#include "os/options.h"

int numSaveUndersViewable = 0;
int deltaSaveUndersViewable = 0;

std::int16_t ClampCoordinate(int value) {
    return static_cast<std::int16_t>(std::clamp(value, -32768, 32767));
}

WindowRecord *AllocateWindow(ScreenRec *screen) {
    std::size_t size = std::max(screen->totalWindowSize, sizeof(WindowRecord));
    auto *window = static_cast<WindowRecord *>(ServerAllocZeroed(static_cast<long>(size)));
    if (window == nullptr) {
        return nullptr;
    }
    window->devPrivates = InitPrivateArea(
        window + 1,
        std::span<const unsigned>(screen->windowPrivateSizes,
                                  static_cast<std::size_t>(screen->windowPrivateCount)));
    return window;
}

WindowRecord *FindWindowWithOptional(WindowRecord *window) {
    do {
        window = window->parent;
    } while (window->optional == nullptr);
    return window;
}

std::uint32_t WindowVisual(const WindowRecord *window) {
    while (window->optional == nullptr) {
        window = window->parent;
    }
    return window->optional->visual;
}

XID WindowColormap(const WindowRecord *window) {
    if (window->drawable.drawableClass == InputOnly) {
        return 0;
    }
    while (window->optional == nullptr) {
        window = window->parent;
    }
    return window->optional->colormap;
}

CursorRecord *WindowCursor(const WindowRecord *window) {
    if (window->cursorIsNone) {
        return nullptr;
    }
    while (window->optional == nullptr) {
        window = window->parent;
    }
    return window->optional->cursor;
}

bool MakeWindowOptional(WindowRecord *window) {
    if (window->optional != nullptr) {
        return true;
    }
    auto *optional = static_cast<WindowOptional *>(ServerAllocZeroed(sizeof(WindowOptional)));
    if (optional == nullptr) {
        return false;
    }
    optional->dontPropagateMask = DontPropagateMaskTable[window->dontPropagate];
    optional->backingBitPlanes = ~std::uint32_t{0};
    optional->backingPixel = 0;
    WindowOptional *parentOptional = FindWindowWithOptional(window)->optional;
    optional->visual = parentOptional->visual;
    optional->colormap = parentOptional->colormap;
    if (!window->cursorIsNone) {
        optional->cursor = parentOptional->cursor;
        HoldCursor(optional->cursor);
    }
    window->optional = optional;
    return true;
}

void FreeWindowOptionalIfDefault(WindowRecord *window) {
    WindowOptional *optional = window->optional;
    if (window->parent == nullptr || optional == nullptr) {
        return;
    }
    if (optional->dontPropagateMask != DontPropagateMaskTable[window->dontPropagate] ||
        optional->otherEventMasks != 0 || optional->otherClients != nullptr ||
        optional->passiveGrabs != nullptr || optional->userProps != nullptr ||
        optional->backingBitPlanes != ~std::uint32_t{0} || optional->backingPixel != 0 ||
        optional->boundingShape != nullptr || optional->clipShape != nullptr) {
        return;
    }
    WindowOptional *parentOptional = FindWindowWithOptional(window)->optional;
    if (optional->visual != parentOptional->visual ||
        optional->colormap != parentOptional->colormap) {
        return;
    }
    if (optional->cursor != nullptr &&
        (optional->cursor != parentOptional->cursor || window->parent->cursorIsNone)) {
        return;
    }
    FreeWindowOptional(window);
}

void FreeWindowOptional(WindowRecord *window) {
    WindowOptional *optional = window->optional;
    if (optional == nullptr) {
        return;
    }
    if (optional->cursor != nullptr) {
        ReleaseCursor(optional->cursor);
        window->cursorIsNone = 0;
    } else {
        window->cursorIsNone = 1;
    }
    ServerFree(optional);
    window->optional = nullptr;
}

WindowRecord *ScreenSaverChild(WindowRecord *window) {
    if (window->parent != nullptr || screenIsSaved != ScreenSaverOn) {
        return nullptr;
    }
    const ScreenSaverRec &saver = savedScreenInfo[window->drawable.screen->index];
    return saver.window;
}

int TraverseTree(WindowRecord *window, VisitWindowProc visitor, void *data) {
    if (window == nullptr) {
        return WT_NOMATCH;
    }
    WindowRecord *start = window;
    for (;;) {
        int verdict = visitor(window, data);
        if (verdict == WT_STOPWALKING) {
            return WT_STOPWALKING;
        }
        window = verdict == WT_WALKCHILDREN ? NextInSubtree(window, start)
                                            : NextSkippingChildren(window, start);
        if (window == nullptr) {
            return WT_NOMATCH;
        }
    }
}

int WalkTree(ScreenRec *screen, VisitWindowProc visitor, void *data) {
    return TraverseTree(RootWindowTable[screen->index], visitor, data);
}

void ClippedRegionFromBox(WindowRecord *window, Region *region, int x, int y, int width,
                          int height) {
    // 64-bit so that no client value can overflow before the box is cut to the window.
    Box extents = RegionExtents(&window->winSize);
    std::int64_t x1 = std::max<std::int64_t>(x, extents.x1);
    std::int64_t y1 = std::max<std::int64_t>(y, extents.y1);
    std::int64_t x2 = std::min<std::int64_t>(std::int64_t{x} + width, extents.x2);
    std::int64_t y2 = std::min<std::int64_t>(std::int64_t{y} + height, extents.y2);
    Box box{0, 0, 0, 0};
    if (x1 < x2 && y1 < y2) {
        box = Box{static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1),
                  static_cast<std::int16_t>(x2), static_cast<std::int16_t>(y2)};
    }
    RegionResetToBox(region, &box);
    RegionIntersection(region, region, &window->winSize);
}

namespace {

// Applies the window's shape (window-relative) to a region in screen coordinates.
void IntersectShape(WindowRecord *window, Region *region, const Region *shape) {
    int dx = window->drawable.x;
    int dy = window->drawable.y;
    RegionTranslateClamped(region, -dx, -dy);
    RegionIntersection(region, region, shape);
    RegionTranslateClamped(region, dx, dy);
}

} // namespace

void UpdateWinSizeRegion(WindowRecord *window) {
    ClippedRegionFromBox(window->parent, &window->winSize, window->drawable.x, window->drawable.y,
                         window->drawable.width, window->drawable.height);
    WindowOptional *optional = window->optional;
    if (optional != nullptr && (optional->boundingShape != nullptr || optional->clipShape)) {
        if (optional->boundingShape != nullptr) {
            IntersectShape(window, &window->winSize, optional->boundingShape);
        }
        if (optional->clipShape != nullptr) {
            IntersectShape(window, &window->winSize, optional->clipShape);
        }
    }
}

void UpdateBorderSizeRegion(WindowRecord *window) {
    const Region *bounding =
        window->optional != nullptr ? window->optional->boundingShape : nullptr;
    ChildIndexMoved(window);
    if (window->borderWidth == 0 && bounding == nullptr) {
        RegionCopyFrom(&window->borderSize, &window->winSize);
        return;
    }
    int bw = window->borderWidth;
    ClippedRegionFromBox(window->parent, &window->borderSize, window->drawable.x - bw,
                         window->drawable.y - bw, window->drawable.width + 2 * bw,
                         window->drawable.height + 2 * bw);
    if (bounding != nullptr) {
        IntersectShape(window, &window->borderSize, bounding);
    }
    RegionUnion(&window->borderSize, &window->borderSize, &window->winSize);
}

namespace {

// Whether the visual may have the depth on the screen (depth 0 accepts any depth entry).
bool VisualAllowed(const ScreenRec *screen, int depth, std::uint32_t visual) {
    for (int i = 0; i < screen->numDepths; ++i) {
        const Depth &entry = screen->allowedDepths[i];
        if (depth != 0 && entry.depth != depth) {
            continue;
        }
        for (int v = 0; v < entry.numVids; ++v) {
            if (entry.vids[v] == visual) {
                return true;
            }
        }
    }
    return false;
}

int BitsPerPixelOfDepth(int depth, int fallback) {
    for (int i = 0; i < ScreenInfo.numPixmapFormats; ++i) {
        if (ScreenInfo.formats[i].depth == depth) {
            return ScreenInfo.formats[i].bitsPerPixel;
        }
    }
    return fallback;
}

// Links a new window as the top-most child of the parent, or directly below the screen-saver
// window under a root while it is shown.
void LinkOnTop(WindowRecord *window, WindowRecord *parent) {
    window->parent = parent;
    WindowRecord *saver = ScreenSaverChild(parent);
    LinkBeforeSibling(window, saver != nullptr ? saver->nextSib : parent->firstChild);
    ChildIndexLinked(window);
}

} // namespace

void UnlinkFromSiblings(WindowRecord *window) {
    WindowRecord *parent = window->parent;
    if (window->prevSib != nullptr) {
        window->prevSib->nextSib = window->nextSib;
    } else {
        parent->firstChild = window->nextSib;
    }
    if (window->nextSib != nullptr) {
        window->nextSib->prevSib = window->prevSib;
    } else {
        parent->lastChild = window->prevSib;
    }
}

void LinkBeforeSibling(WindowRecord *window, WindowRecord *next) {
    WindowRecord *parent = window->parent;
    window->nextSib = next;
    if (next == nullptr) {
        window->prevSib = parent->lastChild;
        if (parent->lastChild != nullptr) {
            parent->lastChild->nextSib = window;
        } else {
            parent->firstChild = window;
        }
        parent->lastChild = window;
    } else {
        window->prevSib = next->prevSib;
        if (next->prevSib != nullptr) {
            next->prevSib->nextSib = window;
        } else {
            parent->firstChild = window;
        }
        next->prevSib = window;
    }
}

void LinkWindowOnTop(WindowRecord *window, WindowRecord *parent) {
    LinkOnTop(window, parent);
}

WindowRecord *CreateWindow(XID id, WindowRecord *parent, int x, int y, unsigned width,
                           unsigned height, unsigned borderWidth, unsigned windowClass,
                           std::uint32_t mask, std::span<const std::uint32_t> values, int depth,
                           ClientPtr client, std::uint32_t visual, int *error) {
    ScreenRec *screen = parent->drawable.screen;
    if (windowClass == CopyFromParent) {
        windowClass = parent->drawable.drawableClass;
    }
    if (windowClass != InputOutput && windowClass != InputOnly) {
        client->errorValue = windowClass;
        *error = BadValue;
        return nullptr;
    }
    if ((windowClass == InputOutput && parent->drawable.drawableClass == InputOnly) ||
        (windowClass == InputOnly && (borderWidth != 0 || depth != 0))) {
        *error = BadMatch;
        return nullptr;
    }
    if (windowClass == InputOutput && depth == 0) {
        depth = parent->drawable.depth;
    }
    std::uint32_t parentVisual = WindowVisual(parent);
    if (visual == CopyFromParent) {
        visual = parentVisual;
        if (parent->parent == nullptr) {
            std::uint32_t groupVisual = AppGroupRootVisual(client);
            if (groupVisual != 0) {
                visual = groupVisual;
            }
        }
    }
    if ((visual != parentVisual || depth != parent->drawable.depth) &&
        !VisualAllowed(screen, depth, visual)) {
        *error = BadMatch;
        return nullptr;
    }
    if (windowClass == InputOutput) {
        if ((mask & (CWBorderPixel | CWBorderPixmap)) == 0 && depth != parent->drawable.depth) {
            *error = BadMatch;
            return nullptr;
        }
        if ((mask & CWColormap) == 0 && (visual != parentVisual || WindowColormap(parent) == 0)) {
            *error = BadMatch;
            return nullptr;
        }
    }

    WindowRecord *window = AllocateWindow(screen);
    if (window == nullptr) {
        *error = BadAlloc;
        return nullptr;
    }
    window->drawable = parent->drawable;
    if (depth != parent->drawable.depth) {
        window->drawable.bitsPerPixel =
            static_cast<std::uint8_t>(BitsPerPixelOfDepth(depth, parent->drawable.bitsPerPixel));
    }
    window->drawable.depth = static_cast<std::uint8_t>(depth);
    window->drawable.type = windowClass == InputOnly ? UNDRAWABLE_WINDOW : DRAWABLE_WINDOW;
    window->drawable.serialNumber = NewSerialNumber();
    window->drawable.id = id;
    window->drawable.drawableClass = static_cast<std::uint8_t>(windowClass);
    window->parent = parent;
    SetWindowToDefaults(window);
    if (visual != parentVisual) {
        if (!MakeWindowOptional(window)) {
            ServerFree(window);
            *error = BadAlloc;
            return nullptr;
        }
        window->optional->visual = visual;
        window->optional->colormap = 0;
    }

    window->borderWidth = static_cast<std::uint16_t>(borderWidth);
    window->backgroundState = BackgroundNone;
    window->borderIsPixel = parent->borderIsPixel;
    window->border = parent->border;
    if (!window->borderIsPixel) {
        HoldPixmap(window->border.pixmap);
    }
    int bw = static_cast<int>(borderWidth);
    window->origin = xPoint{ClampCoordinate(x + bw), ClampCoordinate(y + bw)};
    window->drawable.width = static_cast<std::uint16_t>(width);
    window->drawable.height = static_cast<std::uint16_t>(height);
    window->drawable.x = ClampCoordinate(parent->drawable.x + x + bw);
    window->drawable.y = ClampCoordinate(parent->drawable.y + y + bw);
    RegionInitInPlace(&window->clipList, nullptr, 1);
    RegionInitInPlace(&window->borderClip, nullptr, 1);
    RegionInitInPlace(&window->winSize, nullptr, 1);
    RegionInitInPlace(&window->borderSize, nullptr, 1);

    LinkOnTop(window, parent);
    UpdateWinSizeRegion(window);
    UpdateBorderSizeRegion(window);
    if (!screen->ScreenCreateWindow(window)) {
        DeleteWindow(window, 0);
        *error = BadAlloc;
        return nullptr;
    }
    screen->PositionWindow(window, window->drawable.x, window->drawable.y);

    if ((mask & CWEventMask) == 0) {
        RecomputeDeliverableEvents(window);
    }
    if (mask != 0) {
        int result = ChangeWindowAttributes(window, mask, values, clients[CLIENT_ID(id)]);
        if (result != Success) {
            DeleteWindow(window, 0);
            *error = result;
            return nullptr;
        }
    }
    if ((mask & CWBackingStore) == 0 && DefaultBackingStore != NotUseful) {
        std::uint32_t value = static_cast<std::uint32_t>(DefaultBackingStore);
        (void)ChangeWindowAttributes(window, CWBackingStore, {&value, 1}, clients[CLIENT_ID(id)]);
        window->forcedBS = 1;
    }

    if ((WindowAllEventMasks(parent) & SubstructureNotifyMask) != 0) {
        ProtocolEvent event{};
        event.u.type = CreateNotify;
        event.createNotify.parent = parent->drawable.id;
        event.createNotify.window = id;
        event.createNotify.x = static_cast<std::int16_t>(x);
        event.createNotify.y = static_cast<std::int16_t>(y);
        event.createNotify.width = static_cast<std::uint16_t>(width);
        event.createNotify.height = static_cast<std::uint16_t>(height);
        event.createNotify.borderWidth = static_cast<std::uint16_t>(borderWidth);
        event.createNotify.override = window->overrideRedirect;
        DeliverEvents(parent, &event, 1, nullptr);
    }
    *error = Success;
    return window;
}
