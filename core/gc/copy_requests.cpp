// CopyArea and CopyPlane: the destination and GC are checked as every drawing request's are,
// the source must share their screen and depth, and the GC's copy operation returns what graphics
// exposures report (GraphicsExpose for each box, or NoExpose).
#include "core/gc/copy_requests.h"

#include <bit>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/gc/validate_drawable.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/look_ahead.h"
#include "core/protocol/request_io.h"
#include "core/protocol/request_swap.h"
#include "core/protocol/x_errors.h"
#include "core/regions/region.h"
#include "core/resources/lookup.h"
#include "core/resources/resource.h"
#include "core/screen.h"

namespace {

// Request layout (CopyPlane adds the bit plane).
constexpr std::uint32_t kSource = 4;
constexpr std::uint32_t kDestination = 8;
constexpr std::uint32_t kGC = 12;
constexpr std::uint32_t kSourceX = 16;
constexpr std::uint32_t kSourceY = 18;
constexpr std::uint32_t kDestinationX = 20;
constexpr std::uint32_t kDestinationY = 22;
constexpr std::uint32_t kWidth = 24;
constexpr std::uint32_t kHeight = 26;
constexpr std::uint32_t kBitPlane = 28;

constexpr int X_CopyArea = 62;
constexpr int X_CopyPlane = 63;

// The destination and GC (validated), then the source on the same screen with the same depth.
int CheckCopy(ClientPtr client, DrawableHeader **source, DrawableHeader **destination,
              GCRecord **gc) {
    XID destinationId = RequestCard32(client, kDestination);
    int result =
        ValidateDrawableAndGC(client, destinationId, RequestCard32(client, kGC), destination, gc);
    if (result != Success) {
        return result;
    }
    XID sourceId = RequestCard32(client, kSource);
    if (sourceId == destinationId) {
        *source = *destination;
    } else {
        *source = LookupDrawable(sourceId, client);
        if (*source == nullptr) {
            client->errorValue = sourceId;
            return LookupIDByType(sourceId, RT_WINDOW) != nullptr ? BadMatch : BadDrawable;
        }
    }
    if ((*source)->screen != (*destination)->screen) {
        client->errorValue = destinationId;
        return BadMatch;
    }
    return Success;
}

CopyAreaParams ReadCopyParams(const ClientRec *client) {
    return {RequestInt16(client, kSourceX),      RequestInt16(client, kSourceY),
            RequestCard16(client, kWidth),       RequestCard16(client, kHeight),
            RequestInt16(client, kDestinationX), RequestInt16(client, kDestinationY)};
}

// Sends what the copy's region says when the GC asks for graphics exposures; frees it.
void ReportExposures(ClientPtr client, GCRecord *gc, DrawableHeader *destination, Region *exposed,
                     int major) {
    if (gc->graphicsExposures) {
        ScreenRec *screen = destination->screen;
        screen->SendGraphicsExpose(client, exposed, RequestCard32(client, kDestination), major, 0);
    }
    if (exposed != nullptr) {
        RegionFree(exposed);
    }
}

} // namespace

int ProcCopyArea(ClientPtr client) {
    if (RequestLength(client) != 7) {
        return BadLength;
    }
    DrawableHeader *source = nullptr;
    DrawableHeader *destination = nullptr;
    GCRecord *gc = nullptr;
    int result = CheckCopy(client, &source, &destination, &gc);
    if (result != Success) {
        return result;
    }
    if (source->depth != destination->depth) {
        client->errorValue = RequestCard32(client, kDestination);
        return BadMatch;
    }
    CopyAreaParams copy = ReadCopyParams(client);
    // The look-ahead may fold the client's next copies into this one, or draw it in pieces.
    if (LookAheadCopyArea(client, RequestCard32(client, kSource),
                          RequestCard32(client, kDestination), RequestCard32(client, kGC), source,
                          destination, gc, &copy)) {
        return Success;
    }
    Region *exposed =
        gc->ops->CopyArea(source, destination, gc, copy.sourceX, copy.sourceY, copy.width,
                          copy.height, copy.destinationX, copy.destinationY);
    ReportExposures(client, gc, destination, exposed, X_CopyArea);
    return Success;
}

int ProcCopyPlane(ClientPtr client) {
    if (RequestLength(client) != 8) {
        return BadLength;
    }
    DrawableHeader *source = nullptr;
    DrawableHeader *destination = nullptr;
    GCRecord *gc = nullptr;
    int result = CheckCopy(client, &source, &destination, &gc);
    if (result != Success) {
        return result;
    }
    // The source's depth may differ; the plane must be one of its planes.
    std::uint32_t plane = RequestCard32(client, kBitPlane);
    if (std::popcount(plane) != 1 || (source->depth < 32 && (plane >> source->depth) != 0)) {
        client->errorValue = plane;
        return BadValue;
    }
    CopyAreaParams copy = ReadCopyParams(client);
    LookAheadCopyPlane(client, RequestCard32(client, kSource), RequestCard32(client, kDestination),
                       RequestCard32(client, kGC), plane, source, destination, gc, &copy);
    Region *exposed =
        gc->ops->CopyPlane(source, destination, gc, copy.sourceX, copy.sourceY, copy.width,
                           copy.height, copy.destinationX, copy.destinationY, plane);
    ReportExposures(client, gc, destination, exposed, X_CopyPlane);
    return Success;
}

int SProcCopyArea(ClientPtr client) {
    return SwapAndRun(client, 7, LengthTest::Exactly, {kSource, kDestination, kGC},
                      {kSourceX, kSourceY, kDestinationX, kDestinationY, kWidth, kHeight});
}

int SProcCopyPlane(ClientPtr client) {
    return SwapAndRun(client, 8, LengthTest::Exactly, {kSource, kDestination, kGC, kBitPlane},
                      {kSourceX, kSourceY, kDestinationX, kDestinationY, kWidth, kHeight});
}
