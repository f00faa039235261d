// The GC side of backing store. Every GC made on a screen with backing store starts with the
// deferred functions, which only watch for a validation against a window with backing store.
// Such a validation gives the GC a record and the full wrappers: each drawing operation is then
// applied to the window and, through the backing GC, to the window's backing pixmap. Images and
// copies are drawn into the pixmap only and then copied to the window.
//
// In the deferred state the GC private slot holds the GC's own function table; with the full
// wrappers it holds the BackingStoreGCRecord.
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/geometry.h"
#include "core/pixmap.h"
#include "core/screen.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "drawing/backing_store.h"
#include "os/alloc.h"
#include "os/log.h"

namespace {

constexpr unsigned IncludeInferiorsMode = 1;

struct BackingStoreGCRecord {
    GCRecord *pBackingGC;
    int guarantee;
    std::uint32_t serialNumber;
    std::uint32_t changes;
    GCOps *wrapOps;
    GCFuncs *wrapFuncs;
};

void miBSDeferredValidateGC(GCRecord *gc, std::uint32_t changes, DrawableHeader *drawable);
void miBSDeferredChangeGC(GCRecord *gc, std::uint32_t mask);
void miBSDeferredCopyGC(GCRecord *source, std::uint32_t mask, GCRecord *destination);
void miBSDeferredDestroyGC(GCRecord *gc);
void miBSDeferredChangeClip(GCRecord *gc, int kind, void *value, int count);
void miBSDeferredDestroyClip(GCRecord *gc);
void miBSDeferredCopyClip(GCRecord *destination, GCRecord *source);

void miBSValidateGC(GCRecord *gc, std::uint32_t changes, DrawableHeader *drawable);
void miBSChangeGC(GCRecord *gc, std::uint32_t mask);
void miBSCopyGC(GCRecord *source, std::uint32_t mask, GCRecord *destination);
void miBSDestroyGC(GCRecord *gc);
void miBSChangeClip(GCRecord *gc, int kind, void *value, int count);
void miBSDestroyClip(GCRecord *gc);
void miBSCopyClip(GCRecord *destination, GCRecord *source);

GCFuncs deferredFuncs = {
    miBSDeferredValidateGC, miBSDeferredChangeGC,    miBSDeferredCopyGC,   miBSDeferredDestroyGC,
    miBSDeferredChangeClip, miBSDeferredDestroyClip, miBSDeferredCopyClip, nullptr};
GCFuncs fullFuncs = {miBSValidateGC, miBSChangeGC,    miBSCopyGC,   miBSDestroyGC,
                     miBSChangeClip, miBSDestroyClip, miBSCopyClip, nullptr};
extern GCOps fullOps;

void *&Slot(const GCRecord *gc) {
    return gc->devPrivates[BackingGCPrivateIndex()];
}

BackingStoreGCRecord *Record(const GCRecord *gc) {
    return static_cast<BackingStoreGCRecord *>(Slot(gc));
}

// ---- Deferred functions: put the GC's own table back, call it, stay deferred ----

void Undefer(GCRecord *gc) {
    gc->funcs = static_cast<GCFuncs *>(Slot(gc));
}
void Redefer(GCRecord *gc) {
    Slot(gc) = gc->funcs;
    gc->funcs = &deferredFuncs;
}

void miBSDeferredValidateGC(GCRecord *gc, std::uint32_t changes, DrawableHeader *drawable) {
    Undefer(gc);
    if (drawable->type == DRAWABLE_WINDOW &&
        BackingRecord(reinterpret_cast<WindowRecord *>(drawable)) != nullptr &&
        miBSCreateGCPrivate(gc)) {
        gc->funcs->Validate(gc, changes, drawable);
        return;
    }
    gc->funcs->Validate(gc, changes, drawable);
    Redefer(gc);
}
void miBSDeferredChangeGC(GCRecord *gc, std::uint32_t mask) {
    Undefer(gc);
    gc->funcs->Change(gc, mask);
    Redefer(gc);
}
void miBSDeferredCopyGC(GCRecord *source, std::uint32_t mask, GCRecord *destination) {
    Undefer(destination);
    destination->funcs->Copy(source, mask, destination);
    Redefer(destination);
}
void miBSDeferredDestroyGC(GCRecord *gc) {
    Undefer(gc);
    gc->funcs->Destroy(gc);
}
void miBSDeferredChangeClip(GCRecord *gc, int kind, void *value, int count) {
    Undefer(gc);
    gc->funcs->ChangeClip(gc, kind, value, count);
    Redefer(gc);
}
void miBSDeferredDestroyClip(GCRecord *gc) {
    Undefer(gc);
    gc->funcs->DestroyClip(gc);
    Redefer(gc);
}
void miBSDeferredCopyClip(GCRecord *destination, GCRecord *source) {
    Undefer(destination);
    destination->funcs->CopyClip(destination, source);
    Redefer(destination);
}

// ---- Full functions ----

void Unwrap(GCRecord *gc, BackingStoreGCRecord *record) {
    gc->funcs = record->wrapFuncs;
    gc->ops = record->wrapOps;
}
void Rewrap(GCRecord *gc, BackingStoreGCRecord *record) {
    record->wrapFuncs = gc->funcs;
    record->wrapOps = gc->ops;
    gc->funcs = &fullFuncs;
    gc->ops = &fullOps;
}

// Gives up the wrappers until the next validation.
void Lift(GCRecord *gc, BackingStoreGCRecord *record) {
    Slot(gc) = record->wrapFuncs;
    gc->funcs = &deferredFuncs;
    gc->ops = record->wrapOps;
    if (record->pBackingGC != nullptr) {
        (void)FreeGC(record->pBackingGC, 0);
    }
    ServerFree(record);
}

void miBSValidateGC(GCRecord *gc, std::uint32_t changes, DrawableHeader *drawable) {
    BackingStoreGCRecord *record = Record(gc);
    WindowRecord *window =
        drawable->type == DRAWABLE_WINDOW ? reinterpret_cast<WindowRecord *>(drawable) : nullptr;
    BackingStoreWindowRecord *windowRecord = window != nullptr ? BackingRecord(window) : nullptr;
    bool lift = windowRecord == nullptr;
    Unwrap(gc, record);
    gc->funcs->Validate(gc, changes, drawable);
    record->wrapFuncs = gc->funcs;
    record->wrapOps = gc->ops;
    if (!lift) {
        lift = record->guarantee == GuaranteeVisBack || windowRecord->status == StatusNoPixmap ||
               windowRecord->status == StatusBadAlloc;
    }
    Region *backClip = nullptr;
    if (!lift &&
        (record->serialNumber != window->drawable.serialNumber ||
         (changes & (GCSubwindowMode | GCClipXOrigin | GCClipYOrigin | GCClipMask)) != 0)) {
        if (!RegionNotEmpty(&windowRecord->SavedRegion)) {
            lift = true;
        } else {
            backClip = RegionNew(nullptr, 1);
            if (gc->clientClipType == CT_NONE || gc->clientClip == nullptr) {
                RegionCopyFrom(backClip, &windowRecord->SavedRegion);
            } else {
                RegionCopyFrom(backClip, static_cast<Region *>(gc->clientClip));
                RegionTranslateClamped(backClip, gc->clipOrgX, gc->clipOrgY);
                RegionIntersection(backClip, backClip, &windowRecord->SavedRegion);
            }
            if (gc->subWindowMode == IncludeInferiorsMode) {
                Region *inside = NotClippedByChildren(window);
                if (inside != nullptr) {
                    RegionTranslateClamped(inside, -window->drawable.x, -window->drawable.y);
                    RegionSubtraction(backClip, backClip, inside);
                    RegionFree(inside);
                }
            }
            if (!RegionNotEmpty(backClip)) {
                lift = true;
                if (windowRecord->status == StatusVirtual &&
                    !(window->parent == nullptr && gc->subWindowMode == IncludeInferiorsMode)) {
                    windowRecord->status = StatusVDirty;
                }
            }
        }
    }
    if (!lift && windowRecord->pBackingPixmap == nullptr) {
        CreateBackingPixmap(window, nullptr);
        lift = windowRecord->pBackingPixmap == nullptr;
    }
    if (!lift && record->pBackingGC == nullptr) {
        std::uint32_t off = 0;
        int status = 0;
        record->pBackingGC =
            CreateGC(&windowRecord->pBackingPixmap->drawable, GCGraphicsExposures, &off, &status);
        lift = record->pBackingGC == nullptr;
    }
    if (lift) {
        RegionFree(backClip);
        Lift(gc, record);
        return;
    }
    GCRecord *backingGC = record->pBackingGC;
    PixmapRecord *pixmap = windowRecord->pBackingPixmap;
    record->changes |= changes;
    std::uint32_t copied =
        record->changes & ~(GCTileStipXOrigin | GCTileStipYOrigin | GCSubwindowMode |
                            GCGraphicsExposures | GCClipXOrigin | GCClipYOrigin | GCClipMask);
    if (copied != 0) {
        (void)CopyGC(gc, backingGC, copied);
    }
    int patX = gc->patOrgX - windowRecord->x;
    int patY = gc->patOrgY - windowRecord->y;
    if (backingGC->patOrgX != patX || backingGC->patOrgY != patY) {
        ChangeGCVal origin[2];
        origin[0].val = static_cast<std::uint32_t>(patX);
        origin[1].val = static_cast<std::uint32_t>(patY);
        (void)ChangeGCWithPointers(backingGC, GCTileStipXOrigin | GCTileStipYOrigin, origin, 1);
    }
    record->changes = 0;
    if (backClip != nullptr) {
        ChangeGCVal origin[2];
        origin[0].val = static_cast<std::uint32_t>(-windowRecord->x);
        origin[1].val = static_cast<std::uint32_t>(-windowRecord->y);
        (void)ChangeGCWithPointers(backingGC, GCClipXOrigin | GCClipYOrigin, origin, 1);
        backingGC->funcs->ChangeClip(backingGC, CT_REGION, backClip, 0);
        record->serialNumber = window->drawable.serialNumber;
    }
    if (backingGC->serialNumber != pixmap->drawable.serialNumber) {
        ValidateGC(&pixmap->drawable, backingGC);
    }
    if (backingGC->clientClipType == CT_NONE) {
        LogPrintf("backing store clip list nil\n");
    }
    gc->funcs = &fullFuncs;
    gc->ops = &fullOps;
}

void miBSChangeGC(GCRecord *gc, std::uint32_t mask) {
    BackingStoreGCRecord *record = Record(gc);
    Unwrap(gc, record);
    gc->funcs->Change(gc, mask);
    Rewrap(gc, record);
}
void miBSCopyGC(GCRecord *source, std::uint32_t mask, GCRecord *destination) {
    BackingStoreGCRecord *record = Record(destination);
    Unwrap(destination, record);
    destination->funcs->Copy(source, mask, destination);
    Rewrap(destination, record);
}
void miBSDestroyGC(GCRecord *gc) {
    BackingStoreGCRecord *record = Record(gc);
    if (record->pBackingGC != nullptr) {
        (void)FreeGC(record->pBackingGC, 0);
    }
    Unwrap(gc, record);
    gc->funcs->Destroy(gc);
    Slot(gc) = nullptr;
    ServerFree(record);
}
void miBSChangeClip(GCRecord *gc, int kind, void *value, int count) {
    BackingStoreGCRecord *record = Record(gc);
    Unwrap(gc, record);
    gc->funcs->ChangeClip(gc, kind, value, count);
    Rewrap(gc, record);
}
void miBSDestroyClip(GCRecord *gc) {
    BackingStoreGCRecord *record = Record(gc);
    Unwrap(gc, record);
    gc->funcs->DestroyClip(gc);
    Rewrap(gc, record);
}
void miBSCopyClip(GCRecord *destination, GCRecord *source) {
    BackingStoreGCRecord *record = Record(destination);
    Unwrap(destination, record);
    destination->funcs->CopyClip(destination, source);
    Rewrap(destination, record);
}

// ---- Operation wrappers ----

// One operation call: the GC's own tables in place for its duration, the full operations (and
// the caller's function table) back afterwards.
struct Wrapped {
    GCRecord *gc;
    BackingStoreGCRecord *record;
    GCFuncs *callerFuncs;
    WindowRecord *window;
    BackingStoreWindowRecord *windowRecord;

