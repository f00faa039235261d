// Field access for request handlers: reading the current request (already in the server's
// byte order; clients of the other byte order had it swapped before the handler runs) and
// filling replies.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/assert.h"
#include "core/client.h"
#include "core/protocol/x_errors.h"
#include "core/resources/lookup.h"
#include "os/io.h"
#include "wire/header.h"

// The current request's length in 4-byte units.
[[nodiscard]] inline std::uint32_t RequestLength(const ClientRec *client) {
    return client->req_len;
}

// The fixed part of the current request through its wire layout (wire/xproto.h, the
// extensions' layouts): a copy, bounded by the request's length, so a field the request is too
// short to hold reads as zero. Handlers test the length before they act on a field.
template <class Layout> [[nodiscard]] inline Layout RequestFields(const ClientRec *client) {
    Layout layout;
    std::memset(static_cast<void *>(&layout), 0, sizeof layout);
    const std::size_t available = std::max<std::size_t>(std::size_t{client->req_len} * 4, 4);
    std::memcpy(static_cast<void *>(&layout), client->requestBuffer,
                std::min(available, sizeof layout));
    return layout;
}

// A request exactly as long as its fixed part: BadLength when it is not, else what act(request)
// returns with the fixed part read through Layout.
template <class Layout, class Act> int OnFixedRequest(ClientPtr client, Act act) {
    if (RequestLength(client) != Layout::kWords) {
        return BadLength;
    }
    return act(RequestFields<Layout>(client));
}

// A request that names one window in its window field and is exactly as long as its fixed part:
// checks the length and the window (BadWindow when there is none), in the protocol's order, and
// returns what act(window, request) returns.
template <class Layout, class Act> int OnOneWindow(ClientPtr client, Act act) {
    return OnFixedRequest<Layout>(client, [client, &act](const Layout &request) -> int {
        WindowRecord *window = LookupWindow(request.window, client);
        if (window == nullptr) {
            return BadWindow;
        }
        return act(window, request);
    });
}

// The header of every extension request.
struct ExtensionRequestHeader {
    std::uint8_t major_opcode;
    std::uint8_t minor_opcode;
    std::uint16_t length;

    static constexpr std::size_t kSize = 4;
};
static_assert(sizeof(ExtensionRequestHeader) == 4);

// The major opcode of the current request.
[[nodiscard]] inline std::uint8_t RequestMajorOpcode(const ClientRec *client) {
    return wire::header::Request::Read(client->requestBuffer).major_opcode;
}

// The minor opcode of the current extension request (the header's data byte).
[[nodiscard]] inline std::uint8_t RequestMinorOpcode(const ClientRec *client) {
    return wire::header::Request::Read(client->requestBuffer).data;
}

// Element index of the list of T that follows the fixed part of Layout. The caller has checked
// that the request holds it.
template <class Layout, class T>
[[nodiscard]] inline T RequestListItem(const ClientRec *client, std::size_t index) {
    TX_ASSERT(Layout::kSize + (index + 1) * sizeof(T) <= std::uint64_t{client->req_len} * 4);
    T value;
    std::memcpy(&value, client->requestBuffer + Layout::kSize + index * sizeof(T), sizeof value);
    return value;
}

// The bytes after the fixed part of Layout: the request's lists and strings. The caller has
// checked that the request holds what it reads there.
template <class Layout>
[[nodiscard]] inline const std::uint8_t *RequestData(const ClientRec *client) {
    TX_ASSERT(Layout::kSize <= std::uint64_t{client->req_len} * 4);
    return client->requestBuffer + Layout::kSize;
}

// Starts a reply filled through its wire layout: the client's sequence number and the length in
// 4-byte units beyond the first 32 bytes.
template <class Reply>
void StartReply(Reply &reply, const ClientRec *client, std::uint32_t length) {
    reply.sequence = static_cast<std::uint16_t>(client->sequence);
    reply.length = length;
}

// Sends a 32-byte reply filled through its wire layout (its type code set, the other fields by
// name) with the client's sequence number; a client of the other byte order gets it swapped.
template <class Reply> void SendReply(ClientPtr client, Reply &reply) {
    static_assert(sizeof(Reply) == 32);
    reply.sequence = static_cast<std::uint16_t>(client->sequence);
    if (client->swapped) {
        Reply::Swap(&reply);
    }
    (void)WriteClientOutput(client, sizeof reply, &reply);
}

// List data after a reply (written with WriteReplyToClient, core/protocol/dispatch.h): with a
// swapper (a list writer) a client of the other byte order gets the data through it; without one,
// or for any other client, the bytes as they are. The data is only read unless the swapper swaps in
// place (Swap32Write: the caller's temporary).
void WriteReplyData(ClientPtr client, int size, const void *data, ReplySwapProc swapper);
