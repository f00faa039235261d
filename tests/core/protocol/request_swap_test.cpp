#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

#include <gtest/gtest.h>

#include "core/colormaps/colormap_requests.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/reply_swap.h"
#include "core/protocol/request_codes.h"
#include "core/protocol/request_swap.h"
#include "core/protocol/x_errors.h"

namespace {

// A field of the request in the client's (most significant first) order: offset, width, value.
struct Field {
    std::uint32_t offset;
    int width;
    std::uint32_t value;
};

// The handler the swapped entry reaches: it records that it ran and the request it saw.
bool handlerRan = false;
std::uint8_t seen[64];

int RecordingHandler(ClientPtr client) {
    handlerRan = true;
    std::memcpy(seen, client->requestBuffer, sizeof seen);
    return Success;
}

std::uint32_t Read(const std::uint8_t *bytes, std::uint32_t offset, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = (value << 8) | bytes[offset + i];
    }
    return value;
}

class SwappedEntryTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { InitProcVectors(); }

    // Runs entry on a request of major opcode and length words holding the fields in the
    // client's order (the rest filled with a pattern), with the opcode's handler recording.
    int Run(RequestProc entry, std::uint8_t major, std::uint32_t words,
            std::initializer_list<Field> fields) {
        for (std::uint32_t i = 0; i < sizeof buffer; ++i) {
            buffer[i] = static_cast<std::uint8_t>(0xA0 + i);
        }
        buffer[0] = major;
        buffer[2] = static_cast<std::uint8_t>(words >> 8);
        buffer[3] = static_cast<std::uint8_t>(words);
        for (const Field &field : fields) {
            for (int i = 0; i < field.width; ++i) {
                buffer[field.offset + i] =
                    static_cast<std::uint8_t>(field.value >> (8 * (field.width - 1 - i)));
            }
        }
        std::memcpy(sent, buffer, sizeof sent);
        client = ClientRec{};
        client.swapped = true;
        client.requestBuffer = buffer;
        client.req_len = words;
        handlerRan = false;
        const RequestProc saved = std::exchange(ProcVector[major], RecordingHandler);
        const int result = entry(&client);
        ProcVector[major] = saved;
        return result;
    }

    // The field reached the handler in the server's order.
    void ExpectNative(Field field) {
        EXPECT_EQ(Read(seen, field.offset, field.width), field.value) << field.offset;
    }

    // The bytes from..to reached the handler as the client sent them.
    void ExpectUntouched(std::uint32_t from, std::uint32_t to) {
        EXPECT_EQ(std::memcmp(seen + from, sent + from, to - from), 0) << from << "-" << to;
    }

    ClientRec client{};
    std::uint8_t buffer[64] = {};
    std::uint8_t sent[64] = {};
};

TEST_F(SwappedEntryTest, LengthTestsBeforeTheHandler) {
    struct Case {
        RequestProc entry;
        std::uint8_t major;
        std::uint32_t words;
        bool reached;
    };
    const Case cases[] = {
        {SProcResourceReq,                    8,   1,  false}, // MapWindow below its fixed size
        {SProcResourceReq,                    8,   3,  true }, // the handler applies its own exact test
        {SProcSimpleReq,                      36,  7,  true }, // GrabServer: no test in the shared entry
        {SProcSimpleReq,                      127, 9,  true }, // NoOperation of any length
        {SwappedProcVector[X_ReparentWindow], 7,   5,  false}, // exactly 4
        {SwappedProcVector[X_ReparentWindow], 7,   3,  false},
        {SwappedProcVector[X_CreateWindow],   1,   9,  true }, // at least 8
        {SwappedProcVector[X_CreateWindow],   1,   7,  false},
        {SProcSendEvent,                      25,  12, false},
    };
    for (const Case &c : cases) {
        const int result = Run(c.entry, c.major, c.words, {});
        EXPECT_EQ(handlerRan, c.reached) << int{c.major} << " of " << c.words;
        EXPECT_EQ(result, c.reached ? Success : BadLength) << int{c.major} << " of " << c.words;
        // The length is in the server's order either way.
        EXPECT_EQ(Read(buffer, 2, 2), c.words);
    }
}

