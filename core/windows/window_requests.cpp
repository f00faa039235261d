// The request handlers for windows, server grabs, the screen saver, host access and client
// control: each checks its request in the protocol's order, calls the window, screen-saver,
// access or client code, and writes the reply.
#include "core/windows/window_requests.h"

#include <algorithm>
#include <bit>
#include <span>

#include "core/callback.h"
#include "core/drawable.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/look_ahead.h"
#include "core/protocol/reply_swap.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/windows/save_set.h"
#include "core/windows/screen_saver.h"
#include "core/windows/window.h"
#include "core/windows/window_ops.h"
#include "os/access.h"
#include "os/alloc.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/options.h"
#include "windows/host/x_windows.h"

namespace {

// Exposures are allowed at every start; no option changes it.
constexpr int StartupAllowExposures = 1;

std::span<const std::uint32_t> ValueList(ClientPtr client, std::uint32_t offset,
                                         std::uint32_t count) {
    return {reinterpret_cast<const std::uint32_t *>(RequestBytes(client, offset)), count};
}

int Popcount(std::uint32_t mask) {
    return std::popcount(mask);
}

WindowRecord *RootOf(const DrawableHeader *drawable) {
    return RootWindowTable[drawable->screen->index];
}

// Whether the window's outside (border included, bounding shape applied) holds the point of
// screen coordinates.
bool OutsideHolds(WindowRecord *window, int x, int y) {
    const int bw = window->borderWidth;
    if (x < window->drawable.x - bw || y < window->drawable.y - bw ||
        x >= window->drawable.x + window->drawable.width + bw ||
        y >= window->drawable.y + window->drawable.height + bw) {
        return false;
    }
    if (window->optional != nullptr && window->optional->boundingShape != nullptr) {
        Box box;
        return RegionPointIn(&window->borderSize, x, y, &box);
    }
    return true;
}

} // namespace

int ProcCreateWindow(ClientPtr client) {
    if (RequestLength(client) < 8) {
        return BadLength;
    }
    const XID id = RequestCard32(client, 4);
    if (!LegalNewID(id, client)) {
        client->errorValue = id;
        return BadIDChoice;
    }
    WindowRecord *parent = LookupWindow(RequestCard32(client, 8), client);
    if (parent == nullptr) {
        return BadWindow;
    }
    const std::uint32_t mask = RequestCard32(client, 28);
    if (RequestLength(client) != 8u + static_cast<std::uint32_t>(Popcount(mask))) {
        return BadLength;
    }
    const std::uint16_t width = RequestCard16(client, 16);
    const std::uint16_t height = RequestCard16(client, 18);
    if (width == 0 || height == 0) {
        client->errorValue = 0;
        return BadValue;
    }
    int error = Success;
    WindowRecord *window =
        CreateWindow(id, parent, RequestInt16(client, 12), RequestInt16(client, 14), width, height,
                     RequestCard16(client, 20), RequestCard16(client, 22), mask,
                     ValueList(client, 32, static_cast<std::uint32_t>(Popcount(mask))),
                     RequestCard8(client, 1), client, RequestCard32(client, 24), &error);
    if (window == nullptr) {
        return error;
    }
    // A window whose resource cannot be entered is destroyed at once: with its event mask
    // cleared its creator gets no events about it.
    const std::uint32_t eventMask = window->eventMask;
    window->eventMask = 0;
    if (!AddResource(id, RT_WINDOW, window)) {
        return BadAlloc;
    }
    window->eventMask = eventMask;
    return client->noClientException;
}

int ProcChangeWindowAttributes(ClientPtr client) {
    if (RequestLength(client) < 3) {
        return BadLength;
    }
    WindowRecord *window = LookupWindow(RequestCard32(client, 4), client);
    if (window == nullptr) {
        return BadWindow;
    }
    const std::uint32_t mask = RequestCard32(client, 8);
    const auto count = static_cast<std::uint32_t>(Popcount(mask));
    if (RequestLength(client) != 3 + count) {
        return BadLength;
    }
    const int result = ChangeWindowAttributes(window, mask, ValueList(client, 12, count), client);
    return client->noClientException != 0 ? client->noClientException : result;
}

