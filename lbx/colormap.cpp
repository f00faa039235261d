// The low-bandwidth extension's colormap grabs.
#include "lbx/colormap.h"

#include <algorithm>
#include <vector>

#include "core/colormaps/color_alloc.h"
#include "core/colormaps/colormap.h"
#include "core/colormaps/colormap_ops.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/x_errors.h"
#include "core/resources/privates.h"
#include "core/resources/resource.h"
#include "core/screen.h"
#include "lbx/property.h"
#include "lbx/protocol.h"
#include "lbx/proxy.h"
#include "lbx/tags.h"
#include "os/alloc.h"
#include "os/connection.h"
#include "os/io.h"

using namespace lbx_protocol;

namespace {

constexpr std::uint8_t GrabFree = 0;
constexpr std::uint8_t Grabbed = 1;
constexpr std::uint8_t ReleaseAsked = 2;

// A client held until the grab ends; its id is a resource owned by the client.
struct LbxStalled {
    XID id;
    ClientPtr client;
    bool suspended;
    LbxStalled *next;
};

struct LbxColormapPriv {
    std::uint8_t grabState;
    bool smartGrab;
    LbxProxy *grabber;
    std::uint32_t lastProxySerial; // of the proxy that released with a smart release
    LbxStalled *waiting;
    ColormapRecord *nextGrabbed; // in the grabbing proxy's list
};

// The screen's own colormap procedures, saved when they are wrapped.
struct LbxScreenPriv {
    ColormapProc createColormap;
    DestroyColormapProc destroyColormap;
};

ResourceType LbxCmapWaiterType = 0;
int lbxScreenPrivateIndex = -1;
int lbxColormapPrivateIndex = -1;
LbxScreenPriv screenPrivs[MAXSCREENS];

// The freed pixels being collected into a run.
std::int64_t freedFirst = -1;
std::int64_t freedLast = -1;

LbxColormapPriv *PrivOf(const ColormapRecord *colormap) {
    if (colormap == nullptr || lbxColormapPrivateIndex < 0 || colormap->devPrivates == nullptr) {
        return nullptr;
    }
    return static_cast<LbxColormapPriv *>(colormap->devPrivates[lbxColormapPrivateIndex]);
}

LbxScreenPriv *ScreenPrivOf(ScreenRec *screen) {
    return static_cast<LbxScreenPriv *>(screen->devPrivates[lbxScreenPrivateIndex]);
}

int LbxFreeCmapWaiter(void *value, XID id) {
    auto *priv = static_cast<LbxColormapPriv *>(value);
    for (LbxStalled **link = &priv->waiting; *link != nullptr; link = &(*link)->next) {
        LbxStalled *stalled = *link;
        if (stalled->id != id) {
            continue;
        }
        *link = stalled->next;
        if (stalled->suspended && !stalled->client->clientGone) {
            ResumeClient(stalled->client);
        }
        ServerFree(stalled);
        break;
    }
    return Success;
}

bool LbxInitCmapPrivate(ColormapRecord *, int) {
    return true;
}

bool LbxWrapCreateColormap(ColormapRecord *colormap) {
    ScreenRec *screen = colormap->screen;
    LbxScreenPriv *saved = ScreenPrivOf(screen);
    if (colormap->devPrivates != nullptr) {
        colormap->devPrivates[lbxColormapPrivateIndex] = nullptr;
    }
    screen->ScreenCreateColormap = saved->createColormap;
    const bool result = screen->ScreenCreateColormap(colormap);
    screen->ScreenCreateColormap = LbxWrapCreateColormap;
    return result;
}

void LbxWrapDestroyColormap(ColormapRecord *colormap) {
    ScreenRec *screen = colormap->screen;
    LbxScreenPriv *saved = ScreenPrivOf(screen);
    LbxEndCmapGrab(colormap, false);
    screen->DestroyColormap = saved->destroyColormap;
    screen->DestroyColormap(colormap);
    screen->DestroyColormap = LbxWrapDestroyColormap;
    if (LbxColormapPriv *priv = PrivOf(colormap); priv != nullptr) {
        ServerFree(priv);
        colormap->devPrivates[lbxColormapPrivateIndex] = nullptr;
    }
}

void SendLinkEvent(LbxProxy *proxy, void *event, std::uint32_t *extra, int extraCount) {
    ClientPtr link = proxy != nullptr ? LbxLinkClient(proxy) : nullptr;
    if (link == nullptr || link->clientGone) {
        return;
    }
    // LbxSendLinkEvent swaps the sequence number and the first field; the others here.
    if (link->swapped) {
        for (int i = 0; i < extraCount; ++i) {
            extra[i] = ByteSwap32(extra[i]);
        }
    }
    LbxSendLinkEvent(proxy, event);
}

void SendReleaseEvent(ColormapRecord *colormap, LbxProxy *proxy) {
    ClientPtr link = LbxLinkClient(proxy);
    if (link == nullptr) {
        return;
    }
    xLbxReleaseCmapEvent event{};
    event.type = static_cast<std::uint8_t>(LbxEventCode);
    event.lbxType = LbxReleaseCmapEvent;
    event.sequenceNumber = static_cast<std::uint16_t>(link->sequence);
    event.colormap = colormap->id;
    SendLinkEvent(proxy, &event, nullptr, 0);
}

void SendFreedRun(ColormapRecord *colormap) {
    LbxColormapPriv *priv = PrivOf(colormap);
    if (priv == nullptr || priv->grabber == nullptr || freedFirst < 0) {
        return;
    }
    ClientPtr link = LbxLinkClient(priv->grabber);
    if (link == nullptr) {
        return;
    }
    xLbxFreeCellsEvent event{};
    event.type = static_cast<std::uint8_t>(LbxEventCode);
    event.lbxType = LbxFreeCellsEvent;
    event.sequenceNumber = static_cast<std::uint16_t>(link->sequence);
    event.colormap = colormap->id;
    event.pixelStart = static_cast<std::uint32_t>(freedFirst);
    event.pixelEnd = static_cast<std::uint32_t>(freedLast);
    SendLinkEvent(priv->grabber, &event, &event.pixelStart, 2);
}

LbxColormapPriv *MakePriv(ColormapRecord *colormap) {
    if (LbxColormapPriv *priv = PrivOf(colormap); priv != nullptr) {
        return priv;
    }
    if (lbxColormapPrivateIndex < 0 || colormap->devPrivates == nullptr) {
        return nullptr;
    }
    auto *priv = static_cast<LbxColormapPriv *>(ServerAllocZeroed(sizeof(LbxColormapPriv)));
    if (priv != nullptr) {
        colormap->devPrivates[lbxColormapPrivateIndex] = priv;
    }
    return priv;
}

// Holds the client's current request until the grab ends: false when it cannot be recorded.
bool StallClient(ClientPtr client, LbxColormapPriv *priv, bool counted) {
    if (LbxCmapWaiterType == 0) {
        return false;
    }
    auto *stalled = static_cast<LbxStalled *>(ServerAllocZeroed(sizeof(LbxStalled)));
    if (stalled == nullptr) {
        return false;
    }
    stalled->id = FakeClientID(client->index);
    stalled->client = client;
    stalled->next = priv->waiting;
    priv->waiting = stalled;
    // A failed AddResource unlinks and frees the entry through LbxFreeCmapWaiter.
    if (!AddResource(stalled->id, LbxCmapWaiterType, priv)) {
        return false;
    }
    if (client->swapped) {
        LbxSwapRequestBack(client);
    }
    RewindCurrentRequest(client);
    if (counted) {
        --client->sequence;
    }
    stalled->suspended = true;
    SuspendClient(client);
    return true;
}

// The cell lists of the LbxGrabCmap reply.
class CellEncoder {
  public:
    CellEncoder(bool twoBytePixels, int bitsPerRGB)
        : twoBytePixels_(twoBytePixels), bitsPerRGB_(bitsPerRGB) {}

