// Plane copies through GDI's monochrome-to-colour conversion (0 bits take the DC's text colour,
// 1 bits its background colour) and plane extraction through a brush AND and the colour-to-
// monochrome conversion (1 where a pixel equals the source DC's background colour).
// Monochrome-to-monochrome blits copy bits as they are.
#include "windows/gdi/copy_plane.h"

#include <algorithm>
#include <span>

#include <windows.h>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/screen.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "drawing/mi_window.h"
#include "windows/gdi/colormap.h"
#include "windows/gdi/copy_dc.h"
#include "windows/gdi/dc_cache.h"
#include "windows/gdi/gc_private.h"
#include "windows/gdi/pixmap.h"
#include "windows/gdi/rop_tables.h"
#include "windows/host/visibility.h"

namespace {

constexpr DWORD kDPa = 0xA000C9;

std::int16_t Clamp16(std::int64_t value) {
    return static_cast<std::int16_t>(
        std::clamp<std::int64_t>(value, -RegionCoordinateLimit, RegionCoordinateLimit));
}

PixmapRecord *NewPixmap(ScreenRec *screen, int width, int height, int depth) {
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    return screen->CreatePixmap(screen, width, height, depth);
}

// The bitmap of the last plane extraction, kept for the next one of the same depth and size
// (GetImage of one plane reads the same rectangle again and again).
struct PlaneScratch {
    HBITMAP bitmap = nullptr;
    int depth = 0;
    int width = 0;
    int height = 0;
};
PlaneScratch planeScratch;

void DropPlaneScratch() {
    if (planeScratch.bitmap != nullptr) {
        DeselectBitmapFromPixmapDCs(planeScratch.bitmap, planeScratch.depth);
        DeleteObject(planeScratch.bitmap);
        planeScratch = PlaneScratch{};
    }
}

// A bitmap of the source DC's format and the size: the kept one when it fits, else a new one
// that replaces it.
HBITMAP TakePlaneScratch(HDC sourceDC, int depth, int width, int height) {
    if (planeScratch.bitmap != nullptr && planeScratch.depth == depth &&
        planeScratch.width == width && planeScratch.height == height) {
        return planeScratch.bitmap;
    }
    DropPlaneScratch();
    HBITMAP bitmap = CreateCompatibleBitmap(sourceDC, width, height);
    if (bitmap != nullptr) {
        planeScratch = {bitmap, depth, width, height};
    }
    return bitmap;
}

} // namespace

HBITMAP PlaneScratchBitmap() {
    return planeScratch.bitmap;
}

bool CopyAreaToPixmap(DrawableHeader *source, std::uint32_t plane, int x, int y, int width,
                      int height, PixmapRecord *destination, std::uint32_t planeMask) {
    if (plane == 0 || source->depth == 1) {
        DropPlaneScratch();
    }
    int offsetX = 0;
    int offsetY = 0;
    HDC srcDC = GetCopyDC(source, &offsetX, &offsetY, true, false);
    if (srcDC == nullptr) {
        return false;
    }
    int depth = destination->drawable.depth;
    HBITMAP bitmap = GetPixmapBitmap(destination);
    HDC dstDC = bitmap != nullptr ? GetPixmapDC(depth, bitmap, 1) : nullptr;
    if (dstDC == nullptr) {
        ReleaseCopyDC(source, srcDC);
        return false;
    }
    int sx = x + source->x + offsetX;
    int sy = y + source->y + offsetY;
    if (plane != 0 && source->depth == 1) {
        (void)BitBlt(dstDC, 0, 0, width, height, srcDC, sx, sy, SRCCOPY);
    } else if (plane != 0) {
        // Keep only the plane (source AND brush) in a scratch of the source's format, then turn
        // pixels equal to the plane into 1 bits.
        COLORREF colour = DisplayColorCount <= 256 ? PALETTEINDEX(plane & 0xFFFF) : plane;
        HBRUSH brush = CreateSolidBrush(colour);
        HBITMAP scratch = TakePlaneScratch(srcDC, source->depth, width, height);
        HDC scratchDC = CreateCompatibleDC(srcDC);
        if (brush != nullptr && scratch != nullptr && scratchDC != nullptr) {
            HGDIOBJ oldBitmap = SelectObject(scratchDC, scratch);
            HGDIOBJ oldBrush = SelectObject(scratchDC, brush);
            if (DisplayColorCount <= 256) {
                SelectPalette(scratchDC, ServerPalette, FALSE);
            }
            SetBkColor(scratchDC, colour);
            (void)BitBlt(scratchDC, 0, 0, width, height, srcDC, sx, sy, MERGECOPY);
            (void)BitBlt(dstDC, 0, 0, width, height, scratchDC, 0, 0, SRCCOPY);
            SelectObject(scratchDC, oldBrush);
            SelectObject(scratchDC, oldBitmap);
        }
        if (scratchDC != nullptr) {
            DeleteDC(scratchDC);
        }
        if (brush != nullptr) {
            DeleteObject(brush);
        }
    } else if (source->depth == 1) {
        (void)BitBlt(dstDC, 0, 0, width, height, srcDC, sx, sy,
                     (planeMask & 1) != 0 ? SRCCOPY : BLACKNESS);
    } else {
        (void)BitBlt(dstDC, 0, 0, width, height, srcDC, sx, sy, SRCCOPY);
        std::uint32_t planes = DepthMask[source->depth];
        if ((planeMask & planes) != planes) {
            HBRUSH brush = CreateSolidBrush(PixelColorRef(planeMask, source->depth));
            if (brush != nullptr) {
                HGDIOBJ old = SelectObject(dstDC, brush);
                (void)PatBlt(dstDC, 0, 0, width, height, kDPa);
                SelectObject(dstDC, old);
                DeleteObject(brush);
            }
        }
    }
    ReleasePixmapDC(dstDC, depth);
    ReleaseCopyDC(source, srcDC);
    return true;
}