int ProcGetWindowAttributes(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    WindowRecord *window = LookupWindow(RequestCard32(client, 4), client);
    if (window == nullptr) {
        return BadWindow;
    }
    xGetWindowAttributesReply reply{};
    GetWindowAttributes(window, client, &reply);
    reply.type = 1;
    reply.sequenceNumber = static_cast<std::uint16_t>(client->sequence);
    reply.length = 3;
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcDestroyWindow(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    const XID id = RequestCard32(client, 4);
    WindowRecord *window = LookupWindow(id, client);
    if (window == nullptr) {
        return BadWindow;
    }
    if (window->parent != nullptr) {
        FreeResource(id, RT_NONE);
    }
    return client->noClientException;
}

int ProcDestroySubwindows(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    WindowRecord *window = LookupWindow(RequestCard32(client, 4), client);
    if (window == nullptr) {
        return BadWindow;
    }
    DestroySubwindows(window, client);
    return client->noClientException;
}

int ProcChangeSaveSet(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    WindowRecord *window = LookupWindow(RequestCard32(client, 4), client);
    if (window == nullptr) {
        return BadWindow;
    }
    if (CLIENT_ID(window->drawable.id) == client->index) {
        return BadMatch;
    }
    const std::uint8_t mode = RequestCard8(client, 1);
    if (mode != SetModeInsert && mode != SetModeDelete) {
        client->errorValue = mode;
        return BadValue;
    }
    const int result = AlterSaveSetForClient(client, window, mode);
    return client->noClientException != 0 ? client->noClientException : result;
}

int ProcReparentWindow(ClientPtr client) {
    if (RequestLength(client) != 4) {
        return BadLength;
    }
    WindowRecord *window = LookupWindow(RequestCard32(client, 4), client);
    if (window == nullptr) {
        return BadWindow;
    }
    WindowRecord *parent = LookupWindow(RequestCard32(client, 8), client);
    if (parent == nullptr) {
        return BadWindow;
    }
    if (window->drawable.screen != parent->drawable.screen ||
        (window->backgroundState == ParentRelative &&
         window->drawable.depth != parent->drawable.depth) ||
        (window->drawable.drawableClass == InputOutput &&
         parent->drawable.drawableClass == InputOnly)) {
        return BadMatch;
    }
    const int result =
        ReparentWindow(window, parent, RequestInt16(client, 12), RequestInt16(client, 14), client);
    return client->noClientException != 0 ? client->noClientException : result;
}

int ProcMapWindow(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    WindowRecord *window = LookupWindow(RequestCard32(client, 4), client);
    if (window == nullptr) {
        return BadWindow;
    }
    if (LookAheadCancelMapUnmap(client, window)) {
        return Success;
    }
    (void)WMapWindow(window, client);
    return client->noClientException;
}

int ProcMapSubwindows(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    WindowRecord *window = LookupWindow(RequestCard32(client, 4), client);
    if (window == nullptr) {
        return BadWindow;
    }
    MapSubwindows(window, client);
    return client->noClientException;
}

int ProcUnmapWindow(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    WindowRecord *window = LookupWindow(RequestCard32(client, 4), client);
    if (window == nullptr) {
        return BadWindow;
    }
    (void)UnmapWindow(window, false);
    return client->noClientException;
}

int ProcUnmapSubwindows(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    WindowRecord *window = LookupWindow(RequestCard32(client, 4), client);
    if (window == nullptr) {
        return BadWindow;
    }
    UnmapSubwindows(window);
    return client->noClientException;
}

int ProcConfigureWindow(ClientPtr client) {
    if (RequestLength(client) < 3) {
        return BadLength;
    }
    WindowRecord *window = LookupWindow(RequestCard32(client, 4), client);
    if (window == nullptr) {
        return BadWindow;
    }
    const std::uint32_t mask = RequestCard16(client, 8);
    const auto count = static_cast<std::uint32_t>(Popcount(mask));
    if (RequestLength(client) != 3 + count) {
        return BadLength;
    }
    std::span<const std::uint32_t> values = ValueList(client, 12, count);
    // Moves and resizes queued behind this one fold into it: one configure, one set of events.
    std::uint32_t merged[5];
    if ((mask & ~0x1Fu) == 0) {
        std::copy(values.begin(), values.end(), merged);
        std::uint32_t mergedMask = mask;
        LookAheadMergeConfigures(client, window->drawable.id, &mergedMask, merged);
        const int result = ConfigureWindow(
            window, mergedMask,
            std::span<const std::uint32_t>(merged, static_cast<std::size_t>(Popcount(mergedMask))),
            client);
        return client->noClientException != 0 ? client->noClientException : result;
    }
    const int result = ConfigureWindow(window, mask, values, client);
    return client->noClientException != 0 ? client->noClientException : result;
}

int ProcCirculateWindow(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    const std::uint8_t direction = RequestCard8(client, 1);
    if (direction != RaiseLowest && direction != LowerHighest) {
        client->errorValue = direction;
        return BadValue;
    }
    WindowRecord *window = LookupWindow(RequestCard32(client, 4), client);
    if (window == nullptr) {
        return BadWindow;
    }
    CirculateWindow(window, direction, client);
    return client->noClientException;
}

int GetGeometry(ClientPtr client, void *reply) {
    const XID id = RequestCard32(client, 4);
    auto *drawable = static_cast<DrawableHeader *>(LookupIDByClass(id, RC_DRAWABLE));
    if (drawable == nullptr) {
        client->errorValue = id;
        return BadDrawable;
    }
    BeginReply(reply, client, 0);
    PutCard8(reply, 1, drawable->depth);
    PutCard32(reply, 8, RootOf(drawable)->drawable.id);
    PutCard16(reply, 16, drawable->width);
    PutCard16(reply, 18, drawable->height);
    if (drawable->type == UNDRAWABLE_WINDOW ||
        (drawable->type == DRAWABLE_WINDOW && drawable->id == id)) {
        auto *window = reinterpret_cast<WindowRecord *>(drawable);
        PutCard16(reply, 12, static_cast<std::uint16_t>(window->origin.x - window->borderWidth));
        PutCard16(reply, 14, static_cast<std::uint16_t>(window->origin.y - window->borderWidth));
        PutCard16(reply, 20, window->borderWidth);
    }
    return Success;
}

int ProcGetGeometry(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    std::uint8_t reply[32];
    const int result = GetGeometry(client, reply);
    if (result != Success) {
        return result;
    }
    WriteReplyToClient(client, sizeof reply, reply);
    return client->noClientException;
}

int ProcQueryTree(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    WindowRecord *window = LookupWindow(RequestCard32(client, 4), client);
    if (window == nullptr) {
        return BadWindow;
    }
    WindowRecord *saver = ScreenSaverChild(window);
    int count = 0;
    for (WindowRecord *child = window->firstChild; child != nullptr; child = child->nextSib) {
        count += child != saver ? 1 : 0;
    }
    XID *children = nullptr;
    if (count != 0) {
        children = static_cast<XID *>(ServerAlloc(static_cast<long>(sizeof(XID)) * count));
        if (children == nullptr) {
            return BadAlloc;
        }
        int i = 0;
        for (WindowRecord *child = window->lastChild; child != nullptr; child = child->prevSib) {
            if (child != saver) {
                children[i++] = child->drawable.id;
            }
        }
    }
    std::uint8_t reply[32];
    BeginReply(reply, client, static_cast<std::uint32_t>(count));
    PutCard32(reply, 8, RootOf(&window->drawable)->drawable.id);
    PutCard32(reply, 12, window->parent != nullptr ? window->parent->drawable.id : 0);
    PutCard16(reply, 16, static_cast<std::uint16_t>(count));
    WriteReplyToClient(client, sizeof reply, reply);
    if (count != 0) {
        WriteReplyData(client, count * 4, children, Swap32Write);
        ServerFree(children);
    }
    return client->noClientException;
}

int ProcTranslateCoordinates(ClientPtr client) {
    if (RequestLength(client) != 4) {
        return BadLength;
    }
    WindowRecord *source = LookupWindow(RequestCard32(client, 4), client);
    if (source == nullptr) {
        return BadWindow;
    }
    WindowRecord *destination = LookupWindow(RequestCard32(client, 8), client);
    if (destination == nullptr) {
        return BadWindow;
    }
    std::uint8_t reply[32];
    BeginReply(reply, client, 0);
    if (source->drawable.screen == destination->drawable.screen) {
        const int x = RequestInt16(client, 12) + source->drawable.x;
        const int y = RequestInt16(client, 14) + source->drawable.y;
        XID child = 0;
        for (WindowRecord *w = destination->firstChild; w != nullptr; w = w->nextSib) {
            if (w->mapped && OutsideHolds(w, x, y)) {
                child = w->drawable.id;
                break;
            }
        }
        PutCard8(reply, 1, 1);
        PutCard32(reply, 8, child);
        PutCard16(reply, 12, static_cast<std::uint16_t>(x - destination->drawable.x));
        PutCard16(reply, 14, static_cast<std::uint16_t>(y - destination->drawable.y));
    }
    WriteReplyToClient(client, sizeof reply, reply);
    return client->noClientException;
}

int ProcGrabServer(ClientPtr client) {
    if (RequestLength(client) != 1) {
        return BadLength;
    }
    if (GrabState != GrabNone && GrabbingClient != client->index) {
        // Read again once the grab ends; its sequence number is counted then.
        RewindCurrentRequest(client);
        --client->sequence;
        SetGrabWaiter(client->index);
        SuspendClient(client);
        return client->noClientException;
    }
    ServeOnlyGrabbingClient(client);
    GrabState = GrabKickout;
    if (ServerGrabCallback != nullptr) {
        ServerGrabInfoRec info{client, ServerGrabbed};
        CallCallbacks(&ServerGrabCallback, &info);
    }
    return client->noClientException;
}

int ProcUngrabServer(ClientPtr client) {
    if (RequestLength(client) != 1) {
        return BadLength;
    }
    GrabState = GrabNone;
    ServeAllClients();
    // Every waiter runs its GrabServer again; one wins and the others wait once more. Waking
    // only one would leave the rest suspended for ever if that one were closed meanwhile.
    for (int i = 1; i < MAXCLIENTS; ++i) {
        if (IsGrabWaiter(i)) {
            ClearGrabWaiter(i);
            if (clients[i] != nullptr) {
                ResumeClient(clients[i]);
            }
        }
    }
    if (ServerGrabCallback != nullptr) {
        ServerGrabInfoRec info{client, ServerUngrabbed};
        CallCallbacks(&ServerGrabCallback, &info);
    }
    return client->noClientException;
}

int ProcSetScreenSaver(ClientPtr client) {
    if (RequestLength(client) != 3) {
        return BadLength;
    }
    const std::int16_t timeout = RequestInt16(client, 4);
    const std::int16_t interval = RequestInt16(client, 6);
    const std::uint8_t blanking = RequestCard8(client, 8);
    const std::uint8_t exposures = RequestCard8(client, 9);
    constexpr std::uint8_t Default = 2;
    if (blanking > Default) {
        client->errorValue = blanking;
        return BadValue;
    }
    if (exposures > Default) {
        client->errorValue = exposures;
        return BadValue;
    }
    if (timeout < -1) {
        client->errorValue = static_cast<XID>(timeout);
        return BadValue;
    }
    if (interval < -1) {
        client->errorValue = static_cast<XID>(interval);
        return BadValue;
    }
    ScreenSaverBlanking = blanking == Default ? defaultScreenSaverBlanking : blanking;
    ScreenSaverAllowExposures = exposures == Default ? StartupAllowExposures : exposures;
    ScreenSaverTime = timeout == -1 ? defaultScreenSaverTime : timeout * 1000;
    ScreenSaverInterval = interval == -1 ? defaultScreenSaverInterval : interval * 1000;
    return client->noClientException;
}

int ProcGetScreenSaver(ClientPtr client) {
    if (RequestLength(client) != 1) {
        return BadLength;
    }
    std::uint8_t reply[32];
    BeginReply(reply, client, 0);
    PutCard16(reply, 8, static_cast<std::uint16_t>(ScreenSaverTime / 1000));
    PutCard16(reply, 10, static_cast<std::uint16_t>(ScreenSaverInterval / 1000));
    PutCard8(reply, 12, static_cast<std::uint8_t>(ScreenSaverBlanking));
    PutCard8(reply, 13, static_cast<std::uint8_t>(ScreenSaverAllowExposures));
    WriteReplyToClient(client, sizeof reply, reply);
    return client->noClientException;
}

int ProcForceScreenSaver(ClientPtr client) {
    if (RequestLength(client) != 1) {
        return BadLength;
    }
    const std::uint8_t mode = RequestCard8(client, 1);
    if (mode != ScreenSaverReset && mode != ScreenSaverActive) {
        client->errorValue = mode;
        return BadValue;
    }
    SetScreenSaverState(ScreenSaverForcer, mode);
    return client->noClientException;
}

int ProcChangeHosts(ClientPtr client) {
    if (RequestLength(client) < 2) {
        return BadLength;
    }
    const std::uint16_t length = RequestCard16(client, 6);
    if (RequestLength(client) != 2u + (length + 3u) / 4) {
        return BadLength;
    }
    const std::uint8_t mode = RequestCard8(client, 1);
    const std::uint8_t family = RequestCard8(client, 4);
    const std::uint8_t *address = RequestBytes(client, 8);
    switch (mode) {
    case 0:
        return AddAllowedHost(client, family, length, address);
    case 1:
        return RemoveAllowedHost(client, family, length, address);
    default:
        client->errorValue = mode;
        return BadValue;
    }
}

int ProcListHosts(ClientPtr client) {
    if (RequestLength(client) != 1) {
        return BadLength;
    }
    std::uint8_t *data = nullptr;
    int count = 0;
    int length = 0;
    bool enabled = false;
    if (int result = ListAllowedHosts(&data, &count, &length, &enabled); result != Success) {
        return result;
    }
    std::uint8_t reply[32];
    BeginReply(reply, client, static_cast<std::uint32_t>(length / 4));
    PutCard8(reply, 1, enabled ? 1 : 0);
    PutCard16(reply, 8, static_cast<std::uint16_t>(count));
    WriteReplyToClient(client, sizeof reply, reply);
    if (length != 0) {
        WriteReplyData(client, length, data, SwapHostListWrite);
    }
    ServerFree(data);
    return client->noClientException;
}

int ProcSetAccessControl(ClientPtr client) {
    if (RequestLength(client) != 1) {
        return BadLength;
    }
    const std::uint8_t mode = RequestCard8(client, 1);
    if (mode > 1) {
        client->errorValue = mode;
        return BadValue;
    }
    return SetAccessControl(client, mode == 1);
}

int ProcSetCloseDownMode(ClientPtr client) {
    if (RequestLength(client) != 1) {
        return BadLength;
    }
    const std::uint8_t mode = RequestCard8(client, 1);
    if (mode != DestroyAll && mode != RetainPermanent && mode != RetainTemporary) {
        client->errorValue = mode;
        return BadValue;
    }
    client->closeDownMode = mode;
    return client->noClientException;
}

int ProcKillClient(ClientPtr client) {
    if (RequestLength(client) != 2) {
        return BadLength;
    }
    const XID id = RequestCard32(client, 4);
    if (id == 0) {
        // AllTemporary: the retained resources of every gone client in that mode.
        for (int i = 1; i < MAXCLIENTS; ++i) {
            ClientPtr other = clients[i];
            if (other != nullptr && other->clientGone && other->closeDownMode == RetainTemporary) {
                CloseDownClient(other);
            }
        }
        return Success;
    }
    ClientPtr victim = LookupClient(id, client);
    if (victim == nullptr) {
        client->errorValue = id;
        return BadValue;
    }
    const bool self = victim == client;
    CloseDownClient(victim);
    // The dispatch loop must not touch a client that killed itself.
    if (self || TimeToYield) {
        TimeToYield = 1;
        return Success;
    }
    return client->noClientException;
}