    // One channel's cells (or all cells of a one-table colormap).
    void Encode(const ColorEntry *cells, int count, bool dynamic,
                const std::vector<std::vector<std::uint16_t>> &values) {
        Kind last = Kind::None;
        std::size_t entry = 0; // where the last entry starts
        for (int i = 0; i < count; ++i) {
            const std::int16_t refcnt = cells[i].refcnt;
            if (refcnt == 0 || refcnt == AllocatedTemporary) {
                last = Kind::None;
                continue;
            }
            if (dynamic && refcnt == AllocatedWritable) {
                if (last == Kind::PrivateSingle) {
                    out_[entry] = LBX_PIXEL_RANGE_PRIVATE;
                    PutPixel(i);
                    last = Kind::PrivateRange;
                } else if (last == Kind::PrivateRange) {
                    SetRangeEnd(entry, i);
                } else {
                    entry = out_.size();
                    out_.push_back(LBX_PIXEL_PRIVATE);
                    PutPixel(i);
                    last = Kind::PrivateSingle;
                }
                continue;
            }
            if (last == Kind::SharedSingle) {
                // The end pixel goes before the first cell's values.
                out_[entry] = LBX_PIXEL_RANGE_SHARED;
                const std::size_t at = entry + 1 + PixelBytes();
                std::vector<std::uint8_t> end;
                AppendPixel(&end, i);
                out_.insert(out_.begin() + static_cast<std::ptrdiff_t>(at), end.begin(), end.end());
                last = Kind::SharedRange;
            } else if (last == Kind::SharedRange) {
                SetRangeEnd(entry, i);
            } else {
                entry = out_.size();
                out_.push_back(LBX_PIXEL_SHARED);
                PutPixel(i);
                last = Kind::SharedSingle;
            }
            for (const std::vector<std::uint16_t> &channel : values) {
                PutValue(channel[static_cast<std::size_t>(i)]);
            }
        }
    }

