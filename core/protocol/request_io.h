// Field access for request handlers: reading the current request (already in the server's
// byte order; clients of the other byte order had it swapped before the handler runs) and
// filling replies, both by the protocol's byte offsets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/assert.h"
#include "core/client.h"

// The current request's length in 4-byte units.
[[nodiscard]] inline std::uint32_t RequestLength(const ClientRec *client) {
    return client->req_len;
}

// Fields of the current request. The caller has checked that the request is long enough.
// The 4-byte header is always there, even in a request whose length field says 0 (handlers
// read its data byte before they refuse the length).
[[nodiscard]] inline const std::uint8_t *RequestBytes(const ClientRec *client,
                                                      std::uint32_t offset) {
    TX_ASSERT(offset <= std::max<std::uint64_t>(std::uint64_t{client->req_len} * 4, 4));
    return client->requestBuffer + offset;
}
[[nodiscard]] inline std::uint8_t RequestCard8(const ClientRec *client, std::uint32_t offset) {
    return *RequestBytes(client, offset);
}
[[nodiscard]] inline std::uint16_t RequestCard16(const ClientRec *client, std::uint32_t offset) {
    std::uint16_t value;
    std::memcpy(&value, RequestBytes(client, offset), sizeof value);
    return value;
}
[[nodiscard]] inline std::int16_t RequestInt16(const ClientRec *client, std::uint32_t offset) {
    return static_cast<std::int16_t>(RequestCard16(client, offset));
}
[[nodiscard]] inline std::uint32_t RequestCard32(const ClientRec *client, std::uint32_t offset) {
    std::uint32_t value;
    std::memcpy(&value, RequestBytes(client, offset), sizeof value);
    return value;
}
[[nodiscard]] inline std::int32_t RequestInt32(const ClientRec *client, std::uint32_t offset) {
    return static_cast<std::int32_t>(RequestCard32(client, offset));
}

// Fields of a reply being built (server byte order).
inline void PutCard8(void *reply, std::uint32_t offset, std::uint8_t value) {
    static_cast<std::uint8_t *>(reply)[offset] = value;
}
inline void PutCard16(void *reply, std::uint32_t offset, std::uint16_t value) {
    std::memcpy(static_cast<std::uint8_t *>(reply) + offset, &value, sizeof value);
}
inline void PutCard32(void *reply, std::uint32_t offset, std::uint32_t value) {
    std::memcpy(static_cast<std::uint8_t *>(reply) + offset, &value, sizeof value);
}

// Starts a reply in a zeroed buffer of at least 32 bytes: type 1, the client's sequence
// number, the length in 4-byte units beyond the first 32 bytes.
inline void BeginReply(void *reply, const ClientRec *client, std::uint32_t length) {
    std::memset(reply, 0, 32);
    PutCard8(reply, 0, 1);
    PutCard16(reply, 2, static_cast<std::uint16_t>(client->sequence));
    PutCard32(reply, 4, length);
}

// List data after a reply (written with WriteReplyToClient, core/protocol/dispatch.h): with a swapper
// (a list writer) a client of the other byte order gets the data through it; without one, or
// for any other client, the bytes as they are. The data is only read unless the swapper swaps
// in place (Swap32Write: the caller's temporary).
void WriteReplyData(ClientPtr client, int size, const void *data, ReplySwapProc swapper);
