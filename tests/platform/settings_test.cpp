// The environment settings are read once per process, so a fresh copy of this test program
// checks them.
#include <cstdint>
#include <cstdlib>
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <windows.h>

namespace {

int RunSelf(const char *filter, const char *version, const char *offset) {
    pid_t pid = fork();
    if (pid == 0) {
        setenv("TX_SETTINGS_CHILD", "1", 1);
        setenv("TESSELLAN_WINDOWS_VERSION", version, 1);
        setenv("TESSELLAN_TICK_OFFSET", offset, 1);
        std::string filterOption = std::string("--gtest_filter=") + filter;
        execl("/proc/self/exe", "settings_child", filterOption.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

DWORD MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<DWORD>(static_cast<std::uint64_t>(now.tv_sec) * 1000 +
                              static_cast<std::uint64_t>(now.tv_nsec) / 1000000);
}

TEST(EnvironmentSettings, ReadByAFreshProcess) {
    EXPECT_EQ(RunSelf("EnvironmentSettings.Windows95NearTheWrap", "1:4.0.950", "-5000"), 0);
    // A setting that cannot be read leaves the defaults.
    EXPECT_EQ(RunSelf("EnvironmentSettings.Defaults", "4.0", "soon"), 0);
}

TEST(EnvironmentSettings, Windows95NearTheWrap) {
    if (std::getenv("TX_SETTINGS_CHILD") == nullptr) {
        GTEST_SKIP() << "run by ReadByAFreshProcess";
    }
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
    EXPECT_EQ(info.dwMajorVersion, 4u);
    EXPECT_EQ(info.dwBuildNumber, 950u);
    EXPECT_LT(std::abs(static_cast<std::int32_t>(MonotonicMilliseconds() - 5000 - GetTickCount())), 1000);
}

TEST(EnvironmentSettings, Defaults) {
    if (std::getenv("TX_SETTINGS_CHILD") == nullptr) {
        GTEST_SKIP() << "run by ReadByAFreshProcess";
    }
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.dwMajorVersion, 5u);
    EXPECT_LT(std::abs(static_cast<std::int32_t>(GetTickCount() - MonotonicMilliseconds())), 1000);
}

} // namespace