Region *CopyPlaneFromBitmap(PixmapRecord *source, DrawableHeader *destination, GCRecord *gc,
                            int sourceX, int sourceY, int width, int height, int destinationX,
                            int destinationY, std::uint32_t plane, bool handleExposures) {
    DrawableHeader *from = &source->drawable;
    PixmapRecord *scratch = nullptr;
    // Onto depth 1 bits are copied as they are: the source is made to hold the foreground
    // where it is set and the background elsewhere.
    if (gc->depth <= 1) {
        std::uint32_t fg = gc->fgPixel & 1;
        std::uint32_t bg = gc->bgPixel & 1;
        if (fg == bg || (fg == 0 && bg == 1)) {
            scratch = NewPixmap(destination->screen, from->width, from->height, 1);
            HBITMAP bitmap = scratch != nullptr ? GetPixmapBitmap(scratch) : nullptr;
            HDC scratchDC = bitmap != nullptr ? GetPixmapDC(1, bitmap, 1) : nullptr;
            int unusedX = 0;
            int unusedY = 0;
            HDC sourceDC = nullptr;
            if (scratchDC != nullptr && fg == bg) {
                (void)PatBlt(scratchDC, 0, 0, from->width, from->height,
                             fg != 0 ? WHITENESS : BLACKNESS);
            } else if (scratchDC != nullptr &&
                       (sourceDC = GetCopyDC(from, &unusedX, &unusedY, false, false)) != nullptr) {
                (void)BitBlt(scratchDC, 0, 0, from->width, from->height, sourceDC, 0, 0,
                             NOTSRCCOPY);
                ReleaseCopyDC(from, sourceDC);
            }
            if (scratchDC != nullptr) {
                ReleasePixmapDC(scratchDC, 1);
            }
            if (scratch != nullptr && scratchDC != nullptr) {
                from = &scratch->drawable;
            } else if (scratch != nullptr) {
                (void)destination->screen->DestroyPixmap(scratch);
                scratch = nullptr;
                from = nullptr;
            } else {
                from = nullptr;
            }
        }
    }
    if (from != nullptr) {
        // Clip the source rectangle to the bitmap; the destination follows its left and top.
        std::int64_t x1 = std::max<std::int64_t>(sourceX, 0);
        std::int64_t y1 = std::max<std::int64_t>(sourceY, 0);
        std::int64_t x2 = std::min<std::int64_t>(std::int64_t{sourceX} + width, from->width);
        std::int64_t y2 = std::min<std::int64_t>(std::int64_t{sourceY} + height, from->height);
        if (x1 < x2 && y1 < y2) {
            std::int64_t dstX = std::int64_t{destination->x} + destinationX + (x1 - sourceX);
            std::int64_t dstY = std::int64_t{destination->y} + destinationY + (y1 - sourceY);
            Box box = {Clamp16(dstX), Clamp16(dstY), Clamp16(dstX + (x2 - x1)),
                       Clamp16(dstY + (y2 - y1))};
            Region *region = RegionNew(&box, 1);
            const Region *clip = GdiPriv(gc)->compositeClip;
            bool draw = region != nullptr && clip != nullptr &&
                        (destination->type == DRAWABLE_PIXMAP ||
                         reinterpret_cast<WindowRecord *>(destination)->realized);
            if (draw) {
                (void)RegionIntersection(region, region, clip);
                if (destination->type == DRAWABLE_WINDOW) {
                    Region *visible =
                        GetHwndVisibleRegion(reinterpret_cast<WindowRecord *>(destination), false);
                    if (visible != nullptr) {
                        (void)RegionIntersection(region, region, visible);
                        RegionFree(visible);
                    }
                }
            }
            if (draw && RegionNotEmpty(region)) {
                int dstOffsetX = 0;
                int dstOffsetY = 0;
                int srcOffsetX = 0;
                int srcOffsetY = 0;
                bool includeInferiors = gc->subWindowMode != ClipByChildren;
                HDC dstDC =
                    GetCopyDC(destination, &dstOffsetX, &dstOffsetY, includeInferiors, true);
                HDC srcDC = dstDC != nullptr
                                ? GetCopyDC(from, &srcOffsetX, &srcOffsetY, false, false)
                                : nullptr;
                if (srcDC != nullptr) {
                    if (gc->depth > 1) {
                        // 0 bits take the text colour, 1 bits the background colour.
                        SetTextColorCached(dstDC, PixelColorRef(gc->bgPixel, gc->depth));
                        SetBkColorCached(dstDC, PixelColorRef(gc->fgPixel, gc->depth));
                    }
                    SetBkModeCached(dstDC, OPAQUE);
                    {
                        const PlaneMaskedCopy masked(dstDC, gc);
                        // Source position of a destination pixel: minus the destination offset.
                        int dx = static_cast<int>(x1 - dstX);
                        int dy = static_cast<int>(y1 - dstY);
                        for (const Box &b : RegionBoxes(region)) {
                            (void)BitBlt(dstDC, b.x1 + dstOffsetX, b.y1 + dstOffsetY,
                                         b.x2 - b.x1, b.y2 - b.y1, srcDC, b.x1 + dx + srcOffsetX,
                                         b.y1 + dy + srcOffsetY, masked.Rop());
                        }
                    }
                    ReleaseCopyDC(from, srcDC);
                }
                ReleaseCopyDC(destination, dstDC);
            }
            RegionFree(region);
        }
    }
    if (scratch != nullptr) {
        (void)destination->screen->DestroyPixmap(scratch);
    }
    if (!handleExposures || !gc->graphicsExposures) {
        return nullptr;
    }
    return WHandleCopyExposures(&source->drawable, destination, gc,
                                static_cast<std::int16_t>(sourceX),
                                static_cast<std::int16_t>(sourceY), width, height,
                                static_cast<std::int16_t>(destinationX),
                                static_cast<std::int16_t>(destinationY), plane);
}

