#include "extensions/shape.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "core/drawable.h"
#include "core/events/events.h"
#include "core/gc/gc.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/extension.h"
#include "core/protocol/minor_dispatch.h"
#include "core/protocol/request_io.h"
#include "core/protocol/request_swap.h"
#include "core/protocol/x_errors.h"
#include "core/regions/region.h"
#include "core/resources/lookup.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/time.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "os/alloc.h"
#include "os/io.h"
#include "wire/shape.h"

namespace {

constexpr int X_ShapeQueryVersion = 0;
constexpr int X_ShapeRectangles = 1;
constexpr int X_ShapeMask = 2;
constexpr int X_ShapeCombine = 3;
constexpr int X_ShapeOffset = 4;
constexpr int X_ShapeQueryExtents = 5;
constexpr int X_ShapeSelectInput = 6;
constexpr int X_ShapeInputSelected = 7;
constexpr int X_ShapeGetRectangles = 8;

constexpr int ShapeBounding = 0;
constexpr int ShapeClip = 1;

constexpr int ShapeSet = 0;
constexpr int ShapeUnion = 1;
constexpr int ShapeIntersect = 2;
constexpr int ShapeSubtract = 3;
constexpr int ShapeInvert = 4;

constexpr int ShapeNotify = 0;
constexpr int YXBanded = 3;

// One client's selection on one window. The window's list head is a resource of the window's
// id; each entry is a resource of an id invented for its client, so that either side going
// away unlinks it.
struct ShapeEvent {
    ShapeEvent *next;
    ClientPtr client;
    WindowRecord *window;
    XID clientResource;
};

ResourceType ShapeEventType = 0;
ResourceType ShapeClientType = 0;
int ShapeEventBase = 0;

Box DefaultBoundingBox(const WindowRecord *window) {
    const int border = window->borderWidth;
    return Box{static_cast<std::int16_t>(-border), static_cast<std::int16_t>(-border),
               static_cast<std::int16_t>(window->drawable.width + border),
               static_cast<std::int16_t>(window->drawable.height + border)};
}

Box DefaultClipBox(const WindowRecord *window) {
    return Box{0, 0, static_cast<std::int16_t>(window->drawable.width),
               static_cast<std::int16_t>(window->drawable.height)};
}

Box DefaultBox(const WindowRecord *window, int kind) {
    return kind == ShapeBounding ? DefaultBoundingBox(window) : DefaultClipBox(window);
}

Region *StoredShape(const WindowRecord *window, int kind) {
    if (window->optional == nullptr) {
        return nullptr;
    }
    return kind == ShapeBounding ? window->optional->boundingShape : window->optional->clipShape;
}

Region **ShapeSlot(WindowRecord *window, int kind) {
    return kind == ShapeBounding ? &window->optional->boundingShape : &window->optional->clipShape;
}

// The extents of the kind's shape, or of the default region when the window has none.
Box ShapeExtents(const WindowRecord *window, int kind) {
    const Region *region = StoredShape(window, kind);
    if (region != nullptr) {
        return RegionExtents(region);
    }
    return DefaultBox(window, kind);
}

// A box as the rectangle the protocol carries: its corner, width and height.
wire::xproto::RECTANGLE RectangleOf(Box box) {
    wire::xproto::RECTANGLE rectangle;
    rectangle.x = static_cast<std::int16_t>(box.x1);
    rectangle.y = static_cast<std::int16_t>(box.y1);
    rectangle.width = static_cast<std::uint16_t>(box.x2 - box.x1);
    rectangle.height = static_cast<std::uint16_t>(box.y2 - box.y1);
    return rectangle;
}

void SendShapeNotify(WindowRecord *window, int kind) {
    auto *head = static_cast<ShapeEvent **>(LookupIDByType(window->drawable.id, ShapeEventType));
    if (head == nullptr) {
        return;
    }
    wire::shape::NotifyEvent notify;
    notify.response_type = static_cast<std::uint8_t>(ShapeEventBase + ShapeNotify);
    notify.shape_kind = static_cast<std::uint8_t>(kind);
    notify.affected_window = window->drawable.id;
    const wire::xproto::RECTANGLE extents = RectangleOf(ShapeExtents(window, kind));
    notify.extents_x = extents.x;
    notify.extents_y = extents.y;
    notify.extents_width = extents.width;
    notify.extents_height = extents.height;
    notify.server_time = ServerCurrentTime.milliseconds;
    notify.shaped = StoredShape(window, kind) != nullptr ? 1 : 0;
    for (ShapeEvent *entry = *head; entry != nullptr; entry = entry->next) {
        ClientPtr client = entry->client;
        if (client == serverClient || client->clientGone) {
            continue;
        }
        notify.sequence = static_cast<std::uint16_t>(client->sequence);
        ProtocolEvent event;
        static_assert(sizeof event == sizeof notify);
        std::memcpy(&event, &notify, sizeof event);
        WriteEventsToClient(client, 1, &event);
    }
}

// Combines the source (window coordinates, moved by the offset; owned by this call) into the
// window's shape of the kind, runs the screen's shape change and tells the selecting clients.
int RegionOperate(ClientPtr client, WindowRecord *window, int kind, int operation, Region *source,
                  int xOffset, int yOffset) {
    if (source != nullptr && (xOffset != 0 || yOffset != 0)) {
        RegionTranslateClamped(source, xOffset, yOffset);
    }
    if (window->parent == nullptr) {
        RegionFree(source);
        return Success;
    }
    if (!MakeWindowOptional(window)) {
        RegionFree(source);
        return BadAlloc;
    }
    Region **destination = ShapeSlot(window, kind);
    switch (operation) {
    case ShapeSet:
        RegionFree(*destination);
        *destination = source;
        source = nullptr;
        break;
    case ShapeUnion:
        if (*destination != nullptr && source != nullptr) {
            RegionUnion(*destination, *destination, source);
        }
        break;
    case ShapeIntersect:
        if (*destination == nullptr) {
            *destination = source;
            source = nullptr;
        } else if (source != nullptr) {
            RegionIntersection(*destination, *destination, source);
        } else {
            // Intersecting with nothing leaves nothing.
            RegionMakeEmpty(*destination);
        }
        break;
    case ShapeSubtract:
        if (*destination == nullptr) {
            const Box box = DefaultBox(window, kind);
            *destination = RegionNew(&box, 1);
        }
        if (source != nullptr) {
            RegionSubtraction(*destination, *destination, source);
        }
        break;
    case ShapeInvert:
        if (*destination == nullptr) {
            *destination = RegionNew(nullptr, 1);
        } else if (source != nullptr) {
            RegionSubtraction(*destination, source, *destination);
        } else {
            RegionMakeEmpty(*destination);
        }
        break;
    default:
        RegionFree(source);
        client->errorValue = static_cast<XID>(operation);
        return BadValue;
    }
    RegionFree(source);
    window->drawable.screen->SetShape(window);
    SendShapeNotify(window, kind);
    return Success;
}

// The window a request names, or null with BadWindow's value set.
WindowRecord *RequestWindow(ClientPtr client, XID id) {
    WindowRecord *window = LookupWindow(id, client);
    if (window == nullptr) {
        client->errorValue = id;
    }
    return window;
}

bool KindIsValid(ClientPtr client, int kind) {
    if (kind != ShapeBounding && kind != ShapeClip) {
        client->errorValue = static_cast<XID>(kind);
        return false;
    }
    return true;
}

// What Mask, Combine and Offset start with: the exact length, the current time, the
// destination window and kind. Success leaves the window and the kind set.
template <class Layout> int ShapeRequestHead(ClientPtr client, WindowRecord **window, int *kind) {
    if (RequestLength(client) != Layout::kWords) {
        return BadLength;
    }
    const auto request = RequestFields<Layout>(client);
    UpdateCurrentTime();
    *window = RequestWindow(client, request.destination_window);
    if (*window == nullptr) {
        return BadWindow;
    }
    *kind = request.destination_kind;
    return KindIsValid(client, *kind) ? Success : BadValue;
}

int ProcShapeQueryVersion(ClientPtr client) {
    if (RequestLength(client) != 1) {
        return BadLength;
    }
    wire::shape::QueryVersionReply reply;
    StartReply(reply, client, 0);
    reply.major_version = 1;
    reply.minor_version = 0;
    SendReply(client, reply);
    return client->noClientException;
}

int ProcShapeRectangles(ClientPtr client) {
    if (RequestLength(client) < 4) {
        return BadLength;
    }
    const auto request = RequestFields<wire::shape::RectanglesRequest>(client);
    UpdateCurrentTime();
    WindowRecord *window = RequestWindow(client, request.destination_window);
    if (window == nullptr) {
        return BadWindow;
    }
    const int operation = request.operation;
    const int kind = request.destination_kind;
    const int ordering = request.ordering;
    if (!KindIsValid(client, kind)) {
        return BadValue;
    }
    if (ordering > YXBanded) {
        client->errorValue = static_cast<XID>(ordering);
        return BadValue;
    }
    const std::uint64_t bytes = std::uint64_t{RequestLength(client)} * 4 - 16;
    if (bytes % 8 != 0) {
        return BadLength;
    }
    std::vector<xRectangle> rectangles(bytes / 8);
    if (!rectangles.empty()) {
        std::memcpy(rectangles.data(), RequestData<wire::shape::RectanglesRequest>(client), bytes);
    }
    const int clipKind = VerifyRectangleOrder(rectangles, ordering);
    if (clipKind < 0) {
        return BadMatch;
    }
    Region *source = RegionFromRectangles(rectangles, clipKind);
    if (source == nullptr) {
        return BadAlloc;
    }
    return RegionOperate(client, window, kind, operation, source, request.x_offset,
                         request.y_offset);
}

int ProcShapeMask(ClientPtr client) {
    const auto request = RequestFields<wire::shape::MaskRequest>(client);
    WindowRecord *window = nullptr;
    int kind = 0;
    if (const int status = ShapeRequestHead<wire::shape::MaskRequest>(client, &window, &kind);
        status != Success) {
        return status;
    }
    const XID pixmapId = request.source_bitmap;
    Region *source = nullptr;
    if (pixmapId != 0) {
        auto *pixmap = static_cast<PixmapRecord *>(LookupIDByType(pixmapId, RT_PIXMAP));
        if (pixmap == nullptr) {
            client->errorValue = pixmapId;
            return BadPixmap;
        }
        // A pixmap record starts with its drawable.
        const auto *drawable = reinterpret_cast<const DrawableHeader *>(pixmap);
        if (drawable->screen != window->drawable.screen || drawable->depth != 1) {
            return BadMatch;
        }
        ScreenRec *screen = window->drawable.screen;
        source = screen->BitmapToRegion != nullptr ? screen->BitmapToRegion(pixmap) : nullptr;
        if (source == nullptr) {
            return BadAlloc;
        }
    }
    return RegionOperate(client, window, kind, request.operation, source, request.x_offset,
                         request.y_offset);
}

int ProcShapeCombine(ClientPtr client) {
    const auto request = RequestFields<wire::shape::CombineRequest>(client);
    WindowRecord *window = nullptr;
    int kind = 0;
    if (const int status = ShapeRequestHead<wire::shape::CombineRequest>(client, &window, &kind);
        status != Success) {
        return status;
    }
    WindowRecord *sourceWindow = RequestWindow(client, request.source_window);
    if (sourceWindow == nullptr) {
        return BadWindow;
    }
    const int sourceKind = request.source_kind;
    if (!KindIsValid(client, sourceKind)) {
        return BadValue;
    }
    if (sourceWindow->drawable.screen != window->drawable.screen) {
        return BadMatch;
    }
    Region *source = nullptr;
    if (const Region *stored = StoredShape(sourceWindow, sourceKind); stored != nullptr) {
        source = RegionNew(nullptr, 1);
        RegionCopyFrom(source, stored);
    } else {
        const Box box = DefaultBox(sourceWindow, sourceKind);
        source = RegionNew(&box, 1);
    }
    return RegionOperate(client, window, kind, request.operation, source, request.x_offset,
                         request.y_offset);
}

int ProcShapeOffset(ClientPtr client) {
    const auto request = RequestFields<wire::shape::OffsetRequest>(client);
    WindowRecord *window = nullptr;
    int kind = 0;
    if (const int status = ShapeRequestHead<wire::shape::OffsetRequest>(client, &window, &kind);
        status != Success) {
        return status;
    }
    if (Region *region = StoredShape(window, kind); region != nullptr) {
        RegionTranslateClamped(region, request.x_offset, request.y_offset);
        window->drawable.screen->SetShape(window);
    }
    SendShapeNotify(window, kind);
    return Success;
}

int ProcShapeQueryExtents(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    const auto request = RequestFields<wire::shape::QueryExtentsRequest>(client);
    WindowRecord *window = RequestWindow(client, request.destination_window);
    if (window == nullptr) {
        return BadWindow;
    }
    wire::shape::QueryExtentsReply reply;
    StartReply(reply, client, 0);
    reply.bounding_shaped = StoredShape(window, ShapeBounding) != nullptr ? 1 : 0;
    reply.clip_shaped = StoredShape(window, ShapeClip) != nullptr ? 1 : 0;
    const wire::xproto::RECTANGLE bounding = RectangleOf(ShapeExtents(window, ShapeBounding));
    reply.bounding_shape_extents_x = bounding.x;
    reply.bounding_shape_extents_y = bounding.y;
    reply.bounding_shape_extents_width = bounding.width;
    reply.bounding_shape_extents_height = bounding.height;
    const wire::xproto::RECTANGLE clip = RectangleOf(ShapeExtents(window, ShapeClip));
    reply.clip_shape_extents_x = clip.x;
    reply.clip_shape_extents_y = clip.y;
    reply.clip_shape_extents_width = clip.width;
    reply.clip_shape_extents_height = clip.height;
    SendReply(client, reply);
    return client->noClientException;
}

int ProcShapeSelectInput(ClientPtr client) {
    if (RequestLength(client) != 3) {
        return BadLength;
    }
    const auto request = RequestFields<wire::shape::SelectInputRequest>(client);
    WindowRecord *window = RequestWindow(client, request.destination_window);
    if (window == nullptr) {
        return BadWindow;
    }
    const int enable = request.enable;
    if (enable != 0 && enable != 1) {
        client->errorValue = static_cast<XID>(enable);
        return BadValue;
    }
    const XID windowId = window->drawable.id;
    auto *head = static_cast<ShapeEvent **>(LookupIDByType(windowId, ShapeEventType));
    ShapeEvent *mine = nullptr;
    ShapeEvent **link = nullptr;
    if (head != nullptr) {
        for (ShapeEvent **at = head; *at != nullptr; at = &(*at)->next) {
            if ((*at)->client == client) {
                mine = *at;
                link = at;
                break;
            }
        }
    }
    if (enable == 0) {
        if (mine != nullptr) {
            *link = mine->next;
            FreeResourceByType(mine->clientResource, ShapeClientType, true);
            ServerFree(mine);
        }
        return Success;
    }
    if (mine != nullptr) {
        return Success;
    }
    auto *entry = static_cast<ShapeEvent *>(ServerAlloc(sizeof(ShapeEvent)));
    if (entry == nullptr) {
        return BadAlloc;
    }
    entry->next = nullptr;
    entry->client = client;
    entry->window = window;
    entry->clientResource = FakeClientID(client->index);
    // A failed AddResource frees the entry through its delete routine, which finds it unlinked.
    if (!AddResource(entry->clientResource, ShapeClientType, entry)) {
        return BadAlloc;
    }
    if (head == nullptr) {
        head = static_cast<ShapeEvent **>(ServerAlloc(sizeof(ShapeEvent *)));
        if (head == nullptr) {
            FreeResource(entry->clientResource, RT_NONE);
            return BadAlloc;
        }
        *head = nullptr;
        if (!AddResource(windowId, ShapeEventType, head)) {
            FreeResource(entry->clientResource, RT_NONE);
            return BadAlloc;
        }
    }
    entry->next = *head;
    *head = entry;
    return Success;
}

int ProcShapeInputSelected(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    const auto request = RequestFields<wire::shape::InputSelectedRequest>(client);
    WindowRecord *window = RequestWindow(client, request.destination_window);
    if (window == nullptr) {
        return BadWindow;
    }
    bool enabled = false;
    auto *head = static_cast<ShapeEvent **>(LookupIDByType(window->drawable.id, ShapeEventType));
    for (ShapeEvent *entry = head != nullptr ? *head : nullptr; entry != nullptr;
         entry = entry->next) {
        if (entry->client == client) {
            enabled = true;
            break;
        }
    }
    wire::shape::InputSelectedReply reply;
    StartReply(reply, client, 0);
    reply.enabled = enabled ? 1 : 0;
    SendReply(client, reply);
    return client->noClientException;
}

int ProcShapeGetRectangles(ClientPtr client) {
    if (RequestLength(client) != 3) {
        return BadLength;
    }
    const auto request = RequestFields<wire::shape::GetRectanglesRequest>(client);
    WindowRecord *window = RequestWindow(client, request.window);
    if (window == nullptr) {
        return BadWindow;
    }
    const int kind = request.source_kind;
    if (!KindIsValid(client, kind)) {
        return BadValue;
    }
    std::vector<Box> boxes;
    if (const Region *region = StoredShape(window, kind); region != nullptr) {
        std::span<const Box> stored = RegionBoxes(region);
        boxes.assign(stored.begin(), stored.end());
    } else {
        boxes.push_back(DefaultBox(window, kind));
    }
    const auto count = static_cast<std::uint32_t>(boxes.size());
    std::vector<wire::xproto::RECTANGLE> data(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        data[i] = RectangleOf(boxes[i]);
        if (client->swapped) {
            wire::xproto::RECTANGLE::Swap(&data[i]);
        }
    }
    wire::shape::GetRectanglesReply reply;
    StartReply(reply, client, count * 2);
    reply.ordering = YXBanded;
    reply.rectangles_len = count;
    SendReply(client, reply);
    if (!data.empty()) {
        (void)WriteClientOutput(client, static_cast<int>(data.size() * sizeof data[0]),
                                data.data());
    }
    return client->noClientException;
}

int ProcShapeDispatch(ClientPtr client) {
    static constexpr auto kHandlers = MinorTable<X_ShapeGetRectangles + 1>({
        {X_ShapeQueryVersion, ProcShapeQueryVersion},
        {X_ShapeRectangles, ProcShapeRectangles},
        {X_ShapeMask, ProcShapeMask},
        {X_ShapeCombine, ProcShapeCombine},
        {X_ShapeOffset, ProcShapeOffset},
        {X_ShapeQueryExtents, ProcShapeQueryExtents},
        {X_ShapeSelectInput, ProcShapeSelectInput},
        {X_ShapeInputSelected, ProcShapeInputSelected},
        {X_ShapeGetRectangles, ProcShapeGetRectangles},
    });
    return DispatchMinor(client, kHandlers);
}

// Each request's length swapped and tested against its fixed part, its fixed fields swapped,
// then its handler.
int SProcShapeDispatch(ClientPtr client) {
    using namespace wire::shape;
    switch (RequestMinorOpcode(client)) {
    case X_ShapeQueryVersion:
        return SProcSimpleReq(client);
    case X_ShapeRectangles:
        return SwapAndRun<RectanglesRequest>(client, LengthTest::AtLeast, SwapUnits::Shorts);
    case X_ShapeMask:
    case X_ShapeCombine:
        // The two lay their fields out alike: a 32-bit window, two 16-bit offsets and a
        // 32-bit source.
        static_assert(MaskRequest::kSize == CombineRequest::kSize);
        return SwapAndRun<CombineRequest>(client, LengthTest::AtLeast);
    case X_ShapeOffset:
        return SwapAndRun<OffsetRequest>(client, LengthTest::AtLeast);
    case X_ShapeQueryExtents:
    case X_ShapeSelectInput:
    case X_ShapeInputSelected:
    case X_ShapeGetRectangles:
        // Each starts with the window, a 32-bit id after the header; GetRectangles' longer
        // fixed part is tested by its handler.
        return SwapAndRun<QueryExtentsRequest>(client, LengthTest::AtLeast);
    default:
        SwapRequestLength(client);
        return BadRequest;
    }
}

void SShapeNotifyEvent(const ProtocolEvent *from, ProtocolEvent *to) {
    std::memcpy(to, from, sizeof *to);
    wire::shape::NotifyEvent::Swap(to);
}

// The entry's client is going: unlink it from its window's list.
int ShapeFreeClient(void *value, XID) {
    auto *entry = static_cast<ShapeEvent *>(value);
    auto *head =
        static_cast<ShapeEvent **>(LookupIDByType(entry->window->drawable.id, ShapeEventType));
    if (head != nullptr) {
        for (ShapeEvent **at = head; *at != nullptr; at = &(*at)->next) {
            if (*at == entry) {
                *at = entry->next;
                break;
            }
        }
    }
    ServerFree(entry);
    return 1;
}

// The window is going: every entry goes with it.
int ShapeFreeEvents(void *value, XID) {
    auto *head = static_cast<ShapeEvent **>(value);
    for (ShapeEvent *entry = *head; entry != nullptr;) {
        ShapeEvent *next = entry->next;
        FreeResourceByType(entry->clientResource, ShapeClientType, true);
        ServerFree(entry);
        entry = next;
    }
    ServerFree(head);
    return 1;
}

void ShapeResetProc(ExtensionEntry *) {
}

} // namespace

void ShapeExtensionInit() {
    ShapeClientType = CreateNewResourceType(ShapeFreeClient);
    ShapeEventType = CreateNewResourceType(ShapeFreeEvents);
    ExtensionEntry *extension = nullptr;
    if (ShapeClientType != 0 && ShapeEventType != 0) {
        extension = AddExtensions("SHAPE", 1, 0, ProcShapeDispatch, SProcShapeDispatch,
                                  ShapeResetProc, StandardMinorOpcode);
    }
    if (extension == nullptr) {
        // The numbers of the extensions after this one must not move.
        (void)ReserveExtensionSlot(1, 0);
        return;
    }
    ShapeEventBase = extension->firstEvent;
    EventSwapVector[ShapeEventBase + ShapeNotify] = SShapeNotifyEvent;
}
