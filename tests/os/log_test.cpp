#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include <windows.h>

#include "os/log.h"
#include "os/options.h"
#include "platform/testing/message_boxes.h"
#include "tests/platform/temporary_folder.h"
#include "windows/host/log_file.h"

namespace {

// A log file of its own for each test.
class LogTest : public TemporaryFolderTest {
  protected:
    LogTest() : TemporaryFolderTest("tx_log_") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TemporaryFolderTest::SetUp());
        path_ = folder_ + "/log.txt";
        LogFileHandle = OpenFile(path_.c_str(), nullptr, OF_CREATE);
        ASSERT_NE(LogFileHandle, HFILE_ERROR);
        platform::testing::ClearMessageBoxes();
    }
    void TearDown() override {
        CloseLogFile();
        platform::testing::ClearMessageBoxes();
        TemporaryFolderTest::TearDown();
    }
    std::string Log() { return FileContents(path_); }
    std::string path_;
};

TEST_F(LogTest, LineFeedsBecomeCarriageReturnLineFeed) {
    LogPrintf("a\nb\r\nc\n");
    EXPECT_EQ(Log(), "a\r\nb\r\nc\r\n");
    LogPrintf("\nstart %d\n", 5);
    EXPECT_EQ(Log(), "a\r\nb\r\nc\r\n\r\nstart 5\r\n");
}

TEST_F(LogTest, LongMessagesAreCutAt255Characters) {
    std::string longText(400, 'x');
    LogPrintf("%s\n", longText.c_str());
    EXPECT_EQ(Log(), std::string(255, 'x'));
    // The line feed that survives the cut still gets its carriage return.
    CloseLogFile();
    LogFileHandle = OpenFile(path_.c_str(), nullptr, OF_CREATE);
    LogPrintf("%s\n", std::string(254, 'y').c_str());
    EXPECT_EQ(Log(), std::string(254, 'y') + "\r\n");
}

TEST_F(LogTest, NothingIsWrittenWhileNoLogIsOpen) {
    CloseLogFile();
    LogPrintf("lost\n");
    AuditPrintf("lost too\n");
    EXPECT_EQ(Log(), "");
}

TEST_F(LogTest, AuditLinesCarryDateProcessAndProgram) {
    char program[] = "/usr/lib/tessellan/tessellanx";
    char *argv[] = {program, nullptr};
    int savedArgc = ServerArgc;
    char **savedArgv = ServerArgv;
    ServerArgc = 1;
    ServerArgv = argv;
    AuditPrintf("client %d disconnected\n", 3);
    AuditPrintf("  Auth name: %.*s ID: %d\n", 4, "MIT-", 7);
    ServerArgc = savedArgc;
    ServerArgv = savedArgv;

    std::string expected = "^AUDIT: [A-Z][a-z][a-z] [A-Z][a-z][a-z] [ 0-9][0-9] "
                           "[0-9][0-9]:[0-9][0-9]:[0-9][0-9] [0-9][0-9][0-9][0-9]: " +
                           std::to_string(GetCurrentProcessId()) +
                           " tessellanx: client 3 disconnected\r\n"
                           "  Auth name: MIT- ID: 7\r\n$";
    EXPECT_TRUE(testing::internal::RE::FullMatch(Log(), testing::internal::RE(expected))) << Log();
}

TEST_F(LogTest, MirrorCopiesLogTextToStandardError) {
    bool previous = SetLogMirror(true);
    testing::internal::CaptureStderr();
    LogPrintf("one\ntwo\n");
    std::string shown = testing::internal::GetCapturedStderr();
    SetLogMirror(previous);
    EXPECT_EQ(shown, "one\ntwo\n");
    EXPECT_EQ(Log(), "one\r\ntwo\r\n");
}

using LogDeathTest = LogTest;

TEST_F(LogDeathTest, FatalErrorLogsShowsAndExitsOne) {
    EXPECT_EXIT(ReportFatalServerError("could not open default font '%s'", "fixed"),
                testing::ExitedWithCode(1), "could not open default font 'fixed'");
    EXPECT_EQ(Log(), "\r\nFatal server error:\r\ncould not open default font 'fixed'\r\n\r\n");
}

TEST_F(LogDeathTest, CoreOptionAborts) {
    EXPECT_EXIT(
        {
            CoreDump = true;
            ReportFatalServerError("Out of memory");
        },
        testing::KilledBySignal(SIGABRT), "Out of memory");
}

} // namespace