Region *WCopyPlane(DrawableHeader *source, DrawableHeader *destination, GCRecord *gc, int sourceX,
                   int sourceY, int width, int height, int destinationX, int destinationY,
                   std::uint32_t plane) {
    if (source->type == DRAWABLE_PIXMAP && source->depth == 1 && source != destination) {
        return CopyPlaneFromBitmap(reinterpret_cast<PixmapRecord *>(source), destination, gc,
                                   sourceX, sourceY, width, height, destinationX, destinationY,
                                   plane, true);
    }
    // The source box clipped to the source, as a region of what can be read.
    std::int64_t left = std::max<std::int64_t>(std::int64_t{source->x} + sourceX, source->x);
    std::int64_t top = std::max<std::int64_t>(std::int64_t{source->y} + sourceY, source->y);
    std::int64_t right = std::min<std::int64_t>(std::int64_t{source->x} + sourceX + width,
                                                std::int64_t{source->x} + source->width);
    std::int64_t bottom = std::min<std::int64_t>(std::int64_t{source->y} + sourceY + height,
                                                 std::int64_t{source->y} + source->height);
    right = std::max(right, left);
    bottom = std::max(bottom, top);
    Box box = {Clamp16(left), Clamp16(top), Clamp16(right), Clamp16(bottom)};
    Region *region = RegionNew(&box, 1);
    if (region == nullptr) {
        return nullptr;
    }
    if (source->type == DRAWABLE_WINDOW) {
        auto *window = reinterpret_cast<WindowRecord *>(source);
        if (gc->subWindowMode != ClipByChildren) {
            Region *clip = NotClippedByChildren(window);
            if (clip != nullptr) {
                (void)RegionIntersection(region, region, clip);
                RegionFree(clip);
            }
        } else {
            (void)RegionIntersection(region, region, &window->clipList);
        }
        Region *visible = GetHwndVisibleRegion(window, false);
        if (visible != nullptr) {
            (void)RegionIntersection(region, region, visible);
            RegionFree(visible);
        }
    }
    Box extents = RegionExtents(region);
    if (RegionNotEmpty(region) && extents.x2 > extents.x1 && extents.y2 > extents.y1) {
        RegionTranslateClamped(region, -extents.x1, -extents.y1);
        int px = extents.x1 - source->x;
        int py = extents.y1 - source->y;
        int w = extents.x2 - extents.x1;
        int h = extents.y2 - extents.y1;
        PixmapRecord *scratch = NewPixmap(destination->screen, w, h, 1);
        if (scratch != nullptr) {
            if (CopyAreaToPixmap(source, plane, px, py, w, h, scratch, 0xFFFFFFFF)) {
                for (const Box &b : RegionBoxes(region)) {
                    Region *none = CopyPlaneFromBitmap(
                        scratch, destination, gc, b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1,
                        destinationX + px - sourceX + b.x1, destinationY + py - sourceY + b.y1,
                        0, false);
                    RegionFree(none);
                }
            }
            (void)destination->screen->DestroyPixmap(scratch);
        }
    }
    RegionFree(region);
    if (!CopyExposuresWanted(source, gc)) {
        return nullptr;
    }
    return WHandleCopyExposures(source, destination, gc, static_cast<std::int16_t>(sourceX),
                                static_cast<std::int16_t>(sourceY), width, height,
                                static_cast<std::int16_t>(destinationX),
                                static_cast<std::int16_t>(destinationY), plane);
}
