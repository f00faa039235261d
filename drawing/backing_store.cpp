#include "drawing/backing_store.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/pixmap.h"
#include "core/resources/privates.h"
#include "core/screen.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "drawing/mi_window.h"
#include "drawing/visibility_hooks.h"
#include "os/alloc.h"

namespace {

constexpr unsigned IncludeInferiorsMode = 1;

int screenPrivateIndex = -1;
int gcPrivateIndex = -1;
unsigned long privateGeneration = 0;

// A background as the window record holds it.
struct Background {
    unsigned state;
    std::uint32_t pixel;
    PixmapRecord *pixmap;
};

// The background of a window or of its backing-store record (the same state and union).
template <class Holder> Background BackgroundOf(const Holder *holder) {
    Background b{holder->backgroundState, 0, nullptr};
    if (b.state == BackgroundPixel) {
        b.pixel = holder->background.pixel;
    } else if (b.state == BackgroundPixmap) {
        b.pixmap = holder->background.pixmap;
    }
    return b;
}

Background WindowBackground(const WindowRecord *window) {
    return BackgroundOf(window);
}

Background RecordedBackground(const BackingStoreWindowRecord *record) {
    return BackgroundOf(record);
}

bool SameBackground(const Background &a, const Background &b) {
    if (a.state != b.state) {
        return false;
    }
    if (a.state == BackgroundNone || a.state == ParentRelative) {
        return true;
    }
    return a.state == BackgroundPixel ? a.pixel == b.pixel : a.pixmap == b.pixmap;
}

void DropRecordedBackground(BackingStoreWindowRecord *record, ScreenRec *screen) {
    if (record->backgroundState == BackgroundPixmap && record->background.pixmap != nullptr) {
        screen->DestroyPixmap(record->background.pixmap);
    }
    record->backgroundState = BackgroundNone;
    record->background.pixel = 0;
}

Box WholeWindow(const WindowRecord *window) {
    return Box{0, 0, static_cast<std::int16_t>(std::min<int>(window->drawable.width, 32767)),
               static_cast<std::int16_t>(std::min<int>(window->drawable.height, 32767))};
}

std::vector<xRectangle> BoxesToRectangles(const Region *region, int dx, int dy) {
    std::vector<xRectangle> rectangles;
    for (const Box &box : RegionBoxes(region)) {
        rectangles.push_back(xRectangle{static_cast<std::int16_t>(box.x1 + dx),
                                        static_cast<std::int16_t>(box.y1 + dy),
                                        static_cast<std::uint16_t>(box.x2 - box.x1),
                                        static_cast<std::uint16_t>(box.y2 - box.y1)});
    }
    return rectangles;
}

void NewWindowSerial(WindowRecord *window) {
    window->drawable.serialNumber = NewSerialNumber();
}

void DestroyBackingPixmap(WindowRecord *window) {
    BackingStoreWindowRecord *record = BackingRecord(window);
    ScreenRec *screen = window->drawable.screen;
    if (record->pBackingPixmap != nullptr) {
        screen->DestroyPixmap(record->pBackingPixmap);
        record->pBackingPixmap = nullptr;
    }
    record->x = 0;
    record->y = 0;
    DropRecordedBackground(record, screen);
    record->status = StatusNoPixmap;
    NewWindowSerial(window);
}

void TileVirtualBackingStore(WindowRecord *window) {
    BackingStoreWindowRecord *record = BackingRecord(window);
    DropRecordedBackground(record, window->drawable.screen);
    record->backgroundState = window->backgroundState;
    if (window->backgroundState == BackgroundPixel) {
        record->background.pixel = window->background.pixel;
    } else if (window->backgroundState == BackgroundPixmap) {
        record->background.pixmap = window->background.pixmap;
        if (record->background.pixmap != nullptr) {
            ++record->background.pixmap->refcnt;
        }
    }
    if (record->status != StatusVDirty) {
        record->status = StatusVirtual;
    }
    if (window->backgroundState == ParentRelative) {
        CreateBackingPixmap(window, nullptr);
    }
}

void ResizeBackingPixmap(WindowRecord *window, int dx, int dy, bool keepBits) {
    BackingStoreWindowRecord *record = BackingRecord(window);
    ScreenRec *screen = window->drawable.screen;
    PixmapRecord *old = record->pBackingPixmap;
    if (old == nullptr) {
        return;
    }
    Box extents = RegionExtents(&record->SavedRegion);
    int width = extents.x2 - extents.x1;
    int height = extents.y2 - extents.y1;
    PixmapRecord *fresh = old;
    if (width != old->drawable.width || height != old->drawable.height) {
        fresh = nullptr;
        if (keepBits && width > 0 && height > 0) {
            fresh = screen->CreatePixmap(screen, width, height, window->drawable.depth);
            if (fresh == nullptr) {
                record->status = StatusBadAlloc;
            }
        } else {
            record->status = StatusVDirty;
        }
    }
    record->pBackingPixmap = fresh;
    if (fresh == nullptr) {
        record->x = 0;
        record->y = 0;
    } else {
        int nx = record->x - extents.x1 + dx;
        int ny = record->y - extents.y1 + dy;
        record->x = extents.x1;
        record->y = extents.y1;
        if (keepBits && (fresh != old || nx != 0 || ny != 0)) {
            GCRecord *gc = GetScratchGC(fresh->drawable.depth, screen);
            if (gc != nullptr) {
                ValidateGC(&fresh->drawable, gc);
                (void)gc->ops->CopyArea(&old->drawable, &fresh->drawable, gc, 0, 0,
                                        old->drawable.width, old->drawable.height, nx, ny);
                FreeScratchGC(gc);
            }
        }
    }
    NewWindowSerial(window);
    if (old != fresh) {
        screen->DestroyPixmap(old);
    }
}

void ClearBackingStoreRegion(WindowRecord *window, const Region *region) {
    for (const Box &box : RegionBoxes(region)) {
        RegionFree(
            miBSClearBackingStore(window, box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1, false));
    }
}

// Fills the region's boxes moved by (x, y) on the drawable with a background.
// A pixmap background is tiled from (patX, patY).
void FillVirtualBackingStore(DrawableHeader *drawable, GCRecord *gc, const Region *region, int x,
                             int y, const Background &background, std::uint32_t planeMask, int patX,
                             int patY) {
    if (background.state == BackgroundNone || background.state == ParentRelative) {
        return;
    }
    ChangeGCVal values[4];
    int n = 0;
    std::uint32_t mask = 0;
    if (gc->planemask != planeMask) {
        mask |= GCPlaneMask;
        values[n++].val = planeMask;
    }
    if (background.state == BackgroundPixel) {
        if (gc->fgPixel != background.pixel) {
            mask |= GCForeground;
            values[n++].val = background.pixel;
        }
        if (gc->fillStyle != FillSolid) {
            mask |= GCFillStyle;
            values[n++].val = FillSolid;
        }
    } else {
        if (gc->fillStyle != FillTiled) {
            mask |= GCFillStyle;
            values[n++].val = FillTiled;
        }
        if (gc->tileIsPixel || gc->tile.pixmap != background.pixmap) {
            mask |= GCTile;
            values[n++].ptr = background.pixmap;
        }
    }
    // Value lists go in mask-bit order; the bits above are already ascending.
    if (mask != 0) {
        (void)ChangeGCWithPointers(gc, mask, values, 1);
    }
    if (background.state == BackgroundPixmap && (gc->patOrgX != patX || gc->patOrgY != patY)) {
        ChangeGCVal origin[2];
        origin[0].val = static_cast<std::uint32_t>(patX);
        origin[1].val = static_cast<std::uint32_t>(patY);
        (void)ChangeGCWithPointers(gc, GCTileStipXOrigin | GCTileStipYOrigin, origin, 1);
    }
    WindowRecord *window =
        drawable->type == DRAWABLE_WINDOW ? reinterpret_cast<WindowRecord *>(drawable) : nullptr;
    bool guard = window != nullptr && window->backStorage != nullptr;
    if (guard) {
        drawable->screen->BackingStoreGuarantee(window, gc, GuaranteeVisBack);
    }
    if (gc->serialNumber != drawable->serialNumber) {
        ValidateGC(drawable, gc);
    }
    std::vector<xRectangle> rectangles = BoxesToRectangles(region, x, y);
    if (!rectangles.empty()) {
        gc->ops->PolyFillRectangle(drawable, gc, static_cast<int>(rectangles.size()),
                                   rectangles.data());
    }
    if (guard) {
        drawable->screen->BackingStoreGuarantee(window, gc, GuaranteeNothing);
    }
}

// ---- Screen wrappers ----

bool miBSCloseScreen(int index, ScreenRec *screen);

void miBSGetImage(DrawableHeader *drawable, int x, int y, int width, int height, unsigned format,
                  std::uint32_t planeMask, std::uint8_t *destination);
void miBSGetSpans(DrawableHeader *drawable, int maxWidth, xPoint *points, int *widths, int count,
                  std::uint8_t *destination);
bool miBSChangeWindowAttributes(WindowRecord *window, std::uint32_t mask);
bool miBSCreateGC(GCRecord *gc);
bool miBSDestroyWindow(WindowRecord *window);

bool miBSCloseScreen(int index, ScreenRec *screen) {
    BackingStoreScreenRecord *record = BackingScreenRecord(screen);
    screen->CloseScreen = record->CloseScreen;
    screen->GetImage = record->GetImage;
    screen->GetSpans = record->GetSpans;
    screen->ScreenChangeWindowAttributes = record->ChangeWindowAttributes;
    screen->ScreenCreateGC = record->CreateGC;
    screen->ScreenDestroyWindow = record->DestroyWindow;
    screen->devPrivates[screenPrivateIndex] = nullptr;
    ServerFree(record);
    return screen->CloseScreen(index, screen);
}

// Whether some of the window is hidden: by X windows above it, or by other Windows windows that
// the X clip lists know nothing of.
bool HiddenInPart(WindowRecord *window) {
    if (window->visibility != VisibilityUnobscured) {
        return true;
    }
    Region *shown = GetHwndVisibleRegion(window, false);
    bool covered = shown != nullptr;
    RegionFree(shown);
    return covered;
}

// Copies the parts of the window tree under the rectangle that the screen does not show from
// the backing pixmaps into a scratch pixmap; null when no window has such parts.
PixmapRecord *ImageFromBackingStore(DrawableHeader *drawable, const Box &rect) {
    ScreenRec *screen = drawable->screen;
    WindowRecord *top = reinterpret_cast<WindowRecord *>(drawable);
    int width = rect.x2 - rect.x1;
    int height = rect.y2 - rect.y1;
    Region remaining;
    RegionInitInPlace(&remaining, &rect, 1);
    PixmapRecord *scratch = nullptr;
    GCRecord *gc = nullptr;
    bool failed = false;
    WindowRecord *window = top;
    while (window != nullptr && !failed) {
        BackingStoreWindowRecord *record = BackingRecord(window);
        bool qualifies = false;
        Region border;
        RegionInitInPlace(&border, nullptr, 1);
        if (window->viewable && record != nullptr && window->drawable.depth == drawable->depth) {
            Box local{static_cast<std::int16_t>(rect.x1 - window->drawable.x),
                      static_cast<std::int16_t>(rect.y1 - window->drawable.y),
                      static_cast<std::int16_t>(rect.x2 - window->drawable.x),
                      static_cast<std::int16_t>(rect.y2 - window->drawable.y)};
            qualifies = RegionContainsRect(&record->SavedRegion, &local) != RectangleOut;
            if (HasBorder(window)) {
                RegionSubtraction(&border, &window->borderSize, &window->winSize);
                RegionIntersection(&border, &border, &remaining);
                qualifies = qualifies || RegionNotEmpty(&border);
            }
        }
        if (qualifies) {
            if (scratch == nullptr) {
                scratch = screen->CreatePixmap(screen, width, height, drawable->depth);
                gc = scratch != nullptr ? GetScratchGC(drawable->depth, screen) : nullptr;
                if (gc == nullptr) {
                    failed = true;
                    RegionUninit(&border);
                    break;
                }
                ChangeGCVal mode;
                mode.val = IncludeInferiorsMode;
                (void)ChangeGCWithPointers(gc, GCSubwindowMode, &mode, 1);
                ValidateGC(&scratch->drawable, gc);
                WindowRecord *source = window->parent != nullptr ? window->parent : window;
                (void)gc->ops->CopyArea(&source->drawable, &scratch->drawable, gc,
                                        rect.x1 - source->drawable.x, rect.y1 - source->drawable.y,
                                        width, height, 0, 0);
            }
            // The screen supplies what it shows of the window: its border clip, less the parts
            // other Windows windows cover (what lies there is theirs, not the window's).
            Region *shown = GetHwndVisibleRegion(window, false);
            if (shown != nullptr) {
                RegionIntersection(shown, shown, &window->borderClip);
                RegionSubtraction(&remaining, &remaining, shown);
                RegionFree(shown);
            } else {
                RegionSubtraction(&remaining, &remaining, &window->borderClip);
            }
            Region inside;
            RegionInitInPlace(&inside, nullptr, 1);
            RegionIntersection(&inside, &remaining, &window->winSize);
            RegionTranslateClamped(&inside, -window->drawable.x, -window->drawable.y);
            RegionIntersection(&inside, &inside, &record->SavedRegion);
            int dx = window->drawable.x - rect.x1;
            int dy = window->drawable.y - rect.y1;
            if (record->status == StatusContents && record->pBackingPixmap != nullptr) {
                if (gc->serialNumber != scratch->drawable.serialNumber) {
                    ValidateGC(&scratch->drawable, gc);
                }
                for (const Box &box : RegionBoxes(&inside)) {
                    (void)gc->ops->CopyArea(&record->pBackingPixmap->drawable, &scratch->drawable,
                                            gc, box.x1 - record->x, box.y1 - record->y,
                                            box.x2 - box.x1, box.y2 - box.y1, box.x1 + dx,
                                            box.y1 + dy);
                }
            } else if (record->status == StatusVirtual || record->status == StatusVDirty) {
                FillVirtualBackingStore(&scratch->drawable, gc, &inside, dx, dy,
                                        RecordedBackground(record), ~0u, dx, dy);
            }
            RegionUninit(&inside);
            if (RegionNotEmpty(&border)) {
                Background paint{window->borderIsPixel ? BackgroundPixel : BackgroundPixmap,
                                 window->borderIsPixel ? window->border.pixel : 0,
                                 window->borderIsPixel ? nullptr : window->border.pixmap};
                // The border tile starts at the window's corner.
                FillVirtualBackingStore(&scratch->drawable, gc, &border, -rect.x1, -rect.y1, paint,
                                        ~0u, window->drawable.x - rect.x1,
                                        window->drawable.y - rect.y1);
            }
        }
        RegionUninit(&border);
        window = NextInSubtree(window, top);
    }
    RegionUninit(&remaining);
    if (gc != nullptr) {
        FreeScratchGC(gc);
    }
    if (failed && scratch != nullptr) {
        screen->DestroyPixmap(scratch);
        scratch = nullptr;
    }
    return scratch;
}

void miBSGetImage(DrawableHeader *drawable, int x, int y, int width, int height, unsigned format,
                  std::uint32_t planeMask, std::uint8_t *destination) {
    ScreenRec *screen = drawable->screen;
    BackingStoreScreenRecord *record = BackingScreenRecord(screen);
    screen->GetImage = record->GetImage;
    PixmapRecord *scratch = nullptr;
    if (drawable->type == DRAWABLE_WINDOW && width > 0 && height > 0 &&
        HiddenInPart(reinterpret_cast<WindowRecord *>(drawable))) {
        long x1 = static_cast<long>(drawable->x) + x;
        long y1 = static_cast<long>(drawable->y) + y;
        long x2 = x1 + width;
        long y2 = y1 + height;
        if (x1 >= -32767 && y1 >= -32767 && x2 <= 32767 && y2 <= 32767) {
            Box rect{static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1),
                     static_cast<std::int16_t>(x2), static_cast<std::int16_t>(y2)};
            scratch = ImageFromBackingStore(drawable, rect);
        }
    }
    if (scratch != nullptr) {
        screen->GetImage(&scratch->drawable, 0, 0, width, height, format, planeMask, destination);
        screen->DestroyPixmap(scratch);
    } else {
        screen->GetImage(drawable, x, y, width, height, format, planeMask, destination);
    }
    screen->GetImage = miBSGetImage;
}

