// The colormap and colour requests (CreateColormap 78 to LookupColor 92), their swapped
// entries and reply swappers. FreeColormap, InstallColormap, UninstallColormap and
// ListInstalledColormaps take SProcResourceReq as their swapped entry.
#pragma once

#include "core/client.h"

int ProcCreateColormap(ClientPtr client);
int ProcFreeColormap(ClientPtr client);
int ProcCopyColormapAndFree(ClientPtr client);
int ProcInstallColormap(ClientPtr client);
int ProcUninstallColormap(ClientPtr client);
int ProcListInstalledColormaps(ClientPtr client);
int ProcAllocColor(ClientPtr client);
int ProcAllocNamedColor(ClientPtr client);
int ProcAllocColorCells(ClientPtr client);
int ProcAllocColorPlanes(ClientPtr client);
int ProcFreeColors(ClientPtr client);
int ProcStoreColors(ClientPtr client);
int ProcStoreNamedColor(ClientPtr client);
int ProcQueryColors(ClientPtr client);
int ProcLookupColor(ClientPtr client);

int SProcStoreColors(ClientPtr client);

void SListInstalledColormapsReply(ClientPtr client, int size, void *reply);
void SAllocColorReply(ClientPtr client, int size, void *reply);
void SAllocNamedColorReply(ClientPtr client, int size, void *reply);
void SAllocColorCellsReply(ClientPtr client, int size, void *reply);
void SAllocColorPlanesReply(ClientPtr client, int size, void *reply);
void SQueryColorsReply(ClientPtr client, int size, void *reply);
void SLookupColorReply(ClientPtr client, int size, void *reply);
