// The environment settings are read once per process, so a fresh copy of this test program
// checks them.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <windows.h>

#include "tests/platform/version_info.h"

namespace {

// Runs the one test of that name in a fresh copy of this program and returns its output. The
// caller checks that the test ran and passed: a filter that matches nothing, or a child that
// skips, exits with 0 too.
std::string RunSelf(const char *filter, const char *version, const char *offset) {
    int output[2];
    if (pipe(output) != 0) {
        return "pipe failed";
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(output[1], STDOUT_FILENO);
        close(output[0]);
        close(output[1]);
        setenv("TX_SETTINGS_CHILD", "1", 1);
        setenv("TESSELLAN_WINDOWS_VERSION", version, 1);
        setenv("TESSELLAN_TICK_OFFSET", offset, 1);
        std::string filterOption = std::string("--gtest_filter=") + filter;
        execl("/proc/self/exe", "settings_child", filterOption.c_str(), "--gtest_color=no",
              nullptr);
        _exit(127);
    }
    close(output[1]);
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(output[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(output[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        text += "\n(child failed)";
    }
    return text;
}

void ExpectRanAndPassed(const std::string &output) {
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
    EXPECT_EQ(output.find("(child failed)"), std::string::npos) << output;
}

DWORD MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<DWORD>(static_cast<std::uint64_t>(now.tv_sec) * 1000 +
                              static_cast<std::uint64_t>(now.tv_nsec) / 1000000);
}

TEST(EnvironmentSettings, ReadByAFreshProcess) {
    ExpectRanAndPassed(RunSelf("EnvironmentSettings.Windows95NearTheWrap", "1:4.0.950", "-5000"));
    // A setting that cannot be read leaves the defaults.
    ExpectRanAndPassed(RunSelf("EnvironmentSettings.Defaults", "4.0", "soon"));
}

TEST(EnvironmentSettings, Windows95NearTheWrap) {
    if (std::getenv("TX_SETTINGS_CHILD") == nullptr) {
        GTEST_SKIP() << "run by ReadByAFreshProcess";
    }
    OSVERSIONINFOA info;
    ASSERT_TRUE(ReadVersion(info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
    EXPECT_EQ(info.dwMajorVersion, 4u);
    EXPECT_EQ(info.dwBuildNumber, 950u);
    EXPECT_LT(std::abs(static_cast<std::int32_t>(MonotonicMilliseconds() - 5000 - GetTickCount())), 1000);
}

TEST(EnvironmentSettings, Defaults) {
    if (std::getenv("TX_SETTINGS_CHILD") == nullptr) {
        GTEST_SKIP() << "run by ReadByAFreshProcess";
    }
    OSVERSIONINFOA info;
    ASSERT_TRUE(ReadVersion(info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.dwMajorVersion, 5u);
    EXPECT_LT(std::abs(static_cast<std::int32_t>(GetTickCount() - MonotonicMilliseconds())), 1000);
}

} // namespace