void miBSGetSpans(DrawableHeader *drawable, int maxWidth, xPoint *points, int *widths, int count,
                  std::uint8_t *destination) {
    ScreenRec *screen = drawable->screen;
    BackingStoreScreenRecord *screenRecord = BackingScreenRecord(screen);
    screen->GetSpans = screenRecord->GetSpans;
    WindowRecord *window =
        drawable->type == DRAWABLE_WINDOW ? reinterpret_cast<WindowRecord *>(drawable) : nullptr;
    BackingStoreWindowRecord *record = window != nullptr ? BackingRecord(window) : nullptr;
    if (record == nullptr || count <= 0) {
        screen->GetSpans(drawable, maxWidth, points, widths, count, destination);
        screen->GetSpans = miBSGetSpans;
        return;
    }
    // The spans are in screen coordinates; the saved region is window-relative.
    long x1 = 32767;
    long y1 = 32767;
    long x2 = -32767;
    long y2 = -32767;
    for (int i = 0; i < count; ++i) {
        x1 = std::min<long>(x1, points[i].x);
        y1 = std::min<long>(y1, points[i].y);
        x2 = std::max<long>(x2, static_cast<long>(points[i].x) + std::max(widths[i], 0));
        y2 = std::max<long>(y2, points[i].y + 1L);
    }
    auto local = [](long v, int origin) {
        return static_cast<std::int16_t>(std::clamp<long>(v - origin, -32767, 32767));
    };
    Box box{local(x1, drawable->x), local(y1, drawable->y), local(x2, drawable->x),
            local(y2, drawable->y)};
    int where = RegionContainsRect(&record->SavedRegion, &box);
    if (where == RectangleOut) {
        screen->GetSpans(drawable, maxWidth, points, widths, count, destination);
        screen->GetSpans = miBSGetSpans;
        return;
    }
    if (record->pBackingPixmap == nullptr) {
        CreateBackingPixmap(window, nullptr);
    }
    PixmapRecord *pixmap = record->pBackingPixmap;
    if (pixmap == nullptr) {
        screen->GetSpans = miBSGetSpans;
        return;
    }
    if (where == RectanglePart) {
        GCRecord *gc = GetScratchGC(pixmap->drawable.depth, screen);
        if (gc != nullptr) {
            record->status = StatusNoPixmap;
            ValidateGC(&pixmap->drawable, gc);
            (void)gc->ops->CopyArea(drawable, &pixmap->drawable, gc, box.x1, box.y1,
                                    box.x2 - box.x1, box.y2 - box.y1, box.x1 - record->x,
                                    box.y1 - record->y);
            record->status = StatusContents;
            FreeScratchGC(gc);
        }
    }
    std::vector<xPoint> moved(points, points + count);
    for (xPoint &point : moved) {
        point.x = static_cast<std::int16_t>(point.x - drawable->x - record->x);
        point.y = static_cast<std::int16_t>(point.y - drawable->y - record->y);
    }
    screen->GetSpans(&pixmap->drawable, maxWidth, moved.data(), widths, count, destination);
    screen->GetSpans = miBSGetSpans;
}