    Wrapped(DrawableHeader *drawable, GCRecord *g)
        : gc(g), record(Record(g)), callerFuncs(g->funcs),
          window(reinterpret_cast<WindowRecord *>(drawable)),
          windowRecord(drawable->type == DRAWABLE_WINDOW ? BackingRecord(window) : nullptr) {
        gc->funcs = record->wrapFuncs;
        gc->ops = record->wrapOps;
    }
    ~Wrapped() {
        record->wrapOps = gc->ops;
        gc->ops = &fullOps;
        gc->funcs = callerFuncs;
    }
    Wrapped(const Wrapped &) = delete;
    Wrapped &operator=(const Wrapped &) = delete;

    // The backing GC and pixmap, when the pixmap is there to draw on.
    [[nodiscard]] GCRecord *BackingGC() const {
        return windowRecord != nullptr && windowRecord->pBackingPixmap != nullptr
                   ? record->pBackingGC
                   : nullptr;
    }
    [[nodiscard]] DrawableHeader *Pixmap() const { return &windowRecord->pBackingPixmap->drawable; }
    [[nodiscard]] int OriginX() const { return windowRecord->x; }
    [[nodiscard]] int OriginY() const { return windowRecord->y; }
};

template <typename T>
[[nodiscard]] bool CopyArguments(std::vector<T> &copy, const T *items, int count) {
    if (count < 0) {
        return false;
    }
    copy.assign(items, items + count);
    return true;
}

// Copies the rectangle (window coordinates) from the backing pixmap onto the visible window.
void CopyBackingRectToWindow(const Wrapped &call, int x, int y, int width, int height) {
    WindowRecord *window = call.window;
    long x1 = static_cast<long>(window->drawable.x) + x;
    long y1 = static_cast<long>(window->drawable.y) + y;
    auto clamp = [](long v) {
        return static_cast<std::int16_t>(v < -32767 ? -32767 : (v > 32767 ? 32767 : v));
    };
    Box box{clamp(x1), clamp(y1), clamp(x1 + width), clamp(y1 + height)};
    Region area;
    RegionInitInPlace(&area, &box, 1);
    RegionIntersection(&area, &area, &window->clipList);
    BackingStoreScreenRecord *screenRecord = BackingScreenRecord(window->drawable.screen);
    if (RegionNotEmpty(&area) && screenRecord != nullptr &&
        screenRecord->procs.RestoreAreas != nullptr) {
        screenRecord->procs.RestoreAreas(call.windowRecord->pBackingPixmap, &area,
                                         window->drawable.x + call.OriginX(),
                                         window->drawable.y + call.OriginY(), window);
    }
    RegionUninit(&area);
}

void MovePoints(std::vector<xPoint> &points, int mode, int dx, int dy) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (mode == CoordModePrevious && i > 0) {
            break;
        }
        points[i].x = static_cast<std::int16_t>(points[i].x + dx);
        points[i].y = static_cast<std::int16_t>(points[i].y + dy);
    }
}

