// What every XKEYBOARD request handler shares: reading the request through its named layout
// inside the request's length, the checks each keyboard request starts with, the Keyboard
// error's packed values, and the reply's common header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/client.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "os/io.h"
#include "os/log.h"
#include "xkb/input/events.h"
#include "xkb/init.h"
#include "xkb/protocol/requests.h"
#include "xkb/utils.h"

namespace xkb_io {

// Packed error values: the code above, the details below, cut to 24 bits.
inline std::uint32_t Packed(unsigned code, std::uint32_t x) {
    return (code << 24) | (x & 0xffffff);
}
inline std::uint32_t Packed(unsigned code, unsigned x, unsigned y) {
    return (code << 24) | ((x & 0xff) << 16) | (y & 0xffff);
}

inline int Fail(ClientPtr client, int error, std::uint32_t value) {
    client->errorValue = value;
    return error;
}

// The request as its named layout; the caller checked the length first.
template <typename Req> Req ReadRequest(const ClientRec *client) {
    static_assert(sizeof(Req) % 4 == 0);
    TX_ASSERT(static_cast<std::uint64_t>(client->req_len) * 4 >= sizeof(Req));
    Req req;
    std::memcpy(static_cast<void *>(&req), client->requestBuffer, sizeof req);
    return req;
}

template <typename Req> bool HasExactLength(const ClientRec *client) {
    return static_cast<std::uint64_t>(RequestLength(client)) * 4 == sizeof(Req);
}

inline bool Accepted(const ClientRec *client) {
    return (client->xkbClientFlags & XKB_CLIENT_INITIALIZED) != 0;
}

// The device lookup's failure as the Keyboard error with (reason, specifier).
inline int DeviceError(ClientPtr client, int reason, unsigned spec) {
    return Fail(client, XkbErrorBase, Packed(static_cast<unsigned>(reason), 0, spec));
}

inline void WriteReply(ClientPtr client, const void *reply, std::size_t size) {
    (void)WriteClientOutput(client, static_cast<int>(size), reply);
}

// Writes a reply's fixed part filled through its wire layout; for a client of the other byte
// order its fields are swapped in place through the layout first.
template <typename Reply> void WriteFixedReply(ClientPtr client, Reply *reply) {
    if (client->swapped) {
        Reply::Swap(reply);
    }
    WriteReply(client, reply, sizeof *reply);
}

template <typename Reply> void BeginXkbReply(Reply *reply, const ClientRec *client) {
    *reply = Reply{}; // reply type 1, every other byte zero
    reply->sequence = static_cast<std::uint16_t>(client->sequence);
    reply->length = static_cast<std::uint32_t>((sizeof *reply - 32) / 4);
}

template <typename T> void Swap(T *field) {
    if constexpr (sizeof(T) == 2) {
        SwapCard16At(reinterpret_cast<std::uint8_t *>(field));
    } else {
        static_assert(sizeof(T) == 4);
        SwapCard32At(reinterpret_cast<std::uint8_t *>(field));
    }
}

// The request's variable part, read strictly inside the request's length.
class BoundedReader {
  public:
    BoundedReader(std::uint8_t *at, std::uint64_t left) : at_(at), left_(left) {}
    [[nodiscard]] std::uint64_t Left() const { return left_; }
    // The next n bytes, or null when they pass the end.
    std::uint8_t *Take(std::uint64_t n) {
        if (n > left_) {
            return nullptr;
        }
        std::uint8_t *p = at_;
        at_ += n;
        left_ -= n;
        return p;
    }

  private:
    std::uint8_t *at_;
    std::uint64_t left_;
};

// The request's bytes, in 64 bits.
inline std::uint64_t RequestBytes(const ClientRec *client) {
    return static_cast<std::uint64_t>(RequestLength(client)) * 4;
}

// At least the fixed part of Req is inside the request.
template <typename Req> bool HasMinimumLength(const ClientRec *client) {
    return RequestBytes(client) >= sizeof(Req);
}

// What follows the fixed part of Req, bounded by the request's length; the caller checked
// HasMinimumLength first.
template <typename Req> BoundedReader VariablePart(ClientPtr client) {
    return BoundedReader(client->requestBuffer + sizeof(Req), RequestBytes(client) - sizeof(Req));
}

// How much of a request its fixed part takes: exactly the request, or at least its start (a
// variable part follows, which the handler reads already in host order or swaps itself).
enum class FixedPart { kExact, kAtLeast };

template <typename Req, FixedPart kPart> bool FitsFixedPart(const ClientRec *client) {
    return kPart == FixedPart::kExact ? HasExactLength<Req>(client) : HasMinimumLength<Req>(client);
}

// The swapped entry of a request whose multi-byte fields are all in its fixed part: the length
// checked, the fixed part swapped in place through its layout (the header is swapped already),
// then the handler.
template <typename Req, int (*Handler)(ClientPtr), FixedPart kPart = FixedPart::kExact>
int SwapFixedPartAndRun(ClientPtr client) {
    if (!FitsFixedPart<Req, kPart>(client)) {
        return BadLength;
    }
    Req::Swap(client->requestBuffer);
    return Handler(client);
}

// The checks every device request starts with, in order: its length against the fixed part,
// the client's UseExtension, then the device it names, found by lookup.
template <FixedPart kPart = FixedPart::kExact, typename Req>
int StartDeviceRequest(ClientPtr client, Req *req, InputDevice **device,
                       InputDevice *(*lookup)(int spec, int *errorDetail)) {
    if (!FitsFixedPart<Req, kPart>(client)) {
        return BadLength;
    }
    if (!Accepted(client)) {
        return BadAccess;
    }
    *req = ReadRequest<Req>(client);
    int reason = 0;
    *device = lookup(req->deviceSpec, &reason);
    if (*device == nullptr) {
        return DeviceError(client, reason, req->deviceSpec);
    }
    return Success;
}

// As StartDeviceRequest for a request that names a keyboard.
template <FixedPart kPart = FixedPart::kExact, typename Req>
int StartKeyboardRequest(ClientPtr client, Req *req, InputDevice **device) {
    return StartDeviceRequest<kPart>(client, req, device, XkbLookupKeyboard);
}

} // namespace xkb_io