bool miBSChangeWindowAttributes(WindowRecord *window, std::uint32_t mask) {
    ScreenRec *screen = window->drawable.screen;
    BackingStoreScreenRecord *record = BackingScreenRecord(screen);
    screen->ScreenChangeWindowAttributes = record->ChangeWindowAttributes;
    bool result = screen->ScreenChangeWindowAttributes(window, mask);
    screen->ScreenChangeWindowAttributes = miBSChangeWindowAttributes;
    if (result && (mask & CWBackingStore) != 0) {
        if (window->backingStore != NotUseful || window->saveUnderInEffect) {
            AllocateWindowBackingStore(window);
        } else {
            FreeWindowBackingStore(window);
        }
    }
    return result;
}

bool miBSCreateGC(GCRecord *gc) {
    ScreenRec *screen = gc->screen;
    BackingStoreScreenRecord *record = BackingScreenRecord(screen);
    screen->ScreenCreateGC = record->CreateGC;
    bool result = screen->ScreenCreateGC(gc);
    screen->ScreenCreateGC = miBSCreateGC;
    if (result) {
        miBSInstallDeferredGC(gc);
    }
    return result;
}

bool miBSDestroyWindow(WindowRecord *window) {
    ScreenRec *screen = window->drawable.screen;
    BackingStoreScreenRecord *record = BackingScreenRecord(screen);
    screen->ScreenDestroyWindow = record->DestroyWindow;
    bool result = screen->ScreenDestroyWindow(window);
    screen->ScreenDestroyWindow = miBSDestroyWindow;
    FreeWindowBackingStore(window);
    return result;
}

} // namespace