// Span positions are in screen coordinates when the GC translates.
void MoveSpansToPixmap(const Wrapped &call, const DrawableHeader *drawable, const GCRecord *gc,
                       std::vector<xPoint> &points) {
    int dx = -call.OriginX();
    int dy = -call.OriginY();
    if (gc->translate) {
        dx -= drawable->x - call.Pixmap()->x;
        dy -= drawable->y - call.Pixmap()->y;
    }
    MovePoints(points, CoordModeOrigin, dx, dy);
}

// The point-list operations: draw(on, target, list) draws the list with GC on into target,
// once on the window and once, moved by minus the pixmap origin, on the backing pixmap.
template <typename Draw>
void WrapPointList(DrawableHeader *drawable, GCRecord *gc, int mode, int count, xPoint *points,
                   Draw draw) {
    Wrapped call(drawable, gc);
    std::vector<xPoint> copy;
    if (!CopyArguments(copy, points, count)) {
        return;
    }
    draw(gc, drawable, points);
    if (GCRecord *backing = call.BackingGC()) {
        MovePoints(copy, mode, -call.OriginX(), -call.OriginY());
        draw(backing, call.Pixmap(), copy.data());
    }
}

// The operations drawn at one position (text and glyphs): draw(on, target, x, y), the
// window's result returned.
template <typename Draw>
auto WrapAtPosition(DrawableHeader *drawable, GCRecord *gc, int x, int y, Draw draw) {
    Wrapped call(drawable, gc);
    if constexpr (std::is_void_v<decltype(draw(gc, drawable, x, y))>) {
        draw(gc, drawable, x, y);
        if (GCRecord *backing = call.BackingGC()) {
            draw(backing, call.Pixmap(), x - call.OriginX(), y - call.OriginY());
        }
    } else {
        auto result = draw(gc, drawable, x, y);
        if (GCRecord *backing = call.BackingGC()) {
            (void)draw(backing, call.Pixmap(), x - call.OriginX(), y - call.OriginY());
        }
        return result;
    }
}

