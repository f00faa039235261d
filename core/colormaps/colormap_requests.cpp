// The colormap and colour requests: each checks its length and fields in the protocol's
// order, looks the colormap up (BadColor), then hands the work to the colormap code.
#include "core/colormaps/colormap_requests.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/colormaps/color_alloc.h"
#include "core/colormaps/colormap.h"
#include "core/colormaps/colormap_ops.h"
#include "core/gc/gc.h"
#include "core/lbx_hooks.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/reply_swap.h"
#include "core/protocol/request_codes.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "core/windows/window.h"
#include "os/color_db.h"
#include "wire/xproto.h"

namespace {

// The colormap with the id, or null with the id as error value (BadColor).
ColormapRecord *LookupColormap(XID id, ClientPtr client) {
    auto *colormap = static_cast<ColormapRecord *>(LookupIDByType(id, RT_COLORMAP));
    if (colormap == nullptr) {
        client->errorValue = id;
    }
    return colormap;
}

// Whether the request is exactly words + (the name's bytes, padded) long.
bool NamedLengthMatches(ClientPtr client, std::uint32_t words, std::uint32_t nameBytes) {
    return RequestLength(client) == words + (static_cast<std::uint64_t>(nameBytes) + 3) / 4;
}

bool StallForProxy(ClientPtr client, XID colormap, int request) {
    return lbxCoreHooks.stallIfColormapGrabbed(client, colormap, request);
}

// A request exactly `words` long on the colormap its cmap field names: checks the length and
// the colormap (BadColor), in the protocol's order, and returns what act(colormap, request)
// returns.
template <class Layout, class Act> int OnColormap(ClientPtr client, std::uint32_t words, Act act) {
    if (RequestLength(client) != words) {
        return BadLength;
    }
    const auto request = RequestFields<Layout>(client);
    ColormapRecord *colormap = LookupColormap(request.cmap, client);
    if (colormap == nullptr) {
        return BadColor;
    }
    return act(colormap, request);
}

// An allocation request exactly `words` long on the colormap its cmap field names: OnColormap,
// then held back (Success, nothing done) while a proxy has the colormap grabbed.
template <class Layout, class Act>
int AllocOnColormap(ClientPtr client, std::uint32_t words, int major, Act act) {
    return OnColormap<Layout>(client, words,
                              [&](ColormapRecord *colormap, const auto &request) -> int {
                                  if (StallForProxy(client, request.cmap, major)) {
                                      return Success;
                                  }
                                  return act(colormap, request);
                              });
}

// No proxy hold to wait for (OnNamedColour).
constexpr int NoProxyStall = 0;

// A request of `words` fixed words followed by a colour name: checks the length, the colormap
// (BadColor) and the name (BadName), in the protocol's order, and returns what
// act(colormap, request, exact) returns with the name's exact red, green and blue. With a
// stallMajor, a proxy's grab of the colormap holds the request back before the name is read.
template <class Layout, class Act>
int OnNamedColour(ClientPtr client, std::uint32_t words, int stallMajor, Act act) {
    if (RequestLength(client) < words) {
        return BadLength;
    }
    const auto request = RequestFields<Layout>(client);
    const std::uint16_t nameBytes = request.name_len;
    if (!NamedLengthMatches(client, words, nameBytes)) {
        return BadLength;
    }
    ColormapRecord *colormap = LookupColormap(request.cmap, client);
    if (colormap == nullptr) {
        return BadColor;
    }
    if (stallMajor != NoProxyStall && StallForProxy(client, request.cmap, stallMajor)) {
        return Success;
    }
    std::uint16_t exact[3];
    if (!LookupNamedColour(colormap->screen,
                           reinterpret_cast<const char *>(RequestData<Layout>(client)), nameBytes,
                           &exact[0], &exact[1], &exact[2])) {
        return BadName;
    }
    return act(colormap, request, exact);
}

// The checks AllocColorCells and AllocColorPlanes make of their counts: at least one colour,
// and contiguous a boolean (BadValue).
int CheckCellCounts(ClientPtr client, int colors, int contiguous) {
    if (colors == 0) {
        client->errorValue = 0;
        return BadValue;
    }
    if (contiguous != 0 && contiguous != 1) {
        client->errorValue = static_cast<XID>(contiguous);
        return BadValue;
    }
    return Success;
}

int ReturnStatus(ClientPtr client, int result) {
    if (result != Success) {
        client->errorValue = serverErrorValue;
        return result;
    }
    return client->noClientException;
}

// The named colour's exact values and those the colormap shows, as AllocNamedColor's and
// LookupColor's replies carry them.
template <typename Reply>
void SetExactAndVisual(Reply &reply, const std::uint16_t *exact, const std::uint16_t *shown) {
    reply.exact_red = exact[0];
    reply.exact_green = exact[1];
    reply.exact_blue = exact[2];
    reply.visual_red = shown[0];
    reply.visual_green = shown[1];
    reply.visual_blue = shown[2];
}

} // namespace