    void Separate() { out_.push_back(LBX_NEXT_CHANNEL); }
    void End() { out_.push_back(LBX_LIST_END); }
    std::vector<std::uint8_t> &Bytes() { return out_; }

  private:
    enum class Kind { None, PrivateSingle, PrivateRange, SharedSingle, SharedRange };

    std::size_t PixelBytes() const { return twoBytePixels_ ? 2 : 1; }
    void AppendPixel(std::vector<std::uint8_t> *to, int pixel) const {
        if (twoBytePixels_) {
            to->push_back(static_cast<std::uint8_t>(pixel >> 8));
        }
        to->push_back(static_cast<std::uint8_t>(pixel));
    }
    void PutPixel(int pixel) { AppendPixel(&out_, pixel); }
    void SetRangeEnd(std::size_t entry, int pixel) {
        std::size_t at = entry + 1 + PixelBytes();
        if (twoBytePixels_) {
            out_[at++] = static_cast<std::uint8_t>(pixel >> 8);
        }
        out_[at] = static_cast<std::uint8_t>(pixel);
    }
    void PutValue(std::uint16_t value) {
        if (bitsPerRGB_ <= 8) {
            out_.push_back(static_cast<std::uint8_t>(value >> (16 - bitsPerRGB_)));
        } else {
            out_.push_back(static_cast<std::uint8_t>(value >> 8));
            out_.push_back(static_cast<std::uint8_t>(value));
        }
    }

