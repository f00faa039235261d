#include "windows/host/printer.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing/printer.h"
#include "tests/platform/printer_fixture.h"

namespace {

using PrintTextTest = PrinterFixture;

TEST_F(PrintTextTest, LinesFillPagesOfSixtyAndLongLinesWrap) {
    setenv("TESSELLAN_PRINTER_DIR", folder.c_str(), 1);
    std::string text;
    for (int i = 1; i <= 130; ++i) {
        text += "line " + std::to_string(i) + "\n";
    }
    PrintText(text.data(), text.size());
    auto pages = platform::testing::PrintedPages();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].records.size(), 60u);
    EXPECT_EQ(pages[1].records.size(), 60u);
    EXPECT_EQ(pages[2].records.size(), 10u);
    EXPECT_EQ(pages[0].records[0], "text 0 0 \"line 1\"");
    EXPECT_EQ(pages[0].records[59], "text 0 2950 \"line 60\"");
    EXPECT_EQ(pages[2].records[9], "text 0 450 \"line 130\"");
    EXPECT_EQ(pages[2].page, 3);
    EXPECT_EQ(pages[0].document, pages[2].document);

    // 80 characters make a line: 170 give three, the last without a line feed.
    platform::testing::ForgetPrintedPages();
    const std::string wide(170, 'w');
    PrintText(wide.data(), wide.size());
    pages = platform::testing::PrintedPages();
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].records.size(), 3u);
    EXPECT_EQ(pages[0].records[2], "text 0 100 \"" + std::string(10, 'w') + "\"");
}

TEST_F(PrintTextTest, WithoutADefaultPrinterNothingPrints) {
    unsetenv("TESSELLAN_PRINTER_DIR");
    EXPECT_EQ(OpenDefaultPrinter(), nullptr);
    PrintText("a\n", 2);
    EXPECT_TRUE(platform::testing::PrintedPages().empty());
}

} // namespace
