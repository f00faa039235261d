#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <windows.h>

#include "platform/kernel/process.h"
#include "platform/testing/kernel.h"
#include "tests/platform/config_fixture.h"

namespace {

using CreateFileTest = ConfigFixture;

mode_t ModeOf(const std::string &path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST_F(CreateFileTest, NewAndReplacedFilesArePrivate) {
    const std::string path = folder + "trace.bin";
    {
        FILE *f = std::fopen(path.c_str(), "w");
        std::fputs("old contents", f);
        std::fclose(f);
        chmod(path.c_str(), 0644);
    }
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "abc", 3, &written, nullptr));
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(GetFileSize(file, nullptr), 3u);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(ModeOf(path), 0600u);

    const std::string fresh = folder + "fresh";
    file = CreateFileA(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_EQ(ModeOf(fresh), 0600u);
    EXPECT_EQ(CreateFileA(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}

TEST_F(CreateFileTest, ALinkIsNotFollowedWhenAsked) {
    const std::string target = folder + "target";
    const std::string link = folder + "link";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(CreateFileA(link.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_NE(access(target.c_str(), F_OK), 0);
}

TEST_F(CreateFileTest, ReadsAndFailuresAreReported) {
    EXPECT_EQ(CreateFileA((folder + "none").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                          nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileSize(reinterpret_cast<HANDLE>(4000), nullptr), INVALID_FILE_SIZE);

    HANDLE full = CreateFileA("/dev/full", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(full, INVALID_HANDLE_VALUE);
    DWORD written = 99;
    EXPECT_FALSE(WriteFile(full, "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(written, 0u);
    CloseHandle(full);
}

TEST(CommandLineTest, WordsSplitAsWindowsProgramsSplitThem) {
    struct Case {
        const char *line;
        std::vector<std::string> words;
    } cases[] = {
        {"a b\tc", {"a", "b", "c"}},
        {"  notepad.exe \"/tmp/my file\"  ", {"notepad.exe", "/tmp/my file"}},
        {"x \"a \\\"q\\\" b\"", {"x", "a \"q\" b"}},
        {"x a\\\\\"b c\"", {"x", "a\\b c"}},
        {"x C:\\dir\\f", {"x", "C:\\dir\\f"}},
        {"", {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(platform::SplitCommandLine(c.line), c.words) << c.line;
    }
}

TEST_F(CreateFileTest, WinExecRunsByArgumentVectorAndReportsMissingPrograms) {
    platform::testing::ForgetStartedPrograms();
    const std::string out = folder + "args";
    const std::string script = folder + "stub.sh";
    {
        FILE *f = std::fopen(script.c_str(), "w");
        std::fprintf(f, "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > '%s'\n",
                     out.c_str());
        std::fclose(f);
        chmod(script.c_str(), 0700);
    }
    const std::string line = script + " \"a b;c\" $(touch_me)";
    EXPECT_GT(WinExec(line.c_str(), SW_SHOWNORMAL), 31u);
    for (int i = 0; i < 200 && access(out.c_str(), F_OK) != 0; ++i) {
        usleep(10000);
    }
    usleep(50000);
    FILE *f = std::fopen(out.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char text[128] = {};
    std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    EXPECT_STREQ(text, "[a b;c]\n[$(touch_me)]\n");

    EXPECT_LE(WinExec((folder + "missing.exe x").c_str(), SW_SHOWNORMAL), 31u);
    auto started = platform::testing::StartedPrograms();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].words.size(), 3u);
    EXPECT_EQ(started[1].showCommand, static_cast<UINT>(SW_SHOWNORMAL));

    char windows[MAX_PATH];
    const UINT length = GetWindowsDirectoryA(windows, sizeof windows);
    EXPECT_EQ(std::string(windows, length) + "/", folder);
    EXPECT_EQ(GetWindowsDirectoryA(windows, 2), length + 1);
}

} // namespace