void miBSFillSpans(DrawableHeader *drawable, GCRecord *gc, int count, xPoint *points, int *widths,
                   bool sorted) {
    Wrapped call(drawable, gc);
    std::vector<xPoint> pointCopy;
    std::vector<int> widthCopy;
    if (!CopyArguments(pointCopy, points, count) || !CopyArguments(widthCopy, widths, count)) {
        return;
    }
    gc->ops->FillSpans(drawable, gc, count, points, widths, sorted);
    if (GCRecord *backing = call.BackingGC()) {
        MoveSpansToPixmap(call, drawable, gc, pointCopy);
        backing->ops->FillSpans(call.Pixmap(), backing, count, pointCopy.data(), widthCopy.data(),
                                sorted);
    }
}

void miBSSetSpans(DrawableHeader *drawable, GCRecord *gc, std::uint8_t *source, xPoint *points,
                  int *widths, int count, bool sorted) {
    Wrapped call(drawable, gc);
    std::vector<xPoint> pointCopy;
    std::vector<int> widthCopy;
    if (!CopyArguments(pointCopy, points, count) || !CopyArguments(widthCopy, widths, count)) {
        return;
    }
    gc->ops->SetSpans(drawable, gc, source, points, widths, count, sorted);
    if (GCRecord *backing = call.BackingGC()) {
        MoveSpansToPixmap(call, drawable, gc, pointCopy);
        backing->ops->SetSpans(call.Pixmap(), backing, source, pointCopy.data(), widthCopy.data(),
                               count, sorted);
    }
}

