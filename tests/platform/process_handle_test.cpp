#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include <windows.h>

#include "tests/platform/child_process.h"

namespace {

TEST(ProcessHandleTest, RunningThenEnded) {
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
    ChildProcess child([](ChildProcess &self) {
        self.Await();
        return 7;
    });
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(child.Pid()));
    ASSERT_NE(process, nullptr);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_TIMEOUT);

    child.Signal();
    EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0); // ended, not yet reaped
    ASSERT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, 7u);
    pid_t pid = child.Pid();
    EXPECT_EQ(child.Join(), 7);
    ASSERT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_NE(code, STILL_ACTIVE);
    EXPECT_TRUE(CloseHandle(process));

    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(pid)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 0), nullptr);
}

// A program started with chosen standard handles gets its words back as they were given, runs
// without a command interpreter, and can be waited for with a limit and ended.
TEST(CreateProcessTest, StandardHandlesWordsExitCodeAndTermination) {
    char folder[] = "/tmp/tx-create-process-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string in = std::string(folder) + "/in";
    const std::string out = std::string(folder) + "/out";
    {
        std::FILE *file = std::fopen(in.c_str(), "w");
        std::fputs("from stdin;", file);
        std::fclose(file);
    }
    HANDLE input = CreateFileA(in.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE output = CreateFileA(out.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(input, INVALID_HANDLE_VALUE);
    ASSERT_NE(output, INVALID_HANDLE_VALUE);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    // The shell reads its script from the words; ";" and the blank reach it inside one word.
    char line[] = "sh -c \"cat; printf '%s|' \\\"$0\\\"; exit 3\" \"a b;c\"";
    ASSERT_TRUE(CreateProcessA("/bin/sh", line, nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &startup, &process));
    CloseHandle(input);
    CloseHandle(output);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(process.hProcess, &code));
    EXPECT_EQ(code, 3u);
    CloseHandle(process.hProcess);
    std::FILE *file = std::fopen(out.c_str(), "r");
    char text[64] = {};
    ASSERT_NE(std::fgets(text, sizeof text, file), nullptr);
    std::fclose(file);
    EXPECT_STREQ(text, "from stdin;a b;c|");

    char sleeper[] = "sleep 600";
    startup.dwFlags = 0;
    ASSERT_TRUE(CreateProcessA("/bin/sleep", sleeper, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 50), WAIT_TIMEOUT);
    EXPECT_TRUE(TerminateProcess(process.hProcess, 1));
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 10000), WAIT_OBJECT_0);
    CloseHandle(process.hProcess);

    char missing[] = "nothing";
    EXPECT_FALSE(CreateProcessA("/nonexistent/program", missing, nullptr, nullptr, FALSE, 0,
                                nullptr, nullptr, &startup, &process));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    std::remove(in.c_str());
    std::remove(out.c_str());
    rmdir(folder);
}

TEST(ProcessHandleTest, InterlockedExchangeReturnsTheOldValue) {
    volatile LONG value = 0;
    EXPECT_EQ(InterlockedExchange(&value, 1), 0);
    EXPECT_EQ(InterlockedExchange(&value, 5), 1);
    EXPECT_EQ(value, 5);
}

} // namespace
