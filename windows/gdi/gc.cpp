#include "windows/gdi/gc.h"

#include <span>
#include <vector>

#include <windows.h>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/regions/region.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "os/alloc.h"
#include "windows/gdi/bitmap_region.h"
#include "windows/gdi/copy_area.h"
#include "windows/gdi/copy_plane.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/drawing_ops.h"
#include "windows/gdi/gc_private.h"
#include "windows/gdi/image.h"
#include "windows/gdi/pixmap.h"
#include "windows/gdi/rop_tables.h"
#include "windows/gdi/text.h"
#include "windows/host/main_window.h"
#include "windows/host/visibility.h"

namespace {

// IncludeInferiors (GCRecord::subWindowMode).
constexpr unsigned IncludeInferiorsMode = 1;

void ClearPrivateCaches(GdiGCPrivate *priv) {
    Region *kept = priv->compositeClip;
    *priv = GdiGCPrivate{};
    priv->compositeClip = kept;
}

void FreeOwnedCompositeClip(GdiGCPrivate *priv) {
    if (priv->freeCompositeClip != 0 && priv->compositeClip != nullptr) {
        RegionFree(priv->compositeClip);
    }
    priv->compositeClip = nullptr;
    priv->freeCompositeClip = 0;
}

// Makes the composite clip the given region (owned or not), freeing an owned old one.
void SetCompositeClip(GdiGCPrivate *priv, Region *region, bool owned) {
    if (priv->compositeClip != region) {
        FreeOwnedCompositeClip(priv);
    }
    priv->compositeClip = region;
    priv->freeCompositeClip = owned ? 1 : 0;
}

// An owned region for the composite clip: the present one when owned, else a new one.
Region *OwnedCompositeRegion(GdiGCPrivate *priv) {
    if (priv->freeCompositeClip != 0 && priv->compositeClip != nullptr) {
        return priv->compositeClip;
    }
    return RegionNew(nullptr, 1);
}

void BuildWindowClip(GCRecord *gc, GdiGCPrivate *priv, WindowRecord *window) {
    Region *windowRegion = &window->clipList;
    bool windowRegionOwned = false;
    if (gc->subWindowMode == IncludeInferiorsMode) {
        Region *all = NotClippedByChildren(window);
        if (all != nullptr) {
            windowRegion = all;
            windowRegionOwned = true;
        }
    }
    if (gc->clientClipType == CT_NONE || gc->clientClip == nullptr) {
        SetCompositeClip(priv, windowRegion, windowRegionOwned);
        return;
    }
    auto *client = static_cast<Region *>(gc->clientClip);
    int dx = window->drawable.x + gc->clipOrgX;
    int dy = window->drawable.y + gc->clipOrgY;
    Region *target = windowRegionOwned ? windowRegion : OwnedCompositeRegion(priv);
    if (target == nullptr) {
        // Without memory the window's own clip is the nearest safe answer: the client clip
        // cannot be applied, so nothing outside the window is drawn either.
        SetCompositeClip(priv, windowRegion, windowRegionOwned);
        return;
    }
    RegionTranslateClamped(client, dx, dy);
    if (!RegionIntersection(target, windowRegion, client)) {
        RegionMakeEmpty(target);
    }
    RegionTranslateClamped(client, -dx, -dy);
    SetCompositeClip(priv, target, true);
}

void BuildPixmapClip(GCRecord *gc, GdiGCPrivate *priv, DrawableHeader *drawable) {
    Box box{0, 0, static_cast<std::int16_t>(drawable->width),
            static_cast<std::int16_t>(drawable->height)};
    Region *target = OwnedCompositeRegion(priv);
    if (target == nullptr) {
        return;
    }
    RegionResetToBox(target, &box);
    if (gc->clientClipType == CT_REGION && gc->clientClip != nullptr) {
        auto *client = static_cast<Region *>(gc->clientClip);
        RegionTranslateClamped(client, gc->clipOrgX, gc->clipOrgY);
        if (!RegionIntersection(target, target, client)) {
            RegionMakeEmpty(target);
        }
        RegionTranslateClamped(client, -gc->clipOrgX, -gc->clipOrgY);
    }
    SetCompositeClip(priv, target, true);
}

// Builds clipRgn from the composite clip's boxes moved by the offset.
void BuildClipRgn(GCRecord *gc, GdiGCPrivate *priv, int offsetX, int offsetY) {
    std::span<const Box> boxes;
    Box single{0, 0, 0, 0};
    if (priv->compositeClip != nullptr && RegionNotEmpty(priv->compositeClip)) {
        boxes = RegionBoxes(priv->compositeClip);
    }
    if (boxes.empty()) {
        boxes = std::span<const Box>(&single, 1);
    }
    const Box &first = boxes[0];
    if (priv->clipRgn != nullptr) {
        ResetAllClipRgns();
        SetRectRgn(priv->clipRgn, first.x1 + offsetX, first.y1 + offsetY, first.x2 + offsetX,
                   first.y2 + offsetY);
    } else {
        priv->clipRgn = CreateRectRgn(first.x1 + offsetX, first.y1 + offsetY, first.x2 + offsetX,
                                      first.y2 + offsetY);
        if (priv->clipRgn == nullptr) {
            return;
        }
        ++GdiObjectCount;
        if (GdiObjectCount > GdiRegionBudget) {
            ReleaseOtherGCs(gc);
            GdiObjectCount = 0;
        }
    }
    if (boxes.size() == 1) {
        return;
    }
    if (boxes.size() > 100) {
        ReleaseOtherGCs(gc);
    }
    HRGN scratch = CreateRectRgn(0, 0, 1, 1);
    if (scratch == nullptr) {
        return;
    }
    for (std::size_t i = 1; i < boxes.size(); ++i) {
        const Box &box = boxes[i];
        SetRectRgn(scratch, box.x1 + offsetX, box.y1 + offsetY, box.x2 + offsetX,
                   box.y2 + offsetY);
        CombineRgn(priv->clipRgn, priv->clipRgn, scratch, RGN_OR);
    }
    DeleteObject(scratch);
}

void DropRopObjects(GdiGCPrivate *priv) {
    DeleteCachedObject(priv->ropBrush1);
    DeleteCachedObject(priv->ropBrush2);
    DeleteCachedObject(priv->ropPen1);
    DeleteCachedObject(priv->ropPen2);
    priv->ropBrush1 = priv->ropBrush2 = nullptr;
    priv->ropPen1 = priv->ropPen2 = nullptr;
    priv->validBits &= ~(GDI_VALID_ROP_BRUSHES | GDI_VALID_ROP_PENS);
}

void WValidateGC(GCRecord *gc, std::uint32_t changes, DrawableHeader *drawable) {
    GdiGCPrivate *priv = GdiPriv(gc);
    gc->lastWinOrgX = drawable->x;
    gc->lastWinOrgY = drawable->y;
    std::uint32_t clipChanges = GCSubwindowMode | GCClipXOrigin | GCClipYOrigin | GCClipMask;
    if ((changes & clipChanges) != 0 ||
        (gc->serialNumber & ~GC_CHANGE_SERIAL_BIT) != drawable->serialNumber) {
        int offsetX = 0;
        int offsetY = 0;
        if (drawable->type == DRAWABLE_WINDOW) {
            auto *window = reinterpret_cast<WindowRecord *>(drawable);
            BuildWindowClip(gc, priv, window);
            std::int32_t origin = 0;
            HWND hwnd = WindowsSideActive() ? WinPriv(window)->hwnd : nullptr;
            if (hwnd != nullptr) {
                if (mainWindowState.singleWindowMode != 0) {
                    origin = GetWindowLongA(hwnd, 0);
                } else {
                    HDC dc = GetCachedDC(hwnd);
                    origin = static_cast<std::int32_t>(GetDCOrigin(hwnd, dc));
                    if (dc != nullptr) {
                        ReleaseCachedDC(hwnd, dc);
                    }
                }
            }
            offsetX = -static_cast<std::int16_t>(origin & 0xFFFF);
            offsetY = -static_cast<std::int16_t>((static_cast<std::uint32_t>(origin) >> 16));
        } else {
            BuildPixmapClip(gc, priv, drawable);
        }
        BuildClipRgn(gc, priv, offsetX, offsetY);
    }
    std::uint32_t mask = DepthMask[gc->depth];
    if ((changes & GCForeground) != 0) {
        gc->fgPixel &= mask;
        DeleteCachedObject(priv->fgBrush);
        DeleteCachedObject(priv->fgPen);
        DeleteCachedObject(priv->dashedPen);
        priv->fgBrush = nullptr;
        priv->fgPen = priv->dashedPen = nullptr;
        priv->validBits &= ~(GDI_VALID_FG_BRUSH | GDI_VALID_FG_PEN | GDI_VALID_DASHED_PEN);
        DropRopObjects(priv);
    }
    if ((changes & GCBackground) != 0) {
        gc->bgPixel &= mask;
    }
    if ((changes & GCPlaneMask) != 0) {
        gc->planemask = HonourPlaneMask != 0 ? (gc->planemask & mask) : mask;
        DeleteStipplePattern(gc);
        DeleteCachedObject(priv->planeMaskBrush);
        priv->planeMaskBrush = nullptr;
        priv->validBits &= ~GDI_VALID_PLANE_MASK_BRUSH;
        DropRopObjects(priv);
    }
    if ((changes & GCFunction) != 0) {
        DropRopObjects(priv);
    }
    if ((changes & GCTile) != 0 && !gc->tileIsPixel && gc->tile.pixmap != nullptr) {
        PixmapRecord *copy = ExpandTileTo8x8(gc->tile.pixmap);
        if (copy != nullptr) {
            (void)WDestroyPixmap(gc->tile.pixmap);
            gc->tile.pixmap = copy;
        }
    }
    if ((changes & GCStipple) != 0) {
        priv->validBits &= ~GDI_VALID_STIPPLE_PATTERN;
        if (gc->stipple != nullptr) {
            PixmapRecord *copy = ExpandTileTo8x8(gc->stipple);
            if (copy != nullptr) {
                (void)WDestroyPixmap(gc->stipple);
                gc->stipple = copy;
            }
        }
        DeleteStipplePattern(gc);
    }
    if ((changes & GCDashList) != 0) {
        DeleteCachedObject(priv->dashedPen);
        priv->dashedPen = nullptr;
        priv->validBits &= ~GDI_VALID_DASHED_PEN;
    }
}

void WChangeGC(GCRecord *, std::uint32_t) {
}

void WCopyGC(GCRecord *, std::uint32_t, GCRecord *) {
}

void FreeClientClip(GCRecord *gc) {
    if (gc->clientClipType == CT_PIXMAP) {
        (void)WDestroyPixmap(static_cast<PixmapRecord *>(gc->clientClip));
    } else if (gc->clientClipType == CT_REGION) {
        RegionFree(static_cast<Region *>(gc->clientClip));
    }
    gc->clientClip = nullptr;
}

void WDestroyClip(GCRecord *gc) {
    FreeClientClip(gc);
    gc->clientClipType = CT_NONE;
}

// Every client clip is kept as a region: a clip mask bitmap becomes the region of its set
// bits and the pixmap is let go.
void WChangeClip(GCRecord *gc, int kind, void *value, int rectangleCount) {
    FreeClientClip(gc);
    Region *region = nullptr;
    if (kind == CT_PIXMAP) {
        auto *pixmap = static_cast<PixmapRecord *>(value);
        region = WBitmapToRegion(pixmap);
        (void)WDestroyPixmap(pixmap);
    } else if (kind == CT_REGION) {
        region = static_cast<Region *>(value);
    } else if (kind != CT_NONE) {
        auto *rectangles = static_cast<xRectangle *>(value);
        std::size_t count = rectangleCount > 0 ? static_cast<std::size_t>(rectangleCount) : 0;
        region = RegionFromRectangles(std::span<const xRectangle>(rectangles, count), kind);
        ServerFree(rectangles);
    }
    gc->clientClip = region;
    gc->clientClipType = region != nullptr ? CT_REGION : CT_NONE;
    gc->stateChanges |= GCClipMask;
}

void WCopyClip(GCRecord *destination, GCRecord *source) {
    if (source->clientClipType == CT_REGION && source->clientClip != nullptr) {
        Region *copy = RegionNew(nullptr, 1);
        if (copy != nullptr &&
            !RegionCopyFrom(copy, static_cast<const Region *>(source->clientClip))) {
            RegionFree(copy);
            copy = nullptr;
        }
        WChangeClip(destination, copy != nullptr ? CT_REGION : CT_NONE, copy, 0);
    } else if (source->clientClipType == CT_PIXMAP && source->clientClip != nullptr) {
        // The copy holds its own reference, given back by WDestroyClip.
        auto *pixmap = static_cast<PixmapRecord *>(source->clientClip);
        ++pixmap->refcnt;
        WChangeClip(destination, CT_PIXMAP, pixmap, 0);
    } else {
        WChangeClip(destination, CT_NONE, nullptr, 0);
    }
}

void WImageGlyphBlt(DrawableHeader *, GCRecord *, int, int, unsigned, CharInfo **, void *) {
}
void WPolyGlyphBlt(DrawableHeader *, GCRecord *, int, int, unsigned, CharInfo **, void *) {
}

GCFuncs wGCFuncs = {
    .Validate = WValidateGC,
    .Change = WChangeGC,
    .Copy = WCopyGC,
    .Destroy = WDestroyGC,
    .ChangeClip = WChangeClip,
    .DestroyClip = WDestroyClip,
    .CopyClip = WCopyClip,
    .devPrivate = nullptr,
};

GCOps wGCOps = {
    .FillSpans = WFillSpans,
    .SetSpans = WSetSpans,
    .PutImage = WPutImage,
    .CopyArea = WCopyArea,
    .CopyPlane = WCopyPlane,
    .PolyPoint = WPolyPoint,
    .PolyLine = WPolyLine,
    .PolySegment = WPolySegment,
    .PolyRectangle = WPolyRectangle,
    .PolyArc = WPolyArc,
    .FillPoly = WFillPoly,
    .PolyFillRectangle = WPolyFillRectangle,
    .PolyFillArc = WPolyFillArc,
    .PolyText8 = WPolyText8,
    .PolyText16 = WPolyText16,
    .ImageText8 = WImageText8,
    .ImageText16 = WImageText16,
    .ImageGlyphBlt = WImageGlyphBlt,
    .PolyGlyphBlt = WPolyGlyphBlt,
    .PushPixels = WPushPixels,
    .LineHelper = nullptr,
    .devPrivate = nullptr,
};

} // namespace

