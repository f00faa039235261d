// Exposures: painting exposed window areas with the background and reporting them as Expose,
// and the GraphicsExpose/NoExpose answers of copies.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/drawable.h"
#include "core/events/events.h"
#include "core/gc/gc.h"
#include "core/screen.h"
#include "core/windows/window_internal.h"
#include "core/windows/window_ops.h"
#include "drawing/mi_window.h"
#include "drawing/visibility_hooks.h"
#include "os/alloc.h"

namespace {

// Above this many rectangles an exposure is reported (and painted) as its extents.
constexpr int ExposureRectangleLimit = 25;

// One event a box of a non-empty list: fill(event, box, left) makes the event of a box with
// left more to come, deliver(events, count) sends them. Nothing is sent when memory runs out.
template <typename Fill, typename Deliver>
void SendBoxEvents(std::span<const Box> boxes, Fill fill, Deliver deliver) {
    long bytes = static_cast<long>(boxes.size() * sizeof(ProtocolEvent));
    auto *events = static_cast<ProtocolEvent *>(ServerAllocZeroed(bytes));
    if (events == nullptr) {
        return;
    }
    int count = static_cast<int>(boxes.size());
    for (int i = 0; i < count; ++i) {
        fill(events[i], boxes[static_cast<std::size_t>(i)],
             static_cast<std::uint16_t>(count - 1 - i));
    }
    deliver(events, count);
    ServerFree(events);
}

} // namespace

void miWindowExposures(WindowRecord *window, Region *region, Region *otherExposed) {
    ScreenRec *screen = window->drawable.screen;
    Region *exposures = region;
    if (region != nullptr && window->backStorage != nullptr && RegionNotEmpty(region) &&
        screen->RestoreAreas != nullptr) {
        exposures = screen->RestoreAreas(window, region);
    }
    bool regionNotEmpty = region != nullptr && RegionNotEmpty(region);
    bool exposuresNotEmpty = exposures != nullptr && RegionNotEmpty(exposures);
    if (!regionNotEmpty && !exposuresNotEmpty && otherExposed == nullptr) {
        if (exposures != region) {
            RegionFree(exposures);
        }
        return;
    }

    bool interested = WindowSelects(window, ExposureMask);
    if (otherExposed != nullptr) {
        if (exposures != nullptr) {
            RegionUnion(otherExposed, otherExposed, exposures);
            if (exposures != region) {
                RegionFree(exposures);
            }
        }
        exposures = otherExposed;
    }
    Region *local = nullptr;
    if (interested && exposures != nullptr && RegionNumRects(exposures) > ExposureRectangleLimit) {
        Box box = RegionExtents(exposures);
        if (exposures == region) {
            local = RegionNew(&box, 1);
            exposures = local;
            RegionResetToBox(region, &box);
        } else {
            RegionResetToBox(exposures, &box);
            if (region != nullptr) {
                RegionUnion(region, region, exposures);
            }
        }
        if (region != nullptr) {
            RegionIntersection(region, region, &window->clipList);
        }
        if (window->backStorage != nullptr && screen->ClearBackingStore != nullptr) {
            RegionFree(screen->ClearBackingStore(window, box.x1 - window->drawable.x,
                                                 box.y1 - window->drawable.y, box.x2 - box.x1,
                                                 box.y2 - box.y1, false));
        }
    }
    if (region != nullptr && RegionNotEmpty(region)) {
        screen->PaintWindowBackground(window, region, 0);
    }
    if (interested && exposures != nullptr && RegionNotEmpty(exposures)) {
        SendWindowExposures(window, exposures, window->drawable.x, window->drawable.y);
    }
    if (local != nullptr) {
        RegionFree(local);
    } else if (exposures != region && exposures != otherExposed) {
        RegionFree(exposures);
    }
    if (region != nullptr) {
        RegionMakeEmpty(region);
    }
}

