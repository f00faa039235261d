#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "core/events/events.h"
#include "core/protocol/reply_swap.h"

namespace {

ProtocolEvent Numbered() {
    ProtocolEvent event{};
    for (int i = 0; i < 32; ++i) {
        event.bytes[i] = static_cast<std::uint8_t>(i + 1);
    }
    return event;
}

TEST(EventSwap, ClientMessageDataByFormat) {
    struct Case {
        std::uint8_t format;
        int unit; // bytes reversed per unit of the data; 0: data not written
    };
    const Case cases[] = {
        {8,  1},
        {16, 2},
        {32, 4},
        {12, 0}
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        ProtocolEvent from = Numbered();
        from.u.type = ClientMessage | SEND_EVENT_BIT;
        from.u.detail = c.format;
        const ProtocolEvent original = from;
        ProtocolEvent to{};
        SwapCoreEvent(&from, &to);
        EXPECT_EQ(std::memcmp(&from, &original, sizeof from), 0); // the source is untouched
        EXPECT_EQ(to.u.type, ClientMessage | SEND_EVENT_BIT);
        EXPECT_EQ(to.u.detail, c.format);
        EXPECT_EQ(to.bytes[2], from.bytes[3]);
        EXPECT_EQ(to.bytes[4], from.bytes[7]);  // window
        EXPECT_EQ(to.bytes[8], from.bytes[11]); // type
        for (int offset = 12; offset < 32; ++offset) {
            if (c.unit == 0) {
                EXPECT_EQ(to.bytes[offset], 0);
                continue;
            }
            const int unitStart = offset - (offset - 12) % c.unit;
            const int mirrored = unitStart + (c.unit - 1 - (offset - unitStart));
            EXPECT_EQ(to.bytes[offset], from.bytes[mirrored]) << offset;
        }
    }
}

TEST(EventSwap, KeymapNotifyAndErrors) {
    ProtocolEvent keymap = Numbered();
    keymap.u.type = KeymapNotify;
    ProtocolEvent to{};
    SwapCoreEvent(&keymap, &to);
    EXPECT_EQ(std::memcmp(&keymap, &to, sizeof to), 0);

    ProtocolEvent error = Numbered();
    error.u.type = 0;
    ProtocolEvent swapped{};
    SwapCoreEvent(&error, &swapped);
    EXPECT_EQ(swapped.bytes[0], 0);
    EXPECT_EQ(swapped.bytes[1], error.bytes[1]);
    EXPECT_EQ(swapped.bytes[4], error.bytes[7]);   // bad value
    EXPECT_EQ(swapped.bytes[8], error.bytes[9]);   // minor opcode
    EXPECT_EQ(swapped.bytes[10], error.bytes[10]); // major opcode
    EXPECT_EQ(swapped.bytes[12], 0);
}

TEST(EventSwap, PropertyAndSelectionEvents) {
    ProtocolEvent from{};
    from.u.type = PropertyNotify;
    from.u.sequenceNumber = 0x0102;
    from.property.window = 0x11223344;
    from.property.atom = 0x55667788;
    from.property.time = 0x01020304;
    from.property.state = 1;
    ProtocolEvent to{};
    SwapCoreEvent(&from, &to);
    EXPECT_EQ(to.u.sequenceNumber, 0x0201);
    EXPECT_EQ(to.property.window, 0x44332211u);
    EXPECT_EQ(to.property.atom, 0x88776655u);
    EXPECT_EQ(to.property.time, 0x04030201u);
    EXPECT_EQ(to.property.state, 1);
}

} // namespace
