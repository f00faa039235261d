// Window operations of the generic drawing layer: marking, save-under bookkeeping, moves,
// resizes (with window and bit gravity), border and shape changes.
#include "drawing/mi_window.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/events/events.h"
#include "core/screen.h"
#include "core/windows/child_index.h"
#include "core/windows/window_internal.h"
#include "core/windows/window_ops.h"
#include "os/alloc.h"

namespace {

bool EmulatesSaveUnders(const ScreenRec *screen) {
    return screen->saveUnderSupport == SaveUnderThroughBackingStore;
}

// Marks top and the viewable windows of its subtree that touch the box (below a window that
// does not, nothing is marked).
void MarkTouchingSubtree(WindowRecord *top, const Box &box) {
    miMarkWindow(top);
    WindowRecord *w = top->firstChild;
    while (w != nullptr) {
        if (w->viewable && RegionContainsRect(&w->borderSize, &box) != RectangleOut) {
            miMarkWindow(w);
            if (w->firstChild != nullptr) {
                w = w->firstChild;
                continue;
            }
        }
        while (w->nextSib == nullptr && w->parent != top) {
            w = w->parent;
        }
        w = w->nextSib;
    }
}

Region *CopyOfRegion(const Region *source) {
    Region *copy = RegionNew(nullptr, 1);
    RegionCopyFrom(copy, source);
    return copy;
}

} // namespace

void miClearToBackground(WindowRecord *window, int x, int y, int width, int height,
                         bool generateExposures) {
    ScreenRec *screen = window->drawable.screen;
    std::int64_t x1 = std::int64_t{window->drawable.x} + x;
    std::int64_t y1 = std::int64_t{window->drawable.y} + y;
    std::int64_t x2 =
        width != 0 ? x1 + width : std::int64_t{window->drawable.x} + window->drawable.width;
    std::int64_t y2 =
        height != 0 ? y1 + height : std::int64_t{window->drawable.y} + window->drawable.height;
    Box extents = RegionExtents(&window->clipList);
    x1 = std::max<std::int64_t>(x1, extents.x1);
    y1 = std::max<std::int64_t>(y1, extents.y1);
    x2 = std::min<std::int64_t>(x2, extents.x2);
    y2 = std::min<std::int64_t>(y2, extents.y2);
    Box box{0, 0, 0, 0};
    if (x1 < x2 && y1 < y2) {
        box = Box{static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1),
                  static_cast<std::int16_t>(x2), static_cast<std::int16_t>(y2)};
    }
    Region *backingExposed = nullptr;
    if (window->backStorage != nullptr && screen->ClearBackingStore != nullptr) {
        backingExposed = screen->ClearBackingStore(window, x, y, width, height, generateExposures);
    }
    Region region;
    RegionInitInPlace(&region, &box, 1);
    RegionIntersection(&region, &region, &window->clipList);
    if (generateExposures) {
        screen->WindowExposures(window, &region, backingExposed);
    } else if (window->backgroundState != BackgroundNone) {
        screen->PaintWindowBackground(window, &region, 0);
    }
    RegionUninit(&region);
    RegionFree(backingExposed);
}

void miMarkWindow(WindowRecord *window) {
    if (window->valdata != nullptr) {
        return;
    }
    MustHaveMemory = 1;
    auto *record = static_cast<ValidateRec *>(ServerAlloc(sizeof(ValidateRec)));
    MustHaveMemory = 0;
    record->oldAbsCorner = xPoint{window->drawable.x, window->drawable.y};
    record->borderVisible = nullptr;
    record->resized = false;
    RegionInitInPlace(&record->exposed, nullptr, 1);
    RegionInitInPlace(&record->borderExposed, nullptr, 1);
    window->valdata = record;
    ChildIndexNote(window);
}

