// Area copies through BitBlt: the destination region is the source box cut by what the source
// shows (its clip, the part no other Windows window covers, a pixmap's bounds), moved to the
// destination and cut by the destination's visible part and the GC's composite clip; each of its
// boxes is one BitBlt, ordered so that a copy within one surface reads nothing it has written.
#include "windows/gdi/copy_area.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "drawing/mi_window.h"
#include "windows/gdi/copy_dc.h"
#include "windows/gdi/gc_private.h"
#include "windows/gdi/rop_tables.h"
#include "windows/host/main_window.h"
#include "windows/host/visibility.h"

namespace {

std::int16_t Clamp16(std::int64_t value) {
    return static_cast<std::int16_t>(
        std::clamp<std::int64_t>(value, -RegionCoordinateLimit, RegionCoordinateLimit));
}

bool IsDesktop(DrawableHeader *drawable) {
    return drawable->type == DRAWABLE_WINDOW &&
           WinPriv(reinterpret_cast<WindowRecord *>(drawable))->hwnd ==
               mainWindowState.desktopWindow &&
           mainWindowState.desktopWindow != nullptr;
}

// region := region ∩ the part of the window no other Windows window covers (when something
// covers it). False when the region changed.
bool CutToVisible(Region *region, WindowRecord *window) {
    Region *visible = GetHwndVisibleRegion(window, false);
    if (visible == nullptr) {
        return false;
    }
    (void)RegionIntersection(region, region, visible);
    RegionFree(visible);
    return true;
}

} // namespace

void BlitRegionBoxes(HDC destinationDC, int destinationOffsetX, int destinationOffsetY,
                     HDC sourceDC, int sourceOffsetX, int sourceOffsetY, const Region *region,
                     int dx, int dy, DWORD rop, bool sameSurface) {
    std::span<const Box> boxes = RegionBoxes(region);
    auto blit = [&](const Box &box) {
        (void)BitBlt(destinationDC, box.x1 + destinationOffsetX, box.y1 + destinationOffsetY,
                     box.x2 - box.x1, box.y2 - box.y1, sourceDC, box.x1 + dx + sourceOffsetX,
                     box.y1 + dy + sourceOffsetY, rop);
    };
    if (!sameSurface || boxes.size() < 2) {
        for (const Box &box : boxes) {
            blit(box);
        }
        return;
    }
    // Bands (boxes sharing a top) top to bottom when the source lies below or level, else
    // bottom to top; within a band away from the direction the pixels move.
    std::vector<std::pair<std::size_t, std::size_t>> bands;
    for (std::size_t i = 0; i < boxes.size();) {
        std::size_t j = i;
        while (j < boxes.size() && boxes[j].y1 == boxes[i].y1) {
            ++j;
        }
        bands.emplace_back(i, j);
        i = j;
    }
    if (dy < 0) {
        std::reverse(bands.begin(), bands.end());
    }
    bool leftToRight = dy >= 0 ? dx >= 0 : dx > 0;
    for (const auto &[first, last] : bands) {
        if (leftToRight) {
            for (std::size_t i = first; i < last; ++i) {
                blit(boxes[i]);
            }
        } else {
            for (std::size_t i = last; i > first; --i) {
                blit(boxes[i - 1]);
            }
        }
    }
}