void SendWindowExposures(WindowRecord *window, const Region *region, int dx, int dy) {
    std::span<const Box> boxes = RegionBoxes(region);
    if (boxes.empty()) {
        return;
    }
    SendBoxEvents(
        boxes,
        [&](ProtocolEvent &event, const Box &box, std::uint16_t left) {
            event.u.type = Expose;
            event.expose.window = window->drawable.id;
            event.expose.x = static_cast<std::uint16_t>(box.x1 - dx);
            event.expose.y = static_cast<std::uint16_t>(box.y1 - dy);
            event.expose.width = static_cast<std::uint16_t>(box.x2 - box.x1);
            event.expose.height = static_cast<std::uint16_t>(box.y2 - box.y1);
            event.expose.count = left;
        },
        [&](ProtocolEvent *events, int count) { DeliverEvents(window, events, count, nullptr); });
}

void miSendGraphicsExpose(ClientPtr client, Region *region, XID drawable, int major, int minor) {
    if (region == nullptr || !RegionNotEmpty(region)) {
        ProtocolEvent event{};
        event.u.type = NoExpose;
        event.noExposure.drawable = drawable;
        event.noExposure.minorEvent = static_cast<std::uint16_t>(minor);
        event.noExposure.majorEvent = static_cast<std::uint8_t>(major);
        (void)TryDeliverToClient(client, &event, 1, 0, 0, nullptr);
        return;
    }
    SendBoxEvents(
        RegionBoxes(region),
        [&](ProtocolEvent &event, const Box &box, std::uint16_t left) {
            event.u.type = GraphicsExpose;
            event.graphicsExposure.drawable = drawable;
            event.graphicsExposure.x = static_cast<std::uint16_t>(box.x1);
            event.graphicsExposure.y = static_cast<std::uint16_t>(box.y1);
            event.graphicsExposure.width = static_cast<std::uint16_t>(box.x2 - box.x1);
            event.graphicsExposure.height = static_cast<std::uint16_t>(box.y2 - box.y1);
            event.graphicsExposure.minorEvent = static_cast<std::uint16_t>(minor);
            event.graphicsExposure.count = left;
            event.graphicsExposure.majorEvent = static_cast<std::uint8_t>(major);
        },
        [&](ProtocolEvent *events, int count) {
            (void)TryDeliverToClient(client, events, count, 0, 0, nullptr);
        });
}

namespace {

Region *CopyOfRegion(const Region *region) {
    Region *copy = RegionNew(nullptr, 1);
    if (copy != nullptr && !RegionCopyFrom(copy, region)) {
        RegionFree(copy);
        return nullptr;
    }
    return copy;
}

// The clip of a window as a copy sees it, in root coordinates (a new region).
Region *WindowCopyClip(WindowRecord *window, GCRecord *gc) {
    if (gc->subWindowMode != ClipByChildren) {
        Region *clip = NotClippedByChildren(window);
        Region *visible = GetHwndVisibleRegion(window, false);
        if (clip != nullptr && visible != nullptr) {
            (void)RegionIntersection(clip, clip, visible);
        }
        RegionFree(visible);
        return clip;
    }
    return CopyOfRegion(&window->clipList);
}

// Extents may stand for the exposures only when the copied box lies inside the source window's
// shape (its clip shape, else its bounding shape): otherwise the box would report areas the
// window does not have.
bool SourceBoxInsideShape(const WindowRecord *window, const Box &box) {
    if (window == nullptr || window->optional == nullptr) {
        return true;
    }
    const Region *shape = window->optional->clipShape != nullptr ? window->optional->clipShape
                                                                  : window->optional->boundingShape;
    if (shape == nullptr) {
        return true;
    }
    Box copy = box;
    return RegionContainsRect(shape, &copy) == RectangleIn;
}

} // namespace

bool CopyExposuresWanted(const DrawableHeader *source, const GCRecord *gc) {
    return gc->graphicsExposures ||
           (source->type != DRAWABLE_PIXMAP &&
            reinterpret_cast<const WindowRecord *>(source)->backStorage != nullptr);
}