bool miMarkOverlappedWindows(WindowRecord *window, WindowRecord *first, WindowRecord **layer) {
    if (layer != nullptr) {
        *layer = window;
    }
    WindowRecord *parent = window->parent;
    if (parent == nullptr) {
        return false;
    }
    bool anyMarked = false;
    if (first == window) {
        miMarkWindow(window);
        for (WindowRecord *w = window->firstChild; w != nullptr;) {
            if (w->viewable) {
                miMarkWindow(w);
                if (w->firstChild != nullptr) {
                    w = w->firstChild;
                    continue;
                }
            }
            w = NextSkippingChildren(w, window);
        }
        anyMarked = true;
        first = window->nextSib;
    }
    static std::vector<WindowRecord *> nearby;
    if (first != nullptr) {
        Box box = RegionExtents(&window->borderSize);
        if (ChildrenNearBox(parent, box, first, &nearby)) {
            // A root's children: only those near the window can touch it.
            for (WindowRecord *w : nearby) {
                if (w->viewable && RegionContainsRect(&w->borderSize, &box) != RectangleOut) {
                    MarkTouchingSubtree(w, box);
                    anyMarked = true;
                }
            }
            first = nullptr;
        }
    }
    if (first != nullptr) {
        Box box = RegionExtents(&window->borderSize);
        WindowRecord *w = first;
        while (w != nullptr) {
            if (w->viewable && RegionContainsRect(&w->borderSize, &box) != RectangleOut) {
                miMarkWindow(w);
                anyMarked = true;
                if (w->firstChild != nullptr) {
                    w = w->firstChild;
                    continue;
                }
            }
            while (w->nextSib == nullptr && w->parent != parent) {
                w = w->parent;
            }
            w = w->nextSib;
        }
    }
    if (anyMarked) {
        miMarkWindow(parent);
    }
    return anyMarked;
}

WindowRecord *miGetLayerWindow(WindowRecord *window) {
    return window->firstChild;
}

bool miChangeSaveUnder(WindowRecord *window, WindowRecord *first) {
    if (numSaveUndersViewable == 0 && deltaSaveUndersViewable == 0) {
        return false;
    }
    numSaveUndersViewable += deltaSaveUndersViewable;
    deltaSaveUndersViewable = 0;
    if (window->parent == nullptr) {
        return false;
    }
    Region region;
    RegionInitInPlace(&region, nullptr, 1);
    bool result =
        miCheckSaveUnderTree(window->parent, window->saveUnder ? first : window->nextSib, &region);
    RegionUninit(&region);
    return result;
}

bool miCheckSaveUnderTree(WindowRecord *parent, WindowRecord *first, Region *region) {
    bool result = false;
    for (WindowRecord *child = parent->firstChild; child != first; child = child->nextSib) {
        if (child->viewable && child->saveUnder) {
            RegionUnion(region, region, &child->borderSize);
        }
    }
    for (WindowRecord *child = first; child != nullptr; child = child->nextSib) {
        if (!child->viewable) {
            continue;
        }
        if (child->firstChild != nullptr) {
            Region copy;
            RegionInitInPlace(&copy, nullptr, 1);
            RegionCopyFrom(&copy, region);
            result = miCheckSaveUnderTree(child, child->firstChild, &copy) || result;
            RegionUninit(&copy);
        } else {
            result = miCheckSaveUnderTree(child, nullptr, region) || result;
        }
        if (child->saveUnder) {
            RegionUnion(region, region, &child->borderSize);
        }
    }
    Box extents = RegionExtents(&parent->borderSize);
    if (parent->viewable && WindowSelects(parent, ExposureMask) &&
        RegionNotEmpty(&parent->borderSize) &&
        RegionContainsRect(region, &extents) != RectangleOut) {
        if (!parent->saveUnderInEffect) {
            parent->saveUnderInEffect = 1;
            parent->drawable.screen->ScreenChangeWindowAttributes(parent, CWBackingStore);
        }
    } else if (parent->saveUnderInEffect) {
        parent->saveUnderInEffect = 0;
        result = true;
    }
    return result;
}

