#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocol/connection_setup.h"
#include "core/protocol/swap_setup.h"
#include "tests/core/screen_fixture.h"

namespace {

constexpr char kVendor[] = "KVT Tessellan/X";
constexpr int kVendorLength = 15;

std::uint32_t Get32(const std::uint8_t *p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::uint16_t Get16(const std::uint8_t *p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t Get32Swapped(const std::uint8_t *p) {
    return std::uint32_t{p[3]} | std::uint32_t{p[2]} << 8 | std::uint32_t{p[1]} << 16 |
           std::uint32_t{p[0]} << 24;
}

std::uint16_t Get16Swapped(const std::uint8_t *p) {
    return static_cast<std::uint16_t>(p[1] | p[0] << 8);
}

class ConnectionBlockTest : public OneScreenTest {
  protected:
    void SetUp() override {
        OneScreenTest::SetUp();
        ASSERT_TRUE(CreateConnectionBlock(kVendor, kVendorLength));
    }
    void TearDown() override {
        FreeConnectionBlock();
        OneScreenTest::TearDown();
    }

    // Offsets: fixed part, vendor (15 + 1 pad), two formats, the root record, depth 1 (no
    // visuals), depth 24 with two visuals.
    static constexpr int kFormats = 32 + 16;
    static constexpr int kRoot = kFormats + 2 * 8;
    static constexpr int kDepth1 = kRoot + 40;
    static constexpr int kDepth24 = kDepth1 + 8;
    static constexpr int kVisuals = kDepth24 + 8;
    static constexpr int kSize = kVisuals + 2 * 24;
};

TEST_F(ConnectionBlockTest, BlockHasTheProtocolLayout) {
    ASSERT_EQ(ConnectionBlockSize, kSize);
    EXPECT_EQ(ConnectionRootOffset, kRoot);
    EXPECT_EQ(ConnectionSetupPrefix.success, 1);
    EXPECT_EQ(ConnectionSetupPrefix.lengthReason, 0);
    EXPECT_EQ(ConnectionSetupPrefix.majorVersion, 11);
    EXPECT_EQ(ConnectionSetupPrefix.minorVersion, 0);
    EXPECT_EQ(ConnectionSetupPrefix.length, kSize / 4);

    const std::uint8_t *b = ConnectionSetupBlock;
    EXPECT_EQ(Get32(b + 0), 6u);  // release
    EXPECT_EQ(Get32(b + 4), 0u);  // resource-id base, patched per client
    EXPECT_EQ(Get32(b + 8), 0u);  // resource-id mask, patched per client
    EXPECT_EQ(Get32(b + 12), 0u); // motion buffer size
    EXPECT_EQ(Get16(b + 16), kVendorLength);
    EXPECT_EQ(Get16(b + 18), 65535);
    EXPECT_EQ(b[20], 1); // roots
    EXPECT_EQ(b[21], 2); // formats
    EXPECT_EQ(b[22], 1); // image byte order
    EXPECT_EQ(b[23], 1); // bitmap bit order
    EXPECT_EQ(b[24], 32);
    EXPECT_EQ(b[25], 32);
    EXPECT_EQ(b[26], 8); // keycodes without a keyboard
    EXPECT_EQ(b[27], 255);
    EXPECT_EQ(Get32(b + 28), 0u);
    EXPECT_EQ(std::memcmp(b + 32, kVendor, kVendorLength), 0);
    EXPECT_EQ(b[32 + kVendorLength], 0); // the one pad byte

    const std::uint8_t expectedFormats[16] = {1, 1, 32, 0, 0, 0, 0, 0, 24, 32, 32, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(b + kFormats, expectedFormats, 16), 0);

    const std::uint8_t *r = b + kRoot;
    EXPECT_EQ(Get32(r + 0), 0x1Fu);
    EXPECT_EQ(Get32(r + 4), 0x20u);
    EXPECT_EQ(Get32(r + 8), 0xFFFFFFu);
    EXPECT_EQ(Get32(r + 12), 0u);
    EXPECT_EQ(Get32(r + 16), 0u); // input masks, filled per client
    EXPECT_EQ(Get16(r + 20), 1280);
    EXPECT_EQ(Get16(r + 22), 1024);
    EXPECT_EQ(Get16(r + 24), 338);
    EXPECT_EQ(Get16(r + 26), 270);
    EXPECT_EQ(Get16(r + 28), 1);
    EXPECT_EQ(Get16(r + 30), 1);
    EXPECT_EQ(Get32(r + 32), 0x21u);
    EXPECT_EQ(r[36], 0); // backing stores
    EXPECT_EQ(r[37], 1); // save-unders through backing store count as support
    EXPECT_EQ(r[38], 24);
    EXPECT_EQ(r[39], 2);

    const std::uint8_t depth1[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    const std::uint8_t depth24[8] = {24, 0, 2, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(b + kDepth1, depth1, 8), 0);
    EXPECT_EQ(std::memcmp(b + kDepth24, depth24, 8), 0);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::uint8_t *v = b + kVisuals + 24 * i;
        EXPECT_EQ(Get32(v + 0), 0x21u + i);
        EXPECT_EQ(v[4], 4 + i);
        EXPECT_EQ(v[5], 8);
        EXPECT_EQ(Get16(v + 6), 256);
        EXPECT_EQ(Get32(v + 8), 0xFFu);
        EXPECT_EQ(Get32(v + 12), 0xFF00u);
        EXPECT_EQ(Get32(v + 16), 0xFF0000u);
        EXPECT_EQ(Get32(v + 20), 0u);
    }
}

TEST_F(ConnectionBlockTest, SwappedBlockSwapsEveryField) {
    std::vector<std::uint8_t> swapped(kSize, 0xAA);
    SwapConnSetupInfo(ConnectionSetupBlock, swapped.data(), kSize);
    const std::uint8_t *s = swapped.data();
    const std::uint8_t *b = ConnectionSetupBlock;

    for (int offset : {0, 4, 8, 12}) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(Get32Swapped(s + offset), Get32(b + offset));
    }
    EXPECT_EQ(Get16Swapped(s + 16), kVendorLength);
    EXPECT_EQ(Get16Swapped(s + 18), 65535);
    EXPECT_EQ(std::memcmp(s + 20, b + 20, 8), 0);
    // Vendor text, its pad and the formats go as they are.
    EXPECT_EQ(std::memcmp(s + 32, b + 32, kRoot - 32), 0);

    const std::uint8_t *r = s + kRoot;
    for (int offset : {0, 4, 8, 12, 16, 32}) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(Get32Swapped(r + offset), Get32(b + kRoot + offset));
    }
    for (int offset : {20, 22, 24, 26, 28, 30}) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(Get16Swapped(r + offset), Get16(b + kRoot + offset));
    }
    EXPECT_EQ(std::memcmp(r + 36, b + kRoot + 36, 4), 0);

