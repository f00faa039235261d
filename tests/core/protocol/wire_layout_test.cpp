// The generated wire layouts (wire/xproto.h) as the handlers use them: the bounded read of a
// request's fixed part, the in-place swap of a reply and the copying swap of an event.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "core/protocol/request_io.h"
#include "wire/xproto.h"

namespace {

TEST(WireLayoutTest, RequestFieldsStopAtTheRequestsLength) {
    // A CreateWindow whose length says two words: wid is there, the rest reads as zero.
    std::uint8_t buffer[32];
    std::memset(buffer, 0xEE, sizeof buffer);
    buffer[0] = wire::xproto::CreateWindowRequest::kOpcode;
    buffer[1] = 24;
    const std::uint32_t wid = 0x00400001;
    std::memcpy(buffer + offsetof(wire::xproto::CreateWindowRequest, wid), &wid, sizeof wid);
    ClientRec client{};
    client.requestBuffer = buffer;
    client.req_len = 2;

    const auto request = RequestFields<wire::xproto::CreateWindowRequest>(&client);
    EXPECT_EQ(request.depth, 24);
    EXPECT_EQ(request.wid, wid);
    EXPECT_EQ(request.parent, 0u);
    EXPECT_EQ(request.value_mask, 0u);

    // A length of 0 still has its 4-byte header.
    client.req_len = 0;
    EXPECT_EQ(RequestFields<wire::xproto::CreateWindowRequest>(&client).depth, 24);
}

TEST(WireLayoutTest, ReplySwapReversesEveryMultiByteField) {
    wire::xproto::GetGeometryReply reply;
    reply.depth = 8;
    reply.sequence = 0x0102;
    reply.root = 0x0A0B0C0D;
    reply.x = -2; // 0xFFFE
    reply.border_width = 0x0300;
    wire::xproto::GetGeometryReply::Swap(&reply);
    EXPECT_EQ(reply.response_type, 1);
    EXPECT_EQ(reply.depth, 8);
    EXPECT_EQ(reply.sequence, 0x0201);
    EXPECT_EQ(reply.root, 0x0D0C0B0Au);
    EXPECT_EQ(static_cast<std::uint16_t>(reply.x), 0xFEFF);
    EXPECT_EQ(reply.border_width, 0x0003);
    EXPECT_EQ(reply.length, 0u);
}

TEST(WireLayoutTest, EventSwapCopyLeavesPaddingBehind) {
    // An Expose event with junk in its padding: the fields arrive swapped, the padding does not
    // arrive at all.
    std::uint8_t from[32];
    std::memset(from, 0x5A, sizeof from);
    wire::xproto::ExposeEvent event;
    event.sequence = 0x1234;
    event.window = 0x01020304;
    event.count = 7;
    std::memcpy(from, &event, offsetof(wire::xproto::ExposeEvent, count) + 2);
    std::uint8_t to[32] = {};
    wire::xproto::ExposeEvent::SwapCopy(from, to);
    const auto swapped = wire::xproto::ExposeEvent::Read(to, sizeof to);
    EXPECT_EQ(swapped.response_type, 12);
    EXPECT_EQ(swapped.sequence, 0x3412);
    EXPECT_EQ(swapped.window, 0x04030201u);
    EXPECT_EQ(swapped.count, 0x0700);
    EXPECT_EQ(to[1], 0) << "the pad after the code";
    for (std::size_t at = offsetof(wire::xproto::ExposeEvent, count) + 2; at < sizeof to; ++at) {
        EXPECT_EQ(to[at], 0) << at;
    }
}

} // namespace
