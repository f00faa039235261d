// The printer element type: "PRINTER:" and a directory read like any font directory, whose
// fonts no client of this server may open or list.
#include "fonts/printer_element_type.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fonts/font_path.h"
#include "core/protocol/x_errors.h"
#include "core/resources/atom.h"
#include "fonts/font_library.h"
#include "tests/fonts/counted_names.h"

namespace {

class PrinterElementTest : public testing::Test {
  protected:
    void SetUp() override {
        InitAtoms();
        InitFonts();
        RegisterPrinterFpeFunctions();
    }
    void TearDown() override { FreeFontPathAndTypes(); }

    int SetPath(const std::vector<std::string> &names, int *bad) {
        std::vector<std::uint8_t> bytes = Counted(names);
        return SetFontPathElements(static_cast<int>(names.size()), bytes.data(), bytes.size(),
                                   bad);
    }
};

TEST_F(PrinterElementTest, NamesAndDirectories) {
    const struct {
        const char *name;
        int result;
    } cases[] = {
        {"PRINTER:/usr/share/fonts/X11/misc", Success},
        {"PRINTER:/usr/share/fonts/X11/misc/", Success},
        {"PRINTER:/no/such/fonts", BadValue}, // the directory is read
        {"PRINTER:usr/share/fonts/X11/misc", BadValue}, // a slash must follow the prefix
        {"PRINTER:", BadValue},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int bad = -1;
        EXPECT_EQ(SetPath({c.name}, &bad), c.result);
        if (c.result == Success) {
            ASSERT_EQ(fontPathElementCount, 1);
            // The element keeps its own name.
            EXPECT_EQ(std::string(fontPathElements[0]->name), c.name);
        }
    }
}

TEST_F(PrinterElementTest, NoFontOpensOrIsListed) {
    int bad = -1;
    ASSERT_EQ(SetPath({"PRINTER:/usr/share/fonts/X11/misc"}, &bad), Success);
    FontPathElement *element = fontPathElements[0];
    const FontPathElementFunctions *type = FontPathElementType(element->type);
    LibraryFont *font = nullptr;
    char *alias = nullptr;
    const char *const fonts[] = {"fixed",
                                 "-misc-fixed-medium-r-normal--20-200-75-75-c-100-iso8859-1"};
    for (const char *name : fonts) {
        SCOPED_TRACE(name);
        EXPECT_EQ(type->OpenElementFont(nullptr, element, 0, name,
                                        static_cast<int>(std::string(name).size()),
                                        FontGlyphFormat(), FontGlyphFormatMask(), 1, &font,
                                        &alias, nullptr),
                  FontStatusBadFontName);
        EXPECT_EQ(font, nullptr);
    }
    FontNameList *names = MakeFontNameList(10);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(type->ListElementFonts(nullptr, element, "*", 1, 10, names),
              FontStatusBadFontName);
    EXPECT_EQ(names->nnames, 0);
    FreeFontNameList(names);
    void *state = nullptr;
    EXPECT_EQ(type->StartListFontsWithInfo(nullptr, element, "*", 1, 10, &state),
              FontStatusBadFontName);
    EXPECT_EQ(type->StartListFontsAndAliases(nullptr, element, "*", 1, 10, &state),
              FontStatusBadFontName);
    // Setting the same path again keeps the element (its directory has not changed).
    ASSERT_EQ(SetPath({"PRINTER:/usr/share/fonts/X11/misc"}, &bad), Success);
    EXPECT_EQ(fontPathElements[0], element);
}

} // namespace