BackingStoreScreenRecord *BackingScreenRecord(ScreenRec *screen) {
    if (screenPrivateIndex < 0 || privateGeneration != ServerGeneration ||
        screen->devPrivates == nullptr) {
        return nullptr;
    }
    return static_cast<BackingStoreScreenRecord *>(screen->devPrivates[screenPrivateIndex]);
}

int BackingGCPrivateIndex() {
    return privateGeneration == ServerGeneration ? gcPrivateIndex : -1;
}

void miInitializeBackingStore(ScreenRec *screen, const BackingStoreProcs *procs) {
    if (privateGeneration != ServerGeneration || screenPrivateIndex < 0) {
        screenPrivateIndex = AllocateScreenPrivateIndex();
        if (screenPrivateIndex < 0) {
            return;
        }
        gcPrivateIndex = AllocateGCPrivateIndex();
        privateGeneration = ServerGeneration;
    }
    // A screen not yet registered has no private slots: it goes without backing store.
    if (screen->devPrivates == nullptr || !AllocateGCPrivate(screen, gcPrivateIndex, 0)) {
        return;
    }
    auto *record = static_cast<BackingStoreScreenRecord *>(
        ServerAllocZeroed(sizeof(BackingStoreScreenRecord)));
    if (record == nullptr) {
        return;
    }
    record->CloseScreen = screen->CloseScreen;
    record->GetImage = screen->GetImage;
    record->GetSpans = screen->GetSpans;
    record->ChangeWindowAttributes = screen->ScreenChangeWindowAttributes;
    record->CreateGC = screen->ScreenCreateGC;
    record->DestroyWindow = screen->ScreenDestroyWindow;
    record->procs = *procs;
    screen->CloseScreen = miBSCloseScreen;
    screen->GetImage = miBSGetImage;
    // A screen without GetSpans keeps none.
    screen->GetSpans = record->GetSpans != nullptr ? miBSGetSpans : nullptr;
    screen->ScreenChangeWindowAttributes = miBSChangeWindowAttributes;
    screen->ScreenCreateGC = miBSCreateGC;
    screen->ScreenDestroyWindow = miBSDestroyWindow;
    screen->SaveObscuredAreas = miBSSaveDoomedAreas;
    screen->RestoreAreas = miBSRestoreAreas;
    screen->ExposeFromBackingStore = miBSExposeCopy;
    screen->TranslateBackingStore = miBSTranslateBackingStore;
    screen->ClearBackingStore = miBSClearBackingStore;
    screen->BackingStoreGuarantee = miBSDrawGuarantee;
    screen->devPrivates[screenPrivateIndex] = record;
}

