#include "os/alloc.h"

#include <climits>
#include <cstring>

#include <gtest/gtest.h>

TEST(ServerAlloc, NonPositiveSizesGiveNothing) {
    EXPECT_EQ(ServerAlloc(0), nullptr);
    EXPECT_EQ(ServerAlloc(-5), nullptr);
    EXPECT_EQ(ServerAllocZeroed(0), nullptr);
}

TEST(ServerAlloc, RoundsUpToWholeWords) {
    auto *block = static_cast<unsigned char *>(ServerAlloc(5));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xAB, 8); // the rounded size is usable (ASan checks it)
    ServerFree(block);
}

TEST(ServerAlloc, ZeroedClearsTheRequestedBytes) {
    auto *block = static_cast<unsigned char *>(ServerAllocZeroed(13));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(block[i], 0) << i;
    }
    ServerFree(block);
}

TEST(ServerRealloc, ZeroFreesAndNegativeKeepsTheBlock) {
    void *block = ServerAlloc(16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(ServerRealloc(block, -1), nullptr); // block still ours
    block = ServerRealloc(block, 64);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(ServerRealloc(block, 0), nullptr); // freed (ASan would flag a leak or reuse)
    void *fresh = ServerRealloc(nullptr, 7);
    ASSERT_NE(fresh, nullptr);
    ServerFree(fresh);
    ServerFree(nullptr);
}

TEST(ServerAllocDeathTest, OrDieVariantsAreFatal) {
    EXPECT_EXIT((void)ServerReallocOrDie(nullptr, 0), testing::ExitedWithCode(1), "Out of memory");
    EXPECT_EXIT(
        {
            MustHaveMemory = 1;
            (void)ServerAlloc(LONG_MAX);
        },
        testing::ExitedWithCode(1), "Out of memory");
}