TEST_F(SwappedEntryTest, FixedFieldsAndValueList) {
    EXPECT_EQ(Run(SwappedProcVector[X_CreateWindow], 1, 9,
                  {{4, 4, 0x01020304}, {12, 2, 0x0506}, {22, 2, 0x0001}, {28, 4, 0x2}, {32, 4,
                   0x0A0B0C0D}}),
              Success);
    ExpectNative({4, 4, 0x01020304});
    ExpectNative({12, 2, 0x0506});
    ExpectNative({22, 2, 0x0001});
    ExpectNative({28, 4, 0x2});
    ExpectNative({32, 4, 0x0A0B0C0D});
    EXPECT_EQ(seen[1], sent[1]); // the depth byte
}

TEST_F(SwappedEntryTest, ChangePropertyDataByFormatAndLength) {
    // The data-length field says one unit; the request's length decides what is swapped.
    for (const int format : {8, 16, 32}) {
        ASSERT_EQ(Run(SProcChangeProperty, 18, 8,
                      {{16, 1, static_cast<std::uint32_t>(format)}, {20, 4, 1}, {24, 4,
                       0x11223344}, {28, 4, 0x55667788}}),
                  Success);
        ExpectNative({20, 4, 1});
        if (format == 8) {
            ExpectUntouched(24, 32);
        } else if (format == 16) {
            for (const auto &[offset, value] :
                 {std::pair{24u, 0x1122u}, {26u, 0x3344u}, {28u, 0x5566u}, {30u, 0x7788u}}) {
                ExpectNative({offset, 2, value});
            }
        } else {
            ExpectNative({24, 4, 0x11223344});
            ExpectNative({28, 4, 0x55667788});
        }
    }
}

TEST_F(SwappedEntryTest, StoreColorsSwapsWholeItemsOnly) {
    // Sixteen bytes after the fixed part: one item and four bytes of another.
    ASSERT_EQ(Run(SProcStoreColors, 89, 6,
                  {{4, 4, 0x20}, {8, 4, 0x01020304}, {12, 2, 0x1111}, {14, 2, 0x2222}, {16, 2,
                   0x3333}}),
              Success);
    ExpectNative({8, 4, 0x01020304});
    ExpectNative({12, 2, 0x1111});
    ExpectNative({14, 2, 0x2222});
    ExpectNative({16, 2, 0x3333});
    ExpectUntouched(18, 24); // flags, pad and the partial item
    ASSERT_EQ(Run(SProcStoreColors, 89, 2, {{4, 4, 0x20}}), Success);
    ExpectNative({4, 4, 0x20});
}

TEST_F(SwappedEntryTest, SendEventCodes) {
    // Replies and codes nobody swaps never reach the handler.
    for (const std::uint32_t code : {1u, 35u, 0x81u, 127u}) {
        EXPECT_EQ(Run(SProcSendEvent, 25, 11, {{12, 1, code}}), BadValue) << code;
        EXPECT_FALSE(handlerRan) << code;
        EXPECT_EQ(client.errorValue, code);
    }
    // A KeyPress with the sent flag is swapped as a KeyPress and keeps the flag.
    ASSERT_EQ(Run(SProcSendEvent, 25, 11,
                  {{4, 4, 0x00400001}, {8, 4, 0x3}, {12, 1, 0x82}, {13, 1, 9}, {16, 4, 0x0A0B0C0D},
                   {32, 2, 0x0102}}),
              Success);
    EXPECT_EQ(seen[12], 0x82);
    EXPECT_EQ(seen[13], 9);
    ExpectNative({4, 4, 0x00400001});
    ExpectNative({8, 4, 0x3});
    ExpectNative({16, 4, 0x0A0B0C0D}); // time
    ExpectNative({32, 2, 0x0102});     // root x
}

TEST(SwapUnits, CountsUnitsNotBytes) {
    std::uint32_t longs[10];
    for (std::uint32_t i = 0; i < 10; ++i) {
        longs[i] = 0x01020300 + i;
    }
    SwapLongs(longs, 0);
    EXPECT_EQ(longs[0], 0x01020300u);
    SwapLongs(longs, 9);
    for (std::uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(longs[i], __builtin_bswap32(0x01020300 + i)) << i;
    }
    EXPECT_EQ(longs[9], 0x01020309u);
    std::uint16_t shorts[18];
    for (std::uint16_t i = 0; i < 18; ++i) {
        shorts[i] = static_cast<std::uint16_t>(0x0100 + i);
    }
    SwapShorts(shorts, 17);
    for (std::uint16_t i = 0; i < 17; ++i) {
        EXPECT_EQ(shorts[i], static_cast<std::uint16_t>((i << 8) | 0x01)) << i;
    }
    EXPECT_EQ(shorts[17], 0x0111);
}

} // namespace
