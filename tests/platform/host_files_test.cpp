#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <windows.h>

#include "platform/files/host_files.h"

namespace {

using platform::HostFileError;

struct ErrorCase {
    int error;
    DWORD plain;   // with no special cases
    DWORD special; // with EEXIST and ENOENT named by the call
};

TEST(HostFileErrorTest, CommonAnswersAndTheCallsOwnCasesFirst) {
    const ErrorCase cases[] = {
        {ENOENT, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
        {ENAMETOOLONG, ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {EROFS, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {EISDIR, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY, ERROR_NOT_ENOUGH_MEMORY},
        {EEXIST, ERROR_INVALID_PARAMETER, ERROR_ALREADY_EXISTS},
        {EIO, ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        EXPECT_EQ(HostFileError(c.error), c.plain);
        EXPECT_EQ(HostFileError(c.error, {{EEXIST, ERROR_ALREADY_EXISTS},
                                          {ENOENT, ERROR_PATH_NOT_FOUND}}),
                  c.special);
    }
}

class HostTransferTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(pipe(ends_), 0); }
    void TearDown() override {
        for (int fd : ends_) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    void CloseEnd(int which) {
        close(ends_[which]);
        ends_[which] = -1;
    }
    int ends_[2] = {-1, -1};
};

TEST_F(HostTransferTest, ReadStopsAtTheEndWithWhatCameAcrossSeveralWrites) {
    ASSERT_EQ(write(ends_[1], "abc", 3), 3);
    ASSERT_EQ(write(ends_[1], "de", 2), 2);
    CloseEnd(1);
    char buffer[16] = {};
    platform::HostTransfer got = platform::ReadHostFile(ends_[0], buffer, sizeof buffer);
    EXPECT_EQ(got.error, 0);
    EXPECT_EQ(got.done, 5u);
    EXPECT_TRUE(got.stalled); // the end of the file
    EXPECT_EQ(std::string(buffer, got.done), "abcde");
}

TEST_F(HostTransferTest, WriteMovesEveryByteAndReadTakesNoMoreThanAsked) {
    const std::string text(3000, 'x');
    platform::HostTransfer put = platform::WriteHostFile(ends_[1], text.data(), text.size());
    EXPECT_EQ(put.error, 0);
    EXPECT_FALSE(put.stalled);
    EXPECT_EQ(put.done, text.size());
    std::string back(1000, '\0');
    platform::HostTransfer got = platform::ReadHostFile(ends_[0], back.data(), back.size());
    EXPECT_EQ(got.done, back.size());
    EXPECT_FALSE(got.stalled);
    EXPECT_EQ(back, text.substr(0, 1000));
}

TEST_F(HostTransferTest, FailuresGiveTheirErrno) {
    char buffer[4];
    platform::HostTransfer got = platform::ReadHostFile(ends_[1], buffer, sizeof buffer);
    EXPECT_EQ(got.error, EBADF);
    EXPECT_EQ(got.done, 0u);
    platform::HostTransfer put = platform::WriteHostFile(ends_[0], "abc", 3);
    EXPECT_EQ(put.error, EBADF);
    EXPECT_EQ(put.done, 0u);
    EXPECT_FALSE(put.stalled);
}

} // namespace
