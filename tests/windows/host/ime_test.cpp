// The input method bridge's start: the companion program on Chinese, Japanese and Korean
// systems only, and the library's entries.
#include "windows/host/ime.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <qlmcfg.h>
#include <windows.h>
#include <winsock.h>

#include "platform/testing/config.h"
#include "platform/testing/kernel.h"
#include "platform/testing/libraries.h"
#include "tests/platform/temporary_folder.h"

namespace {

class ImeTest : public UserFolderTest {
  protected:
    ImeTest() : UserFolderTest("tx_ime_") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(UserFolderTest::SetUp());
        platform::testing::SetConfigItem(CFG_DISPLAY_NUMBER, 7);
        platform::testing::ForgetStartedPrograms();
    }
    void TearDown() override {
        FreeImeSupport();
        unsetenv("TESSELLAN_LIBRARIES");
        platform::testing::ResetSystemLanguage();
        platform::testing::ForgetStartedPrograms();
        platform::testing::ResetLibraryDoubles();
        UserFolderTest::TearDown();
    }
};

TEST_F(ImeTest, CompanionProgramStartsOnlyForEastAsianLanguages) {
    char host[65] = {};
    ASSERT_EQ(gethostname(host, 64), 0);
    const std::vector<std::string> companion = {"zivezaza", "-display",
                                                std::string(host) + ":7"};
    struct Case {
        const char *libraries;
        LANGID language;
        bool started;
    };
    const Case cases[] = {
        {"imm32", 0x0411, true},  // Japanese
        {"imm32", 0x0804, true},  // Chinese (PRC)
        {"imm32", 0x0412, true},  // Korean
        {"imm32", 0x0409, false}, // English
        {"imm32", 0x0407, false}, // German
        {"", 0x0411, false},      // no input method manager
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        setenv("TESSELLAN_LIBRARIES", c.libraries, 1);
        platform::testing::SetSystemLanguage(c.language);
        platform::testing::ForgetStartedPrograms();
        LoadImeSupport();
        EXPECT_EQ(imeSupport, c.libraries[0] != '\0');
        StartImeServer();
        const auto started = platform::testing::StartedPrograms();
        if (c.started) {
            ASSERT_EQ(started.size(), 1u);
            EXPECT_EQ(started[0].words, companion);
            EXPECT_EQ(started[0].showCommand, static_cast<UINT>(SW_HIDE));
        } else {
            EXPECT_TRUE(started.empty());
        }
        FreeImeSupport();
        EXPECT_FALSE(platform::testing::LibraryIsLoaded("IMM32.DLL"));
    }
}

TEST_F(ImeTest, LibraryWithoutAllEntriesIsFreed) {
    auto stand = reinterpret_cast<FARPROC>(+[]() -> std::intptr_t { return 0; });
    platform::testing::LibraryDouble partial;
    partial.exports = {{"ImmGetContext", 0, stand}, {"ImmReleaseContext", 0, stand}};
    platform::testing::RegisterLibraryDouble("IMM32.DLL", partial);
    LoadImeSupport();
    EXPECT_FALSE(imeSupport);
    EXPECT_FALSE(platform::testing::LibraryIsLoaded("IMM32.DLL"));
}

} // namespace
