#include "core/gc/drawing_requests.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/drawable.h"
#include "core/gc/gc.h"
#include "core/gc/validate_drawable.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/look_ahead.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/windows/window.h"
#include "wire/xproto.h"

namespace {

// The request's bytes from offset to its end, copied into records of type T (the operations
// may rewrite their lists in place). The byte count is a whole number of records.
template <typename T> std::vector<T> LoadList(ClientPtr client, std::size_t offset) {
    std::size_t bytes = std::size_t{client->req_len} * 4 - offset;
    std::vector<T> list(bytes / sizeof(T));
    if (!list.empty()) {
        std::memcpy(list.data(), client->requestBuffer + offset, list.size() * sizeof(T));
    }
    return list;
}

// The drawable and GC of a drawing request, validated. Every drawing request starts with the
// two as PolyPoint does.
int ValidateRequest(ClientPtr client, DrawableHeader **drawable, GCRecord **gc) {
    const auto request = RequestFields<wire::xproto::PolyPointRequest>(client);
    return ValidateDrawableAndGC(client, request.drawable, request.gc, drawable, gc);
}

// The validated drawable and GC of a drawing request, then the list of T after the fixed part
// of Layout (BadLength when the list is not a whole number of T).
template <class Layout, typename T>
int ValidateWithList(ClientPtr client, DrawableHeader **drawable, GCRecord **gc,
                     std::vector<T> *list) {
    if (int status = ValidateRequest(client, drawable, gc); status != Success) {
        return status;
    }
    if ((std::size_t{client->req_len} * 4 - Layout::kSize) % sizeof(T) != 0) {
        return BadLength;
    }
    *list = LoadList<T>(client, Layout::kSize);
    return Success;
}

// Coordinates are absolute or relative to the previous point; anything else is BadValue.
bool BadCoordinateMode(ClientPtr client, std::uint8_t mode) {
    if (mode != CoordModeOrigin && mode != CoordModePrevious) {
        client->errorValue = mode;
        return true;
    }
    return false;
}

// PolyPoint and PolyLine share their checks.
int PointListRequest(ClientPtr client, bool line) {
    if (client->req_len < 3) {
        return BadLength;
    }
    const std::uint8_t mode = RequestFields<wire::xproto::PolyPointRequest>(client).coordinate_mode;
    if (BadCoordinateMode(client, mode)) {
        return BadValue;
    }
    DrawableHeader *drawable = nullptr;
    GCRecord *gc = nullptr;
    std::vector<xPoint> points;
    // PolyLine has PolyPoint's fixed part.
    if (int status = ValidateWithList<wire::xproto::PolyPointRequest>(client, &drawable, &gc,
                                                                      &points);
        status != Success) {
        return status;
    }
    int count = static_cast<int>(points.size());
    if (line) {
        if (count >= 2) {
            gc->ops->PolyLine(drawable, gc, mode, count, points.data());
        }
    } else if (count > 0) {
        gc->ops->PolyPoint(drawable, gc, mode, count, points.data());
    }
    return Success;
}

// Requests whose list after the 12-byte head is made of records of type T.
template <typename T>
int RecordListRequest(ClientPtr client,
                      void (*GCOps::*op)(DrawableHeader *, GCRecord *, int, T *)) {
    if (client->req_len < 3) {
        return BadLength;
    }
    DrawableHeader *drawable = nullptr;
    GCRecord *gc = nullptr;
    std::vector<T> list;
    // Every such request has PolySegment's fixed part.
    if (int status =
            ValidateWithList<wire::xproto::PolySegmentRequest>(client, &drawable, &gc, &list);
        status != Success) {
        return status;
    }
    if (!list.empty()) {
        (gc->ops->*op)(drawable, gc, static_cast<int>(list.size()), list.data());
    }
    return Success;
}

} // namespace

int ProcClearArea(ClientPtr client) {
    if (client->req_len != 4) {
        return BadLength;
    }
    const auto request = RequestFields<wire::xproto::ClearAreaRequest>(client);
    XID id = request.window;
    WindowRecord *window = LookupWindow(id, client);
    if (window == nullptr) {
        client->errorValue = id;
        return BadWindow;
    }
    if (window->drawable.drawableClass == InputOnly) {
        client->errorValue = id;
        return BadMatch;
    }
    std::uint8_t exposures = request.exposures;
    if (exposures > 1) {
        client->errorValue = exposures;
        return BadValue;
    }
    auto x = request.x;
    auto y = request.y;
    std::uint16_t width = request.width;
    std::uint16_t height = request.height;
    window->drawable.screen->ClearToBackground(window, x, y, width, height, exposures != 0);
    return Success;
}

int ProcPolyPoint(ClientPtr client) {
    return PointListRequest(client, false);
}

int ProcPolyLine(ClientPtr client) {
    return PointListRequest(client, true);
}

int ProcPolySegment(ClientPtr client) {
    return RecordListRequest<xSegment>(client, &GCOps::PolySegment);
}

int ProcPolyRectangle(ClientPtr client) {
    return RecordListRequest<xRectangle>(client, &GCOps::PolyRectangle);
}

int ProcPolyArc(ClientPtr client) {
    return RecordListRequest<xArc>(client, &GCOps::PolyArc);
}

int ProcFillPoly(ClientPtr client) {
    if (client->req_len < 4) {
        return BadLength;
    }
    const auto request = RequestFields<wire::xproto::FillPolyRequest>(client);
    std::uint8_t shape = request.shape;
    std::uint8_t mode = request.coordinate_mode;
    if (shape > 2) {
        client->errorValue = shape;
        return BadValue;
    }
    if (BadCoordinateMode(client, mode)) {
        return BadValue;
    }
    DrawableHeader *drawable = nullptr;
    GCRecord *gc = nullptr;
    std::vector<xPoint> points;
    if (int status =
            ValidateWithList<wire::xproto::FillPolyRequest>(client, &drawable, &gc, &points);
        status != Success) {
        return status;
    }
    if (!points.empty()) {
        gc->ops->FillPoly(drawable, gc, shape, mode, static_cast<int>(points.size()),
                          points.data());
    }
    return Success;
}

int ProcPolyFillRectangle(ClientPtr client) {
    if (client->req_len < 3) {
        return BadLength;
    }
    const auto request = RequestFields<wire::xproto::PolyFillRectangleRequest>(client);
    DrawableHeader *drawable = nullptr;
    GCRecord *gc = nullptr;
    std::vector<xRectangle> list;
    if (int status = ValidateWithList<wire::xproto::PolyFillRectangleRequest>(client, &drawable,
                                                                              &gc, &list);
        status != Success) {
        return status;
    }
    int count = LookAheadPolyFillRect(client, request.drawable, request.gc, gc, list.data(),
                                      static_cast<int>(list.size()));
    if (count > 0) {
        gc->ops->PolyFillRectangle(drawable, gc, count, list.data());
    }
    return Success;
}

int ProcPolyFillArc(ClientPtr client) {
    return RecordListRequest<xArc>(client, &GCOps::PolyFillArc);
}