Region *WCopyArea(DrawableHeader *source, DrawableHeader *destination, GCRecord *gc, int sourceX,
                  int sourceY, int width, int height, int destinationX, int destinationY) {
    bool includeInferiors = gc->subWindowMode != ClipByChildren;
    // The source box in root (window) or pixmap coordinates.
    std::int64_t boxX = std::int64_t{source->x} + sourceX;
    std::int64_t boxY = std::int64_t{source->y} + sourceY;
    Box box = {Clamp16(boxX), Clamp16(boxY), Clamp16(boxX + width), Clamp16(boxY + height)};

    Region *sourceClip = nullptr;
    if (source->type == DRAWABLE_PIXMAP) {
        Box bounds = {0, 0, static_cast<std::int16_t>(source->width),
                      static_cast<std::int16_t>(source->height)};
        sourceClip = RegionNew(&bounds, 1);
    } else {
        auto *window = reinterpret_cast<WindowRecord *>(source);
        if (includeInferiors) {
            sourceClip = NotClippedByChildren(window);
        } else {
            sourceClip = RegionNew(nullptr, 1);
            if (sourceClip != nullptr && !RegionCopyFrom(sourceClip, &window->clipList)) {
                RegionFree(sourceClip);
                sourceClip = nullptr;
            }
        }
        if (sourceClip != nullptr && !(IsDesktop(source) && includeInferiors)) {
            (void)CutToVisible(sourceClip, window);
        }
    }
    Region *region = sourceClip != nullptr ? RegionNew(&box, 1) : nullptr;
    if (region == nullptr) {
        RegionFree(sourceClip);
        return nullptr;
    }
    bool fullyVisible = RegionContainsRect(sourceClip, &box) == RectangleIn;
    if (!fullyVisible) {
        (void)RegionIntersection(region, region, sourceClip);
    }
    RegionFree(sourceClip);

    if (destination->type != DRAWABLE_PIXMAP &&
        !reinterpret_cast<WindowRecord *>(destination)->realized) {
        RegionFree(region);
        return nullptr;
    }
    // Source minus destination position, both in root or pixmap coordinates.
    int dx = static_cast<int>(boxX - (std::int64_t{destination->x} + destinationX));
    int dy = static_cast<int>(boxY - (std::int64_t{destination->y} + destinationY));
    RegionTranslateClamped(region, -dx, -dy);
    if (destination->type == DRAWABLE_WINDOW && !(IsDesktop(destination) && includeInferiors)) {
        (void)CutToVisible(region, reinterpret_cast<WindowRecord *>(destination));
    }
    const Region *clip = GdiPriv(gc)->compositeClip;
    if (clip != nullptr) {
        (void)RegionIntersection(region, region, clip);
    } else {
        RegionMakeEmpty(region);
    }

    if (RegionNotEmpty(region) && width != 0 && height != 0) {
        int dstOffsetX = 0;
        int dstOffsetY = 0;
        int srcOffsetX = 0;
        int srcOffsetY = 0;
        HDC dstDC = GetCopyDC(destination, &dstOffsetX, &dstOffsetY, includeInferiors, true);
        HDC srcDC = nullptr;
        if (dstDC != nullptr) {
            if (source == destination) {
                srcDC = dstDC;
                srcOffsetX = dstOffsetX;
                srcOffsetY = dstOffsetY;
            } else {
                srcDC = GetCopyDC(source, &srcOffsetX, &srcOffsetY, includeInferiors, false);
            }
        }
            if (dstDC != nullptr && srcDC != nullptr) {
            const PlaneMaskedCopy masked(dstDC, gc);
            // Windows all draw into the one screen surface.
            bool sameSurface = source == destination || (source->type == DRAWABLE_WINDOW &&
                                                          destination->type == DRAWABLE_WINDOW);
            BlitRegionBoxes(dstDC, dstOffsetX, dstOffsetY, srcDC, srcOffsetX, srcOffsetY, region,
                            dx, dy, masked.Rop(), sameSurface);
        }
        if (srcDC != nullptr && srcDC != dstDC) {
            ReleaseCopyDC(source, srcDC);
        }
        ReleaseCopyDC(destination, dstDC);
    }
    RegionFree(region);
    if (fullyVisible || !CopyExposuresWanted(source, gc)) {
        return nullptr;
    }
    return WHandleCopyExposures(source, destination, gc, static_cast<std::int16_t>(sourceX),
                                static_cast<std::int16_t>(sourceY), width, height,
                                static_cast<std::int16_t>(destinationX),
                                static_cast<std::int16_t>(destinationY), 0);
}