    bool twoBytePixels_;
    int bitsPerRGB_;
    std::vector<std::uint8_t> out_;
};

void SendGrabReply(ClientPtr client, ColormapRecord *colormap, bool smart, bool grabbed) {
    xLbxGrabCmapReply reply{};
    reply.type = 1;
    reply.sequenceNumber = static_cast<std::uint16_t>(client->sequence);
    if (smart) {
        reply.flags = LBX_SMART_GRAB;
        LbxWriteTagReply(client, &reply, nullptr, 0);
        return;
    }
    const Visual *visual = colormap->visual;
    const int bits = std::clamp<int>(visual->bitsPerRGBValue, 1, 16);
    const bool twoBytePixels = visual->ColormapEntries > 256;
    const bool decomposed = IsDecomposedClass(colormap->colormapClass);
    const bool dynamic = (colormap->colormapClass & 1) != 0;
    reply.flags = static_cast<std::uint8_t>((bits - 1) & LBX_RGB_BITS_MASK);
    if (twoBytePixels) {
        reply.flags |= LBX_2BYTE_PIXELS;
    }
    if (decomposed) {
        reply.flags |= LBX_DIRECT_COLOR;
    }
    if (!grabbed) {
        reply.flags |= LBX_AUTO_RELEASE;
    }
    CellEncoder encoder(twoBytePixels, bits);
    if (decomposed) {
        const ColorChannel channels[3] = {ColorChannel::Red, ColorChannel::Green,
                                          ColorChannel::Blue};
        ColorEntry *tables[3] = {colormap->red, colormap->green, colormap->blue};
        for (int c = 0; c < 3; ++c) {
            const int count = ColormapTableSize(colormap, channels[c]);
            std::vector<std::vector<std::uint16_t>> values(1);
            for (int i = 0; i < count; ++i) {
                const ColorEntry &cell = tables[c][i];
                values[0].push_back(c == 0   ? cell.co.local.red
                                    : c == 1 ? cell.co.local.green
                                             : cell.co.local.blue);
            }
            if (c != 0) {
                encoder.Separate();
            }
            encoder.Encode(tables[c], count, dynamic, values);
        }
    } else {
        const int count = ColormapTableSize(colormap, ColorChannel::Single);
        std::vector<Pixel> pixels(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            pixels[static_cast<std::size_t>(i)] = static_cast<Pixel>(i);
        }
        std::vector<ColorRGB> rgb(static_cast<std::size_t>(count));
        (void)QueryColors(colormap, count, pixels.data(), rgb.data());
        std::vector<std::vector<std::uint16_t>> values(3);
        for (const ColorRGB &colour : rgb) {
            values[0].push_back(colour.red);
            values[1].push_back(colour.green);
            values[2].push_back(colour.blue);
        }
        encoder.Encode(colormap->red, count, dynamic, values);
    }
    encoder.End();
    std::vector<std::uint8_t> &data = encoder.Bytes();
    const std::size_t bytes = data.size();
    data.resize((bytes + 3) & ~std::size_t{3}, 0);
    reply.length = static_cast<std::uint32_t>(data.size() / 4);
    LbxWriteTagReply(client, &reply, data.data(), static_cast<std::uint32_t>(data.size()));
}

// AllocColor for a proxy that holds the grab: the cell must be the pixel the proxy chose.
int AllocForProxy(ClientPtr client, ColormapRecord *colormap, Pixel wanted, std::uint16_t red,
                  std::uint16_t green, std::uint16_t blue) {
    Pixel pixel = wanted;
    const int result = AllocColor(colormap, &red, &green, &blue, &pixel, client->index);
    if (result != Success) {
        return result;
    }
    if (pixel != wanted) {
        (void)FreeColors(colormap, client->index, 1, &pixel, 0);
        return BadAlloc;
    }
    return Success;
}

// Whether the client's proxy holds colormap's grab.
bool GrabbedByClientProxy(ClientPtr client, ColormapRecord *colormap) {
    LbxProxy *proxy = LbxProxyOf(client);
    LbxColormapPriv *priv = PrivOf(colormap);
    return proxy != nullptr && priv != nullptr && priv->grabState != GrabFree &&
           priv->grabber == proxy;
}

// Reads request T, units words long, and the colormap of its cmap field, which the client's
// proxy must have grabbed; nullptr with *error set otherwise.
template <typename T>
ColormapRecord *ReadGrabbedColormapRequest(ClientPtr client, T *request, std::uint32_t units,
                                           int *error) {
    if (!ReadLbxRequest(client, request) || client->req_len != units) {
        *error = BadLength;
        return nullptr;
    }
    auto *colormap = static_cast<ColormapRecord *>(LookupIDByType(request->cmap, RT_COLORMAP));
    if (colormap == nullptr) {
        client->errorValue = request->cmap;
        *error = BadColor;
        return nullptr;
    }
    if (!GrabbedByClientProxy(client, colormap)) {
        *error = BadAccess;
        return nullptr;
    }
    return colormap;
}

} // namespace