Region *miHandleCopyExposures(DrawableHeader *source, DrawableHeader *destination, GCRecord *gc,
                              int sourceX, int sourceY, int width, int height, int destinationX,
                              int destinationY, std::uint32_t plane) {
    auto *sourceWindow = source->type == DRAWABLE_PIXMAP ? nullptr
                                                          : reinterpret_cast<WindowRecord *>(source);
    // A window with backing store can still fill a pixmap from what its store holds.
    if (!gc->graphicsExposures && destination->type == DRAWABLE_PIXMAP &&
        (sourceWindow == nullptr || sourceWindow->backStorage == nullptr)) {
        return nullptr;
    }
    // The source box in drawable coordinates, kept inside the region's coordinate range.
    auto clamp = [](std::int64_t v) {
        return static_cast<std::int16_t>(
            std::clamp<std::int64_t>(v, -RegionCoordinateLimit, RegionCoordinateLimit));
    };
    Box sourceBox = {clamp(sourceX), clamp(sourceY), clamp(std::int64_t{sourceX} + width),
                     clamp(std::int64_t{sourceY} + height)};
    Region *sourceClip = nullptr;
    if (source->type == DRAWABLE_PIXMAP) {
        if (sourceX >= 0 && sourceY >= 0 && std::int64_t{sourceX} + width <= source->width &&
            std::int64_t{sourceY} + height <= source->height) {
            return nullptr;
        }
        Box box = {0, 0, static_cast<std::int16_t>(source->width),
                   static_cast<std::int16_t>(source->height)};
        sourceClip = RegionNew(&box, 1);
    } else {
        auto *window = reinterpret_cast<WindowRecord *>(source);
        sourceClip = WindowCopyClip(window, gc);
        if (sourceClip == nullptr) {
            return nullptr;
        }
        Box screenBox = sourceBox;
        screenBox.x1 = clamp(std::int64_t{sourceBox.x1} + source->x);
        screenBox.x2 = clamp(std::int64_t{sourceBox.x2} + source->x);
        screenBox.y1 = clamp(std::int64_t{sourceBox.y1} + source->y);
        screenBox.y2 = clamp(std::int64_t{sourceBox.y2} + source->y);
        if (RegionContainsRect(sourceClip, &screenBox) == RectangleIn) {
            RegionFree(sourceClip);
            return nullptr;
        }
        RegionTranslateClamped(sourceClip, -source->x, -source->y);
    }
    if (sourceClip == nullptr) {
        return nullptr;
    }
    Region *exposed = RegionNew(&sourceBox, 1);
    Region *destinationClip = nullptr;
    if (destination == source) {
        destinationClip = CopyOfRegion(sourceClip);
    } else if (destination->type == DRAWABLE_PIXMAP) {
        Box box = {0, 0, static_cast<std::int16_t>(destination->width),
                   static_cast<std::int16_t>(destination->height)};
        destinationClip = RegionNew(&box, 1);
    } else {
        destinationClip = WindowCopyClip(reinterpret_cast<WindowRecord *>(destination), gc);
        if (destinationClip != nullptr) {
            RegionTranslateClamped(destinationClip, -destination->x, -destination->y);
        }
    }
    if (exposed == nullptr || destinationClip == nullptr) {
        RegionFree(exposed);
        RegionFree(destinationClip);
        RegionFree(sourceClip);
        return nullptr;
    }
    (void)RegionSubtraction(exposed, exposed, sourceClip);
    RegionFree(sourceClip);
    ScreenRec *screen = destination->screen;
    if (sourceWindow != nullptr && sourceWindow->backStorage != nullptr &&
        screen->ExposeFromBackingStore != nullptr) {
        screen->ExposeFromBackingStore(sourceWindow, destination, gc, exposed, sourceX, sourceY,
                                       destinationX, destinationY, plane);
    }
    RegionTranslateClamped(exposed, destinationX - sourceX, destinationY - sourceY);
    (void)RegionIntersection(exposed, exposed, destinationClip);
    RegionFree(destinationClip);

    bool extents = gc->graphicsExposures && RegionNumRects(exposed) > ExposureRectangleLimit &&
                   destination->type != DRAWABLE_PIXMAP &&
                   SourceBoxInsideShape(sourceWindow, sourceBox);
    if (extents) {
        Box box = RegionExtents(exposed);
        RegionResetToBox(exposed, &box);
        auto *window = reinterpret_cast<WindowRecord *>(destination);
        if (window->backStorage != nullptr && screen->ClearBackingStore != nullptr) {
            RegionFree(screen->ClearBackingStore(window, box.x1, box.y1, box.x2 - box.x1,
                                                 box.y2 - box.y1, false));
        }
    }
    if (destination->type != DRAWABLE_PIXMAP && RegionNotEmpty(exposed)) {
        auto *window = reinterpret_cast<WindowRecord *>(destination);
        if (window->backgroundState != BackgroundNone) {
            RegionTranslateClamped(exposed, destination->x, destination->y);
            if (extents) {
                (void)RegionIntersection(exposed, exposed, &window->clipList);
            }
            destination->screen->PaintWindowBackground(window, exposed, 0);
            RegionTranslateClamped(exposed, -destination->x, -destination->y);
            if (extents) {
                Box box = RegionExtents(exposed);
                RegionResetToBox(exposed, &box);
            }
        }
    }
    if (!gc->graphicsExposures || !RegionNotEmpty(exposed)) {
        RegionFree(exposed);
        return nullptr;
    }
    return exposed;
}