void AllocateWindowBackingStore(WindowRecord *window) {
    ScreenRec *screen = window->drawable.screen;
    if (screen->backingStoreSupport == NotUseful) {
        return;
    }
    BackingStoreWindowRecord *record = BackingRecord(window);
    if (record == nullptr) {
        record = static_cast<BackingStoreWindowRecord *>(
            ServerAllocZeroed(sizeof(BackingStoreWindowRecord)));
        if (record == nullptr) {
            return;
        }
        RegionInitInPlace(&record->SavedRegion, nullptr, 1);
        record->viewable = window->viewable;
        record->status = StatusNoPixmap;
        record->backgroundState = BackgroundNone;
        window->backStorage = record;
    }
    if (record->status == StatusNoPixmap &&
        ((window->backingStore == WhenMapped && window->viewable) ||
         window->backingStore == Always)) {
        Box whole = WholeWindow(window);
        RegionResetToBox(&record->SavedRegion, &whole);
        if (window->viewable || !window->realized) {
            record->status = StatusVDirty;
        }
        TileVirtualBackingStore(window);
        if (window->viewable) {
            screen->ClearToBackground(window, 0, 0, window->drawable.width, window->drawable.height,
                                      true);
        } else {
            SendWindowExposures(window, &record->SavedRegion, 0, 0);
        }
    } else if (!window->viewable && record->status != StatusNoPixmap) {
        RegionMakeEmpty(&record->SavedRegion);
        DestroyBackingPixmap(window);
    }
}

