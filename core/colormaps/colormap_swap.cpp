// Clients of the other byte order: the swapped entries of the colormap and colour requests
// (each swaps the request in place where its fields lie, then runs the normal handler) and
// the swappers of their replies.
#include <cstdint>
#include <cstring>

#include "core/colormaps/colormap_requests.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/request_swap.h"
#include "core/protocol/x_errors.h"
#include "os/io.h"
#include "wire/xproto.h"

int SProcCreateColormap(ClientPtr client) {
    return SwapAndRun<wire::xproto::CreateColormapRequest>(client, LengthTest::Exactly);
}

int SProcCopyColormapAndFree(ClientPtr client) {
    return SwapAndRun<wire::xproto::CopyColormapAndFreeRequest>(client, LengthTest::Exactly);
}

int SProcAllocColor(ClientPtr client) {
    return SwapAndRun<wire::xproto::AllocColorRequest>(client, LengthTest::Exactly);
}

int SProcAllocNamedColor(ClientPtr client) {
    return SwapAndRun<wire::xproto::AllocNamedColorRequest>(client, LengthTest::AtLeast);
}

int SProcAllocColorCells(ClientPtr client) {
    return SwapAndRun<wire::xproto::AllocColorCellsRequest>(client, LengthTest::Exactly);
}

int SProcAllocColorPlanes(ClientPtr client) {
    return SwapAndRun<wire::xproto::AllocColorPlanesRequest>(client, LengthTest::Exactly);
}

int SProcFreeColors(ClientPtr client) {
    return SwapAndRun<wire::xproto::FreeColorsRequest>(client, LengthTest::AtLeast,
                                                       SwapUnits::Longs);
}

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

int SProcStoreNamedColor(ClientPtr client) {
    return SwapAndRun<wire::xproto::StoreNamedColorRequest>(client, LengthTest::AtLeast);
}

int SProcQueryColors(ClientPtr client) {
    return SwapAndRun<wire::xproto::QueryColorsRequest>(client, LengthTest::AtLeast,
                                                        SwapUnits::Longs);
}

int SProcLookupColor(ClientPtr client) {
    return SwapAndRun<wire::xproto::LookupColorRequest>(client, LengthTest::AtLeast);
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
