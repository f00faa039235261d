#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <windows.h>

#include "platform/testing/kernel.h"
#include "tests/platform/config_fixture.h"

namespace {

class ShellExecuteTest : public ConfigFixture {
  protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        platform::testing::ForgetStartedPrograms();
        platform::testing::ForgetHelpCalls();
    }
    void TearDown() override {
        platform::testing::ForgetStartedPrograms();
        platform::testing::ForgetHelpCalls();
        ConfigFixture::TearDown();
    }

    // An executable script that writes its arguments, one a line, to a file of the folder.
    std::string Stub(const std::string &name) {
        const std::string path = folder + name;
        FILE *f = std::fopen(path.c_str(), "w");
        // Written whole, then renamed: the test never reads half a file.
        std::fprintf(f,
                     "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '%sarguments.new'\n"
                     "mv '%sarguments.new' '%sarguments'\n",
                     folder.c_str(), folder.c_str(), folder.c_str());
        std::fclose(f);
        chmod(path.c_str(), 0700);
        return path;
    }

    std::string Arguments() {
        for (int i = 0; i < 1000; ++i) {
            FILE *f = std::fopen((folder + "arguments").c_str(), "r");
            if (f != nullptr) {
                std::string text;
                char buffer[256];
                while (std::fgets(buffer, sizeof buffer, f) != nullptr) {
                    text += buffer;
                }
                std::fclose(f);
                if (!text.empty()) {
                    return text;
                }
            }
            usleep(10000);
        }
        return "";
    }

    static std::uintptr_t Result(HINSTANCE result) {
        return reinterpret_cast<std::uintptr_t>(result);
    }
};

TEST_F(ShellExecuteTest, TheFileIsOneWordAndAMissingProgramFails) {
    const std::string program = Stub("control panel.exe");
    EXPECT_GT(Result(ShellExecuteA(nullptr, nullptr, program.c_str(), "a \"b c\"", nullptr,
                                   SW_SHOW)),
              32u);
    EXPECT_EQ(Arguments(), "a\nb c\n");
    EXPECT_EQ(Result(ShellExecuteA(nullptr, "open", (folder + "absent.exe").c_str(), nullptr,
                                   nullptr, SW_SHOW)),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Result(ShellExecuteA(nullptr, "print", program.c_str(), nullptr, nullptr, SW_SHOW)),
              SE_ERR_NOASSOC);
    const auto started = platform::testing::StartedPrograms();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].words, (std::vector<std::string>{program, "a", "b c"}));
    EXPECT_EQ(started[0].showCommand, static_cast<UINT>(SW_SHOW));
    EXPECT_EQ(started[1].words, (std::vector<std::string>{folder + "absent.exe"}));
}

TEST_F(ShellExecuteTest, HelpCallsAreRecordedAndFailForAMissingFile) {
    const std::string file = folder + "server.hlp";
    FILE *f = std::fopen(file.c_str(), "w");
    std::fclose(f);
    EXPECT_TRUE(WinHelpA(nullptr, file.c_str(), HELP_CONTEXT, 1780));
    EXPECT_FALSE(WinHelpA(nullptr, (folder + "none.hlp").c_str(), HELP_CONTEXT, 1780));
    const auto calls = platform::testing::HelpCallsMade();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].file, file);
    EXPECT_EQ(calls[0].command, HELP_CONTEXT);
    EXPECT_EQ(calls[0].data, 1780u);
    EXPECT_TRUE(calls[0].opened);
    EXPECT_FALSE(calls[1].opened);
}

} // namespace