int ProcCreateColormap(ClientPtr client) {
    return OnFixedRequest<wire::xproto::CreateColormapRequest>(
        client, [client](const auto &request) -> int {
            const int alloc = request.alloc;
            const XID id = request.mid;
            const XID windowId = request.window;
            const VisualID visualId = request.visual;
            if (alloc != AllocNone && alloc != AllocAll) {
                client->errorValue = static_cast<XID>(alloc);
                return BadValue;
            }
            if (!ClientMayCreate(id, client)) {
                return BadIDChoice;
            }
            WindowRecord *window = LookupWindow(windowId, client);
            if (window == nullptr) {
                return BadWindow;
            }
            ScreenRec *screen = window->drawable.screen;
            for (int i = 0; i < screen->numVisuals; ++i) {
                if (screen->visuals[i].vid == visualId) {
                    ColormapRecord *colormap = nullptr;
                    return CreateColormap(id, screen, &screen->visuals[i], &colormap, alloc,
                                          client->index);
                }
            }
            // A visual the window's screen does not have does not match the window.
            client->errorValue = visualId;
            return BadMatch;
        });
}

int ProcFreeColormap(ClientPtr client) {
    return OnColormap<wire::xproto::FreeColormapRequest>(
        client, 2, [client](ColormapRecord *colormap, const auto &request) -> int {
            if ((colormap->flags & IsDefault) == 0) {
                FreeResource(request.cmap, RT_NONE);
            }
            return client->noClientException;
        });
}

int ProcCopyColormapAndFree(ClientPtr client) {
    return OnFixedRequest<wire::xproto::CopyColormapAndFreeRequest>(
        client, [client](const auto &request) -> int {
            const XID id = request.mid;
            if (!ClientMayCreate(id, client)) {
                return BadIDChoice;
            }
            ColormapRecord *source = LookupColormap(request.src_cmap, client);
            if (source == nullptr) {
                return BadColor;
            }
            return CopyColormapAndFree(id, source, client->index);
        });
}

int ProcInstallColormap(ClientPtr client) {
    return OnColormap<wire::xproto::InstallColormapRequest>(
        client, 2, [client](ColormapRecord *colormap, const auto &) -> int {
            colormap->screen->InstallColormap(colormap);
            return client->noClientException;
        });
}

int ProcUninstallColormap(ClientPtr client) {
    return OnColormap<wire::xproto::UninstallColormapRequest>(
        client, 2, [client](ColormapRecord *colormap, const auto &) -> int {
            if (colormap->id != colormap->screen->defaultColormap) {
                colormap->screen->UninstallColormap(colormap);
            }
            return client->noClientException;
        });
}

int ProcListInstalledColormaps(ClientPtr client) {
    return OnOneWindow<wire::xproto::ListInstalledColormapsRequest>(
        client, [client](WindowRecord *window, const auto &) -> int {
            ScreenRec *screen = window->drawable.screen;
            std::vector<XID> ids(
                static_cast<std::size_t>(std::max<int>(screen->maxInstalledCmaps, 0)));
            int count = ids.empty() ? 0 : screen->ListInstalledColormaps(screen, ids.data());
            count = std::clamp(count, 0, static_cast<int>(ids.size()));
            wire::xproto::ListInstalledColormapsReply reply;
            StartReply(reply, client, static_cast<std::uint32_t>(count));
            reply.cmaps_len = static_cast<std::uint16_t>(count);
            WriteReplyToClient(client, sizeof reply, &reply);
            if (count != 0) {
                WriteReplyData(client, count * 4, ids.data(), Swap32Write);
            }
            return client->noClientException;
        });
}

