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

TEST(ProcessHandleTest, InterlockedExchangeReturnsTheOldValue) {
    volatile LONG value = 0;
    EXPECT_EQ(InterlockedExchange(&value, 1), 0);
    EXPECT_EQ(InterlockedExchange(&value, 5), 1);
    EXPECT_EQ(value, 5);
}

} // namespace
