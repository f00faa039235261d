// The font path over a stand-in element type: the "(Windows Font)" element moved to the end
// or dropped by the configuration, backslashes, the default chain, failures that keep the old
// path, elements kept across a reset, and GetFontPath's counted names.
#include "core/fonts/font_path.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/protocol/x_errors.h"
#include "fonts/element_types.h"
#include "os/options.h"
#include "platform/testing/message_boxes.h"
#include "tests/core/fonts/stand_in_element.h"
#include "tests/fonts/counted_names.h"
#include "tests/platform/config_fixture.h"

namespace {

int initCount = 0;
int resetCount = 0;
int freeCount = 0;

// Serves every name but those starting with "tcp"; a name holding "bad" does not initialise.
int NameCheck(const char *name) {
    return std::string(name).rfind("tcp", 0) != 0;
}
int InitElement(FontPathElement *element) {
    ++initCount;
    return std::string(element->name).find("bad") == std::string::npos ? FontStatusSuccessful
                                                                         : FontStatusBadFontPath;
}
int ResetElement(FontPathElement *) {
    ++resetCount;
    return FontStatusSuccessful;
}
int FreeElement(FontPathElement *) {
    ++freeCount;
    return FontStatusSuccessful;
}

const FontPathElementFunctions standInType = {
    .version = 1,
    .NameCheck = NameCheck,
    .InitElement = InitElement,
    .FreeElement = FreeElement,
    .ResetElement = ResetElement,
    .OpenElementFont = OpenNoFont,
};

std::vector<std::string> CurrentPath() {
    int count = 0;
    int total = 0;
    const std::uint8_t *names = GetFontPath(&count, &total);
    std::vector<std::string> path;
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        path.emplace_back(reinterpret_cast<const char *>(names + at + 1), names[at]);
        at += 1 + names[at];
    }
    int sum = 0;
    for (const std::string &name : path) {
        sum += static_cast<int>(name.size());
    }
    EXPECT_EQ(total, sum);
    return path;
}

class FontPathTest : public ConfigFixture {
  protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        initCount = resetCount = freeCount = 0;
        savedDefault = defaultFontPath;
        defaultFontPath = "/built/in,/second";
        ASSERT_EQ(RegisterFontPathElementType(&standInType), 0);
        platform::testing::ClearMessageBoxes();
    }
    void TearDown() override {
        FreeFontPathAndTypes();
        EXPECT_EQ(windowsFontElement, nullptr);
        defaultFontPath = savedDefault;
        ConfigFixture::TearDown();
    }

    int Set(const std::vector<std::string> &names, int *bad) {
        const std::vector<std::uint8_t> bytes = Counted(names);
        return SetFontPath(nullptr, static_cast<int>(names.size()), bytes.data(), bytes.size(),
                           bad);
    }

    const char *savedDefault = nullptr;
};

