#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include <windows.h>

#include "tests/platform/temporary_folder.h"

namespace {

class OpenFileTest : public TemporaryFolderTest {
  protected:
    OpenFileTest() : TemporaryFolderTest("tx_openfile_") {}
    std::string Read(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(OpenFileTest, CreateEmptiesWritesAndReadsBack) {
    std::string path = folder_ + "/file.txt";
    std::ofstream(path) << "old contents";
    OFSTRUCT info{};
    HFILE file = OpenFile(path.c_str(), &info, OF_CREATE | OF_SHARE_DENY_NONE);
    ASSERT_NE(file, HFILE_ERROR);
    EXPECT_EQ(info.cBytes, sizeof(OFSTRUCT));
    EXPECT_NE(std::string(info.szPathName).find("file.txt"), std::string::npos);
    EXPECT_EQ(_lwrite(file, "abc\r\n", 5), 5u);
    EXPECT_EQ(_lwrite(file, "def", 3), 3u);
    EXPECT_EQ(Read(path), "abc\r\ndef");

    EXPECT_EQ(_llseek(file, 0, FILE_BEGIN), 0);
    char buffer[16] = {};
    EXPECT_EQ(_lread(file, buffer, sizeof buffer), 8u);
    EXPECT_STREQ(buffer, "abc\r\ndef");
    EXPECT_EQ(_llseek(file, 0, FILE_END), 8);
    EXPECT_EQ(_lclose(file), 0);
    EXPECT_EQ(_lclose(file), HFILE_ERROR);
    EXPECT_EQ(static_cast<HFILE>(_lwrite(file, "x", 1)), HFILE_ERROR);

    EXPECT_NE(OpenFile(path.c_str(), &info, OF_EXIST), HFILE_ERROR);
}

TEST_F(OpenFileTest, MissingFileFailsWithItsError) {
    OFSTRUCT info{};
    std::string path = folder_ + "/absent.txt";
    EXPECT_EQ(OpenFile(path.c_str(), &info, OF_READ), HFILE_ERROR);
    EXPECT_EQ(info.nErrCode, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OpenFile(path.c_str(), &info, OF_EXIST), HFILE_ERROR);
    std::string nested = folder_ + "/no/such/folder_.txt";
    EXPECT_EQ(OpenFile(nested.c_str(), &info, OF_CREATE), HFILE_ERROR);
}

} // namespace