void FreeWindowBackingStore(WindowRecord *window) {
    BackingStoreWindowRecord *record = BackingRecord(window);
    if (record == nullptr) {
        return;
    }
    DestroyBackingPixmap(window);
    RegionUninit(&record->SavedRegion);
    ServerFree(record);
    window->backStorage = nullptr;
}

void CreateBackingPixmap(WindowRecord *window, const Box *box) {
    BackingStoreWindowRecord *record = BackingRecord(window);
    ScreenRec *screen = window->drawable.screen;
    if (record == nullptr || record->status == StatusBadAlloc) {
        return;
    }
    bool backSet = record->status == StatusVirtual || record->status == StatusVDirty;
    Box extents = RegionExtents(&record->SavedRegion);
    if (record->pBackingPixmap == nullptr) {
        record->x = extents.x1;
        record->y = extents.y1;
        int width = extents.x2 - extents.x1;
        int height = extents.y2 - extents.y1;
        PixmapRecord *pixmap =
            width > 0 && height > 0
                ? screen->CreatePixmap(screen, width, height, window->drawable.depth)
                : nullptr;
        if (pixmap == nullptr) {
            record->status = StatusBadAlloc;
            return;
        }
        record->pBackingPixmap = pixmap;
    }
    record->status = StatusContents;
    Background own = WindowBackground(window);
    if (backSet) {
        // The virtual contents are the recorded background: clear with that one.
        Background recorded = RecordedBackground(record);
        window->backgroundState = recorded.state;
        if (recorded.state == BackgroundPixel) {
            window->background.pixel = recorded.pixel;
        } else if (recorded.state == BackgroundPixmap) {
            window->background.pixmap = recorded.pixmap;
        }
    }
    Box clear = box != nullptr ? *box : extents;
    if (clear.y2 > clear.y1) {
        Region *exposed = miBSClearBackingStore(window, clear.x1, clear.y1, clear.x2 - clear.x1,
                                                clear.y2 - clear.y1, !backSet);
        if (exposed != nullptr) {
            SendWindowExposures(window, exposed, window->drawable.x, window->drawable.y);
            RegionFree(exposed);
        }
    }
    if (backSet) {
        window->backgroundState = own.state;
        if (own.state == BackgroundPixel) {
            window->background.pixel = own.pixel;
        } else if (own.state == BackgroundPixmap) {
            window->background.pixmap = own.pixmap;
        }
        DropRecordedBackground(record, screen);
    }
}

void miBSSaveDoomedAreas(WindowRecord *window, Region *, int, int) {
    BackingStoreWindowRecord *record = BackingRecord(window);
    if (record == nullptr || window->realized) {
        return;
    }
    record->viewable = window->viewable;
    if (window->backingStore != Always) {
        RegionMakeEmpty(&record->SavedRegion);
        DestroyBackingPixmap(window);
    } else if (record->status == StatusBadAlloc) {
        record->status = StatusNoPixmap;
    }
}