TEST_F(FontPathTest, ClientListsWithAndWithoutWindowsFonts) {
    struct Case {
        int windowsFonts;
        std::vector<std::string> names;
        std::vector<std::string> path;
    };
    const Case cases[] = {
        {0, {"(Windows Font)"}, {"/built/in", "/second"}},
        {1, {"c:\\fonts\\misc"}, {"c:/fonts/misc", "(Windows Font)"}},
        {1, {"(Windows Font)", "/a", "(Windows Font)"}, {"/a", "(Windows Font)"}},
        {0, {"(Windows"}, {"(Windows"}},
        {0, {"/a\\b", "/c"}, {"/a/b", "/c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.names.front());
        platform::testing::SetConfigItem(CFG_WINDOWS_FONTS, c.windowsFonts);
        int bad = -1;
        ASSERT_EQ(Set(c.names, &bad), Success);
        EXPECT_EQ(CurrentPath(), c.path);
        EXPECT_EQ(windowsFontElement != nullptr, c.windowsFonts != 0);
    }
}

TEST_F(FontPathTest, RefusedNameKeepsTheOldPathAndNamesTheIndex) {
    int bad = -1;
    ASSERT_EQ(Set({"/a", "/b"}, &bad), Success);
    const int freedBefore = freeCount;
    struct Case {
        std::vector<std::string> names;
        int badIndex;
    };
    const Case cases[] = {
        {{"/a", "/bad", "/c"}, 1},
        {{"tcp/localhost:7100"}, 0},
        {{"/x", "/y", ""}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.badIndex);
        EXPECT_EQ(Set(c.names, &bad), BadValue);
        EXPECT_EQ(bad, c.badIndex);
        EXPECT_EQ(CurrentPath(), (std::vector<std::string>{"/a", "/b"}));
    }
    // The elements made for the refused lists ("/x", "/y") were freed again, the path's were
    // kept, and "/bad", which never initialised, was not handed to its type to free.
    EXPECT_EQ(freeCount - freedBefore, 2);
    EXPECT_EQ(fontPathElements[0]->refcount, 1);
}

TEST_F(FontPathTest, ElementsOfTheOldPathAreKeptWhenTheyReset) {
    int bad = -1;
    ASSERT_EQ(Set({"/a", "/b"}, &bad), Success);
    FontPathElement *a = fontPathElements[0];
    FontPathElement *b = fontPathElements[1];
    ASSERT_EQ(Set({"/b", "/c", "/a"}, &bad), Success);
    EXPECT_EQ(fontPathElements[0], b);
    EXPECT_EQ(fontPathElements[2], a);
    EXPECT_EQ(resetCount, 2);
    EXPECT_EQ(initCount, 3);
    EXPECT_EQ(freeCount, 0);
    for (int i = 0; i < fontPathElementCount; ++i) {
        EXPECT_EQ(fontPathElements[i]->refcount, 1);
    }
    // A request walking the path keeps its elements alive past a path change.
    UseFontPathElement(a);
    ASSERT_EQ(Set({"/d"}, &bad), Success);
    EXPECT_EQ(freeCount, 2);
    EXPECT_EQ(std::string(a->name), "/a");
    ReleaseFontPathElement(a);
    EXPECT_EQ(freeCount, 3);
}

TEST_F(FontPathTest, DefaultChainTriesConfiguredThenAlternateThenBuiltIn) {
    platform::testing::SetConfigItem(CFG_FONT_PATH, "/configured\\one,/two");
    ASSERT_EQ(SetDefaultFontPath(defaultFontPath), Success);
    EXPECT_EQ(CurrentPath(), (std::vector<std::string>{"/configured/one", "/two"}));
    EXPECT_TRUE(platform::testing::MessageBoxesShown().empty());

    // An empty request list runs the same chain; a bad configured path falls to the
    // alternate one, with a warning box the first time only.
    platform::testing::SetConfigItem(CFG_FONT_PATH, "/bad");
    platform::testing::SetConfigItem(CFG_ALT_FONT_PATH, "/alternate");
    int bad = -1;
    ASSERT_EQ(Set({}, &bad), Success);
    EXPECT_EQ(CurrentPath(), (std::vector<std::string>{"/alternate"}));
    ASSERT_EQ(platform::testing::MessageBoxesShown().size(), 1u);
    EXPECT_EQ(platform::testing::MessageBoxesShown()[0].text,
              "Failed to set default font path. Trying alternate font path.\n");

    platform::testing::ClearConfigItem(CFG_FONT_PATH);
    platform::testing::ClearConfigItem(CFG_ALT_FONT_PATH);
    platform::testing::SetConfigItem(CFG_WINDOWS_FONTS, 1);
    ASSERT_EQ(SetDefaultFontPath(defaultFontPath), Success);
    EXPECT_EQ(CurrentPath(),
              (std::vector<std::string>{"/built/in", "/second", "(Windows Font)"}));
    EXPECT_EQ(platform::testing::MessageBoxesShown().size(), 1u);

    // Nothing usable: the first attempt's error, and the path stays.
    defaultFontPath = "/bad/too";
    EXPECT_EQ(SetDefaultFontPath(defaultFontPath), BadValue);
    EXPECT_EQ(CurrentPath(),
              (std::vector<std::string>{"/built/in", "/second", "(Windows Font)"}));
}

} // namespace