Region *WHandleCopyExposures(DrawableHeader *source, DrawableHeader *destination, GCRecord *gc,
                             int sourceX, int sourceY, int width, int height, int destinationX,
                             int destinationY, std::uint32_t plane) {
    // Clip lists replaced for the computation by their Windows-visible part.
    WindowRecord *changed[2] = {nullptr, nullptr};
    Region saved[2];
    DrawableHeader *drawables[2] = {source, destination};
    for (int i = 0; i < 2; ++i) {
        DrawableHeader *drawable = drawables[i];
        if (drawable->type != DRAWABLE_WINDOW || gc->subWindowMode != ClipByChildren ||
            (i == 1 && destination == source)) {
            continue;
        }
        auto *window = reinterpret_cast<WindowRecord *>(drawable);
        Region *visible = GetHwndVisibleRegion(window, false);
        if (visible == nullptr) {
            continue;
        }
        RegionInitInPlace(&saved[i], nullptr, 1);
        if (RegionCopyFrom(&saved[i], &window->clipList)) {
            (void)RegionIntersection(&window->clipList, &window->clipList, visible);
            changed[i] = window;
        } else {
            RegionUninit(&saved[i]);
        }
        RegionFree(visible);
    }
    Region *result = miHandleCopyExposures(source, destination, gc, sourceX, sourceY, width,
                                           height, destinationX, destinationY, plane);
    for (int i = 0; i < 2; ++i) {
        if (changed[i] != nullptr) {
            (void)RegionCopyFrom(&changed[i]->clipList, &saved[i]);
            RegionUninit(&saved[i]);
        }
    }
    return result;
}

void ClearDrawable(DrawableHeader *drawable, GCRecord *gc) {
    const std::uint32_t foreground = gc->fgPixel;
    ChangeGCVal value{};
    value.val = gc->bgPixel;
    (void)ChangeGCWithPointers(gc, GCForeground, &value, 0);
    ValidateGC(drawable, gc);
    xRectangle all{0, 0, drawable->width, drawable->height};
    gc->ops->PolyFillRectangle(drawable, gc, 1, &all);
    value.val = foreground;
    (void)ChangeGCWithPointers(gc, GCForeground, &value, 0);
    ValidateGC(drawable, gc);
}
