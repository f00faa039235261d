#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <windows.h>

#include "tests/platform/temporary_folder.h"

namespace {

class FindFileTest : public TemporaryFolderTest {
  protected:
    FindFileTest() : TemporaryFolderTest("tx-find-") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TemporaryFolderTest::SetUp());
        for (const char *name : {"x0.fon", "x12.fon", "notes.txt", "x.fonts"}) {
            std::string path = folder_ + "/" + name;
            std::FILE *file = std::fopen(path.c_str(), "w");
            ASSERT_NE(file, nullptr);
            std::fclose(file);
        }
        ASSERT_EQ(mkdir((folder_ + "/xdir.fon").c_str(), 0700), 0);
        ASSERT_EQ(symlink("/tmp", (folder_ + "/xlink.fon").c_str()), 0);
    }

    // name -> attributes of every match.
    std::set<std::pair<std::string, DWORD>> Find(const std::string &pattern) {
        std::set<std::pair<std::string, DWORD>> found;
        WIN32_FIND_DATAA data{};
        HANDLE search = FindFirstFileA((folder_ + "\\" + pattern).c_str(), &data);
        if (search == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
            return found;
        }
        do {
            found.emplace(data.cFileName, data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY |
                                                                   FILE_ATTRIBUTE_REPARSE_POINT));
        } while (FindNextFileA(search, &data));
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(search));
        EXPECT_FALSE(FindClose(search));
        return found;
    }

};

TEST_F(FindFileTest, MatchesTheLastComponentAndTellsFoldersAndLinks) {
    using Found = std::set<std::pair<std::string, DWORD>>;
    struct Case {
        const char *pattern;
        Found found;
    };
    const Case cases[] = {
        {"x*.fon",
         {{"x0.fon", 0},
          {"x12.fon", 0},
          {"xdir.fon", FILE_ATTRIBUTE_DIRECTORY},
          {"xlink.fon", FILE_ATTRIBUTE_REPARSE_POINT}}},
        {"x?.fon",   {{"x0.fon", 0}}                  },
        {"*.txt",    {{"notes.txt", 0}}               },
        {"*.*",
         {{".", FILE_ATTRIBUTE_DIRECTORY},
          {"..", FILE_ATTRIBUTE_DIRECTORY},
          {"x0.fon", 0},
          {"x12.fon", 0},
          {"notes.txt", 0},
          {"x.fonts", 0},
          {"xdir.fon", FILE_ATTRIBUTE_DIRECTORY},
          {"xlink.fon", FILE_ATTRIBUTE_REPARSE_POINT}}},
        {"nothing*", {}                               },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(Find(c.pattern), c.found);
    }
}

TEST_F(FindFileTest, MissingFolderAndBadHandles) {
    WIN32_FIND_DATAA data{};
    EXPECT_EQ(FindFirstFileA("/nonexistent/folder/*", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(FindNextFileA(reinterpret_cast<HANDLE>(4000), &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

} // namespace
