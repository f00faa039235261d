#include "windows/gdi/gc.h"

#include <span>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/regions/region.h"
#include "core/screen.h"
#include "os/alloc.h"
#include "windows/gdi/copy_area.h"
#include "windows/gdi/copy_plane.h"
#include "windows/gdi/image.h"
#include "windows/gdi/pixmap.h"

// FIXME: the GC only records its state; pens, brushes, the composite clip and every drawing
// operation come with the GDI drawing code.

namespace {

void WValidateGC(GCRecord *gc, std::uint32_t, DrawableHeader *drawable) {
    if (drawable->type == DRAWABLE_WINDOW) {
        gc->lastWinOrgX = drawable->x;
        gc->lastWinOrgY = drawable->y;
    }
}

void WChangeGC(GCRecord *, std::uint32_t) {
}

void WCopyGC(GCRecord *, std::uint32_t, GCRecord *) {
}

void WDestroyClip(GCRecord *gc) {
    if (gc->clientClipType == CT_PIXMAP) {
        auto *pixmap = static_cast<PixmapRecord *>(gc->clientClip);
        if (gc->screen->DestroyPixmap != nullptr) {
            (void)gc->screen->DestroyPixmap(pixmap);
        }
    } else if (gc->clientClipType == CT_REGION) {
        RegionFree(static_cast<Region *>(gc->clientClip));
    }
    gc->clientClip = nullptr;
    gc->clientClipType = CT_NONE;
}

// Rectangle lists become a region; a pixmap clip is kept as the pixmap.
void WChangeClip(GCRecord *gc, int kind, void *value, int rectangleCount) {
    WDestroyClip(gc);
    if (kind == CT_NONE) {
        return;
    }
    if (kind == CT_PIXMAP) {
        gc->clientClip = value;
        gc->clientClipType = CT_PIXMAP;
        return;
    }
    Region *region = nullptr;
    if (kind == CT_REGION) {
        region = static_cast<Region *>(value);
    } else {
        auto *rectangles = static_cast<xRectangle *>(value);
        region = RegionFromRectangles(
            std::span<const xRectangle>(rectangles, static_cast<std::size_t>(rectangleCount)),
            kind);
        ServerFree(rectangles);
    }
    // Without memory for the region the GC is left unclipped rather than half clipped.
    if (region != nullptr) {
        gc->clientClip = region;
        gc->clientClipType = CT_REGION;
    }
}

void WCopyClip(GCRecord *destination, GCRecord *source) {
    if (source->clientClipType == CT_REGION) {
        Region *copy = RegionNew(nullptr, 1);
        if (copy != nullptr &&
            !RegionCopyFrom(copy, static_cast<const Region *>(source->clientClip))) {
            RegionFree(copy);
            copy = nullptr;
        }
        WChangeClip(destination, copy != nullptr ? CT_REGION : CT_NONE, copy, 0);
    } else if (source->clientClipType == CT_PIXMAP) {
        // The copy holds its own reference, given back by WDestroyClip.
        auto *pixmap = static_cast<PixmapRecord *>(source->clientClip);
        ++pixmap->refcnt;
        WChangeClip(destination, CT_PIXMAP, pixmap, 0);
    } else {
        WChangeClip(destination, CT_NONE, nullptr, 0);
    }
}

// FIXME: drawing comes with the GDI drawing code; until then the operations draw nothing.
void WFillSpans(DrawableHeader *, GCRecord *, int, xPoint *, int *, bool) {
}
void WSetSpans(DrawableHeader *, GCRecord *, std::uint8_t *, xPoint *, int *, int, bool) {
}
void WPolyPoint(DrawableHeader *, GCRecord *, int, int, xPoint *) {
}
void WPolyLine(DrawableHeader *, GCRecord *, int, int, xPoint *) {
}
void WPolySegment(DrawableHeader *, GCRecord *, int, xSegment *) {
}
void WPolyRectangle(DrawableHeader *, GCRecord *, int, xRectangle *) {
}
void WPolyArc(DrawableHeader *, GCRecord *, int, xArc *) {
}
void WFillPoly(DrawableHeader *, GCRecord *, int, int, int, xPoint *) {
}
void WPolyFillRectangle(DrawableHeader *, GCRecord *, int, xRectangle *) {
}
void WPolyFillArc(DrawableHeader *, GCRecord *, int, xArc *) {
}
int WPolyText8(DrawableHeader *, GCRecord *, int x, int, int, const char *) {
    return x;
}
int WPolyText16(DrawableHeader *, GCRecord *, int x, int, int, const std::uint16_t *) {
    return x;
}
void WImageText8(DrawableHeader *, GCRecord *, int, int, int, const char *) {
}
void WImageText16(DrawableHeader *, GCRecord *, int, int, int, const std::uint16_t *) {
}
void WImageGlyphBlt(DrawableHeader *, GCRecord *, int, int, unsigned, CharInfo **, void *) {
}
void WPolyGlyphBlt(DrawableHeader *, GCRecord *, int, int, unsigned, CharInfo **, void *) {
}
void WPushPixels(GCRecord *, PixmapRecord *, DrawableHeader *, int, int, int, int) {
}
void WLineHelper() {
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
    .LineHelper = WLineHelper,
    .devPrivate = nullptr,
};

} // namespace

void WDestroyGC(GCRecord *) {
}

bool WCreateGC(GCRecord *gc) {
    gc->funcs = &wGCFuncs;
    gc->ops = &wGCOps;
    return true;
}
