// Clients of the other byte order: StoreColors' swapped entry (it swaps the request in place
// where its fields lie, then runs the normal handler; the other colormap requests swap through
// SwappedRequest) and the swappers of the colour replies.
#include <cstdint>
#include <cstring>

#include "core/colormaps/colormap_requests.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/request_swap.h"
#include "core/protocol/x_errors.h"
#include "os/io.h"
#include "wire/xproto.h"

int SProcStoreColors(ClientPtr client) {
    using wire::xproto::COLORITEM;
    using wire::xproto::StoreColorsRequest;
    SwapRequestLength(client);
    if (client->req_len < StoreColorsRequest::kWords) {
        return BadLength;
    }
    std::uint8_t *request = client->requestBuffer;
    StoreColorsRequest::Swap(request);
    // Only whole items; a partial one fails the length test of the handler.
    const std::uint64_t end = static_cast<std::uint64_t>(client->req_len) * 4;
    for (std::uint64_t at = StoreColorsRequest::kSize; at + COLORITEM::kSize <= end;
         at += COLORITEM::kSize) {
        COLORITEM::Swap(request + at);
    }
    return ProcVector[request[0]](client);
}

void SListInstalledColormapsReply(ClientPtr client, int size, void *reply) {
    wire::xproto::ListInstalledColormapsReply::Swap(reply);
    WriteClientOutput(client, size, reply);
}

void SAllocColorReply(ClientPtr client, int size, void *reply) {
    wire::xproto::AllocColorReply::Swap(reply);
    WriteClientOutput(client, size, reply);
}

void SAllocNamedColorReply(ClientPtr client, int size, void *reply) {
    wire::xproto::AllocNamedColorReply::Swap(reply);
    WriteClientOutput(client, size, reply);
}

void SAllocColorCellsReply(ClientPtr client, int size, void *reply) {
    wire::xproto::AllocColorCellsReply::Swap(reply);
    WriteClientOutput(client, size, reply);
}

void SAllocColorPlanesReply(ClientPtr client, int size, void *reply) {
    wire::xproto::AllocColorPlanesReply::Swap(reply);
    WriteClientOutput(client, size, reply);
}

void SQueryColorsReply(ClientPtr client, int size, void *reply) {
    wire::xproto::QueryColorsReply::Swap(reply);
    WriteClientOutput(client, size, reply);
}

void SLookupColorReply(ClientPtr client, int size, void *reply) {
    wire::xproto::LookupColorReply::Swap(reply);
    WriteClientOutput(client, size, reply);
}
