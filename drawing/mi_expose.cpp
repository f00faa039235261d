// Exposures: painting exposed window areas with the background and reporting them as Expose,
// and the GraphicsExpose/NoExpose answers of copies.
#include <cstddef>

#include "core/events/events.h"
#include "core/screen.h"
#include "core/windows/window_internal.h"
#include "drawing/mi_window.h"
#include "os/alloc.h"

namespace {

// Above this many rectangles an exposure is reported (and painted) as its extents.
constexpr int ExposureRectangleLimit = 25;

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
    long bytes = static_cast<long>(boxes.size() * sizeof(ProtocolEvent));
    auto *events = static_cast<ProtocolEvent *>(ServerAllocZeroed(bytes));
    if (events == nullptr) {
        return;
    }
    int count = static_cast<int>(boxes.size());
    for (int i = 0; i < count; ++i) {
        const Box &box = boxes[static_cast<std::size_t>(i)];
        ProtocolEvent &event = events[i];
        event.u.type = Expose;
        event.expose.window = window->drawable.id;
        event.expose.x = static_cast<std::uint16_t>(box.x1 - dx);
        event.expose.y = static_cast<std::uint16_t>(box.y1 - dy);
        event.expose.width = static_cast<std::uint16_t>(box.x2 - box.x1);
        event.expose.height = static_cast<std::uint16_t>(box.y2 - box.y1);
        event.expose.count = static_cast<std::uint16_t>(count - 1 - i);
    }
    DeliverEvents(window, events, count, nullptr);
    ServerFree(events);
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
    std::span<const Box> boxes = RegionBoxes(region);
    long bytes = static_cast<long>(boxes.size() * sizeof(ProtocolEvent));
    auto *events = static_cast<ProtocolEvent *>(ServerAllocZeroed(bytes));
    if (events == nullptr) {
        return;
    }
    int count = static_cast<int>(boxes.size());
    for (int i = 0; i < count; ++i) {
        const Box &box = boxes[static_cast<std::size_t>(i)];
        ProtocolEvent &event = events[i];
        event.u.type = GraphicsExpose;
        event.graphicsExposure.drawable = drawable;
        event.graphicsExposure.x = static_cast<std::uint16_t>(box.x1);
        event.graphicsExposure.y = static_cast<std::uint16_t>(box.y1);
        event.graphicsExposure.width = static_cast<std::uint16_t>(box.x2 - box.x1);
        event.graphicsExposure.height = static_cast<std::uint16_t>(box.y2 - box.y1);
        event.graphicsExposure.minorEvent = static_cast<std::uint16_t>(minor);
        event.graphicsExposure.count = static_cast<std::uint16_t>(count - 1 - i);
        event.graphicsExposure.majorEvent = static_cast<std::uint8_t>(major);
    }
    (void)TryDeliverToClient(client, events, count, 0, 0, nullptr);
    ServerFree(events);
}
