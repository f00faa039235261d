#include <gtest/gtest.h>

#include <windows.h>

#include "platform/testing/kernel.h"
#include "tests/platform/version_info.h"

namespace {

TEST(VersionTest, WindowsNT5ByDefault) {
    OSVERSIONINFOA info;
    ASSERT_TRUE(ReadVersion(info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.dwMajorVersion, 5u);
    EXPECT_EQ(info.dwMinorVersion, 0u);
    DWORD version = GetVersion();
    EXPECT_EQ(LOBYTE(version), 5);
    EXPECT_EQ(HIBYTE(version), 0);
    EXPECT_EQ(version & 0x80000000u, 0u);

    info.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionExA(&info));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(VersionTest, AnotherIdentity) {
    platform::testing::SetWindowsVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 0, 950);
    OSVERSIONINFOA info;
    ASSERT_TRUE(ReadVersion(info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
    EXPECT_EQ(info.dwMajorVersion, 4u);
    EXPECT_EQ(info.dwBuildNumber, 950u);
    EXPECT_EQ(GetVersion(), 0x80000000u | (950u << 16) | 4u);
    platform::testing::ResetWindowsVersion();
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
}

TEST(VersionTest, IntelProcessorAndBatchLimit) {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
    EXPECT_EQ(info.dwAllocationGranularity, 65536u);

    GdiSetBatchLimit(100);
    EXPECT_EQ(platform::testing::GdiBatchLimit(), 100u);
}

} // namespace