namespace {

void ReleaseSaveUnderBacking(WindowRecord *window) {
    if (!window->saveUnderInEffect && window->backingStore == NotUseful &&
        window->backStorage != nullptr) {
        window->drawable.screen->ScreenChangeWindowAttributes(window, CWBackingStore);
    }
}

} // namespace

void miPostChangeSaveUnder(WindowRecord *window, WindowRecord *first) {
    if (window->parent != nullptr) {
        ReleaseSaveUnderBacking(window->parent);
    }
    for (WindowRecord *top = first; top != nullptr; top = top->nextSib) {
        WindowRecord *w = top;
        while (w != nullptr) {
            ReleaseSaveUnderBacking(w);
            w = w->firstChild != nullptr ? w->firstChild : NextSkippingChildren(w, top);
        }
    }
}

namespace {

void HandleSubtreeExposures(WindowRecord *top) {
    ScreenRec *screen = top->drawable.screen;
    WindowRecord *window = top;
    while (window != nullptr) {
        ValidateRec *record = window->valdata;
        if (record == nullptr || record == UnmapValData()) {
            window->valdata = nullptr;
            window = NextSkippingChildren(window, top);
            continue;
        }
        if (RegionNotEmpty(&record->borderExposed)) {
            screen->PaintWindowBorder(window, &record->borderExposed, 1);
        }
        screen->WindowExposures(window, &record->exposed, nullptr);
        RegionUninit(&record->exposed);
        RegionUninit(&record->borderExposed);
        RegionFree(record->borderVisible);
        ServerFree(record);
        window->valdata = nullptr;
        window =
            window->firstChild != nullptr ? window->firstChild : NextSkippingChildren(window, top);
    }
}

} // namespace

void miHandleValidatedExposures(WindowRecord *top) {
    if (!HasChildIndex(top)) {
        HandleSubtreeExposures(top);
        return;
    }
    // A root: only the noted children can have validation records.
    ValidateRec *record = top->valdata;
    if (record == nullptr || record == UnmapValData()) {
        top->valdata = nullptr;
        return;
    }
    std::vector<WindowRecord *> children;
    NotedChildren(top, nullptr, &children);
    ScreenRec *screen = top->drawable.screen;
    if (RegionNotEmpty(&record->borderExposed)) {
        screen->PaintWindowBorder(top, &record->borderExposed, 1);
    }
    screen->WindowExposures(top, &record->exposed, nullptr);
    RegionUninit(&record->exposed);
    RegionUninit(&record->borderExposed);
    RegionFree(record->borderVisible);
    ServerFree(record);
    top->valdata = nullptr;
    for (WindowRecord *child : children) {
        if (child->valdata != nullptr) {
            HandleSubtreeExposures(child);
        }
    }
}

void miMoveWindow(WindowRecord *window, int x, int y, WindowRecord *nextSibling, int kind) {
    WindowRecord *parent = window->parent;
    if (parent == nullptr) {
        return;
    }
    ScreenRec *screen = window->drawable.screen;
    bool wasViewable = window->viewable;
    xPoint oldCorner{window->drawable.x, window->drawable.y};
    Region *oldRegion = nullptr;
    WindowRecord *layer = window;
    bool anyMarked = false;
    if (wasViewable) {
        oldRegion = CopyOfRegion(&window->borderClip);
        anyMarked = screen->MarkOverlappedWindows(window, window, &layer);
    }
    int bw = window->borderWidth;
    window->origin = xPoint{ClampCoordinate(x + bw), ClampCoordinate(y + bw)};
    window->drawable.x = ClampCoordinate(parent->drawable.x + x + bw);
    window->drawable.y = ClampCoordinate(parent->drawable.y + y + bw);
    UpdateWinSizeRegion(window);
    UpdateBorderSizeRegion(window);
    screen->PositionWindow(window, window->drawable.x, window->drawable.y);
    WindowRecord *firstChange = RestackWindowAndHost(window, nextSibling);
    RepositionChildren(window, window->drawable.x - oldCorner.x, window->drawable.y - oldCorner.y,
                       0, 0);
    if (wasViewable) {
        anyMarked =
            screen->MarkOverlappedWindows(window, layer == window ? firstChange : layer, nullptr) ||
            anyMarked;
        bool saveUnderChanged = false;
        if (EmulatesSaveUnders(screen)) {
            saveUnderChanged = screen->ChangeSaveUnder(layer, firstChange);
        }
        if (anyMarked) {
            screen->ValidateTree(layer->parent, nullptr, kind);
            screen->CopyWindow(window, oldCorner, oldRegion);
            screen->HandleExposures(layer->parent);
        }
        if (saveUnderChanged) {
            screen->PostChangeSaveUnder(layer, firstChange);
        }
        if (anyMarked && screen->PostValidateTree != nullptr) {
            screen->PostValidateTree(layer->parent, nullptr, kind);
        }
    }
    RegionFree(oldRegion);
    if (window->realized) {
        RecheckSpriteWindow();
    }
}

