#include "windows/host/local_resources.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <qlmcfg.h>
#include <windows.h>

#include "platform/testing/config.h"
#include "platform/testing/kernel.h"
#include "platform/testing/message_boxes.h"
#include "tests/platform/config_fixture.h"
#include "windows/host/resources.h"

namespace {

TEST(ReadResourceLineTest, TrimsAndStopsAtLineEnds) {
    struct Case {
        std::string input;
        std::string line;
    } cases[] = {
        {"  a: b  \nnext", "a: b"},
        {"\t\tx\t\r\n", "x"},
        {"   \n", ""},
        {"p: q", "p: q"},                     // no line feed: the end of the image ends it
        {std::string("a\0b\n", 4), "a"},      // a NUL ends the line
        {"a\xff" "b\n", "a"},                 // so does 0xFF
        {std::string(300, 'x') + "\n", std::string(kResourceLineMax, 'x')},
        {std::string(254, 'x') + "   yy\n", std::string(254, 'x') + " "},
    };
    for (const Case &c : cases) {
        char line[kResourceLineMax + 1];
        std::memset(line, '#', sizeof line);
        const std::size_t length =
            ReadResourceLine(c.input.data(), c.input.data() + c.input.size(), line);
        std::string expected = c.line;
        while (!expected.empty() && expected.back() == ' ') {
            expected.pop_back();
        }
        EXPECT_EQ(std::string(line, length), expected) << c.input;
        EXPECT_EQ(line[length], '\0');
    }
}

} // namespace

namespace {

class EditLocalResourcesTest : public ConfigFixture {
  protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        RegisterProgramStrings();
        platform::testing::ClearMessageBoxes();
        platform::testing::ForgetStartedPrograms();
        path = folder + "my resources; $(x).txt";
        platform::testing::SetConfigItem(CFG_LOCAL_RESOURCES_FILE, path);
    }
    void TearDown() override {
        platform::testing::ClearMessageBoxes();
        ConfigFixture::TearDown();
    }
    std::string path;
};

TEST_F(EditLocalResourcesTest, TheEditorGetsThePathAsOneArgument) {
    const std::string stub = folder + "notepad.exe";
    FILE *f = std::fopen(stub.c_str(), "w");
    std::fputs("#!/bin/sh\nexit 0\n", f);
    std::fclose(f);
    chmod(stub.c_str(), 0700);
    EXPECT_EQ(EditLocalResources(), 1);
    auto started = platform::testing::StartedPrograms();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].words, (std::vector<std::string>{stub.substr(0, folder.size() - 1) +
                                                              "\\notepad.exe",
                                                          path}));
    EXPECT_EQ(started[0].showCommand, static_cast<UINT>(SW_SHOWNORMAL));
    EXPECT_TRUE(platform::testing::MessageBoxesShown().empty());
}

TEST_F(EditLocalResourcesTest, AMissingEditorIsNamedInABox) {
    EXPECT_EQ(EditLocalResources(), 0);
    const auto &boxes = platform::testing::MessageBoxesShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("Tessellan/X could not execute the following command : '", 0),
              0u);
    EXPECT_NE(boxes[0].text.find("notepad.exe \""), std::string::npos);
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONEXCLAMATION));
}

TEST_F(EditLocalResourcesTest, NothingStartsWithoutAFile) {
    platform::testing::ClearConfigItem(CFG_LOCAL_RESOURCES_FILE);
    EXPECT_EQ(EditLocalResources(), 0);
    EXPECT_TRUE(platform::testing::StartedPrograms().empty());
    EXPECT_TRUE(platform::testing::MessageBoxesShown().empty());
}

} // namespace
