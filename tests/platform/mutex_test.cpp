#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <windows.h>

#include "tests/platform/child_process.h"
#include "tests/platform/config_fixture.h"

namespace {

using MutexTest = ConfigFixture;

// The child takes the mutex, tells the parent, and holds it until the parent signals.
int HoldUntilSignalled(ChildProcess &self) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "QLMMutex_5");
    if (mutex == nullptr || WaitForSingleObject(mutex, INFINITE) != WAIT_OBJECT_0) {
        return 1;
    }
    self.Signal();
    self.Await();
    return ReleaseMutex(mutex) ? 0 : 2;
}

TEST_F(MutexTest, CreatedNotOwnedThenOpenedByName) {
    HANDLE first = CreateMutexA(nullptr, FALSE, "QLMMutex_5");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_FALSE(ReleaseMutex(first)); // nobody owns it yet
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

    HANDLE second = CreateMutexA(nullptr, TRUE, "QLMMutex_5");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(ReleaseMutex(second)); // an existing mutex is not given to the opener

    HANDLE opened = OpenMutexA(SYNCHRONIZE, FALSE, "QLMMutex_5");
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "QLMMutex_6"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // The owning thread may wait again; each wait needs its release.
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(second));
    EXPECT_TRUE(ReleaseMutex(first));
    EXPECT_FALSE(ReleaseMutex(first));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
}

TEST_F(MutexTest, NameGoesWithTheLastHandle) {
    std::string file = "/dev/shm/tessellan-" + std::to_string(geteuid()) + "-test" +
                       std::to_string(getpid()) + "-mutex-QLMMutex_9";
    struct stat info {};
    HANDLE first = CreateMutexA(nullptr, FALSE, "QLMMutex_9");
    ASSERT_NE(first, nullptr);
    HANDLE second = OpenMutexA(SYNCHRONIZE, FALSE, "QLMMutex_9");
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_NE(stat(file.c_str(), &info), 0);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "QLMMutex_9"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(MutexTest, OwnerThatDiesLeavesItAbandoned) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "QLMMutex_5");
    ASSERT_NE(mutex, nullptr);
    ChildProcess child([](ChildProcess &) {
        HANDLE own = OpenMutexA(SYNCHRONIZE, FALSE, "QLMMutex_5");
        return own != nullptr && WaitForSingleObject(own, INFINITE) == WAIT_OBJECT_0 ? 0 : 1;
    });
    ASSERT_EQ(child.Join(), 0);

    EXPECT_EQ(WaitForSingleObject(mutex, 5000), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); // consistent again
    EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST_F(MutexTest, WaitTimesOutWhileAnotherProcessHoldsIt) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "QLMMutex_5");
    ASSERT_NE(mutex, nullptr);
    ChildProcess child(HoldUntilSignalled);
    ASSERT_TRUE(child.Await());

    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(mutex, 100), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(95));
    EXPECT_FALSE(ReleaseMutex(mutex)); // the holder is another process
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

    // The tests' limit turns a long wait into a short one.
    platform::testing::LimitWaitTimeouts(20);
    EXPECT_EQ(WaitForSingleObject(mutex, 60000), WAIT_TIMEOUT);
    platform::testing::LimitWaitTimeouts(0);

    child.Signal();
    EXPECT_EQ(WaitForSingleObject(mutex, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(child.Join(), 0);
    EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST_F(MutexTest, OnlyMutexesAndProcessesAreWaitable) {
    HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 52, nullptr);
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(WaitForSingleObject(mapping, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(ReleaseMutex(mapping));
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
}

} // namespace
