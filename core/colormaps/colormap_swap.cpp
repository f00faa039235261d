// Clients of the other byte order: the swapped entries of the colormap and colour requests
// (each swaps the request in place where its fields lie, then runs the normal handler) and
// the swappers of their replies.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "core/colormaps/colormap_requests.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/x_errors.h"
#include "os/io.h"

namespace {

// Swaps the length, tests it (at least words, or exactly), swaps the fixed fields and runs the
// handler of the request's opcode.
int SwapFixed(ClientPtr client, std::uint32_t words, bool exactly,
              std::initializer_list<std::uint32_t> longs,
              std::initializer_list<std::uint32_t> shorts) {
    std::uint8_t *request = client->requestBuffer;
    SwapCard16At(request, 2);
    if (client->req_len < words || (exactly && client->req_len != words)) {
        return BadLength;
    }
    for (std::uint32_t offset : longs) {
        SwapCard32At(request, offset);
    }
    for (std::uint32_t offset : shorts) {
        SwapCard16At(request, offset);
    }
    return ProcVector[request[0]](client);
}

// Swaps every whole 32-bit unit from offset to the request's end.
void SwapLongsFrom(ClientPtr client, std::uint64_t offset) {
    const std::uint64_t end = static_cast<std::uint64_t>(client->req_len) * 4;
    for (std::uint64_t at = offset; at + 4 <= end; at += 4) {
        SwapCard32At(client->requestBuffer, at);
    }
}

} // namespace

int SProcCreateColormap(ClientPtr client) {
    return SwapFixed(client, 4, true, {4, 8, 12}, {});
}

int SProcCopyColormapAndFree(ClientPtr client) {
    return SwapFixed(client, 3, true, {4, 8}, {});
}

int SProcAllocColor(ClientPtr client) {
    return SwapFixed(client, 4, true, {4}, {8, 10, 12});
}

int SProcAllocNamedColor(ClientPtr client) {
    return SwapFixed(client, 3, false, {4}, {8});
}

int SProcAllocColorCells(ClientPtr client) {
    return SwapFixed(client, 3, true, {4}, {8, 10});
}

int SProcAllocColorPlanes(ClientPtr client) {
    return SwapFixed(client, 4, true, {4}, {8, 10, 12, 14});
}

int SProcFreeColors(ClientPtr client) {
    std::uint8_t *request = client->requestBuffer;
    SwapCard16At(request, 2);
    if (client->req_len < 3) {
        return BadLength;
    }
    SwapLongsFrom(client, 4);
    return ProcVector[request[0]](client);
}

int SProcStoreColors(ClientPtr client) {
    std::uint8_t *request = client->requestBuffer;
    SwapCard16At(request, 2);
    if (client->req_len < 2) {
        return BadLength;
    }
    SwapCard32At(request, 4);
    // Only whole items; a partial one fails the length test of the handler.
    const std::uint64_t end = static_cast<std::uint64_t>(client->req_len) * 4;
    for (std::uint64_t at = 8; at + 12 <= end; at += 12) {
        SwapCard32At(request, at);
        SwapCard16At(request, at + 4);
        SwapCard16At(request, at + 6);
        SwapCard16At(request, at + 8);
    }
    return ProcVector[request[0]](client);
}

int SProcStoreNamedColor(ClientPtr client) {
    return SwapFixed(client, 4, false, {4, 8}, {12});
}

int SProcQueryColors(ClientPtr client) {
    std::uint8_t *request = client->requestBuffer;
    SwapCard16At(request, 2);
    if (client->req_len < 2) {
        return BadLength;
    }
    SwapLongsFrom(client, 4);
    return ProcVector[request[0]](client);
}

int SProcLookupColor(ClientPtr client) {
    return SwapFixed(client, 3, false, {4}, {8});
}

void SListInstalledColormapsReply(ClientPtr client, int size, void *reply) {
    SwapReplyHeader(reply);
    SwapCard16At(reply, 8);
    WriteClientOutput(client, size, reply);
}

void SAllocColorReply(ClientPtr client, int size, void *reply) {
    SwapReplyHeader(reply);
    SwapCard16At(reply, 8);
    SwapCard16At(reply, 10);
    SwapCard16At(reply, 12);
    SwapCard32At(reply, 16);
    WriteClientOutput(client, size, reply);
}

void SAllocNamedColorReply(ClientPtr client, int size, void *reply) {
    SwapReplyHeader(reply);
    SwapCard32At(reply, 8);
    for (int offset = 12; offset <= 22; offset += 2) {
        SwapCard16At(reply, static_cast<std::uint64_t>(offset));
    }
    WriteClientOutput(client, size, reply);
}

void SAllocColorCellsReply(ClientPtr client, int size, void *reply) {
    SwapReplyHeader(reply);
    SwapCard16At(reply, 8);
    SwapCard16At(reply, 10);
    WriteClientOutput(client, size, reply);
}

void SAllocColorPlanesReply(ClientPtr client, int size, void *reply) {
    SwapReplyHeader(reply);
    SwapCard16At(reply, 8);
    SwapCard32At(reply, 12);
    SwapCard32At(reply, 16);
    SwapCard32At(reply, 20);
    WriteClientOutput(client, size, reply);
}

void SQueryColorsReply(ClientPtr client, int size, void *reply) {
    SwapReplyHeader(reply);
    SwapCard16At(reply, 8);
    WriteClientOutput(client, size, reply);
}

void SLookupColorReply(ClientPtr client, int size, void *reply) {
    SwapReplyHeader(reply);
    for (int offset = 8; offset <= 18; offset += 2) {
        SwapCard16At(reply, static_cast<std::uint64_t>(offset));
    }
    WriteClientOutput(client, size, reply);
}