void miBSPutImage(DrawableHeader *drawable, GCRecord *gc, int depth, int x, int y, int width,
                  int height, int leftPad, int format, std::uint8_t *bits) {
    Wrapped call(drawable, gc);
    GCRecord *backing = call.BackingGC();
    if (backing == nullptr) {
        gc->ops->PutImage(drawable, gc, depth, x, y, width, height, leftPad, format, bits);
        return;
    }
    backing->ops->PutImage(call.Pixmap(), backing, depth, x - call.OriginX(), y - call.OriginY(),
                           width, height, leftPad, format, bits);
    CopyBackingRectToWindow(call, x, y, width, height);
}

Region *BackingCopy(DrawableHeader *source, DrawableHeader *destination, GCRecord *gc, int sourceX,
                    int sourceY, int width, int height, int destinationX, int destinationY,
                    std::uint32_t plane, bool isPlane) {
    Wrapped call(destination, gc);
    GCRecord *backing = call.BackingGC();
    if (backing == nullptr) {
        return isPlane ? gc->ops->CopyPlane(source, destination, gc, sourceX, sourceY, width,
                                            height, destinationX, destinationY, plane)
                       : gc->ops->CopyArea(source, destination, gc, sourceX, sourceY, width, height,
                                           destinationX, destinationY);
    }
    DrawableHeader *from = source;
    if (source == destination) {
        // Within the window: the pixmap holds the hidden parts too.
        from = call.Pixmap();
        sourceX -= call.OriginX();
        sourceY -= call.OriginY();
    }
    Region *exposed =
        isPlane
            ? backing->ops->CopyPlane(from, call.Pixmap(), backing, sourceX, sourceY, width, height,
                                      destinationX - call.OriginX(), destinationY - call.OriginY(),
                                      plane)
            : backing->ops->CopyArea(from, call.Pixmap(), backing, sourceX, sourceY, width, height,
                                     destinationX - call.OriginX(), destinationY - call.OriginY());
    RegionFree(exposed);
    CopyBackingRectToWindow(call, destinationX, destinationY, width, height);
    return nullptr;
}

