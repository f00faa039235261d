// Host access control: which peers may connect without an authorization record.
#pragma once

#include <winsock.h>

#include "core/client.h"

// Learns the host's own addresses (the listening socket is not used).
void CollectOwnAddresses(SOCKET listener);
// Reloads the allowed-host list for the display.
void ReloadHostList(const char *displayNumberText);
// 0 when the peer (a socket address of length bytes) is admitted, 1 when refused.
[[nodiscard]] int HostIsRefused(const unsigned char *address, int length);
[[nodiscard]] bool AccessControlEnabled();
// Whether the client's peer is this host.
[[nodiscard]] bool ClientIsLocal(ClientPtr client);
