// BIG-REQUESTS: requests longer than 65535 words.
#pragma once

#include <cstdint>

#include "core/client.h"

// The largest request length, in 4-byte units, a client may send after BigReqEnable.
constexpr std::uint32_t BigRequestsMaxLength = 0xFFFFF;

// Registers BIG-REQUESTS (no events, no errors).
void BigReqExtensionInit();
// Both byte orders.
int ProcBigReqDispatch(ClientPtr client);
