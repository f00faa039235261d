#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <windows.h>

#include "tests/platform/temporary_folder.h"

namespace {

class FileAttributesTest : public TemporaryFolderTest {
  protected:
    FileAttributesTest() : TemporaryFolderTest("tx_attributes_") {}
};

std::uint64_t Ticks(const FILETIME &time) {
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

TEST_F(FileAttributesTest, FilesFoldersAndMissingNames) {
    std::string file = folder_ + "/file.txt";
    std::ofstream(file) << "twelve bytes";
    EXPECT_EQ(GetFileAttributesA(file.c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesA(folder_.c_str()), FILE_ATTRIBUTE_DIRECTORY);

    SetLastError(0);
    EXPECT_EQ(GetFileAttributesA((folder_ + "/missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesA((file + "/below").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesA(""), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FileAttributesTest, ExtendedDataGivesSizeAndWriteTime) {
    std::string file = folder_ + "/file.txt";
    std::ofstream(file) << "twelve bytes";
    // 1 January 2000 00:00:00 UTC and half a second.
    timespec times[2] = {{946684800, 0}, {946684800, 500000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(data.nFileSizeLow, 12u);
    // FILETIME counts 100 ns from 1601: 2000-01-01 is 125911584000000000.
    EXPECT_EQ(Ticks(data.ftLastWriteTime), 125911584000000000u + 5000000u);
    EXPECT_EQ(Ticks(data.ftLastAccessTime), 125911584000000000u);

    EXPECT_FALSE(GetFileAttributesExA(file.c_str(), GetFileExMaxInfoLevel, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(
        GetFileAttributesExA((folder_ + "/missing").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(FullPathNameTest, NamesAreMadeAbsoluteByTheirText) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string here = cwd;
    if (here == "/") {
        here.clear();
    }
    struct Case {
        const char *name;
        std::string full;
        const char *part; // the last component, or null
    };
    const Case cases[] = {
        {"/a/b/c",         "/a/b/c",          "c"      },
        {"/a/./b/../c",    "/a/c",            "c"      },
        {"/../..//x",      "/x",              "x"      },
        {"/a/b/",          "/a/b/",           nullptr  },
        {"/",              "/",               nullptr  },
        {"rel/name.txt",   here + "/rel/name.txt", "name.txt"},
        {"missing/../f",   here + "/f",       "f"      },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[4096];
        char *part = buffer;
        DWORD length = GetFullPathNameA(c.name, sizeof buffer, buffer, &part);
        ASSERT_EQ(length, c.full.size());
        EXPECT_EQ(std::string(buffer), c.full);
        if (c.part == nullptr) {
            EXPECT_EQ(part, nullptr);
        } else {
            ASSERT_NE(part, nullptr);
            EXPECT_STREQ(part, c.part);
        }
    }
}

TEST(FullPathNameTest, ShortBufferGetsTheSizeNeeded) {
    char small[4] = "xyz";
    EXPECT_EQ(GetFullPathNameA("/abc/def", sizeof small, small, nullptr), 9u);
    EXPECT_STREQ(small, "xyz");
    EXPECT_EQ(GetFullPathNameA("/abc/def", 0, nullptr, nullptr), 9u);
    EXPECT_EQ(GetFullPathNameA("", sizeof small, small, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

} // namespace
