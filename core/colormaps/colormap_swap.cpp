// Clients of the other byte order: the swapped entries of the colormap and colour requests
// (each swaps the request in place where its fields lie, then runs the normal handler) and
// the swappers of their replies.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "core/colormaps/colormap_requests.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/x_errors.h"
#include "os/io.h"

namespace {

void Swap16At(void *record, std::uint64_t offset) {
    auto *p = static_cast<std::uint8_t *>(record) + offset;
    std::uint8_t first = p[0];
    p[0] = p[1];
    p[1] = first;
}

void Swap32At(void *record, std::uint64_t offset) {
    std::uint32_t value;
    auto *p = static_cast<std::uint8_t *>(record) + offset;
    std::memcpy(&value, p, sizeof value);
    value = __builtin_bswap32(value);
    std::memcpy(p, &value, sizeof value);
}

// Swaps the length, tests it (at least words, or exactly), swaps the fixed fields and runs the
// handler of the request's opcode.
int SwapFixed(ClientPtr client, std::uint32_t words, bool exactly,
              std::initializer_list<std::uint32_t> longs,
              std::initializer_list<std::uint32_t> shorts) {
    std::uint8_t *request = client->requestBuffer;
    Swap16At(request, 2);
    if (client->req_len < words || (exactly && client->req_len != words)) {
        return BadLength;
    }
    for (std::uint32_t offset : longs) {
        Swap32At(request, offset);
    }
    for (std::uint32_t offset : shorts) {
        Swap16At(request, offset);
    }
    return ProcVector[request[0]](client);
}

// Swaps every whole 32-bit unit from offset to the request's end.
void SwapLongsFrom(ClientPtr client, std::uint64_t offset) {
    const std::uint64_t end = static_cast<std::uint64_t>(client->req_len) * 4;
    for (std::uint64_t at = offset; at + 4 <= end; at += 4) {
        Swap32At(client->requestBuffer, at);
    }
}

void SwapReplyHeader(void *reply) {
    Swap16At(reply, 2);
    Swap32At(reply, 4);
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
    Swap16At(request, 2);
    if (client->req_len < 3) {
        return BadLength;
    }
    SwapLongsFrom(client, 4);
    return ProcVector[request[0]](client);
}

int SProcStoreColors(ClientPtr client) {
    std::uint8_t *request = client->requestBuffer;
    Swap16At(request, 2);
    if (client->req_len < 2) {
        return BadLength;
    }
    Swap32At(request, 4);
    // Only whole items; a partial one fails the length test of the handler.
    const std::uint64_t end = static_cast<std::uint64_t>(client->req_len) * 4;
    for (std::uint64_t at = 8; at + 12 <= end; at += 12) {
        Swap32At(request, at);
        Swap16At(request, at + 4);
        Swap16At(request, at + 6);
        Swap16At(request, at + 8);
    }
    return ProcVector[request[0]](client);
}

int SProcStoreNamedColor(ClientPtr client) {
    return SwapFixed(client, 4, false, {4, 8}, {12});
}

int SProcQueryColors(ClientPtr client) {
    std::uint8_t *request = client->requestBuffer;
    Swap16At(request, 2);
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
    Swap16At(reply, 8);
    WriteClientOutput(client, size, reply);
}

void SAllocColorReply(ClientPtr client, int size, void *reply) {
    SwapReplyHeader(reply);
    Swap16At(reply, 8);
    Swap16At(reply, 10);
    Swap16At(reply, 12);
    Swap32At(reply, 16);
    WriteClientOutput(client, size, reply);
}

void SAllocNamedColorReply(ClientPtr client, int size, void *reply) {
    SwapReplyHeader(reply);
    Swap32At(reply, 8);
    for (int offset = 12; offset <= 22; offset += 2) {
        Swap16At(reply, static_cast<std::uint64_t>(offset));
    }
    WriteClientOutput(client, size, reply);
}

void SAllocColorCellsReply(ClientPtr client, int size, void *reply) {
    SwapReplyHeader(reply);
    Swap16At(reply, 8);
    Swap16At(reply, 10);
    WriteClientOutput(client, size, reply);
}

void SAllocColorPlanesReply(ClientPtr client, int size, void *reply) {
    SwapReplyHeader(reply);
    Swap16At(reply, 8);
    Swap32At(reply, 12);
    Swap32At(reply, 16);
    Swap32At(reply, 20);
    WriteClientOutput(client, size, reply);
}

void SQueryColorsReply(ClientPtr client, int size, void *reply) {
    SwapReplyHeader(reply);
    Swap16At(reply, 8);
    WriteClientOutput(client, size, reply);
}

void SLookupColorReply(ClientPtr client, int size, void *reply) {
    SwapReplyHeader(reply);
    for (int offset = 8; offset <= 18; offset += 2) {
        Swap16At(reply, static_cast<std::uint64_t>(offset));
    }
    WriteClientOutput(client, size, reply);
}
