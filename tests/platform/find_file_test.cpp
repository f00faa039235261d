#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <windows.h>

namespace {

class FindFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tx-find-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        for (const char *name : {"x0.fon", "x12.fon", "notes.txt", "x.fonts"}) {
            std::string path = folder + "/" + name;
            std::FILE *file = std::fopen(path.c_str(), "w");
            ASSERT_NE(file, nullptr);
            std::fclose(file);
        }
        ASSERT_EQ(mkdir((folder + "/xdir.fon").c_str(), 0700), 0);
        ASSERT_EQ(symlink("/tmp", (folder + "/xlink.fon").c_str()), 0);
    }
    void TearDown() override {
        for (const char *name : {"x0.fon", "x12.fon", "notes.txt", "x.fonts", "xlink.fon"}) {
            unlink((folder + "/" + name).c_str());
        }
        rmdir((folder + "/xdir.fon").c_str());
        rmdir(folder.c_str());
    }

    // name -> attributes of every match.
    std::set<std::pair<std::string, DWORD>> Find(const std::string &pattern) {
        std::set<std::pair<std::string, DWORD>> found;
        WIN32_FIND_DATAA data{};
        HANDLE search = FindFirstFileA((folder + "\\" + pattern).c_str(), &data);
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

    std::string folder;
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
