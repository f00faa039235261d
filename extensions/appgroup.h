// XC-APPGROUP: application groups with their own connection set-up and defaults.
#pragma once

#include <cstdint>

#include "core/client.h"

struct xConnSetupPrefix;

// When the client belongs to a group with its own connection set-up, replaces the prefix, the
// block and the screen count by the group's; otherwise leaves them.
void AppGroupConnectionInfo(ClientPtr client, xConnSetupPrefix **prefix, std::uint8_t **block,
                            int *numScreens);
