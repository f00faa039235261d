#include <gtest/gtest.h>

#include <windows.h>

#include "platform/testing/kernel.h"

namespace {

TEST(TickCountTest, FrozenClockAdvancesAndWraps) {
    platform::testing::FreezeTickCount(0xFFFFFFF0u);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    Sleep(5);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    platform::testing::AdvanceTickCount(0x20);
    EXPECT_EQ(GetTickCount(), 0x10u);
    platform::testing::ThawTickCount();
}

TEST(TickCountTest, OffsetMovesTheRunningClockModulo32Bits) {
    DWORD before = GetTickCount();
    platform::testing::SetTickOffset(0x80000000u);
    DWORD moved = GetTickCount();
    platform::testing::SetTickOffset(0);
    DWORD after = GetTickCount();
    // Unsigned differences stay right across the wrap.
    EXPECT_LT(static_cast<DWORD>(moved - before - 0x80000000u), 1000u);
    EXPECT_LT(static_cast<DWORD>(after - before), 1000u);
}

TEST(TickCountTest, RunningClockFollowsSleep) {
    DWORD before = GetTickCount();
    Sleep(30);
    EXPECT_GE(static_cast<DWORD>(GetTickCount() - before), 30u);
}

} // namespace