bool LbxMapCmapPrivate() {
    LbxCmapWaiterType = CreateNewResourceType(LbxFreeCmapWaiter);
    lbxScreenPrivateIndex = AllocateScreenPrivateIndex();
    lbxColormapPrivateIndex = AllocateColormapPrivateIndex(LbxInitCmapPrivate);
    if (LbxCmapWaiterType == 0 || lbxScreenPrivateIndex < 0 || lbxColormapPrivateIndex < 0) {
        lbxColormapPrivateIndex = -1;
        return false;
    }
    for (int i = 0; i < ScreenInfo.numScreens; ++i) {
        ScreenRec *screen = ScreenInfo.screens[i];
        LbxScreenPriv *saved = &screenPrivs[i];
        // A screen kept from an earlier generation is wrapped already; a screen without the
        // procedures has no colormaps to grab.
        if (screen->ScreenCreateColormap == nullptr || screen->DestroyColormap == nullptr) {
            continue;
        }
        if (screen->ScreenCreateColormap != LbxWrapCreateColormap) {
            saved->createColormap = screen->ScreenCreateColormap;
            screen->ScreenCreateColormap = LbxWrapCreateColormap;
        }
        if (screen->DestroyColormap != LbxWrapDestroyColormap) {
            saved->destroyColormap = screen->DestroyColormap;
            screen->DestroyColormap = LbxWrapDestroyColormap;
        }
        if (screen->devPrivates != nullptr) {
            screen->devPrivates[lbxScreenPrivateIndex] = saved;
        }
    }
    return true;
}

void LbxEndCmapGrab(ColormapRecord *colormap, bool smart) {
    LbxColormapPriv *priv = PrivOf(colormap);
    if (priv == nullptr || priv->grabState == GrabFree) {
        return;
    }
    LbxProxy *proxy = priv->grabber;
    if (proxy != nullptr) {
        auto **link = reinterpret_cast<ColormapRecord **>(&proxy->grabbedCmaps);
        while (*link != nullptr && *link != colormap) {
            link = &PrivOf(*link)->nextGrabbed;
        }
        if (*link == colormap) {
            *link = priv->nextGrabbed;
        }
    }
    priv->nextGrabbed = nullptr;
    while (priv->waiting != nullptr) {
        FreeResource(priv->waiting->id, RT_NONE);
    }
    priv->grabState = GrabFree;
    priv->lastProxySerial = smart && proxy != nullptr ? proxy->serial : 0;
    priv->grabber = nullptr;
    priv->smartGrab = smart;
}

void LbxEndProxyCmapGrabs(LbxProxy *proxy) {
    while (proxy->grabbedCmaps != nullptr) {
        auto *colormap = static_cast<ColormapRecord *>(proxy->grabbedCmaps);
        LbxColormapPriv *priv = PrivOf(colormap);
        if (priv == nullptr || priv->grabber != proxy) {
            proxy->grabbedCmaps = nullptr; // cannot happen: the list holds grabbed colormaps
            break;
        }
        LbxEndCmapGrab(colormap, false);
    }
}

bool LbxStallIfColormapGrabbed(ClientPtr client, XID id, int) {
    auto *colormap = static_cast<ColormapRecord *>(LookupIDByType(id, RT_COLORMAP));
    LbxColormapPriv *priv = PrivOf(colormap);
    if (priv == nullptr) {
        return false;
    }
    if (priv->grabState == GrabFree) {
        LbxProxy *proxy = LbxProxyOf(client);
        if (proxy == nullptr || proxy->serial != priv->lastProxySerial) {
            priv->smartGrab = false;
        }
        return false;
    }
    if (priv->grabState == Grabbed) {
        SendReleaseEvent(colormap, priv->grabber);
        priv->grabState = ReleaseAsked;
    }
    return StallClient(client, priv, true);
}

bool LbxColormapGrabbed(ColormapRecord *colormap) {
    LbxColormapPriv *priv = PrivOf(colormap);
    return priv != nullptr && priv->grabState == Grabbed;
}

void LbxBeginFreedCells(ColormapRecord *) {
    freedFirst = -1;
    freedLast = -1;
}

