#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <windows.h>

#include "tests/platform/child_process.h"
#include "tests/platform/config_fixture.h"

namespace {

using FileMappingTest = ConfigFixture;

constexpr DWORD kRecordSize = 52;

std::string ObjectFile(const char *name) {
    return "/dev/shm/tessellan-" + std::to_string(geteuid()) + "-test" + std::to_string(getpid()) +
           "-map-" + name;
}

TEST_F(FileMappingTest, CreatedZeroedThenOpenedByName) {
    HANDLE first = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kRecordSize,
                                      "QLMMap_7");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // Handles are small: they fit the 32-bit fields of shared records.
    EXPECT_LT(reinterpret_cast<std::uintptr_t>(first), 0x10000u);
    auto *bytes =
        static_cast<unsigned char *>(MapViewOfFile(first, FILE_MAP_WRITE, 0, 0, kRecordSize));
    ASSERT_NE(bytes, nullptr);
    for (DWORD i = 0; i < kRecordSize; ++i) {
        ASSERT_EQ(bytes[i], 0) << i;
    }
    bytes[8] = 0x5A;

    HANDLE second = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       kRecordSize, "QLMMap_7");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_NE(second, first);
    auto *again = static_cast<unsigned char *>(MapViewOfFile(second, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[8], 0x5A);

    HANDLE opened = OpenFileMappingA(FILE_MAP_READ, FALSE, "QLMMap_7");
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(MapViewOfFile(opened, FILE_MAP_WRITE, 0, 0, 0), nullptr); // read access only
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "QLMMap_8"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    EXPECT_TRUE(UnmapViewOfFile(bytes));
    EXPECT_FALSE(UnmapViewOfFile(bytes));
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_FALSE(CloseHandle(first));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(again[8], 0x5A); // a view outlives the handle
}

TEST_F(FileMappingTest, SharedWithAnotherProcess) {
    HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kRecordSize, "Shared");
    ASSERT_NE(mapping, nullptr);
    auto *record = static_cast<volatile DWORD *>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(record, nullptr);

    ChildProcess child([](ChildProcess &self) {
        HANDLE own = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        kRecordSize, "Shared");
        if (own == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) {
            return 1;
        }
        auto *view = static_cast<DWORD *>(MapViewOfFile(own, FILE_MAP_WRITE, 0, 0, 0));
        if (view == nullptr) {
            return 2;
        }
        view[2] = GetCurrentProcessId();
        return 0;
    });
    EXPECT_EQ(child.Join(), 0);
    EXPECT_NE(record[2], 0u);
    EXPECT_NE(record[2], GetCurrentProcessId());
}

bool ObjectExists(const char *name) {
    struct stat info {};
    return stat(ObjectFile(name).c_str(), &info) == 0;
}

// As on Windows, a named mapping lives while any handle or view of any process refers to it.
TEST_F(FileMappingTest, NameGoesWithTheLastHandleOrView) {
    HANDLE first = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      kRecordSize, "Lasting");
    ASSERT_NE(first, nullptr);
    HANDLE second = OpenFileMappingA(FILE_MAP_WRITE, FALSE, "Lasting");
    ASSERT_NE(second, nullptr);
    void *view = MapViewOfFile(second, FILE_MAP_WRITE, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_TRUE(ObjectExists("Lasting"));
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_TRUE(ObjectExists("Lasting")); // the view still holds it
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_FALSE(ObjectExists("Lasting"));
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "Lasting"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // A new object of the same name starts zeroed.
    HANDLE again = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      kRecordSize, "Lasting");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
}

TEST_F(FileMappingTest, AnotherProcessKeepsTheNameUntilItsLastHandleCloses) {
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        kRecordSize, "Kept");
    ASSERT_NE(mapping, nullptr);
    ChildProcess child([mapping](ChildProcess &self) {
        // The parent's handle came with the fork; closing it is not the parent's close.
        CloseHandle(mapping);
        HANDLE own = OpenFileMappingA(FILE_MAP_READ, FALSE, "Kept");
        if (own == nullptr) {
            return 1;
        }
        self.Signal();
        self.Await();
        CloseHandle(own);
        return 0;
    });
    ASSERT_TRUE(child.Await());
    EXPECT_TRUE(ObjectExists("Kept"));
    EXPECT_TRUE(CloseHandle(mapping));
    EXPECT_TRUE(ObjectExists("Kept")); // the child still holds it
    child.Signal();
    EXPECT_EQ(child.Join(), 0);
    EXPECT_FALSE(ObjectExists("Kept"));
}

TEST_F(FileMappingTest, ObjectsArePrivateToTheUser) {
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        kRecordSize, "Private");
    ASSERT_NE(mapping, nullptr);
    struct stat info {};
    ASSERT_EQ(stat(ObjectFile("Private").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // An object that others could open is refused rather than used.
    ASSERT_EQ(chmod(ObjectFile("Private").c_str(), 0644), 0);
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kRecordSize,
                                 "Private"),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FileMappingTest, ViewsStayInsideTheMapping) {
    HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 4097), nullptr);
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 4096, 0), nullptr);
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 100, 1), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MAPPED_ALIGNMENT);
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, "Empty"),
              nullptr);
    EXPECT_EQ(MapViewOfFile(nullptr, FILE_MAP_READ, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

} // namespace
