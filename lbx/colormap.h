// The low-bandwidth extension's colormap grabs: a proxy may grab a colormap and allocate its
// clients' colours itself while the grab lasts. What the colormap code asks of it: whether a
// proxy holds a colormap (stalling the allocation requests while it does) and the report of
// freed cells to the proxy that holds it.
#pragma once

#include <cstdint>

#include "core/client.h"

struct ColormapRecord;
struct LbxProxy;

// True when a proxy holds the colormap and the client's current request has been put aside
// to run again later.
[[nodiscard]] bool LbxStallIfColormapGrabbed(ClientPtr client, XID colormap, int request);
// True when a proxy holds a grab on the colormap.
[[nodiscard]] bool LbxColormapGrabbed(ColormapRecord *colormap);
// Collecting freed cells of a grabbed colormap: begin, add each freed pixel (runs go to the
// proxy), end (sends the last run).
void LbxBeginFreedCells(ColormapRecord *colormap);
void LbxAddFreedCell(ColormapRecord *colormap, std::uint32_t pixel);
void LbxEndFreedCells(ColormapRecord *colormap);
// Sorts the pixels ascending in place.
void LbxSortPixels(std::uint32_t *pixels, int count);
// Clears the colormap's smart-grab mark.
void LbxClearSmartGrab(ColormapRecord *colormap);

// Sets up the grab records and wraps every screen's colormap creation and destruction (once
// per generation): false when the private indexes cannot be had.
[[nodiscard]] bool LbxMapCmapPrivate();
// Ends the colormap's grab (smart: the proxy may grab it again without the cells).
void LbxEndCmapGrab(ColormapRecord *colormap, bool smart);
// Ends every grab of a proxy that is going.
void LbxEndProxyCmapGrabs(LbxProxy *proxy);

int ProcLbxGrabCmap(ClientPtr client);
int ProcLbxReleaseCmap(ClientPtr client);
int ProcLbxAllocColor(ClientPtr client);
int ProcLbxIncrementPixel(ClientPtr client);