void WDestroyGC(GCRecord *gc) {
    GdiGCPrivate *priv = GdiPriv(gc);
    if (priv == nullptr) {
        return;
    }
    ReleaseCachedDCs(2);
    FreeOwnedCompositeClip(priv);
    DeleteCachedObject(priv->clipRgn);
    DeleteCachedObject(priv->fgBrush);
    DeleteCachedObject(priv->fgPen);
    DeleteCachedObject(priv->dashedPen);
    DeleteCachedObject(priv->planeMaskBrush);
    DeleteStipplePattern(gc);
    DeleteCachedObject(priv->ropBrush1);
    DeleteCachedObject(priv->ropBrush2);
    DeleteCachedObject(priv->ropPen1);
    DeleteCachedObject(priv->ropPen2);
    ClearPrivateCaches(priv);
    priv->compositeClip = nullptr;
    gc->serialNumber = 0;
}

bool WCreateGC(GCRecord *gc) {
    gc->clientClip = nullptr;
    gc->clientClipType = CT_NONE;
    gc->translate = 1;
    gc->funcs = &wGCFuncs;
    gc->ops = &wGCOps;
    GdiGCPrivate *priv = GdiPriv(gc);
    if (priv != nullptr) {
        ClearPrivateCaches(priv);
    }
    return true;
}
