// What XIE holds at one moment: its allocated blocks and its strips. A test takes one when it
// starts and expects the same when it ends: nothing left behind.
#pragma once

#include <cstdint>

#include <gtest/gtest.h>

#include "xie/protocol/xie_protocol.h"

struct XieHeld {
    std::uint32_t blocks = XieAllocCount();
    std::uint32_t strips = XieStripCount;
    std::uint32_t bytes = XieStripBytes;
};

inline void ExpectNothingLeftSince(const XieHeld &start) {
    EXPECT_EQ(XieAllocCount(), start.blocks) << "blocks left behind";
    EXPECT_EQ(XieStripCount, start.strips) << "strip headers left behind";
    EXPECT_EQ(XieStripBytes, start.bytes) << "strip bytes left behind";
}