int miRecomputeChildExposures(WindowRecord *window, void *data) {
    const Region *valid = static_cast<const Region *>(data);
    ValidateRec *record = window->valdata;
    if (record == nullptr || record == UnmapValData()) {
        return WT_NOMATCH;
    }
    RegionSubtraction(&record->exposed, &window->clipList, valid);
    RegionSubtraction(&record->borderExposed, &window->borderClip, &window->winSize);
    RegionSubtraction(&record->borderExposed, &record->borderExposed, valid);
    return WT_WALKCHILDREN;
}

void miResizeWindow(WindowRecord *window, int x, int y, unsigned width, unsigned height,
                    WindowRecord *nextSibling) {
    constexpr int GravityCount = StaticGravity + 1;
    WindowRecord *parent = window->parent;
    if (parent == nullptr) {
        return;
    }
    ScreenRec *screen = window->drawable.screen;
    bool wasViewable = window->viewable;
    int oldx = window->drawable.x;
    int oldy = window->drawable.y;
    int oldWidth = window->drawable.width;
    int oldHeight = window->drawable.height;
    int bw = window->borderWidth;
    int newx = ClampCoordinate(parent->drawable.x + x + bw);
    int newy = ClampCoordinate(parent->drawable.y + y + bw);
    int w = static_cast<int>(width);
    int h = static_cast<int>(height);

    Region *oldRegion = nullptr;
    Region *gravitate[GravityCount] = {};
    Region *oldWinClip = nullptr;
    Region *borderVisible = nullptr;
    WindowRecord *layer = window;
    bool anyMarked = false;

    if (wasViewable) {
        oldRegion = CopyOfRegion(&window->winSize);
        for (WindowRecord *child = window->firstChild; child != nullptr; child = child->nextSib) {
            unsigned g = child->winGravity;
            if (g == UnmapGravity) {
                (void)UnmapWindow(child, true);
                anyMarked = true;
                continue;
            }
            if (gravitate[g] == nullptr) {
                gravitate[g] = RegionNew(nullptr, 1);
            }
            RegionUnion(gravitate[g], gravitate[g], &child->borderClip);
        }
        anyMarked = screen->MarkOverlappedWindows(window, window, &layer) || anyMarked;
        if (window->bitGravity != ForgetGravity) {
            oldWinClip = CopyOfRegion(&window->clipList);
        }
        bool shrunk = h < oldHeight || w < oldWidth;
        bool moved = newx != oldx || newy != oldy;
        if ((w != oldWidth || h != oldHeight) && HasBorder(window)) {
            borderVisible = RegionNew(nullptr, 1);
            // A tiled border that moves is repainted whole.
            if (window->borderIsPixel || !moved) {
                if (shrunk || moved) {
                    RegionSubtraction(borderVisible, &window->borderClip, &window->winSize);
                } else {
                    RegionCopyFrom(borderVisible, &window->borderClip);
                }
            }
        }
    }

    window->origin = xPoint{ClampCoordinate(x + bw), ClampCoordinate(y + bw)};
    window->drawable.width = static_cast<std::uint16_t>(w);
    window->drawable.height = static_cast<std::uint16_t>(h);
    window->drawable.x = static_cast<std::int16_t>(newx);
    window->drawable.y = static_cast<std::int16_t>(newy);
    UpdateWinSizeRegion(window);
    UpdateBorderSizeRegion(window);
    int dw = w - oldWidth;
    int dh = h - oldHeight;
    RepositionChildren(window, newx - oldx, newy - oldy, dw, dh);
    screen->PositionWindow(window, newx, newy);
    WindowRecord *firstChange = RestackWindowAndHost(window, nextSibling);

    Region *scratch = nullptr;
    bool saveUnderChanged = false;
    if (wasViewable) {
        if (window->backStorage != nullptr) {
            scratch = CopyOfRegion(&window->clipList);
        }
        anyMarked =
            screen->MarkOverlappedWindows(window, layer == window ? firstChange : layer, nullptr) ||
            anyMarked;
        if (HasValidateRec(window)) {
            window->valdata->resized = true;
            RegionFree(window->valdata->borderVisible);
            window->valdata->borderVisible = borderVisible;
            borderVisible = nullptr;
        }
        if (EmulatesSaveUnders(screen)) {
            saveUnderChanged = screen->ChangeSaveUnder(layer, firstChange);
        }
        if (anyMarked) {
            screen->ValidateTree(layer->parent, firstChange, VTOther);
        }
        if (HasValidateRec(window)) {
            // Everything is lost unless a gravity recovers it below.
            RegionCopyFrom(&window->valdata->exposed, &window->clipList);
        }
    }

    int nx = 0;
    int ny = 0;
    TranslateForGravity(newx, newy, oldx, oldy, dw, dh, window->bitGravity, &nx, &ny);

    Region *backingExposed = nullptr;
    if (window->backStorage != nullptr && screen->TranslateBackingStore != nullptr &&
        (wasViewable || window->backingStore == Always)) {
        if (window->bitGravity == ForgetGravity) {
            backingExposed = screen->TranslateBackingStore(window, 0, 0, nullptr, oldx, oldy);
        } else {
            backingExposed = screen->TranslateBackingStore(
                window, nx - newx, ny - newy, wasViewable ? scratch : &window->clipList, oldx,
                oldy);
        }
    }

    if (!wasViewable) {
        if (backingExposed != nullptr) {
            screen->WindowExposures(window, nullptr, backingExposed);
        }
    } else {
        if (HasBorder(window)) {
            // Keep of each child gravity's old contents only what the new inside can show.
            int shiftX = 0;
            int shiftY = 0;
            for (unsigned g = 0; g < GravityCount; ++g) {
                if (gravitate[g] == nullptr) {
                    continue;
                }
                int gx = 0;
                int gy = 0;
                TranslateForGravity(newx, newy, oldx, oldy, dw, dh, g, &gx, &gy);
                int toX = oldx - gx;
                int toY = oldy - gy;
                RegionTranslateClamped(&window->winSize, toX - shiftX, toY - shiftY);
                shiftX = toX;
                shiftY = toY;
                RegionIntersection(gravitate[g], gravitate[g], &window->winSize);
            }
            RegionTranslateClamped(&window->winSize, -shiftX, -shiftY);
        }
        if (oldWinClip != nullptr) {
            // The window's own contents move with the bit gravity; what later gravities still
            // have to read must not be overwritten.
            unsigned bitGravity = window->bitGravity;
            RegionTranslateClamped(oldWinClip, nx - oldx, ny - oldy);
            RegionIntersection(oldWinClip, oldWinClip, &window->clipList);
            for (unsigned g = bitGravity + 1; g < GravityCount; ++g) {
                if (gravitate[g] != nullptr) {
                    RegionSubtraction(oldWinClip, oldWinClip, gravitate[g]);
                }
            }
            RegionTranslateClamped(oldWinClip, oldx - nx, oldy - ny);
            if (gravitate[bitGravity] == nullptr) {
                gravitate[bitGravity] = oldWinClip;
                oldWinClip = nullptr;
            } else {
                RegionUnion(gravitate[bitGravity], gravitate[bitGravity], oldWinClip);
            }
        }

        Region destClip;
        RegionInitInPlace(&destClip, nullptr, 1);
        for (unsigned g = 0; g < GravityCount; ++g) {
            Region *region = gravitate[g];
            if (region == nullptr || !RegionNotEmpty(region)) {
                continue;
            }
            int gx = 0;
            int gy = 0;
            TranslateForGravity(newx, newy, oldx, oldy, dw, dh, g, &gx, &gy);
            xPoint source{ClampCoordinate(oldx + newx - gx), ClampCoordinate(oldy + newy - gy)};
            RegionIntersection(region, region, oldRegion);
            // What earlier gravities wrote is no longer old contents.
            RegionTranslateClamped(&destClip, oldx - gx, oldy - gy);
            RegionSubtraction(region, region, &destClip);
            RegionTranslateClamped(&destClip, gx - oldx, gy - oldy);
            if (source.x != newx || source.y != newy) {
                screen->CopyWindow(window, source, region);
            }
            RegionSubtraction(oldRegion, oldRegion, region);
            for (WindowRecord *child = window->firstChild; child != nullptr;
                 child = child->nextSib) {
                if (child->winGravity != g) {
                    continue;
                }
                Region valid;
                RegionInitInPlace(&valid, nullptr, 1);
                RegionIntersection(&valid, &child->borderClip, region);
                TraverseTree(child, miRecomputeChildExposures, &valid);
                RegionUninit(&valid);
            }
            if (g == window->bitGravity && HasValidateRec(window)) {
                RegionSubtraction(&window->valdata->exposed, &window->valdata->exposed, region);
            }
            RegionUnion(&destClip, &destClip, region);
        }
        RegionUninit(&destClip);
        if (backingExposed != nullptr && HasValidateRec(window)) {
            screen->WindowExposures(window, &window->valdata->exposed, backingExposed);
            RegionMakeEmpty(&window->valdata->exposed);
        }
        if (anyMarked) {
            screen->HandleExposures(layer->parent);
        }
        if (saveUnderChanged) {
            screen->PostChangeSaveUnder(layer, firstChange);
        }
        if (anyMarked && screen->PostValidateTree != nullptr) {
            screen->PostValidateTree(layer->parent, firstChange, VTOther);
        }
    }

    for (Region *region : gravitate) {
        RegionFree(region);
    }
    RegionFree(oldRegion);
    RegionFree(oldWinClip);
    RegionFree(borderVisible);
    RegionFree(scratch);
    RegionFree(backingExposed);
    if (window->realized) {
        RecheckSpriteWindow();
    }
}

