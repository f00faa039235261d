// The GC requests (CreateGC, ChangeGC, CopyGC, SetDashes, SetClipRectangles, FreeGC) with their
// swapped entries.
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/gc/gc_requests.h"
#include "core/gc/validate_drawable.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/request_swap.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "core/resources/resource.h"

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
    const std::uint8_t *request = client->requestBuffer;
    if (client->req_len < 4) {
        return BadLength;
    }
    XID id = LoadCard32(request + 4);
    XID drawableId = LoadCard32(request + 8);
    std::uint32_t mask = LoadCard32(request + 12);
    if (!LegalNewID(id, client)) {
        client->errorValue = id;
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
    std::vector<std::uint32_t> values = LoadValues(client, 16);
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
    const std::uint8_t *request = client->requestBuffer;
    if (client->req_len < 3) {
        return BadLength;
    }
    GCRecord *gc = LookupGCForClient(LoadCard32(request + 4), client);
    if (gc == nullptr) {
        return BadGC;
    }
    std::uint32_t mask = LoadCard32(request + 8);
    if (client->req_len != 3u + static_cast<unsigned>(std::popcount(mask))) {
        return BadLength;
    }
    if (mask == 0) {
        // Nothing to change (and no value list to hand on).
        return Success;
    }
    std::vector<std::uint32_t> values = LoadValues(client, 12);
    int result = ApplyGCValues(client, gc, mask, values.data(), nullptr);
    if (result != Success) {
        client->errorValue = serverErrorValue;
    }
    return result;
}

int ProcCopyGC(ClientPtr client) {
    const std::uint8_t *request = client->requestBuffer;
    if (client->req_len != 4) {
        return BadLength;
    }
    GCRecord *source = LookupGCForClient(LoadCard32(request + 4), client);
    if (source == nullptr) {
        return BadGC;
    }
    GCRecord *destination = LookupGCForClient(LoadCard32(request + 8), client);
    if (destination == nullptr) {
        return BadGC;
    }
    if (source->screen != destination->screen || source->depth != destination->depth) {
        return BadMatch;
    }
    int result = CopyGC(source, destination, LoadCard32(request + 12));
    if (result != Success) {
        client->errorValue = serverErrorValue;
    }
    return result;
}

int ProcSetDashes(ClientPtr client) {
    const std::uint8_t *request = client->requestBuffer;
    if (client->req_len < 3) {
        return BadLength;
    }
    unsigned offset = LoadCard16(request + 8);
    unsigned count = LoadCard16(request + 10);
    if (client->req_len != 3 + (count + 3) / 4) {
        return BadLength;
    }
    if (count == 0) {
        client->errorValue = 0;
        return BadValue;
    }
    GCRecord *gc = LookupGCForClient(LoadCard32(request + 4), client);
    if (gc == nullptr) {
        return BadGC;
    }
    int result = SetDashes(gc, offset, count, request + 12);
    if (result != Success) {
        client->errorValue = serverErrorValue;
    }
    return result;
}

int ProcSetClipRectangles(ClientPtr client) {
    const std::uint8_t *request = client->requestBuffer;
    if (client->req_len < 3) {
        return BadLength;
    }
    int ordering = request[1];
    if (ordering > 3) {
        client->errorValue = static_cast<XID>(ordering);
        return BadValue;
    }
    GCRecord *gc = LookupGCForClient(LoadCard32(request + 4), client);
    if (gc == nullptr) {
        return BadGC;
    }
    // Each rectangle takes two words.
    std::size_t words = client->req_len - 3;
    if ((words & 1) != 0) {
        return BadLength;
    }
    std::vector<xRectangle> rectangles(words / 2);
    for (std::size_t i = 0; i < rectangles.size(); ++i) {
        const std::uint8_t *p = request + 12 + i * 8;
        rectangles[i].x = static_cast<std::int16_t>(LoadCard16(p));
        rectangles[i].y = static_cast<std::int16_t>(LoadCard16(p + 2));
        rectangles[i].width = LoadCard16(p + 4);
        rectangles[i].height = LoadCard16(p + 6);
    }
    auto xOrigin = static_cast<std::int16_t>(LoadCard16(request + 8));
    auto yOrigin = static_cast<std::int16_t>(LoadCard16(request + 10));
    return SetClipRects(gc, xOrigin, yOrigin, rectangles, ordering);
}

int ProcFreeGC(ClientPtr client) {
    const std::uint8_t *request = client->requestBuffer;
    if (client->req_len != 2) {
        return BadLength;
    }
    XID id = LoadCard32(request + 4);
    if (LookupGCForClient(id, client) == nullptr) {
        return BadGC;
    }
    FreeResource(id, RT_NONE);
    return Success;
}

int SProcCreateGC(ClientPtr client) {
    return SwapAndRun(client, 4, LengthTest::AtLeast, {4, 8, 12}, {}, SwapUnits::Longs);
}

int SProcChangeGC(ClientPtr client) {
    return SwapAndRun(client, 3, LengthTest::AtLeast, {4, 8}, {}, SwapUnits::Longs);
}

int SProcCopyGC(ClientPtr client) {
    return SwapAndRun(client, 4, LengthTest::Exactly, {4, 8, 12}, {});
}

int SProcSetDashes(ClientPtr client) {
    return SwapAndRun(client, 3, LengthTest::AtLeast, {4}, {8, 10});
}

int SProcSetClipRectangles(ClientPtr client) {
    return SwapAndRun(client, 3, LengthTest::AtLeast, {4}, {8, 10}, SwapUnits::Shorts);
}
