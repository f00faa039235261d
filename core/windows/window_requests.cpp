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
#include "core/windows/window_hooks.h"
#include "core/windows/window_ops.h"
#include "os/access.h"
#include "os/alloc.h"
#include "os/connection.h"
#include "os/io.h"
#include "os/options.h"
#include "wire/xproto.h"

namespace {

// Exposures are allowed at every start; no option changes it.
constexpr int StartupAllowExposures = 1;

// The value list after the fixed part of Layout, count values long.
template <class Layout>
std::span<const std::uint32_t> ValueList(ClientPtr client, std::uint32_t count) {
    return {reinterpret_cast<const std::uint32_t *>(RequestData<Layout>(client)), count};
}

int Popcount(std::uint32_t mask) {
    return std::popcount(mask);
}

// A request that names a window and a value mask with its list of values: checks the length
// against the mask and the window, in the protocol's order, and returns what
// act(window, mask, values) returns, or the client's pending error.
template <class Layout, class Act> int OnWindowValues(ClientPtr client, Act act) {
    if (RequestLength(client) < 3) {
        return BadLength;
    }
    const auto request = RequestFields<Layout>(client);
    WindowRecord *window = LookupWindow(request.window, client);
    if (window == nullptr) {
        return BadWindow;
    }
    const std::uint32_t mask = request.value_mask;
    const auto count = static_cast<std::uint32_t>(Popcount(mask));
    if (RequestLength(client) != 3 + count) {
        return BadLength;
    }
    const int result = act(window, mask, ValueList<Layout>(client, count));
    return client->noClientException != 0 ? client->noClientException : result;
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
    const auto request = RequestFields<wire::xproto::CreateWindowRequest>(client);
    const XID id = request.wid;
    if (!ClientMayCreate(id, client)) {
        return BadIDChoice;
    }
    WindowRecord *parent = LookupWindow(request.parent, client);
    if (parent == nullptr) {
        return BadWindow;
    }
    const std::uint32_t mask = request.value_mask;
    if (RequestLength(client) != 8u + static_cast<std::uint32_t>(Popcount(mask))) {
        return BadLength;
    }
    const std::uint16_t width = request.width;
    const std::uint16_t height = request.height;
    if (width == 0 || height == 0) {
        client->errorValue = 0;
        return BadValue;
    }
    int error = Success;
    WindowRecord *window = CreateWindow(id, parent, request.x, request.y, width, height,
                                        request.border_width, request.class_, mask,
                                        ValueList<wire::xproto::CreateWindowRequest>(
                                            client, static_cast<std::uint32_t>(Popcount(mask))),
                                        request.depth, client, request.visual, &error);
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
    return OnWindowValues<wire::xproto::ChangeWindowAttributesRequest>(
        client,
        [client](WindowRecord *window, std::uint32_t mask, std::span<const std::uint32_t> values) {
            return ChangeWindowAttributes(window, mask, values, client);
        });
}

int ProcGetWindowAttributes(ClientPtr client) {
    return OnOneWindow<wire::xproto::GetWindowAttributesRequest>(
        client, [client](WindowRecord *window, const auto &) -> int {
            xGetWindowAttributesReply reply{};
            GetWindowAttributes(window, client, &reply);
            reply.type = 1;
            reply.sequenceNumber = static_cast<std::uint16_t>(client->sequence);
            reply.length = 3;
            WriteReplyToClient(client, sizeof reply, &reply);
            return client->noClientException;
        });
}

int ProcDestroyWindow(ClientPtr client) {
    return OnOneWindow<wire::xproto::DestroyWindowRequest>(
        client, [client](WindowRecord *window, const auto &request) -> int {
            if (window->parent != nullptr) {
                FreeResource(request.window, RT_NONE);
            }
            return client->noClientException;
        });
}

int ProcDestroySubwindows(ClientPtr client) {
    return OnOneWindow<wire::xproto::DestroySubwindowsRequest>(
        client, [client](WindowRecord *window, const auto &) -> int {
            DestroySubwindows(window, client);
            return client->noClientException;
        });
}

int ProcChangeSaveSet(ClientPtr client) {
    return OnOneWindow<wire::xproto::ChangeSaveSetRequest>(
        client, [client](WindowRecord *window, const auto &request) -> int {
            if (CLIENT_ID(window->drawable.id) == client->index) {
                return BadMatch;
            }
            const std::uint8_t mode = request.mode;
            if (mode != SetModeInsert && mode != SetModeDelete) {
                client->errorValue = mode;
                return BadValue;
            }
            const int result = AlterSaveSetForClient(client, window, mode);
            return client->noClientException != 0 ? client->noClientException : result;
        });
}

int ProcReparentWindow(ClientPtr client) {
    return OnOneWindow<wire::xproto::ReparentWindowRequest>(
        client, [client](WindowRecord *window, const auto &request) -> int {
            WindowRecord *parent = LookupWindow(request.parent, client);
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
            const int result = ReparentWindow(window, parent, request.x, request.y, client);
            return client->noClientException != 0 ? client->noClientException : result;
        });
}

int ProcMapWindow(ClientPtr client) {
    return OnOneWindow<wire::xproto::MapWindowRequest>(
        client, [client](WindowRecord *window, const auto &) -> int {
            if (LookAheadCancelMapUnmap(client, window)) {
                return Success;
            }
            (void)WMapWindow(window, client);
            return client->noClientException;
        });
}

int ProcMapSubwindows(ClientPtr client) {
    return OnOneWindow<wire::xproto::MapSubwindowsRequest>(
        client, [client](WindowRecord *window, const auto &) -> int {
            MapSubwindows(window, client);
            return client->noClientException;
        });
}

int ProcUnmapWindow(ClientPtr client) {
    return OnOneWindow<wire::xproto::UnmapWindowRequest>(
        client, [client](WindowRecord *window, const auto &) -> int {
            (void)UnmapWindow(window, false);
            return client->noClientException;
        });
}

int ProcUnmapSubwindows(ClientPtr client) {
    return OnOneWindow<wire::xproto::UnmapSubwindowsRequest>(
        client, [client](WindowRecord *window, const auto &) -> int {
            UnmapSubwindows(window);
            return client->noClientException;
        });
}

int ProcConfigureWindow(ClientPtr client) {
    return OnWindowValues<wire::xproto::ConfigureWindowRequest>(
        client,
        [client](WindowRecord *window, std::uint32_t mask, std::span<const std::uint32_t> values) {
            // Moves and resizes queued behind this one fold into it: one configure, one set of
            // events.
            std::uint32_t merged[5];
            if ((mask & ~0x1Fu) == 0) {
                std::copy(values.begin(), values.end(), merged);
                std::uint32_t mergedMask = mask;
                LookAheadMergeConfigures(client, window->drawable.id, &mergedMask, merged);
                return ConfigureWindow(window, mergedMask,
                                       std::span<const std::uint32_t>(
                                           merged, static_cast<std::size_t>(Popcount(mergedMask))),
                                       client);
            }
            return ConfigureWindow(window, mask, values, client);
        });
}

int ProcCirculateWindow(ClientPtr client) {
    return OnFixedRequest<wire::xproto::CirculateWindowRequest>(
        client, [client](const auto &request) -> int {
            const std::uint8_t direction = request.direction;
            if (direction != RaiseLowest && direction != LowerHighest) {
                client->errorValue = direction;
                return BadValue;
            }
            WindowRecord *window = LookupWindow(request.window, client);
            if (window == nullptr) {
                return BadWindow;
            }
            CirculateWindow(window, direction, client);
            return client->noClientException;
        });
}

int GetGeometry(ClientPtr client, void *reply) {
    const auto request = RequestFields<wire::xproto::GetGeometryRequest>(client);
    const XID id = request.drawable;
    auto *drawable = static_cast<DrawableHeader *>(LookupIDByClass(id, RC_DRAWABLE));
    if (drawable == nullptr) {
        client->errorValue = id;
        return BadDrawable;
    }
    wire::xproto::GetGeometryReply fields;
    StartReply(fields, client, 0);
    fields.depth = drawable->depth;
    fields.root = RootOf(drawable)->drawable.id;
    fields.width = drawable->width;
    fields.height = drawable->height;
    if (drawable->type == UNDRAWABLE_WINDOW ||
        (drawable->type == DRAWABLE_WINDOW && drawable->id == id)) {
        auto *window = reinterpret_cast<WindowRecord *>(drawable);
        fields.x = static_cast<std::int16_t>(window->origin.x - window->borderWidth);
        fields.y = static_cast<std::int16_t>(window->origin.y - window->borderWidth);
        fields.border_width = window->borderWidth;
    }
    fields.Write(reply);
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
    return OnOneWindow<wire::xproto::QueryTreeRequest>(
        client, [client](WindowRecord *window, const auto &) -> int {
            WindowRecord *saver = ScreenSaverChild(window);
            int count = 0;
            for (WindowRecord *child = window->firstChild; child != nullptr;
                 child = child->nextSib) {
                count += child != saver ? 1 : 0;
            }
            XID *children = nullptr;
            if (count != 0) {
                children = static_cast<XID *>(ServerAlloc(static_cast<long>(sizeof(XID)) * count));
                if (children == nullptr) {
                    return BadAlloc;
                }
                int i = 0;
                for (WindowRecord *child = window->lastChild; child != nullptr;
                     child = child->prevSib) {
                    if (child != saver) {
                        children[i++] = child->drawable.id;
                    }
                }
            }
            wire::xproto::QueryTreeReply reply;
            StartReply(reply, client, static_cast<std::uint32_t>(count));
            reply.root = RootOf(&window->drawable)->drawable.id;
            reply.parent = window->parent != nullptr ? window->parent->drawable.id : 0;
            reply.children_len = static_cast<std::uint16_t>(count);
            WriteReplyToClient(client, sizeof reply, &reply);
            if (count != 0) {
                WriteReplyData(client, count * 4, children, Swap32Write);
                ServerFree(children);
            }
            return client->noClientException;
        });
}

int ProcTranslateCoordinates(ClientPtr client) {
    return OnFixedRequest<wire::xproto::TranslateCoordinatesRequest>(
        client, [client](const auto &request) -> int {
            WindowRecord *source = LookupWindow(request.src_window, client);
            if (source == nullptr) {
                return BadWindow;
            }
            WindowRecord *destination = LookupWindow(request.dst_window, client);
            if (destination == nullptr) {
                return BadWindow;
            }
            wire::xproto::TranslateCoordinatesReply reply;
            StartReply(reply, client, 0);
            if (source->drawable.screen == destination->drawable.screen) {
                const int x = request.src_x + source->drawable.x;
                const int y = request.src_y + source->drawable.y;
                XID child = 0;
                for (WindowRecord *w = destination->firstChild; w != nullptr; w = w->nextSib) {
                    if (w->mapped && OutsideHolds(w, x, y)) {
                        child = w->drawable.id;
                        break;
                    }
                }
                reply.same_screen = 1;
                reply.child = child;
                reply.dst_x = static_cast<std::int16_t>(x - destination->drawable.x);
                reply.dst_y = static_cast<std::int16_t>(y - destination->drawable.y);
            }
            WriteReplyToClient(client, sizeof reply, &reply);
            return client->noClientException;
        });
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
    ReleaseServerGrab(client);
    return client->noClientException;
}

int ProcSetScreenSaver(ClientPtr client) {
    if (RequestLength(client) != 3) {
        return BadLength;
    }
    const auto request = RequestFields<wire::xproto::SetScreenSaverRequest>(client);
    const std::int16_t timeout = request.timeout;
    const std::int16_t interval = request.interval;
    const std::uint8_t blanking = request.prefer_blanking;
    const std::uint8_t exposures = request.allow_exposures;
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
    wire::xproto::GetScreenSaverReply reply;
    StartReply(reply, client, 0);
    reply.timeout = static_cast<std::uint16_t>(ScreenSaverTime / 1000);
    reply.interval = static_cast<std::uint16_t>(ScreenSaverInterval / 1000);
    reply.prefer_blanking = static_cast<std::uint8_t>(ScreenSaverBlanking);
    reply.allow_exposures = static_cast<std::uint8_t>(ScreenSaverAllowExposures);
    WriteReplyToClient(client, sizeof reply, &reply);
    return client->noClientException;
}

int ProcForceScreenSaver(ClientPtr client) {
    return OnFixedRequest<wire::xproto::ForceScreenSaverRequest>(
        client, [client](const auto &request) -> int {
            const std::uint8_t mode = request.mode;
            if (mode != ScreenSaverReset && mode != ScreenSaverActive) {
                client->errorValue = mode;
                return BadValue;
            }
            SetScreenSaverState(ScreenSaverForcer, mode);
            return client->noClientException;
        });
}

int ProcChangeHosts(ClientPtr client) {
    if (RequestLength(client) < 2) {
        return BadLength;
    }
    const auto request = RequestFields<wire::xproto::ChangeHostsRequest>(client);
    const std::uint16_t length = request.address_len;
    if (RequestLength(client) != 2u + (length + 3u) / 4) {
        return BadLength;
    }
    const std::uint8_t mode = request.mode;
    const std::uint8_t family = request.family;
    const std::uint8_t *address = RequestData<wire::xproto::ChangeHostsRequest>(client);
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
    wire::xproto::ListHostsReply reply;
    StartReply(reply, client, static_cast<std::uint32_t>(length / 4));
    reply.mode = enabled ? 1 : 0;
    reply.hosts_len = static_cast<std::uint16_t>(count);
    WriteReplyToClient(client, sizeof reply, &reply);
    if (length != 0) {
        WriteReplyData(client, length, data, SwapHostListWrite);
    }
    ServerFree(data);
    return client->noClientException;
}

int ProcSetAccessControl(ClientPtr client) {
    return OnFixedRequest<wire::xproto::SetAccessControlRequest>(
        client, [client](const auto &request) -> int {
            const std::uint8_t mode = request.mode;
            if (mode > 1) {
                client->errorValue = mode;
                return BadValue;
            }
            return SetAccessControl(client, mode == 1);
        });
}

int ProcSetCloseDownMode(ClientPtr client) {
    return OnFixedRequest<wire::xproto::SetCloseDownModeRequest>(
        client, [client](const auto &request) -> int {
            const std::uint8_t mode = request.mode;
            if (mode != DestroyAll && mode != RetainPermanent && mode != RetainTemporary) {
                client->errorValue = mode;
                return BadValue;
            }
            client->closeDownMode = mode;
            return client->noClientException;
        });
}

int ProcKillClient(ClientPtr client) {
    return OnFixedRequest<wire::xproto::KillClientRequest>(
        client, [client](const auto &request) -> int {
            const XID id = request.resource;
            if (id == 0) {
                // AllTemporary: the retained resources of every gone client in that mode.
                for (int i = 1; i < MAXCLIENTS; ++i) {
                    ClientPtr other = clients[i];
                    if (other != nullptr && other->clientGone &&
                        other->closeDownMode == RetainTemporary) {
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
        });
}