int ProcAllocColor(ClientPtr client) {
    return AllocOnColormap<wire::xproto::AllocColorRequest>(
        client, 4, X_AllocColor, [client](ColormapRecord *colormap, const auto &request) -> int {
            std::uint16_t red = request.red;
            std::uint16_t green = request.green;
            std::uint16_t blue = request.blue;
            Pixel pixel = 0;
            if (int result = AllocColor(colormap, &red, &green, &blue, &pixel, client->index);
                result != Success) {
                return result;
            }
            wire::xproto::AllocColorReply reply;
            StartReply(reply, client, 0);
            reply.red = red;
            reply.green = green;
            reply.blue = blue;
            reply.pixel = pixel;
            WriteReplyToClient(client, sizeof reply, &reply);
            return client->noClientException;
        });
}

int ProcAllocNamedColor(ClientPtr client) {
    return OnNamedColour<wire::xproto::AllocNamedColorRequest>(
        client, 3, X_AllocNamedColor,
        [client](ColormapRecord *colormap, const auto &, const std::uint16_t *exact) -> int {
            std::uint16_t shown[3] = {exact[0], exact[1], exact[2]};
            Pixel pixel = 0;
            if (int result =
                    AllocColor(colormap, &shown[0], &shown[1], &shown[2], &pixel, client->index);
                result != Success) {
                return result;
            }
            wire::xproto::AllocNamedColorReply reply;
            StartReply(reply, client, 0);
            reply.pixel = pixel;
            SetExactAndVisual(reply, exact, shown);
            WriteReplyToClient(client, sizeof reply, &reply);
            return client->noClientException;
        });
}

int ProcAllocColorCells(ClientPtr client) {
    return AllocOnColormap<wire::xproto::AllocColorCellsRequest>(
        client, 3, X_AllocColorCells,
        [client](ColormapRecord *colormap, const auto &request) -> int {
            const int contiguous = request.contiguous;
            const int colors = request.colors;
            const int planes = request.planes;
            if (int result = CheckCellCounts(client, colors, contiguous); result != Success) {
                return result;
            }
            std::vector<Pixel> words(static_cast<std::size_t>(colors) +
                                     static_cast<std::size_t>(planes));
            if (int result = AllocColorCells(client->index, colormap, colors, planes,
                                             contiguous != 0, words.data(), words.data() + colors);
                result != Success) {
                return result;
            }
            wire::xproto::AllocColorCellsReply reply;
            StartReply(reply, client, static_cast<std::uint32_t>(words.size()));
            reply.pixels_len = static_cast<std::uint16_t>(colors);
            reply.masks_len = static_cast<std::uint16_t>(planes);
            WriteReplyToClient(client, sizeof reply, &reply);
            WriteReplyData(client, static_cast<int>(words.size() * 4), words.data(), Swap32Write);
            return client->noClientException;
        });
}

int ProcAllocColorPlanes(ClientPtr client) {
    return AllocOnColormap<wire::xproto::AllocColorPlanesRequest>(
        client, 4, X_AllocColorPlanes,
        [client](ColormapRecord *colormap, const auto &request) -> int {
            const int contiguous = request.contiguous;
            const int colors = request.colors;
            if (int result = CheckCellCounts(client, colors, contiguous); result != Success) {
                return result;
            }
            std::vector<Pixel> pixels(static_cast<std::size_t>(colors));
            Pixel masks[3] = {};
            if (int result = AllocColorPlanes(client->index, colormap, colors, request.reds,
                                              request.greens, request.blues, contiguous != 0,
                                              pixels.data(), &masks[0], &masks[1], &masks[2]);
                result != Success) {
                return result;
            }
            wire::xproto::AllocColorPlanesReply reply;
            StartReply(reply, client, static_cast<std::uint32_t>(colors));
            reply.pixels_len = static_cast<std::uint16_t>(colors);
            reply.red_mask = masks[0];
            reply.green_mask = masks[1];
            reply.blue_mask = masks[2];
            WriteReplyToClient(client, sizeof reply, &reply);
            WriteReplyData(client, colors * 4, pixels.data(), Swap32Write);
            return client->noClientException;
        });
}

