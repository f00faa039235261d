// The shared swapped entries, and those of ChangeProperty and SendEvent: each turns the request
// of a client of the other byte order into the server's order where it lies, then runs the
// normal handler.
#include "core/protocol/request_swap.h"

#include <cstddef>
#include <cstring>

#include "core/events/events.h"
#include "core/protocol/byte_order.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/reply_swap.h"
#include "core/protocol/request_io.h"
#include "core/protocol/x_errors.h"
#include "wire/xproto.h"

void SwapRequestTail(ClientPtr client, std::uint32_t offset, SwapUnits units) {
    const std::uint64_t end = static_cast<std::uint64_t>(client->req_len) * 4;
    if (units == SwapUnits::None || offset >= end) {
        return;
    }
    const std::uint32_t unit = units == SwapUnits::Longs ? 4 : 2;
    for (std::uint64_t at = offset; at + unit <= end; at += unit) {
        if (unit == 4) {
            SwapCard32At(client->requestBuffer + static_cast<std::uint32_t>(at));
        } else {
            SwapCard16At(client->requestBuffer + static_cast<std::uint32_t>(at));
        }
    }
}

void SwapRequestLength(ClientPtr client) {
    SwapCard16At(client->requestBuffer + offsetof(ExtensionRequestHeader, length));
}

int SwapFixedAndRun(ClientPtr client, std::uint32_t words, LengthTest test,
                    void (*swap)(void *request), SwapUnits rest) {
    SwapRequestLength(client);
    std::uint8_t *request = client->requestBuffer;
    if (client->req_len < words || (test == LengthTest::Exactly && client->req_len != words)) {
        return BadLength;
    }
    swap(request);
    SwapRequestTail(client, words * 4, rest);
    return ProcVector[request[0]](client);
}

int SProcSimpleReq(ClientPtr client) {
    SwapRequestLength(client);
    return ProcVector[RequestMajorOpcode(client)](client);
}

void ResourceRequestLayout::Swap(void *bytes) {
    SwapCard32At(static_cast<std::uint8_t *>(bytes) + offsetof(ResourceRequestLayout, id));
}

int SProcResourceReq(ClientPtr client) {
    return SwapAndRun<ResourceRequestLayout>(client, LengthTest::AtLeast);
}

int SProcChangeProperty(ClientPtr client) {
    // The data is swapped by the format byte, over the whole rest of the request; the data
    // length field does not count.
    const std::uint8_t format =
        client->req_len >= 5 ? RequestFields<wire::xproto::ChangePropertyRequest>(client).format
                             : 0;
    const SwapUnits rest = format == 16   ? SwapUnits::Shorts
                           : format == 32 ? SwapUnits::Longs
                                          : SwapUnits::None;
    return SwapAndRun<wire::xproto::ChangePropertyRequest>(client, LengthTest::AtLeast, rest);
}

int SProcSendEvent(ClientPtr client) {
    using wire::xproto::SendEventRequest;
    SwapRequestLength(client);
    std::uint8_t *request = client->requestBuffer;
    if (client->req_len != SendEventRequest::kWords) {
        return BadLength;
    }
    SendEventRequest::Swap(request);
    const SendEventRequest fields = RequestFields<SendEventRequest>(client);
    const auto type = static_cast<std::uint8_t>(fields.event[0]);
    EventSwapProc swapper = EventSwapVector[type & 0x7f];
    if (swapper == nullptr || swapper == NotImplementedEvent) {
        client->errorValue = type;
        return BadValue;
    }
    ProtocolEvent event;
    std::memcpy(&event, fields.event, sizeof event);
    ProtocolEvent swapped{};
    swapper(&event, &swapped);
    std::memcpy(request + offsetof(SendEventRequest, event), &swapped, sizeof swapped);
    return ProcVector[request[0]](client);
}