Region *miBSRestoreAreas(WindowRecord *window, Region *exposed) {
    BackingStoreWindowRecord *record = BackingRecord(window);
    if (record == nullptr) {
        return exposed;
    }
    ScreenRec *screen = window->drawable.screen;
    int wx = window->drawable.x;
    int wy = window->drawable.y;
    Region *result = exposed;
    switch (record->status) {
    case StatusContents: {
        RegionTranslateClamped(&record->SavedRegion, wx, wy);
        Region restored;
        RegionInitInPlace(&restored, nullptr, 1);
        RegionIntersection(&restored, exposed, &record->SavedRegion);
        if (RegionNotEmpty(&restored)) {
            RegionSubtraction(exposed, exposed, &restored);
            BackingStoreScreenRecord *screenRecord = BackingScreenRecord(screen);
            if (screenRecord != nullptr && screenRecord->procs.RestoreAreas != nullptr) {
                screenRecord->procs.RestoreAreas(record->pBackingPixmap, &restored, wx + record->x,
                                                 wy + record->y, window);
            }
        }
        RegionTranslateClamped(&record->SavedRegion, -wx, -wy);
        RegionUninit(&restored);
        if (!RegionNotEmpty(&record->SavedRegion)) {
            DestroyBackingPixmap(window);
        } else {
            ResizeBackingPixmap(window, 0, 0, true);
        }
        break;
    }
    case StatusVirtual: {
        RegionTranslateClamped(&record->SavedRegion, wx, wy);
        result = RegionNew(nullptr, 1);
        if (SameBackground(RecordedBackground(record), WindowBackground(window))) {
            RegionSubtraction(result, exposed, &record->SavedRegion);
        } else {
            RegionTranslateClamped(&record->SavedRegion, -wx, -wy);
            TileVirtualBackingStore(window);
            RegionTranslateClamped(&record->SavedRegion, wx, wy);
            RegionUnion(result, exposed, &record->SavedRegion);
        }
        RegionTranslateClamped(&record->SavedRegion, -wx, -wy);
        break;
    }
    case StatusVDirty:
        if (!SameBackground(RecordedBackground(record), WindowBackground(window))) {
            TileVirtualBackingStore(window);
        }
        break;
    default:
        if (window->viewable && !record->viewable && window->backingStore != Always) {
            Box whole = WholeWindow(window);
            RegionResetToBox(&record->SavedRegion, &whole);
            TileVirtualBackingStore(window);
            result = RegionNew(&whole, 1);
            RegionTranslateClamped(result, wx, wy);
        }
        break;
    }
    record->viewable = window->viewable;
    return result;
}

void miBSExposeCopy(WindowRecord *source, DrawableHeader *destination, GCRecord *gc,
                    Region *exposed, int sourceX, int sourceY, int destinationX, int destinationY,
                    std::uint32_t plane) {
    BackingStoreWindowRecord *record = BackingRecord(source);
    if (record == nullptr || exposed == nullptr || !RegionNotEmpty(exposed) ||
        record->status == StatusNoPixmap || record->status == StatusBadAlloc) {
        return;
    }
    Region taken;
    RegionInitInPlace(&taken, nullptr, 1);
    RegionIntersection(&taken, exposed, &record->SavedRegion);
    RegionSubtraction(exposed, exposed, &taken);
    int dx = 0;
    int dy = 0;
    if (&source->drawable != destination) {
        dx = destinationX - sourceX;
        dy = destinationY - sourceY;
    }
    ScreenRec *screen = source->drawable.screen;
    if (record->status == StatusVirtual || record->status == StatusVDirty) {
        GCRecord *scratch = GetScratchGC(destination->depth, screen);
        if (scratch != nullptr) {
            ChangeGCVal values[2];
            int n = 0;
            std::uint32_t mask = 0;
            if (scratch->alu != gc->alu) {
                mask |= GCFunction;
                values[n++].val = gc->alu;
            }
            (void)n;
            if (mask != 0) {
                (void)ChangeGCWithPointers(scratch, mask, values, 1);
            }
            FillVirtualBackingStore(destination, scratch, &taken, dx, dy,
                                    RecordedBackground(record), gc->planemask, dx, dy);
            FreeScratchGC(scratch);
        }
    } else if (record->pBackingPixmap != nullptr) {
        for (const Box &box : RegionBoxes(&taken)) {
            int width = box.x2 - box.x1;
            int height = box.y2 - box.y1;
            if (plane != 0) {
                RegionFree(gc->ops->CopyPlane(&record->pBackingPixmap->drawable, destination, gc,
                                              box.x1 - record->x, box.y1 - record->y, width, height,
                                              box.x1 + dx, box.y1 + dy, plane));
            } else {
                RegionFree(gc->ops->CopyArea(&record->pBackingPixmap->drawable, destination, gc,
                                             box.x1 - record->x, box.y1 - record->y, width, height,
                                             box.x1 + dx, box.y1 + dy));
            }
        }
    }
    RegionUninit(&taken);
}