    EXPECT_EQ(s[kDepth1], 1);
    EXPECT_EQ(Get16Swapped(s + kDepth1 + 2), 0);
    EXPECT_EQ(s[kDepth24], 24);
    EXPECT_EQ(Get16Swapped(s + kDepth24 + 2), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::uint8_t *v = s + kVisuals + 24 * i;
        const std::uint8_t *o = b + kVisuals + 24 * i;
        EXPECT_EQ(Get32Swapped(v), Get32(o));
        EXPECT_EQ(v[4], o[4]);
        EXPECT_EQ(v[5], o[5]);
        EXPECT_EQ(Get16Swapped(v + 6), Get16(o + 6));
        for (int offset : {8, 12, 16}) {
            EXPECT_EQ(Get32Swapped(v + offset), Get32(o + offset));
        }
    }
    // Bytes the protocol leaves unused are not written: the copy's own stay.
    EXPECT_EQ(s[28], 0xAA);
    EXPECT_EQ(s[kDepth24 + 4], 0xAA);
    EXPECT_EQ(s[kVisuals + 20], 0xAA);
}

TEST_F(ConnectionBlockTest, SwapStopsAtTheGivenSize) {
    // A block cut inside the root record: the walk stops before it, writing nothing past.
    std::vector<std::uint8_t> swapped(kSize, 0xAA);
    SwapConnSetupInfo(ConnectionSetupBlock, swapped.data(), kRoot + 20);
    EXPECT_EQ(Get32Swapped(swapped.data()), 6u);
    EXPECT_EQ(swapped[kRoot], 0xAA);
}

TEST_F(ConnectionBlockTest, BlockIsRebuiltFromTheCurrentScreens) {
    ScreenInfo.screens[0]->width = 800;
    ASSERT_TRUE(CreateConnectionBlock(kVendor, kVendorLength));
    EXPECT_EQ(Get16(ConnectionSetupBlock + kRoot + 20), 800);
}

TEST(ConnectionPrefixTest, ClientPrefixSwapsTheFourLengths) {
    std::uint8_t prefix[12] = {'B', 7, 0, 11, 0, 1, 0, 18, 0, 16, 0xEE, 0xFF};
    SwapConnectionPrefix(prefix);
    const std::uint8_t expected[12] = {'B', 7, 11, 0, 1, 0, 18, 0, 16, 0, 0xEE, 0xFF};
    EXPECT_EQ(std::memcmp(prefix, expected, 12), 0);
}

TEST(ConnectionPrefixTest, AnswerPrefixSwapsVersionAndLength) {
    xConnSetupPrefix refusal{0, 25, 11, 0, 7};
    xConnSetupPrefix swapped{};
    SwapConnSetupPrefix(&refusal, &swapped);
    std::uint8_t bytes[8];
    std::memcpy(bytes, &swapped, 8);
    const std::uint8_t expected[8] = {0, 25, 0, 11, 0, 0, 0, 7};
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
}

} // namespace