void miSetShape(WindowRecord *window) {
    ScreenRec *screen = window->drawable.screen;
    bool wasViewable = window->viewable;
    WindowRecord *layer = window;
    bool anyMarked = false;
    if (wasViewable) {
        anyMarked = screen->MarkOverlappedWindows(window, window, &layer);
        if (HasValidateRec(window)) {
            if (HasBorder(window)) {
                Region *visible = RegionNew(nullptr, 1);
                RegionSubtraction(visible, &window->borderClip, &window->winSize);
                RegionFree(window->valdata->borderVisible);
                window->valdata->borderVisible = visible;
            }
            window->valdata->resized = true;
        }
    }
    if (window->parent != nullptr) {
        UpdateWinSizeRegion(window);
        UpdateBorderSizeRegion(window);
    }
    RepositionChildren(window, 0, 0, 0, 0);

    Region *oldClip = nullptr;
    bool saveUnderChanged = false;
    if (wasViewable) {
        if (window->backStorage != nullptr) {
            oldClip = CopyOfRegion(&window->clipList);
        }
        anyMarked = screen->MarkOverlappedWindows(window, window, nullptr) || anyMarked;
        if (EmulatesSaveUnders(screen)) {
            saveUnderChanged = screen->ChangeSaveUnder(layer, layer);
        }
        if (anyMarked) {
            screen->ValidateTree(layer->parent, nullptr, VTOther);
        }
    }
    if (window->backStorage != nullptr && screen->TranslateBackingStore != nullptr &&
        (wasViewable || window->backingStore == Always)) {
        Region *exposed = screen->TranslateBackingStore(
            window, 0, 0, oldClip != nullptr ? oldClip : &window->clipList, window->drawable.x,
            window->drawable.y);
        if (exposed != nullptr) {
            Region *own = HasValidateRec(window) ? &window->valdata->exposed : nullptr;
            screen->WindowExposures(window, own, exposed);
            if (own != nullptr) {
                RegionMakeEmpty(own);
            }
            RegionFree(exposed);
        }
    }
    RegionFree(oldClip);
    if (wasViewable) {
        if (anyMarked) {
            screen->HandleExposures(layer->parent);
        }
        if (saveUnderChanged) {
            screen->PostChangeSaveUnder(layer, layer);
        }
        if (anyMarked && screen->PostValidateTree != nullptr) {
            screen->PostValidateTree(layer->parent, nullptr, VTOther);
        }
    }
    if (window->realized) {
        RecheckSpriteWindow();
    }
    CheckCursorConfinement(window);
}