Region *miBSTranslateBackingStore(WindowRecord *window, int dx, int dy, Region *oldClip, int, int) {
    BackingStoreWindowRecord *record = BackingRecord(window);
    if (record == nullptr || record->status == StatusNoPixmap || record->status == StatusBadAlloc) {
        return nullptr;
    }
    Box whole = WholeWindow(window);
    Region *area = RegionNew(&whole, 1);
    if (oldClip == nullptr) {
        RegionCopyFrom(&record->SavedRegion, area);
        RegionTranslateClamped(area, window->drawable.x, window->drawable.y);
        ResizeBackingPixmap(window, 0, 0, false);
        RegionFree(miBSClearBackingStore(window, 0, 0, 0, 0, false));
        return area;
    }
    if ((dx != 0 || dy != 0) && record->status != StatusContents) {
        CreateBackingPixmap(window, nullptr);
    }
    RegionTranslateClamped(&record->SavedRegion, dx, dy);
    Region moved;
    RegionInitInPlace(&moved, nullptr, 1);
    RegionCopyFrom(&moved, &record->SavedRegion);
    RegionCopyFrom(&record->SavedRegion, area);
    RegionCopyFrom(area, &moved);
    RegionUninit(&moved);
    ResizeBackingPixmap(window, dx, dy, true);
    RegionSubtraction(area, &record->SavedRegion, area);
    if (!RegionNotEmpty(area)) {
        RegionFree(area);
        return nullptr;
    }
    ClearBackingStoreRegion(window, area);
    RegionTranslateClamped(area, window->drawable.x, window->drawable.y);
    return area;
}

Region *miBSClearBackingStore(WindowRecord *window, int x, int y, int width, int height,
                              bool generateExposures) {
    BackingStoreWindowRecord *record = BackingRecord(window);
    if (record == nullptr || record->status == StatusNoPixmap || record->status == StatusBadAlloc) {
        return nullptr;
    }
    ScreenRec *screen = window->drawable.screen;
    if (width == 0) {
        width = window->drawable.width - x;
    }
    if (height == 0) {
        height = window->drawable.height - y;
    }
    long x2 = std::clamp<long>(static_cast<long>(x) + width, -32767, 32767);
    long y2 = std::clamp<long>(static_cast<long>(y) + height, -32767, 32767);
    Box box{static_cast<std::int16_t>(std::clamp(x, -32767, 32767)),
            static_cast<std::int16_t>(std::clamp(y, -32767, 32767)), static_cast<std::int16_t>(x2),
            static_cast<std::int16_t>(y2)};
    Region *area = RegionNew(&box, 1);
    RegionIntersection(area, area, &record->SavedRegion);
    if (!RegionNotEmpty(area)) {
        RegionFree(area);
        return nullptr;
    }
    if (x == 0 && y == 0 && width == window->drawable.width && height == window->drawable.height) {
        if (window->parent == nullptr) {
            DestroyBackingPixmap(window);
        }
        if (record->status != StatusContents) {
            TileVirtualBackingStore(window);
        }
    }
    int tileX = 0;
    int tileY = 0;
    WindowRecord *owner = window;
    while (owner->backgroundState == ParentRelative && owner->parent != nullptr) {
        tileX -= owner->origin.x;
        tileY -= owner->origin.y;
        owner = owner->parent;
    }
    Background background = WindowBackground(owner);
    if (background.state != BackgroundNone && background.state != ParentRelative &&
        (record->status == StatusContents ||
         !SameBackground(background, RecordedBackground(record)))) {
        if (record->pBackingPixmap == nullptr) {
            CreateBackingPixmap(window, nullptr);
        }
        PixmapRecord *pixmap = record->pBackingPixmap;
        GCRecord *gc = pixmap != nullptr ? GetScratchGC(pixmap->drawable.depth, screen) : nullptr;
        if (gc != nullptr) {
            FillVirtualBackingStore(&pixmap->drawable, gc, area, -record->x, -record->y, background,
                                    ~0u, tileX - record->x, tileY - record->y);
            FreeScratchGC(gc);
        }
    }
    if (!generateExposures) {
        RegionFree(area);
        return nullptr;
    }
    RegionTranslateClamped(area, window->drawable.x, window->drawable.y);
    return area;
}
