// XC-APPGROUP: application groups with their own connection set-up and defaults.
#pragma once

#include <cstdint>

#include "core/client.h"

struct WindowRecord;
struct xConnSetupPrefix;

// Registers XC-APPGROUP (1 error).
void AppGroupExtensionInit();

// When the client belongs to a group with its own connection set-up, replaces the prefix, the
// block and the screen count by the group's; otherwise leaves them.
void AppGroupConnectionInfo(ClientPtr client, xConnSetupPrefix **prefix, std::uint8_t **block,
                            int *numScreens);
// The root visual of the client's group for CopyFromParent visuals of top-level windows (0:
// none, or the client is in no group).
[[nodiscard]] std::uint32_t AppGroupRootVisual(ClientPtr client);
// The default colormap of the client's group for CopyFromParent colormaps of top-level windows
// (0: none).
[[nodiscard]] XID AppGroupDefaultColormap(ClientPtr client);
// The leader client of the client's group, or null.
[[nodiscard]] ClientPtr AppGroupLeader(ClientPtr client);
// Whether the client is in a group and the parent is a root (or the group's default root).
[[nodiscard]] bool AppGroupControlsParent(ClientPtr client, WindowRecord *parent);
// The client's group id (0: none); the parent field of requests sent to a group leader.
[[nodiscard]] XID AppGroupId(ClientPtr client);
// The five screen defaults of the client's group (default root, root visual, default colormap,
// black and white pixel). Only for a client in a group.
void AppGroupScreenAttributes(ClientPtr client, std::uint32_t *defaultRoot,
                              std::uint32_t *rootVisual, std::uint32_t *defaultColormap,
                              std::uint32_t *blackPixel, std::uint32_t *whitePixel);
// After a connection is authorized: while any group exists, the client joins the group it
// refers to.
void AppGroupAdmitClient(ClientPtr client);
