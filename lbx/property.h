// The low-bandwidth extension's property cache: property values held by proxies, the clients
// waiting for such a value, and the property requests of proxies.
#pragma once

#include <cstdint>

#include "core/client.h"

struct PropertyRec;

// Removes the clients that are going away from every list of clients waiting for property
// data from a proxy. Called by CloseDownClient.
void LbxDropClosedTagWaiters();
// Asks the proxy with that index for the tag's data (once per tag) and records the client as
// waiting for it.
void LbxRequestTagData(ClientPtr client, int proxyIndex, std::uint32_t tag, int tagType);
// Resumes the clients waiting for the tag's data: true when there were any.
bool LbxWakePropertyWaiters(std::uint32_t tag);
// Puts the current request of a client of the other byte order back into the client's order
// (property and colormap-allocation requests), before it is re-queued.
void LbxSwapRequestBack(ClientPtr client);
// At reset: every wait entry goes, the map tags are forgotten.
void LbxClearTagState();

// The lengths an LbxTagData states: its 16-bit request length, its value's byte length, and
// the request's true length in 4-byte units, which the value's length gives.
struct LbxTagDataLengths {
    std::uint32_t requestUnits;
    std::uint32_t valueBytes;
    std::uint64_t units;
};
// Reads the lengths of the request at request (available bytes of it held) in the input of a
// client on a link: false when it is no LbxTagData or its fixed part is not all held.
[[nodiscard]] bool LbxReadTagDataLengths(ClientPtr client, const std::uint8_t *request,
                                         long available, LbxTagDataLengths *lengths);
// The proxy connections' framing (the requestBytes hook of the OS layer): an LbxTagData is
// taken by its value's length (see property.cpp).
[[nodiscard]] long LbxFramedRequestBytes(ClientPtr client, const std::uint8_t *request,
                                         long available, long *needed);

int ProcLbxChangeProperty(ClientPtr client);
int ProcLbxGetProperty(ClientPtr client);
int ProcLbxTagData(ClientPtr client);