int ProcFreeColors(ClientPtr client) {
    if (RequestLength(client) < 3) {
        return BadLength;
    }
    const auto request = RequestFields<wire::xproto::FreeColorsRequest>(client);
    ColormapRecord *colormap = LookupColormap(request.cmap, client);
    if (colormap == nullptr) {
        return BadColor;
    }
    if ((colormap->flags & AllAllocated) != 0) {
        return BadAccess;
    }
    const Pixel mask = request.plane_mask;
    const std::size_t count = RequestLength(client) - 3;
    std::vector<Pixel> pixels(count);
    for (std::size_t i = 0; i < count; ++i) {
        pixels[i] = RequestListItem<wire::xproto::FreeColorsRequest, std::uint32_t>(client, i);
    }
    return ReturnStatus(
        client, FreeColors(colormap, client->index, static_cast<int>(count), pixels.data(), mask));
}

int ProcStoreColors(ClientPtr client) {
    if (RequestLength(client) < 2) {
        return BadLength;
    }
    const auto request = RequestFields<wire::xproto::StoreColorsRequest>(client);
    ColormapRecord *colormap = LookupColormap(request.cmap, client);
    if (colormap == nullptr) {
        return BadColor;
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(RequestLength(client)) * 4 - 8;
    if (bytes % 12 != 0) {
        return BadLength;
    }
    const std::size_t count = bytes / 12;
    std::vector<ColorItem> items(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto item =
            RequestListItem<wire::xproto::StoreColorsRequest, wire::xproto::COLORITEM>(client, i);
        items[i] = {item.pixel, item.red, item.green, item.blue, item.flags, 0};
    }
    return ReturnStatus(client, StoreColors(colormap, static_cast<int>(count), items.data()));
}

int ProcStoreNamedColor(ClientPtr client) {
    return OnNamedColour<wire::xproto::StoreNamedColorRequest>(
        client, 4, NoProxyStall,
        [client](ColormapRecord *colormap, const auto &request, const std::uint16_t *exact) {
            ColorItem item{request.pixel, exact[0], exact[1], exact[2], request.flags, 0};
            return ReturnStatus(client, StoreColors(colormap, 1, &item));
        });
}

int ProcQueryColors(ClientPtr client) {
    if (RequestLength(client) < 2) {
        return BadLength;
    }
    const auto request = RequestFields<wire::xproto::QueryColorsRequest>(client);
    ColormapRecord *colormap = LookupColormap(request.cmap, client);
    if (colormap == nullptr) {
        return BadColor;
    }
    const std::size_t count = RequestLength(client) - 2;
    std::vector<Pixel> pixels(count);
    for (std::size_t i = 0; i < count; ++i) {
        pixels[i] = RequestListItem<wire::xproto::QueryColorsRequest, std::uint32_t>(client, i);
    }
    std::vector<ColorRGB> colours(count);
    if (int result = QueryColors(colormap, static_cast<int>(count), pixels.data(), colours.data());
        result != Success) {
        client->errorValue = serverErrorValue;
        return result;
    }
    wire::xproto::QueryColorsReply reply;
    StartReply(reply, client, static_cast<std::uint32_t>(count * 2));
    reply.colors_len = static_cast<std::uint16_t>(count);
    WriteReplyToClient(client, sizeof reply, &reply);
    if (count != 0) {
        static_assert(sizeof(ColorRGB) == 8);
        WriteReplyData(client, static_cast<int>(count * sizeof(ColorRGB)), colours.data(),
                       CopySwap16Write);
    }
    return client->noClientException;
}

int ProcLookupColor(ClientPtr client) {
    return OnNamedColour<wire::xproto::LookupColorRequest>(
        client, 3, NoProxyStall,
        [client](ColormapRecord *colormap, const auto &, const std::uint16_t *exact) -> int {
            std::uint16_t shown[3] = {exact[0], exact[1], exact[2]};
            colormap->screen->ResolveColor(&shown[0], &shown[1], &shown[2], colormap->visual);
            wire::xproto::LookupColorReply reply;
            StartReply(reply, client, 0);
            SetExactAndVisual(reply, exact, shown);
            WriteReplyToClient(client, sizeof reply, &reply);
            return client->noClientException;
        });
}