Region *miBSCopyArea(DrawableHeader *source, DrawableHeader *destination, GCRecord *gc, int sourceX,
                     int sourceY, int width, int height, int destinationX, int destinationY) {
    return BackingCopy(source, destination, gc, sourceX, sourceY, width, height, destinationX,
                       destinationY, 0, false);
}

Region *miBSCopyPlane(DrawableHeader *source, DrawableHeader *destination, GCRecord *gc,
                      int sourceX, int sourceY, int width, int height, int destinationX,
                      int destinationY, std::uint32_t plane) {
    return BackingCopy(source, destination, gc, sourceX, sourceY, width, height, destinationX,
                       destinationY, plane, true);
}

void miBSPolyPoint(DrawableHeader *drawable, GCRecord *gc, int mode, int count, xPoint *points) {
    WrapPointList(drawable, gc, mode, count, points,
                  [&](GCRecord *on, DrawableHeader *target, xPoint *list) {
                      on->ops->PolyPoint(target, on, mode, count, list);
                  });
}

void miBSPolyLine(DrawableHeader *drawable, GCRecord *gc, int mode, int count, xPoint *points) {
    WrapPointList(drawable, gc, mode, count, points,
                  [&](GCRecord *on, DrawableHeader *target, xPoint *list) {
                      on->ops->PolyLine(target, on, mode, count, list);
                  });
}

void miBSPolySegment(DrawableHeader *drawable, GCRecord *gc, int count, xSegment *segments) {
    Wrapped call(drawable, gc);
    std::vector<xSegment> copy;
    if (!CopyArguments(copy, segments, count)) {
        return;
    }
    gc->ops->PolySegment(drawable, gc, count, segments);
    if (GCRecord *backing = call.BackingGC()) {
        for (xSegment &s : copy) {
            s.x1 = static_cast<std::int16_t>(s.x1 - call.OriginX());
            s.y1 = static_cast<std::int16_t>(s.y1 - call.OriginY());
            s.x2 = static_cast<std::int16_t>(s.x2 - call.OriginX());
            s.y2 = static_cast<std::int16_t>(s.y2 - call.OriginY());
        }
        backing->ops->PolySegment(call.Pixmap(), backing, count, copy.data());
    }
}

