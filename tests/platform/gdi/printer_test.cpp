#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <windows.h>

#include "platform/testing/printer.h"
#include "tests/platform/printer_fixture.h"

namespace {

class PrinterTest : public PrinterFixture {
  protected:
    static std::string Profile() {
        char entry[256];
        GetProfileStringA("windows", "device", ",,,", entry, sizeof entry);
        return entry;
    }
};

TEST_F(PrinterTest, WithoutAPrinterFolderThereIsNoPrinter) {
    unsetenv("TESSELLAN_PRINTER_DIR");
    EXPECT_EQ(Profile(), ",,,");
    EXPECT_EQ(CreateDCA("tessellan", "Tessellan Printer", "FILE:", nullptr), nullptr);
}

TEST_F(PrinterTest, PagesAreRecordedAndWrittenToTheFolder) {
    setenv("TESSELLAN_PRINTER_DIR", folder.c_str(), 1);
    EXPECT_EQ(Profile(), "Tessellan Printer,tessellan,FILE:");
    EXPECT_EQ(CreateDCA("other", "Tessellan Printer", "FILE:", nullptr), nullptr);
    HDC printer = CreateDCA("tessellan", "Tessellan Printer", "FILE:", nullptr);
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(GetDeviceCaps(printer, TECHNOLOGY), DT_RASPRINTER);
    EXPECT_NE(GetDeviceCaps(printer, RASTERCAPS) & RC_STRETCHBLT, 0);
    TEXTMETRICA metrics{};
    ASSERT_TRUE(GetTextMetricsA(printer, &metrics));
    EXPECT_EQ(GetDeviceCaps(printer, VERTRES) / (metrics.tmHeight + metrics.tmExternalLeading), 60);

    EXPECT_EQ(StartPage(printer), SP_ERROR); // no document yet
    DOCINFOA document{sizeof document, "", nullptr, nullptr, 0};
    ASSERT_GT(StartDocA(printer, &document), 0);
    ASSERT_GT(StartPage(printer), 0);
    EXPECT_TRUE(TextOutA(printer, 0, 50, "a \"b\"", 5));
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 24, 0, 0, 0, 0, 0, 0};
    const unsigned char bits[16] = {};
    EXPECT_EQ(StretchDIBits(printer, 0, 0, 8, 8, 0, 0, 2, 2, bits, &info, DIB_RGB_COLORS, SRCCOPY),
              2);
    ASSERT_GT(EndPage(printer), 0);
    ASSERT_GT(EndDoc(printer), 0);
    EXPECT_TRUE(DeleteDC(printer));

    const auto pages = platform::testing::PrintedPages();
    ASSERT_EQ(pages.size(), 1u);
    const std::vector<std::string> records = {"text 0 50 \"a \\\"b\\\"\"",
                                              "bitmap 0 0 8 8 from 2 2"};
    EXPECT_EQ(pages[0].records, records);
    const std::string path =
        folder + "job-" + std::to_string(pages[0].document) + "-page-1.txt";
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), records[0] + "\n" + records[1] + "\n");
    struct stat info2{};
    ASSERT_EQ(stat(path.c_str(), &info2), 0);
    EXPECT_EQ(info2.st_mode & 0777, 0600u);
}

} // namespace