void LbxAddFreedCell(ColormapRecord *colormap, std::uint32_t pixel) {
    if (freedFirst < 0) {
        freedFirst = freedLast = pixel;
        return;
    }
    if (pixel == freedLast + 1) {
        freedLast = pixel;
        return;
    }
    if (pixel <= freedLast) {
        return;
    }
    SendFreedRun(colormap);
    freedFirst = freedLast = pixel;
}

void LbxEndFreedCells(ColormapRecord *colormap) {
    SendFreedRun(colormap);
    freedFirst = -1;
    freedLast = -1;
}

void LbxSortPixels(std::uint32_t *pixels, int count) {
    if (count > 0) {
        std::sort(pixels, pixels + count);
    }
}

void LbxClearSmartGrab(ColormapRecord *colormap) {
    if (LbxColormapPriv *priv = PrivOf(colormap); priv != nullptr) {
        priv->smartGrab = false;
    }
}

int ProcLbxGrabCmap(ClientPtr client) {
    --client->sequence;
    xLbxGrabCmapReq request;
    LbxProxy *proxy = nullptr;
    if (const int status = ReadProxyRequest(client, &request, 2, &proxy); status != Success) {
        return status;
    }
    auto *colormap = static_cast<ColormapRecord *>(LookupIDByType(request.value, RT_COLORMAP));
    if (colormap == nullptr) {
        client->errorValue = request.value;
        return BadColor;
    }
    LbxColormapPriv *priv = MakePriv(colormap);
    if (priv == nullptr) {
        return BadAlloc;
    }
    if (priv->grabState != GrabFree && priv->grabber == proxy) {
        LbxEndCmapGrab(colormap, false);
    }
    if (priv->lastProxySerial != proxy->serial) {
        priv->smartGrab = false;
    }
    bool smart = priv->smartGrab;
    if (priv->grabState == GrabFree) {
        const bool dynamic = (colormap->colormapClass & 1) != 0;
        if (dynamic) {
            priv->grabber = proxy;
            priv->grabState = Grabbed;
            priv->nextGrabbed = static_cast<ColormapRecord *>(proxy->grabbedCmaps);
            proxy->grabbedCmaps = colormap;
        } else {
            smart = false;
        }
        SendGrabReply(client, colormap, smart, dynamic);
        return client->noClientException;
    }
    if (priv->grabState == Grabbed) {
        SendReleaseEvent(colormap, priv->grabber);
        priv->grabState = ReleaseAsked;
    }
    // Uncounted: its sequence number was stepped back already.
    if (!StallClient(client, priv, false)) {
        return BadAlloc;
    }
    return client->noClientException;
}

int ProcLbxReleaseCmap(ClientPtr client) {
    xLbxReleaseCmapReq request;
    if (!ReadLbxRequest(client, &request) || client->req_len != 2) {
        return BadLength;
    }
    auto *colormap = static_cast<ColormapRecord *>(LookupIDByType(request.value, RT_COLORMAP));
    if (colormap == nullptr) {
        client->errorValue = request.value;
        return BadColor;
    }
    if (GrabbedByClientProxy(client, colormap)) {
        LbxEndCmapGrab(colormap, true);
    }
    return Success;
}

int ProcLbxAllocColor(ClientPtr client) {
    xLbxAllocColorReq request;
    int error = Success;
    ColormapRecord *colormap = ReadGrabbedColormapRequest(client, &request, 5, &error);
    if (colormap == nullptr) {
        return error;
    }
    return AllocForProxy(client, colormap, request.pixel, request.red, request.green, request.blue);
}

int ProcLbxIncrementPixel(ClientPtr client) {
    xLbxIncrementPixelReq request;
    int error = Success;
    ColormapRecord *colormap = ReadGrabbedColormapRequest(client, &request, 3, &error);
    if (colormap == nullptr) {
        return error;
    }
    // The cell's colour, read through the pixel's fields; a pixel outside the colormap is
    // refused.
    Pixel pixel = request.pixel;
    ColorRGB rgb{};
    if (QueryColors(colormap, 1, &pixel, &rgb) != Success) {
        client->errorValue = request.pixel;
        return BadValue;
    }
    return AllocForProxy(client, colormap, request.pixel, rgb.red, rgb.green, rgb.blue);
}