template <typename T> void MoveCorners(std::vector<T> &items, int dx, int dy) {
    for (T &item : items) {
        item.x = static_cast<std::int16_t>(item.x + dx);
        item.y = static_cast<std::int16_t>(item.y + dy);
    }
}

// The rectangle and arc operations: each item moves by minus the pixmap origin for the
// backing draw.
template <typename T>
void WrapCornerList(DrawableHeader *drawable, GCRecord *gc, int count, T *items,
                    void (*GCOps::*operation)(DrawableHeader *, GCRecord *, int, T *)) {
    Wrapped call(drawable, gc);
    std::vector<T> copy;
    if (!CopyArguments(copy, items, count)) {
        return;
    }
    (gc->ops->*operation)(drawable, gc, count, items);
    if (GCRecord *backing = call.BackingGC()) {
        MoveCorners(copy, -call.OriginX(), -call.OriginY());
        (backing->ops->*operation)(call.Pixmap(), backing, count, copy.data());
    }
}

void miBSPolyRectangle(DrawableHeader *drawable, GCRecord *gc, int count, xRectangle *rectangles) {
    WrapCornerList(drawable, gc, count, rectangles, &GCOps::PolyRectangle);
}

void miBSPolyArc(DrawableHeader *drawable, GCRecord *gc, int count, xArc *arcs) {
    WrapCornerList(drawable, gc, count, arcs, &GCOps::PolyArc);
}

void miBSFillPoly(DrawableHeader *drawable, GCRecord *gc, int shape, int mode, int count,
                  xPoint *points) {
    WrapPointList(drawable, gc, mode, count, points,
                  [&](GCRecord *on, DrawableHeader *target, xPoint *list) {
                      on->ops->FillPoly(target, on, shape, mode, count, list);
                  });
}

void miBSPolyFillRectangle(DrawableHeader *drawable, GCRecord *gc, int count,
                           xRectangle *rectangles) {
    WrapCornerList(drawable, gc, count, rectangles, &GCOps::PolyFillRectangle);
}

void miBSPolyFillArc(DrawableHeader *drawable, GCRecord *gc, int count, xArc *arcs) {
    WrapCornerList(drawable, gc, count, arcs, &GCOps::PolyFillArc);
}

int miBSPolyText8(DrawableHeader *drawable, GCRecord *gc, int x, int y, int count,
                  const char *characters) {
    return WrapAtPosition(drawable, gc, x, y,
                          [&](GCRecord *on, DrawableHeader *target, int atX, int atY) {
                              return on->ops->PolyText8(target, on, atX, atY, count, characters);
                          });
}

int miBSPolyText16(DrawableHeader *drawable, GCRecord *gc, int x, int y, int count,
                   const std::uint16_t *characters) {
    return WrapAtPosition(drawable, gc, x, y,
                          [&](GCRecord *on, DrawableHeader *target, int atX, int atY) {
                              return on->ops->PolyText16(target, on, atX, atY, count, characters);
                          });
}

void miBSImageText8(DrawableHeader *drawable, GCRecord *gc, int x, int y, int count,
                    const char *characters) {
    WrapAtPosition(drawable, gc, x, y, [&](GCRecord *on, DrawableHeader *target, int atX, int atY) {
        on->ops->ImageText8(target, on, atX, atY, count, characters);
    });
}

void miBSImageText16(DrawableHeader *drawable, GCRecord *gc, int x, int y, int count,
                     const std::uint16_t *characters) {
    WrapAtPosition(drawable, gc, x, y, [&](GCRecord *on, DrawableHeader *target, int atX, int atY) {
        on->ops->ImageText16(target, on, atX, atY, count, characters);
    });
}

void miBSImageGlyphBlt(DrawableHeader *drawable, GCRecord *gc, int x, int y, unsigned glyphCount,
                       CharInfo **glyphs, void *glyphBase) {
    WrapAtPosition(drawable, gc, x, y, [&](GCRecord *on, DrawableHeader *target, int atX, int atY) {
        on->ops->ImageGlyphBlt(target, on, atX, atY, glyphCount, glyphs, glyphBase);
    });
}

