#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "core/protocol/connection_setup.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/reply_swap.h"
#include "core/protocol/x_errors.h"

namespace {

class RequestTableTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { InitProcVectors(); }

    // A client record of the running state reading a request of units 4-byte words.
    void Prepare(std::uint8_t major, std::uint32_t units, bool swapped = false) {
        client = ClientRec{};
        client.requestVector = swapped ? SwappedProcVector : ProcVector;
        client.swapped = swapped;
        std::memset(buffer, 0, sizeof buffer);
        buffer[0] = major;
        client.requestBuffer = buffer;
        client.req_len = units;
    }

    ClientRec client{};
    std::uint8_t buffer[64] = {};
};

TEST_F(RequestTableTest, OpcodesWithoutHandlerAnswerBadRequest) {
    for (int major : {0, 120, 123, 126, 128, 200, 255}) {
        SCOPED_TRACE(major);
        EXPECT_EQ(ProcVector[major], ProcBadRequest);
        EXPECT_EQ(SwappedProcVector[major], ProcBadRequest);
        Prepare(static_cast<std::uint8_t>(major), 1);
        EXPECT_EQ(DispatchOneRequest(&client, 4), BadRequest);
        Prepare(static_cast<std::uint8_t>(major), 1, true);
        EXPECT_EQ(DispatchOneRequest(&client, 4), BadRequest);
    }
}

TEST_F(RequestTableTest, RequestLengthLimit) {
    struct Case {
        long bytes;
        int result;
    };
    // Lengths as the dispatcher sees them: a big request without its extra length field, so
    // 1048575 units (the advertised maximum) are 4194296 bytes and one unit more is refused.
    const Case cases[] = {
        {4,       Success  },
        {4194296, Success  },
        {4194300, BadLength},
        {4194304, BadLength},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        Prepare(127, static_cast<std::uint32_t>(c.bytes / 4));
        EXPECT_EQ(DispatchOneRequest(&client, c.bytes), c.result);
    }
}

TEST_F(RequestTableTest, NoOperationOfLengthZeroIsBadLength) {
    Prepare(127, 0);
    EXPECT_EQ(DispatchOneRequest(&client, 8), BadLength);
}

TEST_F(RequestTableTest, SwappedSimpleRequestSwapsItsLength) {
    Prepare(127, 3, true);
    buffer[2] = 0;
    buffer[3] = 3;
    EXPECT_EQ(DispatchOneRequest(&client, 12), Success);
    EXPECT_EQ(buffer[2], 3);
    EXPECT_EQ(buffer[3], 0);
}

TEST_F(RequestTableTest, InitialTableRefusesOtherOpcodes) {
    Prepare(7, 4);
    client.requestVector = InitialVector;
    EXPECT_NE(DispatchOneRequest(&client, 16), Success);
    EXPECT_EQ(client.noClientException, -1);
}

TEST(ErrorEventTest, LayoutAndSwap) {
    ClientRec client{};
    client.sequence = 0x12345;
    xError error;
    std::memset(&error, 0xEE, sizeof error);
    BuildErrorEvent(&error, &client, 200, 7, 0xDEADBEEF, BadRequest);
    std::uint8_t bytes[32];
    std::memcpy(bytes, &error, 32);
    const std::uint8_t head[11] = {0, 1, 0x45, 0x23, 0xEF, 0xBE, 0xAD, 0xDE, 7, 0, 200};
    EXPECT_EQ(std::memcmp(bytes, head, 11), 0);
    for (int i = 11; i < 32; ++i) {
        EXPECT_EQ(bytes[i], 0) << i;
    }

    std::uint8_t swapped[32];
    std::memset(swapped, 0xEE, sizeof swapped);
    SwapCoreEvent(reinterpret_cast<const ProtocolEvent *>(bytes),
                  reinterpret_cast<ProtocolEvent *>(swapped));
    const std::uint8_t swappedHead[11] = {0, 1, 0x23, 0x45, 0xDE, 0xAD, 0xBE, 0xEF, 0, 7, 200};
    EXPECT_EQ(std::memcmp(swapped, swappedHead, 11), 0);
}

} // namespace
