// The low-bandwidth extension's entry points into the core: the extension list it reports to
// proxies, the tags proxies cache (dropped when what they stand for changes), the colormaps a
// proxy grabs, and the property values a proxy holds. The table's defaults do the least, as
// with no proxy: nothing is listed or tagged and nothing is ever grabbed or held. The extension
// fills the table from its start-up (LbxRegisterCoreHooks).
#pragma once

#include <cstdint>

#include "core/client.h"

struct ColormapRecord;
struct FontRecord;
struct LbxProxy;
struct PropertyRec;

struct LbxCoreHooks {
    // The extension registry: an extension entered (false when out of memory), the list
    // emptied at reset, a security declaration.
    bool (*listExtension)(const char *name, int majorOpcode, int firstEvent, int firstError);
    void (*freeExtensionList)();
    void (*noteExtensionTrust)(const char *name, bool trusted);
    // What a tag stands for has changed or gone: the modifier map, the keyboard map, a font,
    // a property's value (tag 0 is none).
    void (*discardModifierMapTag)();
    void (*discardKeyboardMapTag)();
    void (*discardFontTag)(FontRecord *font);
    void (*discardTag)(std::uint32_t tag);
    // Drops the clients going away from the lists waiting for a proxy's property data.
    void (*dropClosedTagWaiters)();
    // Postpones a request touching a property whose value only a proxy holds.
    void (*waitForPropertyData)(ClientPtr client, PropertyRec *property);
    // The proxy a client is multiplexed over, or null; a property value of that many bytes the
    // proxy holds: its new tag in property->tagId, held by the proxy, which becomes the owner
    // (false when the tag cannot be made).
    LbxProxy *(*proxyOf)(ClientPtr client);
    bool (*tagProxyValue)(PropertyRec *property, LbxProxy *proxy, std::uint64_t bytes);
    // Colormaps: true when a proxy holds the colormap and the request was put aside; true
    // when a proxy holds a grab; the freed cells of a grabbed colormap (begin, each pixel,
    // end); pixels sorted ascending; the smart-grab mark cleared.
    bool (*stallIfColormapGrabbed)(ClientPtr client, XID colormap, int request);
    bool (*colormapGrabbed)(ColormapRecord *colormap);
    void (*beginFreedCells)(ColormapRecord *colormap);
    void (*addFreedCell)(ColormapRecord *colormap, std::uint32_t pixel);
    void (*endFreedCells)(ColormapRecord *colormap);
    void (*sortPixels)(std::uint32_t *pixels, int count);
    void (*clearSmartGrab)(ColormapRecord *colormap);
};

extern LbxCoreHooks lbxCoreHooks;