void miBSPolyGlyphBlt(DrawableHeader *drawable, GCRecord *gc, int x, int y, unsigned glyphCount,
                      CharInfo **glyphs, void *glyphBase) {
    WrapAtPosition(drawable, gc, x, y, [&](GCRecord *on, DrawableHeader *target, int atX, int atY) {
        on->ops->PolyGlyphBlt(target, on, atX, atY, glyphCount, glyphs, glyphBase);
    });
}

void miBSPushPixels(GCRecord *gc, PixmapRecord *bitmap, DrawableHeader *drawable, int width,
                    int height, int x, int y) {
    Wrapped call(drawable, gc);
    gc->ops->PushPixels(gc, bitmap, drawable, width, height, x, y);
    if (GCRecord *backing = call.BackingGC()) {
        if (gc->translate) {
            x -= drawable->x;
            y -= drawable->y;
        }
        backing->ops->PushPixels(backing, bitmap, call.Pixmap(), width, height, x - call.OriginX(),
                                 y - call.OriginY());
    }
}

GCOps fullOps = {miBSFillSpans,    miBSSetSpans,    miBSPutImage,
                 miBSCopyArea,     miBSCopyPlane,   miBSPolyPoint,
                 miBSPolyLine,     miBSPolySegment, miBSPolyRectangle,
                 miBSPolyArc,      miBSFillPoly,    miBSPolyFillRectangle,
                 miBSPolyFillArc,  miBSPolyText8,   miBSPolyText16,
                 miBSImageText8,   miBSImageText16, miBSImageGlyphBlt,
                 miBSPolyGlyphBlt, miBSPushPixels,  nullptr,
                 nullptr};

} // namespace

void miBSInstallDeferredGC(GCRecord *gc) {
    if (BackingGCPrivateIndex() < 0) {
        return;
    }
    Slot(gc) = gc->funcs;
    gc->funcs = &deferredFuncs;
}

bool miBSCreateGCPrivate(GCRecord *gc) {
    if (BackingGCPrivateIndex() < 0) {
        return false;
    }
    auto *record =
        static_cast<BackingStoreGCRecord *>(ServerAllocZeroed(sizeof(BackingStoreGCRecord)));
    if (record == nullptr) {
        return false;
    }
    record->changes = GCAllBits;
    record->wrapOps = gc->ops;
    record->wrapFuncs = gc->funcs == &deferredFuncs ? static_cast<GCFuncs *>(Slot(gc)) : gc->funcs;
    gc->funcs = &fullFuncs;
    gc->ops = &fullOps;
    Slot(gc) = record;
    return true;
}

bool miBSGCIsWrapped(const GCRecord *gc) {
    return BackingGCPrivateIndex() >= 0 && gc->funcs == &fullFuncs;
}

bool miBSGCIsDeferred(const GCRecord *gc) {
    return BackingGCPrivateIndex() >= 0 && gc->funcs == &deferredFuncs;
}

GCRecord *miBSBackingGC(const GCRecord *gc) {
    return miBSGCIsWrapped(gc) ? Record(gc)->pBackingGC : nullptr;
}

void miBSDrawGuarantee(WindowRecord *window, GCRecord *gc, int guarantee) {
    if (BackingRecord(window) == nullptr || BackingGCPrivateIndex() < 0) {
        return;
    }
    // Only GCs made on this screen since set-up carry the private slot; a deferred GC keeps no
    // guarantee.
    if (gc->funcs != &fullFuncs) {
        return;
    }
    BackingStoreGCRecord *record = Record(gc);
    if (record->guarantee == GuaranteeNothing || record->guarantee == GuaranteeVisBack) {
        record->guarantee = guarantee;
    }
}
