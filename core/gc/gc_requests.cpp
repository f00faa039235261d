// The GC requests (CreateGC, ChangeGC, CopyGC, SetDashes, SetClipRectangles, FreeGC) with their
// swapped entries.
#include "core/gc/gc_requests.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/gc/validate_drawable.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "core/resources/resource.h"
#include "wire/xproto.h"

namespace {

// The 32-bit values of a request from byte offset to its end (the request is 4-byte aligned
// and req_len words long).
std::vector<std::uint32_t> LoadValues(const ClientPtr client, std::size_t offset) {
    std::size_t count = (std::size_t{client->req_len} * 4 - offset) / 4;
    std::vector<std::uint32_t> values(count);
    if (count != 0) {
        std::memcpy(values.data(), client->requestBuffer + offset, count * 4);
    }
    return values;
}

} // namespace

int ProcCreateGC(ClientPtr client) {
    if (client->req_len < 4) {
        return BadLength;
    }
    const auto request = RequestFields<wire::xproto::CreateGCRequest>(client);
    XID id = request.cid;
    XID drawableId = request.drawable;
    std::uint32_t mask = request.value_mask;
    if (!ClientMayCreate(id, client)) {
        return BadIDChoice;
    }
    DrawableHeader *drawable = LookupDrawable(drawableId, client);
    if (drawable == nullptr) {
        client->errorValue = drawableId;
        // An InputOnly window is a drawable id that cannot be drawn on.
        return LookupIDByType(drawableId, RT_WINDOW) != nullptr ? BadMatch : BadDrawable;
    }
    if (client->req_len != 4u + static_cast<unsigned>(std::popcount(mask))) {
        return BadLength;
    }
    std::vector<std::uint32_t> values = LoadValues(client, wire::xproto::CreateGCRequest::kSize);
    int status = Success;
    GCRecord *gc = CreateGC(drawable, mask, values.data(), &status);
    if (status != Success) {
        client->errorValue = serverErrorValue;
        return status;
    }
    if (!AddResource(id, RT_GC, gc)) {
        return BadAlloc;
    }
    return Success;
}

int ProcChangeGC(ClientPtr client) {
    if (client->req_len < 3) {
        return BadLength;
    }
    const auto request = RequestFields<wire::xproto::ChangeGCRequest>(client);
    GCRecord *gc = LookupGCForClient(request.gc, client);
    if (gc == nullptr) {
        return BadGC;
    }
    std::uint32_t mask = request.value_mask;
    if (client->req_len != 3u + static_cast<unsigned>(std::popcount(mask))) {
        return BadLength;
    }
    if (mask == 0) {
        // Nothing to change (and no value list to hand on).
        return Success;
    }
    std::vector<std::uint32_t> values = LoadValues(client, wire::xproto::ChangeGCRequest::kSize);
    int result = ApplyGCValues(client, gc, mask, values.data(), nullptr);
    if (result != Success) {
        client->errorValue = serverErrorValue;
    }
    return result;
}

int ProcCopyGC(ClientPtr client) {
    if (client->req_len != 4) {
        return BadLength;
    }
    const auto request = RequestFields<wire::xproto::CopyGCRequest>(client);
    GCRecord *source = LookupGCForClient(request.src_gc, client);
    if (source == nullptr) {
        return BadGC;
    }
    GCRecord *destination = LookupGCForClient(request.dst_gc, client);
    if (destination == nullptr) {
        return BadGC;
    }
    if (source->screen != destination->screen || source->depth != destination->depth) {
        return BadMatch;
    }
    int result = CopyGC(source, destination, request.value_mask);
    if (result != Success) {
        client->errorValue = serverErrorValue;
    }
    return result;
}

int ProcSetDashes(ClientPtr client) {
    const auto fields = RequestFields<wire::xproto::SetDashesRequest>(client);
    if (client->req_len < 3) {
        return BadLength;
    }
    unsigned offset = fields.dash_offset;
    unsigned count = fields.dashes_len;
    if (client->req_len != 3 + (count + 3) / 4) {
        return BadLength;
    }
    if (count == 0) {
        client->errorValue = 0;
        return BadValue;
    }
    GCRecord *gc = LookupGCForClient(fields.gc, client);
    if (gc == nullptr) {
        return BadGC;
    }
    int result = SetDashes(gc, offset, count, RequestData<wire::xproto::SetDashesRequest>(client));
    if (result != Success) {
        client->errorValue = serverErrorValue;
    }
    return result;
}

int ProcSetClipRectangles(ClientPtr client) {
    const auto fields = RequestFields<wire::xproto::SetClipRectanglesRequest>(client);
    if (client->req_len < 3) {
        return BadLength;
    }
    int ordering = fields.ordering;
    if (ordering > 3) {
        client->errorValue = static_cast<XID>(ordering);
        return BadValue;
    }
    GCRecord *gc = LookupGCForClient(fields.gc, client);
    if (gc == nullptr) {
        return BadGC;
    }
    // Each rectangle takes two words.
    std::size_t words = client->req_len - 3;
    if ((words & 1) != 0) {
        return BadLength;
    }
    using wire::xproto::SetClipRectanglesRequest;
    std::vector<xRectangle> rectangles(words / 2);
    for (std::size_t i = 0; i < rectangles.size(); ++i) {
        const auto rectangle =
            RequestListItem<SetClipRectanglesRequest, wire::xproto::RECTANGLE>(client, i);
        rectangles[i].x = rectangle.x;
        rectangles[i].y = rectangle.y;
        rectangles[i].width = rectangle.width;
        rectangles[i].height = rectangle.height;
    }
    auto xOrigin = fields.clip_x_origin;
    auto yOrigin = fields.clip_y_origin;
    return SetClipRects(gc, xOrigin, yOrigin, rectangles, ordering);
}

int ProcFreeGC(ClientPtr client) {
    if (client->req_len != 2) {
        return BadLength;
    }
    const auto request = RequestFields<wire::xproto::FreeGCRequest>(client);
    XID id = request.gc;
    if (LookupGCForClient(id, client) == nullptr) {
        return BadGC;
    }
    FreeResource(id, RT_NONE);
    return Success;
}