void miChangeBorderWidth(WindowRecord *window, unsigned width) {
    unsigned oldWidth = window->borderWidth;
    if (oldWidth == width) {
        return;
    }
    ScreenRec *screen = window->drawable.screen;
    bool hadBorder = HasBorder(window);
    bool wasViewable = window->viewable;
    WindowRecord *layer = window;
    bool anyMarked = false;
    if (wasViewable && width < oldWidth) {
        anyMarked = screen->MarkOverlappedWindows(window, window, &layer);
    }
    window->borderWidth = static_cast<std::uint16_t>(width);
    UpdateBorderSizeRegion(window);
    if (wasViewable) {
        if (width > oldWidth) {
            anyMarked = screen->MarkOverlappedWindows(window, window, &layer);
            if (HasValidateRec(window) && hadBorder) {
                Region *visible = RegionNew(nullptr, 1);
                RegionSubtraction(visible, &window->borderClip, &window->winSize);
                RegionFree(window->valdata->borderVisible);
                window->valdata->borderVisible = visible;
            }
        }
        bool saveUnderChanged = false;
        if (EmulatesSaveUnders(screen)) {
            saveUnderChanged = screen->ChangeSaveUnder(layer, window->nextSib);
        }
        if (anyMarked) {
            screen->ValidateTree(layer->parent, layer, VTOther);
            screen->HandleExposures(layer->parent);
        }
        if (saveUnderChanged) {
            screen->PostChangeSaveUnder(layer, window->nextSib);
        }
        if (anyMarked && screen->PostValidateTree != nullptr) {
            screen->PostValidateTree(layer->parent, layer, VTOther);
        }
    }
    if (window->realized) {
        RecheckSpriteWindow();
    }
}

void miMarkUnrealizedWindow(WindowRecord *window, WindowRecord *top, bool fromConfigure) {
    if (window == top && !fromConfigure) {
        return;
    }
    ScreenRec *screen = window->drawable.screen;
    RegionMakeEmpty(&window->clipList);
    if (screen->ClipNotify != nullptr) {
        screen->ClipNotify(window, 0, 0);
    }
    RegionMakeEmpty(&window->borderClip);
}
