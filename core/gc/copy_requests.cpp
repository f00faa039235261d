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
#include "core/protocol/request_codes.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "core/regions/region.h"
#include "core/resources/lookup.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "wire/xproto.h"

namespace {

// The destination and GC (validated), then the source on the same screen with the same depth.
int CheckCopy(ClientPtr client, DrawableHeader **source, DrawableHeader **destination,
              GCRecord **gc) {
    // CopyPlane lays these out as CopyArea does.
    const auto request = RequestFields<wire::xproto::CopyAreaRequest>(client);
    XID destinationId = request.dst_drawable;
    int result = ValidateDrawableAndGC(client, destinationId, request.gc, destination, gc);
    if (result != Success) {
        return result;
    }
    XID sourceId = request.src_drawable;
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
    // CopyPlane lays these out as CopyArea does.
    const auto request = RequestFields<wire::xproto::CopyAreaRequest>(client);
    return {request.src_x,  request.src_y, request.width,
            request.height, request.dst_x, request.dst_y};
}

// Sends what the copy's region says when the GC asks for graphics exposures; frees it.
void ReportExposures(ClientPtr client, GCRecord *gc, DrawableHeader *destination, Region *exposed,
                     int major) {
    if (gc->graphicsExposures) {
        ScreenRec *screen = destination->screen;
        // CopyPlane's destination lies where CopyArea's does.
        const XID destinationId = RequestFields<wire::xproto::CopyAreaRequest>(client).dst_drawable;
        screen->SendGraphicsExpose(client, exposed, destinationId, major, 0);
    }
    if (exposed != nullptr) {
        RegionFree(exposed);
    }
}

// A copy request exactly as long as its fixed part: checks the length, the drawables and the GC
// (CheckCopy), and returns what act(request, source, destination, gc, copy) returns.
template <class Layout, class Act> int OnCopy(ClientPtr client, Act act) {
    return OnFixedRequest<Layout>(client, [client, &act](const Layout &request) -> int {
        DrawableHeader *source = nullptr;
        DrawableHeader *destination = nullptr;
        GCRecord *gc = nullptr;
        int result = CheckCopy(client, &source, &destination, &gc);
        if (result != Success) {
            return result;
        }
        return act(request, source, destination, gc, ReadCopyParams(client));
    });
}

} // namespace

int ProcCopyArea(ClientPtr client) {
    return OnCopy<wire::xproto::CopyAreaRequest>(
        client, [client](const auto &request, DrawableHeader *source, DrawableHeader *destination,
                         GCRecord *gc, CopyAreaParams copy) -> int {
            if (source->depth != destination->depth) {
                client->errorValue = request.dst_drawable;
                return BadMatch;
            }
            // The look-ahead may fold the client's next copies into this one, or draw it in pieces.
            if (LookAheadCopyArea(client, request.src_drawable, request.dst_drawable, request.gc,
                                  source, destination, gc, &copy)) {
                return Success;
            }
            Region *exposed =
                gc->ops->CopyArea(source, destination, gc, copy.sourceX, copy.sourceY, copy.width,
                                  copy.height, copy.destinationX, copy.destinationY);
            ReportExposures(client, gc, destination, exposed, X_CopyArea);
            return Success;
        });
}

int ProcCopyPlane(ClientPtr client) {
    return OnCopy<wire::xproto::CopyPlaneRequest>(
        client, [client](const auto &request, DrawableHeader *source, DrawableHeader *destination,
                         GCRecord *gc, CopyAreaParams copy) -> int {
            // The source's depth may differ; the plane must be one of its planes.
            std::uint32_t plane = request.bit_plane;
            if (std::popcount(plane) != 1 ||
                (source->depth < 32 && (plane >> source->depth) != 0)) {
                client->errorValue = plane;
                return BadValue;
            }
            LookAheadCopyPlane(client, request.src_drawable, request.dst_drawable, request.gc,
                               plane, source, destination, gc, &copy);
            Region *exposed =
                gc->ops->CopyPlane(source, destination, gc, copy.sourceX, copy.sourceY, copy.width,
                                   copy.height, copy.destinationX, copy.destinationY, plane);
            ReportExposures(client, gc, destination, exposed, X_CopyPlane);
            return Success;
        });
}
