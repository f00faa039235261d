// Host access control: which peers may connect without an authorization record.
#pragma once

#include <cstdint>

#include "core/client.h"

// Local connections are admitted.
extern bool LocalHostAllowed;
// XDMCP is in use: the display manager decides about local access.
extern bool XdmcpManagesAccess;

// Sets XdmcpManagesAccess and clears LocalHostAllowed (the XDMCP options and start).
void UseXdmcpForLocalAccess();
// Learns the host's own addresses (the listening socket, a SOCKET, is not used).
void CollectOwnAddresses(std::uintptr_t listener);
// Reloads the allowed-host list for the display.
void ReloadHostList(const char *displayNumberText);
// 0 when the peer (a socket address of length bytes) is admitted, 1 when refused.
[[nodiscard]] int HostIsRefused(const unsigned char *address, int length);
[[nodiscard]] bool AccessControlEnabled();
// Whether the client's peer is this host.
[[nodiscard]] bool ClientIsLocal(ClientPtr client);
