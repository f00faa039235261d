// Colormaps: creation (also of each screen's default colormap by the device layer), the
// resource's delete function, the ColormapNotify visitors of freeing and (un)installing,
// CopyColormapAndFree, writing every allocated cell to the device, and the installed test.
// Allocation, freeing, storing and querying of cells are in color_alloc.h.
#pragma once

#include "core/client.h"
#include "core/colormaps/colormap.h"

struct ScreenRec;
struct Visual;
struct WindowRecord;

// The value of CreateColormap's alloc argument that takes every cell for the client.
constexpr int AllocNone = 0;
constexpr int AllocAll = 1;

// Number of cells of the table of the channel: the visual's colormap entries for the
// one-table classes; for TrueColor and DirectColor (mask >> offset) + 1 of the channel.
[[nodiscard]] int ColormapTableSize(const ColormapRecord *colormap, ColorChannel channel);
// Whether the colormap's class has three tables (TrueColor, DirectColor).
[[nodiscard]] bool IsDecomposedClass(int colormapClass);

// Makes the colormap id (a resource of type RT_COLORMAP) of the visual on the screen. With
// alloc AllocAll every cell is the client's (writable); a client may not do that on a static
// class (BadMatch; the server may). The screen's ScreenCreateColormap fills the cells. Success
// with *result set, or BadMatch or BadAlloc with nothing left behind.
[[nodiscard]] int CreateColormap(XID id, ScreenRec *screen, Visual *visual,
                                 ColormapRecord **result, int alloc, int client);
// The delete function of RT_COLORMAP (declared in core/resources/resource.h). A client's colormap is
// uninstalled and the windows using it are told (ColormapNotify, colormap None) first.
int FreeColormap(void *value, XID id);

// WalkTree visitors with data pointing at a colormap id: each delivers ColormapNotify to the
// windows whose colormap is the id, and returns WT_WALKCHILDREN. Freed also sets the
// window's own colormap to None.
int NotifyColormapFreed(WindowRecord *window, void *data);
int NotifyColormapUninstalled(WindowRecord *window, void *data);
int NotifyColormapInstalled(WindowRecord *window, void *data);

// Makes colormap id of source's screen and visual and moves the client's cells from source
// into it (all of them, when source is the client's and all-allocated). Success or the error
// of CreateColormap.
[[nodiscard]] int CopyColormapAndFree(XID id, ColormapRecord *source, int client);

// Gives the screen's ScreenStoreColors every allocated cell of the colormap.
void StoreAllocatedCells(ColormapRecord *colormap);

// Whether the colormap id is among the installed colormaps of the window's screen.
[[nodiscard]] bool IsMapInstalled(XID colormap, WindowRecord *window);
