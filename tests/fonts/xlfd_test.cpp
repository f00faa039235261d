// XLFD names to LOGFONTs and Windows font metrics to XLFD names.
#include "fonts/xlfd.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing/message_boxes.h"

namespace {

int ScreenDpiY() {
    HDC dc = CreateCompatibleDC(nullptr);
    int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    DeleteDC(dc);
    return dpi;
}

TEST(XlfdToLogFont, ReadsEveryFieldItUses) {
    int dpi = ScreenDpiY();
    struct Case {
        const char *name;
        const char *face;
        LONG weight;
        BYTE italic;
        BYTE pitchAndFamily;
        LONG height;
        LONG width;
        BYTE charset;
    } cases[] = {
        {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1", "fixed", 500, 0, 1, 13, 7, 0},
        {"-microsoft-arial-bold-r-normal-swiss-16-120-96-96-p-80-iso8859-1", "arial", 700, 0,
         0x22, 16, 8, 0},
        // Point size with no pixel size: the name's resolution, else the screen's.
        {"-a-b-light-i-normal-roman-0-120-0-90-m-0-mswindows-oem", "b", 300, 1, 0x11, 15, 0,
         255},
        {"-a-b-normal-o-normal-script-0-120-0-0-x-0-x-symbol", "b", 400, 0, 0x40,
         static_cast<LONG>(120u * static_cast<unsigned>(dpi) / 720), 0, 2},
        // Everything left to the system.
        {"-*-*-*-*-*-*-*-*-*-*-*-*-*-*", "*", 0, 0, 0, 0, 0, 0},
        // Capitals are not lowered here: the caller does it.
        {"-a-b-BOLD-r-normal-decorative-10-0-0-0-p-0-iso8859-9", "b", 0, 0, 0x52, 10, 0, 0},
        {"-a-b-black-r-normal-other-10-0-0-0-p-0-koi8-r", "b", 900, 0, 0x02, 10, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LOGFONTA lf;
        ASSERT_TRUE(XlfdToLogFont(c.name, lf));
        EXPECT_STREQ(lf.lfFaceName, c.face);
        EXPECT_EQ(lf.lfWeight, c.weight);
        EXPECT_EQ(lf.lfItalic, c.italic);
        EXPECT_EQ(lf.lfPitchAndFamily, c.pitchAndFamily);
        EXPECT_EQ(lf.lfHeight, c.height);
        EXPECT_EQ(lf.lfWidth, c.width);
        EXPECT_EQ(lf.lfCharSet, c.charset);
        EXPECT_EQ(lf.lfEscapement, 0);
        EXPECT_EQ(lf.lfQuality, 0);
    }
}

TEST(XlfdToLogFont, RefusesOtherShapesAndCutsLongFaces) {
    LOGFONTA lf;
    EXPECT_FALSE(XlfdToLogFont("fixed", lf));
    EXPECT_FALSE(XlfdToLogFont("-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859", lf));
    EXPECT_FALSE(XlfdToLogFont("-misc-fi-xed-medium-r-normal--13-120-75-75-c-70-iso8859-1", lf));
    std::string face(40, 'f');
    ASSERT_TRUE(XlfdToLogFont(("-a-" + face + "-bold-r-normal--1-0-0-0-c-0-iso8859-1").c_str(),
                              lf));
    EXPECT_EQ(std::string(lf.lfFaceName), face.substr(0, 31));
}

TEXTMETRICA Metrics(LONG height, LONG weight, BYTE italic, BYTE pitchAndFamily, LONG average,
                    BYTE charset) {
    TEXTMETRICA tm{};
    tm.tmHeight = height;
    tm.tmWeight = weight;
    tm.tmItalic = italic;
    tm.tmPitchAndFamily = pitchAndFamily;
    tm.tmAveCharWidth = average;
    tm.tmCharSet = charset;
    return tm;
}

TEST(XlfdFromTextMetrics, NamesFontsAndReadsBack) {
    int dpi = ScreenDpiY();
    HDC dc = CreateCompatibleDC(nullptr);
    int dpiX = GetDeviceCaps(dc, LOGPIXELSX);
    DeleteDC(dc);
    std::string res = std::to_string(dpiX) + "-" + std::to_string(dpi);
    struct Case {
        TEXTMETRICA tm;
        const char *face;
        std::string expected;
    } cases[] = {
        {Metrics(16, 700, 0, 0x21, 8, 0), "Arial",
         "-MICROSOFT-ARIAL-BOLD-R-NORMAL-SWISS-16-" + std::to_string(16 * 72 / dpi * 10) + "-" +
             res + "-P-80-ISO8859-1"},
        {Metrics(0, 0, 1, 0x30, 0, 2), "Sym",
         "-MICROSOFT-SYM-*-I-NORMAL-MODERN-0-0-" + res + "-C-0-MSWINDOWS-SYMBOL"},
        {Metrics(10, 950, 0, 0x00, 5, 128), "odd",
         "-MICROSOFT-ODD--R-NORMAL-DECORATIVE-10-" + std::to_string(10 * 72 / dpi * 10) + "-" +
             res + "-C-50-MSWINDOWS-OEM"},
        // A dash in the face would add a field.
        {Metrics(12, 400, 0, 0x11, 6, 0), "Bit-Stream",
         "-MICROSOFT-BIT STREAM-NORMAL-R-NORMAL-ROMAN-12-" + std::to_string(12 * 72 / dpi * 10) +
             "-" + res + "-P-60-ISO8859-1"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.face);
        char face[80];
        std::strcpy(face, c.face);
        std::string name;
        ASSERT_TRUE(XlfdFromTextMetrics(c.tm, face, name));
        EXPECT_EQ(name, c.expected);
    }
    // The listed name parses back (after lowering) to the font it came from.
    char face[80] = "Arial";
    std::string name;
    ASSERT_TRUE(XlfdFromTextMetrics(Metrics(16, 700, 0, 0x21, 8, 0), face, name));
    for (char &ch : name) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    LOGFONTA lf;
    ASSERT_TRUE(XlfdToLogFont(name.c_str(), lf));
    EXPECT_STREQ(lf.lfFaceName, "arial");
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_EQ(lf.lfHeight, 16);
    EXPECT_EQ(lf.lfPitchAndFamily, 0x22);
    EXPECT_EQ(lf.lfWidth, 8);
    EXPECT_EQ(lf.lfCharSet, 0);
}

TEST(XlfdFromTextMetrics, RefusesANameTooLongWithAMessage) {
    platform::testing::ClearMessageBoxes();
    char face[300];
    std::memset(face, 'a', 250);
    face[250] = '\0';
    std::string name = "stale";
    EXPECT_FALSE(XlfdFromTextMetrics(Metrics(16, 400, 0, 0x20, 8, 0), face, name));
    EXPECT_TRUE(name.empty());
    ASSERT_EQ(platform::testing::MessageBoxesShown().size(), 1u);
    EXPECT_EQ(platform::testing::MessageBoxesShown()[0].caption, "xlfd.c");
    EXPECT_EQ(platform::testing::MessageBoxesShown()[0].text, "System Integreity Violated");
    EXPECT_EQ(platform::testing::MessageBoxesShown()[0].type, MB_OK);
}

} // namespace
