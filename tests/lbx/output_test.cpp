// The link's writes with the socket layer's faults, and the re-encoding of output buffers.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>
#include <winsock.h>

#include "core/client.h"
#include "lbx/protocol.h"
#include "lbx/proxy.h"
#include "os/alloc.h"
#include "platform/testing/socket_faults.h"
#include "tests/lbx/link_sockets.h"
#include "wire/xproto.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The proxy's link on the server's end of the pair.
class LinkSocketPair : public LinkSockets {
  protected:
    void SetUp() override {
        LinkSockets::SetUp();
        proxy.fd = end;
    }
    void TearDown() override {
        platform::testing::ClearSendFaults();
        LinkSockets::TearDown();
    }
    static Bytes Pattern(std::size_t count) {
        Bytes data(count);
        for (std::size_t i = 0; i < count; ++i) {
            data[i] = static_cast<std::uint8_t>(i * 13 + 1);
        }
        return data;
    }
    LbxProxy proxy{};
};

struct WriteCase {
    const char *name;
    std::vector<std::pair<int, int>> faults; // (Winsock error or 0, byte limit)
    long expected;                           // bytes written of 8
};

class LbxWriteBufferFaults : public LinkSocketPair,
                             public ::testing::WithParamInterface<WriteCase> {};

TEST_P(LbxWriteBufferFaults, WritesWhatTheSocketTakes) {
    const WriteCase &c = GetParam();
    for (auto [error, limit] : c.faults) {
        platform::testing::AddSendFault(end, error, limit);
    }
    Bytes data = Pattern(8);
    EXPECT_EQ(LbxWriteBuffer(&proxy, data.data(), 8), c.expected);
    if (c.expected > 0) {
        Bytes got = Received(static_cast<std::size_t>(c.expected));
        EXPECT_EQ(got, Bytes(data.begin(), data.begin() + c.expected));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LbxWriteBufferFaults,
    ::testing::Values(
        WriteCase{
            "all", {},
             8
},
        WriteCase{"would_block", {{WSAEWOULDBLOCK, 0}}, 0},
        WriteCase{"partial_then_would_block", {{0, 3}, {WSAEWOULDBLOCK, 0}}, 3},
        WriteCase{"partial_then_rest", {{0, 3}}, 8},
        // Too long: 8, 4 and 2 bytes refused, one byte goes, then the rest.
        WriteCase{"message_size_halves", {{WSAEMSGSIZE, 0}, {WSAEMSGSIZE, 0}, {WSAEMSGSIZE, 0}}, 8},
        // Refused down to one byte: the write stops without error.
        WriteCase{"message_size_to_one_byte",
                  {{WSAEMSGSIZE, 0}, {WSAEMSGSIZE, 0}, {WSAEMSGSIZE, 0}, {WSAEMSGSIZE, 0}},
                  0},
        WriteCase{"hard_error", {{WSAECONNRESET, 0}}, -1}),
    [](const ::testing::TestParamInfo<WriteCase> &info) { return std::string(info.param.name); });

// A proxy with a running client on it, for the re-encoding routines.
class Reencoding : public ::testing::Test {
  protected:
    void SetUp() override {
        LbxEventCode = 90;
        ASSERT_EQ(LbxDeltaCacheInit(&proxy.outdeltas, 16, 1020), 0);
        proxy.tempBufferSize = 1020;
        proxy.tempJoinBuf = join;
        proxy.tempEventBuf = event;
        proxy.dosquishing = true;
        client.clientState = ClientStateRunning;
        link.client = &client;
        link.proxy = &proxy;
        proxy.lbxClients[0] = &link;
    }
    void TearDown() override { LbxDeltaCacheFree(&proxy.outdeltas); }
    static Bytes Reply(std::uint16_t sequence, std::size_t dataBytes) {
        Bytes reply(32 + dataBytes);
        reply[0] = 1;
        std::memcpy(&reply[2], &sequence, 2);
        std::uint32_t units = static_cast<std::uint32_t>(dataBytes / 4);
        std::memcpy(&reply[4], &units, 4);
        for (std::size_t i = 8; i < reply.size(); ++i) {
            reply[i] = static_cast<std::uint8_t>(i);
        }
        return reply;
    }
    // Re-encodes one buffer (after prev, the queue's last buffer): the bytes it now holds.
    Bytes Rewrite(Bytes buffer, Bytes *previous = nullptr) {
        long count = static_cast<long>(buffer.size());
        long previousCount = previous != nullptr ? static_cast<long>(previous->size()) : 0;
        LbxRewriteOutput(&link, previous != nullptr ? previous->data() : nullptr, &previousCount,
                         buffer.data(), &count);
        if (previous != nullptr) {
            previous->resize(static_cast<std::size_t>(previousCount));
        }
        buffer.resize(static_cast<std::size_t>(count));
        return buffer;
    }
    LbxProxy proxy{};
    ClientRec client{};
    LbxClient link{};
    std::uint8_t join[1020];
    std::uint8_t event[1020];
};

TEST_F(Reencoding, ReplySplitAcrossBuffersIsEncodedWhole) {
    Bytes first = Reply(5, 8);
    EXPECT_EQ(Rewrite(first), first); // stored in the mirror, sent as it is
    Bytes second = Reply(6, 8);
    Bytes head(second.begin(), second.begin() + 32);
    Bytes tail(second.begin() + 32, second.end());
    head = Rewrite(head);
    EXPECT_EQ(head.size(), 32u);
    EXPECT_EQ(link.bytesRemaining, 8u);
    tail = Rewrite(tail, &head);
    EXPECT_TRUE(tail.empty());
    // The previous buffer now ends with the 8-byte delta event: one difference (sequence).
    ASSERT_EQ(head.size(), 8u);
    lbx_protocol::xLbxDeltaEvent delta;
    std::memcpy(&delta, head.data(), sizeof delta);
    EXPECT_EQ(delta.type, 90);
    EXPECT_EQ(delta.lbxType, lbx_protocol::LbxDeltaEvent);
    EXPECT_EQ(delta.length, 2);
    EXPECT_EQ(delta.diffs, 1);
    EXPECT_EQ(delta.cindex, 0);
    EXPECT_EQ(head[6], 2); // offset of the sequence's low byte
    EXPECT_EQ(head[7], 1); // 6 - 5
    EXPECT_EQ(proxy.outdeltas.entriesInUse, 2);
}

TEST_F(Reencoding, DifferencesPastTheLastPairOffsetSendTheMessageWhole) {
    Bytes base = Reply(1, 268); // 300 bytes
    ASSERT_EQ(base.size(), 300u);
    EXPECT_EQ(LbxDeltaEncodeMessage(&proxy, base.data(), 300, event), 0);
    Bytes far = base;
    far[280] ^= 1;
    EXPECT_EQ(LbxDeltaEncodeMessage(&proxy, far.data(), 300, event), 0);
    EXPECT_EQ(proxy.outdeltas.entriesInUse, 2); // still cached: the proxy stores it too
    Bytes near = far;
    near[10] ^= 1;
    ASSERT_EQ(LbxDeltaEncodeMessage(&proxy, near.data(), 300, event), 8);
    EXPECT_EQ(event[4], 1);  // one difference
    EXPECT_EQ(event[5], 1);  // against the newest entry
    EXPECT_EQ(event[6], 10); // at offset 10
    EXPECT_EQ(event[7], 1);  // 11 - 10
}

TEST_F(Reencoding, EventsAreSquishedWithZeroPads) {
    Bytes expose(32, 0xAB);
    expose[0] = 12;
    Bytes out = Rewrite(expose);
    ASSERT_EQ(out.size(), 20u);
    EXPECT_EQ(out[0], 12);
    EXPECT_EQ(out[18], 0);
    EXPECT_EQ(out[19], 0);
    EXPECT_EQ(out[17], 0xAB);
}

TEST_F(Reencoding, MotionWithoutAllowanceVanishes) {
    Bytes motion(32, 0);
    motion[0] = 6;
    EXPECT_TRUE(Rewrite(motion).empty());
    LbxAddMotionAllowance(&proxy, 1);
    EXPECT_EQ(Rewrite(motion).size(), 32u);
    EXPECT_EQ(proxy.motionAllowed, 0u);
}

// A second motion event compacts to a delta only when nothing but the position and the time
// moved: a button or modifier pressed between the two (state), or another window, child,
// root, detail or screen, sends the event whole.
struct MotionCase {
    const char *name;
    void (*change)(wire::xproto::MotionNotifyEvent *);
    std::size_t expected; // bytes the second event takes on the link
};

class MotionCompaction : public Reencoding, public ::testing::WithParamInterface<MotionCase> {};

TEST_P(MotionCompaction, DeltaOnlyWhenThePointerStateIsTheSame) {
    wire::xproto::MotionNotifyEvent first{};
    first.sequence = 7;
    first.time = 1000;
    first.root = 0x25;
    first.event = 0x400001;
    first.child = 0;
    first.root_x = 100;
    first.root_y = 100;
    first.event_x = 10;
    first.event_y = 20;
    first.state = 0;
    first.same_screen = 1;
    wire::xproto::MotionNotifyEvent second = first;
    second.time = 1010;
    second.root_x = 103;
    second.root_y = 98;
    second.event_x = 13;
    second.event_y = 18;
    GetParam().change(&second);
    LbxAddMotionAllowance(&proxy, 2);
    Bytes bytes(32);
    first.Write(bytes.data());
    ASSERT_EQ(Rewrite(bytes).size(), 32u);
    second.Write(bytes.data());
    Bytes out = Rewrite(bytes);
    if (GetParam().expected == 4) {
        ASSERT_EQ(out.size(), 4u); // a quick motion delta
        EXPECT_EQ(out[0], LbxEventCode + lbx_protocol::LbxQuickMotionDeltaEvent);
        return;
    }
    // Whole: as itself, or as a delta event against the first one in the output cache, never
    // as a motion delta (which would keep the first event's state, window and child).
    ASSERT_FALSE(out.empty());
    const bool quick = out[0] == LbxEventCode + lbx_protocol::LbxQuickMotionDeltaEvent;
    const bool motionDelta =
        out.size() >= 2 && out[0] == LbxEventCode && out[1] == lbx_protocol::LbxMotionDeltaEvent;
    EXPECT_FALSE(quick || motionDelta) << out.size();
    EXPECT_TRUE(out[0] == 6 || (out[0] == LbxEventCode && out[1] == lbx_protocol::LbxDeltaEvent));
}

INSTANTIATE_TEST_SUITE_P(
    Table, MotionCompaction,
    ::testing::Values(
        MotionCase{"same_state", [](wire::xproto::MotionNotifyEvent *) {}, 4},
        MotionCase{"button_held", [](wire::xproto::MotionNotifyEvent *e) { e->state = 0x100; }, 32},
        MotionCase{"shift_held", [](wire::xproto::MotionNotifyEvent *e) { e->state = 0x1; }, 32},
        MotionCase{"other_window", [](wire::xproto::MotionNotifyEvent *e) { e->event = 0x400002; },
                   32},
        MotionCase{"other_child", [](wire::xproto::MotionNotifyEvent *e) { e->child = 0x400003; },
                   32},
        MotionCase{"other_root", [](wire::xproto::MotionNotifyEvent *e) { e->root = 0x26; }, 32},
        MotionCase{"hint", [](wire::xproto::MotionNotifyEvent *e) { e->detail = 1; }, 32},
        MotionCase{"other_screen", [](wire::xproto::MotionNotifyEvent *e) { e->same_screen = 0; },
                   32}),
    [](const ::testing::TestParamInfo<MotionCase> &info) { return std::string(info.param.name); });

} // namespace
