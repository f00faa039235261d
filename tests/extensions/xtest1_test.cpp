// XTestExtension1's capture on a frozen clock: the time between actions becomes their delay, and
// a gap that does not fit 16 bits becomes a delay action of its own.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/block_handler.h"
#include "core/callback.h"
#include "core/events/events.h"
#include "core/protocol/dispatch.h"
#include "core/protocol/extension.h"
#include "core/protocol/x_errors.h"
#include "core/resources/atom.h"
#include "core/resources/resource.h"
#include "extensions/xtest1.h"
#include "platform/testing/kernel.h"
#include "tests/extensions/extension_clients_fixture.h"

namespace {

std::vector<std::vector<std::uint8_t>> sent; // the action bytes of each event sent

class XTest1CaptureTest : public ExtensionClientsTest<2> {
  protected:
    void SetUp() override {
        OpenClients(5000);
        ASSERT_FALSE(HasFatalFailure());
        InitAtoms();
        XTestExtension1Init();
        ASSERT_EQ(ExtensionCount, 1);
        major = ExtensionList[0]->majorOpcode;
        sent.clear();
        ASSERT_TRUE(AddCallback(&EventCallback, Record, nullptr));
    }

    static void Record(CallbackListPtr *, void *, void *callData) {
        auto *info = static_cast<EventInfoRec *>(callData);
        for (int i = 0; i < info->count; ++i) {
            const auto *bytes = reinterpret_cast<const std::uint8_t *>(&info->events[i]);
            sent.emplace_back(bytes + 4, bytes + 32);
        }
    }

    int GetInput(std::uint32_t mode) {
        std::uint8_t request[8] = {static_cast<std::uint8_t>(major), 2, 2, 0};
        std::memcpy(request + 4, &mode, 4);
        ClientPtr client = clients[1];
        client->requestBuffer = request;
        client->req_len = 2;
        return ProcVector[major](client);
    }

    int major = 0;
};

std::uint16_t Half(const std::vector<std::uint8_t> &bytes, int at) {
    std::uint16_t value;
    std::memcpy(&value, bytes.data() + at, 2);
    return value;
}

std::uint32_t Word(const std::vector<std::uint8_t> &bytes, int at) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

TEST_F(XTest1CaptureTest, AGapOf65536MillisecondsBecomesADelayAction) {
    struct Case {
        std::uint32_t gap;
        bool delayAction;
        std::uint16_t keyDelay;
    } cases[] = {
        {65535, false, 65535},
        {65536, true, 0},
        {200000, true, 0},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(GetInput(0), Success);
        ASSERT_TRUE(XTest1CaptureActive);
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0][0] & 3, 3) << "capture starts with a jump";
        const auto startX = static_cast<std::int16_t>(Half(sent[0], 2));
        const auto startY = static_cast<std::int16_t>(Half(sent[0], 4));
        sent.clear();
        platform::testing::AdvanceTickCount(c.gap);
        // A key at the start position: no jump first, so the gap is the key's to report.
        EXPECT_TRUE(XTest1CaptureKeyButton(38, 2, 2, startX, startY)) << "not exclusive";
        // Mode 0 sends every action at once: the delay action, then the key.
        const std::vector<std::vector<std::uint8_t>> &actions = sent;
        ASSERT_EQ(actions.size(), c.delayAction ? 2u : 1u) << c.gap;
        if (c.delayAction) {
            EXPECT_EQ(actions[0][0], 0xF0);
            EXPECT_EQ(Word(actions[0], 4), c.gap);
        }
        const std::vector<std::uint8_t> &key = actions.back();
        EXPECT_EQ(key[0], 2 * 16 + 1);
        EXPECT_EQ(key[1], 38);
        EXPECT_EQ(Half(key, 2), c.keyDelay) << c.gap;
        // Reset ends the capture for the next case.
        std::uint8_t reset[4] = {static_cast<std::uint8_t>(major), 4, 1, 0};
        clients[1]->requestBuffer = reset;
        clients[1]->req_len = 1;
        ASSERT_EQ(ProcVector[major](clients[1]), Success);
        EXPECT_FALSE(XTest1CaptureActive);
        sent.clear();
    }
}

} // namespace
